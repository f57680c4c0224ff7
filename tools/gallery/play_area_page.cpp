/*
 * Builds the gallery's play-area page: points the shared settings at an ini file in a temporary
 * folder, writes a generated four-channel recording group there, starts the playback engine and
 * gives the group to a CDlgVideo. Create must succeed before Play, and Play must succeed before
 * ReadyForScreenshot can be true. The destructor tears these down in reverse: the area, then the
 * engine, then the ini path in the shared settings.
 */
#include "play_area_page.h"

#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CWndVideo.h"
#include "corvane.h"
#include "playback_support.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kChannels = 4;
constexpr int kSeconds = 30;
constexpr qint64 kScreenshotAfterMs = 2000;

} // namespace

struct PlayAreaPage::Data {
    // Folder for the ini file and the card, created under the system temporary directory and
    // removed when Data is destroyed.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/tsr-gallery-XXXXXX")};
    // Lets the destructor call CORVANE_UnInitialize only when CORVANE_Initialize ran.
    bool engineStarted = false;
    std::unique_ptr<CDlgVideo> area;
    int channels = 0;
    // Stays invalid until Play succeeds, which keeps ReadyForScreenshot false before then.
    QElapsedTimer playing;
};

PlayAreaPage::PlayAreaPage()
    : d(std::make_unique<Data>())
{}

PlayAreaPage::~PlayAreaPage()
{
    // The panes' windows go before the engine.
    d->area.reset();
    if (d->engineStarted) {
        CORVANE_UnInitialize();
    }
    // GetSetting() returns a shared object, so the ini path into this page's soon-removed folder
    // is cleared.
    GetSetting()->m_strIniFile.clear();
}

std::unique_ptr<PlayAreaPage> PlayAreaPage::Create(const QString &programFolder, QString *error)
{
    std::unique_ptr<PlayAreaPage> page(new PlayAreaPage);
    Data &d = *page->d;
    if (!d.folder.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(d.folder.errorString());
        return nullptr;
    }

    // The settings of a new installation, in a file of this run only: four panes, the control
    // bar shown, the group played in a loop, the I/O alarm line on and the other OSD lines off.
    GetLanguage()->LoadFile(programFolder + QStringLiteral("language/english"));
    CSetting *settings = GetSetting();
    settings->m_strAppDir = programFolder;
    settings->m_strIniFile = d.folder.filePath(QStringLiteral("Player.ini"));
    settings->SetWndNum(2);
    settings->SetFilmMode(1);
    settings->SetShowBar(1);
    settings->SetLoop(1);
    settings->SetMinPlayRate(0);
    settings->SetIoAlarm(1);
    settings->SetAcc(0);
    settings->SetDriver(0);
    settings->SetLicenseNum(0);

    // The card: one group of four channels at 352 x 288.
    tsr::test::playback::GroupOptions options;
    options.channels = kChannels;
    options.seconds = kSeconds;
    options.gop = 25;
    options.width = 352;
    options.height = 288;
    std::vector<std::string> paths;
    try {
        paths = tsr::test::playback::writeGroup(
                std::filesystem::path(d.folder.filePath(QStringLiteral("card")).toStdString()),
                options);
    } catch (const std::exception &e) {
        *error = QStringLiteral("the card could not be written: %1")
                         .arg(QString::fromUtf8(e.what()));
        return nullptr;
    }
    // Every pane needs its own recording, so a card with any other count is refused.
    if (paths.size() != static_cast<std::size_t>(kChannels)) {
        *error = QStringLiteral("the card holds %1 recordings, not %2")
                         .arg(paths.size())
                         .arg(kChannels);
        return nullptr;
    }

    CORVANE_Initialize();
    // Set right after initializing, so every later early return still uninitializes the engine in
    // the destructor.
    d.engineStarted = true;
    CORVANE_PLUGINNAME plugin{};
    // Only the first recording is checked, and the plug-in it selects is used for the whole group.
    if (CORVANE_CheckFileName(paths.front().c_str(), plugin) != 0) {
        *error = QStringLiteral("no plug-in reads %1").arg(QString::fromStdString(paths.front()));
        return nullptr;
    }

    FILEGROUP_ITEM item{};
    QUILLON_FILEGROUP &group = item.group;
    for (int c = 0; c < kChannels; ++c) {
        const std::string &path = paths[static_cast<std::size_t>(c)];
        // The copy takes size + 1 bytes with the terminating zero, so a path of MAX_PATH - 1
        // characters is the longest accepted.
        if (path.size() >= MAX_PATH) {
            *error = QStringLiteral("the temporary folder's path is too long");
            return nullptr;
        }
        std::memcpy(group.szPath[c], path.c_str(), path.size() + 1);
        group.nChannel[c] = c;
    }
    group.nCount = kChannels;
    // The group's start, as the recorder wrote it in the names: 2015-01-09 10:49:29 (a Friday).
    group.stStart.wYear = 2015;
    group.stStart.wMonth = 1;
    group.stStart.wDayOfWeek = 5;
    group.stStart.wDay = 9;
    group.stStart.wHour = 10;
    group.stStart.wMinute = 49;
    group.stStart.wSecond = 29;
    // In milliseconds: 30 seconds gives 30000.
    group.nDuration = kSeconds * 1000;

    d.area = std::make_unique<CDlgVideo>();
    d.area->setWindowTitle(QStringLiteral("Play area"));
    d.area->resize(1000, 700);
    d.area->SetPluginName(plugin);
    d.area->SetGroupList({item});
    d.channels = kChannels;
    return page;
}

QWidget *PlayAreaPage::Window() const
{
    return d->area.get();
}

bool PlayAreaPage::Play()
{
    // PlayGroup(0) plays the one group given to SetGroupList. The timer starts only on success, so
    // a failed Play leaves the page never ready.
    if (d->area == nullptr || d->area->PlayGroup(0) == FALSE) {
        return false;
    }
    d->playing.start();
    return true;
}

bool PlayAreaPage::ReadyForScreenshot() const
{
    // At least kScreenshotAfterMs of playing must pass, and each pane must also be showing a
    // picture.
    return d->playing.isValid() && d->playing.elapsed() >= kScreenshotAfterMs &&
           AllPanesShowPictures();
}

bool PlayAreaPage::AllPanesShowPictures() const
{
    // Too few open channels means some pane cannot be showing its recording yet.
    if (d->area == nullptr || d->area->GetOpenChannelCount() < d->channels) {
        return false;
    }
    for (int c = 0; c < d->channels; ++c) {
        const CWndVideo *pane = d->area->GetVideoWnd(c);
        // A missing pane or a null presented picture means that pane has nothing on screen yet.
        if (pane == nullptr || pane->GetView()->presentedPicture().isNull()) {
            return false;
        }
    }
    return true;
}

int PlayAreaPage::ChannelCount() const
{
    return d->channels;
}
