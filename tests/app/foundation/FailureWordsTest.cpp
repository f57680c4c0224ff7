// The words of a failed write: the reason found from the failure and from the file's folder, and
// the whole-file write that tells its errno and leaves no partial file.
#include "CLanguage.h"
#include "failure_words.h"
#include "foundation_env.h"
#include "path_bytes.h"
#include "run_unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path &path)
{
    return PathFromBytes(path.string());
}

class FailureWords : public FoundationTest {};

TEST_F(FailureWords, AFailedWriteSaysWhy)
{
    fs::create_directories(root() / "folder");
    std::ofstream(root() / "file") << "x";
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
    const QByteArray picture(300000, 'p');

    struct Case {
        const char *name;
        fs::path path;
        int error;     // what the write answers
        QString words; // the reason told
    };

    const Case cases[] = {
            {"missing folder", root() / "gone" / "still.jpg", ENOENT, LangText(20913)},
            {"a file where the folder should be", root() / "file" / "still.jpg", ENOTDIR,
             LangText(20913)},
            // Refused at once: nobody reads the pipe.
            {"a pipe under the name", root() / "pipe", ENXIO, LangText(20960)},
            // Only a file is written: a device, a link or a folder under the name is not.
            {"a device under the name", "/dev/full", ENXIO, LangText(20960)},
            {"a link under the name", root() / "link", ELOOP, LangText(20960)},
            {"a folder under the name", root() / "folder", EISDIR, LangText(20960)},
    };
    fs::create_symlink(root() / "target", root() / "link");
    std::ofstream(root() / "target") << "kept";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = qpath(c.path);
        EXPECT_EQ(WriteWholeFile(path, picture), c.error);
        EXPECT_EQ(WriteFailureReason(path, c.error), c.words);
    }
    EXPECT_TRUE(fs::exists("/dev/full"));
    EXPECT_TRUE(fs::is_symlink(root() / "link"));
    EXPECT_EQ(fs::file_size(root() / "target"), 4u);
    EXPECT_TRUE(fs::is_fifo(root() / "pipe"));
    EXPECT_EQ(WriteFailureReason(qpath(root() / "folder" / "a"), ENOSPC), LangText(20916));
    // A writer that tells no errno: the folder tells.
    EXPECT_EQ(WriteFailureReason(qpath(root() / "gone" / "report.pdf"), 0), LangText(20913));
    // Nothing to blame: the system's own words.
    EXPECT_EQ(WriteFailureReason(qpath(root() / "folder" / "a"), 0),
              QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_EQ(WriteFailureReason(qpath(root() / "folder" / "a"), EFBIG),
              QString::fromLocal8Bit(std::strerror(EFBIG)));

    // Written whole.
    const QString written = qpath(root() / "folder" / "still.jpg");
    EXPECT_EQ(WriteWholeFile(written, picture), 0);
    EXPECT_EQ(fs::file_size(root() / "folder" / "still.jpg"), 300000u);
}

TEST_F(FailureWords, AFolderTheUserMayNotWriteIsSaidAsSuch)
{
    const fs::path folder = root() / "locked";
    fs::create_directories(folder);
    runUnprivileged(root(), [&] {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        const QString path = qpath(folder / "still.jpg");
        const int error = WriteWholeFile(path, "picture");
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(WriteFailureReason(path, error), LangText(20914));
        EXPECT_EQ(WriteFailureReason(path, 0), LangText(20914));
        EXPECT_FALSE(fs::exists(folder / "still.jpg"));
    });
}

