/*
 * Builds the settings dialog. OnInitDialog creates the system, map and video groups with controls
 * filled from CSetting, and OnOK checks the four on-screen text positions before writing every
 * control back through CSetting's setters. The kOsdSettings table ties each on-screen text row in
 * m_osd to its stored OSD_SETTING member and its two setter pointers, so initialisation and OK
 * walk the same rows by index. The pane-count list, the clear-password button and the association
 * button act at once rather than on OK. A changed language or map type sets the restart flags and
 * closes the main window through a zero-delay timer.
 */
#include "CConfigDlg.h"

#include "CCxTextButton.h"
#include "CDlgCtrlBar.h"
#include "CDlgFileRelation.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CVideoPaneHost.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "map_types.h"
#include "ui_color.h"
#include "ui_message.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 131;
constexpr int kWidth = 640;
constexpr int kHeight = 592;
constexpr int kMargin = 16;
constexpr int kRowHeight = 24;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kTextColour = 0x3C3C3C;

// Seven minimum-play-rate entries, indices 0 to 6; a stored rate outside that range is shown as
// entry 0.
constexpr int kMinPlayRateCount = 7;

// The settings' numbers of one on-screen text: the stored values and their writers.
struct OsdSetting {
    // Member pointers to the stored enable flag, position choice and offsets and to their setters,
    // so OnInitDialog and OnOK handle all four rows with one loop.
    OSD_SETTING CSetting::*value;
    void (CSetting::*setOn)(int);
    void (CSetting::*setPos)(int, int, int);
    int textId;
    int checkId, posId, leftId, topId;
};

// Entry i belongs to m_osd[i] and to the i-th entries of the label id arrays in OnInitDialog, so
// the order here must match those.
constexpr OsdSetting kOsdSettings[4] = {
        {&CSetting::m_osdIoAlarm, &CSetting::SetIoAlarm, &CSetting::SetOsdPos, 10626,
         CConfigDlg::kIoAlarm, CConfigDlg::kIoAlarmPos, CConfigDlg::kIoAlarmLeft,
         CConfigDlg::kIoAlarmTop},
        {&CSetting::m_osdAcc, &CSetting::SetAcc, &CSetting::SetAccOsdPos, 10640, CConfigDlg::kAcc,
         CConfigDlg::kAccPos, CConfigDlg::kAccLeft, CConfigDlg::kAccTop},
        {&CSetting::m_osdDriver, &CSetting::SetDriver, &CSetting::SetDriverOsdPos, 10641,
         CConfigDlg::kDriver, CConfigDlg::kDriverPos, CConfigDlg::kDriverLeft,
         CConfigDlg::kDriverTop},
        {&CSetting::m_osdLicenseNum, &CSetting::SetLicenseNum, &CSetting::SetLicenseNumOsdPos,
         10649, CConfigDlg::kLicenseNum, CConfigDlg::kLicenseNumPos, CConfigDlg::kLicenseNumLeft,
         CConfigDlg::kLicenseNumTop},
};

// Children whose palette childEvent makes transparent on white; edits, lists and buttons keep
// their own.
bool isStaticControl(QObject *child)
{
    return qobject_cast<QLabel *>(child) != nullptr ||
           qobject_cast<QCheckBox *>(child) != nullptr ||
           qobject_cast<QGroupBox *>(child) != nullptr;
}

