// The engine wrapper against libcorvane with recordings of the AVI recorders written at test
// time: the closed wrapper, playing, rate steps, sound, still pictures and the password loop, with
// a scripted prompt and with the password dialog typed into.

#include "CCorvaneer.h"
#include "CDlgPassword.h"
#include "CPasswordPrompt.h"
#include "CSetting.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "PortWidget.h"
#include "TempDir.h"
#include "run_tool.h"
#include "ui_engine_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace fs = std::filesystem;
using namespace tsr::test;

namespace {

constexpr int kFrames = 50; // two seconds at 25 pictures a second
constexpr char kPassword[] = "p4ss";

// The engine is loaded once for the whole run.
const testing::Environment *const kEngine = tsr::test::AddEngineEnvironment();

ombra::DesKey cipherKey()
{
    const std::string text = TSR_VIEWS_CIPHER_KEY;
    ombra::DesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// One channel's recording "1_20150109-104929_1025h.avi" in folder/20150109/.
std::string writeRecording(const fs::path &folder, bool enciphered)
{
    H264Options h;
    h.frameCount = kFrames;
    h.gopFrames = 10;
    ombra::Recording r;
    r.header.startSeconds = 1420800569;
    r.header.stopSeconds = r.header.startSeconds + kFrames / 25;
    if (enciphered) {
        r.header.encryption = 0x10;
        r.password = ombra::makeStoredPassword(kPassword);
        r.pluginKey = cipherKey();
    }
    for (const H264AccessUnit &unit : generateH264(h)) {
        r.chunks.push_back(ombra::videoChunk(unit.bytes, unit.key));
    }
    const fs::path day = folder / "20150109";
    fs::create_directories(day);
    const fs::path path = day / "1_20150109-104929_1025h.avi";
    ombra::writeRecording(path, r);
    return path.string();
}

std::function<bool()> typed(const char *password)
{
    return [password] { return GetSetting()->AddPassword(password); };
}

class Corvaneer : public testing::Test {
protected:
    void SetUp() override
    {
        GetSetting()->ResetPasswordList();
        m_window.resize(176, 144);
        m_window.show();
    }

    void TearDown() override { GetSetting()->ResetPasswordList(); }

    // Hands the recording's reader and name to the wrapper and opens it.
    int open(CCorvaneer &player, const std::string &path, int openFlag = 0)
    {
        CORVANE_PLUGINNAME plugin{};
        EXPECT_EQ(CORVANE_CheckFileName(path.c_str(), plugin), 0) << path;
        player.SetPluginName(plugin);
        std::memset(m_names, 0, sizeof m_names);
        std::strncpy(m_names[0], path.c_str(), MAX_PATH - 1);
        const int channels[CCorvaneer::kMaxFiles] = {};
        const HWND windows[CCorvaneer::kMaxFiles] = {m_window.hwnd()};
        return player.Open(m_names, channels, windows, 1, openFlag);
    }

    std::string plain() { return writeRecording(m_dir.path() / "plain", false); }

    std::string enciphered() { return writeRecording(m_dir.path() / "secret", true); }

    TempDir m_dir;
    tsr::PortWidget m_window;
    char m_names[CCorvaneer::kMaxFiles][MAX_PATH] = {};
};

} // namespace

TEST_F(Corvaneer, EveryOperationOfAClosedWrapperAnswersNothing)
{
    CCorvaneer player;
    QUILLON_FILEINFO info{};
    QUILLON_TERMINALINFO terminal{};
    QUILLON_GPSINFO gps{};
    int width = -1;
    int height = -1;
    const fs::path snap = m_dir.path() / "snap";

    const struct {
        const char *name;
        std::function<std::int64_t()> call;
    } cases[] = {
            {"IsOpen", [&] { return player.IsOpen(); }},
            {"Play", [&] { return player.Play(); }},
            {"Pause", [&] { return player.Pause(TRUE); }},
            {"IsPaused", [&] { return player.IsPaused(); }},
            {"Stop", [&] { return player.Stop(); }},
            {"Faster", [&] { return player.Faster(); }},
            {"Slower", [&] { return player.Slower(); }},
            {"SetRate", [&] { return player.SetRate(3); }},
            {"GetRate", [&] { return player.GetRate(); }},
            {"SetPlayTime", [&] { return player.SetPlayTime(1000); }},
            {"GetPlayTime", [&] { return player.GetPlayTime(); }},
            {"GetDuration", [&] { return player.GetDuration(); }},
            {"PlaySound", [&] { return player.PlaySound(0); }},
            {"StopSound", [&] { return player.StopSound(); }},
            {"IsSoundOff", [&] { return player.IsSoundOff(); }},
            {"SetVolume", [&] { return player.SetVolume(50); }},
            {"Capture", [&] { return player.Capture(0, snap.c_str(), 2); }},
            {"Capture other kind", [&] { return player.Capture(0, snap.c_str(), 9); }},
            {"Capture wide", [&] { return player.Capture(0, QString::fromStdString(snap), 1); }},
            {"PlayFirstFrame", [&] { return player.PlayFirstFrame(); }},
            {"ReadFirstGPSInfo", [&] { return player.ReadFirstGPSInfo(0, &gps); }},
            {"ShowOSDText", [&] { return player.ShowOSDText(0, 0, "text", 0, 0, 0, 0); }},
            {"ShowOSDText wide",
             [&] { return player.ShowOSDText(-1, 0, QStringLiteral("text"), 0, 0, 0, 0); }},
            {"SetMsgInitDraw", [&] { return player.SetMsgInitDraw(m_window.hwnd(), 0x1413); }},
            {"GetVideoSize", [&] { return player.GetVideoSize(0, &width, &height); }},
            {"GetFileInfo", [&] { return player.GetFileInfo(&info); }},
            {"GetTerminalInfo", [&] { return player.GetTerminalInfo(&terminal); }},
            {"SetPlayMode", [&] { return player.SetPlayMode(0); }},
            {"SetMinPlayRate", [&] { return player.SetMinPlayRate(1); }},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
    }
    player.AdjustWindows();
    player.SetMirrorMode(0, 1);
    player.SetEndCallBack(nullptr, nullptr);
    player.SetBFrameCallBack(nullptr, nullptr);
    EXPECT_EQ(width, -1);
    EXPECT_FALSE(fs::exists(snap.string() + ".jpg"));
    EXPECT_FALSE(fs::exists(snap.string() + ".bmp"));
    EXPECT_EQ(player.GetSoundChannel(), -1);
}

TEST_F(Corvaneer, PlaysPausesSeeksAndStops)
{
    CCorvaneer player;
    ASSERT_EQ(open(player, plain()), 0);
    EXPECT_TRUE(player.IsOpen());
    EXPECT_NEAR(static_cast<double>(player.GetDuration()), kFrames * 40, 80);
    QUILLON_FILEINFO info{};
    EXPECT_TRUE(player.GetFileInfo(&info));
    EXPECT_EQ(info.nDuration, player.GetDuration());

    EXPECT_TRUE(player.Play());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_TRUE(player.Pause(TRUE));
    EXPECT_TRUE(player.IsPaused());
    EXPECT_TRUE(player.SetPlayTime(1000));
    EXPECT_GE(player.GetPlayTime(), 900);
    EXPECT_LE(player.GetPlayTime(), 1100);
    // Positions beyond the engine's int never reach it cut down to something else.
    EXPECT_FALSE(player.SetPlayTime(std::int64_t{INT_MAX} + 1));
    EXPECT_FALSE(player.SetPlayTime(std::int64_t{INT_MIN} - 1000));

    EXPECT_TRUE(player.PlaySound(0));
    EXPECT_EQ(player.GetSoundChannel(), 0);
    EXPECT_FALSE(player.IsSoundOff());
    EXPECT_TRUE(player.StopSound());
    EXPECT_TRUE(player.IsSoundOff());
    EXPECT_TRUE(player.SetVolume(40));
    EXPECT_EQ(player.GetVolume(), 40);
    EXPECT_FALSE(player.PlaySound(5)); // no such channel, but the wrapper follows it
    EXPECT_EQ(player.GetSoundChannel(), 5);

    EXPECT_TRUE(player.Stop());
    EXPECT_TRUE(player.IsOpen());
    EXPECT_FALSE(player.IsPaused());
    EXPECT_EQ(player.GetSoundChannel(), -1);
    EXPECT_TRUE(player.Play()); // a stopped group plays again
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.GetPlayTime(), 0);
}

