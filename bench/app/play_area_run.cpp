/*
 * Measures the program's play area while it plays, for the benchmarks. TimedApplication overrides
 * notify to time each event delivered on its own thread while watching is on. It keeps the slowest
 * twelve deliveries and CPU totals by receiver class, event type and nesting depth. LoadSampler
 * turns two readings of /proc/stat and the process CPU time into how busy the allowed processors
 * were. playInPlayArea waits for the window to be exposed, then starts the group from a zero-delay
 * timer. A 10 ms timer then records tick gaps, load and presented pictures until it ends the event
 * loop. All of this runs through locals its lambdas share by reference.
 */
#include "play_area_run.h"

#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CWndVideo.h"
#include "bench_playback.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace tsr::bench {

namespace {

// Sizes the per-channel arrays, so the play area must have at least this many panes for
// GetVideoWnd(c) to be valid.
constexpr int kChannels = 9;
// How often the processors' load is sampled while playing.
constexpr qint64 kLoadSampleMs = 250;

// The pictures presented to a window so far (its presentation serial); 0 before the first.
DWORD presentedCount(HWND window)
{
    WINPORT_PICTURE picture{};
    DWORD serial = 0;
    // UnlockPresentedPicture is called only after a successful lock, so a window with nothing
    // presented yet answers 0 without an unlock.
    if (!LockPresentedPicture(window, &picture, &serial)) {
        return 0;
    }
    UnlockPresentedPicture(window);
    return serial;
}

} // namespace

namespace {

// CPU time of the calling thread alone, in ns: 2 s and 5 ns give 2000000005.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The time this thread has spent ready to run while another ran, in ns; -1 when unknown.
qint64 waitingToRunNs(int schedStat)
{
    char text[128];
    // pread at offset 0 rereads the file from its start on the same descriptor each time, with no
    // seek. One byte is left for the terminator.
    const ssize_t got = schedStat < 0 ? -1 : pread(schedStat, text, sizeof text - 1, 0);
    if (got <= 0) {
        return -1;
    }
    text[got] = '\0';
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    // The first number in schedstat is the time spent running and the second the time spent
    // waiting on the run queue. Only the second is answered.
    return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? qint64(waiting) : -1;
}

} // namespace

// /proc/thread-self resolves when the file is opened, so the descriptor keeps describing the
// thread that built the application. If the open fails, m_schedStat stays -1 and every waiting
// figure becomes -1.
TimedApplication::TimedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_schedStat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
{}

TimedApplication::~TimedApplication()
{
    if (m_schedStat >= 0) {
        ::close(m_schedStat);
    }
}

qint64 TimedApplication::uiThreadWaitingNs() const
{
    return waitingToRunNs(m_schedStat);
}

bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    // Events of other threads, or any event outside a watch, are passed on untimed.
    if (!m_watching || QThread::currentThread() != thread()) {
        return QApplication::notify(receiver, event);
    }
    // Depth counts deliveries nested inside one another, such as an event sent from within another
    // event's handler. Waiting is read only at depth 0 so nested deliveries do not count the same
    // wait twice.
    const int depth = m_depth++;
    const qint64 waitingBefore = depth == 0 && m_readingClocks ? waitingToRunNs(m_schedStat) : -1;
    const qint64 cpuBefore = m_readingClocks ? threadCpuNs() : 0;
    QElapsedTimer timer;
    timer.start();
    const QEvent::Type type = event->type();
    // The receiver may delete itself in its event (a deferred delete, a single-shot timer of
    // its own): its class is taken before, and it is read afterwards only while it lives.
    const QMetaObject *meta = receiver != nullptr ? receiver->metaObject() : nullptr;
    const QPointer<QObject> alive(receiver);
    const bool result = QApplication::notify(receiver, event);
    const qint64 ns = timer.nsecsElapsed();
    const qint64 cpuNs = m_readingClocks ? threadCpuNs() - cpuBefore : qint64(-1);
    const qint64 waitingNs =
            waitingBefore >= 0 ? waitingToRunNs(m_schedStat) - waitingBefore : qint64(-1);
    --m_depth;
    if (meta != nullptr) {
        // Totals are counted only when the receiver's class is known. A CPU figure of -1 (clocks
        // not read) adds nothing.
        Totals &t = m_totals[{meta, int(type), depth}];
        ++t.count;
        t.cpuNs += std::max<qint64>(cpuNs, 0);
        t.longestNs = std::max(t.longestNs, ns);
    }
    // The list stays sorted longest first. A new delivery goes before the first shorter one, so
    // equal times keep their arrival order. With all 12 kept and the last at 3 ms, a 5 ms delivery
    // is inserted and the 3 ms one is dropped.
    if (m_longest.size() < kKept || ns > m_longest.back().ns) {
        QByteArray what = meta != nullptr ? QByteArray(meta->className()) : QByteArray("(none)");
        // A receiver that was given but is now null in the QPointer deleted itself during its
        // event. Its parent and name are then not read.
        if (receiver != nullptr && alive.isNull()) {
            what += " (deleted)";
        } else if (!alive.isNull()) {
            if (alive->parent() != nullptr) {
                what += QByteArray(" (in ") + alive->parent()->metaObject()->className() + ")";
            }
            if (!alive->objectName().isEmpty()) {
                what += " " + alive->objectName().toUtf8();
            }
        }
        what += ": event " + QByteArray::number(int(type)) + ", depth " + QByteArray::number(depth);
        const auto at = std::find_if(m_longest.begin(), m_longest.end(),
                                     [&](const Delivery &d) { return d.ns < ns; });
        m_longest.insert(at, Delivery{ns, cpuNs, waitingNs, std::move(what)});
        if (m_longest.size() > kKept) {
            m_longest.pop_back();
        }
    }
    return result;
}

void TimedApplication::printLongest(int count) const
{
    std::printf("longest event deliveries on the user-interface thread while playing:\n");
    for (int i = 0; i < count && i < int(m_longest.size()); ++i) {
        const Delivery &d = m_longest[std::size_t(i)];
        std::printf("  %7.2f ms", double(d.ns) / 1e6);
        if (d.cpuNs >= 0) {
            std::printf(" (CPU %.2f ms", double(d.cpuNs) / 1e6);
            if (d.waitingNs >= 0) {
                std::printf(", waiting to run %.2f ms", double(d.waitingNs) / 1e6);
            }
            std::printf(")");
        }
        std::printf("  %s\n", d.what.constData());
    }
    if (!m_readingClocks) {
        return;
    }
    // The map is copied into a vector because it is ordered by key, while the report wants the
    // highest CPU first.
    std::vector<std::pair<std::tuple<const QMetaObject *, int, int>, Totals>> totals(
            m_totals.begin(), m_totals.end());
    std::sort(totals.begin(), totals.end(),
              [](const auto &a, const auto &b) { return a.second.cpuNs > b.second.cpuNs; });
    std::printf("the most CPU time on the user-interface thread while playing, by delivery:\n");
    for (int i = 0; i < count && i < int(totals.size()); ++i) {
        const auto &[key, t] = totals[std::size_t(i)];
        std::printf(
                "  %8.1f ms CPU in %6lld deliveries (longest %.2f ms)  %s: event %d, depth %d\n",
                double(t.cpuNs) / 1e6, static_cast<long long>(t.count), double(t.longestNs) / 1e6,
                std::get<0>(key)->className(), std::get<1>(key), std::get<2>(key));
    }
}

LoadSampler::LoadSampler()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // If the affinity cannot be read, no cores are listed. Every reading then sums nothing and
    // each sample reports -1.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &allowed)) {
                m_cores.push_back(c);
            }
        }
    }
    // The first reading is the baseline, so the first sample covers the time since construction.
    m_last = read();
}