// The edit's number, or -1 when it holds none (empty, or too long to be a position).
int editValue(const QLineEdit *edit)
{
    // For example, "" gives -1, which FirstBadPosition rejects, and "120" gives 120.
    bool ok = false;
    const int value = edit->text().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

CConfigDlg::CConfigDlg(QWidget *parent, CVideoPaneHost *panes,
                       const std::vector<FILEGROUP_ITEM> *playList, QWidget *mainWindow)
    : CDlgPopupBase(kTemplateId, parent)
    , m_pPanes(panes)
    , m_pPlayList(playList)
    , m_pMainWindow(mainWindow != nullptr ? mainWindow
                                          : (parent != nullptr ? parent->window() : nullptr))
{
    resize(kWidth, kHeight);
}

CConfigDlg::~CConfigDlg() = default;

BOOL CConfigDlg::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(10602));
    CSetting *setting = GetSetting();
    const QFont font = CGlobalFont::Global().GetNormalFont();

    // Group frames first, so that the controls inside lie above them.
    auto group = [&](int textId, int y, int height) {
        auto *box = new QGroupBox(LangText(textId), this);
        box->setFont(font);
        box->setGeometry(kMargin, y, kWidth - 2 * kMargin, height);
        return box;
    };
    // The video group is taller, 280, because it also holds the four on-screen text rows starting
    // at y 372.
    tsr::SetDlgCtrlID(group(10613, 40, 96), 1019);
    tsr::SetDlgCtrlID(group(10612, 144, 96), 1020);
    tsr::SetDlgCtrlID(group(10616, 248, 280), 1023);

    auto label = [&](int textId, int id, int x, int y, int w) {
        auto *l = new QLabel(LangText(textId), this);
        l->setFont(font);
        l->setGeometry(x, y, w, kRowHeight);
        tsr::SetDlgCtrlID(l, id);
        return l;
    };
    auto combo = [&](int id, int x, int y, int w) {
        auto *c = new QComboBox(this);
        c->setFont(font);
        c->setGeometry(x, y, w, kRowHeight);
        tsr::SetDlgCtrlID(c, id);
        return c;
    };
    auto check = [&](int textId, int id, int x, int y, int w, bool on) {
        auto *c = new QCheckBox(LangText(textId), this);
        c->setFont(font);
        c->setGeometry(x, y, w, kRowHeight);
        c->setChecked(on);
        tsr::SetDlgCtrlID(c, id);
        return c;
    };
    auto button = [&](int textId, int id) {
        auto *b = new CCxTextButton(this);
        b->SetImages(QString(), QString());
        b->setText(LangText(textId));
        // Not auto-default, so Enter is not taken by a focused button; keyPressEvent handles it
        // instead.
        b->setAutoDefault(false);
        tsr::SetDlgCtrlID(b, id);
        return b;
    };

    // ---- System ----
    constexpr int x0 = 2 * kMargin;
    label(10604, 1018, x0, 64, 90);
    m_cbLanguage = combo(kLanguageList, x0 + 96, 64, 160);
    QStringList names;
    int current = -1;
    setting->FillLanguageCombo(&names, &current);
    m_cbLanguage->addItems(names);
    m_cbLanguage->setCurrentIndex(current);
    // Remembered so OnOK can tell whether the language changed and a restart is needed.
    m_nLangIndexAtOpen = m_cbLanguage->currentIndex();

    label(10636, 1106, 340, 64, 90);
    m_cbPaneCount = combo(kPaneCountList, 436, 64, 140);
    m_cbPaneCount->addItems({LangText(10609), LangText(10610), LangText(10611)});
    const int wndNum = setting->m_nWndNum;
    // Stored pane counts 1 to 3 map to entries 0 to 2; any other value leaves no choice. This is
    // set before the change signal is connected below, so opening the dialog does not switch the
    // panes.
    m_cbPaneCount->setCurrentIndex(wndNum >= 1 && wndNum <= 3 ? wndNum - 1 : -1);

    m_btnClearPassword = button(10635, kClearPassword);
    // Enabled only when a password is stored; OnClearPassword disables it after clearing.
    m_btnClearPassword->setEnabled(setting->m_bPassword != FALSE);
    m_btnFileRelation = button(10632, kFileRelation);
    // The hidden frame the association controls once stood in.
    auto *hidden = new QGroupBox(LangText(10632), this);
    tsr::SetDlgCtrlID(hidden, 1024);
    hidden->hide();

    // ---- Map ----
    label(10642, 1113, x0, 168, 90);
    m_cbMapType = combo(kMapTypeList, x0 + 96, 168, 160);
    // Remembered so OnOK can keep a type the list does not offer and can detect a change that
    // needs a restart.
    m_nMapTypeAtOpen = setting->m_nMapType;
    // The types the map library is configured with, as the map's own type page offers them;
    // the settings keep the type's number.
    const QList<tsr::MapTypeName> mapTypes =
            tsr::readMapTypeNames(tsr::mapConfigPath(CPathManager::Global().GetProgramFolder()));
    for (const tsr::MapTypeName &entry : mapTypes) {
        m_cbMapType->addItem(entry.name, entry.type);
    }
    // findData answers -1 when the stored type is not in the configuration, which leaves the list
    // without a choice.
    m_cbMapType->setCurrentIndex(m_cbMapType->findData(m_nMapTypeAtOpen));
    m_chkFixGps = check(10607, kFixGps, 340, 168, 260, setting->m_nFixGps != 0);
    m_chkTrackGps = check(10608, kTrackGps, 340, 200, 260, setting->m_nTrackGps != 0);
    // The checkbox hides the map, so it is checked when the stored show flag is 0; OnOK stores the
    // inverse.
    m_chkHideMap = check(10662, kHideMap, x0, 200, 260, setting->GetShowMap() == 0);

    // ---- Video ----
    m_chkWatermark = check(10617, kWatermark, x0, 272, 290, setting->m_nWatermark != 0);
    m_chkHideCurve = check(10663, kHideCurve, 340, 272, 260, setting->GetShowCurve() == 0);
    m_chkShowBar = check(10664, kShowBar, x0, 302, 290, setting->GetShowBar() != 0);
    m_chkLoop = check(10665, kLoop, 340, 302, 260, setting->GetLoop() != 0);
    QLabel *before = label(10666, 1206, x0, 332, 120);
    // Sized to its translated text, so the list after it starts 8 pixels past the text, whatever
    // its length.
    before->adjustSize();
    before->resize(before->width(), kRowHeight);
    m_cbMinPlayRate = combo(kMinPlayRateList, x0 + before->width() + 8, 332, 72);
    // Entry i keeps every picture up to play rate i: named by the speed that rate plays at, as
    // the control bar names it.
    for (int i = 0; i < kMinPlayRateCount; ++i) {
        // The item data is i + 1, but the setting stores and reads back the index i itself.
        m_cbMinPlayRate->addItem(tsr::PlayRateText(i), i + 1);
    }
    const int minRate = setting->GetMinPlayRate();
    m_cbMinPlayRate->setCurrentIndex(minRate >= 0 && minRate < kMinPlayRateCount ? minRate : 0);
    label(10667, 1207, m_cbMinPlayRate->geometry().right() + 8, 332, 160);

    // The four on-screen texts, one row each: on, position list, horizontal and vertical.
    const auto *digits =
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this);
    static constexpr int kPosLabelIds[4] = {1107, 1109, 1112, 1116};
    static constexpr int kLeftLabelIds[4] = {1045, 1054, 1060, 1066};
    static constexpr int kTopLabelIds[4] = {1044, 1051, 1057, 1063};
    static constexpr int kPixelLabelIds[4][2] = {
            {1046, 1047}, {1052, 1053}, {1058, 1059}, {1064, 1065}};
    for (std::size_t i = 0; i < m_osd.size(); ++i) {
        const OsdSetting &s = kOsdSettings[i];
        const OSD_SETTING &stored = setting->*(s.value);
        // Rows lie 36 pixels apart at 372, 408, 444 and 480; the last ends at 504, inside the
        // group that ends at 528.
        const int y = 372 + static_cast<int>(i) * 36;
        OsdRow &row = m_osd[i];
        row.check = check(s.textId, s.checkId, x0, y, 180, stored.nEnable != 0);
        label(10037, kPosLabelIds[i], 216, y, 56);
        row.pos = combo(s.posId, 272, y, 96);
        row.pos->addItems({LangText(10035), LangText(10036)});
        // Stored positions other than 0 or 1 leave the list without a choice; OnOK then keeps the
        // stored value.
        row.pos->setCurrentIndex(stored.nPos == 0 || stored.nPos == 1 ? stored.nPos : -1);
        auto edit = [&](int id, int value, int x) {
            auto *e = new QLineEdit(QString::number(value), this);
            e->setFont(font);
            e->setValidator(digits);
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            e->setGeometry(x, y, 44, kRowHeight);
            tsr::SetDlgCtrlID(e, id);
            return e;
        };
        label(10624, kLeftLabelIds[i], 378, y, 56)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.left = edit(s.leftId, stored.nLeft, 438);
        label(10627, kPixelLabelIds[i][0], 486, y, 20);
        label(10625, kTopLabelIds[i], 506, y, 40)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.top = edit(s.topId, stored.nTop, 550);
        label(10627, kPixelLabelIds[i][1], 598, y, 20);
    }

    m_btnOk = button(10001, IDOK);
    m_btnCancel = button(10003, IDCANCEL);
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_btnClearPassword, &QPushButton::clicked, this, [this] { OnClearPassword(); });
    connect(m_btnFileRelation, &QPushButton::clicked, this, [this] { OnFileRelation(); });
    connect(m_cbPaneCount, &QComboBox::currentIndexChanged, this,
            [this](int index) { OnPaneCountChanged(index); });

    // Called once here, because OnPopupSize returns early while m_btnOk is still null.
    OnPopupSize(0, width(), height());
    // Made while the dialog is being shown: children of a shown window appear only when told.
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // The hidden frame stays hidden, and top-level windows are skipped so that none opens on
        // its own.
        if (widget != nullptr && widget != hidden && !widget->isWindow()) {
            widget->show();
        }
    }
    m_cbLanguage->setFocus();
    return TRUE;
}

