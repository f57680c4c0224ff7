// The program itself: started with a generated card on the test's X server, it shows its main
// window, and a close of that window from outside (the window manager's delete request) ends it
// with status 0 once the exit question is answered with OK, leaving no preview folder behind. Two
// instances run side by side. A start removes what a conversion killed part-way left behind.

#include "TempDir.h"
#include "playback_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;

namespace {

// A connection of its own to the test's X server.
class XServer {
public:
    XServer()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn) == 0) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        }
    }

    ~XServer() { xcb_disconnect(m_conn); }

    bool ok() const { return m_root != 0; }

    // The program's shown top-level windows at least 400 pixels wide (its main windows).
    std::vector<xcb_window_t> programWindows()
    {
        std::vector<xcb_window_t> found;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr), &std::free);
        if (!tree) {
            return found;
        }
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t w = children[i];
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> cls(
                    xcb_get_property_reply(m_conn,
                                           xcb_get_property(m_conn, 0, w, XCB_ATOM_WM_CLASS,
                                                            XCB_ATOM_STRING, 0, 64),
                                           nullptr),
                    &std::free);
            if (!cls) {
                continue;
            }
            const std::string text(
                    static_cast<const char *>(xcb_get_property_value(cls.get())),
                    static_cast<std::size_t>(xcb_get_property_value_length(cls.get())));
            if (text.find("Tessaro") == std::string::npos) {
                continue;
            }
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attr(
                    xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w),
                                                    nullptr),
                    &std::free);
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geo(
                    xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr),
                    &std::free);
            if (attr && geo && attr->map_state == XCB_MAP_STATE_VIEWABLE && geo->width >= 400) {
                found.push_back(w);
            }
        }
        return found;
    }

    // What a window manager sends when the user closes the window.
    void requestClose(xcb_window_t window)
    {
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t remove = atom("WM_DELETE_WINDOW");
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = remove;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_conn);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
                xcb_intern_atom_reply(m_conn,
                                      xcb_intern_atom(m_conn, 0,
                                                      static_cast<std::uint16_t>(std::strlen(name)),
                                                      name),
                                      nullptr),
                &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
};

bool pollUntil(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < ms) {
        QTest::qWait(50);
    }
    return pred();
}

// The environment of a program run: its per-user folders below the test's folder, and with
// `temp` its temporary folder (made here).
QProcessEnvironment programEnvironment(const fs::path &dir, const fs::path &temp = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString((dir / "state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((dir / "cache")));
    env.insert(QStringLiteral("TESSARO_TEST_MESSAGE_ANSWER"), QStringLiteral("ok"));
    if (!temp.empty()) {
        fs::create_directories(temp);
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.string()));
    }
    return env;
}

// A card of one four-second group without sound; its folder as the program's argument.
QStringList writeCard(const fs::path &card)
{
    pb::GroupOptions options;
    options.seconds = 4;
    options.sound = false;
    pb::writeGroup(card, options);
    return {QString::fromStdString(card.string())};
}

std::unique_ptr<QProcess> startProgram(const QProcessEnvironment &env, const QStringList &arguments)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QStringLiteral(TSR_TEST_PROGRAM), arguments);
    return p;
}

// The programs' private temporary folders in use (made and holding their lock at least).
std::set<fs::path> previewFolders(const fs::path &temp)
{
    std::set<fs::path> found;
    for (const fs::directory_entry &e : fs::directory_iterator(temp)) {
        if (e.path().filename().string().rfind("tessaro-", 0) == 0 && !fs::is_empty(e)) {
            found.insert(e.path());
        }
    }
    return found;
}

