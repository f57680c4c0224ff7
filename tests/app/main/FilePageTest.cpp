// The file page: its layout, the filter panel's choices, the drive buttons over a mount table,
// the folder browser, the page switch and the messages to the main window.
#include "CButtonSTEX.h"
#include "CCxMorvelButton.h"
#include "CDlgFileList.h"
#include "CDlgFileType.h"
#include "CDlgPanelFile.h"
#include "CDlgPreview.h"
#include "CWndCalendar.h"
#include "CWndChannelRecord.h"
#include "FolderDialog.h"
#include "small_test_support.h"
#include "utilities.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <vector>

using tsr::test::answerFolderDialog;

namespace {

using tsr::test::MessageSink;
using tsr::test::ProgramFolder;
using Msg = MessageSink::Message;

// Mount table lines in the usual six-field form. Of these three, only the root mount ends up as a
// drive: with this table alone the panel shows two buttons, the root and the other-folder button.
const QByteArray kBaseTable = "/dev/sda2 / ext4 rw,relatime 0 0\n"
                              "proc /proc proc rw 0 0\n"
                              "/dev/sda1 /boot/efi vfat rw 0 0\n";
// Adds the drive whose button caption is the last part of its mount point, "CARD". The fixture's
// default table is the base plus this line, so most tests start with two drives and the
// other-folder button.
const QByteArray kCardLine = "/dev/sdb1 /media/user/CARD vfat rw,nosuid 0 0\n";
// Another drive line. Written after the card line, it still comes out before the card among the
// drives, so the drive order is not the order of the table.
const QByteArray kDiskLine = "/dev/nvme0n1p3 /data ext4 rw 0 0\n";
// A read-only optical mount. It is never among the drives when it is in the table.
const QByteArray kDiscLine = "/dev/sr0 /media/user/DVD iso9660 ro 0 0\n";

// Each test gets its own temporary folder holding a mount table file. Options points every panel
// and page at that file, so rewriting it changes the drives the next built or polled panel sees.
class FilePage : public ::testing::Test {
protected:
    // The theme is set before any panel is built. The default table is written here so that pages
    // built without their own WriteTable call already see one removable drive.
    void SetUp() override
    {
        tsr::test::UseProgramTheme();
        ASSERT_TRUE(m_dir.isValid());
        m_table = m_dir.filePath(QStringLiteral("mounts"));
        WriteTable(kBaseTable + kCardLine);
    }

    // Truncates on open, so each call replaces the whole table rather than appending. A panel
    // already built only notices the change through PollMountTable or a device notice.
    void WriteTable(const QByteArray &table)
    {
        QFile file(m_table);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(table);
    }

    // types decides whether the alarm type row exists: the filter panel is 114 high with it and 80
    // without. timeline decides whether the channel record strip is shown under the calendar and
    // pages.
    tsr::FilePageOptions Options(bool types = true, bool timeline = true) const
    {
        tsr::FilePageOptions o;
        o.themeFolder = ProgramFolder() + QStringLiteral("Theme/");
        o.showAlarmType = types;
        o.showTimeChannel = timeline;
        o.mountTable = m_table;
        return o;
    }

    // GetHourSegments fills up to kFlagCount values and sets count, and only the first count
    // values are kept. A result of {-1} stands for every hour, whether or not the all choice is
    // on.
    static std::vector<int> Hours(const CDlgFileType &panel)
    {
        int values[CDlgFileType::kFlagCount] = {};
        int count = 0;
        panel.GetHourSegments(values, &count);
        return {values, values + count};
    }

    // Same shape as Hours, for the alarm type codes. Here too {-1} is the answer when no single
    // type is chosen.
    static std::vector<int> Types(const CDlgFileType &panel)
    {
        int values[CDlgFileType::kFlagCount] = {};
        int count = 0;
        panel.GetAlarmTypes(values, &count);
        return {values, values + count};
    }

    // Clicks the centre as a user would, so the widget's own mouse handling runs. A hidden widget
    // fails the visibility assertion instead of taking a click that would do nothing.
    static void Click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {},
                          QPoint(widget->width() / 2, widget->height() / 2));
    }

    // Owns the folder for the mount table; it goes away with the fixture.
    QTemporaryDir m_dir;
    QString m_table;
};

// Compares only message, wParam and lParam, pairwise and in order. Two lists holding the same
// messages in a different order do not match.
bool Same(const std::vector<Msg> &got, const std::vector<Msg> &want)
{
    if (got.size() != want.size()) {
        return false;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].message != want[i].message || got[i].wParam != want[i].wParam ||
            got[i].lParam != want[i].lParam) {
            return false;
        }
    }
    return true;
}

