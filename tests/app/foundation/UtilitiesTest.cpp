/*
 * Tests the app's shared helpers: duration and date texts, the calendar, and conversions between
 * broken-down times and epoch seconds under a fixed summer-time zone. They also cover text
 * conversion into fixed buffers, binary search, copying of file groups, and private temporary
 * files with the start-up cleanup of their folders. The remaining tests cover the user's folders
 * without HOME, drives read from a mount table, and starting processes with their arguments
 * unchanged.
 */
#include "foundation_env.h"
#include "user_folders.h"
#include "utilities.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test {
namespace {

class UtilitiesTest : public FoundationTest {};

// Only date and time are filled; day of week and milliseconds stay zero from the value
// initialisation.
SYSTEMTIME makeTime(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    return t;
}

// Compares only the six fields makeTime sets, so a result's day of week or milliseconds never
// makes two times differ.
bool sameTime(const SYSTEMTIME &a, const SYSTEMTIME &b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// Central European time: summer time from the last Sunday of March to that of October.
class SummerTimeZone {
public:
    // The POSIX rule gives standard time one hour east of UTC and summer time from the last Sunday
    // of March (M3.5.0, at the default 02:00) to the last Sunday of October at 03:00. tzset makes
    // the C library take up TZ before any conversion.
    SummerTimeZone()
        : m_tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3")
    {
        ::tzset();
    }

    ~SummerTimeZone() { ::tzset(); }

private:
    ScopedEnv m_tz;
};

TEST_F(UtilitiesTest, DurationAndDateTexts)
{
    struct Case {
        unsigned seconds;
        const char *duration;
    };

    // Under an hour the text is minutes:seconds. From 3600 on, an hours field is added, and it can
    // grow past two digits, so 360000 seconds gives 100:00:00.
    const Case cases[] = {
            {0, "00:00"},       {59, "00:59"},      {60, "01:00"},         {3599, "59:59"},
            {3600, "01:00:00"}, {3661, "01:01:01"}, {360000, "100:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FormatDuration(c.seconds), QString::fromLatin1(c.duration));
    }
    EXPECT_EQ(FormatDateTime(makeTime(2015, 3, 7, 8, 9, 5)), QStringLiteral("2015-03-07 08:09:05"));
}

TEST_F(UtilitiesTest, Calendar)
{
    struct Case {
        int year, month, days;
    };

    // 1900 is divisible by 100 but not 400, so it is not a leap year, while 2000 is. The
    // out-of-range months 13 and 0 give 30.
    const Case cases[] = {{2000, 2, 29},  {1900, 2, 28},  {2016, 2, 29},  {2015, 2, 28},
                          {2015, 1, 31},  {2015, 4, 30},  {2015, 6, 30},  {2015, 9, 30},
                          {2015, 11, 30}, {2015, 12, 31}, {2015, 13, 30}, {2015, 0, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        EXPECT_EQ(GetDaysInMonth(c.year, c.month), c.days);
    }
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(2100));
}

TEST_F(UtilitiesTest, TimesFollowDaylightSaving)
{
    const SummerTimeZone zone;

    struct Case {
        const char *name;
        SYSTEMTIME local;
        std::int64_t seconds;
    };

    // Worked: 12:00 in January is 11:00 UTC. 12:00 in July is 10:00 UTC, 7200 seconds before the
    // UTC reading of the same clock time below. 03:00 on 29 March, the first hour after the clocks
    // jump from 02:00, is 01:00 UTC.
    const Case cases[] = {
            {"winter", makeTime(2015, 1, 15, 12, 0, 0), 1421319600},
            {"summer", makeTime(2015, 7, 1, 12, 0, 0), 1435744800},
            {"first summer hour", makeTime(2015, 3, 29, 3, 0, 0), 1427590800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemTimeToTime64(c.local, TRUE), c.seconds);
        SYSTEMTIME back{};
        Time64ToSystemTime(&back, c.seconds, TRUE);
        EXPECT_TRUE(sameTime(back, c.local)) << FormatDateTime(back).toStdString();
        EXPECT_EQ(back.wMilliseconds, 0);
    }
    // UTC ignores the zone.
    EXPECT_EQ(SystemTimeToTime64(makeTime(2015, 7, 1, 12, 0, 0), FALSE), 1435752000);
    // Time64ToSystemTime also fills the day of week, counted from Sunday as 0.
    SYSTEMTIME utc{};
    Time64ToSystemTime(&utc, 1435752000, FALSE);
    EXPECT_TRUE(sameTime(utc, makeTime(2015, 7, 1, 12, 0, 0)));
    EXPECT_EQ(utc.wDayOfWeek, 3); // a Wednesday

    // One hour after 01:30 on the night the clocks go forward is 03:30.
    SYSTEMTIME later{};
    // 02:00 to 03:00 does not exist that night, so adding the hour skips it, and subtracting the
    // hour leads back across the gap.
    AddSecondsToSystemTime(&later, makeTime(2015, 3, 29, 1, 30, 0), 3600);
    EXPECT_TRUE(sameTime(later, makeTime(2015, 3, 29, 3, 30, 0)));
    AddSecondsToSystemTime(&later, makeTime(2015, 3, 29, 3, 30, 0), -3600);
    EXPECT_TRUE(sameTime(later, makeTime(2015, 3, 29, 1, 30, 0)));
}

TEST_F(UtilitiesTest, TimesAtOrBeforeTheEpochAreAllZero)
{
    // Zero, a second before and a day before the epoch all clear every field, including those
    // makeTime had set.
    for (const std::int64_t seconds : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-86400}}) {
        SYSTEMTIME t = makeTime(2000, 1, 1, 1, 1, 1);
        Time64ToSystemTime(&t, seconds, TRUE);
        const SYSTEMTIME zero{};
        EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
    }
}

TEST_F(UtilitiesTest, TextConversionsRefuseWhatDoesNotFit)
{
    char narrow[8];
    // The count includes the terminator: two bytes of text plus one.
    EXPECT_EQ(WideToAnsi(u"ab", narrow, 8), 3);
    EXPECT_STREQ(narrow, "ab");
    EXPECT_EQ(WideToAnsi(u"\u4E2D\u6587", narrow, 8), 7); // two 3-byte characters
    // Seven bytes hold six bytes of text and a terminator; six do not, so that call gives 0 and
    // leaves an empty string rather than a cut one.
    EXPECT_EQ(WideToAnsi(u"\u4E2D\u6587", narrow, 7), 7); // exact fit
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(WideToAnsi(u"\u4E2D\u6587", narrow, 6), 0);
    EXPECT_EQ(narrow[0], '\0');
    EXPECT_EQ(WideToAnsi(nullptr, narrow, 8), 0);
    EXPECT_EQ(WideToAnsi(u"a", nullptr, 8), 0);
    EXPECT_EQ(WideToAnsi(u"a", narrow, 0), 0);

    WCHAR wide[4];
    // One three-byte UTF-8 character and two ASCII ones give three UTF-16 units, and the
    // terminator fills the fourth slot.
    EXPECT_EQ(AnsiToWide("\xE4\xB8\xAD"
                         "ab",
                         wide, 4),
              4);
    EXPECT_EQ(QString::fromUtf16(wide), QStringLiteral("中ab"));
    // Four characters need five slots, so the call refuses and leaves an empty string.
    EXPECT_EQ(AnsiToWide("abcd", wide, 4), 0);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(AnsiToWide(nullptr, wide, 4), 0);
}

TEST_F(UtilitiesTest, BinarySearch)
{
    const int values[] = {-5, 0, 3, 8, 13, 21};

    struct Case {
        int count, key, expected;
    };

    // Each case is count, key, expected index, with -1 for not found. With count 3 only -5, 0 and
    // 3 are searched, so 8 is missed.
    const Case cases[] = {{6, -5, 0},    {6, 21, 5}, {6, 8, 3},  {6, 4, -1}, {6, 100, -1},
                          {6, -100, -1}, {0, 3, -1}, {1, -5, 0}, {3, 8, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.key));
        EXPECT_EQ(BinarySearch(values, c.count, c.key), c.expected);
    }
    EXPECT_EQ(BinarySearch(nullptr, 3, 1), -1);
}

