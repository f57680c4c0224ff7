// Damaged AVI recorder files in the main window as the program builds it: a damaged index entry
// in one channel's file costs neither that channel nor its group, and a damaged end in one
// channel's header neither lengthens the group in the list, nor holds Loop play on it, nor makes
// its conversion longer than its pictures.

#include "CCxTextButton.h"
#include "CDlgConvert.h"
#include "CDlgFileList.h"
#include "CDlgPanelFile.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "avi_card.h"
#include "convert_test_support.h"
#include "main_window_fixture.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"
#include "unplayable_card.h"

#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tsr::test::qpath;

// A namespace of its own: the test program's sources are compiled as one.
namespace damaged_avi {

constexpr int kSeconds = 6;

std::uint32_t readU32(const std::string &bytes, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    return std::uint32_t{b(0)} | std::uint32_t{b(1)} << 8 | std::uint32_t{b(2)} << 16 |
           std::uint32_t{b(3)} << 24;
}

std::string readAll(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeU32(const fs::path &file, std::size_t at, std::uint32_t value)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    const char b[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                       static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    f.write(b, 4);
}

// The file offset of the index's middle picture entry ("00dc"); 0 when there is none.
std::size_t middlePictureEntry(const fs::path &file)
{
    const std::string bytes = readAll(file);
    const std::size_t idx1 = bytes.rfind("idx1");
    if (idx1 == std::string::npos || idx1 + 8 > bytes.size()) {
        return 0;
    }
    std::vector<std::size_t> pictures;
    const std::size_t end =
            std::min<std::size_t>(bytes.size(), idx1 + 8 + readU32(bytes, idx1 + 4));
    for (std::size_t e = idx1 + 8; e + 16 <= end; e += 16) {
        if (bytes.compare(e, 4, "00dc") == 0) {
            pictures.push_back(e);
        }
    }
    return pictures.empty() ? 0 : pictures[pictures.size() / 2];
}

class DamagedAvi : public tsr::test::MainWindowFixture {
protected:
    DamagedAvi()
        : MainWindowFixture(4)
    {
        fs::create_directories(m_out);
        GetSetting()->SetPath(qpath(m_out) + QStringLiteral("/"));
        tsr::SetFileManagerOpener([](const QString &, const QString &) {});
    }

    ~DamagedAvi() override { tsr::SetFileManagerOpener({}); }

    bool search(CTessaroDlg &w, const fs::path &card)
    {
        const std::uint32_t id = w.GetSearchId();
        return w.StartSearch(qpath(card) + QLatin1Char('/'), TRUE) == 1 &&
               tsr::test::waitFor([&] { return w.GetSearchId() != id && ready(w); }, 30000);
    }

    // The file list's length column of a listed group.
    static QString listedLength(CTessaroDlg &w, int index)
    {
        auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
        QTreeWidget *rows = panel != nullptr ? panel->GetFileList()->GetFileList() : nullptr;
        return rows != nullptr && index < rows->topLevelItemCount()
                       ? rows->topLevelItem(index)->text(2)
                       : QString();
    }

    fs::path m_out = m_dir.path() / "out";
};

// One picture's index entry of channel 1 points far outside its file (its offset, or its size):
// the group is listed with all four channels and plays all four panes, without a word; a group
// of that one file alone is listed as long as its pictures, not left out.
TEST_F(DamagedAvi, ADamagedIndexEntryCostsNoChannel)
{
    for (const std::size_t field : {std::size_t{8}, std::size_t{12}}) {
        SCOPED_TRACE(field == 8 ? "offset" : "size");
        m_messages.clear();
        const fs::path card = m_dir.path() / ("card" + std::to_string(field));
        const auto groups = tsr::test::writeAviCard(card, {"100000"}, kSeconds, 4);
        const fs::path alone = card / "20150109" / "1_20150109-110000_1025h.avi";
        fs::copy_file(groups[0][0], alone);
        for (const fs::path &file : {groups[0][0], alone}) {
            const std::size_t entry = middlePictureEntry(file);
            ASSERT_NE(entry, 0u);
            writeU32(file, entry + field, 0xfffffff0u);
        }

        CTessaroApp::MainWindow program;
        CTessaroDlg &w = shown(program);
        ASSERT_TRUE(search(w, card));
        CDlgVideo &video = *w.GetVideo();
        ASSERT_EQ(video.GetGroupList()->size(), 2u);
        const QUILLON_FILEGROUP &four = (*video.GetGroupList())[0].group;
        EXPECT_EQ(four.nCount, 4);
        const QUILLON_FILEGROUP &one = (*video.GetGroupList())[1].group;
        EXPECT_EQ(one.nCount, 1);
        EXPECT_EQ(one.nDuration, kSeconds * 1000);

        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
        ASSERT_TRUE(tsr::test::waitFor(
                [&] { return tsr::test::unplayable::panesShowingPictures(video) == 4; }, 15000))
                << "open " << video.IsGroupOpen() << ", "
                << tsr::test::unplayable::panesShowingPictures(video) << " panes";
        EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
        video.StopPlay();
    }
}

// Channel 3's header end six hours on: the group reads its pictures' length in the list, Loop
// play moves on to the next group once its pictures are shown, and its conversion offers and
// writes its pictures' seconds.
TEST_F(DamagedAvi, ADamagedHeaderEndNeitherLengthensNorHoldsTheGroup)
{
    const fs::path card = m_dir.path() / "card";
    // The first group's names give the start its headers hold.
    const auto groups = tsr::test::writeAviCard(card, {"104929", "114929"}, kSeconds, 4);
    const fs::path damaged = groups[0][2];
    // The recorder header's stop (seconds since 1970).
    const std::uint32_t stop = readU32(readAll(damaged), 84);
    writeU32(damaged, 84, stop + 6 * 3600);

    CTessaroApp::MainWindow program;
    CTessaroDlg &w = shown(program);
    ASSERT_TRUE(search(w, card));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 2u);
    EXPECT_EQ((*video.GetGroupList())[0].group.nDuration, kSeconds * 1000);
    EXPECT_EQ(listedLength(w, 0), QStringLiteral("00:06"));

    // The conversion of the whole group: its pictures' seconds, not six hours.
    ASSERT_TRUE(video.PlayGroup(0));
    video.RunCommand(1118);
    CDlgConvert *d = w.findChild<CDlgConvert *>();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    EXPECT_EQ(d->GetStartEdit()->dateTime().secsTo(d->GetEndEdit()->dateTime()), kSeconds);
    QTest::mouseClick(d->GetStartButton(), Qt::LeftButton);
    ASSERT_TRUE(d->IsConverting());
    ASSERT_TRUE(tsr::test::waitFor([&] { return !d->IsConverting(); }, 120000));
    EXPECT_NE(std::find(m_messages.begin(), m_messages.end(), LangText(11082)), m_messages.end());
    std::vector<fs::path> written;
    for (const auto &e : fs::directory_iterator(m_out)) {
        written.push_back(e.path());
    }
    ASSERT_EQ(written.size(), 1u);
    const double seconds = std::stod(convert_test::probeFormat(written[0]).at("duration"));
    EXPECT_NEAR(seconds, kSeconds, 0.5);
    d->close();
    video.StopPlay();
    ASSERT_TRUE(tsr::test::waitFor([&] { return !video.IsGroupOpen(); }, 5000));

    // Loop play moves on to the next group after the pictures, not six hours on.
    GetSetting()->SetLoop(1);
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
    ASSERT_TRUE(tsr::test::waitFor(
            [&] { return video.GetCurrentIndex() == 0 && video.IsGroupOpen(); }, 15000));
    QElapsedTimer played;
    played.start();
    ASSERT_TRUE(tsr::test::waitFor([&] { return video.GetCurrentIndex() == 1; }, 90000))
            << "still on the damaged group after " << played.elapsed() << " ms";
    EXPECT_GE(played.elapsed(), (kSeconds - 2) * 1000);
    video.StopPlay();
    GetSetting()->SetLoop(0);
}

} // namespace damaged_avi
