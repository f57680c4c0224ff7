// A ".grec" group whose first camera's first picture carries a damaged time, in the program's
// main window: the preview cell and the first pane show the group's first picture, not the next
// key frame a second later.
#include "CDlgFileType.h"
#include "CDlgPanelFile.h"
#include "CDlgPreview.h"
#include "CDlgVideo.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndPreview.h"
#include "DemoCard.h"
#include "SharedDemoCard.h"
#include "main_window_fixture.h"
#include "pane_picture_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::paneNumber;
using tsr::test::sharedDemoCard;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace grec_first_picture {

// The engine and the map library are started for the whole test program by the demo card's
// other tests (DemoCardTest.cpp).

// The shared demo card's groups last this long; a key frame starts every 25 pictures.
constexpr int kCardSeconds = 10;
constexpr int kPicturesPerKey = 25;
// The first picture's time stamp in a ".grec" file: 64 bits at byte 528.
constexpr std::uintmax_t kFirstStampAt = 528;

void writeU64(const fs::path &file, std::uintmax_t at, std::uint64_t value)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    for (int i = 0; i < 8; ++i) {
        f.put(static_cast<char>(value >> (8 * i)));
    }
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

class GrecFirstPicture : public tsr::test::ShownMainWindowFixture {
protected:
    GrecFirstPicture()
        : ShownMainWindowFixture(9, 0)
    {}

    // The listed group that starts at the time; -1 when none does.
    int listed(int day, int hour, int minute)
    {
        const auto &groups = *video().GetGroupList();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const SYSTEMTIME &t = groups[i].group.stStart;
            if (t.wDay == day && t.wHour == hour && t.wMinute == minute) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The number of the picture the preview cell of the group shows; -1 until it shows one.
    int previewNumber(int index)
    {
        auto *panel = qobject_cast<CDlgPanelFile *>(window().GetFilePage());
        CDlgPreview *preview = panel != nullptr ? panel->GetPreview() : nullptr;
        if (preview == nullptr) {
            return -1;
        }
        const QImage shot = preview->grab().toImage();
        for (int k = 0; k < CDlgPreview::kCellsPerPage; ++k) {
            CWndPreview *cell = preview->GetCell(k);
            if (cell == nullptr || cell->GetGroupIndex() != index) {
                continue;
            }
            CWndImg &img = cell->GetImageWnd();
            return tsr::test::numberIn(
                    shot.copy(QRect(img.mapTo(preview, QPoint(0, 0)), img.size())));
        }
        return -1;
    }
};

TEST_F(GrecFirstPicture, ADamagedFirstPictureTimeStillShowsTheFirstPictureFirst)
{
    const demo::Group &group = demoGroup("brisca", 14, 8, 15);
    const fs::path source = sharedDemoCard(kCardSeconds).card.folder / "brisca";
    const fs::path card = m_dir.path() / "card" / "brisca";
    fs::create_directories(card.parent_path());
    fs::copy(source, card, fs::copy_options::recursive);
    writeU64(card / fs::relative(group.files.front(), source), kFirstStampAt,
             0x7fffffffffffffffULL);

    ASSERT_TRUE(open(card));
    CTessaroDlg &w = window();
    const int index = listed(14, 8, 15);
    ASSERT_GE(index, 0);

    // The preview page: the group's cell shows its first camera's first picture.
    auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
    ASSERT_NE(panel, nullptr);
    PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
    tsr::PostUiMessage(panel, UM_FILETYPE_COMMAND, CDlgFileType::kPageSwitch,
                       CDlgFileType::kPreviewPageButton);
    int previewed = -1;
    EXPECT_TRUE(waitFor([&] { return (previewed = previewNumber(index)) >= 0; }, 15000));
    EXPECT_EQ(previewed, 0);

    // Played: the first pane's first picture is one of the first second's, not the second key
    // frame's.
    PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, index);
    int first = -1;
    ASSERT_TRUE(waitFor(
            [&] {
                if (video().GetCurrentIndex() != index || !video().IsGroupOpen()) {
                    return false;
                }
                first = paneNumber(video(), 0);
                return first >= 0;
            },
            30000));
    EXPECT_LT(first, kPicturesPerKey) << "the pane began at picture " << first;
    // And it plays on from there.
    EXPECT_TRUE(waitFor([&] { return paneNumber(video(), 0) > first; }, 10000));
}

} // namespace grec_first_picture
