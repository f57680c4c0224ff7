// Damaged copies of the demo card in the program's main window, as a user meets them: groups
// whose files hold a single picture stop a Loop round instead of going round for ever; damaged
// times in a ".grec" file never make a group longer than its pictures; the preview cell and the
// file list say the same of a damaged group.
#include "CDlgCtrlBar.h"
#include "CDlgFileList.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgPreview.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndPreview.h"
#include "DemoCard.h"
#include "PortWidget.h"
#include "SharedDemoCard.h"
#include "TempDir.h"
#include "cpu_load.h"
#include "main_window_fixture.h"
#include "pane_picture_support.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::sharedDemoCard;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace damaged_card {

// The engine and the map library are started for the whole test program by the demo card's
// other tests (DemoCardTest.cpp).

// The shared demo card's groups last this long.
constexpr int kCardSeconds = 10;

// A copy of a family's folder of the shared demo card.
fs::path copyFamily(const fs::path &into, const std::string &family)
{
    const fs::path copy = into / family;
    fs::create_directories(into);
    fs::copy(sharedDemoCard(kCardSeconds).card.folder / family, copy, fs::copy_options::recursive);
    return copy;
}

// Overwrites the file from offset at on with random bytes; the file keeps its length.
void fillWithNoise(const fs::path &file, std::uintmax_t at, std::uint32_t seed)
{
    const std::uintmax_t size = fs::file_size(file);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    std::mt19937 random(seed);
    for (std::uintmax_t i = at; i < size; ++i) {
        f.put(static_cast<char>(random() & 0xFF));
    }
}

// Little-endian words of a file, read and written in place.
std::uint32_t readU32(const fs::path &file, std::uintmax_t at)
{
    std::ifstream f(file, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    unsigned char b[4] = {};
    f.read(reinterpret_cast<char *>(b), 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
}

void writeU32(const fs::path &file, std::uintmax_t at, std::uint32_t value)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    const char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                       static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    f.write(b, 4);
}

const demo::Group &demoGroup(const std::string &family, int day, int hour, int minute)
{
    for (const demo::Group &g : sharedDemoCard(kCardSeconds).card.groups) {
        if (g.family == family && g.day == day && g.hour == hour && g.minute == minute) {
            return g;
        }
    }
    throw std::runtime_error("no such demo group");
}

class DamagedCard : public tsr::test::ShownMainWindowFixture {
protected:
    DamagedCard()
        : ShownMainWindowFixture(9, 1)
    {}

    // The listed group that starts at the time, or null.
    const FILEGROUP_ITEM *listed(int day, int hour, int minute)
    {
        for (const FILEGROUP_ITEM &item : *video().GetGroupList()) {
            const SYSTEMTIME &t = item.group.stStart;
            if (t.wDay == day && t.wHour == hour && t.wMinute == minute) {
                return &item;
            }
        }
        return nullptr;
    }

    // The file list's row of a listed group.
    QTreeWidgetItem *row(const FILEGROUP_ITEM *item)
    {
        auto *panel = qobject_cast<CDlgPanelFile *>(window().GetFilePage());
        QTreeWidget *rows = panel != nullptr ? panel->GetFileList()->GetFileList() : nullptr;
        const auto index = static_cast<int>(item - video().GetGroupList()->data());
        return rows != nullptr && index < rows->topLevelItemCount() ? rows->topLevelItem(index)
                                                                     : nullptr;
    }

    // Plays a listed group as a user does: the file page's list, a double click on its row.
    bool playByDoubleClick(const FILEGROUP_ITEM *item)
    {
        auto *panel = qobject_cast<CDlgPanelFile *>(window().GetFilePage());
        if (panel == nullptr) {
            return false;
        }
        QTreeWidget *rows = panel->GetFileList()->GetFileList();
        PostMessage(window().hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
        tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, 1022, 1177);
        QTreeWidgetItem *line = row(item);
        if (line == nullptr || !waitFor([&] { return rows->isVisible(); }, 3000)) {
            return false;
        }
        const QRect at = rows->visualItemRect(line);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, at.center());
        const auto index = static_cast<int>(item - video().GetGroupList()->data());
        return waitFor([&] { return video().GetCurrentIndex() == index && video().IsGroupOpen(); },
                       15000);
    }
};