TEST(Program, StartsWithACardAndEndsWithStatusZeroWhenItsWindowIsClosed)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test's X server";
    }
    XServer x;
    ASSERT_TRUE(x.ok());
    tsr::test::TempDir dir;
    const QStringList card = writeCard(dir.path() / "card");
    // The previews' pictures go to the programs' private temporary folders, removed at exit.
    const fs::path temp = dir.path() / "temp";
    const QProcessEnvironment env = programEnvironment(dir.path(), temp);

    // Two instances: the second runs as the first does.
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < 2; ++i) {
        programs.push_back(startProgram(env, card));
        ASSERT_TRUE(programs.back()->waitForStarted(10000));
    }
    ASSERT_TRUE(pollUntil([&] { return x.programWindows().size() == 2; }, 30000))
            << x.programWindows().size();
    // Both still run a while later, the search of the card went through and previews were made.
    EXPECT_TRUE(pollUntil([&] { return previewFolders(temp).size() == 2; }, 15000))
            << previewFolders(temp).size();
    QTest::qWait(1000);
    for (const auto &p : programs) {
        EXPECT_EQ(p->state(), QProcess::Running);
    }

    for (const xcb_window_t w : x.programWindows()) {
        x.requestClose(w);
    }
    for (const auto &p : programs) {
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const fs::directory_entry &e : fs::directory_iterator(temp)) {
        EXPECT_NE(e.path().filename().string().rfind("tessaro-", 0), 0u) << e.path();
    }
}

// A conversion killed part-way left its hidden file in the output folder: the next start removes
// it, and only it.
TEST(Program, AStartRemovesTheHiddenPartOfAConversionKilledBefore)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test's X server";
    }
    XServer x;
    ASSERT_TRUE(x.ok());
    tsr::test::TempDir dir;
    const fs::path output = dir.path() / "out";
    fs::create_directories(output);
    fs::create_directories(dir.path() / "config" / "player");
    std::ofstream(dir.path() / "config" / "player" / "Player.ini")
            << "[CONFIG]\nPATH=" << output.string() << "/\n[SYSTEM]\nAUTOCHK=0\n";
    const fs::path leftover = output / ".tessaro-part.1_20150109-104929_1025h.Ab12Cd";
    const fs::path other = output / ".1_20150109-104929_1025h.Ab12Cd";
    const fs::path finished = output / "1_20150109-104929_1025h.avi";
    for (const fs::path &p : {leftover, other, finished}) {
        std::ofstream(p) << "RIFF";
        fs::last_write_time(p, fs::last_write_time(p) - std::chrono::minutes(5));
    }

    QProcessEnvironment env = programEnvironment(dir.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TSR_TEST_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(pollUntil([&] { return x.programWindows().size() == 1; }, 30000));
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(finished));
    for (const xcb_window_t w : x.programWindows()) {
        x.requestClose(w);
    }
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
}

// A run killed while it shows previews leaves its private temporary folder behind: the next
// start removes it, and leaves that of a run still going.
TEST(Program, AStartRemovesThePreviewFolderOfARunKilledBefore)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test's X server";
    }
    XServer x;
    ASSERT_TRUE(x.ok());
    tsr::test::TempDir dir;
    const QStringList card = writeCard(dir.path() / "card");
    const fs::path temp = dir.path() / "temp";
    const QProcessEnvironment env = programEnvironment(dir.path(), temp);

    std::unique_ptr<QProcess> killed = startProgram(env, card);
    ASSERT_TRUE(killed->waitForStarted(10000));
    ASSERT_TRUE(pollUntil([&] { return previewFolders(temp).size() == 1; }, 30000));
    const fs::path killedFolder = *previewFolders(temp).begin();
    std::unique_ptr<QProcess> going = startProgram(env, card);
    ASSERT_TRUE(going->waitForStarted(10000));
    ASSERT_TRUE(pollUntil([&] { return previewFolders(temp).size() == 2; }, 30000));
    std::set<fs::path> folders = previewFolders(temp);
    folders.erase(killedFolder);
    ASSERT_EQ(folders.size(), 1u);
    const fs::path goingFolder = *folders.begin();
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    ASSERT_TRUE(killed->waitForFinished(10000));
    ASSERT_TRUE(fs::exists(killedFolder));

    // A start in a later second than the killed run's last change.
    QTest::qWait(1100);
    std::unique_ptr<QProcess> next = startProgram(env, card);
    ASSERT_TRUE(next->waitForStarted(10000));
    ASSERT_TRUE(pollUntil([&] { return x.programWindows().size() == 2; }, 30000));
    EXPECT_FALSE(fs::exists(killedFolder));
    EXPECT_TRUE(fs::exists(goingFolder));

    for (const xcb_window_t w : x.programWindows()) {
        x.requestClose(w);
    }
    for (QProcess *p : {going.get(), next.get()}) {
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_TRUE(previewFolders(temp).empty());
}

