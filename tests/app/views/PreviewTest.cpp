// The preview page with the real engine: a play list of groups of the AVI recorders written at
// test time, each group's pictures numbered from its own base, so that the number read back from
// a cell's pixels tells which group's first picture the cell shows.

#include "CCorvaneer.h"
#include "CDlgMsgTip.h"
#include "CDlgPreview.h"
#include "CLanguage.h"
#include "CPasswordPrompt.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CThreadBase.h"
#include "CWndPreview.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "pane_picture_support.h"
#include "TempDir.h"
#include "frame_number_picture.h"
#include "playback_support.h"
#include "text_fields.h"
#include "theme_lookup.h"
#include "ui_message.h"
#include "ui_test_support.h"
#include "utilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using namespace tsr::test;
using tsr::test::MessageSink;
using tsr::test::ProgramFolder;

namespace {

// Runs the preview page against the real engine. A suite-wide setup writes one small recording per
// group plus one enciphered recording, and each test builds a play list over them with a page
// created on first use. The tests move between pages with the buttons, the page edit and
// ShowPreviewID, then check the page counts, each cell's group index and the number rendered in
// its pixels. Pages are built on worker threads: waitDone pumps events until the worker has ended,
// Next is enabled again and the parent page has heard a new UM_PREVIEW_DONE. The last test checks
// the picture window CWndImg alone.
constexpr int kGroups = 20;
// Pictures per recording; writeChannel also passes it as the GOP length.
constexpr int kFrames = 10;
// Group g's pictures are numbered from kNumberBase + 100 * g.
constexpr int kNumberBase = 300;

// Registered as a global gtest environment, so the engine is initialized once before any test and
// shut down once after all of them.
class EngineEnvironment : public testing::Environment {
public:
    void SetUp() override { CORVANE_Initialize(); }

    void TearDown() override
    {
        CORVANE_UnInitialize();
        // The private temp folder is where the page writes its preview BMPs (the first test checks
        // szPreviewPath starts with it), so it is removed only after the engine is shut down.
        tsr::removePrivateTempFolder();
    }
};

// The pointer is kept only so that registration runs during static initialization; gtest owns and
// deletes the registered environment.
const testing::Environment *const kEngine =
        testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Example: group 0 gives 300, group 7 gives 1000, group 19 gives 2200; all differ from each other
// and from the 9000 of the locked recording.
int numberOfGroup(int g)
{
    return kNumberBase + 100 * g;
}

// Parses the build-time key text as hex, two digits per byte, for key.size() bytes; a shorter or
// non-hex text makes substr or stoi throw.
ombra::DesKey cipherKey()
{
    const std::string text = TSR_VIEWS_CIPHER_KEY;
    ombra::DesKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// One channel of kFrames pictures numbered from firstNumber, in folder/20150109/.
std::string writeChannel(const fs::path &folder, int firstNumber, bool enciphered)
{
    // The first picture carries firstNumber, which is what shownNumbers and frameNumberOfBmp later
    // read back.
    H264Options h;
    h.frameCount = kFrames;
    h.gopFrames = kFrames;
    h.firstFrameNumber = firstNumber;
    ombra::Recording r;
    // A one-second span starting at pb::kStartSeconds.
    r.header.startSeconds = pb::kStartSeconds;
    r.header.stopSeconds = pb::kStartSeconds + 1;
    // The enciphered recording stores a password made from "p4ss"; the locked-group test shows its
    // picture is made only after that password is added to the settings.
    if (enciphered) {
        r.header.encryption = 0x10;
        r.password = ombra::makeStoredPassword("p4ss");
        r.pluginKey = cipherKey();
    }
    // Each generated access unit becomes one video chunk, keeping its key flag.
    for (const H264AccessUnit &unit : generateH264(h)) {
        r.chunks.push_back(ombra::videoChunk(unit.bytes, unit.key));
    }
    // Every channel gets the same file name under folder/20150109/, so callers pass a distinct
    // folder per channel or a later call overwrites the earlier file.
    const fs::path day = folder / "20150109";
    fs::create_directories(day);
    const fs::path path = day / "1_20150109-104929_1025h.avi";
    ombra::writeRecording(path, r);
    return path.string();
}

// Builds a list entry of one file on channel 0. SYSTEMTIME order is year, month, day of week, day,
// hour, minute, second, milliseconds, so group 1 starts at 2015-01-09 10:01:29, as the first test
// expects.
FILEGROUP_ITEM entryOf(const std::string &path, int g)
{
    FILEGROUP_ITEM item{};
    // copyFixed reports whether the path fitted the fixed-size field; a refusal fails the test but
    // still returns the entry.
    EXPECT_TRUE(tsr::copyFixed(item.group.szPath[0], path));
    item.group.nChannel[0] = 0;
    item.group.nCount = 1;
    item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, static_cast<WORD>(g), 29, 0};
    // The first test expects 65000 to show as "01:05".
    item.group.nDuration = 65000;
    // Odd groups get 1 and even groups 0, which is why cell 1 and cell 0 show different alarm
    // texts.
    item.group.nAlarm = g % 2;
    return item;
}

// Counts the prompts; a worker must never ask.
class CountingPrompt : public CPasswordPrompt {
public:
    // Atomic because a prompt could be requested from a page worker thread.
    std::atomic<int> calls{0};

