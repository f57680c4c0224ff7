/*
 * Builds and draws the play control strip. CreateControls makes one button for each kButtonIds
 * entry, plus the seek bar and the volume slider. OnInitDialog adds the tips and calls
 * LayoutControls, which places the shown buttons left to right in kBarOrder and fills in the two
 * separator rectangles. A button click only posts UM_PLAY_COMMAND with the button's id; the owner
 * pushes state back through SetFileInfo, SetTime, ShowRate, SetPlayState and SetSoundState, which
 * rebuild the strings and ask for a repaint. paintEvent redraws the face from those strings and
 * rectangles through RenderImage on every paint.
 */
#include "CDlgCtrlBar.h"

#include "CImgGdiPlus.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "play_rate.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <numeric>

namespace {

// Ids of the buttons, posted as wParam of UM_PLAY_COMMAND; each also appears in kButtonIds, which
// is the only place GetButton looks, so every GetButton of these ids finds a button.
constexpr UINT kPlay = 1115;
constexpr UINT kStop = 1116;
constexpr UINT kSlower = 1145;
constexpr UINT kFaster = 1144;
constexpr UINT kPriorGroup = 1149;
constexpr UINT kNextGroup = 1148;
constexpr UINT kCapture = 1119;
constexpr UINT kConvert = 1118;
constexpr UINT kReport = 1120;
constexpr UINT kOnePane = 1122;
constexpr UINT kFourPanes = 1123;
constexpr UINT kNinePanes = 1124;
constexpr UINT kFullScreen = 1117;
constexpr UINT kSound = 1125;
constexpr UINT kPriorFrame = 1147;
constexpr UINT kNextFrame = 1146;
constexpr UINT kStartRecord = 1150;
constexpr UINT kStopRecord = 1151;

constexpr DWORD kVisible = 0x10000000; // WS_VISIBLE
constexpr COLORREF kTextColour = 0xFF3232;
constexpr int kTextHeight = 14;
// Least room between the rate label and the span text.
constexpr int kRateGap = 6;
// The row uses square buttons. Each button is followed by a 2-pixel gap, or by 7 pixels when a
// separator comes after it, which leaves room for the 3-pixel separator drawn 2 pixels past the
// button.
constexpr int kButtonSize = 30;
constexpr int kButtonGap = 2;
constexpr int kSeparatorGap = 7;
// The size the bar has until its owner places it.
constexpr int kInitialWidth = 561;
constexpr int kInitialHeight = 89;

// The pictures of the buttons whose pictures never change, and the tip of every button that
// has one (0: none).
struct ButtonLook {
    UINT id;
    // A null normal picture marks play and sound, whose pictures SetPlayState and SetSoundState
    // choose from their state.
    const char *normal;
    const char *active;
    int tipId;
};

// CreateControls sets the pictures of each entry with a normal picture, and OnInitDialog adds each
// non-zero tip; the order of entries plays no part in the layout.
constexpr ButtonLook kLooks[] = {
        {kPlay, nullptr, nullptr, TEXT_ID(10006)},
        {kStop, "stop.jpg", "stop_sel.jpg", TEXT_ID(10008)},
        {kSlower, "slow.jpg", "slow_sel.jpg", TEXT_ID(10011)},
        {kFaster, "fast.jpg", "fast_sel.jpg", TEXT_ID(10012)},
        {kPriorGroup, "prior_section.jpg", "prior_section_sel.jpg", TEXT_ID(10009)},
        {kNextGroup, "next_section.jpg", "next_section_sel.jpg", TEXT_ID(10010)},
        {kCapture, "capture.jpg", "capture_sel.jpg", TEXT_ID(10618)},
        {kConvert, "avi.jpg", "avi_sel.jpg", TEXT_ID(10619)},
        {kReport, "report.JPG", "report_sel.jpg", TEXT_ID(10633)},
        {kOnePane, "wnd_1.jpg", "wnd_1_sel.jpg", TEXT_ID(10609)},
        {kFourPanes, "wnd_4.jpg", "wnd_4_sel.jpg", TEXT_ID(10610)},
        {kNinePanes, "wnd_9.jpg", "wnd_9_sel.jpg", TEXT_ID(10611)},
        {kFullScreen, "fullscreen.jpg", "fullscreen_sel.jpg", TEXT_ID(10620)},
        {kSound, nullptr, nullptr, TEXT_ID(10014)},
        {kPriorFrame, "prior_frame.jpg", "prior_frame_sel.jpg", 0},
        {kNextFrame, "next_frame.jpg", "next_frame_sel.jpg", 0},
        {kStartRecord, "start_record.jpg", "start_record_sel.jpg", 0},
        {kStopRecord, "stop_record.jpg", "stop_record_sel.jpg", 0},
};

// The buttons on the bar from left to right; a separator follows the group buttons and the
// last of the file tools.
constexpr UINT kBarOrder[] = {kPlay,      kStop,      kSlower,    kFaster, kPriorGroup,
                              kNextGroup, kCapture,   kConvert,   kReport, kOnePane,
                              kFourPanes, kNinePanes, kFullScreen};

// These four are created without the visible style, and LayoutControls never places them because
// kBarOrder leaves them out; GetButton still reaches them.
bool isHiddenButton(UINT id)
{
    return id == kPriorFrame || id == kNextFrame || id == kStartRecord || id == kStopRecord;
}

// The sum sticks at the int64 limit instead of wrapping. Overflow needs a and b of the same sign,
// so the sign of b picks the limit: LLONG_MAX + 1 gives LLONG_MAX.
std::int64_t addSaturated(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? LLONG_MAX : LLONG_MIN;
    }
    return sum;
}