TEST_F(UtilitiesTest, CopyFileGroupCopiesTheGroupAndClearsThePreview)
{
    auto src = std::make_unique<FILEGROUP_ITEM>();
    auto dst = std::make_unique<FILEGROUP_ITEM>();
    // dst starts filled with 0x5A, so any byte the copy does not write shows up as non-zero.
    std::memset(dst.get(), 0x5A, sizeof *dst);
    std::memset(src.get(), 0, sizeof *src);
    for (int i = 0; i < QUILLON_MAX_CHANNELS; ++i) {
        std::snprintf(src->group.szPath[i], MAX_PATH, "/card/ch%02d.264", i);
        src->group.nChannel[i] = i * 3;
    }
    // Slot 5 is filled to its end with no terminator, and the copy gives it as an empty string.
    std::memset(src->group.szPath[5], 'u', MAX_PATH); // no terminator
    src->group.nCount = 16;
    src->group.stStart = makeTime(2015, 7, 1, 12, 0, 0);
    src->group.nDuration = 60000;
    src->group.nAlarm = 1;
    src->group.ioName.nCount = 2;
    std::strcpy(src->group.ioName.szName[1], "Door");
    std::strcpy(src->szPreviewPath, "/tmp/preview.jpg");

    CopyFileGroup(dst.get(), src.get());
    for (int i = 0; i < QUILLON_MAX_CHANNELS; ++i) {
        SCOPED_TRACE(i);
        if (i == 5) {
            EXPECT_EQ(dst->group.szPath[i][0], '\0');
        } else {
            EXPECT_STREQ(dst->group.szPath[i], src->group.szPath[i]);
        }
        // Every slot ends in zero, so bytes after a path's terminator are cleared rather than kept
        // from dst.
        EXPECT_EQ(dst->group.szPath[i][MAX_PATH - 1], '\0'); // the slot is zero-padded
        EXPECT_EQ(dst->group.nChannel[i], i * 3);
    }
    EXPECT_EQ(dst->group.nCount, 16);
    EXPECT_TRUE(sameTime(dst->group.stStart, src->group.stStart));
    EXPECT_EQ(dst->group.nDuration, 60000);
    EXPECT_EQ(dst->group.nAlarm, 1);
    EXPECT_EQ(std::memcmp(&dst->group.ioName, &src->group.ioName, sizeof src->group.ioName), 0);
    const char zeros[MAX_PATH] = {};
    // The preview path is not copied: dst's is all zero although src's held a name.
    EXPECT_EQ(std::memcmp(dst->szPreviewPath, zeros, MAX_PATH), 0);
}