    // Always declines, so any group reaching the prompt stays locked; the locked-group test
    // expects zero calls.
    bool AskPassword(QWidget *, bool) override
    {
        ++calls;
        return false;
    }
};

// Checks pred before each timeout check, so a pred that is already true returns at once. Between
// checks it pumps events, so UI messages posted by workers get delivered; it gives false once
// timeoutMs (20 s by default) has passed.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

class PreviewPage : public testing::Test {
protected:
    // The list holds every group once; the files are written once for the whole suite.
    static void SetUpTestSuite()
    {
        // Raw pointer so the folder lives for the whole suite; TearDownTestSuite deletes it.
        // Groups go to g0 … g19 and the enciphered recording to "locked".
        s_dir = new tsr::test::TempDir;
        for (int g = 0; g < kGroups; ++g) {
            s_paths.push_back(writeChannel(s_dir->path() / ("g" + std::to_string(g)),
                                           numberOfGroup(g), false));
        }
        // 9000 cannot be mistaken for any group's number (300 to 2200), so the locked-group test
        // can tell whose picture cell 1 shows.
        s_lockedPath = writeChannel(s_dir->path() / "locked", 9000, true);
    }

    // Frees the suite's folder object and forgets the group paths.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_paths.clear();
    }

    // Resets per-test global state: the language file, program paths, an ini file in this test's
    // own folder, an empty password list, the counting prompt, and a message handler that records
    // each box text in m_boxes and answers IDOK.
    PreviewPage()
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CPathManager::ResetGlobal(ProgramFolder());
        GetSetting()->m_strIniFile =
                QString::fromStdString((m_settingsDir.path() / "Player.ini").string());
        GetSetting()->ResetPasswordList();
        CCorvaneer::SetDefaultPasswordPrompt(&m_prompt);
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_boxes << text;
            return IDOK;
        });
        for (int g = 0; g < kGroups; ++g) {
            m_list.push_back(entryOf(s_paths[static_cast<std::size_t>(g)], g));
        }
        // Fills m_plugin from the first group's file; page() hands it to the page on creation.
        EXPECT_EQ(CORVANE_CheckFileName(s_paths[0].c_str(), m_plugin), 0);
        // Set only after the sink member exists; until then ParentPage leaves UI messages to
        // QWidget.
        m_parent.sink = &m_parentSink;
    }

    // The page goes first, while the prompt and message handler it may call still point at live
    // members; then the globals are cleared so the next test starts clean.
    ~PreviewPage() override
    {
        m_page.reset();
        CCorvaneer::SetDefaultPasswordPrompt(nullptr);
        tsr::SetMessageTextHandler({});
        GetSetting()->ResetPasswordList();
        GetSetting()->m_strIniFile.clear();
    }

    // Created on first use and again after a test resets m_page. The parent is shown and exposed
    // so that grab() renders real pixels.
    CDlgPreview &page()
    {
        if (!m_page) {
            m_page = std::make_unique<CDlgPreview>(&m_parent);
            m_page->SetMainWindow(&m_main);
            m_page->SetPluginName(m_plugin);
            m_parent.resize(960, 600);
            m_page->resize(960, 600);
            m_parent.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_parent));
        }
        return *m_page;
    }

    // What the main window does with a new list: the first page is made on its own worker.
    void showFirstPage()
    {
        CDlgPreview &p = page();
        p.ClearCells();
        p.SetGroupList(&m_list);
        // A captureless lambda converts to the plain thread function; the fixture travels as the
        // void* argument, and BuildPreviews gets this worker.
        m_worker.StartThread(
                [](void *arg) {
                    auto *self = static_cast<PreviewPage *>(arg);
                    return self->m_page->BuildPreviews(&self->m_worker);
                },
                this);
        // ASSERT_TRUE in a void helper returns only from showFirstPage, not from the test.
        ASSERT_TRUE(waitDone());
        m_worker.StopThread();
    }

    // Until the page's worker has ended and its buttons are back.
    bool waitDone()
    {
        // All three conditions must hold together. Through && short-circuiting, the comma
        // expression stores doneCount() in m_seenDone only when the wait succeeded, and the whole
        // expression still yields true.
        return waitFor([this] {
                   return !m_page->IsThreadRunning() &&
                          m_page->GetButton(CDlgPreview::kNext)->isEnabled() &&
                          doneCount() > m_seenDone;
               }) &&
               (m_seenDone = doneCount(), true);
    }

    // The bool comparison adds 1 for each UM_PREVIEW_DONE among the messages Take returns.
    int doneCount()
    {
        int n = 0;
        for (const auto &m : m_parentSink.Take()) {
            n += m.message == UM_PREVIEW_DONE;
        }
        return n;
    }

    // The numbers the eight cells show, read from the page's rendered pixels.
    std::vector<int> shownNumbers()
    {
        // One grab of the whole page; each cell's picture window is mapped into page coordinates
        // and that rectangle is cropped before numberIn reads it.
        const QImage shot = m_page->grab().toImage();
        std::vector<int> numbers;
        for (int k = 0; k < CDlgPreview::kCellsPerPage; ++k) {
            CWndImg &img = m_page->GetCell(k)->GetImageWnd();
            const QRect at(img.mapTo(m_page.get(), QPoint(0, 0)), img.size());
            numbers.push_back(numberIn(shot.copy(at)));
        }
        return numbers;
    }

    std::vector<int> groupIndexes()
    {
        std::vector<int> groups;
        for (int k = 0; k < CDlgPreview::kCellsPerPage; ++k) {
            groups.push_back(m_page->GetCell(k)->GetGroupIndex());
        }
        return groups;
    }

    // The numbers and group indexes page n (1-based) must show; -1 for empty cells.
    static std::vector<int> expectedNumbers(int n)
    {
        // With eight cells per page, page 3 covers groups 16 to 23: groups 16–19 give 1900 to
        // 2200, and 20–23 lie past the 20 groups and give -1.
        std::vector<int> e;
        for (int k = 0; k < CDlgPreview::kCellsPerPage; ++k) {
            const int g = (n - 1) * CDlgPreview::kCellsPerPage + k;
            e.push_back(g < kGroups ? numberOfGroup(g) : -1);
        }
        return e;
    }

    static std::vector<int> expectedGroups(int n)
    {
        std::vector<int> e;
        for (int k = 0; k < CDlgPreview::kCellsPerPage; ++k) {
            const int g = (n - 1) * CDlgPreview::kCellsPerPage + k;
            e.push_back(g < kGroups ? g : -1);
        }
        return e;
    }

    void click(UINT button) { QTest::mouseClick(m_page->GetButton(button), Qt::LeftButton); }

    // Inline statics need no definition outside the class and are shared by every test of the
    // suite.
    static inline tsr::test::TempDir *s_dir = nullptr;
    static inline std::vector<std::string> s_paths;
    static inline std::string s_lockedPath;

    // Per-test folder holding Player.ini, so settings do not leak between tests.
    tsr::test::TempDir m_settingsDir;
    CountingPrompt m_prompt;
    QStringList m_boxes;
    std::vector<FILEGROUP_ITEM> m_list;
    CORVANE_PLUGINNAME m_plugin{};
    // Stands in for the main window; collects the UM_PLAY_GROUP, UM_SHOW_PAGE and UM_GROUP_MENU
    // messages checked by the click test.
    MessageSink m_main;

    // The file page the preview page lives in; it hears UM_PREVIEW_DONE.
    class ParentPage : public QWidget {
    public:
        MessageSink *sink = nullptr;

    protected:
        // UI message events are sent synchronously to the sink and consumed; all other events take
        // QWidget's normal path.
        bool event(QEvent *e) override
        {
            if (e->type() == tsr::UiMessageEvent::EventType() && sink != nullptr) {
                QCoreApplication::sendEvent(sink, e);
                return true;
            }
            return QWidget::event(e);
        }
    };

    MessageSink m_parentSink;
    ParentPage m_parent;
    // How many done messages waitDone has already accepted.
    int m_seenDone = 0;
    // Thread used only for the first page; later pages are built on the page's own thread, which
    // IsThreadRunning reports.
    CThreadBase m_worker;
    // m_parent is its Qt parent, but the fixture owns it. The destructor resets it first, and a
    // deleted Qt child leaves its parent, so the parent never deletes it a second time.
    std::unique_ptr<CDlgPreview> m_page;