// The value of a key in a settings file as written ("<missing>" when it is not there).
std::string settingsValue(const fs::path &file, const std::string &section, const std::string &key)
{
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
        } else if (inSection && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "<missing>";
}

// A logout (SIGTERM), a lost terminal (SIGHUP) or Ctrl+C (SIGINT) closes the program as its close
// button does, once without sound and once after sound has played through the sound library
// (its disk driver stands in for a sound card): it ends with status 0, its settings saved and its
// preview folder removed.
TEST(Program, ASignalClosesItAsItsCloseButtonDoesBeforeAndAfterSound)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test's X server";
    }
    XServer x;
    ASSERT_TRUE(x.ok());

    struct Case {
        const char *name;
        int signal;
        bool sound;
    };

    for (const Case c :
         {Case{"SIGTERM, no sound", SIGTERM, false}, Case{"SIGTERM after sound", SIGTERM, true},
          Case{"SIGINT after sound", SIGINT, true}, Case{"SIGHUP", SIGHUP, false}}) {
        SCOPED_TRACE(c.name);
        tsr::test::TempDir dir;
        const fs::path temp = dir.path() / "temp";
        QProcessEnvironment env = programEnvironment(dir.path(), temp);
        const fs::path sound = dir.path() / "sound.raw";
        QStringList arguments;
        if (c.sound) {
            // One recording with sound as the argument: the program plays it.
            env.remove(QStringLiteral("TESSARO_AUDIO"));
            env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
            env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), QString::fromStdString(sound));
            pb::GroupOptions options;
            options.seconds = 30;
            options.channels = 1;
            arguments << QString::fromStdString(pb::writeGroup(dir.path() / "card", options)[0]);
        } else {
            arguments = writeCard(dir.path() / "card");
        }
        const fs::path settings = dir.path() / "config" / "player" / "Player.ini";
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << "[SYSTEM]\nAUTOCHK=0\n";

        std::unique_ptr<QProcess> program = startProgram(env, arguments);
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(pollUntil([&] { return x.programWindows().size() == 1; }, 30000));
        ASSERT_TRUE(pollUntil([&] { return previewFolders(temp).size() == 1; }, 30000));
        if (c.sound) {
            ASSERT_TRUE(pollUntil(
                    [&] {
                        std::error_code ec;
                        return fs::file_size(sound, ec) > 16000 && !ec;
                    },
                    30000))
                    << "no sound reached the sound library";
        }
        ASSERT_EQ(settingsValue(settings, "CHEAKSTAT", "N1"), "<missing>");

        ::kill(static_cast<pid_t>(program->processId()), c.signal);
        ASSERT_TRUE(program->waitForFinished(30000));
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        // What the close writes, and no preview folder left.
        EXPECT_EQ(settingsValue(settings, "CHEAKSTAT", "N1"), "1");
        EXPECT_TRUE(previewFolders(temp).empty());
        for (const fs::directory_entry &e : fs::directory_iterator(temp)) {
            EXPECT_NE(e.path().filename().string().rfind("tessaro-", 0), 0u) << e.path();
        }
    }
}

// A settings file that is a pipe holds nothing up: the window comes with the card, and the
// program closes as usual, leaving the pipe as it was.
TEST(Program, APipeAsTheSettingsFileHoldsNothingUp)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test's X server";
    }
    XServer x;
    ASSERT_TRUE(x.ok());
    tsr::test::TempDir dir;
    const fs::path settings = dir.path() / "config" / "player" / "Player.ini";
    fs::create_directories(settings.parent_path());
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    const QProcessEnvironment env = programEnvironment(dir.path(), dir.path() / "temp");

    // With a card named, no association question comes before the window.
    std::unique_ptr<QProcess> program = startProgram(env, writeCard(dir.path() / "card"));
    ASSERT_TRUE(program->waitForStarted(10000));
    const bool shown = pollUntil([&] { return x.programWindows().size() == 1; }, 30000);
    if (!shown) {
        // Free a program that waits on the pipe, so that it ends.
        program->kill();
        program->waitForFinished(10000);
    }
    ASSERT_TRUE(shown) << "no window while the settings file is a pipe";
    for (const xcb_window_t w : x.programWindows()) {
        x.requestClose(w);
    }
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);

    struct stat info {};

    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A copy of the program folder in folder: the program itself linked (or copied) in, everything