// Where the first picture of an AVI recording ends: behind the first video chunk of its data
// list; 0 when there is none.
std::uintmax_t firstPictureEnd(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t movi = bytes.find("movi");
    const std::size_t chunk = movi == std::string::npos ? movi : bytes.find("00dc", movi);
    if (chunk == std::string::npos || chunk + 8 > bytes.size()) {
        return 0;
    }
    return chunk + 8 + readU32(file, chunk + 4);
}

// Every file of a day's AVI recordings keeps its headers and its first picture (a card's first
// 4,096 bytes at the recorders' picture size) and holds random bytes after them. Both groups are
// listed with their one picture, not as damaged; played with Loop play on, the round in which no
// group played on past its picture stops with the message, nothing is open after it, and the
// program idles.
TEST_F(DamagedCard, GroupsOfOnePictureStopTheLoopRoundAndTheProgramIdles)
{
    const fs::path card = copyFamily(m_dir.path() / "single", "ombra");
    std::uint32_t seed = 1;
    for (const auto &entry : fs::directory_iterator(card / "20250314")) {
        const std::uintmax_t end = firstPictureEnd(entry.path());
        ASSERT_GT(end, 0u) << entry.path();
        fillWithNoise(entry.path(), end, seed++);
    }
    ASSERT_TRUE(open(card));
    ASSERT_EQ(video().GetGroupList()->size(), 2u);
    for (const FILEGROUP_ITEM &item : *video().GetGroupList()) {
        EXPECT_NE(item.group.nDuration, QUILLON_DURATION_DAMAGED);
        EXPECT_LT(item.group.nDuration, 1000);
    }

    int ends = 0;
    QObject::connect(&video(), &tsr::PortWidget::messagePosted, &video(),
                     [&](quint32 message, quintptr, qintptr) { ends += message == UM_PLAY_END; });
    PostMessage(window().hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(waitFor([&] { return !m_messages.empty(); }, 30000))
            << ends << " group ends, still going round";
    EXPECT_EQ(m_messages, std::vector<QString>{LangText(20940)});
    EXPECT_FALSE(video().IsGroupOpen());
    const int endsAtMessage = ends;
    EXPECT_LT(tsr::test::loadOverASecond(true), 0.3);
    EXPECT_EQ(ends, endsAtMessage);
    EXPECT_FALSE(video().IsGroupOpen());
    EXPECT_EQ(m_messages.size(), 1u);
}

// A damaged time in one camera's ".grec" file's index (the first key frame's, its high word set
// as a broken card leaves it) or noise over that file from byte 4,096 on: the group lasts no
// longer than the pictures its files hold, and the search runs clean under the sanitizers.
TEST_F(DamagedCard, ADamagedTimeInARecordingNeverMakesItLongerThanItsPictures)
{
    const demo::Group &group = demoGroup("brisca", 14, 8, 15);
    const fs::path source = sharedDemoCard(kCardSeconds).card.folder / "brisca";

    const struct {
        const char *name;
        std::uint32_t highWord; // of the first index entry's time
        bool noise;             // from byte 4,096 on instead
    } cases[] = {
            {"time 0x80000000........", 0x80000000u, false},
            {"time 0x00000001........", 0x00000001u, false},
            {"noise from byte 4096 on", 0, true},
    };

    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = copyFamily(m_dir.path() / std::to_string(n++), "brisca");
        // One camera's file of the group; the others stay whole.
        const fs::path copy = card / fs::relative(group.files.front(), source);
        if (c.noise) {
            fillWithNoise(copy, 4096, 7);
        } else {
            // The header's index offset, then the index's 8-byte head; the first entry's time
            // is at +8 of it, its high word 4 bytes on.
            const std::uint32_t index = readU32(copy, 68);
            ASSERT_NE(index, 0u);
            writeU32(copy, index + 8 + 8 + 4, c.highWord);
        }
        ASSERT_TRUE(open(card));
        const FILEGROUP_ITEM *item = listed(14, 8, 15);
        ASSERT_NE(item, nullptr);
        if (c.noise && item->group.nDuration == QUILLON_DURATION_DAMAGED) {
            continue;
        }
        EXPECT_GE(item->group.nDuration, 0);
        EXPECT_LE(item->group.nDuration, kCardSeconds * 1000);
        if (!c.noise) {
            // The rest of the index still tells the length of the pictures.
            EXPECT_GE(item->group.nDuration, (kCardSeconds - 2) * 1000);
        }
        // The file list shows a length of seconds, not hundreds of hours.
        auto *panel = qobject_cast<CDlgPanelFile *>(window().GetFilePage());
        ASSERT_NE(panel, nullptr);
        QTreeWidget *rows = panel->GetFileList()->GetFileList();
        const auto row = static_cast<int>(item - video().GetGroupList()->data());
        ASSERT_LT(row, rows->topLevelItemCount());
        const QString length = rows->topLevelItem(row)->text(2);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^00:(0\\d|10)$")).match(length).hasMatch())
                << length.toStdString();
    }
}

