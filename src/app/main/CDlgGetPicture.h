// The trip report: the still pictures of a playing group's channels, the driver and the speed,
// and a map with the vehicle at its position; beside it the notes dialog with one chosen
// picture. The notes dialog prints both (through the print window) or saves the chosen picture.
// The report owns the captured pictures: it keeps them in a private temporary folder of its own
// and removes it, with the map's picture, when it closes. User-interface thread; modal.
#pragma once

#include "CDlgPopupBase.h"
#include "CGMap.h"
#include "CPrintWnd.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CCxTextButton;
class CDlgPrintNotes;
class CDlgVideo;
class CTessaroSideData;
class CWndImg;
class QLabel;
class QPainter;
class QTemporaryDir;

namespace tsr {
class PortWidget;
}

// Tests answer the report's file choices in place of the system's dialogs.
struct ReportHooks {
    PrintHooks print;
    // The path to save the chosen picture at, proposed name given (no extension); empty when
    // cancelled. The extension decides the picture's format. Unset: the system's save dialog.
    std::function<QString(const QString &proposedName)> askSavePath;
};

class CDlgGetPicture : public CDlgPopupBase {
    Q_OBJECT

public:
    static constexpr int kMapAreaId = 1020;
    static constexpr int kSpeedId = 1077;
    static constexpr int kDriverId = 1078;
    static constexpr int kNoteId = 1080;
    static constexpr int kCentreId = 1081;
    static constexpr int kFirstPictureId = 100;
    static constexpr int kMapTimerMs = 500;

    explicit CDlgGetPicture(QWidget *parent = nullptr);
    // Frees the map and removes every temporary file of the report.
    ~CDlgGetPicture() override;

    // Takes over the captured pictures (base names, each with a ".bmp" and a ".jpg" file): the
    // first ones up to nine in all are moved into the report's folder, the files of any further
    // ones are deleted. Before the dialog is shown.
    void AddPictures(const QStringList &baseNames);

    // Before the dialog is shown. Empty coordinates: the map centre of the settings.
    QString m_strDriver;
    QString m_strLongitude;
    QString m_strLatitude;
    QString m_strSpeed;
    int m_nDirection = 0;

    void SetHooks(ReportHooks hooks);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void MoveTo(int x, int y) override;

    // The notes dialog's buttons: print both pages; save the chosen picture. A failure is told
    // to the user.
    void Print();
    void SavePicture();
    // A picture window was clicked: the notes dialog shows picture index.
    void OnPictureClick(int index);
    void OnCentre();

    // The pages on paper: the report page, then the notes page(s). page counts from 1.
    int PageCount(QPainter &dc, const QRect &page, double sx, double sy);
    void DrawPage(int page, QPainter &dc, const QRect &pageRect, double sx, double sy);

    const QStringList &GetPictures() const { return m_pictures; }

    int GetSelected() const { return m_nSelected; }

    const QString &GetMapPicture() const { return m_strMapPicture; }

    QString GetFolder() const;

    CDlgPrintNotes *GetNotes() const { return m_pNotes; }

    CWndImg *GetPictureWnd(int i) const;

    tsr::PortWidget *GetMapArea() const { return m_pMapArea; }

    CGMap &GetMap() { return m_map; }

    CCxTextButton *GetCentreButton() const { return m_pBtnCentre; }

    QLabel *GetDriverText() const { return m_pDriver; }

    QLabel *GetSpeedText() const { return m_pSpeed; }

    bool IsMapTimerActive() const { return m_timer.isActive(); }

    // Where the last printed report page put the pictures and the map (device units).
    const std::vector<QRect> &GetPaperCells() const { return m_paperCells; }

    const QRect &GetPaperMap() const { return m_paperMap; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Layout();
    void OnTimer();
    // The vehicle at the report's position, the map centred on it.
    void ShowVehicle();
    void Cleanup();

    CCxTextButton *m_pBtnCentre = nullptr;
    QLabel *m_pNote = nullptr;
    QLabel *m_pSpeed = nullptr;
    QLabel *m_pDriver = nullptr;
    tsr::PortWidget *m_pMapArea = nullptr;
    QStringList m_pictures;
    QString m_strMapPicture;
    CGMap m_map;
    CDlgPrintNotes *m_pNotes = nullptr;
    std::array<CWndImg *, 9> m_pImg{};
    BOOL m_bPositioned = FALSE;
    CPrintWnd *m_pPrintWnd = nullptr;
    int m_nSelected = 0;
    QTimer m_timer;
    // Receives the picture windows' clicks (UM_PICTURE_CLICK).
    tsr::PortWidget *m_pMessageWnd = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    ReportHooks m_hooks;
    bool m_bCleaned = false;
    std::vector<QRect> m_paperCells;
    QRect m_paperMap;
};

namespace tsr {

// Fills a report with the moment the play area shows: the group's driver, the last speed, the
// last GPS position and direction (none when the group has given no valid fix), and the
// captured pictures.
void PrepareTripReport(CDlgGetPicture &report, CDlgVideo &video, CTessaroSideData &side,
                       const QStringList &pictures);
// Runs a prepared report modally over parent.
void RunTripReport(QWidget *parent, CDlgVideo &video, CTessaroSideData &side,
                   const QStringList &pictures);

} // namespace tsr
