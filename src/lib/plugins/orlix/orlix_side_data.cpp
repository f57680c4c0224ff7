/*
 * Unpacks one fixed-size side-data record into the builder. A cursor reads the acceleration
 * sample, the alarm inputs, the state word, the GPS fields and the ignition byte at fixed offsets.
 * The builder then receives a GPS block, an optional sensor block and an input/output block, in
 * that order. Every read is checked before anything is added, so a rejected record leaves the
 * builder empty.
 */
#include "orlix_side_data.h"

#include "ByteCursor.h"
#include "recorder_gps.h"

namespace tsr::orlix {

namespace {

// Where the record keeps its fields.
constexpr std::size_t kAccelAt = 4;
constexpr std::size_t kAlarmInputsAt = 16;
constexpr std::size_t kStateAt = 28;
constexpr std::size_t kGpsAt = 32;
constexpr std::size_t kIgnitionAt = 58;
// The recorders' players show the speed value shifted by this much.
constexpr std::uint16_t kSpeedShift = 1000;

// Longitudes reach 180 whole degrees, more than a signed byte holds: the degrees byte is
// unsigned, the minutes and seconds give the fraction as for a latitude.
double longitudeDegrees(std::uint8_t degrees, std::int8_t minutes, std::int32_t secondsE7)
{
    // The unsigned degrees are added outside toDegrees, whose degrees argument gets 0, so 150
    // stays 150 instead of being read as a signed byte, where it would be -106.
    return degrees + recorder_gps::toDegrees(0, minutes, secondsE7);
}

} // namespace

bool convertSideRecord(const std::uint8_t *record, std::size_t length, SideDataBuilder *out)
{
    // Cleared first so that every false return below leaves the builder empty.
    out->clear();
    if (record == nullptr || length != kSideRecordBytes) {
        return false;
    }
    ByteCursor c(record, length);
    c.seek(kAccelAt);
    const std::uint16_t accelX = c.u16le();
    const std::uint16_t accelY = c.u16le();
    const std::uint16_t accelZ = c.u16le();
    const std::uint16_t accelScale = c.u16le();
    c.seek(kAlarmInputsAt);
    const std::uint8_t alarmInputs = c.u8();
    c.seek(kStateAt);
    const std::uint16_t state = c.u16le();
    // From offset 32 the GPS fields lie back to back: status 32, unit 33, speed 34-35, latitude
    // degrees and minutes 36-37, longitude degrees and minutes 38-39, the seconds 40-47, course
    // 48-49, and the hemisphere letters at 50 and 51.
    c.seek(kGpsAt);
    const char status = static_cast<char>(c.u8());
    const auto speedUnit = static_cast<std::int8_t>(c.u8());
    const std::uint16_t speed = c.u16le();
    const auto latDegrees = static_cast<std::int8_t>(c.u8());
    const auto latMinutes = static_cast<std::int8_t>(c.u8());
    const std::uint8_t lonDegrees = c.u8();
    const auto lonMinutes = static_cast<std::int8_t>(c.u8());
    const std::int32_t latSeconds = c.s32le();
    const std::int32_t lonSeconds = c.s32le();
    const std::uint16_t course = c.u16le();
    const char northSouth = static_cast<char>(c.u8());
    const char eastWest = static_cast<char>(c.u8());
    c.seek(kIgnitionAt);
    const std::uint8_t ignition = c.u8();
    // One check covers every read above, and it comes before the first add, so a failed read adds
    // nothing.
    if (!c.ok()) {
        return false;
    }

    QUILLON_GPSINFO gps{};
    // Position and course are filled only for status 'A'; any other status still adds a block with
    // speed and unit and with nValid 0.
    if (status == 'A') {
        gps.nValid = 1;
        gps.dLongitude = longitudeDegrees(lonDegrees, lonMinutes, lonSeconds);
        gps.dLatitude = recorder_gps::toDegrees(latDegrees, latMinutes, latSeconds);
        // Any letter but 'E' here (or 'N' below), a zero byte included, makes the value negative.
        if (eastWest != 'E') {
            gps.dLongitude = -gps.dLongitude;
        }
        if (northSouth != 'N') {
            gps.dLatitude = -gps.dLatitude;
        }
        gps.wCourse = course;
    }
    gps.nSpeedUnit = speedUnit;
    // A raw speed of 60 is stored as 1060; the sum is cast to WORD, so raw values above 64535
    // wrap.
    gps.wSpeed = static_cast<WORD>(speed + kSpeedShift);
    out->addGps(gps);

    // A zero scale means no sample, and the GPS block is then followed directly by the
    // input/output block.
    if (accelScale != 0) {
        QUILLON_SENSORINFO sensor{};
        sensor.nX = static_cast<std::int16_t>(accelX);
        sensor.nY = static_cast<std::int16_t>(accelY);
        // Z is negated, so raw 100 becomes -100.
        sensor.nZ = static_cast<std::int16_t>(-static_cast<int>(accelZ));
        sensor.nScale = static_cast<std::int16_t>(accelScale);
        out->addSensor(sensor);
    }

    QUILLON_IOINFO io{};
    io.bAcc = ignition;
    io.bAlarmIn = alarmInputs;
    io.nValue1 = static_cast<std::int16_t>(state);
    // The unshifted speed goes here, beside the shifted one in the GPS block.
    io.nValue2 = static_cast<std::int16_t>(speed);
    out->addIo(io);
    return true;
}

} // namespace tsr::orlix