LoadSampler::Reading LoadSampler::read() const
{
    Reading r;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    r.wallNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    r.ownSeconds = tsr::bench::processCpuSeconds();
    std::FILE *stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) {
        return r;
    }
    char line[512];
    while (std::fgets(line, sizeof line, stat) != nullptr) {
        int core = -1;
        unsigned long long t[8] = {};
        // cpuN user nice system idle iowait irq softirq steal
        if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &core, &t[0], &t[1],
                        &t[2], &t[3], &t[4], &t[5], &t[6], &t[7]) != 9 ||
            std::find(m_cores.begin(), m_cores.end(), core) == m_cores.end()) {
            continue;
        }
        unsigned long long all = 0;
        for (const unsigned long long v : t) {
            all += v;
        }
        r.all += all;
        // Idle and iowait are not busy. For user 100, system 50, idle 800, iowait 50 and the rest
        // 0, all is 1000 and busy is 150.
        r.busy += all - t[3] - t[4];
    }
    std::fclose(stat);
    return r;
}

CoresLoad LoadSampler::sample()
{
    const Reading now = read();
    CoresLoad load;
    const double seconds = double(now.wallNs - m_last.wallNs) / 1e9;
    // When the tick counters did not advance, both fractions stay -1.
    if (now.all > m_last.all && seconds > 0 && !m_cores.empty()) {
        load.busy = double(now.busy - m_last.busy) / double(now.all - m_last.all);
        // Own CPU is divided by the capacity of all allowed cores and capped at 1. For example, 3
        // CPU seconds over 2 s on 4 cores gives 0.375.
        load.own = std::min(1.0, (now.ownSeconds - m_last.ownSeconds) /
                                         (seconds * double(m_cores.size())));
    }
    // The baseline always moves on, so each sample covers only the stretch since the one before.
    m_last = now;
    return load;
}

qint64 LoadSampler::msSinceSample() const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (qint64(now.tv_sec) * 1000000000 + now.tv_nsec - m_last.wallNs) / 1000000;
}