void CConfigDlg::OnPopupSize(UINT /*type*/, int cx, int /*cy*/)
{
    if (m_btnOk == nullptr) {
        return;
    }
    // The two buttons of the system group, side by side below its lists.
    const int half = (cx - 4 * kMargin - 16) / 2;
    m_btnClearPassword->setGeometry(2 * kMargin, 98, std::min(half, 200), 26);
    m_btnFileRelation->setGeometry(340, 98, std::min(half, 200), 26);
    LayoutBottomButtons(this, {m_btnOk, m_btnCancel});
}

void CConfigDlg::OnPopupPaint(QPainter &dc)
{
    const RECT inner = tsr::MakeRect(1, 31, width() - 1, height() - 11);
    DrawSolidRect(&dc, &inner, kWhite);
}

void CConfigDlg::childEvent(QChildEvent *event)
{
    CDlgPopupBase::childEvent(event);
    // Static texts stand transparent on the dialog's white.
    if (event->type() == QEvent::ChildPolished && isStaticControl(event->child())) {
        // isStaticControl matches only widget classes, so the child can be treated as a QWidget.
        auto *widget = static_cast<QWidget *>(event->child());
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, tsr::ColorFromRef(kWhite));
        palette.setColor(QPalette::WindowText, tsr::ColorFromRef(kTextColour));
        widget->setPalette(palette);
        widget->setAutoFillBackground(false);
    }
}