// Four setting combinations at 1280x800, then two smaller pages where the timeline's needed height
// can outweigh a fifth of the page.
TEST_F(FilePage, ChildrenTakeTheirPlacesForEverySizeAndSetting)
{
    const struct {
        int w, h;
        bool types, timeline;
    } cases[] = {
            {1280, 800, true, true},   {1280, 800, false, true}, {1280, 800, true, false},
            {1280, 800, false, false}, {1024, 577, true, true},  {801, 431, false, true},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " types " << c.types << " timeline " << c.timeline);
        CDlgPanelFile page(Options(c.types, c.timeline));
        page.resize(c.w, c.h);
        page.show();
        QCoreApplication::processEvents();
        // The timeline takes a fifth of the page, or what its rows need to keep their names
        // apart where that is more (the smaller pages), up to half the page.
        const int b = std::max(static_cast<int>(c.h * 0.2),
                               std::min(page.GetChannelRecord()->GetNeededHeight(), c.h / 2));
        // At 800 high the fifth wins: 800 * 0.2 = 160, so b is 160. On the smaller pages b may be
        // larger, capped at half the height.
        if (c.h >= 800) {
            EXPECT_EQ(b, static_cast<int>(c.h * 0.2));
        }
        // The panel's height depends only on the type row, even though its needed height is 62
        // either way.
        const int f = c.types ? 114 : 80;
        EXPECT_EQ(page.GetFileType()->GetNeededHeight(), 62);
        // The panel starts right of the 172-wide calendar column, which begins at x 3, and ends 3
        // px from the right edge. At 1280 wide that is 1280 - 3 - 175 = 1102, the width the
        // panel-only tests use.
        EXPECT_EQ(page.GetFileType()->geometry(), QRect(175, 5, c.w - 3 - 175, f));
        // Worked at 1280x800 with both settings on: 800 - 4 - 160 - 2 = 634. The pages then start
        // at 5 + 114 = 119 and are 515 high. Without the timeline they reach down to 796.
        const int pagesBottom = c.timeline ? c.h - 4 - b - 2 : c.h - 4;
        const QRect pages(175, 5 + f, c.w - 3 - 175, pagesBottom - (5 + f));
        // Previews and file list share one rectangle and take turns; the previews are shown first.
        EXPECT_EQ(page.GetPreview()->geometry(), pages);
        EXPECT_EQ(page.GetFileList()->geometry(), pages);
        EXPECT_TRUE(page.GetPreview()->isVisible());
        EXPECT_FALSE(page.GetFileList()->isVisible());
        if (c.timeline) {
            // With the timeline at 800 high, the calendar is 800 - 160 - 11 = 629 high and the
            // record strip starts at 800 - 4 - 160 = 636.
            EXPECT_EQ(page.GetCalendar()->geometry(), QRect(3, 5, 172, c.h - b - 11));
            EXPECT_EQ(page.GetChannelRecord()->geometry(), QRect(3, c.h - 4 - b, c.w - 6, b));
            EXPECT_TRUE(page.GetChannelRecord()->isVisible());
        } else {
            EXPECT_EQ(page.GetCalendar()->geometry(), QRect(3, 5, 172, c.h - 9));
            EXPECT_FALSE(page.GetChannelRecord()->isVisible());
        }
        // The page gives calendar and record strip fixed control ids whatever the settings.
        EXPECT_EQ(tsr::GetDlgCtrlID(page.GetCalendar()), 401);
        EXPECT_EQ(tsr::GetDlgCtrlID(page.GetChannelRecord()), 402);
        // The page's ground and the line under the timeline.
        const QImage image = page.RenderImage();
        // Samples the page's ground left of the panel. With the timeline, the samples three rows
        // above the bottom pick up the line under it, in two colours: one in the middle, one at
        // the left end.
        EXPECT_EQ(image.pixel(170, 2), qRgb(0xE6, 0xE6, 0xE6));
        if (c.timeline) {
            EXPECT_EQ(image.pixel(c.w / 2, c.h - 3), qRgb(0xB7, 0xB7, 0xB7));
            EXPECT_EQ(image.pixel(3, c.h - 3), qRgb(0x7F, 0x7F, 0x7F));
        }
    }
}

