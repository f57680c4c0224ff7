// Copies made in the main window's conversion window, of a group of every recorder family of the
// demo card, opened again in the program: named as a file and chosen from their folder, each
// is listed from its first picture and shows its pictures at their own times. A copy whose
// range starts between key pictures begins with the key picture before it, and is listed so.
#include "CCxTextButton.h"
#include "CDlgConvert.h"
#include "CDlgMsgTip.h"
#include "CDlgVideo.h"
#include "CSetting.h"
#include "CTessaroDlg.h"
#include "DemoCard.h"
#include "SharedDemoCard.h"
#include "main_window_fixture.h"
#include "pane_picture_support.h"
#include "path_bytes.h"
#include "text_fields.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QDateTimeEdit>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace demo = tsr::democard;
using tsr::test::paneNumber;
using tsr::test::qpath;
using tsr::test::sharedDemoCard;
using tsr::test::waitFor;

// A namespace of its own: the test program's sources are compiled as one.
namespace converted_copies {

// The engine and the map library are started for the whole test program by the demo card's
// other tests (DemoCardTest.cpp).

// The shared demo card's groups last this long, 25 pictures a second.
constexpr int kCardSeconds = 10;
constexpr int kFrameMs = 40;
// A picture read off a pane and the play time read after it are this far apart at most.
constexpr std::int64_t kReadingSlackMs = 250;

std::int64_t msOfDay(const SYSTEMTIME &t)
{
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000LL + t.wMilliseconds;
}

std::int64_t msOfDay(int hour, int minute, int second)
{
    return ((hour * 60 + minute) * 60 + second) * 1000LL;
}

// A picture a copy showed: its frame from the recording's start, and the time of day the
// program showed it at (the listed start plus the play position).
struct Shown {
    int frame = -1;
    std::int64_t atMs = 0;
};

class ConvertedCopies : public tsr::test::MainWindowFixture {
protected:
    ConvertedCopies()
        : MainWindowFixture(9, 0)
    {
        tsr::SetFileManagerOpener([](const QString &, const QString &) {});
    }

    ~ConvertedCopies() override
    {
        m_window.reset();
        tsr::SetFileManagerOpener({});
    }

    CTessaroDlg &window()
    {
        if (!m_window) {
            m_window = std::make_unique<CTessaroDlg>();
            m_window->resize(1280, 900);
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        }
        return *m_window;
    }

    bool search(const fs::path &folder)
    {
        return window().StartSearch(qpath(folder), TRUE) == 1 &&
               waitFor([&] { return ready(window()); }, 45000);
    }

