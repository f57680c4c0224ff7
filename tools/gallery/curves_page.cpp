/*
 * Generates one day of driving from the fixed kDrives table and feeds it to three curve dialogs
 * and a channel timeline. driving() and speedAt() turn a second of the day into a moving flag and
 * a speed. FillDay samples the day every 10 seconds for the speed curve and the sensor, and every
 * 60 seconds for the input bits. Speed and input timestamps count microseconds from kDayStart,
 * while sensor timestamps are absolute microseconds from the day's midnight. The constructor also
 * makes one play-list group per drive and passes the address of the member vector to the timeline,
 * so the vector lives as long as the page.
 */
#include "curves_page.h"

#include "CDlgCurve.h"
#include "CWndChannelRecord.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "CWndTree.h"
#include "quillon.h"
#include "utilities.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kWidth = 1240;
// Both are seconds since midnight. kDayStart = 22320 (06:12:00) and kDayEnd = 78000 (21:40:00), so
// the day spans 55680 seconds.
constexpr int kDayStart = 6 * 3600 + 12 * 60;
constexpr int kDayEnd = 21 * 3600 + 40 * 60;

SYSTEMTIME theDay()
{
    SYSTEMTIME st = {};
    st.wYear = 2015;
    st.wMonth = 9;
    st.wDay = 3;
    return st;
}

SYSTEMTIME atSecond(int second)
{
    SYSTEMTIME st = theDay();
    // Worked case: second 22320 gives hour 22320/3600 = 6, minute 22320/60 % 60 = 372 % 60 = 12,
    // and second 0.
    st.wHour = static_cast<WORD>(second / 3600);
    st.wMinute = static_cast<WORD>(second / 60 % 60);
    st.wSecond = static_cast<WORD>(second % 60);
    return st;
}

// The drives of the day: start second and length in seconds; between them the vehicle stands.
struct Drive {
    int start;
    int length;
    bool alarm;
};

// The starts ascend and no two drives overlap. The last one runs from 76800 to exactly kDayEnd, so
// the sampled day ends while driving. Only the third and sixth entries are alarms.
constexpr Drive kDrives[] = {{kDayStart, 5400, false},         {8 * 3600, 3 * 3600, false},
                             {11 * 3600 + 1800, 900, true},    {12 * 3600 + 600, 9000, false},
                             {15 * 3600 + 1200, 3600, false},  {16 * 3600 + 2400, 1200, true},
                             {17 * 3600 + 1800, 10800, false}, {kDayEnd - 1200, 1200, false}};

bool driving(int second)
{
    for (const Drive &d : kDrives) {
        // The interval is half-open: a drive starting at 28800 with length 10800 covers 28800 to
        // 39599, and 39600 counts as standing.
        if (second >= d.start && second < d.start + d.length) {
            return true;
        }
    }
    return false;
}

// A speed that rises and falls in waves while driving, 0 while standing.
unsigned speedAt(int second)
{
    if (!driving(second)) {
        return 0;
    }
    const double t = second / 60.0;
    // The sine terms can pull v at most 28 + 14 + 6 = 48 below 62, so v stays between 14 and 110.
    // The clamp to 0 therefore never changes a driving speed.
    const double v = 62 + 28 * std::sin(t / 17.0) + 14 * std::sin(t / 4.3) + 6 * std::sin(t * 1.7);
    return static_cast<unsigned>(std::max(0.0, v));
}

} // namespace

CurvesPage::CurvesPage()
{
    setWindowTitle(QStringLiteral("Curve page"));
    // The height fits the stacked children: the timeline ends at 752 + 190 = 942, plus a 16 px
    // margin, giving 958.
    setFixedSize(kWidth + 32, 958);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xE6, 0xE6, 0xE6));
    setPalette(palette);

    // The three pages differ only in which tree entry AddCurvePage clicks, and each is filled with
    // the same generated day.
    FillDay(AddCurvePage(QRect(16, 16, kWidth, 250), 2002));
    FillDay(AddCurvePage(QRect(16, 278, kWidth, 250), 2003));
    FillDay(AddCurvePage(QRect(16, 540, kWidth, 200), 2005));

    // The play list of the day: one group a drive, an alarm recording here and there.
    for (const Drive &d : kDrives) {
        FILEGROUP_ITEM item = {};
        item.group.nCount = 4;
        item.group.stStart = atSecond(d.start);
        // The length is converted from seconds, so the first drive of 5400 s gives an nDuration of
        // 5400000.
        item.group.nDuration = d.length * 1000;
        item.group.nAlarm = d.alarm ? 1 : 0;
        m_playList.push_back(item);
    }
    m_pTimeline = new CWndChannelRecord(this);
    m_pTimeline->Create(RECT{16, 752, 16 + kWidth, 752 + 190}, this, 0, 0x50000000);
    m_pTimeline->SetGroupList(&m_playList);
    m_pTimeline->SetChannelCount(4);
    // This is called last, after the list address and the channel count have been set.
    m_pTimeline->LoadGroups();
}