public:
    PreviewPage(const PreviewPage &) = delete;
};

} // namespace

TEST_F(PreviewPage, FirstPageShowsTheFirstPictureOfEachGroup)
{
    showFirstPage();
    CDlgPreview &p = *m_page;
    // 20 groups in cells of eight give three pages, the last half empty.
    EXPECT_EQ(p.GetPageCount(), 3);
    EXPECT_EQ(p.GetStaticText(CDlgPreview::kPageCount), QStringLiteral("3"));
    EXPECT_EQ(p.GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("20"));
    EXPECT_EQ(p.GetPageEdit()->text(), QStringLiteral("1"));
    EXPECT_EQ(shownNumbers(), expectedNumbers(1));
    EXPECT_EQ(groupIndexes(), expectedGroups(1));
    // One engine open for each group on the page.
    EXPECT_EQ(p.GetOpenCount(), 8);

    // Each entry of the page names its picture: a BMP of the group's first picture in the
    // process's private folder (owner only); the entries of other pages name none.
    const QString folder = tsr::privateTempFolder();

    struct stat info {};

    ASSERT_EQ(::stat(folder.toUtf8().constData(), &info), 0);
    // Only the owner's read, write and search bits may be set on the private folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Entries 0 to 7 must name a BMP in that folder whose picture number is their group's number;
    // later entries must still be empty.
    for (int j = 0; j < kGroups; ++j) {
        SCOPED_TRACE(j);
        const std::string preview(
                tsr::fixedText(m_list[static_cast<std::size_t>(j)].szPreviewPath));
        if (j >= CDlgPreview::kCellsPerPage) {
            EXPECT_TRUE(preview.empty());
            continue;
        }
        EXPECT_TRUE(QString::fromStdString(preview).startsWith(folder)) << preview;
        EXPECT_EQ(pb::frameNumberOfBmp(preview), numberOfGroup(j));
    }

    // The cell's texts come from the entry.
    const CWndPreview *cell = p.GetCell(1);
    EXPECT_EQ(cell->GetStartText(), QStringLiteral("2015-01-09 10:01:29"));
    EXPECT_EQ(cell->GetDurationText(), QStringLiteral("01:05"));
    // Group 1 is odd and group 0 is even, so their alarm texts differ.
    EXPECT_EQ(cell->GetAlarmTypeText(), LangText(10160));
    EXPECT_EQ(p.GetCell(0)->GetAlarmTypeText(), LangText(10161));

    // Saves the whole parent as an image for looking at by hand; only whether the save worked is
    // checked.
    const QString shot = QStringLiteral("/tmp/preview-page.png");
    EXPECT_TRUE(m_parent.grab().save(shot));
}