// Narrows for FormatDuration: negatives become 0 and values past UINT_MAX become UINT_MAX, so the
// cast never truncates.
unsigned clampSeconds(std::int64_t seconds)
{
    return static_cast<unsigned>(std::clamp<std::int64_t>(seconds, 0, UINT_MAX));
}

// Uses the same TRUE flag that SetFileInfo passes to SystemTimeToTime64, so a start read there and
// moved forward here converts back the same way.
QString formatLocal(std::int64_t seconds)
{
    SYSTEMTIME time{};
    Time64ToSystemTime(&time, seconds, TRUE);
    return FormatDateTime(time);
}

} // namespace

namespace tsr {

// Reduces the rate's speed fraction by its gcd, then picks a form: a whole speed as "nX", a unit
// fraction as "1/nX", anything else as a decimal of up to 4 significant digits. So 6/4 becomes 3/2
// and prints "1.5X", and 2/8 becomes 1/4 and prints "1/4X".
QString PlayRateText(int rate)
{
    PlaySpeed speed = playSpeedOfRate(rate);
    const std::int64_t divisor = std::gcd(speed.numerator, speed.denominator);
    // gcd is 0 when both terms are 0, so dividing only above 1 never divides by zero.
    if (divisor > 1) {
        speed.numerator /= divisor;
        speed.denominator /= divisor;
    }
    if (speed.denominator == 1) {
        return QString::number(speed.numerator) + QLatin1Char('X');
    }
    if (speed.numerator == 1) {
        return QStringLiteral("1/") + QString::number(speed.denominator) + QLatin1Char('X');
    }
    return QString::number(static_cast<double>(speed.numerator) / speed.denominator, 'g', 4) +
           QLatin1Char('X');
}

} // namespace tsr

// The rate text starts as "1X" so the label shows before the first ShowRate. The theme folder is
// fixed here, so PictureFile uses the program folder as it was at construction.
CDlgCtrlBar::CDlgCtrlBar(QWidget *parent)
    : QWidget(parent)
    , m_strRate(QStringLiteral("1X"))
{
    // Until a group is played there is no span and no position to show: the texts stay empty
    // (and undrawn) rather than naming a time that belongs to no recording.
    m_strThemeFolder = CPathManager::Global().GetProgramFolder() + QStringLiteral("Theme/");
    // paintEvent covers the whole widget with one image, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kInitialWidth, kInitialHeight);
}