// else linked to the built folder, so that the copy's own "Log/" takes the logs. Empty when the
// copy could not be made.
std::string programCopy(const fs::path &folder)
{
    const fs::path program = TSR_TEST_PROGRAM;
    std::error_code error;
    fs::create_directories(folder, error);
    for (const fs::directory_entry &e : fs::directory_iterator(program.parent_path())) {
        const std::string name = e.path().filename().string();
        if (name == "Log" || name == "LOG.INI" || name == "Output") {
            continue;
        }
        if (e.path() == program) {
            fs::create_hard_link(program, folder / name, error);
            if (error) {
                error.clear();
                fs::copy_file(program, folder / name, error);
            }
        } else {
            fs::create_symlink(e.path(), folder / name, error);
        }
        if (error) {
            return {};
        }
    }
    return (folder / program.filename()).string();
}

// A pipe, or a link to a file of the user's, put in advance under every name the program's log
// files may take in the next minute: the window comes as usual, the program closes as usual, the
// link's target is untouched, and each log goes to a file of its own under the next number.
TEST(Program, APipeOrALinkUnderTheNextLogNamesHoldsNothingUp)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the test's X server";
    }
    XServer x;
    ASSERT_TRUE(x.ok());
    tsr::test::TempDir dir;
    const std::string program = programCopy(dir.path() / "prog");
    ASSERT_FALSE(program.empty());
    const fs::path logs = dir.path() / "prog" / "Log";
    const fs::path target = dir.path() / "target";
    const QStringList card = writeCard(dir.path() / "card");
    const QProcessEnvironment env = programEnvironment(dir.path(), dir.path() / "temp");
    const char *const modules[] = {"Tessaro",          "libcorvane",       "liblumetra",
                                   "liborvenil",       "libquillon_pavor", "libquillon_ferro",
                                   "libquillon_talus", "libquillon_nyssa", "libquillon_orlix"};

    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipes" : "links");
        fs::remove_all(logs);
        fs::create_directories(logs);
        std::ofstream(target) << "the user's own";
        std::vector<fs::path> planted;
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now - 2; t < now + 60; ++t) {
            for (const std::time_t end : {t, t + 1}) {
                const auto stamp = [](std::time_t when) {
                    std::tm local{};
                    ::localtime_r(&when, &local);
                    char text[32];
                    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
                    return std::string(text);
                };
                for (const char *module : modules) {
                    const fs::path name = logs / ("Tessaro----" + std::string(module) + "----" +
                                                  stamp(t) + "----" + stamp(end) + ".log");
                    if (pipe) {
                        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
                    } else {
                        fs::create_symlink(target, name);
                    }
                    planted.push_back(name);
                }
            }
        }

        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QString::fromStdString(program), card);
        ASSERT_TRUE(p->waitForStarted(10000));
        const bool shown = pollUntil([&] { return x.programWindows().size() == 1; }, 30000);
        if (!shown) {
            p->kill();
            p->waitForFinished(10000);
        }
        ASSERT_TRUE(shown) << "no window while the log names are taken";
        // The search of the card and its previews log as they go.
        QTest::qWait(2000);
        for (const xcb_window_t w : x.programWindows()) {
            x.requestClose(w);
        }
        const bool ended = p->waitForFinished(20000);
        if (!ended) {
            p->kill();
            p->waitForFinished(10000);
        }
        ASSERT_TRUE(ended) << "the program did not close";
        EXPECT_EQ(p->exitCode(), 0);

        std::ifstream in(target);
        const std::string content{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
        EXPECT_EQ(content, "the user's own");
        for (const fs::path &name : planted) {
            EXPECT_TRUE(pipe ? fs::is_fifo(fs::symlink_status(name)) : fs::is_symlink(name))
                    << name;
        }
        // The program's own log, under the next number.
        bool ownLog = false;
        for (const fs::directory_entry &e : fs::directory_iterator(logs)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Tessaro----Tessaro----", 0) == 0 &&
                fs::is_regular_file(fs::symlink_status(e.path())) && name.size() > 6 &&
                name.compare(name.size() - 6, 6, "_2.log") == 0) {
                ownLog = true;
            }
        }
        EXPECT_TRUE(ownLog) << "no log of the program's own under the next number";
    }
}

} // namespace