// Rows are 26 apart (y 10, 36, 62), each led by an 80-wide label at x 10. Controls start at x 94
// and are spaced 44 apart.
TEST_F(FilePage, FilterPanelRowsFollowTheLayoutRules)
{
    CDlgFileType panel(Options());
    panel.resize(1102, 114);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.GetLabel(CDlgFileType::kFolderLabel)->geometry(), QRect(10, 10, 80, 22));
    EXPECT_EQ(panel.GetLabel(CDlgFileType::kSegmentLabel)->geometry(), QRect(10, 36, 80, 22));
    EXPECT_EQ(panel.GetLabel(CDlgFileType::kTypeLabel)->geometry(), QRect(10, 62, 80, 22));
    const auto &drives = panel.GetDriveButtons();
    ASSERT_EQ(drives.size(), 3U);
    // The two drives of the default table, then the other-folder button, which is 90 wide instead
    // of 40.
    EXPECT_EQ(drives[0]->geometry(), QRect(94, 10, 40, 22));
    EXPECT_EQ(drives[1]->geometry(), QRect(138, 10, 40, 22));
    EXPECT_EQ(drives[2]->geometry(), QRect(182, 10, 90, 22));
    // Index 0 is the all button, so the loop covers kSegmentCount + 1 buttons in one row at this
    // width.
    for (int i = 0; i <= CDlgFileType::kSegmentCount; ++i) {
        EXPECT_EQ(panel.GetSegmentButton(i)->geometry(), QRect(94 + 44 * i, 36, 40, 22)) << i;
    }
    // The query button ends 20 px inside the 1102-wide panel (1002 + 80 = 1082) and spans two
    // rows' height.
    EXPECT_EQ(panel.GetQueryButton()->geometry(), QRect(1002, 20, 80, 38));
    // The type row: one box per record, each as wide as its text plus the box, 4 apart.
    int x = 94;
    const auto &records = panel.GetTypeRecords();
    // Thirteen records: the all box and twelve types. Box 13 exists but stays hidden.
    ASSERT_EQ(records.size(), 13U);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(panel.GetTypeBox(static_cast<int>(i))->geometry(),
                  QRect(x, 62, records[i].width, 22))
                << i;
        x += records[i].width + 4;
    }
    EXPECT_FALSE(panel.GetTypeBox(13)->isVisible());

    // A narrow panel wraps the segments onto a second row; the types follow below it.
    panel.resize(400, 114);
    QCoreApplication::processEvents();
    // 94 + 7 * 44 = 402 reaches 400: seven buttons in the first row, six in the second.
    EXPECT_EQ(panel.GetSegmentButton(6)->geometry().topLeft(), QPoint(358, 36));
    EXPECT_EQ(panel.GetSegmentButton(7)->geometry().topLeft(), QPoint(94, 62));
    EXPECT_EQ(panel.GetSegmentButton(12)->geometry().topLeft(), QPoint(314, 62));
    EXPECT_EQ(panel.GetLabel(CDlgFileType::kTypeLabel)->geometry(), QRect(10, 88, 80, 22));
    EXPECT_EQ(panel.GetNeededHeight(), 62);
}

// Segment k covers hours 2k - 1 and 2k, so segment 1 gives 1 and 2 and segment 12 gives 23 and 24.
// The panel starts with all on, and a segment clicked while all is on replaces all with just that
// segment.
TEST_F(FilePage, HourSegmentsFromClicks)
{
    const struct {
        const char *name;
        std::vector<int> clicks; // 0 the all button, 1..12 the segments
        std::vector<int> hours;
        bool all;
    } cases[] = {
            {"nothing clicked: all", {}, {-1}, true},
            {"0-2 after all: the first two hours", {1}, {1, 2}, false},
            {"two segments", {1, 12}, {1, 2, 23, 24}, false},
            {"a segment on and off: none means every hour", {1, 1}, {-1}, false},
            {"all off leaves no hour chosen", {0}, {-1}, false},
            {"all off and on again", {0, 0}, {-1}, true},
            {"all off, then a segment", {0, 6}, {11, 12}, false},
            {"every segment chosen turns all on",
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
             {-1},
             true},
            {"a segment after every one was chosen",
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 3},
             {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
             false},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CDlgFileType panel(Options());
        panel.resize(1102, 114);
        panel.show();
        QCoreApplication::processEvents();
        for (int k : c.clicks) {
            Click(panel.GetSegmentButton(k));
        }
        EXPECT_EQ(Hours(panel), c.hours);
        // The all flag separates "all" from "none chosen", which both report {-1]. Example: a
        // segment clicked on and off answers {-1} with all off, while no clicks answers {-1} with
        // all on.
        EXPECT_EQ(panel.IsAllHours() != FALSE, c.all);
        // Every button shows its choice: the all button the all choice, a segment its hours.
        EXPECT_EQ(panel.GetSegmentButton(0)->IsSelected() != FALSE, c.all);
        for (int k = 1; k <= CDlgFileType::kSegmentCount; ++k) {
            // A segment counts as chosen when its first hour, 2k - 1, is among the reported hours.
            // When all is on, every segment button is lit too.
            const bool chosen =
                    std::find(c.hours.begin(), c.hours.end(), 2 * k - 1) != c.hours.end();
            EXPECT_EQ(panel.GetSegmentButton(k)->IsSelected() != FALSE, c.all || chosen) << k;
        }
    }
}

