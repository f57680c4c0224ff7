/*
 * Drives the playback control bar through its injected sources for alarm type, maximised state and
 * play rate, then checks its texts, pixel layout, posted commands, button pictures and painted
 * face. SetUp points the path manager at the program folder and loads English texts, and each test
 * then builds a fresh bar with Make, so tooltips and theme pictures resolve against that folder.
 * Times reach the bar through SetFileInfo, which gives the group start and length in seconds, and
 * SetTime, which gives the offset into it. The tests call ShowRate after each rate change. Pixel
 * checks compare rendered images with the text colour or with solid-colour test themes.
 */
#include "CDlgCtrlBar.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "PortWidget.h"
#include "draw_helpers.h"
#include "theme_lookup.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

using tsr::test::Near;

// A COLORREF holds blue, green and red from the high byte down, so 0xFF3232 becomes red 0x32,
// green 0x32 and blue 0xFF in Qt order.
constexpr QRgb kTextRgb = qRgb(0x32, 0x32, 0xFF); // COLORREF 0xFF3232

QUILLON_FILEINFO GroupAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    // Value-initialised so every field other than the start time is zero; the bar under test reads
    // only the start time from these groups.
    QUILLON_FILEINFO info{};
    info.stStart.wYear = year;
    info.stStart.wMonth = month;
    info.stStart.wDay = day;
    info.stStart.wHour = hour;
    info.stStart.wMinute = minute;
    info.stStart.wSecond = second;
    return info;
}

bool HasTextColour(const QImage &image, const QRect &area)
{
    // Both bounds are inclusive, and the scan stops at the first pixel within 40 of the text
    // colour, so one antialiased glyph pixel is enough.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (Near(image.pixel(x, y), kTextRgb, 40)) {
                return true;
            }
        }
    }
    return false;
}

class CtrlBar : public testing::Test {
protected:
    void SetUp() override
    {
        // Must run before Make, because the bar loads its theme pictures from this folder when it
        // is created.
        CPathManager::ResetGlobal(tsr::test::ProgramFolder());
        GetLanguage()->LoadFile(tsr::test::ProgramFolder() + QStringLiteral("language/english"));
    }

    // A bar at 800 x 70 with the report button shown or not and the main window maximised or
    // not.
    void Make(int alarmType = 1)
    {
        m_bar = std::make_unique<CDlgCtrlBar>();
        // The alarm type is captured by value and fixed for the bar's life; Make(0) hides the
        // report button, and the default of 1 shows it.
        m_bar->SetAlarmTypeSource([alarmType] { return alarmType; });
        // Captures this, so changes to m_maximized and m_rate after Make are seen on the bar's
        // next read without rebuilding it.
        m_bar->SetMaximizedSource([this] { return m_maximized; });
        m_bar->SetRateSource([this] { return m_rate; });
        m_bar->Create(nullptr);
        m_bar->resize(800, 70);
        m_bar->show();
    }

    // GetButton returns the widget for a command id; the ids are used as given in the tests below.
    QRect Geometry(UINT id) { return m_bar->GetButton(id)->geometry(); }

    bool m_maximized = true;
    int m_rate = 0;
    std::unique_ptr<CDlgCtrlBar> m_bar;
};

TEST_F(CtrlBar, RateLabelShowsTheSpeedTheEngineRatePlaysAt)
{
    Make();
    // m_rate starts at 0, which the bar shows as real time.
    EXPECT_EQ(m_bar->GetRateText(), QStringLiteral("1X"));

    const struct {
        int rate;
        const char *text;
    } cases[] = {{-6, "1/7X"}, {-5, "1/6X"}, {-4, "1/5X"}, {-3, "1/4X"}, {-2, "1/3X"},
                 {-1, "1/2X"}, {0, "1X"},    {1, "2X"},    {2, "3X"},    {3, "4X"},
                 {4, "5X"},    {5, "6X"},    {6, "7X"},    {15, "1.5X"}, {20, "21X"}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        m_rate = c.rate;
        m_bar->ShowRate();
        EXPECT_EQ(m_bar->GetRateText(), QString::fromLatin1(c.text));
    }
    // 1 - INT_MIN is 2147483649, which does not fit in an int, so the divisor must be formed in a
    // wider type; INT_MAX + 1 likewise gives 2147483648.
    EXPECT_EQ(tsr::PlayRateText(INT_MIN), QStringLiteral("1/2147483649X"));
    EXPECT_EQ(tsr::PlayRateText(INT_MAX), QStringLiteral("2147483648X"));

    CDlgCtrlBar ownerless; // no owner yet: real time
    ownerless.ShowRate();
    EXPECT_EQ(ownerless.GetRateText(), QStringLiteral("1X"));
}

