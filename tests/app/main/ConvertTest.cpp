// The conversion window with the real engine and the AVI recorders' plug-in on generated groups:
// filled with keys and clicks, it copies one channel or re-encodes several, of the whole group or
// a range, into AVI files that ffprobe reads as such; a stop leaves a shorter readable file; a
// reversed range and an existing file are dealt with; the output name rules; and the GPS data
// separation of a recording.

#include "CAVConvertor.h"
#include "CCxTextButton.h"
#include "CDlgConvert.h"
#include "CDlgMsgTip.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CPasswordPrompt.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "FolderDialog.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "TempDir.h"
#include "convert_test_support.h"
#include "date_time_typing.h"
#include "frame_number_picture.h"
#include "path_bytes.h"
#include "playback_support.h"
#include "run_tool.h"
#include "small_test_support.h"
#include "sound_tone.h"
#include "ui_engine_support.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
namespace ombra = tsr::test::ombra;
using convert_test::probeFormat;
using convert_test::probeVideo;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::ScriptedPrompt;

namespace {

constexpr char kPlugin[] = "libquillon_ombra.so";
constexpr int kPatienceMs = 120000;

const testing::Environment *const kEngine = tsr::test::AddEngineEnvironment();

bool waitFor(const std::function<bool()> &pred, int ms = kPatienceMs)
{
    return tsr::test::waitFor(pred, ms);
}

QUILLON_FILEGROUP groupOf(const std::vector<std::string> &paths, int seconds)
{
    QUILLON_FILEGROUP g{};
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::snprintf(g.szPath[i], MAX_PATH, "%s", paths[i].c_str());
        g.nChannel[i] = static_cast<int>(i);
    }
    g.nCount = static_cast<int>(paths.size());
    g.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    g.nDuration = seconds * 1000;
    return g;
}

// Unchecks the rows whose index is not kept, with the space key as the user would.
void keepRows(QTreeWidget *list, std::initializer_list<int> keep)
{
    list->setFocus();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const bool wanted = std::find(keep.begin(), keep.end(), i) != keep.end();
        QTreeWidgetItem *item = list->topLevelItem(i);
        if ((item->checkState(0) == Qt::Checked) != wanted) {
            list->setCurrentItem(item);
            QTest::keyClick(list, Qt::Key_Space);
        }
    }
}

