#pragma once

#include "CCxMorvelButton.h"
#include "winport.h"

#include <QWidget>

#include <array>

class CWndCurveTemplate;
class CWndIO;
class CWndSensor;
class CWndSpeedCurve;
class CWndTree;

// The panel under the play area that holds the day charts of the playing recording, one at a
// time: the speed curve, the input/output rows, the acceleration curves and the template pages.
// The navigation tree at its left picks the chart. Every chart keeps taking its data while
// hidden: the main window feeds them all through the accessors. User-interface thread only.
class CDlgCurve : public QWidget {
    Q_OBJECT
public:
    // Chart windows by number.
    static constexpr int kSpeedPage = 0;
    static constexpr int kIOPage = 1;
    static constexpr int kSensorPage = 2;
    static constexpr int kTemplatePage = 3;
    static constexpr int kPageCount = 4;

    static constexpr UINT IDC_BTN_SENSOR = 1135;
    static constexpr UINT IDC_BTN_SPEED = 1132;
    static constexpr UINT IDC_BTN_IO = 1133;
    static constexpr UINT IDC_SPEED = 201;
    static constexpr UINT IDC_IO = 202;
    static constexpr UINT IDC_SENSOR = 203;
    static constexpr UINT IDC_TEMPLATE = 204;
    static constexpr UINT IDC_TREE = 205;

    // Left of the charts, width of the tree and of the left strip.
    static constexpr int kChartLeft = 204;
    static constexpr int kTreeWidth = 180;
    static constexpr int kStripWidth = 220;
    static constexpr int kSeparatorX = 200;

    explicit CDlgCurve(QWidget *parent = nullptr);
    ~CDlgCurve() override;

    CDlgCurve(const CDlgCurve &) = delete;
    CDlgCurve &operator=(const CDlgCurve &) = delete;

    // Gives the panel its parent (may be null) and builds the charts, the buttons and the tree
    // (OnInitDialog): the speed curve is shown. TRUE.
    BOOL Create(QWidget *parent);

    // Shows chart window n and hides the other three; a number outside 0 .. 3 is ignored.
    void ShowPage(int n);

    // The chart window shown (-1 before Create).
    int GetPage() const { return m_nPage; }

    // What a navigation entry does: a template page id shows the template with that page, the
    // speed (2002), acceleration (2003) and input/output (2005) entries their charts; header
    // and unknown ids nothing.
    void OnTreeItem(int id);

    CWndSpeedCurve *GetSpeedCurve() const { return m_pSpeed; }

    CWndIO *GetIO() const { return m_pIO; }

    CWndSensor *GetSensor() const { return m_pSensor; }

    CWndCurveTemplate *GetTemplate() const { return m_pTemplate; }

    CWndTree *GetTree() const { return m_pTree; }

    // Chart window n, null outside 0 .. 3.
    QWidget *GetChart(int n) const;
    // The hidden button with the control id, null for another id.
    CCxMorvelButton *GetButton(UINT id);

protected:
    // Enter and Escape do not close the panel.
    void OnOK() {}

    void OnCancel() {}

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Layout();

    // In the order 1135, 1132, 1133.
    std::array<CCxMorvelButton, 3> m_buttons;
    CWndSpeedCurve *m_pSpeed = nullptr;
    CWndIO *m_pIO = nullptr;
    CWndSensor *m_pSensor = nullptr;
    CWndTree *m_pTree = nullptr;
    CWndCurveTemplate *m_pTemplate = nullptr;
    int m_nPage = -1;
};