TEST_F(CtrlBar, PositionSpanAndClockTexts)
{
    m_maximized = false;
    Make();
    // Before any group was played the time band shows nothing: no span made up from the
    // clock, no position.
    EXPECT_TRUE(m_bar->GetPosText().isEmpty());
    EXPECT_TRUE(m_bar->GetSpanText().isEmpty());
    EXPECT_TRUE(m_bar->GetClockText().isEmpty());
    // Counts pixels in the time band, stretched 4 pixels down and clipped to the image, that are
    // more than 60 grey levels darker than a sample taken 4 pixels below the band; zero means
    // nothing is drawn there.
    const auto inkInTimeBand = [this] {
        const QImage shown = m_bar->RenderImage();
        const QRect band =
                tsr::ToQRect(m_bar->GetTimeRect()).adjusted(0, 0, 0, 4).intersected(shown.rect());
        const QRgb ground = shown.pixel(band.center().x(), band.bottom() + 4);
        int ink = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                ink += qGray(shown.pixel(x, y)) + 60 < qGray(ground) ? 1 : 0;
            }
        }
        return ink;
    };
    EXPECT_EQ(inkInTimeBand(), 0);
    m_bar->RenderImage().save(QStringLiteral("/tmp/ctrlbar-idle.png"));

    m_bar->SetTime(30); // no group yet: no calendar time
    // Positions under an hour are shown as mm:ss, and the length is 00:00 because no group has set
    // one.
    EXPECT_EQ(m_bar->GetPosText(), QStringLiteral("00:30/00:00"));
    EXPECT_TRUE(m_bar->GetClockText().isEmpty());
    m_bar->SetFileInfo(nullptr, 100); // nothing changes
    // The null group leaves the duration at its starting 0, so the 100 seconds are dropped.
    EXPECT_EQ(m_bar->GetDuration(), 0);

    // Across midnight the span ends on the next day's time.
    QUILLON_FILEINFO late = GroupAt(2015, 9, 3, 23, 50, 0);
    m_bar->SetFileInfo(&late, 1200);
    // 23:50:00 plus 1200 s is 00:10:00, and only the time of day is written after the two dashes.
    EXPECT_EQ(m_bar->GetSpanText(), QStringLiteral("2015-09-03 23:50:00--00:10:00"));
    EXPECT_EQ(m_bar->GetClockText(), QStringLiteral("2015-09-03 23:50:00"));
    EXPECT_GT(inkInTimeBand(), 50);
    m_bar->SetTime(700);
    // 23:50:00 plus 700 s (11:40) crosses midnight, so the date moves on to the fourth.
    EXPECT_EQ(m_bar->GetClockText(), QStringLiteral("2015-09-04 00:01:40"));

    QUILLON_FILEINFO day = GroupAt(2015, 9, 3, 14, 3, 51);
    m_bar->SetFileInfo(&day, 3700);
    // 3700 s is 1:01:40, so the end is 14:03:51 plus 1:01:40, which is 15:05:31.
    EXPECT_EQ(m_bar->GetSpanText(), QStringLiteral("2015-09-03 14:03:51--15:05:31"));
    m_bar->SetTime(75);
    // Once a position or a length reaches an hour it takes an h:mm:ss form, so 75 s shows as 01:15
    // beside 01:01:40.
    EXPECT_EQ(m_bar->GetPosText(), QStringLiteral("01:15/01:01:40"));
    EXPECT_EQ(m_bar->GetClockText(), QStringLiteral("2015-09-03 14:05:06"));
    // A window that is not maximised shows the time of day only.
    EXPECT_EQ(m_bar->DrawnClockText(), QStringLiteral("        14:05:06"));
    m_maximized = true;
    // The maximised flag is read when drawing, so no relayout is needed before the text changes.
    EXPECT_EQ(m_bar->DrawnClockText(), QStringLiteral("2015-09-03 14:05:06"));

    // Lengths and positions from outside are held to what the texts can say.
    m_bar->SetFileInfo(&day, -5);
    // A negative length is stored as 0.
    EXPECT_EQ(m_bar->GetDuration(), 0);
    m_bar->SetTime(-1);
    EXPECT_EQ(m_bar->GetPosText(), QStringLiteral("00:00/00:00"));
    // A negative position is held at 0, so the clock equals the group start.
    EXPECT_EQ(m_bar->GetClockText(), QStringLiteral("2015-09-03 14:03:51"));
    m_bar->SetFileInfo(&day, INT64_MAX);
    m_bar->SetTime(INT64_MAX);
    // With the largest 64-bit values the only requirement is that a text is still produced.
    EXPECT_FALSE(m_bar->GetPosText().isEmpty());
    const std::int64_t fiveThousandHours = 5000LL * 3600;
    m_bar->SetFileInfo(&day, fiveThousandHours);
    m_bar->SetTime(fiveThousandHours);
    // The hour count is not wrapped at 24 or cut to two digits.
    EXPECT_EQ(m_bar->GetPosText(), QStringLiteral("5000:00:00/5000:00:00"));
}