// Unlike the hour all button, clicking the type all box while all is on keeps all. Choosing every
// type folds back into all, reporting {-1}.
TEST_F(FilePage, AlarmTypesFromClicks)
{
    // Box 1..8 are I/O_1..8 (1001..1008), then 1017, 1019, 1020, 1018.
    const struct {
        const char *name;
        std::vector<int> clicks; // box indexes, 0 = all
        std::vector<int> types;
        bool all;
    } cases[] = {
            {"nothing clicked: all", {}, {-1}, true},
            {"one input after all", {1}, {1001}, false},
            {"display order, not click order", {12, 1, 9}, {1001, 1017, 1018}, false},
            {"a type on and off: none means every type", {2, 2}, {-1}, false},
            {"all clicked again keeps all", {0}, {-1}, true},
            {"all after some types", {1, 3, 0}, {-1}, true},
            {"every type turns all on", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {-1}, true},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CDlgFileType panel(Options());
        panel.resize(1102, 114);
        panel.show();
        QCoreApplication::processEvents();
        for (int i : c.clicks) {
            Click(panel.GetTypeBox(i));
        }
        EXPECT_EQ(Types(panel), c.types);
        EXPECT_EQ(panel.IsAllTypes() != FALSE, c.all);
        EXPECT_EQ(panel.GetTypeBox(0)->isChecked(), c.all);
        // While all is on, the single boxes' check states are not compared.
        if (!c.all) {
            // With all cleared, each box shows its own choice only.
            for (int i = 1; i <= 12; ++i) {
                // The code is read from the panel's records, so the check follows the box order
                // the panel itself holds.
                const int code = panel.GetTypeRecords()[i].code;
                const bool chosen =
                        std::find(c.types.begin(), c.types.end(), code) != c.types.end();
                EXPECT_EQ(panel.GetTypeBox(i)->isChecked(), chosen) << i;
            }
        }
    }
}

// A type and a segment are chosen first, to show that setting names resets both choices to all.
TEST_F(FilePage, EventNamesReplaceTheTypesWithinTheirFieldLength)
{
    CDlgFileType panel(Options());
    panel.resize(1102, 114);
    panel.show();
    Click(panel.GetTypeBox(1));
    Click(panel.GetSegmentButton(2));

    // A name field of a recording without its terminating zero.
    char field[20];
    std::memset(field, 'N', sizeof field);
    // The field is read up to its given length, so twenty bytes with no zero give twenty
    // characters. A zero inside the field ends the name early, as with "Door".
    const QString full = CDlgFileType::EventNameFromField(field, sizeof field);
    EXPECT_EQ(full, QString(20, u'N'));
    const char shortField[20] = "Door";
    EXPECT_EQ(CDlgFileType::EventNameFromField(shortField, sizeof shortField), u"Door");

    // Codes are given out of order, but std::map iterates in ascending key order, and the records
    // follow it after the all record (-1): 1001, 1003, 1020. The 40-character name is cut to
    // kMaxEventNameChars.
    std::map<int, QString> names{{1003, QStringLiteral("Door")},
                                 {1001, QStringLiteral("Brake")},
                                 {1020, QString(40, u'x')}};
    panel.SetEventNames(names);
    const auto &records = panel.GetTypeRecords();
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(records[0].code, -1);
    EXPECT_EQ(records[1].code, 1001);
    EXPECT_EQ(records[2].code, 1003);
    EXPECT_EQ(records[3].code, 1020);
    EXPECT_EQ(records[3].text.size(), CDlgFileType::kMaxEventNameChars);
    EXPECT_EQ(panel.GetTypeBox(1)->text(), u"Brake");
    EXPECT_TRUE(panel.GetTypeBox(3)->isVisible());
    EXPECT_FALSE(panel.GetTypeBox(4)->isVisible());
    // Both choices go back to all.
    EXPECT_TRUE(panel.IsAllTypes());
    EXPECT_TRUE(panel.IsAllHours());
    // Box 2 now holds code 1003, so clicking it chooses exactly that type.
    Click(panel.GetTypeBox(2));
    EXPECT_EQ(Types(panel), std::vector<int>{1003});

    // More names than boxes: the boxes hold the first ones.
    std::map<int, QString> many;
    for (int i = 0; i < 40; ++i) {
        many[2000 + i] = QStringLiteral("E%1").arg(i);
    }
    panel.SetEventNames(many);
    EXPECT_EQ(panel.GetTypeRecords().size(), 26U);
    EXPECT_EQ(panel.GetTypeBox(25)->text(), u"E24");

    // An empty map changes nothing.
    panel.SetEventNames({});
    EXPECT_EQ(panel.GetTypeRecords().size(), 26U);
}

// Built with showAlarmType false: there is no box 0, names are dropped, and the type query answers
// {-1}.
TEST_F(FilePage, WithoutAlarmTypesTheRowIsHiddenAndNamesAreIgnored)
{
    CDlgFileType panel(Options(false));
    panel.resize(1102, 80);
    panel.show();
    EXPECT_FALSE(panel.GetLabel(CDlgFileType::kTypeLabel)->isVisible());
    EXPECT_EQ(panel.GetTypeBox(0), nullptr);
    panel.SetEventNames({{1001, QStringLiteral("Door")}});
    EXPECT_TRUE(panel.GetTypeRecords().empty());
    EXPECT_EQ(Types(panel), std::vector<int>{-1});
}

