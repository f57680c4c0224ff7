/*
 * Turns one side-data frame into the fixed text record of a copied AVI file. After the frame's
 * 16-bit flag word, buildSideDataText reads a flagged GPS block at offset 4 through readGps and
 * writes gprmcSentence's RMC text at the record's start. It then copies acceleration samples from
 * the sensor blocks into 16-byte slots from offset 256, and ends with an eight-byte mark at 416.
 * Sensor blocks follow the GPS block's place when that block is flagged, and otherwise start at
 * offset 4.
 */
#include "side_data_text.h"

#include "ByteCursor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tsr {

namespace {

constexpr std::size_t kGpsOffset = 4;
constexpr std::size_t kGpsBytes = sizeof(QUILLON_GPSINFO);
constexpr std::size_t kSensorBytes = sizeof(QUILLON_SENSORINFO);
// Slot n covers bytes 256 + 16n to 271 + 16n, so ten slots end at 416, where the end mark begins.
constexpr std::size_t kSlotOffset = 256;
constexpr std::size_t kSlotBytes = 16;
constexpr std::size_t kEndMarkOffset = 416;

constexpr double kKnotsPerMph = 0.868976241900648;
constexpr double kKnotsPerKmh = 0.539956803455723;

// Fixed-point text of a value in the C locale (printf's "%.Nf" follows the user's locale).
void appendFixed(std::string &out, double value, int decimals)
{
    char text[64];
    const auto [end, error] =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (error == std::errc()) {
        out.append(text, end);
    }
}

// An NMEA coordinate: whole degrees times 100 plus the minutes, with the hemisphere letter.
void appendCoordinate(std::string &out, double degrees, char positive, char negative)
{
    const double whole = std::trunc(degrees);
    // Example: 48.5 gives 0.5 × 60 + 48 × 100 = 4830, while -48.5 gives -4830, which is written
    // unsigned with the negative letter.
    const double value = (degrees - whole) * 60.0 + whole * 100.0;
    out += ',';
    appendFixed(out, std::fabs(value), 9); // never "-0.000000000"
    out += ',';
    out += value >= 0 ? positive : negative;
}

void appendTwoDigits(std::string &out, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    out += text;
}

QUILLON_GPSINFO readGps(ByteCursor c)
{
    QUILLON_GPSINFO gps{};
    gps.nValid = c.s32le();
    gps.nSpeedUnit = c.s32le();
    gps.wCourse = c.u16le();
    gps.wSpeed = c.u16le();
    gps.dLongitude = c.f64le();
    gps.dLatitude = c.f64le();
    return gps;
}

void putU16(std::uint8_t *at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xff);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

std::string gprmcSentence(const QUILLON_GPSINFO &gps, std::int64_t stampUs)
{
    if (gps.nValid == 0) {
        return {};
    }
    // A recorder without a fix may leave anything in the position; such a block is no fix.
    if (!std::isfinite(gps.dLatitude) || !std::isfinite(gps.dLongitude) ||
        std::fabs(gps.dLatitude) > 90.0 || std::fabs(gps.dLongitude) > 180.0) {
        return {};
    }
    // Integer division drops the microseconds, so the sentence's time has whole seconds only.
    const std::time_t seconds = static_cast<std::time_t>(stampUs / 1000000);
    std::tm calendar{};
    if (gmtime_r(&seconds, &calendar) == nullptr) {
        return {};
    }

    std::string s = "$GPRMC,";
    appendTwoDigits(s, calendar.tm_hour);
    appendTwoDigits(s, calendar.tm_min);
    appendTwoDigits(s, calendar.tm_sec);
    s += ",A";
    appendCoordinate(s, gps.dLatitude, 'N', 'S');
    appendCoordinate(s, gps.dLongitude, 'E', 'W');
    // A unit of 2 converts from miles per hour and any other value from km/h. wSpeed is in
    // hundredths, so 5000 at km/h gives 50 × 0.54 = 27.0 knots.
    const double factor = gps.nSpeedUnit == 2 ? kKnotsPerMph : kKnotsPerKmh;
    s += ',';
    appendFixed(s, gps.wSpeed / 100.0 * factor, 1);
    s += ',' + std::to_string(gps.wCourse) + ',';
    appendTwoDigits(s, calendar.tm_mday);
    appendTwoDigits(s, calendar.tm_mon + 1);
    // tm_mon counts from 0 and tm_year from 1900, and only the year's last two digits are written.
    appendTwoDigits(s, (calendar.tm_year + 1900) % 100);
    s += ",,*";

    // The checksum is the XOR of every character between $ and *, so the loop skips the first
    // character and the last.
    std::uint8_t checksum = 0;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        checksum ^= static_cast<std::uint8_t>(s[i]);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02X\r\n", checksum);
    s += tail;
    return s;
}

SideDataText buildSideDataText(const std::uint8_t *data, int length, std::int64_t stampUs)
{
    SideDataText record{};
    ByteCursor frame(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::uint16_t flags = frame.u16le();

    std::size_t sensorOffset = kGpsOffset;
    if (flags & QUILLON_SIDE_GPS) {
        sensorOffset = kGpsOffset + kGpsBytes;
        // The GPS block is read only when the whole block lies in the frame, but the sensor offset
        // skips its place either way.
        if (frame.seek(kGpsOffset) && frame.remaining() >= kGpsBytes) {
            const std::string sentence = gprmcSentence(readGps(frame.sub(kGpsBytes)), stampUs);
            // The reader takes the sentence as a zero-terminated text within its place.
            if (!sentence.empty() && sentence.size() < static_cast<std::size_t>(kSentenceBytes)) {
                // The record starts zeroed and the size check is strict, so a zero byte always
                // follows the sentence.
                std::memcpy(record.data(), sentence.data(), sentence.size());
            }
        }
    }

    if ((flags & QUILLON_SIDE_SENSOR) && frame.seek(sensorOffset)) {
        for (int slot = 0; slot < kSensorSlots && frame.remaining() >= kSensorBytes; ++slot) {
            ByteCursor block = frame.sub(kSensorBytes);
            const std::int16_t x = block.s16le();
            const std::int16_t y = block.s16le();
            const std::int16_t z = block.s16le();
            const std::int16_t scale = block.s16le();
            // A scale of zero or below leaves this slot zero, and the next block still goes to the
            // next slot.
            if (scale <= 0) {
                continue;
            }
            // Bytes 0 to 7 of a slot stay zero, and scale, x, y and z follow little-endian. For
            // example, slot 3 starts at 256 + 48 = 304.
            std::uint8_t *at = record.data() + kSlotOffset + kSlotBytes * slot;
            putU16(at + 8, static_cast<std::uint16_t>(scale));
            putU16(at + 10, static_cast<std::uint16_t>(x));
            putU16(at + 12, static_cast<std::uint16_t>(y));
            putU16(at + 14, static_cast<std::uint16_t>(z));
        }
    }

    // The mark has no terminating zero, and bytes from 424 on stay zero.
    std::memcpy(record.data() + kEndMarkOffset, "text end", 8);
    return record;
}

} // namespace tsr