TEST_F(PreviewPage, ButtonsAndEditMoveBetweenPages)
{
    showFirstPage();
    CDlgPreview &p = *m_page;

    struct Step {
        const char *name;
        UINT button;
        const char *typed; // typed into the page edit before the button, or null
        int page;
        const char *edit; // what the edit shows afterwards
    };

    // The edit clamps: 0 and -5 go to page 1, and 99 goes to the last page, 3.
    const Step steps[] = {
            {"next", CDlgPreview::kNext, nullptr, 2, "2"},
            {"last", CDlgPreview::kLast, nullptr, 3, "3"},
            {"previous", CDlgPreview::kPrevious, nullptr, 2, "2"},
            {"first", CDlgPreview::kFirst, nullptr, 1, "1"},
            {"go to 3", CDlgPreview::kGo, "3", 3, "3"},
            {"go to 0 shows 1", CDlgPreview::kGo, "0", 1, "1"},
            {"go past the end shows the last", CDlgPreview::kGo, "99", 3, "3"},
            {"go below 0 shows 1", CDlgPreview::kGo, "-5", 1, "1"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.typed != nullptr) {
            p.GetPageEdit()->clear();
            QTest::keyClicks(p.GetPageEdit(), QString::fromLatin1(step.typed));
        }
        click(step.button);
        // The buttons wait while a page is being made.
        EXPECT_FALSE(p.GetButton(CDlgPreview::kNext)->isEnabled());
        ASSERT_TRUE(waitDone());
        EXPECT_EQ(p.GetCurPage(), step.page);
        EXPECT_EQ(p.GetPageEdit()->text(), QString::fromLatin1(step.edit));
        EXPECT_EQ(shownNumbers(), expectedNumbers(step.page));
        EXPECT_EQ(groupIndexes(), expectedGroups(step.page));
    }

    // Buttons that would not change the page do nothing.
    click(CDlgPreview::kPrevious);
    // Already on page 1 after the last step, so neither button starts a thread.
    click(CDlgPreview::kFirst);
    EXPECT_FALSE(p.IsThreadRunning());
    EXPECT_TRUE(p.GetButton(CDlgPreview::kNext)->isEnabled());

    // The page holding an entry is shown, unless a page is still being made.
    p.ShowPreviewID(17);
    // Group 17 lies on page 3 (17 / 8 + 1); the current page changes before that page is built.
    EXPECT_EQ(p.GetCurPage(), 3);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(shownNumbers(), expectedNumbers(3));
    // Moves to page 1 and starts building; while that runs, the request for group 9 is refused
    // with one message box and the page stays 1.
    p.ShowPreviewID(3);
    ASSERT_TRUE(p.IsThreadRunning());
    p.ShowPreviewID(9);
    EXPECT_EQ(p.GetCurPage(), 1);
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("CDlgPreview::ShowPreviewID")});
    ASSERT_TRUE(waitDone());
    // Ids run from 0 to 19, so 20 changes nothing.
    p.ShowPreviewID(kGroups); // beyond the list
    EXPECT_EQ(p.GetCurPage(), 1);
}