// The three drives come out as root, /data and the card mount; the optical disc is absent. Four
// buttons follow: one per drive, then the other-folder button. Drive buttons get ids 201 upward
// and the last gets 299.
TEST_F(FilePage, DriveButtonsComeFromTheMountTable)
{
    WriteTable(kBaseTable + kCardLine + kDiscLine + kDiskLine);
    MessageSink main;
    CDlgPanelFile page(Options());
    page.SetMainWindow(&main);
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();
    CDlgFileType *panel = page.GetFileType();
    const QStringList drives{"/", "/data", "/media/user/CARD"};
    EXPECT_EQ(panel->GetDrives(), drives);
    const auto &buttons = panel->GetDriveButtons();
    ASSERT_EQ(buttons.size(), 4U);
    // A drive's caption is its mount point's last path part, or "/" for the root.
    const QStringList captions{"/", "data", "CARD", LangText(11189)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->GetCaption(), captions[i]);
        EXPECT_EQ(tsr::GetDlgCtrlID(buttons[i]), i < 3 ? 201 + i : 299);
    }
    // Drive 0 starts chosen, without a search.
    EXPECT_EQ(panel->GetSelectedDrive(), 0);
    EXPECT_TRUE(buttons[0]->IsChecked());
    EXPECT_EQ(page.GetFolder(), u"/");
    // Building the page and choosing drive 0 posts nothing to the main window.
    EXPECT_TRUE(main.Take().empty());

    Click(buttons[2]);
    EXPECT_EQ(page.GetFolder(), u"/media/user/CARD");
    EXPECT_TRUE(buttons[2]->IsChecked());
    EXPECT_FALSE(buttons[0]->IsChecked());
    // Choosing another drive moves the check and posts one list command with 1027.
    EXPECT_TRUE(Same(main.Take(), {{UM_LIST_COMMAND, 1027, 0}}));
    // The chosen drive again: no second search.
    Click(buttons[2]);
    EXPECT_EQ(main.Take().size(), 1U);
}

// A mount point whose name holds control characters and a direction control: the button's
// caption has room for part of it only, and its tool tip shows the escaped name whole, on one
// line.
TEST_F(FilePage, ADrivesToolTipShowsItsEscapedNameWhole)
{
    // The mount table writes a tab as \011; the other bytes stand as they are.
    WriteTable(kBaseTable +
               "/dev/sdc1 /media/user/\304\261\342\200\256EVIL\033[31mX\\011Y vfat rw 0 0\n");
    MessageSink main;
    CDlgPanelFile page(Options());
    page.SetMainWindow(&main);
    page.resize(1280, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    CDlgFileType *panel = page.GetFileType();
    const auto &buttons = panel->GetDriveButtons();
    ASSERT_EQ(buttons.size(), 3U);
    CCxMorvelButton *drive = buttons[1];
    const QString escaped = QString::fromUtf8("/media/user/\304\261\\u202eEVIL\\x1b[31mX\\tY");

    // Hovered as a user does: the tool tip that opens is read as it is shown.
    QTest::mouseMove(drive, drive->rect().center() - QPoint(3, 0));
    QTest::mouseMove(drive, drive->rect().center());
    QLabel *tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Tool tips show as top-level QTipLabel widgets. The last visible one found is
                // taken.
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->inherits("QTipLabel") && w->isVisible()) {
                        tip = qobject_cast<QLabel *>(w);
                    }
                }
                return tip != nullptr;
            },
            5000));
    QTextDocument shown;
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), escaped);
    // One line: the name is not broken where the tool tip would wrap it.
    EXPECT_LT(tip->sizeHint().height(), 2 * tip->fontMetrics().height());
    EXPECT_GE(tip->sizeHint().width(), tip->fontMetrics().horizontalAdvance(escaped));
}

