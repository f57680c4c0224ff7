// The 432-byte text record of a side-data frame and its RMC sentence.

#include "TempDir.h"
#include "run_tool.h"
#include "side_data_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// 2015-01-01 08:30:05 UTC.
constexpr std::int64_t kStampUs = 1420101005LL * 1000000;

// Builds a valid fix. By default the speed unit is 1, which the cases treat as hundredths of km/h,
// and the course is 90.
QUILLON_GPSINFO fix(double latitude, double longitude, WORD speed, int unit = 1, WORD course = 90)
{
    QUILLON_GPSINFO gps{};
    gps.nValid = 1;
    gps.nSpeedUnit = unit;
    gps.wCourse = course;
    gps.wSpeed = speed;
    gps.dLatitude = latitude;
    gps.dLongitude = longitude;
    return gps;
}

// The sentence's fields between the commas (the checksum part last).
std::vector<std::string> fieldsOf(const std::string &sentence)
{
    // Empty fields are kept, so ",," gives an empty string, and the last field keeps the "*XX"
    // checksum.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = sentence.find(',', start);
        fields.push_back(sentence.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

std::string checksumOf(const std::string &sentence)
{
    unsigned value = 0;
    // The checksum XORs the bytes after the leading '$' up to '*'. For example, for "$AB*" it is
    // 0x41 ^ 0x42 = 0x03, written "03".
    for (std::size_t i = 1; i < sentence.size() && sentence[i] != '*'; ++i) {
        value ^= static_cast<unsigned char>(sentence[i]);
    }
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// A side-data frame: flags, a zero word, then the blocks.
struct FrameBuilder {
    std::vector<std::uint8_t> bytes;

    // Only the low byte of flags is stored, then three zero bytes; blocks are appended after them
    // as raw struct bytes, in call order.
    explicit FrameBuilder(std::uint16_t flags)
        : bytes{static_cast<std::uint8_t>(flags), 0, 0, 0}
    {}

    void gps(const QUILLON_GPSINFO &g)
    {
        // The GPS block is copied as the struct's raw bytes. By the lengths the cut-frame checks
        // expect, it ends at byte 48, and each sensor sample takes 24 bytes.
        const auto *p = reinterpret_cast<const std::uint8_t *>(&g);
        bytes.insert(bytes.end(), p, p + sizeof g);
    }

    void sensor(std::int16_t x, std::int16_t y, std::int16_t z, std::int16_t scale)
    {
        QUILLON_SENSORINFO s{};
        s.nX = x;
        s.nY = y;
        s.nZ = z;
        s.nScale = scale;
        const auto *p = reinterpret_cast<const std::uint8_t *>(&s);
        bytes.insert(bytes.end(), p, p + sizeof s);
    }
};

std::int16_t s16At(const tsr::SideDataText &r, std::size_t at)
{
    // Reads a little-endian signed 16-bit value at byte offset at.
    return static_cast<std::int16_t>(r[at] | r[at + 1] << 8);
}

bool allZero(const tsr::SideDataText &r, std::size_t from, std::size_t to)
{
    // Checks the half-open range [from, to).
    for (std::size_t i = from; i < to; ++i) {
        if (r[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(SideDataText, SentenceFieldsFromTheFix)
{
    struct Case {
        const char *name;
        QUILLON_GPSINFO gps;
        std::int64_t stampUs;
        const char *latitude;
        const char *latitudeLetter;
        const char *longitude;
        const char *longitudeLetter;
        const char *speed;
        const char *course;
        const char *time;
        const char *date;
    };

    // Worked numbers: -22.5 degrees is 22 degrees 30 minutes, giving "2230" and "S". A speed of
    // 3600 in unit 1 is 36 km/h, about 19.44 knots, shown as "19.4". In unit 2 it is 36 mph, about
    // 57.94 km/h or 31.28 knots, shown as "31.3". A longitude of -0.125 is 7.5 minutes, giving
    // "7.500000000" with no leading zeros.
    const Case cases[] = {
            {"south east", fix(-22.5, 114.25, 3600), kStampUs, "2230.000000000", "S",
             "11415.000000000", "E", "19.4", "90", "083005", "010115"},
            {"miles per hour", fix(-22.5, 114.25, 3600, 2), kStampUs, "2230.000000000", "S",
             "11415.000000000", "E", "31.3", "90", "083005", "010115"},
            {"north west", fix(51.5, -0.125, 0, 1, 359), kStampUs, "5130.000000000", "N",
             "7.500000000", "W", "0.0", "359", "083005", "010115"},
            {"hundredths of km/h", fix(10.0, 20.0, 3650), kStampUs, "1000.000000000", "N",
             "2000.000000000", "E", "19.7", "90", "083005", "010115"},
            {"end of a century", fix(0.0, 0.0, 100), 4102444799LL * 1000000, "0.000000000", "N",
             "0.000000000", "E", "0.5", "90", "235959", "311299"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sentence = tsr::gprmcSentence(c.gps, c.stampUs);
        // The sentence ends in CR LF, which is cut off before splitting so that it stays out of
        // the checksum field.
        ASSERT_EQ(sentence.substr(sentence.size() - 2), "\r\n");
        const std::vector<std::string> f = fieldsOf(sentence.substr(0, sentence.size() - 2));
        // The reader splits at commas and needs eleven of them; the magnetic variation is empty.
        ASSERT_EQ(f.size(), 12u) << sentence;
        EXPECT_EQ(f[0], "$GPRMC");
        EXPECT_EQ(f[1], c.time);
        EXPECT_EQ(f[2], "A");
        EXPECT_EQ(f[3], c.latitude);
        EXPECT_EQ(f[4], c.latitudeLetter);
        EXPECT_EQ(f[5], c.longitude);
        EXPECT_EQ(f[6], c.longitudeLetter);
        EXPECT_EQ(f[7], c.speed);
        EXPECT_EQ(f[8], c.course);
        EXPECT_EQ(f[9], c.date);
        EXPECT_EQ(f[10], "");
        EXPECT_EQ(f[11], "*" + checksumOf(sentence));
    }
}

TEST(SideDataText, NoSentenceWithoutAPositionOnEarth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QUILLON_GPSINFO noFix = fix(10, 10, 0);
    noFix.nValid = 0;
    const QUILLON_GPSINFO bad[] = {
            noFix,           fix(nan, 10, 0), fix(10, inf, 0), fix(1e300, 10, 0), fix(10, -181, 0),
            fix(-90.5, 0, 0)};
    for (const QUILLON_GPSINFO &g : bad) {
        // An invalid fix, a NaN or infinite coordinate, or a position off the globe all give an
        // empty sentence.
        EXPECT_EQ(tsr::gprmcSentence(g, kStampUs), "");
    }
    // The largest numbers still fit the record's place with room to spare.
    const std::string widest = tsr::gprmcSentence(fix(-89.999999, -179.999999, 65535, 2, 65535),
                                                  std::numeric_limits<std::int64_t>::max());
    // The widest case uses the largest speed and course a WORD holds, in mph, and the largest
    // stamp. It must still stay under the 128 bytes checked here.
    EXPECT_LT(widest.size(), 128u) << widest;
}

TEST(SideDataText, NumbersIgnoreTheUserLocale)
{
    // A locale whose decimal mark is a comma, compiled for this test only.
    tsr::test::TempDir dir;
    // Builds a de_DE locale into a temporary folder, and points LOCPATH at it so that setlocale
    // can find it.
    const tsr::test::ToolResult made = tsr::test::runTool(
            {"localedef", "-i", "de_DE", "-f", "UTF-8", (dir.path() / "de_DE.UTF-8").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is in force

    const std::string sentence = tsr::gprmcSentence(fix(-22.5, 114.25, 3600), kStampUs);
    // The C locale and LOCPATH are restored right after the call, before the sentence is checked.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    // Compared only up to '*', since the checksum is checked elsewhere.
    EXPECT_EQ(sentence.substr(0, sentence.find('*')),
              "$GPRMC,083005,A,2230.000000000,S,11415.000000000,E,19.4,90,010115,,");
}

TEST(SideDataText, RecordLayout)
{
    // Record layout: the sentence is zero-padded in bytes 0-255, then one 16-byte slot per sample
    // from 256. Each slot holds 8 zero bytes, then scale, x, y and z as 16-bit values. Bytes
    // 416-423 hold "text end" and 424-431 are zero.
    FrameBuilder frame(QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR);
    frame.gps(fix(-22.5, 114.25, 3600));
    frame.sensor(1, 2, 3, 1024);
    frame.sensor(100, 200, 300, 0); // no sample
    frame.sensor(-4, -5, -6, 100);
    const tsr::SideDataText r = tsr::buildSideDataText(
            frame.bytes.data(), static_cast<int>(frame.bytes.size()), kStampUs);

    const std::string sentence = tsr::gprmcSentence(fix(-22.5, 114.25, 3600), kStampUs);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data())), sentence);
    EXPECT_TRUE(allZero(r, sentence.size(), 256));

    struct Slot {
        int n;
        std::int16_t scale, x, y, z;
    };

    // Slot 1 comes from a sample with scale 0, so it is written as all zeros even though the frame
    // held 100, 200 and 300.
    for (const Slot &s : {Slot{0, 1024, 1, 2, 3}, Slot{1, 0, 0, 0, 0}, Slot{2, 100, -4, -5, -6}}) {
        SCOPED_TRACE(s.n);
        const std::size_t at = 256 + 16 * static_cast<std::size_t>(s.n);
        EXPECT_TRUE(allZero(r, at, at + 8));
        EXPECT_EQ(s16At(r, at + 8), s.scale);
        EXPECT_EQ(s16At(r, 266 + 16 * s.n), s.x);
        EXPECT_EQ(s16At(r, 268 + 16 * s.n), s.y);
        EXPECT_EQ(s16At(r, 270 + 16 * s.n), s.z);
    }
    // After three slots, at 256 + 48 = 304, everything up to the trailer stays zero.
    EXPECT_TRUE(allZero(r, 256 + 48, 416));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data()) + 416, 8), "text end");
    EXPECT_TRUE(allZero(r, 424, 432));
}

TEST(SideDataText, BlocksByFlagsAndLength)
{
    // Only a G-sensor part: the samples start right after the flags.
    FrameBuilder sensorOnly(QUILLON_SIDE_SENSOR);
    // Twelve samples are written, but ten slots fill 256 to 416, so the last two are dropped.
    for (int i = 0; i < 12; ++i) {
        sensorOnly.sensor(static_cast<std::int16_t>(i + 1), 0, 0, 1);
    }
    tsr::SideDataText r = tsr::buildSideDataText(
            sensorOnly.bytes.data(), static_cast<int>(sensorOnly.bytes.size()), kStampUs);
    EXPECT_TRUE(allZero(r, 0, 256));
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(s16At(r, 266 + 16 * n), n + 1); // ten slots, the rest left out
    }

    // A GPS block without a fix still moves the samples to offset 48, and writes no sentence.
    QUILLON_GPSINFO noFix = fix(1, 2, 0);
    noFix.nValid = 0;
    FrameBuilder noFixFrame(QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR);
    noFixFrame.gps(noFix);
    noFixFrame.sensor(7, 8, 9, 1024);
    r = tsr::buildSideDataText(noFixFrame.bytes.data(), static_cast<int>(noFixFrame.bytes.size()),
                               kStampUs);
    EXPECT_TRUE(allZero(r, 0, 256));
    EXPECT_EQ(s16At(r, 266), 7);

    // Frames cut short: every block is checked against what is there.
    FrameBuilder full(QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR);
    full.gps(fix(-22.5, 114.25, 3600));
    full.sensor(1, 1, 1, 1);
    full.sensor(2, 2, 2, 2);
    // The lengths straddle each block's end: 4 for the header, 48 for GPS, 72 and 96 for the two
    // samples. Each boundary is tested one byte short and exactly complete; the second sample only
    // one byte short, at 95.
    for (const int length : {0, 1, 3, 4, 47, 48, 71, 72, 95}) {
        SCOPED_TRACE(length);
        // A copy of exactly that length, so that a read past it is caught.
        std::vector<std::uint8_t> cut(full.bytes.begin(), full.bytes.begin() + length);
        // A zero length passes a null pointer, so the builder must not read from it.
        r = tsr::buildSideDataText(cut.empty() ? nullptr : cut.data(), length, kStampUs);
        EXPECT_EQ(r[0] == '$', length >= 48);
        EXPECT_EQ(s16At(r, 266) == 1, length >= 72);
        EXPECT_EQ(s16At(r, 282) == 2, length >= 96);
        // The trailer is written whatever the frame holds.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data()) + 416, 8), "text end");
    }
    r = tsr::buildSideDataText(full.bytes.data(), -5, kStampUs);
    // A negative length yields no sentence and no samples, only the trailer.
    EXPECT_TRUE(allZero(r, 0, 416));
}

} // namespace