CDlgCtrlBar::~CDlgCtrlBar() = default;

void CDlgCtrlBar::SetRateSource(std::function<int()> rate)
{
    m_rateSource = std::move(rate);
}

void CDlgCtrlBar::SetMaximizedSource(std::function<bool()> maximized)
{
    m_maximizedSource = std::move(maximized);
    // Only the clock's date part depends on this source, and the clock lives in the text band.
    update(TextBand());
}

void CDlgCtrlBar::SetAlarmTypeSource(std::function<int()> alarmType)
{
    m_alarmTypeSource = std::move(alarmType);
}

// Builds the controls only once: m_bCreated is set inside OnInitDialog, so a later Create only
// reparents.
BOOL CDlgCtrlBar::Create(QWidget *parent)
{
    if (parent != nullptr) {
        setParent(parent);
    }
    if (!m_bCreated) {
        OnInitDialog();
    }
    return TRUE;
}

void CDlgCtrlBar::OnInitDialog()
{
    // Read only here, so changing the setting later neither shows nor hides the report button.
    const int alarmType =
            m_alarmTypeSource ? m_alarmTypeSource() : GetSetting()->GetShowAlarmType();
    m_bShowReport = alarmType != 0;
    CreateControls();
    for (const ButtonLook &look : kLooks) {
        if (look.tipId != 0) {
            m_toolTip.AddTool(GetButton(look.id), LangText(look.tipId));
        }
    }
    // Must be set before LayoutControls, which returns at once without it.
    m_bCreated = true;
    LayoutControls();
    // LayoutControls has already skipped the report slot so the buttons after it close up; this
    // only hides the button itself.
    if (!m_bShowReport) {
        GetButton(kReport)->hide();
    }
}

void CDlgCtrlBar::CreateControls()
{
    m_toolTip.Create(this, 0);
    m_toolTip.SetDirection(0);
    m_toolTip.SetBehaviour(1);
    // m_buttons[i] pairs with kButtonIds[i]; this storage order differs from the on-screen order
    // of kBarOrder.
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const UINT id = kButtonIds[i];
        CCxMorvelButton &button = m_buttons[i];
        const DWORD style = isHiddenButton(id) ? 0 : kVisible;
        button.Create(QString(), style, {0, 0, 0, 0}, this, id);
        // A click leaves the keyboard where it was (the play keys work everywhere); Tab reaches
        // the button.
        button.setFocusPolicy(Qt::TabFocus);
        // The id is captured per button, so one handler serves all 18, the frame-step and record
        // buttons included.
        connect(&button, &QPushButton::clicked, this, [this, id] { OnCommandButton(id); });
    }
    // Tab goes through the buttons as the bar shows them, left to right.
    QWidget *previous = nullptr;
    // Chains the tab order along kBarOrder; an id GetButton cannot find is skipped, and the chain
    // carries on from the last button found.
    for (const UINT id : kBarOrder) {
        QWidget *button = GetButton(id);
        if (previous != nullptr && button != nullptr) {
            QWidget::setTabOrder(previous, button);
        }
        previous = button != nullptr ? button : previous;
    }
    // Play and sound have no pictures in kLooks, so their state setters give them their first
    // pictures, both in the on state.
    SetPlayState(TRUE);
    SetSoundState(TRUE);
    for (const ButtonLook &look : kLooks) {
        if (look.normal != nullptr) {
            SetButtonImages(*GetButton(look.id), look.normal, look.active);
        }
    }

    // Both sliders run from 0 to 100; the owner reads and moves them through GetProgress and
    // GetSoundSlider.
    m_progress.Create({0, 0, 0, 0}, this, IDC_PROGRESS, kVisible);
    m_progress.SetBitmaps(PictureFile("progress.bmp"), PictureFile("progress_sel.bmp"));
    m_progress.SetThumbBitmap(PictureFile("progress_thumb.bmp"));
    m_progress.SetDragCursor(164);
    m_progress.SetRange(0, 100);

    m_soundSlider.Create({0, 0, 0, 0}, this, IDC_SOUND_SLIDER, kVisible);
    m_soundSlider.SetBitmaps(PictureFile("slider_sound.bmp"), PictureFile("slider_sound_sel.bmp"));
    m_soundSlider.SetThumbBitmap(PictureFile("slider_sound_thumb.bmp"));
    m_soundSlider.SetDragCursor(164);
    m_soundSlider.SetRange(0, 100);
}

