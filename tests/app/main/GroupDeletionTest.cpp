// Deleting the files of a play list group: which files go, what the group keeps, the report, and
// that nothing outside the searched folder is ever removed, whatever paths a record holds.
#include "CDlgTop.h"
#include "CDlgVideo.h"
#include "CTessaroDlg.h"
#include "CWndVideo.h"
#include "TempDir.h"
#include "group_deletion.h"
#include "run_unprivileged.h"
#include "small_test_support.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders and writes a short content into the file, replacing a file
// already at that path. Later tests rely on this to put a new file over a listed one.
void touch(const fs::path &p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "recording";
}

QString qpath(const fs::path &p)
{
    return QString::fromStdString(p.string());
}

// Fills the first slots of a zeroed group, one slot per path and in order. strncpy copies at most
// MAX_PATH - 1 bytes, and each channel number is set to its slot index. This lets a test see
// whether a file that moved down kept its own channel number.
QUILLON_FILEGROUP makeGroup(const std::vector<std::string> &paths)
{
    QUILLON_FILEGROUP group{};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::strncpy(group.szPath[i], paths[i].c_str(), MAX_PATH - 1);
        group.nChannel[i] = static_cast<std::int32_t>(i);
    }
    group.nCount = static_cast<std::int32_t>(paths.size());
    return group;
}

// Reads back the first nCount slots as C strings, in slot order. The tests compare the result with
// the expected kept paths, so both contents and order count.
std::vector<std::string> pathsOf(const QUILLON_FILEGROUP &group)
{
    std::vector<std::string> paths;
    for (int i = 0; i < group.nCount; ++i) {
        paths.emplace_back(group.szPath[i]);
    }
    return paths;
}

// Each test gets its own temporary folder, and file() names a path directly inside it. That folder
// is also the searched folder passed to DeleteGroupFiles.
class GroupDeletion : public ::testing::Test {
protected:
    void SetUp() override { tsr::test::UseProgramTheme(); }

    std::string file(const std::string &name) const { return (m_dir.path() / name).string(); }

    tsr::test::TempDir m_dir;
};