TEST_F(CtrlBar, LayoutPlacesEveryControlToThePixel)
{
    Make();
    const RECT time = m_bar->GetTimeRect();
    EXPECT_EQ(QRect(QPoint(time.left, time.top), QPoint(time.right, time.bottom)),
              QRect(QPoint(40, 2), QPoint(676, 14)));
    const RECT rate = m_bar->GetRateRect();
    EXPECT_EQ(QRect(QPoint(rate.left, rate.top), QPoint(rate.right, rate.bottom)),
              QRect(QPoint(10, 2), QPoint(40, 14)));
    // 10 + 676 = 686, so the seek bar ends 114 pixels from the right edge; the sound slider and
    // button 1125 also sit at fixed distances from that edge.
    EXPECT_EQ(m_bar->GetProgress().geometry(), QRect(10, 18, 676, 7));
    EXPECT_EQ(m_bar->GetSoundSlider().geometry(), QRect(723, 17, 61, 9));
    EXPECT_EQ(Geometry(1125), QRect(702, 15, 15, 14));

    const struct {
        UINT id;
        int x;
    } row[] = {{1115, 6},   {1116, 38},  {1145, 70},  {1144, 102}, {1149, 134},
               {1148, 166}, {1119, 203}, {1118, 235}, {1120, 267}, {1122, 304},
               {1123, 336}, {1124, 368}, {1117, 400}};

    for (const auto &b : row) {
        SCOPED_TRACE(b.id);
        EXPECT_EQ(Geometry(b.id), QRect(b.x, 33, 30, 30));
        EXPECT_TRUE(m_bar->GetButton(b.id)->isVisible());
    }
    // These buttons exist but are not shown in this configuration.
    for (const UINT id : {1147u, 1146u, 1150u, 1151u}) {
        EXPECT_FALSE(m_bar->GetButton(id)->isVisible()) << id;
    }
    EXPECT_EQ(m_bar->GetSeparatorRect(0).left, 198);
    EXPECT_EQ(m_bar->GetSeparatorRect(0).right, 201);
    EXPECT_EQ(m_bar->GetSeparatorRect(0).top, 28);
    // The separators span rows 28 to 68, 40 rows as the face test confirms.
    EXPECT_EQ(m_bar->GetSeparatorRect(0).bottom, 68);
    EXPECT_EQ(m_bar->GetSeparatorRect(1).left, 299);
    EXPECT_EQ(m_bar->GetSeparatorRect(1).right, 302);

    // A new width moves the right-hand controls along.
    m_bar->resize(600, 74);
    EXPECT_EQ(m_bar->GetProgress().geometry(), QRect(10, 18, 476, 7));
    EXPECT_EQ(m_bar->GetSoundSlider().geometry(), QRect(523, 17, 61, 9));
    // The button row is held 7 pixels above the bottom: 33 + 30 = 63 at height 70, and 37 + 30 =
    // 67 at height 74.
    EXPECT_EQ(Geometry(1117), QRect(400, 37, 30, 30));
}