// Linear search of kButtonIds. It returns null for an id not in it, so callers that dereference
// the result depend on the id being one of the 18.
CCxMorvelButton *CDlgCtrlBar::GetButton(UINT id)
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (kButtonIds[i] == id) {
            return &m_buttons[i];
        }
    }
    return nullptr;
}

// Tries the buttons in on-screen order and stops at the first one that is shown and enabled.
BOOL CDlgCtrlBar::TakeFocus()
{
    for (const UINT id : kBarOrder) {
        CCxMorvelButton *button = GetButton(id);
        if (button != nullptr && button->isVisible() && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return TRUE;
        }
    }
    return FALSE;
}

// Every bar picture lives under Theme/play_ctrl_bar/ in the program folder, and the names are read
// as Latin-1.
QString CDlgCtrlBar::PictureFile(const char *name) const
{
    return m_strThemeFolder + QStringLiteral("play_ctrl_bar/") + QString::fromLatin1(name);
}

void CDlgCtrlBar::SetButtonImages(CCxMorvelButton &button, const char *normal, const char *active)
{
    button.SetImages(PictureFile(normal), PictureFile(active));
}

// Posting lets the notify window handle the command after the click handler returns; without a
// notify window a click does nothing.
void CDlgCtrlBar::OnCommandButton(UINT id)
{
    OutputDebugStringA("CDlgCtrlBar::OnCommandButton()\n");
    if (m_hNotifyWnd != nullptr) {
        PostMessage(m_hNotifyWnd, UM_PLAY_COMMAND, id, 0);
    }
}

// The tip is replaced on each call so that it always matches the picture.
void CDlgCtrlBar::SetPlayState(BOOL play)
{
    CCxMorvelButton &button = *GetButton(kPlay);
    if (play) {
        SetButtonImages(button, "play.jpg", "play_sel.jpg");
        m_toolTip.AddTool(&button, LangText(10006));
    } else {
        SetButtonImages(button, "pause.jpg", "pause_sel.jpg");
        m_toolTip.AddTool(&button, LangText(10007));
    }
}

void CDlgCtrlBar::SetSoundState(BOOL on)
{
    // The same picture serves both states, so the sound button shows no highlight change.
    const char *picture = on ? "sound.jpg" : "sound_x.jpg";
    SetButtonImages(*GetButton(kSound), picture, picture);
}

// Stores the start as seconds and the end as start plus duration. The span shows the full start
// and only the end's hours, minutes and seconds: a 10:00:00 start with 3700 seconds ends at
// 11:01:40. The clock is reset to the start, and the position text waits for SetTime.
void CDlgCtrlBar::SetFileInfo(const QUILLON_FILEINFO *info, std::int64_t durationSeconds)
{
    if (info == nullptr) {
        return;
    }
    m_nDuration = std::max<std::int64_t>(durationSeconds, 0);
    m_llStart = SystemTimeToTime64(info->stStart, TRUE);
    SYSTEMTIME end{};
    // The saturating add keeps a huge duration from wrapping the end time to before the start.
    Time64ToSystemTime(&end, addSaturated(m_llStart, m_nDuration), TRUE);
    m_strSpan = FormatDateTime(info->stStart) +
                QString::asprintf("--%02d:%02d:%02d", end.wHour, end.wMinute, end.wSecond);
    m_strClock = FormatDateTime(info->stStart);
    update();
}