// In this table, deleted counts slots, not distinct files. For "a, a, a, b" with every slot
// chosen, two files go and four slots are emptied. For "a, b, c, b" with slot 3, file b goes
// together with its twin slot 1, so deleted is 2 and a, c stay in order. A slot at or past nCount
// removes nothing.
TEST_F(GroupDeletion, TheChosenFilesGoAndTheOthersMoveDownInOrder)
{
    struct Case {
        const char *what;
        std::vector<std::string> names;
        int slot; // -1: all files
        std::vector<std::string> kept;
        int deleted;
    };

    const std::vector<Case> cases = {
            {"all of four", {"a", "b", "c", "d"}, -1, {}, 4},
            // One removal stands for every slot that names the same file.
            {"three slots share a file", {"a", "a", "a", "b"}, -1, {}, 4},
            {"one slot", {"a", "b", "c", "d"}, 1, {"a", "c", "d"}, 1},
            {"one slot and its twins", {"a", "b", "c", "b"}, 3, {"a", "c"}, 2},
            {"a slot past the count", {"a", "b"}, 2, {"a", "b"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> paths;
        for (const std::string &name : c.names) {
            paths.push_back(file(name));
            touch(paths.back());
        }
        QUILLON_FILEGROUP group = makeGroup(paths);
        // This marks slot 0 with a channel number that makeGroup would never give it. The check
        // below can then tell whether a kept "a" still holds its own channel after the other slots
        // shift.
        group.nChannel[0] = 7;
        const tsr::DeletionResult result = tsr::DeleteGroupFiles(
                group, tsr::ListForDeletion(group, c.slot), qpath(m_dir.path()));
        EXPECT_EQ(result.deleted, c.deleted);
        EXPECT_EQ(result.failed, 0);
        std::vector<std::string> kept;
        for (const std::string &name : c.kept) {
            kept.push_back(file(name));
            EXPECT_TRUE(fs::exists(kept.back())) << name;
        }
        EXPECT_EQ(pathsOf(group), kept);
        // The kept files keep their channel numbers.
        if (!c.kept.empty() && c.kept.front() == "a") {
            EXPECT_EQ(group.nChannel[0], 7);
        }
        // Each deleted slot adds one line ending in " deleted\n". A "could not be deleted" line
        // would match this too, but failed is expected to be 0 here.
        EXPECT_EQ(result.report.count(QStringLiteral(" deleted\n")), c.deleted);
        for (const std::string &p : paths) {
            if (std::find(kept.begin(), kept.end(), p) == kept.end()) {
                EXPECT_FALSE(fs::exists(p)) << p;
            }
        }
        // The folder is emptied and recreated between cases, so each case starts with only its own
        // files.
        fs::remove_all(m_dir.path());
        fs::create_directories(m_dir.path());
    }
}

TEST_F(GroupDeletion, AFileThatCannotBeDeletedIsReportedAndStays)
{
    const std::vector<std::string> paths = {file("a"), file("b"), file("c")};
    for (const std::string &p : paths) {
        touch(p);
    }
    QUILLON_FILEGROUP group = makeGroup(paths);
    // The injected remover refuses "b" and unlinks the rest. Failure is therefore reported per
    // file, and deletion goes on past it.
    const tsr::DeletionResult result = tsr::DeleteGroupFiles(
            group, tsr::ListForDeletion(group, -1), qpath(m_dir.path()),
            [&](const QByteArray &path) {
                return path != paths[1].c_str() && ::unlink(path.constData()) == 0;
            });
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(result.failed, 1);
    // The refused "b" moves down to slot 0 and keeps channel 1, the number it had in slot 1. The
    // report lists every slot in order with its outcome.
    EXPECT_EQ(pathsOf(group), std::vector<std::string>{paths[1]});
    EXPECT_EQ(group.nChannel[0], 1);
    EXPECT_EQ(result.report, QStringLiteral("%1 deleted\n%2 could not be deleted\n%3 deleted\n")
                                     .arg(qpath(paths[0]), qpath(paths[1]), qpath(paths[2])));
}

// As an ordinary user a file of a read-only folder cannot be removed.
TEST_F(GroupDeletion, AFileOfAReadOnlyFolderIsReportedAsNotDeleted)
{
    const fs::path day = m_dir.path() / "day";
    touch(day / "a");
    touch(m_dir.path() / "b");
    // Within the unprivileged run, the owner loses write permission on "day", so its entry "a"
    // cannot be unlinked. "b", at the top level, is still removed.
    tsr::test::runUnprivileged(m_dir.path(), [&] {
        fs::permissions(day, fs::perms::owner_read | fs::perms::owner_exec);
        QUILLON_FILEGROUP group = makeGroup({(day / "a").string(), file("b")});
        const tsr::DeletionResult result =
                tsr::DeleteGroupFiles(group, tsr::ListForDeletion(group, -1), qpath(m_dir.path()));
        EXPECT_EQ(result.deleted, 1);
        EXPECT_EQ(result.failed, 1);
        EXPECT_TRUE(fs::exists(day / "a"));
        EXPECT_EQ(pathsOf(group), std::vector<std::string>{(day / "a").string()});
        // Write permission is restored so the temporary folder can be removed afterwards. The
        // EXPECT checks above do not leave the lambda, so this line is always reached.
        fs::permissions(day, fs::perms::owner_all);
    });
}

// Records come from the plug-ins, which read them from the card: a path leading out of the
// searched folder is never followed.
TEST_F(GroupDeletion, NothingOutsideTheSearchedFolderIsDeleted)
{
    // The layout holds one real file inside the card and a victim outside it. A sibling folder's
    // name starts with "card", and a folder link and a file link inside the card both lead to the
    // victim.
    const fs::path card = m_dir.path() / "card";
    const fs::path outside = m_dir.path() / "outside";
    touch(card / "day" / "in.avi");
    touch(outside / "victim.avi");
    touch(m_dir.path() / "card-other" / "victim.avi");
    fs::create_directory_symlink(outside, card / "linked");
    fs::create_symlink(outside / "victim.avi", card / "day" / "link.avi");
    fs::create_directories(card / "day" / "sub");

    struct Case {
        const char *what;
        std::string path;
        bool deleted;
    };

    // The cases run in order and share the files. The relative path "day/in.avi" is refused while
    // in.avi still exists, so the refusal comes from the path's form. The later dot-dot path that
    // stays inside then removes in.avi.
    const std::vector<Case> cases = {
            {"dot-dot out of the folder",
             (card / "day" / ".." / ".." / "outside" / "victim.avi").string(), false},
            {"absolute path elsewhere", (outside / "victim.avi").string(), false},
            {"folder whose name starts alike",
             (m_dir.path() / "card-other" / "victim.avi").string(), false},
            {"through a linked folder", (card / "linked" / "victim.avi").string(), false},
            {"relative path", "day/in.avi", false},
            {"a folder", (card / "day" / "sub").string(), false},
            {"empty path", "", false},
            // Removing a link inside the folder removes the link only.
            {"a link inside", (card / "day" / "link.avi").string(), true},
            {"dot-dot staying inside", (card / "day" / ".." / "day" / "in.avi").string(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QUILLON_FILEGROUP group = makeGroup({c.path});
        const tsr::DeletionResult result =
                tsr::DeleteGroupFiles(group, tsr::ListForDeletion(group, 0), qpath(card));
        EXPECT_EQ(result.deleted, c.deleted ? 1 : 0);
        // A deleted path empties its only slot, leaving nCount 0. A refused path keeps the slot.
        EXPECT_EQ(group.nCount, c.deleted ? 0 : 1);
    }
    EXPECT_TRUE(fs::exists(outside / "victim.avi"));
    EXPECT_TRUE(fs::exists(m_dir.path() / "card-other" / "victim.avi"));
    EXPECT_TRUE(fs::is_directory(card / "day" / "sub"));
    EXPECT_FALSE(fs::exists(card / "day" / "in.avi"));
    // The file link itself is gone, yet the check above shows its target still exists.
    EXPECT_FALSE(fs::is_symlink(card / "day" / "link.avi"));

    // No folder searched: nothing is deleted.
    touch(card / "day" / "again.avi");
    QUILLON_FILEGROUP group = makeGroup({(card / "day" / "again.avi").string()});
    // An empty searched folder refuses every path, even one inside the card.
    EXPECT_EQ(tsr::DeleteGroupFiles(group, tsr::ListForDeletion(group, 0), QString()).deleted, 0);
    EXPECT_TRUE(fs::exists(card / "day" / "again.avi"));
}

// Names on a card need not be UTF-8: the file removed is the one whose bytes the plug-in listed,
// never a look-alike whose name holds U+FFFD (bytes EF BF BD) where it holds 0xFF. The question
// and the report show the name on one line, the line feed and the byte escaped.
TEST_F(GroupDeletion, ANameThatIsNotUtf8RemovesThatFileAndNotItsLookAlike)
{
    // The stem ends in a line feed. The recording adds byte 0xFF after it, and the look-alike adds
    // EF BF BD in the same place.
    const std::string stem = file("1_20150109-110000_1025h \xe4\xb8\xad\xe6\x96\x87 x\n");
    const std::string recording = stem + "\xff.avi";
    const std::string lookAlike = stem + "\xef\xbf\xbd.avi";
    touch(recording);
    touch(lookAlike);
    QUILLON_FILEGROUP group = makeGroup({recording});
    const tsr::DeletionListing listing = tsr::ListForDeletion(group, -1);
    // The shown form drops the stem's raw line feed and writes it as a backslash and n, followed
    // by the 0xFF byte as a backslash escape. The same text appears in both the question and the
    // report.
    const QString shown = QString::fromStdString(stem.substr(0, stem.size() - 1)) +
                          QStringLiteral("\\n\\xff.avi");
    EXPECT_EQ(tsr::DeletionQuestion(group, listing.files),
              QStringLiteral("Channel1:%1\n\nAre you sure you want to delete these files?")
                      .arg(shown));
    // Deletion works from the listing's bytes. So the 0xFF file goes and the look-alike stays.
    const tsr::DeletionResult result = tsr::DeleteGroupFiles(group, listing, qpath(m_dir.path()));
    EXPECT_EQ(result.deleted, 1);
    EXPECT_FALSE(fs::exists(recording));
    EXPECT_TRUE(fs::exists(lookAlike));
    EXPECT_EQ(result.report, shown + QStringLiteral(" deleted\n"));
}

// Between the question and the removal the name may come to lead to another file (a copy put in
// its place, a card swapped): that file is not the one the user agreed to lose.
TEST_F(GroupDeletion, AFileReplacedAfterTheQuestionIsRefusedAndSaysSo)
{
    const std::vector<std::string> paths = {file("a"), file("b")};
    for (const std::string &p : paths) {
        touch(p);
    }
    QUILLON_FILEGROUP group = makeGroup(paths);
    // The listing is taken before the swap, and the renamed file then takes the place of "b".
    // DeleteGroupFiles compares against that listing and refuses "b" because it is no longer the
    // listed file.
    const tsr::DeletionListing listing = tsr::ListForDeletion(group, -1);
    touch(file("other"));
    fs::rename(file("other"), paths[1]);
    const tsr::DeletionResult result = tsr::DeleteGroupFiles(group, listing, qpath(m_dir.path()));
    EXPECT_EQ(result.deleted, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_TRUE(fs::exists(paths[1]));
    EXPECT_EQ(pathsOf(group), std::vector<std::string>{paths[1]});
    EXPECT_EQ(result.report,
              QStringLiteral("%1 deleted\n%2 was not deleted: it is no longer the file that was "
                             "listed\n")
                      .arg(qpath(paths[0]), qpath(paths[1])));
}

TEST_F(GroupDeletion, UnterminatedPathsAndCountsAreReadWithinTheirFields)
{
    QUILLON_FILEGROUP group{};
    // No path has a terminator, and the count is far past the slot capacity. Every read must stop
    // at its field's end and at QUILLON_MAX_CHANNELS.
    std::memset(group.szPath, 'x', sizeof group.szPath);
    group.nCount = 1000;
    const std::vector<int> all = tsr::FilesToDelete(group, -1);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(QUILLON_MAX_CHANNELS));
    // All slots hold the same bytes, so choosing slot 3 also lists every twin, which is all
    // QUILLON_MAX_CHANNELS slots.
    EXPECT_EQ(tsr::FilesToDelete(group, 3).size(), static_cast<std::size_t>(QUILLON_MAX_CHANNELS));
    const QString question = tsr::DeletionQuestion(group, {0});
    // The question shows an unterminated path cut to MAX_PATH characters.
    EXPECT_TRUE(question.startsWith(QStringLiteral("Channel1:") + QString(MAX_PATH, u'x') + u'\n'));
    EXPECT_TRUE(
            question.endsWith(QStringLiteral("\n\nAre you sure you want to delete these files?")));
    const tsr::DeletionResult result =
            tsr::DeleteGroupFiles(group, tsr::ListForDeletion(group, -1), qpath(m_dir.path()));
    // No such file exists, so nothing is removed. The count is still rewritten to the clamped
    // QUILLON_MAX_CHANNELS, and a negative count lists nothing.
    EXPECT_EQ(result.deleted, 0);
    EXPECT_EQ(group.nCount, QUILLON_MAX_CHANNELS);
    group.nCount = -5;
    EXPECT_TRUE(tsr::FilesToDelete(group, -1).empty());
}

// Every file item of the largest group has an id of its own, which no other command of the
// main window, the title bar or the pane menu uses.
TEST(GroupMenuCommands, FileItemsNeverCarryAnotherCommandsId)
{
    const std::set<WPARAM> others = {CTessaroDlg::kCmdRemoveGroup,
                                     CTessaroDlg::kCmdDeleteGroupFiles,
                                     CTessaroDlg::kCmdFileOpen,
                                     CTessaroDlg::kCmdFindFile,
                                     CDlgTop::kCmdConfig,
                                     CDlgTop::kCmdAbout,
                                     CDlgTop::kCmdUserList,
                                     tsr::kCmdOneWindow,
                                     tsr::kCmdFourWindows,
                                     tsr::kCmdNineWindows,
                                     tsr::kCmdSettings,
                                     tsr::kCmdFilmFill,
                                     tsr::kCmdFilmOriginal,
                                     tsr::kCmdMirror,
                                     tsr::kCmdMirrorAll,
                                     tsr::kCmdFullScreen,
                                     tsr::kCmdFilm16x9,
                                     tsr::kCmdFilm4x3};
    // An insert that fails means two slots share one command id.
    std::set<WPARAM> seen;
    for (int slot = 0; slot < QUILLON_MAX_CHANNELS; ++slot) {
        const WPARAM command = CTessaroDlg::FileCommand(slot);
        EXPECT_EQ(others.count(command), 0u) << slot;
        EXPECT_TRUE(seen.insert(command).second) << slot;
        // FileCommand and SlotOfCommand must round-trip for every slot.
        EXPECT_EQ(CTessaroDlg::SlotOfCommand(command), slot);
    }
    // The pane menu's file items are the first nine.
    for (int pane = 0; pane < CDlgVideo::kPaneCount; ++pane) {
        EXPECT_EQ(CTessaroDlg::FileCommand(pane),
                  static_cast<WPARAM>(tsr::kCmdDeleteFileFirst + pane));
    }
    for (WPARAM other : others) {
        // Ids of other commands map to no slot.
        EXPECT_EQ(CTessaroDlg::SlotOfCommand(other), -1) << other;
    }
    // A slot past the last channel gets no command, shown by 0.
    EXPECT_EQ(CTessaroDlg::FileCommand(QUILLON_MAX_CHANNELS), 0u);
}

} // namespace