TEST_F(UtilitiesTest, TemporaryFilesAreMadeExclusivelyInAPrivateFolder)
{
    const QString a = MakeTempFileName(QStringLiteral("still"), QStringLiteral(".jpg"));
    const QString b = MakeTempFileName(QStringLiteral("still"), QStringLiteral(".jpg"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    const QFileInfo info(a);
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 0);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("still")));
    EXPECT_TRUE(a.endsWith(QStringLiteral(".jpg")));
    // The file is readable only by its owner, and its folder below root()/tmp is the private one
    // with mode 0700.
    EXPECT_EQ(modeOf(a), 0600);
    EXPECT_EQ(info.absolutePath() + u'/', privateTempFolder());
    EXPECT_EQ(modeOf(info.absolutePath()), 0700);
    EXPECT_TRUE(info.absolutePath().startsWith(QString::fromStdString((root() / "tmp").string())));

    // A prefix with a path separator, or one too long for a file name, gives an empty result.
    EXPECT_TRUE(MakeTempFileName(QStringLiteral("../x"), QStringLiteral(".jpg")).isEmpty());
    EXPECT_TRUE(MakeTempFileName(QString(300, u'p'), QStringLiteral(".jpg")).isEmpty());
    removePrivateTempFolder();
    EXPECT_FALSE(QFileInfo::exists(a));
}

// Previews' folders that killed runs left are removed at start; a folder whose run lives (its
// lock held, here by this run), one changed since the start, a link, another user's folder, one
// named otherwise and one without its lock file stay, and nothing is followed out of the folder.
TEST_F(UtilitiesTest, AStartRemovesOnlyThePreviewFoldersOfKilledRuns)
{
    namespace fs = std::filesystem;
    const fs::path temp = root() / "tmp";
    const fs::path outside = root() / "outside";
    const std::time_t start = std::time(nullptr);
    const auto touch = [](const fs::path &p, std::chrono::minutes by) {
        fs::last_write_time(p, fs::file_time_type::clock::now() + by);
    };
    // A folder as a run leaves it: a picture and the lock file, last changed five minutes ago.
    const auto plant = [&](const fs::path &folder, bool lockFile) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(folder / "preview1.jpg") << "jpeg";
        if (lockFile) {
            std::ofstream(folder / ".lock");
        }
        touch(folder, std::chrono::minutes(-5));
        return folder;
    };
    // This is the only folder that must go: the right name shape, a lock file nobody holds, and
    // last changed before start.
    const fs::path killed = plant(temp / "tessaro-Ab12Cd", true);
    // This is the run's own preview folder, whose lock the test process holds.
    const fs::path live = fs::path(privateTempFolder().toStdString()).parent_path();
    ASSERT_FALSE(live.empty());
    std::ofstream(live / "preview1.jpg") << "jpeg";
    touch(live, std::chrono::minutes(-5));
    const fs::path target = plant(outside / "tessaro-Zz99Zz", true);
    // A link inside the temp folder points to a look-alike folder outside; the link and its
    // target's files must both stay.
    fs::create_directory_symlink(target, temp / "tessaro-Link00");
    const fs::path changedSince = plant(temp / "tessaro-New000", true);
    touch(changedSince, std::chrono::minutes(5));
    // Names are tessaro- plus six characters. Long000 has seven, Sho00 five, and other- has the
    // wrong prefix, so these stay, as does the folder without a .lock.
    std::vector<fs::path> kept = {live,
                                  changedSince,
                                  temp / "tessaro-Link00",
                                  plant(temp / "tessaro-Long000", true),
                                  plant(temp / "tessaro-Sho00", true),
                                  plant(temp / "other-Ab12Cd", true),
                                  plant(temp / "tessaro-NoLock", false)};
    // Changing a folder's owner needs root, so the other user's folder is planted only then.
    if (::geteuid() == 0) {
        const fs::path others = plant(temp / "tessaro-Other0", true);
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
        touch(others, std::chrono::minutes(-5));
        kept.push_back(others);
    }

    EXPECT_EQ(removeTempLeftovers(start), 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed)));
    for (const fs::path &p : kept) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    }
    EXPECT_TRUE(fs::exists(target / "preview1.jpg"));
    EXPECT_TRUE(fs::exists(target / ".lock"));
    EXPECT_TRUE(fs::exists(live / "preview1.jpg"));
    EXPECT_TRUE(fs::exists(live / ".lock"));
}