TEST_F(CtrlBar, WithoutTheReportTheLayoutButtonsFollowTheConversionAfterASeparator)
{
    Make(0);
    EXPECT_FALSE(m_bar->GetButton(1120)->isVisible());
    EXPECT_EQ(Geometry(1118), QRect(235, 33, 30, 30));
    // The hidden report button's 32-pixel slot is dropped, so the separator moves from 299 to 267
    // and the later buttons shift 32 to the left, with 1117 moving from 400 to 368.
    EXPECT_EQ(Geometry(1122), QRect(272, 33, 30, 30));
    EXPECT_EQ(Geometry(1117), QRect(368, 33, 30, 30));
    EXPECT_EQ(m_bar->GetSeparatorRect(1).left, 267);
    EXPECT_EQ(m_bar->GetSeparatorRect(1).right, 270);
}

TEST_F(CtrlBar, ButtonPressesPostThePlayCommandOnceTheNotifyWindowIsSet)
{
    Make();
    tsr::PortWidget receiver;
    QSignalSpy spy(&receiver, &tsr::PortWidget::messagePosted);

    QTest::mouseClick(m_bar->GetButton(1115), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Without a notify window a click posts nothing, and the processEvents above lets any posted
    // message arrive first.
    EXPECT_EQ(spy.count(), 0);

    m_bar->SetNotifyWnd(receiver.hwnd());
    const std::vector<UINT> pressed = {1115, 1116, 1145, 1144, 1149, 1148, 1119,
                                       1118, 1120, 1122, 1123, 1124, 1117, 1125};
    for (const UINT id : pressed) {
        QTest::mouseClick(m_bar->GetButton(id), Qt::LeftButton);
    }
    // Messages arrive through the event queue, so the test waits up to 50 × 100 ms for all of
    // them. The ASSERT stops the test before the indexing below could run past a short spy list.
    for (int i = 0; i < 50 && spy.count() < static_cast<int>(pressed.size()); ++i) {
        spy.wait(100);
    }
    ASSERT_EQ(spy.count(), static_cast<int>(pressed.size()));
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        SCOPED_TRACE(pressed[i]);
        EXPECT_EQ(spy[i][0].toUInt(), UM_PLAY_COMMAND);
        // Each message carries the button's own id as its first parameter, in press order, and 0
        // as its second.
        EXPECT_EQ(spy[i][1].value<quintptr>(), pressed[i]);
        EXPECT_EQ(spy[i][2].value<qintptr>(), 0);
    }
    // The buttons leave the keyboard to the play area.
    EXPECT_FALSE(m_bar->GetButton(1115)->hasFocus());
}

TEST_F(CtrlBar, PlayAndSoundStatesSwapPicturesAndTips)
{
    Make();
    CCxMorvelButton &play = *m_bar->GetButton(1115);
    const QString folder = tsr::test::ProgramFolder() + QStringLiteral("Theme/play_ctrl_bar/");
    auto looksLike = [](const QImage &shown, const QString &file) {
        const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
        // Two sample points with a tolerance of 10 are compared, because the theme pictures are
        // JPEGs and may not match to the exact pixel.
        return Near(shown.pixel(15, 15), picture.pixel(15, 15), 10) &&
               Near(shown.pixel(10, 8), picture.pixel(10, 8), 10);
    };
    EXPECT_EQ(play.toolTip(), QStringLiteral("Play"));
    EXPECT_TRUE(looksLike(play.RenderImage(), folder + QStringLiteral("play.jpg")));
    // FALSE switches the button to the pause picture and tip, and TRUE switches it back.
    m_bar->SetPlayState(FALSE);
    EXPECT_EQ(play.toolTip(), QStringLiteral("Pause"));
    EXPECT_TRUE(looksLike(play.RenderImage(), folder + QStringLiteral("pause.jpg")));
    EXPECT_FALSE(looksLike(play.RenderImage(), folder + QStringLiteral("play.jpg")));
    m_bar->SetPlayState(TRUE);
    EXPECT_EQ(play.toolTip(), QStringLiteral("Play"));

    CCxMorvelButton &sound = *m_bar->GetButton(1125);
    EXPECT_EQ(sound.toolTip(), QStringLiteral("Sound on/off"));
    const QImage on = sound.RenderImage();
    m_bar->SetSoundState(FALSE);
    const QImage off = sound.RenderImage();
    EXPECT_NE(on, off);
    sound.setDown(true); // both looks of the sound button are the same picture
    // The pressed look of the sound button uses the same picture as its current state, so pressing
    // it changes nothing on screen.
    EXPECT_EQ(sound.RenderImage(), off);
    EXPECT_EQ(m_bar->GetButton(1120)->toolTip(), QStringLiteral("Trip report"));
    EXPECT_TRUE(m_bar->GetButton(1147)->toolTip().isEmpty());
}