TEST_F(Corvaneer, OnScreenTextsRefuseNullAndTextsThatDoNotFit)
{
    CCorvaneer player;
    ASSERT_EQ(open(player, plain()), 0);
    EXPECT_TRUE(player.ShowOSDText(0, 1, "ABC 123", 10, 10, 0, RGB(255, 255, 0)));
    EXPECT_TRUE(player.ShowOSDText(-1, 2, QStringLiteral("司机 Driver"), 10, 30, 0, 0xFFFFFF));
    EXPECT_FALSE(player.ShowOSDText(0, 1, static_cast<const char *>(nullptr), 0, 0, 0, 0));
    EXPECT_FALSE(player.ShowOSDText(0, 1, QString(), 0, 0, 0, 0));
    // 259 bytes fit the buffer with their terminator; 87 three-byte characters (261) do not.
    EXPECT_TRUE(player.ShowOSDText(0, 1, QString(259, u'x'), 0, 0, 0, 0));
    EXPECT_FALSE(player.ShowOSDText(0, 1, QString(260, u'x'), 0, 0, 0, 0));
    EXPECT_FALSE(player.ShowOSDText(0, 1, QString(87, QChar(0x53F8)), 0, 0, 0, 0));
}

TEST_F(Corvaneer, RateStepsStopAtTheEndsAndTheRateOutlivesTheGroup)
{
    CCorvaneer player;
    ASSERT_EQ(open(player, plain()), 0);
    ASSERT_TRUE(player.Play());
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(player.Faster());
    }
    EXPECT_EQ(player.GetRate(), 6);
    for (int i = 0; i < 14; ++i) {
        EXPECT_TRUE(player.Slower());
    }
    EXPECT_EQ(player.GetRate(), -6);
    EXPECT_TRUE(player.SetRate(3));
    EXPECT_EQ(player.GetRate(), 3);

    player.Stop();
    player.Close();
    EXPECT_EQ(player.GetRate(), 0); // closed: nothing to tell
    ASSERT_EQ(open(player, plain()), 0);
    EXPECT_EQ(player.GetRate(), 3);
    EXPECT_TRUE(player.Faster());
    EXPECT_EQ(player.GetRate(), 4);
    // A second open on an open wrapper closes the first group; the rate stays.
    ASSERT_EQ(open(player, plain()), 0);
    EXPECT_EQ(player.GetRate(), 4);
}