// Steps the seconds of a time picker with the arrow keys.
void stepSeconds(QDateTimeEdit *edit, int steps)
{
    edit->setFocus();
    edit->setCurrentSection(QDateTimeEdit::SecondSection);
    for (int i = 0; i < std::abs(steps); ++i) {
        QTest::keyClick(edit, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
    }
}

class Convert : public testing::Test {
protected:
    Convert()
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        fs::create_directories(m_out);
        CSetting *settings = GetSetting();
        settings->m_strIniFile = qpath(m_dir.path() / "Player.ini");
        settings->SetPath(qpath(m_out) + QStringLiteral("/"));
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return m_answer;
        });
        tsr::SetFileManagerOpener([this](const QString &folder, const QString &file) {
            m_opened.push_back(folder + QStringLiteral("|") + file);
        });
    }

    ~Convert() override
    {
        m_dialog.reset();
        tsr::SetMessageTextHandler({});
        tsr::SetFileManagerOpener({});
        GetSetting()->m_strIniFile.clear();
    }

    // A group of the AVI recorders, 25 pictures a second, a key picture every second.
    std::vector<std::string> writeGroup(int channels, int seconds, int width = pb::kWidth,
                                        int height = pb::kHeight)
    {
        pb::GroupOptions options;
        options.channels = channels;
        options.seconds = seconds;
        options.gop = 25;
        options.width = width;
        options.height = height;
        return pb::writeGroup(m_dir.path() / "card", options);
    }

    CDlgConvert &dialog(const QUILLON_FILEGROUP &group)
    {
        m_dialog = std::make_unique<CDlgConvert>();
        m_dialog->SetPluginNameSource([] { return QByteArray(kPlugin); });
        m_dialog->SetFileGroup(&group);
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        return *m_dialog;
    }

    void clickStart() { QTest::mouseClick(m_dialog->GetStartButton(), Qt::LeftButton); }

    bool said(int textId) const { return m_messages.contains(LangText(textId)); }

    // Starts and waits for the finish message.
    void convertToEnd()
    {
        clickStart();
        ASSERT_TRUE(m_dialog->IsConverting()) << m_messages.join(u'|').toStdString();
        ASSERT_TRUE(waitFor([&] { return !m_dialog->IsConverting(); }));
        ASSERT_TRUE(said(11082)) << m_messages.join(u'|').toStdString();
    }

    // The settings a main window needs: the program folder, no map type, the given panes, no
    // hand-over, restart or loop.
    static void useMainWindowSettings(int panes = 4)
    {
        CSetting *settings = GetSetting();
        settings->m_strAppDir = ProgramFolder();
        settings->m_nMapType = 0;
        settings->m_nWndNum = panes;
        settings->m_bHandOver = FALSE;
        settings->m_bRestart = FALSE;
        settings->SetLoop(0);
    }

    // Shows the main window and searches the card written by writeGroup; true once its lists
    // are shown.
    bool showSearched(CTessaroDlg &w)
    {
        w.resize(1280, 900);
        w.show();
        return QTest::qWaitForWindowExposed(&w) &&
               w.StartSearch(qpath(m_dir.path() / "card"), TRUE) == 1 && waitFor([&] {
                   return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
                          w.IsFilePageEnabled();
               });
    }

    // The main window's conversion window as a user opens it: the card searched, its first
    // group playing, the play area's command.
    CDlgConvert *conversionWindowOf(CTessaroDlg &w)
    {
        useMainWindowSettings();
        if (!showSearched(w) || w.GetVideo()->GetGroupList()->empty()) {
            return nullptr;
        }
        if (!w.GetVideo()->IsGroupOpen() && !w.GetVideo()->PlayGroup(0)) {
            return nullptr;
        }
        w.GetVideo()->RunCommand(1118);
        CDlgConvert *d = w.findChild<CDlgConvert *>();
        if (d == nullptr || !QTest::qWaitForWindowExposed(d) || !QTest::qWaitForWindowActive(d)) {
            return nullptr;
        }
        return d;
    }

    // The program's main window with the given panes, showing the card written by writeGroup,
    // searched; null (and a failure) when the search does not end.
    std::unique_ptr<CTessaroDlg> showCard(int panes)
    {
        useMainWindowSettings(panes);
        auto w = std::make_unique<CTessaroDlg>();
        if (!showSearched(*w)) {
            ADD_FAILURE() << "the card was not searched";
            return nullptr;
        }
        return w;
    }

    std::vector<fs::path> outputs() const
    {
        std::vector<fs::path> files;
        for (const auto &e : fs::directory_iterator(m_out)) {
            files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    tsr::test::TempDir m_dir;
    fs::path m_out = m_dir.path() / "out";
    QStringList m_messages;
    QStringList m_opened;
    int m_answer = IDOK;
    std::unique_ptr<CDlgConvert> m_dialog;
};

struct ConvertCase {
    const char *name;
    std::initializer_list<int> rows; // the rows kept checked
    bool encode;                     // the check box ends up ticked
    int startStep;                   // seconds after the group's start
    int endStep;                     // seconds before the group's end
    const char *file;                // the output's name
    const char *codec;
    int minFrames;
    int maxFrames;
};

// The group: 4 s of two channels, 100 pictures each, starting 10:49:29.
const ConvertCase kCases[] = {
        {"copy whole group", {0}, false, 0, 0, "1_20150109-104929_1025h.avi", "h264", 100, 100},
        {"copy a range", {1}, false, 1, 1, "2_20150109-104930_1025h.avi", "h264", 50, 75},
        {"re-encode one channel", {0}, true, 0, 0, "1_20150109-104929_1025h.avi", "mpeg4", 95, 101},
        {"re-encode two channels",
         {0, 1},
         true,
         0,
         0,
         "1_20150109-104929_1025h.avi",
         "mpeg4",
         95,
         101},
        {"re-encode a range", {0, 1}, true, 2, 0, "1_20150109-104931_1025h.avi", "mpeg4", 45, 55},
};

TEST_F(Convert, ConvertsWithTheProgressReachingTheEnd)
{
    const QUILLON_FILEGROUP group = groupOf(writeGroup(2, 4), 4);
    // The converted file gets the mode of every file the program writes: the user's umask.
    const mode_t umaskBefore = ::umask(0002);
    for (const ConvertCase &c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        m_messages.clear();
        m_opened.clear();
        CDlgConvert &d = dialog(group);
        keepRows(d.GetList(), c.rows);
        if (c.encode && !d.GetEncodeCheck()->isChecked()) {
            QTest::mouseClick(d.GetEncodeCheck(), Qt::LeftButton, {},
                              QPoint(8, d.GetEncodeCheck()->height() / 2));
        }
        ASSERT_EQ(d.GetEncodeCheck()->isChecked(), c.encode);
        stepSeconds(d.GetStartEdit(), c.startStep);
        stepSeconds(d.GetEndEdit(), -c.endStep);
        ASSERT_NO_FATAL_FAILURE(convertToEnd());

        EXPECT_EQ(d.GetProgress()->value(), 100);
        // With TSR_SCREENSHOT_DIR set, the window after its conversion is kept there.
        if (const QString folder = qEnvironmentVariable("TSR_SCREENSHOT_DIR"); !folder.isEmpty()) {
            d.grab().save(folder + QStringLiteral("/convert-done-%1.png").arg(&c - kCases));
        }
        const fs::path out = m_out / c.file;
        ASSERT_EQ(outputs(), std::vector<fs::path>{out});
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::group_write | fs::perms::others_read);
        EXPECT_EQ(d.GetTargetEdit()->text(), qpath(out));
        EXPECT_EQ(m_opened, QStringList{qpath(m_out) + QStringLiteral("|") + qpath(out)});
        // The pickers and the folder button are usable again.
        EXPECT_TRUE(d.GetStartEdit()->isEnabled());
        EXPECT_EQ(d.GetStartButton()->text(), LangText(11059));

        const auto video = probeVideo(out);
        EXPECT_EQ(video.at("codec_name"), c.codec);
        const int frames = std::stoi(video.at("nb_read_frames"));
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        EXPECT_EQ(video.at("nb_frames"), video.at("nb_read_frames"));
        const double seconds = std::stod(probeFormat(out).at("duration"));
        EXPECT_NEAR(seconds, frames / 25.0, 0.1);
        int exitCode = -1;
        const std::string errors = convert_test::ffmpegErrors(out, &exitCode);
        EXPECT_EQ(exitCode, 0);
        if (c.encode) {
            // A copy carries the side-data chunks, which ffmpeg takes for pictures it cannot
            // decode; re-encoded files carry none.
            EXPECT_EQ(errors, "");
        }
        if (c.rows.size() == 2) {
            // Both channels side by side in one picture.
            EXPECT_EQ(std::stoi(video.at("width")), 2 * pb::kWidth);
            EXPECT_EQ(d.GetList()->topLevelItem(1)->text(1),
                      QStringLiteral("%1 X %2").arg(pb::kWidth).arg(pb::kHeight));
        }
        m_dialog.reset();
    }
    ::umask(umaskBefore);
}

// A channel whose file was cut short (its recorder lost power) does not cut the conversion of
// the others, and the message at the end names it; copied alone it gives what it holds.
TEST_F(Convert, AChannelCutShortIsNamedAtTheEnd)
{
    const std::vector<std::string> paths = writeGroup(2, 4);
    fs::resize_file(paths[0], fs::file_size(paths[0]) / 2);
    const QUILLON_FILEGROUP group = groupOf(paths, 4);
    const QString note = LangText(20752).arg(1);

    struct Case {
        const char *name;
        std::initializer_list<int> rows;
        int minFrames;
        int maxFrames;
    };

    const Case cases[] = {{"both channels re-encoded", {0, 1}, 99, 101},
                          {"the cut channel copied", {0}, 40, 55}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        m_messages.clear();
        CDlgConvert &d = dialog(group);
        keepRows(d.GetList(), c.rows);
        clickStart();
        ASSERT_TRUE(d.IsConverting()) << m_messages.join(u'|').toStdString();
        ASSERT_TRUE(waitFor([&] { return !d.IsConverting(); }));
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_EQ(m_messages[0], LangText(11082) + u'\n' + note);
        ASSERT_EQ(outputs().size(), 1u);
        const int frames = std::stoi(probeVideo(outputs()[0]).at("nb_read_frames"));
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
        m_dialog.reset();
    }
}