// A zero m_llStart is what SetTime reads as no group open, so later positions leave the clock
// empty.
void CDlgCtrlBar::ClearFileInfo()
{
    m_nDuration = 0;
    m_llStart = 0;
    m_strSpan.clear();
    m_strClock.clear();
    m_strPos.clear();
    m_progress.SetPos(0);
    update();
}

// The position text is the position and the length, each through FormatDuration and joined by a
// slash; the clock moves to the start plus the position only while a group is open.
void CDlgCtrlBar::SetTime(std::int64_t seconds)
{
    seconds = std::max<std::int64_t>(seconds, 0);
    m_strPos = FormatDuration(clampSeconds(seconds)) + QLatin1Char('/') +
               FormatDuration(clampSeconds(m_nDuration));
    // Before a group is open there is no calendar time to tell.
    if (m_llStart > 0) {
        m_strClock = formatLocal(addSaturated(m_llStart, seconds));
    }
    // The text band holds the position, span and clock texts, so nothing outside it needs
    // repainting.
    update(TextBand());
}

void CDlgCtrlBar::ShowRate()
{
    // With no rate source, rate 0 is formatted.
    m_strRate = tsr::PlayRateText(m_rateSource ? m_rateSource() : 0);
    update(tsr::ToQRect(m_rcRate));
}

QString CDlgCtrlBar::DrawnClockText() const
{
    // With no source the window counts as maximised, and the text is drawn in full.
    const bool maximized = m_maximizedSource ? m_maximizedSource() : true;
    if (maximized || m_strClock.isEmpty()) {
        return m_strClock;
    }
    // A narrower window keeps the time of day only.
    const qsizetype space = m_strClock.indexOf(QLatin1Char(' '));
    // Keeps everything from the first space on, dropping the date before it, and pads seven spaces
    // on the left; a text with no space stays whole.
    return QStringLiteral("       ") + (space < 0 ? m_strClock : m_strClock.mid(space));
}

QRect CDlgCtrlBar::TextBand() const
{
    // Spans the full width at m_rcTime's height, so the centred clock sits in the middle of the
    // bar; an inverted height becomes 0.
    return QRect(0, m_rcTime.top, width(), std::max<LONG>(m_rcTime.bottom - m_rcTime.top, 0));
}

// Places everything by fixed offsets from the current size. The time and rate bands and the seek
// bar run along the top, the sound button and slider sit at the right, and the buttons form a row
// 37 pixels above the bottom. At the starting width of 561 the seek bar is 437 wide and the sound
// button starts at 463.
void CDlgCtrlBar::LayoutControls()
{
    if (!m_bCreated) {
        return;
    }
    const int w = width();
    const int h = height();
    m_rcBar = {0, 0, w, h};
    m_rcTime = {40, 2, w - 124, 14};
    m_rcRate = {10, 2, 40, 14};

    const int progressWidth = std::max(w - 124, 0);
    m_progress.setGeometry(10, 18, progressWidth, 7);
    GetButton(kSound)->setGeometry(10 + progressWidth + 16, 15, 15, 14);
    m_soundSlider.setGeometry(w - 77, 17, 61, 9);

    // Both separators run from h-42 to h-2; the loop below fills in only their left and right.
    m_rcSep1 = {0, h - 42, w, h - 2};
    m_rcSep2 = m_rcSep1;
    // The second separator follows the last file tool: report while it is shown, otherwise
    // convert.
    const UINT lastTool = m_bShowReport ? kReport : kConvert;
    const int top = h - 37;
    int x = 6;
    for (const UINT id : kBarOrder) {
        if (id == kReport && !m_bShowReport) {
            continue;
        }
        GetButton(id)->setGeometry(x, top, kButtonSize, kButtonSize);
        const int right = x + kButtonSize;
        // From x=6 the buttons step by 32, so next-group spans 166..196. Its separator then runs
        // 198..201, and capture starts at 203.
        RECT *separator = id == kNextGroup ? &m_rcSep1 : id == lastTool ? &m_rcSep2 : nullptr;
        if (separator != nullptr) {
            separator->left = right + 2;
            separator->right = right + 5;
            x = right + kSeparatorGap;
        } else {
            x = right + kButtonGap;
        }
    }
    // The bands and separators have moved, so the whole bar is repainted.
    update();
}

