/*
 * Builds a preview page over a generated play list. Create makes a private temporary folder,
 * points the language and settings at it, writes twelve one-channel AVI groups, starts the engine,
 * asks it for the plug-in that reads the first group, and then builds a CDlgPreview over the list.
 * Start shows page 1, and ReadyForScreenshot polls until the dialog's worker has stopped and each
 * first-page cell holds its own group. The destructor tears down in reverse order: dialog, engine,
 * private temp folder, and settings file path.
 */
#include "previews_page.h"

#include "CDlgPreview.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "corvane.h"
#include "text_fields.h"
#include "utilities.h"

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 12;
// Used as both the frame count and the GOP length, so each group's pictures form a single GOP.
constexpr int kFrames = 10;
// 2015-01-09 10:49:29, the start the recorder writes into the names.
constexpr std::int32_t kStartSeconds = 1420800569;

// One channel of numbered pictures in folder/20150109/; the path, or empty when not written.
std::string writeGroup(const std::filesystem::path &folder, int firstNumber)
{
    tsr::test::H264Options h;
    h.frameCount = kFrames;
    h.gopFrames = kFrames;
    h.width = 352;
    h.height = 288;
    // Numbering starts at 100 * g, so, for example, group 3 numbers its pictures 300 to 309, and
    // no two groups share a number.
    h.firstFrameNumber = firstNumber;
    tsr::test::ombra::Recording r;
    r.width = h.width;
    r.height = h.height;
    r.header.startSeconds = kStartSeconds;
    r.header.stopSeconds = kStartSeconds + 1;
    // Each generated access unit becomes one video chunk and keeps its key flag.
    for (const tsr::test::H264AccessUnit &unit : tsr::test::generateH264(h)) {
        r.chunks.push_back(tsr::test::ombra::videoChunk(unit.bytes, unit.key));
    }
    const std::filesystem::path day = folder / "20150109";
    std::filesystem::create_directories(day);
    // Every group uses this same file name, but each sits in its own groupN folder, so the files
    // never collide.
    const std::filesystem::path path = day / "1_20150109-104929_1025h.avi";
    tsr::test::ombra::writeRecording(path, r);
    // Exceptions from create_directories or writeRecording are not caught here; Create catches
    // them.
    return path.string();
}

} // namespace

struct PreviewsPage::Data {
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/tsr-gallery-XXXXXX")};
    bool engineStarted = false;
    // The dialog is given a pointer to this vector, so the list is fully built before SetGroupList
    // and never resized afterwards.
    std::vector<FILEGROUP_ITEM> list;
    std::unique_ptr<CDlgPreview> page;
};

PreviewsPage::PreviewsPage()
    : d(std::make_unique<Data>())
{}

PreviewsPage::~PreviewsPage()
{
    // The page's worker and windows go before the engine.
    d->page.reset();
    // Create can return before CORVANE_Initialize, and this flag keeps the uninitialise call to
    // runs that reached it.
    if (d->engineStarted) {
        CORVANE_UnInitialize();
    }
    tsr::removePrivateTempFolder();
    // The settings file sat in the temporary folder, which Data's QTemporaryDir removes when d is
    // destroyed.
    GetSetting()->m_strIniFile.clear();
}

std::unique_ptr<PreviewsPage> PreviewsPage::Create(const QString &programFolder, QString *error)
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<PreviewsPage> page(new PreviewsPage);
    Data &d = *page->d;
    if (!d.folder.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(d.folder.errorString());
        return nullptr;
    }
    GetLanguage()->LoadFile(programFolder + QStringLiteral("language/english"));
    CSetting *settings = GetSetting();
    settings->m_strAppDir = programFolder;
    settings->m_strIniFile = d.folder.filePath(QStringLiteral("Player.ini"));

    const std::filesystem::path card(d.folder.filePath(QStringLiteral("card")).toStdString());
    for (int g = 0; g < kGroups; ++g) {
        std::string path;
        try {
            // Group g goes to card/group<g>, with its pictures numbered from 100 * g.
            path = writeGroup(card / ("group" + std::to_string(g)), 100 * g);
        } catch (const std::exception &e) {
            *error = QStringLiteral("the card could not be written: %1")
                             .arg(QString::fromUtf8(e.what()));
            return nullptr;
        }
        FILEGROUP_ITEM item{};
        // copyFixed fails when the path does not fit the fixed-size path field.
        if (!tsr::copyFixed(item.group.szPath[0], path)) {
            *error = QStringLiteral("the temporary folder's path is too long");
            return nullptr;
        }
        item.group.nCount = 1;
        // Groups ten minutes apart from 08:00, every third one an alarm recording.
        item.group.stStart = SYSTEMTIME{
                2015, 1, 5, 9, static_cast<WORD>(8 + g / 6), static_cast<WORD>(10 * (g % 6)),
                29,   0};
        // For example, g = 7 gives (60 + 49) * 1000 = 109000 ms.
        item.group.nDuration = (60 + 7 * g) * 1000;
        // Groups 2, 5, 8 and 11 are marked as alarms: four of the twelve.
        item.group.nAlarm = g % 3 == 2 ? 1 : 0;
        d.list.push_back(item);
    }

    CORVANE_Initialize();
    d.engineStarted = true;
    CORVANE_PLUGINNAME plugin{};
    // Only the first group is checked, and the plug-in it yields is the one given to the page for
    // the whole list. A nonzero result means no plug-in read it.
    if (CORVANE_CheckFileName(d.list.front().group.szPath[0], plugin) != 0) {
        *error = QStringLiteral("no plug-in reads %1")
                         .arg(QString::fromUtf8(d.list.front().group.szPath[0]));
        return nullptr;
    }
    d.page = std::make_unique<CDlgPreview>();
    d.page->setWindowTitle(QStringLiteral("Previews"));
    d.page->resize(960, 600);
    d.page->SetPluginName(plugin);
    d.page->ClearCells();
    d.page->SetGroupList(&d.list);
    return page;
}

QWidget *PreviewsPage::Window() const
{
    return d->page.get();
}

void PreviewsPage::Start()
{
    d->page->ShowPage(1);
}

bool PreviewsPage::ReadyForScreenshot() const
{
    if (d->page == nullptr || d->page->IsThreadRunning()) {
        return false;
    }
    for (int k = 0; k < CDlgPreview::kCellsPerPage; ++k) {
        // Cell k of the first page must hold group k. A cell that is still empty or holds another
        // index keeps this false.
        if (d->page->GetCell(k)->GetGroupIndex() != k) {
            return false;
        }
    }
    return true;
}