TEST_F(Convert, ChannelChoiceDrivesTheEncodeBoxAndTheSoundList)
{
    const QUILLON_FILEGROUP group = groupOf(writeGroup(3, 2), 2);
    CDlgConvert &d = dialog(group);
    QComboBox *sound = d.GetSoundCombo();
    EXPECT_EQ(sound->count(), 3);
    // Several channels: always re-encoded.
    EXPECT_TRUE(d.GetEncodeCheck()->isChecked());
    EXPECT_FALSE(d.GetEncodeCheck()->isEnabled());

    keepRows(d.GetList(), {2});
    EXPECT_FALSE(d.GetEncodeCheck()->isChecked());
    EXPECT_TRUE(d.GetEncodeCheck()->isEnabled());
    ASSERT_EQ(sound->count(), 1);
    EXPECT_EQ(sound->itemData(0).toInt(), 2);

    keepRows(d.GetList(), {0, 2});
    EXPECT_TRUE(d.GetEncodeCheck()->isChecked());
    EXPECT_FALSE(d.GetEncodeCheck()->isEnabled());
    ASSERT_EQ(sound->count(), 2);
    EXPECT_EQ(sound->itemText(0), LangText(10004) + QStringLiteral(" 1"));
    EXPECT_EQ(sound->itemText(1), LangText(10004) + QStringLiteral(" 3"));

    keepRows(d.GetList(), {});
    EXPECT_EQ(sound->count(), 0);
    clickStart();
    EXPECT_EQ(m_messages, QStringList{LangText(11088)});
    EXPECT_FALSE(d.IsConverting());

    // The engine takes at most ten files together.
    m_messages.clear();
    std::vector<std::string> twelve;
    for (int c = 0; c < 12; ++c) {
        twelve.push_back((m_dir.path() / ("card/" + std::to_string(c) + ".avi")).string());
    }
    const QUILLON_FILEGROUP big = groupOf(twelve, 2);
    d.SetFileGroup(&big);
    ASSERT_EQ(d.GetList()->topLevelItemCount(), 12);
    clickStart();
    EXPECT_EQ(m_messages, QStringList{LangText(11094)});
    EXPECT_FALSE(d.IsConverting());
    // A group that does not make sense is not taken.
    QUILLON_FILEGROUP broken = big;
    broken.nCount = 17;
    d.SetFileGroup(&broken);
    broken = big;
    std::memset(broken.szPath[3], 'x', MAX_PATH);
    d.SetFileGroup(&broken);
    EXPECT_EQ(d.GetList()->topLevelItemCount(), 12);
}

TEST_F(Convert, ARangeMustStartBeforeItEnds)
{
    const QUILLON_FILEGROUP group = groupOf(writeGroup(1, 4), 4);
    CDlgConvert &d = dialog(group);

    struct Range {
        const char *name;
        int startStep;
        int endStep;
    };

    // Reversed, and of no length (the file's header divides by it).
    for (const Range &r : {Range{"reversed", 3, -2}, Range{"empty", 2, -2}}) {
        SCOPED_TRACE(r.name);
        m_messages.clear();
        d.GetStartEdit()->setDateTime(d.GetStartEdit()->minimumDateTime());
        d.GetEndEdit()->setDateTime(d.GetEndEdit()->maximumDateTime());
        stepSeconds(d.GetStartEdit(), r.startStep);
        stepSeconds(d.GetEndEdit(), r.endStep);
        clickStart();
        EXPECT_EQ(m_messages, QStringList{LangText(11092)});
        EXPECT_FALSE(d.IsConverting());
        EXPECT_TRUE(outputs().empty());
    }
    // The pickers keep to the group.
    EXPECT_EQ(d.GetStartEdit()->minimumDateTime(), QDateTime(QDate(2015, 1, 9), QTime(10, 49, 29)));
    EXPECT_EQ(d.GetEndEdit()->maximumDateTime(), QDateTime(QDate(2015, 1, 9), QTime(10, 49, 33)));
}

TEST_F(Convert, AnExistingFileIsNeverReplaced)
{
    const QUILLON_FILEGROUP group = groupOf(writeGroup(1, 2), 2);
    const fs::path taken = m_out / "1_20150109-104929_1025h.avi";
    const fs::path takenToo = m_out / "1_20150109-104929_1025h_1.avi";
    for (const fs::path &p : {taken, takenToo}) {
        std::ofstream(p) << "keep me";
    }
    CDlgConvert &d = dialog(group);
    ASSERT_NO_FATAL_FAILURE(convertToEnd());
    const fs::path made = m_out / "1_20150109-104929_1025h_2.avi";
    EXPECT_EQ(d.GetTargetEdit()->text(), qpath(made));
    EXPECT_EQ(outputs(), (std::vector<fs::path>{taken, takenToo, made}));
    for (const fs::path &p : {taken, takenToo}) {
        EXPECT_EQ(fs::file_size(p), 7u);
    }
    EXPECT_EQ(std::stoi(probeVideo(made).at("nb_read_frames")), 50);
}

