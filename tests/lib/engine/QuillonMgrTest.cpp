// The plug-in host on a tree of fake plug-ins: discovery, order, refusals, routing of checks,
// searches and opens, and unloading; then the same through libcorvane's exports.

#include "CLogWriter.h"
#include "CQuillon.h"
#include "CQuillonMgr.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

using tsr::test::FakePluginTree;
using Names = std::vector<std::string>;

class QuillonMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log writer's base folder is set before LoadPlugins so that the load messages land in
        // the tree's folder, where readLogs(tree.path()) later finds them.
        GetLogWriter()->SetBaseFolder(tree.folder().c_str());
        manager.LoadPlugins(tree.folder());
    }

    void TearDown() override
    {
        // Plug-ins are unloaded before the log writer is released. After
        // UnloadingReleasesEveryPluginInRegistryOrder this runs a second time on an already empty
        // registry.
        manager.UnloadPlugins();
        ReleaseLogWriter();
    }

    FakePluginTree tree;
    CQuillonMgr manager;
};

TEST_F(QuillonMgrTest, RegistersByFileNameInByteOrderAndSkipsWhatCannotServe)
{
    // Upper case sorts before lower case; the duplicate name, the library without an entry
    // point, the file that is no library and the over-long name are not registered.
    EXPECT_EQ(manager.Names(), (Names{"libquillon_B.so", "libquillon_a.so", "libquillon_e.so"}));

    // Each library found was initialised once; the second "libquillon_a.so" was initialised and
    // released again, the refused ones never initialised.
    EXPECT_EQ(tree.callers("Initialize"), (Names{"B", "a", "a2", "e"}));
    // "a2" is the caller name of the second library named "libquillon_a.so". It was initialised at
    // load and released at once, so it is the only UnInitialize before unloading.
    EXPECT_EQ(tree.callers("UnInitialize"), (Names{"a2"}));

    const std::string logs = tsr::test::readLogs(tree.path());
    // The manager's messages are checked in the log files under the tree, not in any return value.
    EXPECT_NE(logs.find("libquillon_d.so Load Fail lError:"), std::string::npos) << logs;
    EXPECT_NE(logs.find("libquillon_c.so lacks QUILLON_FESeekIFrame, not loaded"),
              std::string::npos)
            << logs;
    // Names are limited to 47 characters, which with the terminator fill the 48 bytes of a
    // CORVANE_PLUGINNAME.
    EXPECT_NE(logs.find(tsr::test::tooLongPluginName() + ": plug-in name longer than 47"),
              std::string::npos)
            << logs;
}