// A small disk of its own (a memory file system), full or write-protected.
TEST_F(FailureWords, AFullOrWriteProtectedDiskIsSaidAsSuch)
{
    const fs::path full = root() / "full";
    const fs::path protectedDisk = root() / "protected";
    fs::create_directories(full);
    fs::create_directories(protectedDisk);
    if (::mount("tessaro-test", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no memory file system can be mounted here: " << std::strerror(errno);
    }
    const bool readOnly =
            ::mount("tessaro-test", protectedDisk.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    // Unmounted however the test ends.
    const std::unique_ptr<void, std::function<void(void *)>> unmount(this, [&](void *) {
        ::umount(full.c_str());
        if (readOnly) {
            ::umount(protectedDisk.c_str());
        }
    });

    const QString path = qpath(full / "converted.avi");
    const int error = WriteWholeFile(path, QByteArray(200000, 'v'));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(WriteFailureReason(path, error), LangText(20916));
    // No partial file takes the space, and a writer that tells nothing gets the same words.
    EXPECT_FALSE(fs::exists(full / "converted.avi"));
    EXPECT_EQ(WriteFailureReason(path, 0), LangText(20916));
    if (readOnly) {
        const QString inProtected = qpath(protectedDisk / "still.jpg");
        const int refused = WriteWholeFile(inProtected, "picture");
        EXPECT_EQ(refused, EROFS);
        EXPECT_EQ(WriteFailureReason(inProtected, refused), LangText(20915));
        EXPECT_EQ(WriteFailureReason(inProtected, 0), LangText(20915));
    }
}

// With a home that does not exist and the private log folder's name taken (a link, a file,
// another user's folder), no folder keeps the log files: one line on the standard error names
// the folders refused and why. A home that keeps them, or a free private name, says nothing.
TEST_F(FailureWords, WhenNoFolderCanKeepTheLogsOneLineSaysWhichWereRefusedAndWhy)
{
    // The folder of temporary files is the system's kind: anyone may make a name in it. It and
    // the installed program's folder stay the superuser's.
    char pattern[] = "/tmp/tsr-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::unique_ptr<char, void (*)(char *)> removed(pattern,
                                                          [](char *p) { fs::remove_all(p); });
    const fs::path shared = pattern;
    const fs::path temp = shared / "tmp";
    fs::create_directories(temp);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    const fs::path program = shared / "installed";
    fs::create_directories(program);
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path work = root() / "work";
    fs::create_directories(work);
    const ScopedEnv tmpdir("TMPDIR", temp.string());
    const ScopedEnv home("HOME", "/nonexistent");
    const ScopedEnv state("XDG_STATE_HOME", "");
    const unsigned user = ::geteuid() == 0 ? kUnprivilegedId : ::geteuid();
    const fs::path named = temp / ("tessaro." + std::to_string(user));

    struct Case {
        const char *what;
        std::function<void()> plant;
        int reason; // 0: the private folder keeps the logs and nothing is said
    };

    std::vector<Case> cases = {
            {"a link", [&] { fs::create_directory_symlink(work, named); }, 20992},
            {"a file", [&] { std::ofstream(named) << "x"; }, 20993},
            {"nothing: the private folder is made", [] {}, 0},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's folder",
                         [&] {
                             fs::create_directory(named);
                             fs::permissions(named, fs::perms::owner_all,
                                             fs::perm_options::replace);
                         },
                         20994});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(named);
        c.plant();
        int ends[2] = {-1, -1};
        ASSERT_EQ(::pipe(ends), 0);
        runUnprivileged(root(), [&] { TellRefusedLogFolders(ends[1], program.string() + "/"); });
        ::close(ends[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            said.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(ends[0]);
        const QString expected =
                c.reason == 0
                        ? QString()
                        : LangText(20990).arg(
                                  QStringLiteral("/nonexistent/.local/state/tessaro/ (%1); %2 (%3)")
                                          .arg(LangText(20991), qpath(named), LangText(c.reason))) +
                                  "\n";
        EXPECT_EQ(QString::fromStdString(said), expected);
        EXPECT_TRUE(fs::is_empty(work));
    }

    // A home that keeps the logs says nothing.
    const ScopedEnv own("XDG_STATE_HOME", (root() / "state").string());
    fs::remove_all(named);
    fs::create_directory_symlink(work, named);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    TellRefusedLogFolders(ends[1], program.string() + "/");
    ::close(ends[1]);
    char buffer[16];
    EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 0);
    ::close(ends[0]);
}

} // namespace
} // namespace tsr::test