// A recording whose name is not UTF-8 (Chinese, a line feed and a byte 0xFF) gives the converted
// file that name's very bytes, never the character shown for the byte; the window shows the name
// as it can.
TEST_F(Convert, TheOutputNameKeepsTheRecordingsBytes)
{
    const fs::path written = writeGroup(1, 2).front();
    const std::string stem = "1_20150109-104929_1025h \xe4\xb8\xad\xe6\x96\x87 x\n\xff";
    const fs::path recording = written.parent_path() / (stem + ".avi");
    fs::rename(written, recording);
    const QUILLON_FILEGROUP group = groupOf({recording.string()}, 2);
    CDlgConvert &d = dialog(group);
    EXPECT_EQ(d.GetList()->topLevelItem(0)->text(2),
              tsr::ShownPath(tsr::PathFromBytes(recording.string())));
    ASSERT_NO_FATAL_FAILURE(convertToEnd());
    const fs::path made = m_out / (stem + ".avi");
    EXPECT_EQ(outputs(), std::vector<fs::path>{made});
    // The one-line field shows the line feed and the byte escaped.
    EXPECT_EQ(d.GetTargetEdit()->text(), tsr::ShownPath(tsr::PathFromBytes(made.string())));
    EXPECT_TRUE(d.GetTargetEdit()->text().endsWith(QStringLiteral(" x\\n\\xff.avi")))
            << d.GetTargetEdit()->text().toStdString();
    EXPECT_EQ(std::stoi(probeVideo(made).at("nb_read_frames")), 50);
}

// A conversion whose file cannot be written names the file and says why: its folder went away,
// or the disk filled up while it was written (a small memory disk of its own, where one can be
// mounted). Nothing is left in the folder.
TEST_F(Convert, AFileThatCannotBeWrittenIsNamedWithTheReason)
{
    const QUILLON_FILEGROUP group = groupOf(writeGroup(1, 4), 4);
    const QString target = qpath(m_out / "1_20150109-104929_1025h.avi");
    const auto expected = [&](int reason) {
        return QStringList{LangText(20910).arg(target, LangText(reason))};
    };

    {
        SCOPED_TRACE("folder gone");
        CDlgConvert &d = dialog(group);
        fs::remove_all(m_out);
        clickStart();
        EXPECT_FALSE(d.IsConverting());
        EXPECT_EQ(m_messages, expected(20913));
        m_dialog.reset();
    }
    {
        SCOPED_TRACE("disk full");
        fs::create_directories(m_out);
        m_messages.clear();
        if (::mount("tessaro-test", m_out.c_str(), "tmpfs", 0, "size=32k") != 0) {
            GTEST_SKIP() << "no memory file system can be mounted here";
        }
        const std::unique_ptr<void, std::function<void(void *)>> unmount(
                this, [&](void *) { ::umount(m_out.c_str()); });
        CDlgConvert &d = dialog(group);
        clickStart();
        ASSERT_TRUE(waitFor([&] { return !d.IsConverting(); }));
        EXPECT_EQ(m_messages, expected(20916));
        EXPECT_TRUE(outputs().empty());
        m_dialog.reset();
    }
}

// An eight-camera group re-encoded from the play area of the main window and stopped early: the
// unfinished file goes (neither the final name nor the hidden part stays), the window says how
// many pictures it held, and a second click right after the stop starts nothing.
TEST_F(Convert, AStopEndsTheConversionAndRemovesItsUnfinishedFile)
{
    writeGroup(8, 30);
    const std::unique_ptr<CTessaroDlg> window = showCard(9);
    ASSERT_NE(window, nullptr);
    CTessaroDlg &w = *window;
    ASSERT_EQ(w.GetVideo()->GetGroupList()->size(), 1u);
    if (!w.GetVideo()->IsGroupOpen()) {
        ASSERT_TRUE(w.GetVideo()->PlayGroup(0));
    }
    w.GetVideo()->RunCommand(1118);
    const QList<CDlgConvert *> windows = w.findChildren<CDlgConvert *>();
    ASSERT_EQ(windows.size(), 1);
    CDlgConvert &d = *windows.front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_EQ(d.GetList()->topLevelItemCount(), 8);
    ASSERT_TRUE(d.GetEncodeCheck()->isChecked());
    auto click = [&] { QTest::mouseClick(d.GetStartButton(), Qt::LeftButton); };

    // The conversion's thread waits at its first report a second into the group (about 1 % of
    // it) until the stop is under way.
    std::atomic<int> heldAtMs{-1};
    CDlgConvert *held = &d;
    d.SetConvertObserver([held, &heldAtMs](int type, int positionMs) {
        if (type != CORVANE_CONVERT_PROGRESS || positionMs < 1000 || heldAtMs >= 0) {
            return;
        }
        heldAtMs = positionMs;
        while (!held->IsStopping()) {
            std::this_thread::yield();
        }
    });
    click();
    ASSERT_TRUE(d.IsConverting()) << m_messages.join(u'|').toStdString();
    const QString target = d.GetTargetEdit()->text();
    EXPECT_TRUE(target.endsWith(QStringLiteral("/1_20150109-104929_1025h.avi")));
    ASSERT_TRUE(waitFor([&] { return heldAtMs >= 0; }));
    ASSERT_LT(heldAtMs, 3000);
    m_messages.clear();
    click();
    EXPECT_FALSE(d.IsConverting());
    // A stray second click, as a double click gives it, starts nothing.
    click();
    EXPECT_FALSE(d.IsConverting());
    QTest::qWait(100);
    EXPECT_FALSE(d.IsConverting());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(outputs(), std::vector<fs::path>{});
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(d.GetTargetEdit()->text(), QString());
    EXPECT_EQ(d.GetProgress()->value(), 0);
    EXPECT_EQ(d.GetStartButton()->text(), LangText(11059));

    // Said once: stopped, with the pictures written: at least those up to the held report (25 a
    // second), and (the stop reaching the engine a few steps later) far from the 750 of the whole.
    ASSERT_EQ(m_messages.size(), 1) << m_messages.join(u'|').toStdString();
    const QString prefix = LangText(20757).section(QStringLiteral("%1"), 0, 0);
    ASSERT_TRUE(m_messages[0].startsWith(prefix)) << m_messages[0].toStdString();
    const int pictures = m_messages[0].mid(prefix.size()).section(u' ', 0, 0).toInt();
    EXPECT_GE(pictures, heldAtMs / 40 - 2);
    EXPECT_LT(pictures, 750);

    // Later the window converts again, to the end, under the final name.
    ASSERT_TRUE(waitFor([&] { return d.GetStartButton()->isEnabled(); }, 5000));
    d.SetConvertObserver({});
    keepRows(d.GetList(), {0});
    stepSeconds(d.GetEndEdit(), -28);
    click();
    ASSERT_TRUE(d.IsConverting());
    ASSERT_TRUE(waitFor([&] { return !d.IsConverting(); }));
    ASSERT_TRUE(said(11082)) << m_messages.join(u'|').toStdString();
    ASSERT_EQ(outputs(), std::vector<fs::path>{target.toStdString()});
    const auto video = probeVideo(target.toStdString());
    EXPECT_EQ(video.at("nb_frames"), video.at("nb_read_frames"));
    EXPECT_GE(std::stoi(video.at("nb_read_frames")), 50);
    EXPECT_LE(std::stoi(video.at("nb_read_frames")), 75);
}

