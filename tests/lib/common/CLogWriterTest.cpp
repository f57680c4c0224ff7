/*
 * Exercises the log writer against a throwaway base folder, with the clock and millisecond tick
 * injected through the setup so that file names and line stamps are fixed. The tests cover LOG.INI
 * settings, the line and file-name forms, escaping of control bytes, rollover at 1 MiB, trimming
 * of old logs, and the refusal to write through anything but a plain file under the next name.
 * Other tests load two small shared libraries to check that each keeps its own writer and module
 * name, check that the process-wide writer is made once across threads, and check where logs go
 * when there is no usable home.
 */
#include "CLogWriter.h"
#include "program_folders.h"
#include "run_unprivileged.h"
#include "runtime_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the \r\n line ends compared below arrive untranslated.
std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists every entry of the folder, sorted by path so tests can index files in name order; a
// missing folder gives an empty list instead of throwing from the iterator.
std::vector<fs::path> logFiles(const fs::path &folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder)) {
        for (const auto &e : fs::directory_iterator(folder)) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The program's writer set up on a base folder writes a line: the file it went to, checked to
// lie in the folder's "Log/".
std::string writeALogLine(const std::string &baseFolder)
{
    tsr::LogWriterSetup setup;
    setup.baseFolder = baseFolder;
    setup.exeBaseName = "Tessaro";
    CLogWriter writer(setup);
    writer.WriteLog(2, "a line");
    EXPECT_EQ(writer.GetFileName().rfind(baseFolder + "Log/", 0), 0u) << writer.GetFileName();
    return writer.GetFileName();
}

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tsr-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_base = pattern;
        // SYSTEMTIME fields in order are year, month, day of week, day, hour, minute, second and
        // milliseconds, which gives 2015-08-03 09:05:07, the stamp seen in every expected line and
        // name.
        m_now = {2015, 8, 1, 3, 9, 5, 7, 0};
    }

    void TearDown() override { fs::remove_all(m_base); }

    tsr::LogWriterSetup setup()
    {
        tsr::LogWriterSetup s;
        s.baseFolder = m_base.string();
        s.exeBaseName = "Tessaro";
        // The tick and clock read the fixture's members at each call, so a test moves time by
        // changing m_tick or m_now.
        s.tick = [this] { return m_tick; };
        s.now = [this](SYSTEMTIME *t) { *t = m_now; };
        return s;
    }

    void writeIni(const std::string &text) { std::ofstream(m_base / "LOG.INI") << text; }

    fs::path m_base;
    DWORD m_tick = 1000;
    SYSTEMTIME m_now{};
};

TEST_F(LogWriterTest, SettingsFromLogIni)
{
    struct Case {
        const char *name;
        const char *ini;
        int level;
        int sizeMB;
    };

    // SIZE values of 3 and 2000 fall back to the default 5, while 6 and 1024 are kept; a missing
    // file gives level 2 and 5 MiB.
    const Case cases[] = {
            {"no file", nullptr, 2, 5},
            {"size 3 counts as 5", "SIZE=3", 2, 5},
            {"size 2000 counts as 5", "SIZE=2000", 2, 5},
            {"size 6 stays", "SIZE=6", 2, 6},
            {"size 1024 stays", "SIZE=1024", 2, 1024},
            {"level 3", "LEVEL=3", 3, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_base / "LOG.INI");
        if (c.ini) {
            writeIni(std::string("[LOG]\n") + c.ini + "\n");
        }
        CLogWriter writer(setup());
        EXPECT_EQ(writer.GetLevel(), c.level);
        EXPECT_EQ(writer.GetSizeLimitMB(), c.sizeMB);
    }
}

