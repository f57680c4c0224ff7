/*
 * Checks the side-data record end to end. SideDataBuilder writes a 4-byte head (a flags word, then
 * a second word) followed by optional GPS, sensor and input/output blocks in that fixed order.
 * fillFrame wraps those bytes in a QUILLON_FRAME, and parseSideData reads them back into a
 * SideDataView. The sample helpers fill each block with recognisable values, and wordAt reads
 * little-endian words from the raw bytes, so the layout is checked apart from the parser. Cases
 * cover every block combination, ten sensor blocks, the builder's ordering rules and records cut
 * short.
 */
#include "side_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Non-zero, distinct values, so a block that is left unwritten or put in the wrong place shows up
// in the comparisons.
QUILLON_GPSINFO gpsSample()
{
    QUILLON_GPSINFO g{};
    g.nValid = 1;
    g.nSpeedUnit = 1;
    g.wCourse = 271;
    g.wSpeed = 8350;
    g.dLongitude = -3.70379;
    g.dLatitude = 40.41678;
    return g;
}

// x changes per call so each sensor block's position can be told apart; the other fields stay
// fixed.
QUILLON_SENSORINFO sensorSample(std::int16_t x)
{
    QUILLON_SENSORINFO s{};
    s.nX = x;
    s.nY = -2;
    s.nZ = 1024;
    s.nScale = 1024;
    return s;
}

// bAlarmIn has its top bit set and nValue2 is negative, so a byte or sign slip in the copy would
// show.
QUILLON_IOINFO ioSample()
{
    QUILLON_IOINFO io{};
    io.bAcc = 1;
    io.bBits = 0x5;
    io.bAlarmIn = 0x81;
    io.nValue1 = 1200;
    io.nValue2 = -7;
    return io;
}

// Little-endian 16-bit read: the bytes 0x0B 0x00 give 11. It reads data[offset + 1], so offset
// must leave two bytes.
std::uint16_t wordAt(const BYTE *data, std::size_t offset)
{
    return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

} // namespace

// Every combination of the three blocks: the builder puts each at its fixed place, and the
// parser gets back exactly what was put in.
TEST(SideData, RoundTripsEveryCombinationOfBlocks)
{
    for (unsigned flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE(flags);
        const bool gps = (flags & QUILLON_SIDE_GPS) != 0;
        const bool sensor = (flags & QUILLON_SIDE_SENSOR) != 0;
        const bool io = (flags & QUILLON_SIDE_IO) != 0;
        tsr::SideDataBuilder b;
        if (gps) {
            ASSERT_TRUE(b.addGps(gpsSample()));
        }
        if (sensor) {
            ASSERT_TRUE(b.addSensor(sensorSample(11)));
        }
        if (io) {
            ASSERT_TRUE(b.addIo(ioSample()));
        }
        // Blocks sit at fixed offsets after the 4-byte head: GPS takes 44 bytes, each sensor 24
        // and input/output 28. With all three, the sensor block starts at 48, the I/O block at 72,
        // and the size is 4 + 44 + 24 + 28 = 100.
        const std::size_t sensorAt = gps ? 48 : 4;
        const std::size_t expectedSize = 4 + (gps ? 44 : 0) + (sensor ? 24 : 0) + (io ? 28 : 0);
        ASSERT_EQ(b.size(), expectedSize);
        EXPECT_EQ(wordAt(b.data(), 0), flags);
        EXPECT_EQ(wordAt(b.data(), 2), 0);
        if (gps) {
            QUILLON_GPSINFO g;
            // The block is copied out rather than cast, since offset 4 need not be aligned for the
            // struct's doubles.
            std::memcpy(&g, b.data() + 4, sizeof g);
            EXPECT_EQ(g.wSpeed, 8350);
        }
        if (sensor) {
            EXPECT_EQ(wordAt(b.data(), sensorAt), 11); // x of the first sensor block
        }
        if (io) {
            const std::size_t ioAt = sensorAt + (sensor ? 24 : 0);
            EXPECT_EQ(b.data()[ioAt], 1);        // ignition
            EXPECT_EQ(b.data()[ioAt + 7], 0x81); // alarm inputs
        }

        QUILLON_FRAME frame{};
        b.fillFrame(&frame);
        EXPECT_EQ(frame.nType, QUILLON_FRAME_SIDEDATA);
        // The frame's type and length must match the built record; parsing then goes through the
        // frame's data pointer instead of the builder.
        EXPECT_EQ(frame.nLength, static_cast<int>(expectedSize));

        tsr::SideDataView v;
        ASSERT_TRUE(tsr::parseSideData(frame.pData, static_cast<std::size_t>(frame.nLength), &v));
        EXPECT_EQ(v.flags, flags);
        EXPECT_EQ(v.hasGps, gps);
        EXPECT_EQ(v.sensorCount, sensor ? 1u : 0u);
        EXPECT_EQ(v.hasIo, io);
        if (gps) {
            EXPECT_EQ(v.gps.nValid, 1);
            EXPECT_EQ(v.gps.wCourse, 271);
            EXPECT_DOUBLE_EQ(v.gps.dLongitude, -3.70379);
            EXPECT_DOUBLE_EQ(v.gps.dLatitude, 40.41678);
        }
        if (sensor) {
            EXPECT_EQ(v.sensors[0].nX, 11);
            EXPECT_EQ(v.sensors[0].nZ, 1024);
            EXPECT_EQ(v.sensors[0].nScale, 1024);
        }
        if (io) {
            EXPECT_EQ(v.io.bAcc, 1);
            EXPECT_EQ(v.io.bBits, 0x5);
            EXPECT_EQ(v.io.bAlarmIn, 0x81);
            EXPECT_EQ(v.io.nValue1, 1200);
            EXPECT_EQ(v.io.nValue2, -7);
        }
    }
}