TEST_F(Convert, ClosingWhileConvertingAsks)
{
    const QUILLON_FILEGROUP group = groupOf(writeGroup(2, 10, 352, 288), 10);
    CDlgConvert &d = dialog(group);
    CDlgConvert *held = &d;
    d.SetConvertObserver([held](int, int) {
        while (!held->IsStopping()) {
            std::this_thread::yield();
        }
    });
    clickStart();
    ASSERT_TRUE(d.IsConverting());
    // Cancel keeps the window and the conversion.
    m_answer = IDCANCEL;
    d.OnCancel();
    EXPECT_EQ(m_messages, QStringList{LangText(11084)});
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.IsConverting());
    // OK stops it and hides the window; the unfinished file goes.
    m_answer = IDOK;
    d.OnCancel();
    EXPECT_FALSE(d.IsConverting());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(outputs(), std::vector<fs::path>{});
}

TEST_F(Convert, ThePlayAreasCommandOpensTheMainWindowsConversionWindow)
{
    writeGroup(2, 2);
    const std::unique_ptr<CTessaroDlg> window = showCard(4);
    ASSERT_NE(window, nullptr);
    CTessaroDlg &w = *window;
    ASSERT_FALSE(w.GetVideo()->GetGroupList()->empty());
    // The group plays, so its pictures' size is known.
    if (!w.GetVideo()->IsGroupOpen()) {
        ASSERT_TRUE(w.GetVideo()->PlayGroup(0));
    }
    int width = 0;
    int height = 0;
    for (int file = 0; file < 2; ++file) {
        ASSERT_TRUE(waitFor(
                [&] { return w.GetVideo()->GetPictureSize(file, &width, &height) != FALSE; }));
        EXPECT_EQ(width, pb::kWidth);
        EXPECT_EQ(height, pb::kHeight);
    }

    // The one window of the main window, shown with the current group.
    w.GetVideo()->RunCommand(1118);
    const QList<CDlgConvert *> windows = w.findChildren<CDlgConvert *>();
    ASSERT_EQ(windows.size(), 1);
    CDlgConvert &d = *windows.front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_EQ(d.GetList()->topLevelItemCount(), 2);
    EXPECT_TRUE(d.GetList()->topLevelItem(1)->text(2).endsWith(
            QStringLiteral("2_20150109-104929_1025h.avi")));
    // The resolution column is filled as the window opens, before any conversion, and shows.
    const QImage list = d.GetList()->viewport()->grab().toImage();
    d.grab().save(QStringLiteral("/tmp/convert-open.png"));
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        QTreeWidgetItem *item = d.GetList()->topLevelItem(row);
        EXPECT_EQ(item->text(1), QStringLiteral("%1 X %2").arg(pb::kWidth).arg(pb::kHeight));
        const QRect cell = d.GetList()->visualItemRect(item).intersected(
                QRect(d.GetList()->columnViewportPosition(1), 0, d.GetList()->columnWidth(1),
                      list.height()));
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                ink += qGray(list.pixel(x, y)) < 110 ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 20) << "the size is drawn in its cell";
    }

    // The play area and the main window's exit question know of a running conversion.
    CDlgConvert *held = &d;
    d.SetConvertObserver([held](int, int) {
        while (!held->IsStopping()) {
            std::this_thread::yield();
        }
    });
    keepRows(d.GetList(), {1});
    QTest::mouseClick(d.GetStartButton(), Qt::LeftButton);
    ASSERT_TRUE(d.IsConverting()) << m_messages.join(u'|').toStdString();
    EXPECT_TRUE(w.GetVideo()->IsConverting());
    EXPECT_TRUE(d.GetTargetEdit()->text().endsWith(QStringLiteral("/2_20150109-104929_1025h.avi")));
    QTest::mouseClick(d.GetStartButton(), Qt::LeftButton);
    EXPECT_FALSE(w.GetVideo()->IsConverting());
}

// The stretches of samples without 40 quiet ones in a row (the device plays silence until sound
// arrives, and where a busy machine held the sound back; a tone is quiet for a sample or two as
// it passes zero).
std::vector<std::vector<std::int16_t>> soundingStretches(const std::vector<std::int16_t> &samples)
{
    constexpr std::size_t kGap = 40;
    std::vector<std::vector<std::int16_t>> stretches;
    std::size_t start = 0;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i <= samples.size(); ++i) {
        const bool end = i == samples.size();
        quiet = !end && std::abs(samples[i]) < 500 ? quiet + 1 : 0;
        if (end || quiet >= kGap) {
            const std::size_t stop = end ? i : i + 1 - kGap;
            if (stop > start) {
                stretches.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                       samples.begin() + static_cast<std::ptrdiff_t>(stop));
            }
            start = i + 1;
        }
    }
    return stretches;
}

// The sound the null device played into the WAV files of folder, in stretches without a gap.
std::vector<std::vector<std::int16_t>> playedSound(const fs::path &folder)
{
    std::vector<std::vector<std::int16_t>> played;
    for (const auto &entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples;
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
            samples.push_back(
                    static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                              static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        }
        for (std::vector<std::int16_t> &stretch : soundingStretches(samples)) {
            played.push_back(std::move(stretch));
        }
    }
    return played;
}

std::size_t samplesOf(const std::vector<std::vector<std::int16_t>> &stretches)
{
    std::size_t n = 0;
    for (const auto &stretch : stretches) {
        n += stretch.size();
    }
    return n;
}