// A group whose files give no picture (noise from their first picture on) reads "Damaged" in its
// preview cell as in the file list, never a length of 00:00.
TEST_F(DamagedCard, ThePreviewCellAndTheFileListBothSayDamaged)
{
    const demo::Group &group = demoGroup("ombra", 14, 11, 0);
    const fs::path source = sharedDemoCard(kCardSeconds).card.folder / "ombra";
    const fs::path card = copyFamily(m_dir.path() / "noise", "ombra");
    for (const fs::path &file : group.files) {
        const fs::path copy = card / fs::relative(file, source);
        std::ifstream in(copy, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const std::size_t at = bytes.find(std::string("\0\0\1\x67", 4));
        ASSERT_NE(at, std::string::npos);
        in.close();
        fillWithNoise(copy, at, 3);
    }
    ASSERT_TRUE(open(card));
    const FILEGROUP_ITEM *item = listed(14, 11, 0);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->group.nDuration, QUILLON_DURATION_DAMAGED);
    const int index = static_cast<int>(item - video().GetGroupList()->data());

    auto *panel = qobject_cast<CDlgPanelFile *>(window().GetFilePage());
    ASSERT_NE(panel, nullptr);
    QTreeWidget *rows = panel->GetFileList()->GetFileList();
    ASSERT_LT(index, rows->topLevelItemCount());
    EXPECT_EQ(rows->topLevelItem(index)->text(2), LangText(20753));

    CDlgPreview *preview = panel->GetPreview();
    ASSERT_NE(preview, nullptr);
    const CWndPreview *cell = nullptr;
    ASSERT_TRUE(waitFor(
            [&] {
                for (int k = 0; k < 8 && cell == nullptr; ++k) {
                    const CWndPreview *c = preview->GetCell(k);
                    if (c != nullptr && c->GetGroupIndex() == index &&
                        !c->GetDurationText().isEmpty()) {
                        cell = c;
                    }
                }
                return cell != nullptr;
            },
            15000));
    EXPECT_EQ(cell->GetDurationText(), LangText(20753));
}

// Where the record of camera 1's picture n lies in a DVSMEDIADATA data file: the header of 44
// bytes, then records of a 16-byte header ("PH", stream, picture type, length, time) and their
// payload; 0 when there is none.
std::uintmax_t talusPictureRecord(const fs::path &file, int n)
{
    const std::uintmax_t size = fs::file_size(file);
    int seen = 0;
    for (std::uintmax_t at = 44; at + 16 <= size;) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(at));
        unsigned char head[4] = {};
        in.read(reinterpret_cast<char *>(head), 4);
        if (head[0] != 'P' || head[1] != 'H') {
            return 0;
        }
        if (head[2] == 0x11 && seen++ == n) {
            return at;
        }
        at += 16 + readU32(file, at + 4);
    }
    return 0;
}

