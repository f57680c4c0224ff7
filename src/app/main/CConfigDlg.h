// The settings dialog: language, pane count, the saved recording password, file associations,
// map, video options and the four on-screen texts with their positions. Everything is written
// to the settings by OK, except the pane count and the password clearing, which act at once.
#pragma once

#include "CDlgPopupBase.h"
#include "play_list_records.h"

#include <QPointer>

#include <array>
#include <vector>

class CCxTextButton;
class CVideoPaneHost;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CConfigDlg : public CDlgPopupBase {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kLanguageList = 1017;
    static constexpr int kPaneCountList = 1104;
    static constexpr int kClearPassword = 1097;
    static constexpr int kFileRelation = 1189;
    static constexpr int kMapTypeList = 1114;
    static constexpr int kFixGps = 1015;
    static constexpr int kTrackGps = 1014;
    static constexpr int kHideMap = 1021;
    static constexpr int kWatermark = 1022;
    static constexpr int kHideCurve = 1026;
    static constexpr int kShowBar = 1030;
    static constexpr int kLoop = 1205;
    static constexpr int kMinPlayRateList = 1117;
    static constexpr int kIoAlarm = 1025;
    static constexpr int kAcc = 1027;
    static constexpr int kDriver = 1028;
    static constexpr int kLicenseNum = 1029;
    static constexpr int kIoAlarmPos = 1108;
    static constexpr int kAccPos = 1110;
    static constexpr int kDriverPos = 1111;
    static constexpr int kLicenseNumPos = 1115;
    static constexpr int kIoAlarmLeft = 1041;
    static constexpr int kIoAlarmTop = 1042;
    static constexpr int kAccLeft = 1043;
    static constexpr int kAccTop = 1050;
    static constexpr int kDriverLeft = 1055;
    static constexpr int kDriverTop = 1056;
    static constexpr int kLicenseNumLeft = 1061;
    static constexpr int kLicenseNumTop = 1062;

    // The largest on-screen text position the play area's pictures have room for.
    static constexpr int kMaxOsdLeft = 720;
    static constexpr int kMaxOsdTop = 576;

    // panes: the play area whose layout the pane count list changes at once (null: the count is
    // only stored). playList: the main window's play list, read by the association list while
    // it runs (null: none). mainWindow: closed (posted) when a change needs a restart; null
    // takes the parent's window. The settings are GetSetting()'s and are copied here.
    explicit CConfigDlg(QWidget *parent = nullptr, CVideoPaneHost *panes = nullptr,
                        const std::vector<FILEGROUP_ITEM> *playList = nullptr,
                        QWidget *mainWindow = nullptr);
    ~CConfigDlg() override;

    BOOL OnInitDialog() override;
    // Checks the positions, writes every setting and ends with IDOK; a position out of range
    // keeps the dialog open with a message and the focus on its edit, and writes nothing.
    void OnOK() override;

    // OK changed the language or the map type: the settings' restart flag is set and the main
    // window was asked to close. The caller restarts the program.
    bool RestartRequested() const { return m_bRestartRequested; }

protected:
    void OnPopupPaint(QPainter &dc) override;
    void OnPopupSize(UINT type, int cx, int cy) override;
    void childEvent(QChildEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One on-screen text item: its check, position list and the two edits.
    struct OsdRow {
        QCheckBox *check = nullptr;
        QComboBox *pos = nullptr;
        QLineEdit *left = nullptr;
        QLineEdit *top = nullptr;
    };

    void OnPaneCountChanged(int index);
    void OnClearPassword();
    void OnFileRelation();
    // The first edit whose value is not a number within its range, with the message's limit.
    QLineEdit *FirstBadPosition(int *limit, bool *horizontal) const;

    CVideoPaneHost *m_pPanes;
    const std::vector<FILEGROUP_ITEM> *m_pPlayList;
    QPointer<QWidget> m_pMainWindow;
    bool m_bRestartRequested = false;

    QComboBox *m_cbLanguage = nullptr;
    QComboBox *m_cbPaneCount = nullptr;
    QComboBox *m_cbMapType = nullptr;
    QComboBox *m_cbMinPlayRate = nullptr;
    QCheckBox *m_chkFixGps = nullptr;
    QCheckBox *m_chkTrackGps = nullptr;
    QCheckBox *m_chkHideMap = nullptr;
    QCheckBox *m_chkWatermark = nullptr;
    QCheckBox *m_chkHideCurve = nullptr;
    QCheckBox *m_chkShowBar = nullptr;
    QCheckBox *m_chkLoop = nullptr;
    CCxTextButton *m_btnClearPassword = nullptr;
    CCxTextButton *m_btnFileRelation = nullptr;
    CCxTextButton *m_btnOk = nullptr;
    CCxTextButton *m_btnCancel = nullptr;
    std::array<OsdRow, 4> m_osd{};
    int m_nLangIndexAtOpen = -1;
    int m_nMapTypeAtOpen = 0;
};