// One recorder family writes ten sensor blocks after the GPS block (288 bytes in all).
TEST(SideData, TenSensorBlocksAfterGps)
{
    // After GPS, ten sensor blocks fill 4 + 44 + 10 × 24 = 288 bytes. An eleventh sensor or any
    // I/O block is refused, and the tenth sensor's x sits at 48 + 9 × 24 = 264.
    tsr::SideDataBuilder b;
    ASSERT_TRUE(b.addGps(gpsSample()));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(b.addSensor(sensorSample(static_cast<std::int16_t>(100 + i))));
    }
    EXPECT_FALSE(b.addSensor(sensorSample(0))) << "an eleventh block";
    EXPECT_FALSE(b.addIo(ioSample())) << "no place for an input/output block";
    ASSERT_EQ(b.size(), 288u);
    EXPECT_EQ(wordAt(b.data(), 48 + 9 * 24), 109);

    tsr::SideDataView v;
    ASSERT_TRUE(tsr::parseSideData(b.data(), b.size(), &v));
    ASSERT_EQ(v.sensorCount, 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(v.sensors[i].nX, 100 + i);
    }
}

// Blocks must be added in the order GPS, sensor, I/O: once a later kind is in, an earlier one is
// refused, and so is a second I/O block. clear brings the record back to its bare 4-byte head and
// zeroes the flags and the second word, which was set to 48 here.
TEST(SideData, BuilderKeepsFlagOrder)
{
    tsr::SideDataBuilder b;
    ASSERT_TRUE(b.addSensor(sensorSample(1)));
    EXPECT_FALSE(b.addGps(gpsSample())) << "GPS must come first";
    ASSERT_TRUE(b.addIo(ioSample()));
    EXPECT_FALSE(b.addSensor(sensorSample(2))) << "no sensor block after input/output";
    EXPECT_FALSE(b.addIo(ioSample()));
    b.setSecondWord(48);
    EXPECT_EQ(wordAt(b.data(), 2), 48);
    b.clear();
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(b.flags(), 0);
    EXPECT_EQ(wordAt(b.data(), 2), 0);
}

// A record cut anywhere inside a block its flags announce is refused.
TEST(SideData, ParserRefusesRecordsTooShortForAFlaggedBlock)
{
    struct Case {
        const char *name;
        unsigned flags;
    };

    const Case cases[] = {
            {"gps", QUILLON_SIDE_GPS},
            {"sensor", QUILLON_SIDE_SENSOR},
            {"io", QUILLON_SIDE_IO},
            {"gps+sensor", QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR},
            {"gps+io", QUILLON_SIDE_GPS | QUILLON_SIDE_IO},
            {"sensor+io", QUILLON_SIDE_SENSOR | QUILLON_SIDE_IO},
            {"all", QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR | QUILLON_SIDE_IO},
    };
    // Every prefix of a valid record, from empty up to one byte short, must be refused, whether
    // the cut falls in the 4-byte head or inside a block.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tsr::SideDataBuilder b;
        if ((c.flags & QUILLON_SIDE_GPS) != 0) {
            b.addGps(gpsSample());
        }
        if ((c.flags & QUILLON_SIDE_SENSOR) != 0) {
            b.addSensor(sensorSample(3));
        }
        if ((c.flags & QUILLON_SIDE_IO) != 0) {
            b.addIo(ioSample());
        }
        tsr::SideDataView v;
        ASSERT_TRUE(tsr::parseSideData(b.data(), b.size(), &v));
        for (std::size_t cut = 0; cut < b.size(); ++cut) {
            EXPECT_FALSE(tsr::parseSideData(b.data(), cut, &v)) << "length " << cut;
        }
    }
    tsr::SideDataView v;
    // A null pointer with length 0 is refused, while a bare head with no flags parses to an empty
    // view.
    EXPECT_FALSE(tsr::parseSideData(nullptr, 0, &v));
    const BYTE emptyRecord[4] = {0, 0, 0, 0};
    EXPECT_TRUE(tsr::parseSideData(emptyRecord, sizeof emptyRecord, &v));
    EXPECT_FALSE(v.hasGps || v.hasIo || v.sensorCount != 0);
}

// Trailing bytes shorter than a block are not a further sensor block.
TEST(SideData, ParserCountsWholeSensorBlocksOnly)
{
    // Two sensor blocks less one byte leave one whole block. The parse succeeds with sensorCount
    // 1, so the partial second block is dropped rather than the record refused.
    tsr::SideDataBuilder b;
    b.addSensor(sensorSample(5));
    b.addSensor(sensorSample(6));
    tsr::SideDataView v;
    ASSERT_TRUE(tsr::parseSideData(b.data(), b.size() - 1, &v));
    EXPECT_EQ(v.sensorCount, 1u);
}
