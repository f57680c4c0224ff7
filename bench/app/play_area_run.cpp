#include "play_area_run.h"

#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CWndVideo.h"
#include "bench_playback.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace tsr::bench {

namespace {

constexpr int kChannels = 9;

// The pictures presented to a window so far (its presentation serial); 0 before the first.
DWORD presentedCount(HWND window)
{
    WINPORT_PICTURE picture{};
    DWORD serial = 0;
    if (!LockPresentedPicture(window, &picture, &serial)) {
        return 0;
    }
    UnlockPresentedPicture(window);
    return serial;
}

} // namespace

FILEGROUP_ITEM groupOf(const std::vector<std::string> &files, int durationMs)
{
    FILEGROUP_ITEM item{};
    QUILLON_FILEGROUP &g = item.group;
    const int count = std::min<int>(static_cast<int>(files.size()), QUILLON_MAX_CHANNELS);
    for (int c = 0; c < count; ++c) {
        std::snprintf(g.szPath[c], MAX_PATH, "%s", files[static_cast<std::size_t>(c)].c_str());
        g.nChannel[c] = c;
    }
    g.nCount = count;
    g.stStart.wYear = 2015;
    g.stStart.wMonth = 1;
    g.stStart.wDay = 9;
    g.stStart.wDayOfWeek = 5;
    g.stStart.wHour = 10;
    g.stStart.wMinute = 49;
    g.stStart.wSecond = 29;
    g.nDuration = durationMs;
    return item;
}

UiResult playInPlayArea(QApplication &app, CDlgVideo &area, int seconds)
{
    UiResult r;
    std::array<DWORD, kChannels> presented{};
    // A play area that played before counts on from its windows' serials then.
    std::array<DWORD, kChannels> before{};
    QElapsedTimer sinceTick;
    QElapsedTimer wall;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    bool playing = false;
    double cpuStart = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!playing) {
            return;
        }
        const qint64 gap = sinceTick.restart();
        if (gap > r.longestGapMs) {
            r.longestGapMs = gap;
            r.longestGapAtMs = area.Player().GetPlayTime();
        }
        r.gapsOverGoal += gap > kStallGoalMs ? 1 : 0;
        ++r.ticks;
        for (int c = 0; c < kChannels; ++c) {
            presented[static_cast<std::size_t>(c)] =
                    presentedCount(area.GetVideoWnd(c)->GetView()->hwnd()) -
                    before[static_cast<std::size_t>(c)];
        }
        // A clock that stops short (the group ended or did not play) ends the run as well.
        if (area.Player().GetPlayTime() >= seconds * 1000LL ||
            wall.elapsed() > seconds * 3000LL + 10000) {
            tick.stop();
            app.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        for (int c = 0; c < kChannels; ++c) {
            before[static_cast<std::size_t>(c)] =
                    presentedCount(area.GetVideoWnd(c)->GetView()->hwnd());
        }
        cpuStart = tsr::bench::processCpuSeconds();
        if (!area.PlayGroup(0)) {
            std::fprintf(stderr, "the play area could not open the group\n");
            std::exit(1);
        }
        playing = true;
        wall.start();
        sinceTick.start();
        tick.start();
    });
    app.exec();
    const int ms = static_cast<int>(area.Player().GetPlayTime());
    area.StopPlay();
    const double cpu = tsr::bench::processCpuSeconds() - cpuStart;
    r.playSeconds = ms / 1000.0;
    r.cpuPerSecond = r.playSeconds > 0 ? cpu / r.playSeconds : 0;
    const int due = tsr::bench::picturesDue(ms);
    for (const DWORD count : presented) {
        r.due += due;
        r.presented += static_cast<int>(count);
        r.dropped += std::max(0, due - static_cast<int>(count) - 1);
    }
    return r;
}

void useProgramSettings(const QString &iniFile)
{
    const QString programFolder = QStringLiteral(TSR_PROGRAM_FOLDER);
    CPathManager::ResetGlobal(programFolder);
    GetLanguage()->LoadFile(programFolder + QStringLiteral("language/english"));
    CSetting *settings = GetSetting();
    settings->m_strAppDir = programFolder;
    settings->m_strIniFile = iniFile;
    settings->SetWndNum(3);
    settings->SetFilmMode(1);
    settings->SetShowBar(1);
    settings->SetLoop(0);
    settings->SetMinPlayRate(0);
    settings->SetIoAlarm(1);
}

} // namespace tsr::bench