    // Copies the first file of the group of folder that starts at hour:minute, from `from`
    // seconds after the group's start to `back` seconds before its end, in the conversion window
    // as a user does: the group played, the play area's command, the first row alone checked,
    // the pickers stepped with the arrow keys, Start. Answers the copy made in out (empty when
    // none was).
    fs::path copy(const fs::path &folder, int hour, int minute, int from, int back,
                  const fs::path &out)
    {
        fs::create_directories(out);
        GetSetting()->SetPath(qpath(out) + QStringLiteral("/"));
        if (!search(folder)) {
            ADD_FAILURE() << "the folder was not searched";
            return {};
        }
        CTessaroDlg &w = window();
        CDlgVideo &video = *w.GetVideo();
        int index = -1;
        const std::vector<FILEGROUP_ITEM> &list = *video.GetGroupList();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].group.stStart.wHour == hour && list[i].group.stStart.wMinute == minute) {
                index = static_cast<int>(i);
            }
        }
        if (index < 0) {
            ADD_FAILURE() << "no group at " << hour << ":" << minute;
            return {};
        }
        PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, index);
        if (!waitFor([&] { return video.IsGroupOpen() && video.GetCurrentIndex() == index; },
                     20000)) {
            ADD_FAILURE() << "the group does not play";
            return {};
        }
        video.RunCommand(1118);
        CDlgConvert *d = w.findChild<CDlgConvert *>();
        if (d == nullptr || !QTest::qWaitForWindowExposed(d)) {
            ADD_FAILURE() << "no conversion window";
            return {};
        }
        QTreeWidget *rows = d->GetList();
        rows->setFocus();
        for (int i = 1; i < rows->topLevelItemCount(); ++i) {
            rows->setCurrentItem(rows->topLevelItem(i));
            QTest::keyClick(rows, Qt::Key_Space);
        }
        const auto step = [](QDateTimeEdit *edit, int seconds) {
            edit->setFocus();
            edit->setCurrentSection(QDateTimeEdit::SecondSection);
            for (int i = 0; i < std::abs(seconds); ++i) {
                QTest::keyClick(edit, seconds > 0 ? Qt::Key_Up : Qt::Key_Down);
            }
        };
        const QDateTime groupStart = d->GetStartEdit()->dateTime();
        step(d->GetStartEdit(), from);
        step(d->GetEndEdit(), -back);
        m_nEndSeconds = groupStart.secsTo(d->GetEndEdit()->dateTime());
        m_messages.clear();
        QTest::mouseClick(d->GetStartButton(), Qt::LeftButton);
        const bool done = waitFor([&] { return !d->IsConverting(); }, 60000);
        d->hide();
        if (!done || m_messages != std::vector<QString>{LangText(11082)}) {
            ADD_FAILURE() << "the conversion did not finish: "
                          << (m_messages.empty() ? std::string() : m_messages[0].toStdString());
            return {};
        }
        m_messages.clear();
        std::vector<fs::path> made;
        for (const auto &entry : fs::directory_iterator(out)) {
            made.push_back(entry.path());
        }
        if (made.size() != 1) {
            ADD_FAILURE() << made.size() << " files in the output folder";
            return {};
        }
        return made.front();
    }

    // The group that plays, once it is the copy's; null when it does not come.
    const QUILLON_FILEGROUP *playing(const fs::path &copy)
    {
        CDlgVideo &video = *window().GetVideo();
        const QUILLON_FILEGROUP *group = nullptr;
        waitFor(
                [&] {
                    const int index = video.GetCurrentIndex();
                    if (!video.IsGroupOpen() || index < 0 ||
                        index >= static_cast<int>(video.GetGroupList()->size())) {
                        return false;
                    }
                    const QUILLON_FILEGROUP &g =
                            video.GetGroupList()->at(static_cast<std::size_t>(index)).group;
                    if (fs::path(tsr::fixedText(g.szPath[0])) != copy) {
                        return false;
                    }
                    group = &g;
                    return true;
                },
                20000);
        return group;
    }

    // The first pictures the playing copy shows (its camera's pane), as they come.
    std::vector<Shown> firstPictures(const QUILLON_FILEGROUP &group, int count)
    {
        CDlgVideo &video = *window().GetVideo();
        int pane = -1;
        std::vector<Shown> shown;
        waitFor(
                [&] {
                    for (int p = pane < 0 ? 0 : pane; p < (pane < 0 ? 9 : pane + 1); ++p) {
                        const int number = paneNumber(video, p);
                        if (number < 0) {
                            continue;
                        }
                        const std::int64_t at = msOfDay(group.stStart) + video.GetPlayTime();
                        pane = p;
                        // Camera c's pictures count from 1000 c.
                        const int frame = number % 1000;
                        if (shown.empty() || shown.back().frame != frame) {
                            shown.push_back({frame, at});
                        }
                    }
                    return static_cast<int>(shown.size()) >= count;
                },
                15000, 2);
        return shown;
    }

    // The copy plays from its first picture, frame `first` of a recording that started at
    // startMs, each picture at its own time.
    void expectOwnTimes(const QUILLON_FILEGROUP &group, std::int64_t startMs, int first)
    {
        const std::vector<Shown> shown = firstPictures(group, 4);
        ASSERT_GE(shown.size(), 4u);
        EXPECT_GE(shown.front().frame, first);
        // The pane is read as the test's thread gets to it: on a busy machine it may first be
        // seen a few pictures on, never a second (25 pictures) on.
        EXPECT_LE(shown.front().frame, first + 12) << "the copy's first pictures are shown first";
        for (const Shown &s : shown) {
            const std::int64_t own = startMs + std::int64_t{s.frame} * kFrameMs;
            EXPECT_NEAR(static_cast<double>(s.atMs), static_cast<double>(own), kReadingSlackMs)
                    << "frame " << s.frame;
        }
    }

    std::unique_ptr<CTessaroDlg> m_window;
    // Where the last copy's range ended, seconds after its group's start.
    qint64 m_nEndSeconds = 0;
};