TEST_F(Corvaneer, CaptureOfBothKindsWritesAJpegAndABmpFromOneBaseName)
{
    CCorvaneer player;
    ASSERT_EQ(open(player, plain()), 0);
    ASSERT_TRUE(player.PlayFirstFrame());
    const fs::path out = m_dir.path() / "out";
    fs::create_directories(out);
    const std::string base = (out / "snap").string();
    ASSERT_TRUE(player.Capture(0, QString::fromStdString(base), CCorvaneer::kCaptureBoth));

    const struct {
        const char *file;
        const char *codec;
    } files[] = {{"snap.jpg", "mjpeg"}, {"snap.bmp", "bmp"}};

    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const ToolResult probe = runTool({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                          "-show_entries", "stream=codec_name,width,height", "-of",
                                          "csv=p=0", (out / f.file).string()});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.outText(), std::string(f.codec) + ",176,144\n");
    }

    // Any other kind writes nothing and answers yes.
    EXPECT_TRUE(player.Capture(0, (out / "other").c_str(), 7));
    EXPECT_FALSE(fs::exists(out / "other"));
    // A base name whose extension would not fit is refused, not cut.
    const std::string longBase = (out / std::string(255 - out.string().size(), 'n')).string();
    ASSERT_EQ(longBase.size(), 256u);
    EXPECT_FALSE(player.Capture(0, longBase.c_str(), CCorvaneer::kCaptureBoth));
    EXPECT_FALSE(fs::exists(longBase + ".jpg"));
    EXPECT_FALSE(player.Capture(0, QString(), CCorvaneer::kCaptureBmp));
}