// Draws into an off-screen image at the given pixel ratio: a white fill, the three-piece
// background, the texts, then the separators.
QImage CDlgCtrlBar::RenderImage(qreal devicePixelRatio) const
{
    QImage buffer = tsr::MakePaintBuffer(size(), devicePixelRatio);
    QPainter dc(&buffer);
    const int w = width();
    const int h = height();
    const RECT whole{0, 0, w, h};
    FillSolidRect(&dc, &whole, 0xFFFFFF);
    // Edge pieces are 5 pixels wide, or half the width on a bar narrower than 10, so the left and
    // right pieces never overlap.
    const int edge = std::min(5, w / 2);
    const RECT left{0, 0, edge, h};
    const RECT middle{edge, 0, w - edge, h};
    const RECT right{w - edge, 0, w, h};
    DrawBitmapFile(&dc, PictureFile("ctrl_bk_left.bmp"), &left);
    DrawBitmapFile(&dc, PictureFile("ctrl_bk_mid.bmp"), &middle);
    DrawBitmapFile(&dc, PictureFile("ctrl_bk_right.bmp"), &right);

    dc.setFont(CreateSysFont(kTextHeight, 400));
    dc.setPen(tsr::ColorFromRef(kTextColour));
    const QRect time = tsr::ToQRect(m_rcTime);
    // Texts may run past their rectangles instead of being cut off.
    const int single = Qt::TextSingleLine | Qt::AlignVCenter | Qt::TextDontClip;
    if (!m_strPos.isEmpty()) {
        dc.drawText(time, single | Qt::AlignRight, m_strPos);
    }
    if (!m_strSpan.isEmpty()) {
        // A slow rate's label ("1/7X") is wider than its band: the span moves right to leave
        // it room.
        const int rateRight = m_rcRate.left + dc.fontMetrics().horizontalAdvance(m_strRate);
        QRect span = time;
        // A rate label at left 10 that measures 30 pixels gives rateRight 40, so the span starts
        // at 46; the span never starts left of the band's own left at 40.
        span.setLeft(std::max(time.left(), rateRight + kRateGap));
        dc.drawText(span, single | Qt::AlignLeft, m_strSpan);
    }
    if (!m_strClock.isEmpty()) {
        // The clock is centred across the full-width band, in its shortened form while the window
        // is not maximised.
        dc.drawText(TextBand(), single | Qt::AlignHCenter, DrawnClockText());
    }
    dc.drawText(tsr::ToQRect(m_rcRate), single | Qt::AlignLeft, m_strRate);

    CImgGdiPlus separator;
    // The picture is loaded on each paint; if it fails to load, both separators are left undrawn.
    if (separator.LoadFile(PictureFile("ctrl_separator.jpg"))) {
        // Copies are made because DrawInRect takes a non-const RECT pointer while RenderImage is
        // const.
        RECT sep1 = m_rcSep1;
        RECT sep2 = m_rcSep2;
        separator.DrawInRect(&dc, &sep1, 0);
        separator.DrawInRect(&dc, &sep2, 0);
    }
    return buffer;
}

void CDlgCtrlBar::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    // The image covers the whole widget, which the opaque-paint attribute relies on.
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}

void CDlgCtrlBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Lays out again on every resize; before Create, LayoutControls returns at once.
    LayoutControls();
}
