/*
 * Decodes one side-data payload. Its first four bytes are a flags word and the offset of a record
 * inside the payload. Depending on the flags, that record is read as a GPS block, as an
 * acceleration sample, or as both from the same bytes. The results go to the builder.
 */
#include "mdv_side_data.h"

#include "ByteCursor.h"
#include "nyssa_records.h"
#include "recorder_gps.h"

namespace tsr::nyssa {

bool convertSideData(const std::uint8_t *payload, std::size_t length, SideDataBuilder *out)
{
    // out is cleared first, so every false return leaves it empty.
    out->clear();
    ByteCursor c(payload, length);
    const std::uint16_t flags = c.u16le();
    const std::uint16_t recordAt = c.u16le();
    // recordAt may equal length, which leaves room at 0. That then fails the size checks whenever
    // a flag is set, and with no flags it returns true with nothing added.
    if (!c.ok() || recordAt > length) {
        return false;
    }
    const std::size_t room = length - recordAt;
    // Both sizes are checked before anything is added, so a short payload adds nothing. For
    // example, flags 3 with room 10 fails because GPS needs 20 bytes.
    if (((flags & kSideFlagGps) != 0 && room < sizeof(MDV_GPS_RECORD)) ||
        ((flags & kSideFlagAccel) != 0 && room < kAccelSampleBytes)) {
        return false;
    }
    if ((flags & kSideFlagGps) != 0) {
        // Each reader starts at recordAt, so with both bits set the acceleration sample reads the
        // first six bytes of the GPS record.
        ByteCursor r(payload + recordAt, room);
        MDV_GPS_RECORD record{};
        record.cStatus = static_cast<char>(r.u8());
        record.cSpeedUnit = static_cast<std::int8_t>(r.u8());
        record.wSpeed = r.u16le();
        record.cLatDegrees = static_cast<std::int8_t>(r.u8());
        record.cLatMinutes = static_cast<std::int8_t>(r.u8());
        record.cLonDegrees = r.u8();
        record.cLonMinutes = static_cast<std::int8_t>(r.u8());
        record.nLatSeconds = r.s32le();
        record.nLonSeconds = r.s32le();
        record.wCourse = r.u16le();
        record.cNorthSouth = static_cast<char>(r.u8());
        record.cEastWest = static_cast<char>(r.u8());
        QUILLON_GPSINFO gps{};
        // Without status 'A', nValid stays 0 and the position and course stay zero, yet the speed
        // and unit below are still delivered.
        if (record.cStatus == 'A') {
            gps.nValid = 1;
            gps.dLongitude = recorder_gps::toDegrees(record.cLonDegrees, record.cLonMinutes,
                                                     record.nLonSeconds);
            gps.dLatitude = recorder_gps::toDegrees(record.cLatDegrees, record.cLatMinutes,
                                                    record.nLatSeconds);
            if (record.cEastWest != 'E') {
                gps.dLongitude = -gps.dLongitude;
            }
            if (record.cNorthSouth != 'N') {
                gps.dLatitude = -gps.dLatitude;
            }
            gps.wCourse = record.wCourse;
        }
        gps.nSpeedUnit = record.cSpeedUnit;
        gps.wSpeed = record.wSpeed;
        out->addGps(gps);
    }
    if ((flags & kSideFlagAccel) != 0) {
        ByteCursor r(payload + recordAt, room);
        QUILLON_SENSORINFO sensor{};
        sensor.nX = static_cast<std::int16_t>(r.u16le());
        sensor.nY = static_cast<std::int16_t>(r.u16le());
        // The raw word is widened to int, negated, then narrowed. For example, raw 100 gives -100,
        // and raw 0xFFFF (signed -1) gives 1.
        sensor.nZ = static_cast<std::int16_t>(-static_cast<int>(r.u16le()));
        sensor.nScale = 100;
        out->addSensor(sensor);
    }
    return true;
}

} // namespace tsr::nyssa