TEST_F(Corvaneer, AskedAgainForAsLongAsTheEngineWantsAPassword)
{
    // The reader's key lies only beside the tests' own copy of the engine.
    Dl_info engine{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&CORVANE_OpenFile), &engine), 0);
    ASSERT_EQ(fs::path(engine.dli_fname).parent_path(), fs::path(TSR_VIEWS_ENGINE_DIR));

    const std::string path = enciphered();
    ScriptedPrompt prompt;
    prompt.steps = {typed("wrong1"), typed("wrong2"), typed(kPassword)};
    CCorvaneer player;
    player.SetPasswordPrompt(&prompt);
    // Refused three times, then opened by the password typed last: four opens.
    EXPECT_EQ(open(player, path, 1), 0);
    EXPECT_EQ(prompt.calls, 3);
    // The first question asks; the later ones say that the password typed was wrong.
    EXPECT_EQ(prompt.wrong, (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(GetSetting()->GetPasswordList()->count(), 3);
    EXPECT_TRUE(player.PlayFirstFrame());
}

TEST_F(Corvaneer, ACancelledPromptEndsTheOpenWithTwo)
{
    const std::string path = enciphered();
    ScriptedPrompt prompt;
    prompt.steps = {typed("wrong1"), [] { return false; }};
    CCorvaneer player;
    player.SetPasswordPrompt(&prompt);
    EXPECT_EQ(open(player, path, 1), 2);
    EXPECT_EQ(prompt.calls, 2);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.Play());
}

TEST_F(Corvaneer, TheDefaultPromptServesWrappersWithoutOne)
{
    const std::string path = enciphered();
    ScriptedPrompt prompt;
    prompt.steps = {typed(kPassword)};
    CCorvaneer::SetDefaultPasswordPrompt(&prompt);
    CCorvaneer player;
    EXPECT_EQ(open(player, path, 1), 0);
    CCorvaneer::SetDefaultPasswordPrompt(nullptr);
    EXPECT_EQ(prompt.calls, 1);
}

TEST_F(Corvaneer, AWorkerThreadIsNeverAskedForAPassword)
{
    const std::string path = enciphered();
    CORVANE_PLUGINNAME plugin{};
    ASSERT_EQ(CORVANE_CheckFileName(path.c_str(), plugin), 0);
    ScriptedPrompt prompt;
    prompt.steps = {typed(kPassword)};
    CCorvaneer::SetDefaultPasswordPrompt(&prompt);
    const HWND window = m_window.hwnd();
    int result = -1;
    bool opened = true;
    std::thread worker([&] {
        CCorvaneer player;
        player.SetPluginName(plugin);
        char names[CCorvaneer::kMaxFiles][MAX_PATH] = {};
        std::strncpy(names[0], path.c_str(), MAX_PATH - 1);
        const int channels[CCorvaneer::kMaxFiles] = {};
        const HWND windows[CCorvaneer::kMaxFiles] = {window};
        result = player.Open(names, channels, windows, 1, 1);
        opened = player.IsOpen();
    });
    worker.join();
    CCorvaneer::SetDefaultPasswordPrompt(nullptr);
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(opened);
    EXPECT_EQ(prompt.calls, 0);

    // The same group opens on a worker once the list holds its password.
    ASSERT_TRUE(GetSetting()->AddPassword(kPassword));
    std::thread again([&] {
        CCorvaneer player;
        player.SetPluginName(plugin);
        char names[CCorvaneer::kMaxFiles][MAX_PATH] = {};
        std::strncpy(names[0], path.c_str(), MAX_PATH - 1);
        const int channels[CCorvaneer::kMaxFiles] = {};
        const HWND windows[CCorvaneer::kMaxFiles] = {window};
        result = player.Open(names, channels, windows, 1, 1);
    });
    again.join();
    EXPECT_EQ(result, 0);
}

