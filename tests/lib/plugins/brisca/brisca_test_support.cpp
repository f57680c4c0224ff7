/*
 * Support for the brisca plug-in tests. It writes recordings or raw bytes into the fixture's
 * private folder and opens them through the loaded plug-in. It also builds, from a GrecRecording,
 * the records the reader should hand out, which sameFrames compares with what was read.
 * expectedFrames walks the chunks in file order. It maps chunk kinds to QUILLON frame kinds and
 * takes side-data records from expectedSideRecord and expectedGps. keyChunks and keyFrameNumber
 * let tests identify key frames by decoding each one on its own.
 */
#include "brisca_test_support.h"

#include "H264Decoder.h"
#include "file_io.h"

#include <cstring>

namespace tsr::test::brisca {

std::string pluginPath()
{
    return BRISCA_PLUGIN;
}

BriscaTest::BriscaTest()
    : plugin(pluginPath())
{}

std::string BriscaTest::write(const GrecRecording &recording, const std::string &name)
{
    // An empty name falls back to grecFileName with default arguments; either way the file lands
    // inside dir, which the fixture owns.
    const std::string path = dir.file(name.empty() ? grecFileName({}) : name).string();
    writeGrec(path, recording);
    return path;
}

std::string BriscaTest::writeBytes(const std::vector<std::uint8_t> &bytes, const std::string &name)
{
    const std::string path = dir.file(name.empty() ? grecFileName({}) : name).string();
    writeFile(path, bytes);
    return path;
}

std::unique_ptr<PluginFile> BriscaTest::open(const std::string &path, int *answer)
{
    return plugin.open(path, 0, {}, 0, answer);
}

namespace {

// Whole degrees plus minutes and seconds (x 10^7), the fraction truncated to 10^-7 degrees.
double expectedCoordinate(std::uint8_t degrees, std::int8_t minutes, std::int32_t seconds1e7)
{
    // Example: degrees 12, minutes 30, seconds1e7 36000000 gives 5000000 + 10000 = 5010000 units,
    // so 12.501 degrees.
    const double fraction = minutes / 60.0 * 1e7 + seconds1e7 / 3600.0;
    // Casting through int64 first truncates the fraction toward zero before it becomes a count of
    // 10^-7-degree units.
    const auto units = static_cast<std::uint32_t>(static_cast<std::int64_t>(fraction));
    return degrees + units * 1e-7;
}

std::vector<std::uint8_t> recordBytes(std::uint16_t flags, const void *block, std::size_t size)
{
    // Layout: a 4-byte prefix whose first two bytes hold the flags little-endian and whose last
    // two stay zero, then the block copied byte for byte; size 0 yields just the prefix.
    std::vector<std::uint8_t> out(4 + size, 0);
    out[0] = static_cast<std::uint8_t>(flags & 0xff);
    out[1] = static_cast<std::uint8_t>(flags >> 8);
    std::memcpy(out.data() + 4, block, size);
    return out;
}

} // namespace

QUILLON_GPSINFO expectedGps(const GpsSample &g)
{
    QUILLON_GPSINFO gps{};
    // Only status 'A' fills position, validity and course; any other status leaves them zero,
    // while speed unit and speed are copied either way.
    if (g.status == 'A') {
        gps.nValid = 1;
        gps.dLongitude = expectedCoordinate(g.lonDegrees, g.lonMinutes, g.lonSeconds1e7);
        gps.dLatitude = expectedCoordinate(g.latDegrees, g.latMinutes, g.latSeconds1e7);
        // Any hemisphere letter other than 'E' (or 'N' below), including zero, makes the
        // coordinate negative.
        if (g.eastWest != 'E') {
            gps.dLongitude = -gps.dLongitude;
        }
        if (g.northSouth != 'N') {
            gps.dLatitude = -gps.dLatitude;
        }
        gps.wCourse = g.course;
    }
    gps.nSpeedUnit = g.unit;
    gps.wSpeed = g.speed100;
    return gps;
}

std::vector<std::uint8_t> expectedSideRecord(const GrecChunk &chunk, std::uint32_t headerLayout)
{
    (void)headerLayout;
    // GPS wins when a chunk has both GPS and acceleration; a chunk with neither gives four zero
    // bytes, a record with no flags and no block.
    if (chunk.gps) {
        const QUILLON_GPSINFO gps = expectedGps(*chunk.gps);
        return recordBytes(QUILLON_SIDE_GPS, &gps, sizeof gps);
    }
    if (chunk.acceleration) {
        QUILLON_SENSORINFO s{};
        s.nX = chunk.acceleration->x;
        s.nY = chunk.acceleration->y;
        s.nZ = chunk.acceleration->z;
        // The scale is always 100 here, whatever the sample holds.
        s.nScale = 100;
        return recordBytes(QUILLON_SIDE_SENSOR, &s, sizeof s);
    }
    return std::vector<std::uint8_t>(4, 0);
}

std::vector<ExpectedFrame> expectedFrames(const GrecRecording &recording, const GrecLayout &layout,
                                          std::uint64_t endOffset)
{
    std::vector<ExpectedFrame> out;
    // Side data before any frame carries the recording's begin: the first video frame's time.
    std::int64_t current = 0;
    for (const GrecChunk &c : recording.chunks) {
        if (c.kind == ChunkKind::Key || c.kind == ChunkKind::Video) {
            current = c.stampUs;
            break;
        }
    }
    for (std::size_t i = 0; i < recording.chunks.size(); ++i) {
        const GrecChunk &c = recording.chunks[i];
        // Raw chunks and chunks whose channel has bit 0x40 or 0x80 set produce no record.
        if (c.kind == ChunkKind::Raw || (c.channel & 0xc0) != 0) {
            continue;
        }
        // A chunk ending exactly at endOffset is kept; the loop stops at the first chunk that runs
        // past it.
        const std::uint64_t end =
                layout.chunkOffsets[i] + chunkHeaderBytes(c.kind) + c.payload.size();
        if (end > endOffset) {
            break;
        }
        ExpectedFrame f;
        switch (c.kind) {
        case ChunkKind::Key:
            f.kind = QUILLON_FRAME_KEY;
            break;
        case ChunkKind::Video:
            f.kind = QUILLON_FRAME_VIDEO;
            break;
        case ChunkKind::SideData:
            f.kind = QUILLON_FRAME_SIDEDATA;
            break;
        // Any remaining kind, since Raw never reaches here, counts as audio.
        default:
            f.kind = QUILLON_FRAME_AUDIO;
            break;
        }
        if (c.kind == ChunkKind::SideData) {
            f.stampUs = current; // the time of the frame before it
            f.payload = expectedSideRecord(c, recording.header.sideLayout);
        } else {
            f.stampUs = c.stampUs;
            f.payload = c.payload;
            // Only non-side chunks move the clock, so consecutive side-data chunks share the stamp
            // of the frame before them.
            current = c.stampUs;
        }
        out.push_back(std::move(f));
    }
    return out;
}

::testing::AssertionResult sameFrames(const std::vector<ExpectedFrame> &expected,
                                      const std::vector<CopiedFrame> &actual)
{
    // The common prefix is checked first, so a differing record is reported by index before any
    // difference in count.
    const std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i) {
        const ExpectedFrame &e = expected[i];
        const CopiedFrame &a = actual[i];
        // The "(other bytes)" suffix appears whenever the sizes match, including when only kind or
        // stamp differ.
        if (e.kind != a.kind || e.stampUs != a.stampUs || e.payload != a.payload) {
            return ::testing::AssertionFailure()
                   << "record " << i << ": expected kind " << e.kind << " at " << e.stampUs
                   << " with " << e.payload.size() << " bytes, got kind " << a.kind << " at "
                   << a.stampUs << " with " << a.payload.size() << " bytes"
                   << (e.payload.size() == a.payload.size() ? " (other bytes)" : "");
        }
    }
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "expected " << expected.size() << " records, got " << actual.size();
    }
    return ::testing::AssertionSuccess();
}

// The pointers point into recording.chunks and stay valid only while that vector is alive and
// unchanged.
std::vector<const GrecChunk *> keyChunks(const GrecRecording &recording)
{
    std::vector<const GrecChunk *> out;
    for (const GrecChunk &c : recording.chunks) {
        if (c.kind == ChunkKind::Key) {
            out.push_back(&c);
        }
    }
    return out;
}

int keyFrameNumber(const std::vector<std::uint8_t> &accessUnit)
{
    // A fresh decoder per call decodes the access unit on its own; flush drains pictures the
    // decoder still holds. Only the first picture's frame number counts.
    H264Decoder decoder;
    std::vector<DecodedPicture> pictures = decoder.decode(accessUnit);
    std::vector<DecodedPicture> rest = decoder.flush();
    pictures.insert(pictures.end(), rest.begin(), rest.end());
    if (pictures.empty() || !pictures.front().frameNumber()) {
        return -1;
    }
    return *pictures.front().frameNumber();
}

} // namespace tsr::test::brisca
