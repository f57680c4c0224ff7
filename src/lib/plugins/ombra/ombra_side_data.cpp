#include "ombra_side_data.h"

#include "ByteCursor.h"
#include "ombra_records.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace tsr::ombra {

namespace {

// Fields of the sentence up to the one after the magnetic variation must be followed by a comma.
constexpr std::size_t kNeededFields = 12;
// The recorders keep each field in a 16-byte text.
constexpr std::size_t kMaxFieldChars = 15;
// Knots to km/h as the recorders' players have always converted them.
constexpr double kKnotsToKmh = 1.851949;

enum Field {
    kStatus = 2,
    kLatitude = 3,
    kNorthSouth = 4,
    kLongitude = 5,
    kEastWest = 6,
    kSpeedKnots = 7,
    kCourse = 8,
};

// The leading number of a field, 0 when there is none (as the recorders' fields are read).
double leadingNumber(std::string_view text)
{
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return 0.0;
    }
    return value;
}

long leadingInteger(std::string_view text)
{
    long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

// ddmm.mmmm (or dddmm.mmmm) to degrees.
double nmeaDegrees(std::string_view text)
{
    const double value = leadingNumber(text);
    if (std::fabs(value) >= 1e15) {
        return 0.0; // no position has such a number; keeps the integer part exact
    }
    const auto whole = static_cast<std::int64_t>(value);
    const double fraction = value - static_cast<double>(whole);
    return static_cast<double>(whole / 100) + static_cast<double>(whole % 100) / 60.0 +
           fraction / 60.0;
}

WORD clampWord(double value)
{
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= 65535.0) {
        return 65535;
    }
    return static_cast<WORD>(value); // truncated toward zero
}

} // namespace

bool parseRecorderSideData(const std::uint8_t *payload, std::size_t length, SideDataBuilder *out)
{
    out->clear();
    if (payload == nullptr || length < 2) {
        return false;
    }
    // The sentence is a zero-terminated text; a payload without a zero ends it at its end.
    const auto *chars = reinterpret_cast<const char *>(payload);
    const std::string_view text(chars, strnlen(chars, length));
    if (text.substr(0, 6) != "$GPRMC") {
        return false;
    }
    std::string_view fields[kNeededFields];
    std::size_t start = 0;
    for (std::size_t i = 0; i < kNeededFields; ++i) {
        if (i + 1 < kNeededFields) {
            const std::size_t comma = text.find(',', start);
            if (comma == std::string_view::npos) {
                return false;
            }
            fields[i] = text.substr(start, comma - start);
            start = comma + 1;
        } else {
            fields[i] = text.substr(start);
        }
    }
    for (int used = kStatus; used <= kCourse; ++used) {
        if (fields[used].size() > kMaxFieldChars) {
            return false; // longer than the recorders write: not a sentence of theirs
        }
    }

    if (fields[kStatus] == "A") {
        QUILLON_GPSINFO gps{};
        gps.nValid = 1;
        gps.nSpeedUnit = 1;
        gps.wCourse = static_cast<WORD>(leadingInteger(fields[kCourse]));
        gps.wSpeed = clampWord(leadingNumber(fields[kSpeedKnots]) * kKnotsToKmh * 100.0);
        gps.dLongitude = nmeaDegrees(fields[kLongitude]);
        if (fields[kEastWest] != "E") {
            gps.dLongitude = -gps.dLongitude;
        }
        gps.dLatitude = nmeaDegrees(fields[kLatitude]);
        if (fields[kNorthSouth] != "N") {
            gps.dLatitude = -gps.dLatitude;
        }
        out->addGps(gps);
    }
    if (length >= kSensorRecordMinBytes) {
        ByteCursor c(payload, length);
        for (std::size_t i = 0; i < kSensorSampleCount; ++i) {
            c.seek(kSensorSampleOffset + i * kSensorSampleStride);
            QUILLON_SENSORINFO sensor{};
            sensor.nX = c.s16le();
            sensor.nY = c.s16le();
            sensor.nZ = c.s16le();
            sensor.nScale = kSensorScale;
            out->addSensor(sensor);
        }
    }
    return true;
}

} // namespace tsr::ombra