TEST_F(PreviewPage, APictureOnceMadeIsShownAgainWithoutOpeningTheGroup)
{
    showFirstPage();
    CDlgPreview &p = *m_page;
    // Remembers page 1's BMP paths and write times to prove later that they are reused and not
    // rewritten.
    std::vector<std::string> made;
    std::vector<fs::file_time_type> stamps;
    for (int j = 0; j < CDlgPreview::kCellsPerPage; ++j) {
        made.emplace_back(tsr::fixedText(m_list[static_cast<std::size_t>(j)].szPreviewPath));
        stamps.push_back(fs::last_write_time(made.back()));
    }
    click(CDlgPreview::kNext);
    ASSERT_TRUE(waitDone());
    // Page 2 opens its eight groups, giving 16.
    EXPECT_EQ(p.GetOpenCount(), 16);
    click(CDlgPreview::kFirst);
    ASSERT_TRUE(waitDone());
    // Back on page 1, nothing is opened again, because each entry still names an existing BMP.
    EXPECT_EQ(p.GetOpenCount(), 16);
    EXPECT_EQ(shownNumbers(), expectedNumbers(1));
    for (int j = 0; j < CDlgPreview::kCellsPerPage; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(tsr::fixedText(m_list[static_cast<std::size_t>(j)].szPreviewPath), made[j]);
        EXPECT_EQ(fs::last_write_time(made[j]), stamps[static_cast<std::size_t>(j)]);
        EXPECT_EQ(p.GetCell(j)->GetImageWnd().GetImageFile(), QString::fromStdString(made[j]));
    }

    // A picture file that went away is made again.
    fs::remove(made[2]);
    click(CDlgPreview::kNext);
    ASSERT_TRUE(waitDone());
    click(CDlgPreview::kFirst);
    ASSERT_TRUE(waitDone());
    // Only the group whose BMP was removed is opened again: 16 + 1.
    EXPECT_EQ(p.GetOpenCount(), 17);
    EXPECT_EQ(shownNumbers(), expectedNumbers(1));
}

TEST_F(PreviewPage, TheWorkerStopsPromptlyWhenTheListOrThePageGoes)
{
    showFirstPage();
    CDlgPreview &p = *m_page;

    struct Case {
        const char *name;
        std::function<void()> interrupt;
    };

    // Three entries with no pictures, used as the replacing list.
    std::vector<FILEGROUP_ITEM> fresh(m_list.begin(), m_list.begin() + 3);
    for (FILEGROUP_ITEM &item : fresh) {
        std::memset(item.szPreviewPath, 0, sizeof item.szPreviewPath);
    }
    const Case cases[] = {
            {"new list", [&] { p.SetGroupList(&fresh); }},
            {"page closed", [&] { m_page.reset(); }},
    };
    // Each round clears every preview path so that page 2 must open all its groups; page()
    // rebuilds the page after the "page closed" round.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Page 2 of the long list, none of whose pictures exists yet.
        for (FILEGROUP_ITEM &item : m_list) {
            std::memset(item.szPreviewPath, 0, sizeof item.szPreviewPath);
        }
        page().SetGroupList(&m_list);
        const int opensAtStart = m_page->GetOpenCount();
        const int doneAtStart = doneCount();
        click(CDlgPreview::kNext);
        ASSERT_TRUE(m_page->IsThreadRunning());
        // Watched without sleeping: a fast machine makes a page's pictures in a few milliseconds.
        QElapsedTimer opening;
        opening.start();
        // Busy-waits with yield and pumps no events, so the interrupt comes while the worker is
        // still mid-page; it gives up after 20 s.
        while (m_page->GetOpenCount() == opensAtStart && opening.elapsed() < 20000) {
            std::this_thread::yield();
        }
        ASSERT_GT(m_page->GetOpenCount(), opensAtStart);
        const int opensBefore = m_page->GetOpenCount();
        QElapsedTimer timer;
        timer.start();
        // Within one second the page must have stopped its worker, whether the list was replaced
        // or the page destroyed.
        c.interrupt();
        EXPECT_LT(timer.elapsed(), 1000);
        // After "page closed" no page remains to inspect.
        if (m_page) {
            EXPECT_FALSE(m_page->IsThreadRunning());
            EXPECT_TRUE(m_page->GetButton(CDlgPreview::kNext)->isEnabled());
            // The worker still reports its end.
            EXPECT_TRUE(waitFor([&] { return doneCount() > doneAtStart; }));
            // Stopped between groups: at most the group in hand was finished.
            EXPECT_LE(m_page->GetOpenCount(), opensBefore + 1);
            // Fewer than eight new opens means the worker did not finish page 2.
            EXPECT_LT(m_page->GetOpenCount() - opensAtStart, CDlgPreview::kCellsPerPage);
            // One page and three groups come from the fresh three-entry list.
            EXPECT_EQ(m_page->GetPageCount(), 1);
            EXPECT_EQ(m_page->GetStaticText(CDlgPreview::kGroupCount), QStringLiteral("3"));
        }
        // Delivers events still pending before the next case starts.
        QCoreApplication::processEvents();
    }
}