// A file converted in the program, searched and played in it, plays the recording's sound: the
// copy carries the channel's sound decoded, which the program's reader hands on as it is stored.
// (The program plays the pictures of copies; re-encoded pictures are for other players.)
TEST_F(Convert, ACopiedFilePlaysItsSoundInTheProgram)
{
    writeGroup(2, 4);
    const fs::path sound = m_dir.path() / "sound";
    CTessaroApp::MainWindow program;
    CTessaroDlg &w = program.Window();
    CDlgConvert *d = conversionWindowOf(w);
    ASSERT_NE(d, nullptr);
    // The second channel's check box clicked off: the first is copied, with its sound.
    QTreeWidget *list = d->GetList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(list->model()->index(1, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box =
            list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    ASSERT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    ASSERT_FALSE(d->GetEncodeCheck()->isChecked());
    QTest::mouseClick(d->GetStartButton(), Qt::LeftButton);
    ASSERT_TRUE(d->IsConverting()) << m_messages.join(u'|').toStdString();
    ASSERT_TRUE(waitFor([&] { return !d->IsConverting(); }));
    ASSERT_TRUE(said(11082)) << m_messages.join(u'|').toStdString();
    QTest::keyClick(d->focusWidget() != nullptr ? d->focusWidget() : d, Qt::Key_Escape);
    w.GetVideo()->StopPlay();
    ASSERT_EQ(outputs().size(), 1u);

    // Only what the converted file plays reaches these files.
    fs::create_directories(sound);
    setenv("TESSARO_AUDIO_WAV", (sound / "wave%d.wav").c_str(), 1);
    ASSERT_EQ(w.StartSearch(qpath(m_out), TRUE), 1);
    ASSERT_TRUE(waitFor(
            [&] { return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown(); }));
    CDlgVideo &video = *w.GetVideo();
    ASSERT_EQ(video.GetGroupList()->size(), 1u);
    if (!video.IsGroupOpen()) {
        ASSERT_TRUE(video.PlayGroup(0));
    }
    EXPECT_TRUE(waitFor([&] { return video.Player().GetSoundChannel() >= 0; }, 5000));
    EXPECT_TRUE(video.IsSoundOn());
    // Two of its four seconds.
    EXPECT_TRUE(waitFor([&] { return samplesOf(playedSound(sound)) >= 2 * 8000; }))
            << samplesOf(playedSound(sound)) << " samples sounding";
    video.StopPlay();
    unsetenv("TESSARO_AUDIO_WAV");
    const std::vector<std::vector<std::int16_t>> played = playedSound(sound);
    ASSERT_FALSE(played.empty());
    const std::vector<std::int16_t> &longest =
            *std::max_element(played.begin(), played.end(),
                              [](const auto &a, const auto &b) { return a.size() < b.size(); });
    ASSERT_GE(longest.size(), 8000u / 4) << "a quarter second in one piece";
    EXPECT_NEAR(tsr::test::measureToneHz(longest, 8000), pb::toneHz(0), pb::toneHz(0) * 0.02);
    for (const auto &stretch : played) {
        EXPECT_LT(tsr::test::peakOf(stretch), 32767 * 3 / 4) << "a tone, not noise";
    }
}

// Escape in the conversion window of the program's main window hides it, as its close box
// does, and asks nothing: the conversion goes on to its end.
TEST_F(Convert, EscapeHidesTheProgramsConversionWindowAndTheConversionGoesOn)
{
    writeGroup(2, 4);
    std::atomic<bool> go{false};
    CTessaroApp::MainWindow program;
    CDlgConvert *d = conversionWindowOf(program.Window());
    ASSERT_NE(d, nullptr);
    // The conversion waits at its first picture until the window is hidden.
    d->SetConvertObserver([&go, d](int, int) {
        while (!go && !d->IsStopping()) {
            std::this_thread::yield();
        }
    });
    keepRows(d->GetList(), {1});
    QTest::mouseClick(d->GetStartButton(), Qt::LeftButton);
    ASSERT_TRUE(d->IsConverting()) << m_messages.join(u'|').toStdString();

    // Should the exit question come, the program stays.
    m_answer = IDCANCEL;
    QTest::keyClick(d->focusWidget() != nullptr ? d->focusWidget() : d, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->IsConverting());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    go = true;
    ASSERT_TRUE(waitFor([&] { return !d->IsConverting(); }));
    EXPECT_TRUE(said(11082)) << m_messages.join(u'|').toStdString();
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(probeVideo(outputs().front().string()).at("nb_read_frames"), "100");
    EXPECT_FALSE(program.Window().IsDestroyed());
}

// The folder browser of Change opens at the output folder; OK at once keeps that folder.
TEST_F(Convert, OkAtOnceInTheBrowserOfChangeKeepsTheOutputFolder)
{
    writeGroup(2, 2);
    CTessaroApp::MainWindow program;
    CDlgConvert *d = conversionWindowOf(program.Window());
    ASSERT_NE(d, nullptr);
    const QString folder = qpath(m_out) + QLatin1Char('/');
    ASSERT_EQ(d->GetFolderEdit()->text(), folder);
    QString openedAt;
    tsr::test::DriveModal<tsr::FolderDialog>(
            [&](tsr::FolderDialog *dialog) {
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                ASSERT_TRUE(waitFor([&] { return dialog->folderList()->hasFocus(); }, 3000));
                openedAt = dialog->directory();
                dialog->accept(); // OK
            },
            [&] { QTest::mouseClick(d->GetChangeFolderButton(), Qt::LeftButton); });
    EXPECT_EQ(openedAt, qpath(m_out));
    EXPECT_EQ(d->GetFolderEdit()->text(), folder);
    EXPECT_EQ(GetSetting()->GetPath(), folder);
}

TEST_F(Convert, AnEncipheredRecordingAsksForItsPassword)
{
    // Two seconds of one channel, enciphered with a password and the engine folder's key.
    constexpr char kPassword[] = "p4ss";
    tsr::test::H264Options h;
    h.frameCount = 50;
    h.gopFrames = 25;
    ombra::Recording r;
    r.header.startSeconds = pb::kStartSeconds;
    r.header.stopSeconds = pb::kStartSeconds + 2;
    r.header.encryption = 0x10;
    r.password = ombra::makeStoredPassword(kPassword);
    const std::string keyText = TSR_VIEWS_CIPHER_KEY;
    ombra::DesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(keyText.substr(2 * i, 2), nullptr, 16));
    }
    r.pluginKey = key;
    for (const tsr::test::H264AccessUnit &unit : tsr::test::generateH264(h)) {
        r.chunks.push_back(ombra::videoChunk(unit.bytes, unit.key));
    }
    const fs::path path = m_dir.path() / "secret" / "1_20150109-104929_1025h.avi";
    fs::create_directories(path.parent_path());
    ombra::writeRecording(path, r);
    const QUILLON_FILEGROUP group = groupOf({path.string()}, 2);

    struct Case {
        const char *name;
        std::vector<std::function<bool()>> steps;
        // Whether each question said that the password typed before was wrong.
        std::vector<bool> wrong;
        bool converts;
    };

    const auto typed = [](const char *password) {
        return [password] { return GetSetting()->AddPassword(password); };
    };
    const Case cases[] = {
            // Giving up needs no further word.
            {"cancelled", {}, {false}, false},
            {"a wrong one, then the right one",
             {typed("wrong"), typed(kPassword)},
             {false, true},
             true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GetSetting()->ResetPasswordList();
        m_messages.clear();
        ScriptedPrompt prompt;
        prompt.steps = c.steps;
        CDlgConvert &d = dialog(group);
        d.GetConvertor().SetPasswordPrompt(&prompt);
        clickStart();
        EXPECT_EQ(prompt.wrong, c.wrong);
        if (c.converts) {
            ASSERT_TRUE(waitFor([&] { return !d.IsConverting(); }));
            EXPECT_EQ(m_messages, QStringList{LangText(11082)});
            EXPECT_EQ(std::stoi(probeVideo(d.GetTargetEdit()->text().toStdString())
                                        .at("nb_read_frames")),
                      50);
        } else {
            EXPECT_FALSE(d.IsConverting());
            EXPECT_TRUE(m_messages.isEmpty());
            EXPECT_TRUE(outputs().empty());
        }
        m_dialog.reset();
    }
    GetSetting()->ResetPasswordList();
}

// A copy is named as the recorders' AVI reader takes it, after its first picture's time: a
// source of that name keeps it with the new date and time, any other gets the reader's form with
// its channel, kind and frame rate.
TEST(ConvertNames, ACopyIsNamedAsTheAviReaderTakesItAtItsFirstPicture)
{
    const QDateTime first(QDate(2025, 3, 14), QTime(8, 1, 2), Qt::UTC);

    struct Case {
        const char *name;
        tsr::CopyNaming naming;
        int rate;
        const char *base;
    };

    const Case cases[] = {
            {"the reader's own name",
             {QStringLiteral("/card/1_20150109-080000_0025h.avi"), 0},
             25,
             "1_20250314-080102_0025h"},
            {"a later copy of it",
             {QStringLiteral("/out/3_20150109-080000_1030h_1.AVI"), 2},
             30,
             "3_20250314-080102_1030h_1"},
            {"another family's file",
             {QStringLiteral("/c/PREC250314_074000_00P_1.hdt"), 1},
             25,
             "2_20250314-080102_1025h"},
            {"an alarm recording",
             {QStringLiteral("/c/F20250314150000N25.avi"), 7, true},
             12,
             "8_20250314-080102_1112h"},
            {"a ninth channel",
             {QStringLiteral("/c/DVSMEDIADATA0000.H264"), 8},
             25,
             "1_20250314-080102_1025h"},
            {"a rate not yet known",
             {QStringLiteral("/c/x.grec"), 0},
             0,
             "1_20250314-080102_1025h"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsr::CopyBaseName(c.naming, first, c.rate).toStdString(), c.base);
    }
}

TEST(ConvertNames, PublishingNeverReplaces)
{
    tsr::test::TempDir dir;
    const QString folder = qpath(dir.path()) + QStringLiteral("/");
    EXPECT_EQ(tsr::FreeTargetPath(folder, QStringLiteral("a"), QStringLiteral(".avi")),
              folder + QStringLiteral("a.avi"));
    std::ofstream(dir.path() / "a.avi") << "old";
    EXPECT_EQ(tsr::FreeTargetPath(folder, QStringLiteral("a"), QStringLiteral(".avi")),
              folder + QStringLiteral("a_1.avi"));

    // The name was free when the conversion started and is taken when it ends.
    std::ofstream(dir.path() / ".tmp") << "new";
    QString target = folder + QStringLiteral("a.avi");
    ASSERT_TRUE(tsr::PublishFile(folder + QStringLiteral(".tmp"), folder, QStringLiteral("a"),
                                 QStringLiteral(".avi"), &target));
    EXPECT_EQ(target, folder + QStringLiteral("a_1.avi"));
    EXPECT_EQ(fs::file_size(dir.path() / "a.avi"), 3u);
    EXPECT_FALSE(fs::exists(dir.path() / ".tmp"));
    // A name too long for the engine is none.
    EXPECT_TRUE(tsr::FreeTargetPath(folder, QString(300, u'x'), QStringLiteral(".avi")).isEmpty());
    // Not an AVI file: no frame count.
    EXPECT_EQ(tsr::AviFrameCount(folder + QStringLiteral("a.avi")), -1);
}

TEST_F(Convert, GpsSeparationDeliversEveryFixInOrder)
{
    const std::vector<std::string> paths = writeGroup(2, 4);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> records;
    int sounds = 0;
    bool done = false;
    CGpsSeparator separator;
    ASSERT_EQ(separator.Open(kPlugin, QString::fromStdString(paths[1]), 1), 0);
    ASSERT_TRUE(separator.Start(
            [&](int kind, const void *data, int length, std::uint32_t, std::uint32_t) {
                std::lock_guard<std::mutex> hold(lock);
                const auto *bytes = static_cast<const std::uint8_t *>(data);
                if (kind == 3) {
                    records.emplace_back(bytes, bytes + length);
                } else if (kind == 2) {
                    ++sounds;
                }
            },
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                done = true;
                changed.notify_all();
            }));
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::milliseconds(kPatienceMs),
                                     [&] { return done; }));
    }
    separator.Close();
    // A fix after every fifth picture from the third: pictures 2, 7 ... 97 of channel 2.
    ASSERT_EQ(records.size(), 20u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int frame = static_cast<int>(i) * pb::kSideEvery + pb::kSidePhase;
        SCOPED_TRACE(frame);
        ASSERT_GE(records[i].size(), 4 + sizeof(QUILLON_GPSINFO));
        QUILLON_SIDEDATA side{};
        std::memcpy(&side, records[i].data(), std::min(records[i].size(), sizeof side));
        EXPECT_NE(side.wFlags & QUILLON_SIDE_GPS, 0);
        QUILLON_GPSINFO gps{};
        std::memcpy(&gps, side.data, sizeof gps);
        EXPECT_EQ(gps.nValid, 1);
        EXPECT_NEAR(gps.dLatitude, pb::latitudeOf(1, frame), 1e-6);
        EXPECT_NEAR(gps.dLongitude, pb::longitudeOf(1), 1e-6);
        EXPECT_EQ(gps.wCourse, pb::courseOf(frame));
    }
    EXPECT_EQ(sounds, 100);
    // A missing recording does not open.
    EXPECT_NE(separator.Open(kPlugin, qpath(m_dir.path() / "missing.avi"), 0), 0);
    EXPECT_FALSE(separator.IsOpen());
}