// The tick source replaces the clock with now, which the test moves by hand and pairs with direct
// OnRescanTimer calls. The base table alone gives two buttons: root and other folder.
TEST_F(FilePage, DrivesAreRebuiltOnceTheDevicesAreQuiet)
{
    WriteTable(kBaseTable);
    CDlgFileType panel(Options());
    DWORD now = 100000;
    panel.SetTickSource([&now] { return now; });
    panel.resize(1102, 114);
    panel.show();
    EXPECT_EQ(panel.GetDriveButtons().size(), 2U);

    // A mount that is no drive (a memory file system) is no device notice.
    WriteTable(kBaseTable + "tmpfs /run/user/1000 tmpfs rw 0 0\n");
    // A tmpfs mount is not a drive, so polling the changed table sets no rescan.
    panel.PollMountTable();
    EXPECT_FALSE(panel.IsRescanPending());

    // A card goes in and comes out again within the quiet time: one rebuild, 3 s after removal.
    WriteTable(kBaseTable + kCardLine);
    panel.PollMountTable();
    EXPECT_TRUE(panel.IsRescanPending());
    now += 1000;
    panel.OnRescanTimer();
    now += 1000;
    WriteTable(kBaseTable);
    panel.PollMountTable();
    now += 2999;
    panel.OnRescanTimer();
    EXPECT_EQ(panel.GetRescanCount(), 0);
    EXPECT_TRUE(panel.IsRescanPending());
    now += 1;
    panel.OnRescanTimer();
    EXPECT_EQ(panel.GetRescanCount(), 1);
    EXPECT_FALSE(panel.IsRescanPending());
    EXPECT_EQ(panel.GetDriveButtons().size(), 2U);

    // A card put in appears after the quiet time.
    WriteTable(kBaseTable + kCardLine);
    panel.PollMountTable();
    now += 3000;
    panel.OnRescanTimer();
    EXPECT_EQ(panel.GetRescanCount(), 2);
    ASSERT_EQ(panel.GetDriveButtons().size(), 3U);
    EXPECT_EQ(panel.GetDriveButtons()[1]->GetCaption(), u"CARD");
    EXPECT_TRUE(panel.GetDriveButtons()[1]->isVisible());
    EXPECT_EQ(panel.GetDriveButtons()[2]->geometry(), QRect(182, 10, 90, 22));
    EXPECT_EQ(panel.GetSelectedDrive(), 0);

    // The card chosen and then taken out: the chosen drive goes back to drive 0 and its folder.
    Click(panel.GetDriveButtons()[1]);
    EXPECT_EQ(panel.GetFolder(), u"/media/user/CARD");
    WriteTable(kBaseTable);
    panel.PollMountTable();
    now += 3000;
    panel.OnRescanTimer();
    EXPECT_EQ(panel.GetRescanCount(), 3);
    EXPECT_EQ(panel.GetSelectedDrive(), 0);
    EXPECT_EQ(panel.GetFolder(), u"/");
    EXPECT_TRUE(panel.GetDriveButtons()[0]->IsChecked());

    // Device notices of other kinds start no rebuild.
    panel.OnDeviceChange(CDlgFileType::kDeviceNodesChanged, 0);
    EXPECT_FALSE(panel.IsRescanPending());
    panel.OnDeviceChange(CDlgFileType::kDeviceArrival, 0);
    EXPECT_TRUE(panel.IsRescanPending());
}

// The other-folder button is always the last drive button. DriveModal performs the click and
// answers the folder dialog it opens.
TEST_F(FilePage, OtherFolderButtonReportsTheBrowsedFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("cards/one")));
    const QString chosen = QDir(root.path()).filePath(QStringLiteral("cards/one"));
    MessageSink main;
    CDlgPanelFile page(Options());
    page.SetMainWindow(&main);
    page.resize(1280, 800);
    page.show();
    CDlgFileType *panel = page.GetFileType();
    CCxMorvelButton *other = panel->GetDriveButtons().back();

    // Cancelled: nothing reported, the drive chosen before stays chosen.
    tsr::test::DriveModal<tsr::FolderDialog>(
            [&](tsr::FolderDialog *dialog) {
                EXPECT_EQ(dialog->windowTitle(), LangText(10101));
                // An empty answer is a cancel: no message, and drive 0 with "/" stays chosen.
                answerFolderDialog(dialog, QString());
            },
            [&] { Click(other); });
    EXPECT_TRUE(main.Take().empty());
    EXPECT_EQ(panel->GetSelectedDrive(), 0);
    EXPECT_EQ(page.GetFolder(), u"/");

    tsr::test::DriveModal<tsr::FolderDialog>(
            [&](tsr::FolderDialog *dialog) { answerFolderDialog(dialog, chosen); },
            [&] { Click(other); });
    EXPECT_EQ(page.GetFolder(), chosen);
    EXPECT_TRUE(other->IsChecked());
    EXPECT_TRUE(Same(main.Take(), {{UM_LIST_COMMAND, 1027, 0}}));
}

TEST_F(FilePage, QueryAndEnableControls)
{
    MessageSink main;
    CDlgPanelFile page(Options());
    page.SetMainWindow(&main);
    page.resize(1280, 800);
    page.show();
    CDlgFileType *panel = page.GetFileType();
    std::vector<QWidget *> controls;
    for (auto *b : panel->GetDriveButtons()) {
        controls.push_back(b);
    }
    for (int i = 0; i < CDlgFileType::kTypeBoxCount; ++i) {
        controls.push_back(panel->GetTypeBox(i));
    }
    for (int i = 0; i <= CDlgFileType::kSegmentCount; ++i) {
        controls.push_back(panel->GetSegmentButton(i));
    }
    controls.push_back(panel->GetQueryButton());

    // The query posts list command 1032 and disables every drive, type, segment and query control,
    // the query button included, until EnableControls(TRUE).
    Click(panel->GetQueryButton());
    EXPECT_TRUE(Same(main.Take(), {{UM_LIST_COMMAND, 1032, 0}}));
    for (QWidget *w : controls) {
        EXPECT_FALSE(w->isEnabled()) << tsr::GetDlgCtrlID(w);
    }
    // A disabled segment takes no click.
    QTest::mouseClick(panel->GetSegmentButton(3), Qt::LeftButton);
    EXPECT_TRUE(panel->IsAllHours());

    page.EnableControls(TRUE);
    for (QWidget *w : controls) {
        EXPECT_TRUE(w->isEnabled()) << tsr::GetDlgCtrlID(w);
    }
    page.EnableControls(FALSE);
    EXPECT_FALSE(panel->GetDriveButtons().front()->isEnabled());
}