namespace {

// What a user does in one password dialog: types a password (or nothing and gives up), and sets
// the keep box by clicking it when it is not as wanted.
struct DialogStep {
    const char *typed; // null: Cancel
    bool keep = false;
};

// Answers each password dialog that comes up with the next step; answers how many came up.
int answerDialogs(const std::vector<DialogStep> &steps, const std::function<void()> &run)
{
    std::size_t next = 0;
    // Each question is a new dialog, possibly at the address of the one before: a guarded
    // pointer forgets the last one once it is gone.
    QPointer<QWidget> last;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<CDlgPassword *>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == last || !dialog->isVisible()) {
            return;
        }
        last = dialog;
        if (next >= steps.size()) {
            ADD_FAILURE() << "one password dialog more than expected";
            dialog->reject();
            return;
        }
        const DialogStep step = steps[next++];
        if (step.typed == nullptr) {
            QTest::keyClick(dialog->GetPasswordEdit(), Qt::Key_Escape);
            return;
        }
        QTest::keyClicks(dialog->GetPasswordEdit(), QString::fromUtf8(step.typed));
        QCheckBox *keep = dialog->GetSaveCheck();
        if (keep->isChecked() != step.keep) {
            QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(8, keep->height() / 2));
        }
        EXPECT_EQ(keep->isChecked(), step.keep);
        QTest::keyClick(dialog->GetPasswordEdit(), Qt::Key_Return);
    });
    // A dialog left open fails the test instead of hanging it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a password dialog stayed open";
            modal->close();
        }
    });
    poll.start();
    giveUp.start(20000);
    run();
    return static_cast<int>(next);
}

} // namespace

TEST_F(Corvaneer, TheTypedPasswordOpensTheRecordingAndIsKeptOnlyWhenAskedAndRight)
{
    // The settings in a private per-user folder, so that what they write can be looked at.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    GetSetting()->SetProgramPath(QStringLiteral(TSR_TEST_PROGRAM_FOLDER "Tessaro"));
    GetSetting()->Load({});
    GetSetting()->SetPasswordSave(1);
    const QString store = home.path() + QStringLiteral("/data/tessaro/Theme/authz.dat");
    const QString settings = home.path() + QStringLiteral("/player/Player.ini");
    const auto fileBytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const std::string path = enciphered();
    CCorvaneer player;
    int result = -1;

    // A wrong password, kept, then giving up: the recording stays shut and nothing is stored,
    // and cancelling leaves the settings file as it was.
    const QByteArray before = fileBytes(settings);
    EXPECT_EQ(answerDialogs({{"wrong1", true}, {nullptr}}, [&] { result = open(player, path, 1); }),
              2);
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(QFile::exists(store));
    EXPECT_EQ(fileBytes(settings), before);

    // Wrong, then right, with keeping unticked: the recording plays, the choice is written, the
    // password is not.
    GetSetting()->ResetPasswordList();
    EXPECT_EQ(answerDialogs({{"wrong2", false}, {kPassword, false}},
                            [&] { result = open(player, path, 1); }),
              2);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(player.PlayFirstFrame());
    EXPECT_EQ(GetSetting()->GetPasswordSave(), 0);
    EXPECT_FALSE(QFile::exists(store));
    player.Close();

    // The right password with keeping ticked: stored (never as typed), and the next open needs
    // no question.
    GetSetting()->ResetPasswordList();
    EXPECT_EQ(answerDialogs({{"wrong3", true}, {kPassword, true}},
                            [&] { result = open(player, path, 1); }),
              2);
    EXPECT_EQ(result, 0);
    player.Close();
    ASSERT_TRUE(QFile::exists(store));
    EXPECT_FALSE(fileBytes(store).contains(kPassword));
    EXPECT_FALSE(fileBytes(store).contains("wrong3"));
    GetSetting()->LoadPasswordFile();
    EXPECT_EQ(GetSetting()->GetPasswordList()->count(), 1);
    EXPECT_EQ(answerDialogs({}, [&] { result = open(player, path, 1); }), 0);
    EXPECT_EQ(result, 0);
}