void CConfigDlg::keyPressEvent(QKeyEvent *event)
{
    // Enter confirms wherever the focus is, not through whichever button would take it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        OnOK();
        return;
    }
    CDlgPopupBase::keyPressEvent(event);
}

void CConfigDlg::OnPaneCountChanged(int index)
{
    // Index -1 comes from a list without a choice and does nothing.
    if (index < 0 || index > 2) {
        return;
    }
    // With no pane host, only the stored count changes; with one, the layout changes at once,
    // before OK or Cancel.
    if (m_pPanes == nullptr) {
        GetSetting()->SetWndNum(index + 1);
    } else if (index == 0) {
        m_pPanes->ShowOneWindow();
    } else if (index == 1) {
        m_pPanes->ShowFourWindows();
    } else {
        m_pPanes->ShowNineWindows();
    }
}

void CConfigDlg::OnClearPassword()
{
    // Takes effect at once, not on OK, so Cancel does not bring the password back.
    GetSetting()->ClearPassword();
    m_btnClearPassword->setEnabled(false);
}

void CConfigDlg::OnFileRelation()
{
    // Modal over this dialog; the play list is passed on as given, which may be null.
    CDlgFileRelation dlg(this, m_pPlayList);
    dlg.DoModal();
}

QLineEdit *CConfigDlg::FirstBadPosition(int *limit, bool *horizontal) const
{
    // Every on-screen text is placed on the same pictures, so all four are held to them.
    for (const OsdRow &row : m_osd) {
        // Rows are checked in order, left before top, so the first bad edit found is the one that
        // gets focus; for example, an empty left edit gives -1 and stops the scan at that row.
        if (const int left = editValue(row.left); left < 0 || left > kMaxOsdLeft) {
            *limit = kMaxOsdLeft;
            *horizontal = true;
            return row.left;
        }
        if (const int top = editValue(row.top); top < 0 || top > kMaxOsdTop) {
            *limit = kMaxOsdTop;
            *horizontal = false;
            return row.top;
        }
    }
    return nullptr;
}