TEST_F(FilePage, ContainerRoutesCommandsAndPreviewNotices)
{
    MessageSink main;
    CDlgPanelFile page(Options());
    page.SetMainWindow(&main);
    page.resize(1280, 800);
    page.show();
    // Posts the message, then delivers only the page's pending UI message events, so its effect
    // can be checked right after.
    auto post = [&page](UINT message, WPARAM w, LPARAM l) {
        tsr::PostUiMessage(&page, message, w, l);
        QCoreApplication::sendPostedEvents(&page, tsr::UiMessageEvent::EventType());
    };

    // The page switch buttons of the panel, shown beside the query button, and the message
    // they post; the button of the page shown is lit.
    CDlgFileType *panel = page.GetFileType();
    CCxMorvelButton *previewButton = panel->GetPageButton(CDlgFileType::kPreviewPageButton);
    CCxMorvelButton *fileListButton = panel->GetPageButton(CDlgFileType::kFileListButton);
    ASSERT_NE(previewButton, nullptr);
    ASSERT_NE(fileListButton, nullptr);
    EXPECT_EQ(tsr::GetDlgItem(panel, CDlgFileType::kFileListButton), fileListButton);
    for (CCxMorvelButton *button : {previewButton, fileListButton}) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->geometry().intersects(panel->GetQueryButton()->geometry()));
        EXPECT_TRUE(panel->rect().contains(button->geometry()));
    }
    EXPECT_EQ(previewButton->GetCaption(), QStringLiteral("Previews"));
    EXPECT_EQ(fileListButton->GetCaption(), QStringLiteral("File list"));
    EXPECT_TRUE(previewButton->IsChecked());
    EXPECT_FALSE(fileListButton->IsChecked());
    // The page buttons act through a posted message, so the page's events are delivered before the
    // visible page is checked.
    fileListButton->click();
    QCoreApplication::sendPostedEvents(&page, tsr::UiMessageEvent::EventType());
    EXPECT_TRUE(page.GetFileList()->isVisible());
    EXPECT_FALSE(page.GetPreview()->isVisible());
    EXPECT_TRUE(fileListButton->IsChecked());
    EXPECT_FALSE(previewButton->IsChecked());
    previewButton->click();
    QCoreApplication::sendPostedEvents(&page, tsr::UiMessageEvent::EventType());
    EXPECT_FALSE(page.GetFileList()->isVisible());
    EXPECT_TRUE(page.GetPreview()->isVisible());
    EXPECT_TRUE(previewButton->IsChecked());
    // As traced here, an lParam of 1177 shows the file list and 1176 shows the previews again.
    post(UM_FILETYPE_COMMAND, 1022, 1177);
    EXPECT_TRUE(page.GetFileList()->isVisible());
    post(UM_FILETYPE_COMMAND, 1022, 1176);
    EXPECT_FALSE(page.GetFileList()->isVisible());
    EXPECT_TRUE(page.GetPreview()->isVisible());

    // These five notices reach the main window as three messages in this order: a preview refresh,
    // then two 1032 list commands.
    post(UM_PREVIEW_DONE, 0, 0);
    post(UM_FILETYPE_COMMAND, 1024, 0);
    post(UM_FILETYPE_COMMAND, 1025, 0);
    post(UM_DATE_PICKED, 1026, 0);
    post(UM_CHANNELS_READY, 0, 0);
    EXPECT_TRUE(Same(
            main.Take(),
            {{UM_PREVIEW_REFRESH, 0, 0}, {UM_LIST_COMMAND, 1032, 0}, {UM_LIST_COMMAND, 1032, 0}}));

    // The preview page's own notice reaches the main window through the page.
    tsr::PostUiMessage(page.GetPreview(), UM_PREVIEW_DONE, 0, 0);
    // processEvents delivers the notice posted straight to the preview while the page still
    // exists.
    page.GetPreview()->ClearCells();
    QCoreApplication::processEvents();
}