TEST_F(CtrlBar, EveryPictureTheBarNamesIsInTheTheme)
{
    const QString folder = tsr::test::ProgramFolder() + QStringLiteral("Theme/play_ctrl_bar/");
    std::vector<QString> names;
    for (const char *stem :
         {"play", "pause", "stop", "slow", "fast", "prior_section", "next_section", "capture",
          "avi", "wnd_1", "wnd_4", "wnd_9", "fullscreen", "prior_frame", "next_frame",
          "start_record", "stop_record"}) {
        // Each button needs both a plain picture and a _sel picture.
        names.push_back(QString::fromLatin1(stem) + QStringLiteral(".jpg"));
        names.push_back(QString::fromLatin1(stem) + QStringLiteral("_sel.jpg"));
    }
    for (const char *name :
         {"report.JPG", "report_sel.jpg", "sound.jpg", "sound_x.jpg", "ctrl_bk_left.bmp",
          "ctrl_bk_mid.bmp", "ctrl_bk_right.bmp", "ctrl_separator.jpg", "progress.bmp",
          "progress_sel.bmp", "progress_thumb.bmp", "slider_sound.bmp", "slider_sound_sel.bmp",
          "slider_sound_thumb.bmp"}) {
        names.push_back(QString::fromLatin1(name));
    }
    for (const QString &name : names) {
        // FindFileNoCase matches the name regardless of case, so report.JPG is found whatever case
        // its extension has on disk.
        EXPECT_FALSE(QImage(tsr::FindFileNoCase(folder + name)).isNull()) << name.toStdString();
    }
}