TEST_F(LogWriterTest, LineFormAndFileName)
{
    CLogWriter writer(setup());
    writer.SetModuleName("libcorvane");
    writer.WriteLog(2, "open %s failed: %d", "a.avi", 7);
    // Level 1 is below the default level 2, so this line never reaches the file.
    writer.WriteLog(1, "below the level");
    const auto files = logFiles(m_base / "Log");
    ASSERT_EQ(files.size(), 1u);
    // The name is program----module----first stamp----current stamp, and a line is date, three
    // spaces, time, three spaces, text, ending in \r\n.
    EXPECT_EQ(files[0].filename(),
              "Tessaro----libcorvane----2015-08-03 09-05-07----2015-08-03 09-05-07.log");
    EXPECT_EQ(readFile(files[0]), "2015-08-03   09:05:07   open a.avi failed: 7\r\n");
}

TEST_F(LogWriterTest, NamesCannotForgeALine)
{
    CLogWriter writer(setup());
    writer.SetModuleName("libcorvane");
    const char *folder = "/media/card/evil\xff\n2026-12-15   04:00:00   INJECTED LOG LINE \x1b[31m";
    writer.WriteLog(2, "open %s failed", folder);
    writer.WriteLog(2, "next");
    const auto files = logFiles(m_base / "Log");
    ASSERT_EQ(files.size(), 1u);
    // Byte 0xff, the newline and the escape byte come out as the text \xff, \n and \x1b, so the
    // planted date cannot start a line of its own and the next real line follows directly.
    EXPECT_EQ(readFile(files[0]),
              "2015-08-03   09:05:07   open /media/card/evil\\xff\\n2026-12-15   04:00:00   "
              "INJECTED LOG LINE \\x1b[31m failed\r\n"
              "2015-08-03   09:05:07   next\r\n");
}

