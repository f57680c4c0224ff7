// Positions of the recorder's side-data records in every quadrant, read through the plug-in:
// the hemisphere letters give the signs, and longitudes reach 180 whole degrees.

#include "OrlixRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "orlix_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orlix_test;
using namespace tsr::test;
namespace ox = tsr::test::orlix;

namespace {

// One row per test position: the fields as the recorder's side record stores them, then the
// degrees the plug-in should hand out. For the first row, 35 + 41/60 + 22.5/3600 gives 35.6895833.
struct Place {
    const char *name;
    std::int8_t latDegrees, latMinutes;
    std::int32_t latSecondsE7;
    char northSouth;
    // Unsigned, unlike the latitude's degrees, because the rows at 128 and 180 need values past a
    // signed byte's 127.
    std::uint8_t lonDegrees;
    std::int8_t lonMinutes;
    std::int32_t lonSecondsE7;
    char eastWest;
    double latitude, longitude; // as delivered
};

// Seconds fields are seconds x 10,000,000; the delivered degrees are truncated to 10^-7.
const Place kPlaces[] = {
        {"north east, 139 E", 35, 41, 225000000, 'N', 139, 41, 302000000, 'E', //
         35.6895833, 139.6917222},
        {"south east, 151 E", 33, 52, 45000000, 'S', 151, 12, 300000000, 'E', //
         -33.8679166, 151.2083333},
        {"north west, 157 W", 21, 18, 150000000, 'N', 157, 51, 480000000, 'W', //
         21.3041666, -157.8633333},
        {"south west, 149 W", 17, 32, 0, 'S', 149, 34, 120000000, 'W', //
         -17.5333333, -149.5700000},
        {"127 E, the largest a signed byte holds", 1, 0, 0, 'N', 127, 30, 0, 'E', //
         1.0, 127.5},
        {"128 W, one past it", 1, 0, 0, 'N', 128, 30, 0, 'W', //
         1.0, -128.5},
        {"180 E", 0, 30, 0, 'S', 180, 0, 0, 'E', //
         -0.5, 180.0},
        {"180 W", 0, 30, 0, 'N', 180, 0, 0, 'W', //
         0.5, -180.0},
        {"letters other than N and E count as south and west", 10, 0, 0, 'n', 140, 0, 0, 'e', //
         -10.0, -140.0},
};

TEST(OrlixGps, PositionsInEveryQuadrantKeepTheirSignsAndDegrees)
{
    PluginHarness harness(pluginPath());
    ASSERT_TRUE(harness.ok()) << harness.error();
    ox::Recording recording;
    for (const Place &p : kPlaces) {
        ox::SideRecord r;
        // Status 'A' marks a fix. With 'V' the reader's side-data test expects nValid 0 and a zero
        // position, so every row here needs 'A'.
        r.status = 'A';
        r.latDegrees = p.latDegrees;
        r.latMinutes = p.latMinutes;
        r.latSeconds = p.latSecondsE7;
        r.northSouth = p.northSouth;
        r.lonDegrees = p.lonDegrees;
        r.lonMinutes = p.lonMinutes;
        r.lonSeconds = p.lonSecondsE7;
        r.eastWest = p.eastWest;
        // The same course goes into every record, and it must come back with each position.
        r.course = 270;
        // Chunks are appended in table order, and the reads below rely on that order to pair each
        // frame with its row.
        recording.chunks.push_back(ox::sideDataChunk(0, ox::sideRecordBytes(r)));
    }
    TempDir dir;
    const std::string path = dir.file(standardName()).string();
    ox::writeRecording(path, recording);
    auto file = harness.open(path, 0);
    ASSERT_TRUE(file);

    for (const Place &p : kPlaces) {
        SCOPED_TRACE(p.name);
        const FrameRead read = file->read();
        ASSERT_EQ(read.answer, 0);
        ASSERT_TRUE(read.frame);
        ASSERT_EQ(read.frame->kind, QUILLON_FRAME_SIDEDATA);
        const QUILLON_GPSINFO gps = gpsOf(*read.frame);
        EXPECT_EQ(gps.nValid, 1);
        // The 1e-6 tolerance is ten times the 10^-7 step that the delivered degrees are truncated
        // to.
        EXPECT_NEAR(gps.dLatitude, p.latitude, 1e-6);
        EXPECT_NEAR(gps.dLongitude, p.longitude, 1e-6);
        EXPECT_EQ(gps.wCourse, 270);
    }
    // After the nine records the next read must fail, so no extra frame is handed out.
    EXPECT_NE(file->read().answer, 0);
    EXPECT_TRUE(harness.problems().empty());
}

} // namespace