// In the program's conversion window, a click into a part of a time field and the digits typed
// after it set that part, as a Tab and the digits do; the range converted follows them. Digits
// that would take the time out of the group set the group's start or end, and the field shows it.
// Copied or re-encoded, the file starts with the key picture at "from" and ends with the last
// picture at or before "to": its pictures' numbers and times as ffmpeg and ffprobe read them.
TEST_F(Convert, DigitsTypedAfterAClickSetTheRangeTheFileHolds)
{
    writeGroup(1, 4); // 10:49:29 to 10:49:33, a key picture every second
    CTessaroApp::MainWindow program;
    CDlgConvert *d = conversionWindowOf(program.Window());
    ASSERT_NE(d, nullptr);

    struct Case {
        const char *name;
        bool start; // the "from" field, else the "to" field
        int before; // characters of the shown text before the clicked part
        const char *typed;
        QTime expected;
    };

    // Digits that would leave the group's range set the range's end on their side.
    const Case cases[] = {
            {"seconds of from", true, 6, "30", QTime(10, 49, 30)},
            {"seconds of to", false, 6, "32", QTime(10, 49, 32)},
            {"seconds of to past the end", false, 6, "59", QTime(10, 49, 33)},
            {"minutes of to past the end", false, 3, "50", QTime(10, 49, 33)},
            {"seconds of to before the start", false, 6, "05", QTime(10, 49, 29)},
            {"minutes of from before the start", true, 3, "01", QTime(10, 49, 29)},
            {"seconds of from past the end", true, 6, "40", QTime(10, 49, 33)},
            {"seconds of from again", true, 6, "30", QTime(10, 49, 30)},
            {"seconds of to again", false, 6, "32", QTime(10, 49, 32)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDateTimeEdit *edit = c.start ? d->GetStartEdit() : d->GetEndEdit();
        ASSERT_TRUE(tsr::test::ClickPartAndType(edit, edit->text().left(c.before),
                                                QString::fromLatin1(c.typed)));
        EXPECT_EQ(edit->time(), c.expected) << edit->text().toStdString();
        EXPECT_EQ(edit->text(), c.expected.toString(QStringLiteral("HH:mm:ss")));
    }
    EXPECT_EQ(d->GetEndEdit()->time(), QTime(10, 49, 32));
    EXPECT_EQ(d->GetStartEdit()->time(), QTime(10, 49, 30));

    // Pictures 25 (10:49:30) to 75 (10:49:32) of the group, 25 a second.
    for (const bool encode : {false, true}) {
        SCOPED_TRACE(encode ? "re-encoded" : "copied");
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        m_messages.clear();
        if (d->GetEncodeCheck()->isChecked() != encode) {
            QTest::mouseClick(d->GetEncodeCheck(), Qt::LeftButton, {},
                              QPoint(8, d->GetEncodeCheck()->height() / 2));
        }
        ASSERT_EQ(d->GetEncodeCheck()->isChecked(), encode);
        QTest::mouseClick(d->GetStartButton(), Qt::LeftButton);
        ASSERT_TRUE(d->IsConverting()) << m_messages.join(u'|').toStdString();
        ASSERT_TRUE(waitFor([&] { return !d->IsConverting(); }));
        ASSERT_TRUE(said(11082)) << m_messages.join(u'|').toStdString();
        ASSERT_EQ(outputs().size(), 1u);
        const fs::path out = outputs().front();

        const convert_test::StreamEnds ends = convert_test::probeStreamEnds(out);
        EXPECT_EQ(ends.picturePackets, 51);
        // The last picture is shown 2 s after the first, for its 40 ms.
        EXPECT_NEAR(ends.pictureEnd, 2.04, 0.001);
        const std::vector<std::uint8_t> yuv = tsr::test::ffmpegDecodeYuv420({}, out);
        const std::size_t pictureBytes = std::size_t{pb::kWidth} * pb::kHeight * 3 / 2;
        ASSERT_EQ(yuv.size() % pictureBytes, 0u);
        ASSERT_GE(yuv.size() / pictureBytes, 2u);
        const auto indexAt = [&](std::size_t picture) {
            const auto number = tsr::test::readFrameNumber(yuv.data() + picture * pictureBytes,
                                                           pb::kWidth, pb::kWidth, pb::kHeight);
            return number ? pb::frameIndex(*number, 0) : -1;
        };
        EXPECT_EQ(indexAt(0), 25);
        EXPECT_EQ(indexAt(yuv.size() / pictureBytes - 1), 75);
    }
}

} // namespace