TEST_F(FilePage, FileListSwitchesListsAndTellsTheMainWindow)
{
    MessageSink main;
    CDlgFileList list(ProgramFolder() + QStringLiteral("Theme/"));
    list.SetMainWindow(&main);
    list.resize(900, 400);
    list.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.GetFileList()->isVisible());
    EXPECT_FALSE(list.GetAlarmList()->isVisible());
    // Column 3 of the file list starts hidden. The alarm list keeps its own headers.
    EXPECT_EQ(list.GetFileList()->headerItem()->text(0), LangText(10152));
    EXPECT_TRUE(list.GetFileList()->isColumnHidden(3));
    EXPECT_EQ(list.GetAlarmList()->headerItem()->text(1), LangText(10018));

    Click(list.GetButton(CDlgFileList::kShowAlarmList));
    EXPECT_TRUE(list.GetAlarmList()->isVisible());
    EXPECT_FALSE(list.GetFileList()->isVisible());
    // The two lists take turns in one rectangle.
    EXPECT_EQ(list.GetAlarmList()->geometry(), list.GetFileList()->geometry());
    Click(list.GetButton(CDlgFileList::kShowFileList));
    EXPECT_TRUE(list.GetFileList()->isVisible());

    Click(list.GetButton(CDlgFileList::kFindFolder));
    Click(list.GetButton(CDlgFileList::kFindFile));
    // Each find button sends one message straight to the main window, with its own wParam.
    EXPECT_TRUE(Same(main.Take(), {{0x0111, 57601, 0}, {0x0111, 32776, 0}}));

    std::vector<FILEGROUP_ITEM> groups(3);
    for (int i = 0; i < 3; ++i) {
        // Durations are given in milliseconds and shown in seconds: 61000 is shown as
        // FormatDuration(61). Only the second group has the alarm flag, which shows
        // LangText(10160) in column 4.
        groups[i].group.stStart.wHour = static_cast<WORD>(8 + i);
        groups[i].group.nDuration = 61000;
        groups[i].group.nAlarm = i == 1;
    }
    // A recording whose files give no picture is listed as damaged, without a length.
    groups[2].group.nDuration = QUILLON_DURATION_DAMAGED;
    list.FillGroups(&groups);
    ASSERT_EQ(list.GetFileList()->topLevelItemCount(), 3);
    QTreeWidgetItem *second = list.GetFileList()->topLevelItem(1);
    EXPECT_EQ(second->text(1), u"09:00:00");
    EXPECT_EQ(second->text(2), FormatDuration(61));
    EXPECT_EQ(second->text(4), LangText(10160));
    EXPECT_EQ(list.GetFileList()->topLevelItem(2)->text(2), LangText(20753));
    EXPECT_EQ(list.GetFileList()->topLevelItem(2)->toolTip(1), LangText(20754));
    // The screenshot is saved only when the environment variable names a folder.
    if (const QString shots = qEnvironmentVariable("TSR_SCREENSHOT_DIR"); !shots.isEmpty()) {
        list.grab().save(shots + QStringLiteral("/file-list-damaged.png"));
    }
    const QRect rect = list.GetFileList()->visualItemRect(second);
    QWidget *viewport = list.GetFileList()->viewport();
    // Clears the sink's list directly, so only the click and double click on the second row are
    // counted below.
    main.messages.clear();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rect.center());
    const auto &got = main.Take();
    // A click then a double click give at least three messages. The first is the click notice for
    // row 1, the one before last is the double-click notice for row 1, and the last asks for page
    // 1114.
    ASSERT_GE(got.size(), 3U);
    EXPECT_EQ(got.front().message, UM_FILELIST_NOTIFY);
    EXPECT_EQ(got.front().wParam, 1020U);
    EXPECT_EQ(got.front().lParam, 1);
    EXPECT_EQ(got[got.size() - 2].wParam, 1021U);
    EXPECT_EQ(got[got.size() - 2].lParam, 1);
    EXPECT_EQ(got.back().message, UM_SHOW_PAGE);
    EXPECT_EQ(got.back().wParam, 1114U);
}

TEST_F(FilePage, WholePageScreenshot)
{
    // With the card and disk lines, the page shows three drive buttons plus the other-folder
    // button. Names are set for six codes, segment 4 (hours 7 and 8) is chosen, and the calendar
    // gets two record days.
    WriteTable(kBaseTable + kCardLine + kDiskLine);
    CDlgPanelFile page(Options());
    page.resize(1280, 800);
    page.show();
    page.GetFileType()->SetEventNames({{1001, QStringLiteral("Brake")},
                                       {1002, QStringLiteral("Left turn")},
                                       {1003, QStringLiteral("Right turn")},
                                       {1004, QStringLiteral("Door")},
                                       {1017, LangText(10024)},
                                       {1018, LangText(10025)}});
    Click(page.GetFileType()->GetSegmentButton(4));
    std::vector<QUILLON_DAYINFO> days(2);
    days[0].nYear = days[1].nYear = 2026;
    days[0].nMonth = days[1].nMonth = 12;
    days[0].nDay = 3;
    days[1].nDay = 9;
    page.GetCalendar()->SetRecordDays(days, nullptr, 0);
    page.GetPreview()->ClearCells();
    QCoreApplication::processEvents();
    // The grab must match the 1280x800 page size. It is saved both to a fixed file and through
    // SaveShot.
    const QImage shot = page.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    shot.save(QStringLiteral("/tmp/filepage-whole.png"));
    tsr::test::SaveShot(&page, QStringLiteral("filepage-whole.png"));
}

} // namespace