// A copy from 00:03 to 00:07 (or before) of each family's first group, opened by its name and
// from its folder: it plays, named and listed from its key picture at 00:03 on its day, and as
// long as its pictures.
TEST_F(ConvertedCopies, ACopyOfEveryFamilyOpensByNameAndFromItsFolderAtItsOwnTimes)
{
    const demo::Card &card = sharedDemoCard(kCardSeconds).card;
    for (const std::string &family : demo::familyNames()) {
        SCOPED_TRACE(family);
        const demo::Group *source = nullptr;
        for (const demo::Group &g : card.groups) {
            if (g.family == family && source == nullptr) {
                source = &g;
            }
        }
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->firstNumber, 0);
        const std::int64_t startMs = msOfDay(source->hour, source->minute, source->second);
        // The window keeps its output folder: each copy is moved to a folder of its own.
        const fs::path copied = copy(card.folder / family, source->hour, source->minute, 3, 3,
                                     m_dir.path() / "Output");
        ASSERT_FALSE(copied.empty());
        const fs::path out = m_dir.path() / ("copies of " + family);
        fs::create_directories(out);
        const fs::path made = out / copied.filename();
        fs::rename(copied, made);

        for (const bool byName : {true, false}) {
            SCOPED_TRACE(byName ? "named" : "from its folder");
            CTessaroDlg &w = window();
            if (byName) {
                w.OpenFile(qpath(made));
            } else {
                ASSERT_TRUE(search(out));
                ASSERT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
                PostMessage(w.hwnd(), UM_FILELIST_NOTIFY, 1021, 0);
            }
            const QUILLON_FILEGROUP *group = playing(made);
            ASSERT_NE(group, nullptr)
                    << (m_messages.empty() ? std::string() : m_messages[0].toStdString());
            EXPECT_TRUE(m_messages.empty());
            EXPECT_EQ(msOfDay(group->stStart), startMs + 3000);
            // From its key picture to its last picture at or before the range's end.
            EXPECT_EQ(group->nDuration, (m_nEndSeconds - 3) * 1000 + kFrameMs) << made;
            EXPECT_EQ(made.filename().string().substr(2, 15),
                      QStringLiteral("%1%2%3-%4%5%6")
                              .arg(source->year, 4, 10, QLatin1Char('0'))
                              .arg(source->month, 2, 10, QLatin1Char('0'))
                              .arg(source->day, 2, 10, QLatin1Char('0'))
                              .arg(source->hour, 2, 10, QLatin1Char('0'))
                              .arg(source->minute, 2, 10, QLatin1Char('0'))
                              .arg(source->second + 3, 2, 10, QLatin1Char('0'))
                              .toStdString());
            EXPECT_EQ(group->stStart.wYear, source->year);
            EXPECT_EQ(group->stStart.wMonth, source->month);
            EXPECT_EQ(group->stStart.wDay, source->day);
            expectOwnTimes(*group, startMs, 3 * 25);
        }
    }
}

// On a card whose key pictures come every two seconds, a copy from 11:00:03 to 11:00:10 holds
// pictures 50 to 250 from the key picture at 11:00:02: it is listed from 11:00:02 and lasts
// 00:08, and its first picture is shown first, at 11:00:02.
TEST_F(ConvertedCopies, ACopyStartingBetweenKeyPicturesIsListedFromTheKeyPictureBefore)
{
    demo::Options options;
    options.seconds = 12;
    options.width = 176;
    options.height = 144;
    options.families = {"ombra"};
    options.marks = true;
    const demo::Card card = demo::writeCard(m_dir.path() / "marks", options);
    const fs::path out = m_dir.path() / "Output";
    const fs::path made = copy(card.folder / "ombra", 11, 0, 3, 2, out);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.filename().string().substr(0, 17), "1_20250314-110002");

    window().OpenFile(qpath(made));
    const QUILLON_FILEGROUP *group = playing(made);
    ASSERT_NE(group, nullptr) << (m_messages.empty() ? std::string() : m_messages[0].toStdString());
    EXPECT_EQ(msOfDay(group->stStart), msOfDay(11, 0, 2));
    EXPECT_EQ(group->nDuration / 1000, 8);
    expectOwnTimes(*group, msOfDay(11, 0, 0), 50);
}

} // namespace converted_copies