CurvesPage::~CurvesPage() = default;

CDlgCurve *CurvesPage::AddCurvePage(const QRect &geometry, int entryId)
{
    auto *page = new CDlgCurve(this);
    page->Create(this);
    page->setGeometry(geometry);
    CWndTree *tree = page->GetTree();
    const auto &groups = tree->GetGroups();
    // Every group and row is scanned, and every row whose nId matches is clicked. An id that
    // appears twice is clicked twice, and an id that is absent leaves the tree as created.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t i = 0; i < groups[g].size(); ++i) {
            if (groups[g][i].nId == entryId) {
                tree->ClickRow({static_cast<int>(g), static_cast<int>(i)});
            }
        }
    }
    return page;
}

void CurvesPage::FillDay(CDlgCurve *page)
{
    // The whole day as one recording from its first second, side data every 10 seconds.
    QUILLON_FILEINFO info = {};
    info.stStart = atSecond(kDayStart);
    // 55680 s becomes 55680000 here. The llEnd product, 55680000000, exceeds the 32-bit range,
    // which is why it is computed as int64_t.
    info.nDuration = (kDayEnd - kDayStart) * 1000;
    info.llBegin = 0;
    info.llEnd = static_cast<std::int64_t>(kDayEnd - kDayStart) * 1000000;
    info.nFrameRate = 25;

    CWndSpeedCurve *speed = page->GetSpeedCurve();
    speed->SetFileInfo(&info);
    speed->ResetCurve();

    CWndIO *io = page->GetIO();
    io->SetFileInfo(&info);
    QUILLON_IONAME names = {};
    const char *const ioNames[] = {"Brake", "Left", "Right", "Door", "Back", "Horn"};
    for (int i = 0; i < 6; ++i) {
        // Copying at most size-1 bytes into the zeroed struct leaves each name's last byte as its
        // terminator, even for a name as long as the field.
        std::strncpy(names.szName[i], ioNames[i], sizeof(names.szName[i]) - 1);
    }
    names.nCount = 6;
    io->SetIONames(&names);

    CWndSensor *sensor = page->GetSensor();
    const SYSTEMTIME day = theDay();
    sensor->SetDay(&day);
    const std::int64_t midnight = SystemTimeToTime64(day, FALSE);

    // The loop starts at 22320 and stops before 78000 in steps of 10, giving 5568 speed and sensor
    // samples.
    for (int s = kDayStart; s < kDayEnd; s += 10) {
        // Speed and input stamps are relative to the day's first second: s = 22330 gives 10000000.
        const auto stampUs = static_cast<std::uint64_t>(s - kDayStart) * 1000000ULL;
        speed->AddSpeed(stampUs, speedAt(s));
        const bool moving = driving(s);
        const double t = s / 60.0;
        const int x =
                moving ? static_cast<int>(260 * std::sin(t / 3.1) + 90 * std::sin(t * 2.3)) : 0;
        const int y =
                moving ? static_cast<int>(180 * std::cos(t / 5.7) + 70 * std::sin(t * 1.9)) : 0;
        // While standing, x and y are 0 and z stays at 1024. While moving, z swings up to 120
        // around that value.
        const int z = 1024 + (moving ? static_cast<int>(120 * std::sin(t * 3.7)) : 0);
        // The sensor stamp is absolute: midnight plus s seconds, in microseconds. This differs
        // from the relative stampUs used for speed and inputs.
        sensor->AddSample(static_cast<std::uint64_t>(midnight + s) * 1000000ULL, x, y, z);

        // 22320 is a multiple of 60, so every sixth sample hits this branch, giving 928 input
        // samples.
        if (s % 60 == 0) {
            const int minute = s / 60;
            BYTE bits = 0;
            if (moving && speedAt(s) < 45) {
                bits |= 0x01; // braking when slow
            }
            if (moving && minute % 23 < 2) {
                bits |= 0x02;
            }
            if (moving && minute % 31 < 2) {
                bits |= 0x04;
            }
            // While standing, minutes with minute % 7 of 0, 1 or 2 set the bit, so it is on for 3
            // of every 7 minutes.
            if (!moving && minute % 7 < 3) {
                bits |= 0x08; // the door opens while standing
            }
            if (moving && minute % 97 == 0) {
                bits |= 0x10;
            }
            io->AddIOState(stampUs, bits, 0);
        }
    }
}