TEST_F(PreviewPage, ALockedGroupIsMarkedWithoutAskingAndABrokenOneKeepsItsTexts)
{
    // Five cases in one list: 0 normal, 1 enciphered, 2 with no file, 3 with a missing file, 4
    // with an unterminated path.
    m_list.resize(5);
    m_list[1] = entryOf(s_lockedPath, 1);
    m_list[2].group.nCount = 0; // no file at all
    std::strcpy(m_list[3].group.szPath[0], "/nonexistent/1_20150109-104929_1025h.avi");
    // Fields that a damaged list leaves without their terminator.
    std::memset(m_list[4].group.szPath[0], 'a', MAX_PATH);
    // Group 0's old preview path is garbage with no terminator; the page must replace it with a
    // new BMP path.
    std::memset(m_list[0].szPreviewPath, 'x', MAX_PATH);
    showFirstPage();
    CDlgPreview &p = *m_page;
    EXPECT_EQ(m_prompt.calls.load(), 0);
    EXPECT_TRUE(m_boxes.isEmpty());

    // Only group 0 yields a picture, but all five cells keep their groups.
    EXPECT_EQ(shownNumbers(), (std::vector<int>{numberOfGroup(0), -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(groupIndexes(), (std::vector<int>{0, 1, 2, 3, 4, -1, -1, -1}));
    EXPECT_TRUE(QString::fromUtf8(m_list[0].szPreviewPath).startsWith(tsr::privateTempFolder()));
    // The placeholder is found without regard to letter case under the program's Theme folder.
    const QString placeholder = tsr::FindFileNoCase(ProgramFolder() + "Theme/video_bk_small.bmp");
    for (int k = 1; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(p.GetCell(k)->GetImageWnd().GetImageFile(), placeholder);
        EXPECT_FALSE(p.GetCell(k)->GetStartText().isEmpty());
        EXPECT_EQ(m_list[static_cast<std::size_t>(k)].szPreviewPath[0], '\0');
    }
    // The enciphered cell carries the text LangText(11178); the missing-file cell has none.
    EXPECT_EQ(p.GetCell(1)->GetImageWnd().GetText(), LangText(11178));
    EXPECT_TRUE(p.GetCell(2)->GetImageWnd().GetText().isEmpty());

    // The locked cell shows the word in white over its picture.
    const QImage locked = p.GetCell(1)->GetImageWnd().grab().toImage();
    const QImage open = p.GetCell(2)->GetImageWnd().grab().toImage();
    int whiteOnlyInLocked = 0;
    for (int y = 0; y < locked.height(); ++y) {
        for (int x = 0; x < locked.width(); ++x) {
            whiteOnlyInLocked += tsr::test::Near(locked.pixel(x, y), qRgb(255, 255, 255), 30) &&
                                 !tsr::test::Near(open.pixel(x, y), qRgb(255, 255, 255), 30);
        }
    }
    EXPECT_GT(whiteOnlyInLocked, 20);

    // Once the password is known the group's picture is made like any other.
    ASSERT_TRUE(GetSetting()->AddPassword("p4ss"));
    showFirstPage();
    EXPECT_EQ(shownNumbers()[1], 9000);
    EXPECT_TRUE(p.GetCell(1)->GetImageWnd().GetText().isEmpty());
}

TEST_F(PreviewPage, CellsReportClicksToThePageAndThePageToTheMainWindow)
{
    showFirstPage();
    CDlgPreview &p = *m_page;

    // A cell on its own tells its parent window.
    tsr::PortWidget parent;
    parent.resize(300, 300);
    std::vector<std::pair<WPARAM, LPARAM>> heard;
    QObject::connect(&parent, &tsr::PortWidget::messagePosted,
                     [&](quint32 message, quintptr wParam, qintptr lParam) {
                         if (message == UM_PREVIEW_CELL) {
                             heard.emplace_back(wParam, lParam);
                         }
                     });
    CWndPreview cell;
    cell.Create(0x10000000, {0, 0, 200, 200}, &parent, 900);
    // Every heard lParam must be this index, 5.
    cell.SetCellIndex(5);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QPoint inPicture = cell.GetImageWnd().geometry().center();
    const QPoint inText(100, 180);

    struct Click {
        const char *name;
        std::function<void()> act;
        std::vector<WPARAM> codes;
    };

    // The right click on the cell itself must report nothing; for double clicks only the last code
    // is checked.
    const Click clicks[] = {
            {"picture click",
             [&] { QTest::mouseClick(&cell.GetImageWnd(), Qt::LeftButton); },
             {CWndPreview::kClick}},
            {"cell click",
             [&] { QTest::mouseClick(&cell, Qt::LeftButton, {}, inText); },
             {CWndPreview::kClick}},
            {"picture right click",
             [&] { QTest::mouseClick(&cell.GetImageWnd(), Qt::RightButton); },
             {CWndPreview::kRightClick}},
            {"cell right click",
             [&] { QTest::mouseClick(&cell, Qt::RightButton, {}, inText); },
             {}},
            {"picture double click",
             [&] { QTest::mouseDClick(&cell.GetImageWnd(), Qt::LeftButton); },
             {CWndPreview::kDoubleClick}},
            {"cell double click",
             [&] { QTest::mouseDClick(&cell, Qt::LeftButton, {}, inText); },
             {CWndPreview::kDoubleClick}},
    };
    (void)inPicture;
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.name);
        heard.clear();
        c.act();
        // Two passes so that posted messages, and any posted while handling them, are delivered.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        std::vector<WPARAM> codes;
        for (const auto &[code, index] : heard) {
            EXPECT_EQ(index, 5);
            // A double click starts with the press of a click.
            if (code != CWndPreview::kClick || c.codes.empty() ||
                c.codes.front() == CWndPreview::kClick) {
                codes.push_back(code);
            }
        }
        if (c.codes == std::vector<WPARAM>{CWndPreview::kDoubleClick}) {
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.back(), CWndPreview::kDoubleClick);
        } else {
            EXPECT_EQ(codes, c.codes);
        }
    }

    // In the page: a click selects, a double click plays the group on the video page, a right
    // click opens the group menu.
    m_main.Take();
    const QImage before = p.GetCell(3)->grab().toImage();
    QTest::mouseClick(&p.GetCell(3)->GetImageWnd(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return p.GetSelectedCell() == 3; }));
    EXPECT_TRUE(p.GetCell(3)->IsSelected());
    EXPECT_FALSE(p.GetCell(0)->IsSelected());
    const QImage after = p.GetCell(3)->grab().toImage();
    // A point just inside the top of the text area, which the selection recolours to about (0xC8,
    // 0xC8, 0xFF).
    const QPoint textPoint(2, p.GetCell(3)->GetTextRect().top + 3);
    EXPECT_NE(before.pixel(textPoint), after.pixel(textPoint));
    EXPECT_TRUE(tsr::test::Near(after.pixel(textPoint), qRgb(0xC8, 0xC8, 0xFF)));

    QTest::mouseDClick(&p.GetCell(4)->GetImageWnd(), Qt::LeftButton);
    QTest::mouseClick(&p.GetCell(6)->GetImageWnd(), Qt::RightButton);
    ASSERT_TRUE(waitFor([&] { return m_main.Take().size() >= 3; }));
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
    for (const auto &m : m_main.Take()) {
        got.emplace_back(m.message, m.wParam, m.lParam);
    }
    // The double click on cell 4 plays group 4 and switches to the video page; the right click on
    // cell 6 asks for the group menu.
    const std::vector<std::tuple<UINT, WPARAM, LPARAM>> want = {
            {UM_PLAY_GROUP, CDlgPreview::kPlayFromPreview, 4},
            {UM_SHOW_PAGE, CDlgPreview::kVideoPage, 0},
            {UM_GROUP_MENU, 6, 0},
    };
    EXPECT_EQ(got, want);
    // The double click selected cell 4; the right click left the selection alone.
    EXPECT_EQ(p.GetSelectedCell(), 4);
}

