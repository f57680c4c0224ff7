// The play area of the program playing a group in a shown window while a 10 ms timer ticks on
// the user-interface thread: what the play-area benchmarks share.
#pragma once

#include "CDlgVideo.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tsr::bench {

// How busy the processors this process may run on were over a stretch of time, as fractions of
// all of them: busy in all, and busy with this process (the rest is other processes, the X server
// included). -1 when unknown.
struct CoresLoad {
    double busy = -1;
    double own = -1;
};

// Samples /proc/stat for the processors of this process's affinity and the process's own CPU
// time, so a stretch between two samples can be told how busy the machine was.
class LoadSampler {
public:
    LoadSampler();
    // Takes a sample now; answers the load since the previous one.
    CoresLoad sample();
    qint64 msSinceSample() const;

private:
    struct Reading {
        qint64 wallNs = 0;
        unsigned long long busy = 0; // clock ticks of the processors, summed
        unsigned long long all = 0;
        double ownSeconds = 0;
    };

    Reading read() const;
    std::vector<int> m_cores;
    Reading m_last;
};

struct UiResult {
    double playSeconds = 0;
    double cpuPerSecond = 0;
    int due = 0;
    int presented = 0;
    int dropped = 0;
    qint64 longestGapMs = 0;
    qint64 longestGapAtMs = 0; // the playback clock when it ended
    // The processors' load over the sampling stretch (at most a quarter second more) that held
    // the longest gap, and over the whole of steady playback.
    CoresLoad longestGapLoad;
    CoresLoad steadyLoad;
    // Of the longest gap, the time the user-interface thread was ready to run but not running
    // (the processors busy with other work); -1 when unknown. And the longest gap less that
    // time: how long the program itself held the thread up.
    qint64 longestGapWaitingMs = -1;
    qint64 longestOwnGapMs = 0;
    int gapsOverGoal = 0;
    int ticks = 0;
    // Steady playback: from kWarmSeconds after the first picture to the end (the stop excluded).
    double steadySeconds = 0;
    double steadyCpuPerSecond = 0;
};

// Gaps between the timer's ticks longer than this count as stalls.
inline constexpr qint64 kStallGoalMs = 50;
inline constexpr int kTickMs = 10;
// Seconds of playback after the first picture before steady playback is timed.
inline constexpr int kWarmSeconds = 3;

// The application of a play-area benchmark: it times the delivery of every event on the
// user-interface thread while watching, and keeps the longest, to say what held the thread up.
class TimedApplication : public QApplication {
public:
    TimedApplication(int &argc, char **argv);
    ~TimedApplication() override;

    struct Delivery {
        qint64 ns = 0;
        qint64 cpuNs = -1;     // the thread's CPU time in it; -1 when unknown
        qint64 waitingNs = -1; // the thread's time ready but not running (outermost ones only)
        QByteArray what; // receiver's class (its parent's class) object name: event type, depth
    };

    void setWatching(bool on) { m_watching = on; }

    // Whether each delivery also reads the thread's CPU time in it (a system call before and
    // after each event) and, outermost, how long the thread waited to run (two reads of /proc).
    // Both are charged to the process's CPU like the rest of the watch; without them a delivery
    // has its wall time only.
    void setReadingThreadClocks(bool on) { m_readingClocks = on; }

    // The time the user-interface thread has spent so far ready to run while the processors ran
    // other work, in ns (one read of /proc, whatever setReadingThreadClocks says); -1 when
    // unknown. Call it on that thread.
    qint64 uiThreadWaitingNs() const;

    void clearLongest()
    {
        m_longest.clear();
        m_totals.clear();
    }

    // The longest deliveries so far, longest first.
    const std::vector<Delivery> &longest() const { return m_longest; }

    // The longest deliveries, and the kinds of delivery that took the most CPU time in all.
    void printLongest(int count) const;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    static constexpr std::size_t kKept = 12;
    bool m_watching = false;
    bool m_readingClocks = true;
    int m_depth = 0;
    std::vector<Delivery> m_longest;

    struct Totals {
        qint64 count = 0;
        qint64 cpuNs = 0;
        qint64 longestNs = 0;
    };

    // By receiver's class, event type and depth.
    std::map<std::tuple<const QMetaObject *, int, int>, Totals> m_totals;
    int m_schedStat = -1; // this thread's scheduler figures (/proc/thread-self/schedstat)
};

// The nine-channel group of the recordings (the first nine files), starting 2015-01-09 10:49:29.
FILEGROUP_ITEM groupOf(const std::vector<std::string> &files, int durationMs);

// The program folder's theme and texts, and settings in iniFile: nine panes, the control bar
// shown, no loop, the OSD lines as a new installation has them.
void useProgramSettings(const QString &iniFile);

// The play area plays its first group for `seconds` of playback (nine channels) while a 10 ms
// timer ticks on the user-interface thread; the pictures are counted from the presentation serial
// of each pane's window, and every picture due by the play clock and not presented counts as
// dropped. The application watches its event deliveries while the group plays.
UiResult playInPlayArea(TimedApplication &app, CDlgVideo &area, int seconds);

} // namespace tsr::bench