// Without HOME (a service, a stripped environment) the user's folders are below the home the user
// database gives, never at the root of the file system.
TEST_F(UtilitiesTest, WithoutHomeTheUsersFoldersAreBelowTheHomeOfTheUserDatabase)
{
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString home = QString::fromUtf8(user->pw_dir);
    // When the database gives no usable home, the fallback cannot be told from the root, so the
    // test is skipped.
    if (home.isEmpty() || home == QStringLiteral("/")) {
        GTEST_SKIP() << "the user database gives this user no home";
    }
    const std::optional<std::string> oldHome =
            std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(tsr::homeFolder(), home);
    // configHome and dataHome follow from the same home because the XDG variables were unset too.
    EXPECT_EQ(tsr::configHome(), home + QStringLiteral("/.config"));
    EXPECT_EQ(tsr::dataHome(), home + QStringLiteral("/.local/share"));
    if (oldHome) {
        ::setenv("HOME", oldHome->c_str(), 1);
    }
}

TEST_F(UtilitiesTest, DrivesFromTheMountTable)
{
    // Kept are / first, a mount path whose escaped \040 is read as a blank, and /mnt/data once
    // though listed twice. The proc, tmpfs, /boot/efi, optical, squashfs and network lines give no
    // drive.
    const QByteArray table = "overlay / overlay rw 0 0\n"
                             "proc /proc proc rw 0 0\n"
                             "tmpfs /run tmpfs rw 0 0\n"
                             "/dev/sda1 /boot/efi vfat rw 0 0\n"
                             "/dev/sdb1 /media/user/CARD\\040A vfat rw 0 0\n"
                             "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
                             "/dev/sr0 /media/user/DISC iso9660 ro 0 0\n"
                             "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
                             "//server/share /mnt/share cifs rw 0 0\n"
                             "/dev/sdc1 /mnt/data ext4 rw 0 0\n";
    EXPECT_EQ(listDrivesFrom(table), (QStringList{"/", "/media/user/CARD A", "/mnt/data"}));
    EXPECT_EQ(listDrivesFrom(QByteArray()), QStringList{"/"});
    EXPECT_EQ(ListDrives().first(), QStringLiteral("/"));
}

TEST_F(UtilitiesTest, ProcessesGetTheirArgumentsUntouched)
{
    const std::string fifo = (root() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened non-blocking before any writer exists, so open does not wait; read
    // gives 0 once the writer has closed.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const QString argument = QStringLiteral("a b; $(echo no) `x` \"q\" *");
    // The argument reaches sh as $1 and is printed quoted, so any shell parsing before sh would
    // change the bytes read back.
    ASSERT_TRUE(StartProcess({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"),
                              argument, QString::fromStdString(fifo)}));
    QByteArray got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each wait is capped at 30 seconds, and a read that finds no data yet loops back to poll.
        ASSERT_GT(::poll(&p, 1, 30000), 0) << "the started process never wrote";
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, n);
        } else if (n == 0) {
            break;
        }
    }
    ::close(fd);
    EXPECT_EQ(got, argument.toUtf8());

    // An empty list, an empty program name and a program that does not exist each fail.
    EXPECT_FALSE(StartProcess({}));
    EXPECT_FALSE(StartProcess({QString()}));
    EXPECT_FALSE(StartProcess({QStringLiteral("/no/such/program")}));
}

} // namespace
} // namespace tsr::test