TEST_F(PreviewPage, APictureFindsItsGroupWhenTheListMovedUnderTheWorker)
{
    CDlgPreview &p = page();
    p.ClearCells();
    p.SetGroupList(&m_list);
    // Preview BMPs in the private folder are the files whose names begin with "preview"; rfind(…,
    // 0) == 0 tests that prefix.
    const auto previewFiles = [] {
        std::set<std::string> files;
        for (const auto &f : fs::directory_iterator(tsr::privateTempFolder().toStdString())) {
            if (f.path().filename().string().rfind("preview", 0) == 0) {
                files.insert(f.path().string());
            }
        }
        return files;
    };
    const std::set<std::string> before = previewFiles();
    // The worker ends before the page hears of its pictures; meanwhile group 0 leaves the list
    // and every other entry moves up by one.
    std::thread worker([&p] { p.BuildPreviews(nullptr); });
    worker.join();
    m_list.erase(m_list.begin());
    ASSERT_TRUE(waitDone());

    std::set<std::string> named;
    // Entries 0 to 6 now hold groups 1 to 7, and each must name a BMP of its own group's number.
    for (int j = 0; j < CDlgPreview::kCellsPerPage - 1; ++j) {
        SCOPED_TRACE(j);
        const std::string preview(
                tsr::fixedText(m_list[static_cast<std::size_t>(j)].szPreviewPath));
        EXPECT_EQ(pb::frameNumberOfBmp(preview), numberOfGroup(j + 1));
        named.insert(preview);
    }
    // Entry 7 holds group 8, which was never on page 1.
    EXPECT_EQ(m_list[7].szPreviewPath[0], '\0');
    // The removed group's picture does not stay behind; the cells wait for the page to be
    // shown again rather than show groups at the wrong places.
    std::set<std::string> made;
    for (const std::string &f : previewFiles()) {
        if (before.count(f) == 0) {
            made.insert(f);
        }
    }
    // The new files are exactly those named, so group 0's BMP was removed.
    EXPECT_EQ(made, named);
    EXPECT_EQ(groupIndexes(), std::vector<int>(8, -1));
}