void CConfigDlg::OnOK()
{
    // Guards against Enter or a call arriving before OnInitDialog has made the controls.
    if (m_btnOk == nullptr) {
        return;
    }
    int limit = 0;
    bool horizontal = true;
    if (QLineEdit *bad = FirstBadPosition(&limit, &horizontal)) {
        QString text = LangText(horizontal ? 10628 : 10629);
        // The language text carries a printf-style %d, which is replaced here with the limit.
        text.replace(QStringLiteral("%d"), QString::number(limit));
        tsr::MessageText(this, text, LangText(10005), MB_OK);
        // The dialog stays open with the bad value selected; nothing is written to the settings
        // until every position passes.
        bad->setFocus();
        bad->selectAll();
        return;
    }

    CSetting *setting = GetSetting();
    setting->SetWatermark(m_chkWatermark->isChecked() ? 1 : 0);
    for (std::size_t i = 0; i < m_osd.size(); ++i) {
        const OsdSetting &s = kOsdSettings[i];
        const OsdRow &row = m_osd[i];
        (setting->*(s.setOn))(row.check->isChecked() ? 1 : 0);
        // A position list left without a choice keeps the stored position.
        const int pos =
                row.pos->currentIndex() >= 0 ? row.pos->currentIndex() : (setting->*(s.value)).nPos;
        (setting->*(s.setPos))(editValue(row.left), editValue(row.top), pos);
    }
    setting->SetShowMap(m_chkHideMap->isChecked() ? 0 : 1);
    setting->SetShowCurve(m_chkHideCurve->isChecked() ? 0 : 1);
    setting->SetShowBar(m_chkShowBar->isChecked() ? 1 : 0);
    setting->SetLoop(m_chkLoop->isChecked() ? 1 : 0);
    // A list without a choice (-1) is stored as 0.
    setting->SetMinPlayRate(std::max(0, m_cbMinPlayRate->currentIndex()));
    // A stored type the list does not offer stays as it is while nothing else is chosen.
    const int mapType = m_cbMapType->currentIndex() >= 0 ? m_cbMapType->currentData().toInt()
                                                         : m_nMapTypeAtOpen;
    setting->SetMapType(mapType, m_chkTrackGps->isChecked() ? 1 : 0,
                        m_chkFixGps->isChecked() ? 1 : 0);

    const int lang = m_cbLanguage->currentIndex();
    // Only a change of language or map type needs a restart; all other settings have already been
    // written above.
    if (lang != m_nLangIndexAtOpen || mapType != m_nMapTypeAtOpen) {
        if (lang >= 0) {
            // The setting counts languages from 1 and the list from 0; a list without a choice
            // leaves the language alone.
            setting->SetLang(lang + 1);
        }
        tsr::MessageText(this, LangText(10606), LangText(10005), MB_OK);
        setting->m_bRestart = TRUE;
        m_bRestartRequested = true;
        if (m_pMainWindow != nullptr) {
            // A zero-delay timer, so the main window closes from the event loop after OnOK
            // returns; with the window as context, the call is dropped if that window is destroyed
            // first.
            QTimer::singleShot(0, m_pMainWindow.data(), &QWidget::close);
        }
    }
    // Runs last, after every setting has been written.
    CDlgPopupBase::OnOK();
}