// Camera 1's picture at 3.36 s in the data file of the 16:10 group, its time set 2^31 s on: pane
// 1 plays on to the group's end beside the others, its picture number moving on every second
// as the play clock does.
TEST_F(DamagedCard, ADamagedPictureTimeNeverFreezesAPane)
{
    const demo::Group &group = demoGroup("talus", 14, 16, 10);
    const fs::path source = sharedDemoCard(kCardSeconds).card.folder / "talus";
    const fs::path card = copyFamily(m_dir.path() / "talus", "talus");
    const fs::path copy = card / fs::relative(group.files.front(), source);
    const std::uintmax_t record = talusPictureRecord(copy, 84);
    ASSERT_NE(record, 0u);
    const std::uint64_t stamp =
            readU32(copy, record + 8) | std::uint64_t{readU32(copy, record + 12)} << 32;
    const std::uint64_t damaged = stamp + (std::uint64_t{1} << 31) * 1000000;
    writeU32(copy, record + 8, static_cast<std::uint32_t>(damaged));
    writeU32(copy, record + 12, static_cast<std::uint32_t>(damaged >> 32));

    ASSERT_TRUE(open(card));
    const FILEGROUP_ITEM *item = listed(14, 16, 10);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(playByDoubleClick(item));
    const int index = static_cast<int>(item - video().GetGroupList()->data());

    // Each second while the group plays: once pane 0 moved on, pane 1 has too.
    constexpr int kLastFrame = kCardSeconds * 25 - 1;
    int pane0 = -1;
    int pane1 = -1;
    int checkedPane0 = -1;
    int checkedPane1 = -1;
    std::string seen;
    QElapsedTimer clock;
    QElapsedTimer second;
    clock.start();
    second.start();
    while (pane1 < kLastFrame - 25 && clock.elapsed() < 60000 &&
           video().GetCurrentIndex() == index && video().IsGroupOpen()) {
        QTest::qWait(100);
        pane0 = std::max(pane0, tsr::test::paneFrame(video(), 0));
        pane1 = std::max(pane1, tsr::test::paneFrame(video(), 1));
        if (second.elapsed() < 1000) {
            continue;
        }
        second.restart();
        seen += " " + std::to_string(pane0) + "/" + std::to_string(pane1);
        if (checkedPane0 >= 0 && pane0 > checkedPane0) {
            EXPECT_GT(pane1, checkedPane1) << "panes 0/1 each second:" << seen;
        }
        checkedPane0 = pane0;
        checkedPane1 = pane1;
    }
    const int lastPane1 = pane1;
    EXPECT_GE(lastPane1, kLastFrame - 25) << "panes 0/1 each second:" << seen;
    video().StopPlay();
}

// A damaged start in one camera's ".grec" file (its first picture's stamp, 64 bits at byte 528,
// set to the largest or the smallest value): the group is listed with the length of its
// pictures, and the play area, played by a double click, shows the same length, not hundreds of
// hours.
TEST_F(DamagedCard, ADamagedFirstPictureStampLeavesThePlayAreaTheGroupsLength)
{
    const demo::Group &group = demoGroup("brisca", 14, 8, 15);
    const fs::path source = sharedDemoCard(kCardSeconds).card.folder / "brisca";
    const struct {
        const char *name;
        std::uint64_t stamp;
    } cases[] = {{"largest", 0x7fffffffffffffffu}, {"smallest", 0x8000000000000000u}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = copyFamily(m_dir.path() / ("stamp" + std::to_string(n++)), "brisca");
        const fs::path copy = card / fs::relative(group.files.front(), source);
        writeU32(copy, 528, static_cast<std::uint32_t>(c.stamp));
        writeU32(copy, 532, static_cast<std::uint32_t>(c.stamp >> 32));
        ASSERT_TRUE(open(card));
        const FILEGROUP_ITEM *item = listed(14, 8, 15);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(row(item), nullptr);
        EXPECT_EQ(row(item)->text(2), QStringLiteral("00:10"));

        ASSERT_TRUE(playByDoubleClick(item));
        const CDlgCtrlBar &bar = *video().CtrlBar();
        EXPECT_EQ(bar.GetDuration(), kCardSeconds);
        EXPECT_TRUE(bar.GetSpanText().endsWith(QStringLiteral("08:15:00--08:15:10")))
                << bar.GetSpanText().toStdString();
        EXPECT_TRUE(bar.GetPosText().endsWith(QStringLiteral("/00:10")))
                << bar.GetPosText().toStdString();
        video().StopPlay();
    }
}

// A group's length is counted to the end of its last picture in every family: the demo card's
// five-second ".grec" groups read "00:05" in the file list, as the other families' do.
TEST_F(DamagedCard, AFiveSecondGrecGroupReadsFiveSeconds)
{
    const fs::path card = m_dir.path() / "five";
    fs::copy(sharedDemoCard(5, {"brisca"}).card.folder / "brisca", card,
             fs::copy_options::recursive);
    ASSERT_TRUE(open(card));
    ASSERT_FALSE(video().GetGroupList()->empty());
    for (const FILEGROUP_ITEM &item : *video().GetGroupList()) {
        ASSERT_NE(row(&item), nullptr);
        EXPECT_EQ(row(&item)->text(2), QStringLiteral("00:05"));
    }
}

} // namespace damaged_card