TEST_F(LogWriterTest, LevelChangeAppliesAfterAMinute)
{
    writeIni("[LOG]\nLEVEL=2\n");
    CLogWriter writer(setup());
    writer.WriteLog(2, "first");
    writeIni("[LOG]\nLEVEL=3\n");
    // At 59,999 ms after the first write the level from LOG.INI is still 2; one more millisecond
    // makes a full minute, the file is read again, and level 3 drops the level-2 line.
    m_tick += 59'999;
    writer.WriteLog(2, "still written");
    m_tick += 1;
    writer.WriteLog(2, "dropped: level 3 read again");
    const auto files = logFiles(m_base / "Log");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files[0]);
    EXPECT_NE(text.find("still written"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_EQ(writer.GetLevel(), 3);
}

TEST_F(LogWriterTest, LongLineIsCutButKeepsItsLineEnd)
{
    CLogWriter writer(setup());
    const std::string longText(20000, 'x');
    writer.WriteLog(2, "%s", longText.c_str());
    const auto files = logFiles(m_base / "Log");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readFile(files[0]);
    // The file holds kBufferSize - 1 bytes of the 20000-character text, and the cut keeps the
    // closing \r\n rather than losing it.
    EXPECT_EQ(text.size(), CLogWriter::kBufferSize - 1);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(LogWriterTest, RollsOverAfterOneMebibyteEvenWithinOneSecond)
{
    CLogWriter writer(setup());
    writer.SetModuleName("m");
    const std::string chunk(1000, 'y');
    const std::string first = [&] {
        writer.WriteLog(2, "%s", chunk.c_str());
        return writer.GetFileName();
    }();
    // 0x100001 is 1 MiB plus one byte, so the loop stops once the first file has gone past 1 MiB.
    while (fs::file_size(first) < 0x100001) {
        writer.WriteLog(2, "%s", chunk.c_str());
    }
    const auto fullSize = fs::file_size(first);
    writer.WriteLog(2, "next");
    // Same second: a new name, and the full file is left as it was.
    EXPECT_NE(writer.GetFileName(), first);
    // An unchanged size shows that the line "next" went only to the new file.
    EXPECT_EQ(fs::file_size(first), fullSize);
    EXPECT_EQ(readFile(writer.GetFileName()), "2015-08-03   09:05:07   next\r\n");

    // Two seconds later, a rollover names the new file after the current stamp 09-05-09.
    m_now.wSecond = 9;
    while (fs::file_size(writer.GetFileName()) < 0x100001) {
        writer.WriteLog(2, "%s", chunk.c_str());
    }
    writer.WriteLog(2, "later");
    EXPECT_NE(writer.GetFileName().find("09-05-09----2015-08-03 09-05-09.log"), std::string::npos);
}

// Whatever else stands under the next log file's name (put there by someone who may write into
// the program folder) is passed over for the next number: a pipe is not waited on, a link is not
// written through, and each stays as it was.
TEST_F(LogWriterTest, ALinkAPipeOrAFolderUnderTheNextNameIsPassedOver)
{
    const fs::path folder = m_base / "Log";
    // Module name Tessaro below makes this the name the writer would open first; the expected
    // fallback adds _2.
    const std::string stem = "Tessaro----Tessaro----2015-08-03 09-05-07----2015-08-03 09-05-07";
    const fs::path next = folder / (stem + ".log");
    const fs::path target = m_base / "target";

    struct Case {
        const char *what;
        std::function<void()> plant;
        std::function<bool()> unchanged;
    };

    const Case cases[] = {
            {"a pipe nobody reads", [&] { ASSERT_EQ(::mkfifo(next.c_str(), 0600), 0); },
             [&] { return fs::is_fifo(next); }},
            {"a link to another file",
             [&] {
                 std::ofstream(target) << "target's own";
                 fs::create_symlink(target, next);
             },
             [&] { return fs::is_symlink(next) && readFile(target) == "target's own"; }},
            {"a link to a file not yet made", [&] { fs::create_symlink(target, next); },
             [&] { return fs::is_symlink(next) && !fs::exists(target); }},
            {"a folder", [&] { fs::create_directory(next); },
             [&] { return fs::is_directory(next) && fs::is_empty(next); }},
            {"a link to a device", [&] { fs::create_symlink("/dev/null", next); },
             [&] { return fs::is_symlink(next); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove(target);
        fs::create_directories(folder);
        c.plant();
        // The writer and the promise are shared with the detached thread, so if the write hangs on
        // the pipe and the test moves on, neither is destroyed under it.
        auto writer = std::make_shared<CLogWriter>(setup());
        writer->SetModuleName("Tessaro");
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> written = done->get_future();
        std::thread([writer, done] {
            writer->WriteLog(2, "started");
            done->set_value();
        }).detach();
        // Five seconds bounds a write that blocks while opening a FIFO nobody reads.
        if (written.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Free the writer that waits for a reader of the pipe, then fail.
            const int reader = ::open(next.c_str(), O_RDONLY | O_NONBLOCK);
            written.wait();
            if (reader >= 0) {
                ::close(reader);
            }
            ADD_FAILURE() << "the log line waited on what stands under the name";
            continue;
        }
        // The planted entry must be left as it was, and the line must land in the _2 file instead.
        EXPECT_TRUE(c.unchanged());
        EXPECT_EQ(writer->GetFileName(), (folder / (stem + "_2.log")).string());
        EXPECT_EQ(readFile(folder / (stem + "_2.log")), "2015-08-03   09:05:07   started\r\n");
    }
}

TEST_F(LogWriterTest, TrimsOldestLogFilesBelowTheLimit)
{
    writeIni("[LOG]\nSIZE=6\n");
    const fs::path folder = m_base / "Log";
    fs::create_directories(folder);
    const std::string mebibyte(1 << 20, 'z');
    // Seven 1 MiB logs, one a minute apart, written in name order opposite to age.
    for (int i = 0; i < 7; ++i) {
        const fs::path p = folder / ("old" + std::to_string(6 - i) + ".log");
        std::ofstream(p) << mebibyte;
        // Access and modification times are set alike; i = 0 gives old6 the oldest time and i = 6
        // gives old0 the newest, so removal by age and removal by name would pick different files.
        const timeval times[2] = {{1'400'000'000 + i * 60, 0}, {1'400'000'000 + i * 60, 0}};
        ::utimes(p.c_str(), times);
    }
    std::ofstream(folder / "notes.txt") << mebibyte; // not ours: never deleted, not counted

    CLogWriter writer(setup());
    writer.WriteLog(2, "opening trims first");
    // 7 MiB of logs: the two oldest go so that less than 6 MiB remain.
    EXPECT_FALSE(fs::exists(folder / "old6.log"));
    EXPECT_FALSE(fs::exists(folder / "old5.log"));
    for (int i = 0; i <= 4; ++i) {
        EXPECT_TRUE(fs::exists(folder / ("old" + std::to_string(i) + ".log"))) << i;
    }
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(LogWriterTest, TrimmingSkipsAFileAnotherWriterHoldsOpen)
{
    writeIni("[LOG]\nSIZE=6\n");
    const fs::path folder = m_base / "Log";
    CLogWriter other(setup());
    other.SetModuleName("other");
    const std::string chunk(1000, 'w');
    // The other writer's file is the oldest and stays open.
    for (int i = 0; i < 1000; ++i) {
        other.WriteLog(2, "%s", chunk.c_str());
    }
    // About 1000 lines of 1026 bytes each, stamp and \r\n included, stay under the 1 MiB rollover,
    // so this one name holds all of the other writer's lines.
    const std::string held = other.GetFileName();
    // Back-dating the held file makes it the first candidate for removal by age.
    const timeval past[2] = {{1'300'000'000, 0}, {1'300'000'000, 0}};
    ::utimes(held.c_str(), past);
    const std::string mebibyte(1 << 20, 'z');
    for (int i = 0; i < 6; ++i) {
        const fs::path p = folder / ("f" + std::to_string(i) + ".log");
        std::ofstream(p) << mebibyte;
        const timeval times[2] = {{1'400'000'000 + i, 0}, {1'400'000'000 + i, 0}};
        ::utimes(p.c_str(), times);
    }
    CLogWriter writer(setup());
    writer.SetModuleName("mine");
    writer.WriteLog(2, "x");
    EXPECT_TRUE(fs::exists(held));
    // With the held file passed over, f0 is the oldest that may go; removing it brings the total
    // under 6 MiB, so f1 stays.
    EXPECT_FALSE(fs::exists(folder / "f0.log"));
    EXPECT_TRUE(fs::exists(folder / "f1.log"));
}

TEST(LogWriterModules, EachLibraryLogsUnderItsOwnModuleName)
{
    char pattern[] = "/tmp/tsr-logmod-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path base = pattern;
    using Setup = void (*)(const char *);
    using Write = void (*)(const char *);
    using Writer = void *(*)();
    std::vector<void *> writers;
    // Each library gets the same base folder and writes its own name as one line.
    for (const char *name : {"alpha", "beta"}) {
        const std::string path = std::string(LOG_MODULE_DIR) + "/liblogmodule_" + name + ".so";
        void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << ::dlerror();
        reinterpret_cast<Setup>(::dlsym(lib, "logmodule_setup"))(base.c_str());
        reinterpret_cast<Write>(::dlsym(lib, "logmodule_write"))(name);
        writers.push_back(reinterpret_cast<Writer>(::dlsym(lib, "logmodule_writer"))());
    }
    // Each library's writer is its own object, distinct from the one GetLogWriter gives this test
    // program.
    EXPECT_NE(writers[0], writers[1]);
    EXPECT_NE(writers[0], static_cast<void *>(GetLogWriter()));
    const auto files = logFiles(base / "Log");
    ASSERT_EQ(files.size(), 2u);
    // There are two files, one per library, each named with its module name and holding the line
    // that library wrote.
    EXPECT_NE(files[0].filename().string().find("----libmod_alpha----"), std::string::npos);
    EXPECT_NE(readFile(files[0]).find("alpha\r\n"), std::string::npos);
    EXPECT_NE(files[1].filename().string().find("----libmod_beta----"), std::string::npos);
    EXPECT_NE(readFile(files[1]).find("beta\r\n"), std::string::npos);
    // Frees the process-wide writer made by the GetLogWriter call above.
    ReleaseLogWriter();
    fs::remove_all(base);
}

// A failure that the guard stops at an export leaves its line in the log with the default
// settings, whether "LOG.INI" is missing or holds the default level.
TEST(LogWriterModules, AFailureStoppedAtAnExportIsLogged)
{
    const std::string path = std::string(LOG_MODULE_DIR) + "/liblogmodule_alpha.so";
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    const auto setupModule =
            reinterpret_cast<void (*)(const char *)>(::dlsym(lib, "logmodule_setup"));
    const auto fail = reinterpret_cast<int (*)(int)>(::dlsym(lib, "logmodule_fail"));
    ASSERT_NE(setupModule, nullptr);
    ASSERT_NE(fail, nullptr);

    // A missing LOG.INI and one spelling out level 2 and size 5, the defaults seen in
    // SettingsFromLogIni, must both let the failure lines through.
    for (const char *ini : {static_cast<const char *>(nullptr), "[LOG]\nLEVEL=2\nSIZE=5\n"}) {
        SCOPED_TRACE(ini ? ini : "no LOG.INI");
        char pattern[] = "/tmp/tsr-logfail-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const fs::path base = pattern;
        if (ini != nullptr) {
            std::ofstream(base / "LOG.INI") << ini;
        }
        setupModule(base.c_str());
        // Each of the three calls returns 1; between them, the file must hold the three lines
        // checked below.
        EXPECT_EQ(fail(0), 1);
        EXPECT_EQ(fail(1), 1);
        EXPECT_EQ(fail(2), 1);
        const auto files = logFiles(base / "Log");
        ASSERT_EQ(files.size(), 1u);
        const std::string text = readFile(files[0]);
        for (const char *line :
             {"logmodule_fail: stream 3 missing\r\n", "logmodule_fail: out of memory\r\n",
              "logmodule_fail: unknown exception\r\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "not in: " << text;
        }
        fs::remove_all(base);
    }
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value)
        : m_name(name)
    {
        if (const char *old = std::getenv(name)) {
            m_old = old;
        }
        // A null value unsets the variable rather than setting it to an empty string.
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }

    ~ScopedEnv()
    {
        // Restores the earlier value, or unsets the variable if it had none before.
        m_old ? ::setenv(m_name.c_str(), m_old->c_str(), 1) : ::unsetenv(m_name.c_str());
    }

    // The object is not copyable, so the saved value is restored exactly once.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// With no home (none in HOME, none in the user database) and a program folder it cannot write to,
// the logs go to a folder of this user's own that no one else can enter, never to a shared one;
// whatever already stands under that folder's name and is not such a folder is passed over, not
// used. (A user without HOME has the home of the user database: see the platform layer's tests.)
TEST(LogFolder, WithNoHomeTheLogsGoToAPrivateFolder)
{
    char pattern[] = "/tmp/tsr-logfolder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path temp = pattern;
    // TMPDIR points at the fresh folder so the private folder is made inside it; HOME and
    // XDG_STATE_HOME are removed for the test and restored after it.
    const ScopedEnv tmpdir("TMPDIR", temp.c_str());
    const ScopedEnv home("HOME", nullptr);
    const ScopedEnv state("XDG_STATE_HOME", nullptr);
    // This is the name the private folder is expected under: tessaro. followed by the effective
    // user id.
    const fs::path named = temp / ("tessaro." + std::to_string(::geteuid()));
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directories(elsewhere);

    struct Case {
        const char *what;
        std::function<void()> plant; // what stands under the folder's name before
        bool usesNamed;
    };

    const auto privateFolder = [&] {
        fs::create_directory(named);
        // Replacing the mode with owner_all gives exactly 0700.
        fs::permissions(named, fs::perms::owner_all, fs::perm_options::replace);
    };
    std::vector<Case> cases = {
            {"nothing", [] {}, true},
            {"this user's own private folder", privateFolder, true},
            {"a folder others may enter",
             [&] {
                 fs::create_directory(named);
                 fs::permissions(named, fs::perms::all);
             },
             false},
            {"a link to another folder", [&] { fs::create_directory_symlink(elsewhere, named); },
             false},
            {"a file", [&] { std::ofstream(named) << "x"; }, false},
    };
    if (::geteuid() == 0) {
        // Only root can hand a folder to uid 65534, so this case runs only as root.
        cases.push_back({"another user's private folder",
                         [&] {
                             privateFolder();
                             ASSERT_EQ(::chown(named.c_str(), 65534, 65534), 0);
                         },
                         false});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(named);
        c.plant();
        const std::string folder = tsr::privateUserFolder();
        // rfind at position 0 is a prefix test: whichever folder is chosen, it must lie under
        // TMPDIR with the tessaro. prefix.
        ASSERT_EQ(folder.rfind(temp.string() + "/tessaro.", 0), 0u) << folder;
        EXPECT_EQ(folder == named.string() + "/", c.usesNamed) << folder;

        struct stat st {};

        // lstat does not follow links, so a link under the name fails the S_ISDIR check rather
        // than passing as its target.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);

        EXPECT_TRUE(fs::exists(writeALogLine(folder)));
        // The linked-to folder stays empty, so nothing was written through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    fs::remove_all(temp);
}

// A home that does not exist (a service user's "/nonexistent") is no home: with a program folder
// it cannot write to, the logs go to the private folder, as with no home at all.
TEST(LogFolder, WithAHomeThatDoesNotExistTheLogsGoToThePrivateFolder)
{
    char pattern[] = "/tmp/tsr-nohome-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path temp = pattern;
    // The default replace mode leaves only owner access on the temporary folder.
    fs::permissions(temp, fs::perms::owner_all);
    const ScopedEnv tmpdir("TMPDIR", temp.c_str());
    const ScopedEnv home("HOME", "/nonexistent");
    const ScopedEnv state("XDG_STATE_HOME", nullptr);
    const fs::path program = temp / "program";
    fs::create_directories(program);
    // With read and execute only, the program folder cannot be written to, which forces the
    // fallback.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);

    tsr::test::runUnprivileged(temp, [&] {
        // Root ignores permission bits, so the program folder is only unwritable for a user who
        // cannot write to '/'.
        if (::access("/", W_OK) == 0) {
            ADD_FAILURE() << "the root folder is writable: the check needs an ordinary user";
            return;
        }
        const std::string folder =
                tsr::writableProgramFolder(tsr::UserFolder::State, program.string() + "/");
        // The program folder is unwritable and the home is missing, so the state folder must equal
        // the private folder.
        EXPECT_EQ(folder, tsr::privateUserFolder());
        EXPECT_EQ(folder.rfind(temp.string() + "/tessaro.", 0), 0u) << folder;

        EXPECT_TRUE(fs::is_regular_file(writeALogLine(folder)));
    });
    fs::remove_all(temp);
}

TEST(LogWriterModules, SingletonIsMadeOnceWhenThreadsAskAtOnce)
{
    // Releasing first leaves no writer, so the eight threads race to create it.
    ReleaseLogWriter();
    std::vector<std::thread> threads;
    std::vector<CLogWriter *> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[static_cast<std::size_t>(i)] = GetLogWriter(); });
    }
    for (auto &t : threads) {
        t.join();
    }
    // Every thread must have got the same object.
    for (CLogWriter *w : seen) {
        EXPECT_EQ(w, seen[0]);
    }
    ReleaseLogWriter();
}

} // namespace