FILEGROUP_ITEM groupOf(const std::vector<std::string> &files, int durationMs)
{
    FILEGROUP_ITEM item{};
    QUILLON_FILEGROUP &g = item.group;
    // Files beyond QUILLON_MAX_CHANNELS are left out. Each path is cut to fit MAX_PATH by
    // snprintf.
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

UiResult playInPlayArea(TimedApplication &app, CDlgVideo &area, int seconds)
{
    // The play area is measured on screen, painting what it shows: shown and exposed (another
    // window that covered it, mpv's, has gone), or the run is not made.
    area.show();
    const auto onScreen = [&] {
        return area.windowHandle() != nullptr && area.windowHandle()->isExposed();
    };
    QElapsedTimer waited;
    waited.start();
    // Events are processed for up to 5 s until the window is exposed. If it is still not exposed,
    // the process ends with status 1.
    while (!onScreen() && waited.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!onScreen()) {
        std::fprintf(stderr, "the play area is not on screen\n");
        std::exit(1);
    }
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
    qint64 firstPictureMs = -1;
    qint64 steadyStartMs = -1;
    double steadyCpuStart = 0;
    qint64 countedAtMs = 0;
    qint64 waitingBeforeNs = -1;
    LoadSampler load;
    LoadSampler steadyLoad;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!playing) {
            return;
        }
        // restart answers the ms since the previous tick, or since playback began for the first
        // tick.
        const qint64 gap = sinceTick.restart();
        const qint64 waitingNs = app.uiThreadWaitingNs();
        const qint64 waitedMs = waitingNs >= 0 && waitingBeforeNs >= 0
                                        ? (waitingNs - waitingBeforeNs) / 1000000
                                        : -1;
        waitingBeforeNs = waitingNs;
        // The wait is taken off the gap, leaving the time the program itself held the thread. An
        // 80 ms gap with 30 ms waiting counts as 50. An unknown wait (-1) counts as 0.
        r.longestOwnGapMs = std::max(r.longestOwnGapMs, gap - std::max<qint64>(waitedMs, 0));
        // The clock is read before the pictures are counted, so every picture due by it has had
        // its chance to be presented.
        const qint64 playMs = area.Player().GetPlayTime();
        if (gap > r.longestGapMs) {
            r.longestGapMs = gap;
            r.longestGapAtMs = playMs;
            r.longestGapWaitingMs = waitedMs;
            // The stretch since the last sample holds the gap.
            r.longestGapLoad = load.sample();
        } else if (load.msSinceSample() >= kLoadSampleMs) {
            load.sample();
        }
        r.gapsOverGoal += gap > kStallGoalMs ? 1 : 0;
        ++r.ticks;
        for (int c = 0; c < kChannels; ++c) {
            presented[static_cast<std::size_t>(c)] =
                    presentedCount(area.GetVideoWnd(c)->GetView()->hwnd()) -
                    before[static_cast<std::size_t>(c)];
        }
        countedAtMs = playMs;
        if (firstPictureMs < 0 &&
            std::any_of(presented.begin(), presented.end(), [](DWORD n) { return n > 0; })) {
            firstPictureMs = playMs;
        }
        // Steady timing starts at the first tick once playback is kWarmSeconds past the first
        // picture. A first picture at 400 ms means the first tick at 3400 ms or later.
        if (firstPictureMs >= 0 && steadyStartMs < 0 &&
            playMs >= firstPictureMs + kWarmSeconds * 1000LL) {
            steadyStartMs = playMs;
            steadyCpuStart = tsr::bench::processCpuSeconds();
            steadyLoad.sample();
        }
        // A clock that stops short (the group ended or did not play) ends the run as well.
        if (playMs >= seconds * 1000LL || wall.elapsed() > seconds * 3000LL + 10000) {
            if (steadyStartMs >= 0 && playMs > steadyStartMs) {
                r.steadySeconds = (playMs - steadyStartMs) / 1000.0;
                r.steadyCpuPerSecond =
                        (tsr::bench::processCpuSeconds() - steadyCpuStart) / r.steadySeconds;
                r.steadyLoad = steadyLoad.sample();
            }
            tick.stop();
            // exit, not quit: Qt 6's quit closes every window first, and the next run would
            // play into a hidden play area that paints nothing.
            app.exit(0);
        }
    });
    // A zero-delay timer runs once exec has started the loop. Baselines are read before PlayGroup,
    // and the delivery records are cleared just before watching begins, so only the playback's
    // deliveries are kept.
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
        app.clearLongest();
        app.setWatching(true);
        wall.start();
        load.sample();
        // The waiting baseline and sinceTick start just before the first tick, so its gap is
        // measured from playback start.
        waitingBeforeNs = app.uiThreadWaitingNs();
        sinceTick.start();
        tick.start();
    });
    // Returns when the tick handler calls exit. Watching stops before StopPlay, so the stop's
    // deliveries are not recorded.
    app.exec();
    app.setWatching(false);
    const int ms = static_cast<int>(area.Player().GetPlayTime());
    area.StopPlay();
    const double cpu = tsr::bench::processCpuSeconds() - cpuStart;
    r.playSeconds = ms / 1000.0;
    // CPU includes the stop and is divided by the playback time read before it.
    r.cpuPerSecond = r.playSeconds > 0 ? cpu / r.playSeconds : 0;
    // Every picture due by the clock of the last count and not presented is one dropped, a
    // channel's first as well.
    const int due = tsr::bench::picturesDue(static_cast<int>(countedAtMs));
    for (const DWORD count : presented) {
        r.due += due;
        r.presented += static_cast<int>(count);
        // Each channel adds the due count, for example 750. A channel that presented 745 adds 5
        // dropped. One that presented more than were due adds none.
        r.dropped += std::max(0, due - static_cast<int>(count));
    }
    return r;
}

// The path manager and language file come from the program folder, while settings are written to
// iniFile, so the run leaves the program's own settings file alone.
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