// The 8×4 picture is red on its left half and blue on its right; stretched to 200×100, x = 50
// lands in red and x = 150 in blue.
TEST(PictureWindow, ShowsItsFileStretchedAndReportsTheMouseWithItsId)
{
    QTemporaryDir dir;
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 4; ++y) {
        for (int x = 4; x < 8; ++x) {
            picture.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    const QString bmp = dir.filePath(QStringLiteral("half.bmp"));
    ASSERT_TRUE(picture.save(bmp));
    const QString notBmp = dir.filePath(QStringLiteral("notes.bmp"));
    {
        QFile f(notBmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }

    tsr::PortWidget owner;
    std::vector<std::pair<quint32, quintptr>> heard;
    QObject::connect(&owner, &tsr::PortWidget::messagePosted,
                     [&](quint32 message, quintptr wParam, qintptr) {
                         heard.emplace_back(message, wParam);
                     });
    CWndImg img(&owner);
    img.resize(200, 100);
    owner.resize(200, 100);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    struct Case {
        const char *name;
        QString path;
        BOOL set;
        QRgb left, right; // the colours at a quarter and three quarters across
    };

    // A missing file returns FALSE and keeps the previous picture; a file with a .bmp name that is
    // no picture returns TRUE and shows black.
    const Case cases[] = {
            {"a BMP file", bmp, TRUE, qRgb(255, 0, 0), qRgb(0, 0, 255)},
            {"a missing file keeps the picture", dir.filePath("gone.bmp"), FALSE, qRgb(255, 0, 0),
             qRgb(0, 0, 255)},
            {"a file that is no picture shows black", notBmp, TRUE, qRgb(0, 0, 0), qRgb(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(img.SetImageFile(c.path), c.set);
        const QImage shown = img.grab().toImage();
        EXPECT_TRUE(tsr::test::Near(shown.pixel(50, 50), c.left));
        EXPECT_TRUE(tsr::test::Near(shown.pixel(150, 50), c.right));
    }
    img.ClearImage();
    EXPECT_TRUE(img.GetImageFile().isEmpty());
    EXPECT_TRUE(tsr::test::Near(img.grab().toImage().pixel(50, 50), qRgb(0, 0, 0)));
    img.SetText(QStringLiteral("WWWW"));
    const QImage text = img.grab().toImage();
    int white = 0;
    // Looks along row 50 between x = 60 and 140 for pixels near white, allowing a tolerance of 60.
    for (int x = 60; x < 140; ++x) {
        white += tsr::test::Near(text.pixel(x, 50), qRgb(255, 255, 255), 60);
    }
    EXPECT_GT(white, 0);

    // Only the buttons given a window and a message are reported, each with the id.
    img.m_nID = 42;
    img.m_hClickWnd = owner.hwnd();
    img.m_nClickMsg = UM_IMG_CLICK;
    img.m_hRClickWnd = owner.hwnd();
    img.m_nRClickMsg = UM_IMG_RCLICK;
    QTest::mouseClick(&img, Qt::LeftButton);
    QTest::mouseClick(&img, Qt::RightButton);
    QTest::mouseDClick(&img, Qt::LeftButton); // no double-click window: only its presses
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The first two messages come from the left and right clicks; any later ones come from the
    // double click's presses, none of which may be UM_IMG_DBLCLK.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], (std::pair<quint32, quintptr>{UM_IMG_CLICK, 42}));
    EXPECT_EQ(heard[1], (std::pair<quint32, quintptr>{UM_IMG_RCLICK, 42}));
    for (const auto &h : heard) {
        EXPECT_NE(h.first, UM_IMG_DBLCLK);
    }
}