// Plug-ins are asked in registry order (B, a, e) until one answers 0 (found) or 3 (hand-over);
// answers 1, 2 and 4 move on to the next one.
TEST_F(QuillonMgrTest, FolderCheckGoesToTheFirstAnswerZeroOrThree)
{
    struct Case {
        const char *name;
        const char *answers;
        int code;
        const char *winner; // nullptr: the buffer stays as it was
        Names asked;
    };

    // Third case traced: B answers 1 and is passed over, a answers 3, so the search stops with
    // code 3 and e is never asked. In the last case no plug-in answers 0 or 3, so all three are
    // asked and the manager returns 1.
    const Case cases[] = {
            {"a password refusal does not win",
             "B.folder=2;a.folder=0",
             0,
             "libquillon_a.so",
             {"B", "a"}},
            {"the first found wins", "B.folder=0;a.folder=0", 0, "libquillon_B.so", {"B"}},
            {"hand-over wins like a find",
             "B.folder=1;a.folder=3;e.folder=0",
             3,
             "libquillon_a.so",
             {"B", "a"}},
            {"nobody knows the folder", "B.folder=2;a.folder=4", 1, nullptr, {"B", "a", "e"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree.setAnswers(c.answers);
        tree.clearCalls();
        CORVANE_PLUGINNAME name;
        // The buffer is filled with '#' so that a missing terminator, or any write when no plug-in
        // wins, shows up in the checks below.
        std::memset(name, '#', sizeof name);
        QUILLON_TERMINALINFO terminal{};
        QUILLON_IONAME names{};
        EXPECT_EQ(manager.CheckFolder("/cards/one/", "pw", 1, 0, name, &terminal, &names), c.code);
        EXPECT_EQ(tree.callers("CheckFolder"), c.asked);
        if (c.winner != nullptr) {
            EXPECT_STREQ(name, c.winner);
            // The last byte is checked because the '#' fill would otherwise leave an unterminated
            // name.
            EXPECT_EQ(name[sizeof name - 1], '\0');
        } else {
            EXPECT_EQ(name[0], '#');
        }
    }
}

// Unlike the folder check, only 0 wins here: B's 3 does not stop the search, so a is asked and
// wins, and e is never asked.
TEST_F(QuillonMgrTest, FileNameCheckGoesToTheFirstAnswerZero)
{
    tree.setAnswers("B.file=3;a.file=0;e.file=0");
    CORVANE_PLUGINNAME name{};
    EXPECT_EQ(manager.CheckFileName("/cards/one/x.264", name), 0);
    EXPECT_STREQ(name, "libquillon_a.so");
    EXPECT_EQ(tree.callers("CheckFileName"), (Names{"B", "a"}));

    // With no answers set no plug-in claims the file, and the manager returns 1.
    tree.setAnswers("");
    EXPECT_EQ(manager.CheckFileName("/cards/one/x.txt", name), 1);
}

// Each callback appends one value to the Names vector passed as the user pointer, so the test can
// see which plug-in called back and how often.
int STDCALL onGroup(QUILLON_FILEGROUP *group, void *user)
{
    static_cast<Names *>(user)->push_back(group->szPath[0]);
    return 0;
}

void STDCALL onDay(QUILLON_DAYINFO *day, void *user)
{
    static_cast<Names *>(user)->push_back(day->szPath);
}

void STDCALL onEvent(QUILLON_EVENTINFO *event, void *user)
{
    static_cast<Names *>(user)->push_back(std::to_string(event->nEventCode));
}

TEST_F(QuillonMgrTest, SearchesGoToTheNamedPluginOnly)
{
    tree.setAnswers("a.search=7");
    Names seen;
    // The named plug-in's own return code, here 7, is passed back unchanged. B's event search
    // still calls back once with event code 1001 while returning 1.
    EXPECT_EQ(manager.SearchFile("/f/", "libquillon_a.so", &seen, onGroup), 7);
    EXPECT_EQ(manager.SearchDay("/f/", "libquillon_a.so", &seen, onDay), 7);
    EXPECT_EQ(manager.SearchEvent("/f/", "libquillon_B.so", &seen, onEvent), 1);
    EXPECT_EQ(seen, (Names{"/f/a", "/f/a", "1001"}));

    // The name must match exactly, case included.
    seen.clear();
    // Names that differ in case, lack the suffix, are empty, or are the refused duplicate's caller
    // name match no registry entry. Each call returns 1 without any callback.
    for (const char *unknown : {"libquillon_A.so", "libquillon_a", "", "libquillon_a2.so"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(manager.SearchFile("/f/", unknown, &seen, onGroup), 1);
        EXPECT_EQ(manager.SearchDay("/f/", unknown, &seen, onDay), 1);
        EXPECT_EQ(manager.SearchEvent("/f/", unknown, &seen, onEvent), 1);
    }
    EXPECT_EQ(manager.SearchFile("/f/", nullptr, &seen, onGroup), 1);
    EXPECT_TRUE(seen.empty());

    // A caller's name buffer without a terminator is read within its 48 bytes.
    CORVANE_PLUGINNAME unterminated;
    std::memset(unterminated, 'x', sizeof unterminated);
    // The buffer is 48 'x' bytes with no terminator. It matches nothing and must be compared only
    // within its size.
    EXPECT_EQ(manager.SearchFile("/f/", unterminated, &seen, onGroup), 1);

    const std::string logs = tsr::test::readLogs(tree.path());
    EXPECT_NE(logs.find("CQuillonMgr::SearchFile --- 1 libquillon_a.so"), std::string::npos);
    EXPECT_NE(logs.find("CQuillonMgr::SearchFile  ---- 2"), std::string::npos);
}

TEST_F(QuillonMgrTest, OpenFileByNameAndByAskingEveryPlugin)
{
    int result = 99;
    // A name not in the registry returns null without writing the result.
    EXPECT_EQ(manager.OpenFile("libquillon_x.so", "/f/1.264", 0, nullptr, 0, 0, &result), nullptr);
    EXPECT_EQ(result, 99) << "an unknown name leaves the caller's preset";

    tree.setAnswers("a.open=2");
    // The named plug-in's refusal code 2 is copied into the result, and no file object is
    // returned.
    EXPECT_EQ(manager.OpenFile("libquillon_a.so", "/f/1.264", 0, nullptr, 0, 0, &result), nullptr);
    EXPECT_EQ(result, 2);

    // Without a name every plug-in is asked in order; a password refusal ends the search even
    // though a later plug-in would open the file.
    tree.clearCalls();
    tree.setAnswers("B.open=1;a.open=2;e.open=0");
    EXPECT_EQ(manager.OpenFile(nullptr, "/f/1.264", 0, nullptr, 0, 0, &result), nullptr);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(tree.callers("FEOpenFile"), (Names{"B", "a"}));

    tree.setAnswers("B.open=1;a.open=1;e.open=0");
    // B and a answer 1, which lets the search go on, so e, the last plug-in, opens the file.
    CQuillon *file = manager.OpenFile(nullptr, "/f/1.264", 0, nullptr, 0, 0, &result);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(result, 0);
    // The file keeps the registry entity of the plug-in that opened it; the begin time and
    // duration come from e's answers.
    EXPECT_EQ(file->GetEntity(), manager.Find("libquillon_e.so"));
    EXPECT_EQ(file->GetBeginTime(), 123456789);
    EXPECT_EQ(file->GetDuration(), 60000);

    tree.clearCalls();
    // Close clears the handle, and delete then skips a second FECloseFile, as the caller list
    // shows.
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(file->GetHandle(), nullptr);
    delete file;
    EXPECT_EQ(tree.callers("FECloseFile"), (Names{"e"})) << "closed once, not again on delete";
}

TEST_F(QuillonMgrTest, WatermarkAnswersOfAnOpenedFile)
{
    tree.setAnswers("a.open=0;a.watermark=255");
    int result = 1;
    CQuillon *file = manager.OpenFile("libquillon_a.so", "/f/1.264", 0, nullptr, 0, 0, &result);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->HasWatermark(), -1) << "byte 90 read as a signed value";
    // The two buffers differ only in their first byte, yet one checks as 1 and the other as 0.
    const BYTE good[] = {'V', 1, 2};
    const BYTE bad[] = {'X', 1, 2};
    EXPECT_EQ(file->CheckWatermark(good, 3), 1);
    EXPECT_EQ(file->CheckWatermark(bad, 3), 0);
    delete file; // closes the file the owner left open
    EXPECT_EQ(tree.callers("FECloseFile"), (Names{"a"}));
}

TEST_F(QuillonMgrTest, UnloadingReleasesEveryPluginInRegistryOrder)
{
    tree.clearCalls();
    manager.UnloadPlugins();
    // a2 was already released at load, and e exports no UnInitialize, so only B and a are called,
    // in registry order.
    EXPECT_EQ(tree.callers("UnInitialize"), (Names{"B", "a"})) << "e has no UnInitialize";
    EXPECT_TRUE(manager.Names().empty());
    // These answers would claim both the folder and the file, but with an empty registry nobody is
    // asked and both checks return 1.
    tree.setAnswers("B.folder=0;B.file=0");
    CORVANE_PLUGINNAME name{};
    EXPECT_EQ(manager.CheckFolder("/f/", nullptr, 0, 0, name, nullptr, nullptr), 1);
    EXPECT_EQ(manager.CheckFileName("/f/1.264", name), 1);
}

TEST(QuillonMgr, NoPluginFolderLeavesTheRegistryEmpty)
{
    tsr::test::TempDir empty;
    CQuillonMgr manager;
    // Neither an empty folder nor an empty path registers anything. A null-name OpenFile then
    // finds no plug-in and leaves the result at its preset.
    manager.LoadPlugins(empty.path().string() + "/");
    manager.LoadPlugins("");
    EXPECT_TRUE(manager.Names().empty());
    int result = 5;
    EXPECT_EQ(manager.OpenFile(nullptr, "/f/1.264", 0, nullptr, 0, 0, &result), nullptr);
    EXPECT_EQ(result, 5);
}

// libcorvane finds the plug-ins beside its own file, wherever the program folder is.
TEST(CorvaneExports, FindsThePluginsBesideTheEngineLibrary)
{
    FakePluginTree tree;
    namespace fs = std::filesystem;
    for (const char *library : {CORVANE_LIBRARY, LUMETRA_LIBRARY, WINPORT_LIBRARY}) {
        // The engine and the libraries it loads with it are copied into the plug-in tree, so the
        // plug-ins sit beside libcorvane's own file.
        fs::copy_file(library, tree.path() / fs::path(library).filename());
    }
    void *engine = dlopen((tree.path() / "libcorvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << dlerror();
    auto get = [engine](const char *name) { return dlsym(engine, name); };
    auto initialize = reinterpret_cast<int (*)()>(get("CORVANE_Initialize"));
    auto unInitialize = reinterpret_cast<int (*)()>(get("CORVANE_UnInitialize"));
    auto checkFolder = reinterpret_cast<int (*)(const char *, const char *, int, int, char *,
                                                QUILLON_TERMINALINFO *, QUILLON_IONAME *)>(
            get("CORVANE_CheckFolder"));
    auto searchFile =
            reinterpret_cast<int (*)(const char *, const char *, void *,
                                     CORVANE_SearchFileCallBack)>(get("CORVANE_SearchFile"));
    // All four exports must resolve before any of them is called through its pointer.
    ASSERT_TRUE(initialize && unInitialize && checkFolder && searchFile);

    tree.setAnswers("B.folder=2;a.folder=0;a.search=0");
    EXPECT_EQ(initialize(), 0);
    CORVANE_PLUGINNAME name{};
    QUILLON_TERMINALINFO terminal{};
    // B refuses with 2 and a answers 0, so a wins and fills the terminal info with its id "a".
    EXPECT_EQ(checkFolder("/cards/", nullptr, 0, 0, name, &terminal, nullptr), 0);
    EXPECT_STREQ(name, "libquillon_a.so");
    EXPECT_STREQ(terminal.szTerminalId, "a");
    Names seen;
    EXPECT_EQ(searchFile("/cards/", name, &seen, onGroup), 0);
    EXPECT_EQ(seen, (Names{"/cards/a"}));
    EXPECT_EQ(unInitialize(), 0);
    // After CORVANE_UnInitialize the check finds no plug-ins and returns 1.
    EXPECT_EQ(checkFolder("/cards/", nullptr, 0, 0, name, nullptr, nullptr), 1);
    // a2 was released at load, then B and a at unInitialize; e has no UnInitialize.
    EXPECT_EQ(tree.callers("UnInitialize"), (Names{"a2", "B", "a"}));
    EXPECT_EQ(unInitialize(), 0); // frees the empty manager the last check made
    dlclose(engine);
}

} // namespace