// The bar's face drawn from a theme of solid colours, so each picture shows where it lands.
TEST_F(CtrlBar, FaceDrawsTheBackgroundPiecesSeparatorsAndTexts)
{
    QTemporaryDir program;
    QDir(program.path()).mkpath(QStringLiteral("Theme/play_ctrl_bar"));
    QTemporaryDir bar;
    const auto write = [&](const char *name, QColor colour) {
        QImage image(8, 40, QImage::Format_RGB32);
        image.fill(colour);
        // Every piece is 8 × 40, so where a piece lands and how it is stretched show up in the
        // rendered face.
        ASSERT_TRUE(image.save(program.filePath(QStringLiteral("Theme/play_ctrl_bar/") +
                                                QString::fromLatin1(name))));
    };
    write("ctrl_bk_left.bmp", Qt::red);
    write("ctrl_bk_mid.bmp", QColor(0, 160, 0));
    write("ctrl_bk_right.bmp", Qt::yellow);
    write("ctrl_separator.jpg", Qt::black);
    // The trailing slash is needed because paths are built by appending names such as Theme/... to
    // this folder.
    CPathManager::ResetGlobal(program.path() + QLatin1Char('/'));
    Make();
    QUILLON_FILEINFO day = GroupAt(2015, 9, 3, 14, 3, 51);
    m_bar->SetFileInfo(&day, 3700);
    m_bar->SetTime(75);

    const QImage face = m_bar->RenderImage();
    ASSERT_EQ(face.size(), QSize(800, 70));
    EXPECT_TRUE(Near(face.pixel(1, 50), qRgb(255, 0, 0)));
    // The left piece covers columns 0 to 4 over the full 70 rows, not its own 8 × 40 size.
    EXPECT_TRUE(Near(face.pixel(4, 20), qRgb(255, 0, 0)));
    EXPECT_TRUE(Near(face.pixel(5, 50), qRgb(0, 160, 0)));
    EXPECT_TRUE(Near(face.pixel(500, 65), qRgb(0, 160, 0)));
    EXPECT_TRUE(Near(face.pixel(794, 50), qRgb(0, 160, 0)));
    // The right piece covers columns 795 to 799, and the middle piece is stretched across
    // everything between the two ends.
    EXPECT_TRUE(Near(face.pixel(795, 50), qRgb(255, 255, 0)));
    EXPECT_TRUE(Near(face.pixel(799, 1), qRgb(255, 255, 0)));
    // Separators: 3 pixels wide, 40 high.
    for (const int x : {198, 200, 299, 301}) {
        // The wider tolerance of 20 is needed because the separator picture is a lossy JPEG.
        EXPECT_TRUE(Near(face.pixel(x, 28), qRgb(0, 0, 0), 20)) << x;
        EXPECT_TRUE(Near(face.pixel(x, 67), qRgb(0, 0, 0), 20)) << x;
    }
    EXPECT_TRUE(Near(face.pixel(197, 40), qRgb(0, 160, 0)));
    EXPECT_TRUE(Near(face.pixel(202, 40), qRgb(0, 160, 0)));
    EXPECT_TRUE(Near(face.pixel(200, 27), qRgb(0, 160, 0)));
    EXPECT_TRUE(Near(face.pixel(200, 68), qRgb(0, 160, 0)));

    // Texts in their places: the span on the left, the position on the right, the clock in
    // the middle and the rate in its own band.
    EXPECT_TRUE(HasTextColour(face, QRect(40, 0, 100, 16)));
    EXPECT_TRUE(HasTextColour(face, QRect(620, 0, 56, 16)));
    EXPECT_TRUE(HasTextColour(face, QRect(380, 0, 40, 16)));
    EXPECT_TRUE(HasTextColour(face, QRect(10, 0, 18, 16)));
    // Text is drawn only in the top strip and ends before x 680.
    EXPECT_FALSE(HasTextColour(face, QRect(0, 20, 800, 50)));
    EXPECT_FALSE(HasTextColour(face, QRect(680, 0, 120, 16)));

    // A slow rate's label is wider than its band: the span text moves along instead of
    // running into it.
    m_rate = -6;
    m_bar->ShowRate();
    const QImage slow = m_bar->RenderImage();
    const int labelRight =
            10 + QFontMetrics(CreateSysFont(14, 400)).horizontalAdvance(QStringLiteral("1/7X"));
    // The label must overrun the rate band's right edge for the checks below to test the shift.
    ASSERT_GT(labelRight, 38);
    EXPECT_FALSE(HasTextColour(slow, QRect(labelRight + 1, 0, 4, 16)));
    // The span text starts 5 or more pixels past the label's measured end, with a blank gap of at
    // least 4 pixels.
    EXPECT_TRUE(HasTextColour(slow, QRect(labelRight + 6, 0, 10, 16)));
    EXPECT_TRUE(HasTextColour(face, QRect(40, 0, 3, 16))); // at a fast rate it stays at 40

    // Not maximised: the date is gone, the left half of the clock band is empty.
    m_maximized = false;
    const QImage narrow = m_bar->RenderImage();
    // This checks the maximised image, to prove the date was drawn in the span that is blank in
    // the narrow image.
    EXPECT_TRUE(HasTextColour(face, QRect(340, 0, 30, 16)));
    EXPECT_FALSE(HasTextColour(narrow, QRect(300, 0, 70, 16)));
    EXPECT_TRUE(HasTextColour(narrow, QRect(400, 0, 60, 16)));
}

TEST_F(CtrlBar, FinishedBarWithAGroupOpen)
{
    Make();
    QUILLON_FILEINFO day = GroupAt(2015, 9, 3, 14, 3, 51);
    m_bar->SetFileInfo(&day, 3700);
    // The seek bar works in milliseconds, so 1,250,000 of 3,700,000 is about 34% of its width.
    m_bar->GetProgress().SetRange(0, 3700 * 1000);
    m_bar->GetProgress().SetPos(1250 * 1000);
    m_bar->GetSoundSlider().SetPos(50);
    m_bar->SetTime(1250);
    m_rate = -6; // the widest label
    m_bar->ShowRate();
    m_bar->SetPlayState(FALSE);
    // grab includes the child widgets such as the buttons and sliders, unlike RenderImage on the
    // bar's face alone.
    const QImage shot = m_bar->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(800, 70));
    EXPECT_TRUE(HasTextColour(shot, QRect(10, 0, 780, 16)));
    // The played part of the seek bar is drawn up to about a third of its width.
    EXPECT_FALSE(Near(shot.pixel(100, 21), shot.pixel(600, 21), 20));
    const QByteArray folder = qgetenv("TSR_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // The picture is saved only when the environment variable names a folder.
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/v3-bar.png")));
    }
}

} // namespace
