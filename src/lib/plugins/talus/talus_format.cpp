/*
 * Decodes the parts of the data format that the reader and the search share. It parses the 44-byte
 * header into a DataHeader and maps its magic to a channel count, and it picks names apart: the
 * base name, the data-file prefix, the four-digit file number and the hand-over names. It also
 * copies the vehicle plate, turns wall-clock seconds into a calendar time, and turns a 40-byte GPS
 * payload into a GPS block. Each parser reads every field in layout order and checks the cursor's
 * state once, after all reads.
 */
#include "talus_format.h"

#include "ByteCursor.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace tsr::talus {

namespace {

// A value the recorders store as two integers, the whole part and the fraction digits, that
// are read together as the text "%d.%d".
double decimalOf(std::int16_t whole, std::int16_t fraction)
{
    // 32 bytes holds two 16-bit values in "%d.%d"; for example, whole -3 and fraction 5 give
    // "-3.5", which parses to -3.5.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d.%d", whole, fraction);
    double value = 0;
    if (length <= 0) {
        return 0;
    }
    // A parse failure leaves value at 0.
    std::from_chars(text, text + length, value);
    return value;
}

WORD truncatedWord(double value)
{
    // The values come from 16-bit fields, so they stay far inside 32 bits.
    return static_cast<WORD>(static_cast<std::int32_t>(value));
}

} // namespace

std::optional<HeaderFields> parseHeader(const std::uint8_t *bytes, std::size_t size)
{
    ByteCursor c(bytes, size);
    HeaderFields fields;
    DataHeader &h = fields.raw;
    // The read order must follow the DataHeader offsets, because the bytes are copied field by
    // field rather than cast.
    c.copy(h.magic, sizeof h.magic);
    c.copy(h.vehicle, sizeof h.vehicle);
    h.startSeconds = c.u32le();
    h.endSeconds = c.u32le();
    c.copy(h.channelPresent, sizeof h.channelPresent);
    h.unused1 = c.u8();
    h.valid = c.u8();
    c.copy(h.unused2, sizeof h.unused2);
    // A buffer shorter than 44 bytes ends here.
    if (!c.ok()) {
        return std::nullopt;
    }
    // An unknown magic is not rejected here; it gives a channel count of 0.
    fields.channelCount = channelCountOfMagic(h.magic);
    return fields;
}

int channelCountOfMagic(const char (&magic)[kMagicBytes])
{
    if (std::memcmp(magic, kMagic8, kMagicBytes) == 0) {
        return 8;
    }
    if (std::memcmp(magic, kMagic4, kMagicBytes) == 0 ||
        std::memcmp(magic, kMagicV1, kMagicBytes) == 0) {
        return 4;
    }
    return 0;
}

const char *baseName(const char *path)
{
    if (path == nullptr) {
        return nullptr;
    }
    const char *base = path;
    // The last separator of either kind wins, so "a/b\\c" gives "c", and a trailing separator
    // gives an empty name.
    for (const char *p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

bool isDataFileName(const char *path)
{
    const char *base = baseName(path);
    // sizeof - 1 drops the terminator, so only the 12 prefix characters are compared.
    return base != nullptr && std::strncmp(base, kDataFilePrefix, sizeof kDataFilePrefix - 1) == 0;
}

bool isHandOverName(const char *path)
{
    const char *base = baseName(path);
    return base != nullptr && std::strstr(base, "qv") != nullptr &&
           std::strstr(base, "00000.h264") != nullptr;
}

std::optional<int> fileNumber(const char *path)
{
    if (!isDataFileName(path)) {
        return std::nullopt;
    }
    // Offset 12 lies just after the prefix, so "DVSMEDIADATA0042.dat" gives 42; in a shorter name
    // the terminator fails the digit test before anything past it is read.
    const char *digits = baseName(path) + kFileNumberOffset;
    int number = 0;
    for (std::size_t i = 0; i < kFileNumberDigits; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (digits[i] - '0');
    }
    return number;
}

void copyVehicle(const char (&vehicle)[kVehicleBytes], char (&field)[20])
{
    // The text fills its 12 bytes without a terminator when the plate is that long; the bytes
    // after it are the start and end times, not text.
    const std::size_t length = strnlen(vehicle, kVehicleBytes);
    // Clearing first keeps a terminator, because at most 12 of the 20 bytes are copied.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, vehicle, length);
}

SYSTEMTIME calendarTime(std::uint64_t seconds)
{
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;
    constexpr std::uint64_t kTicksPerSecond = 10000000ull;
    // FILETIME counts 100 ns ticks from 1601; for example, 0 seconds gives 116444736000000000
    // ticks, which is 1970-01-01 00:00:00.
    const std::uint64_t ticks = (seconds + kSecondsFrom1601To1970) * kTicksPerSecond;
    FILETIME fileTime{};
    fileTime.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME out{};
    if (!FileTimeToSystemTime(&fileTime, &out)) {
        return SYSTEMTIME{};
    }
    return out;
}

bool gpsFromPayload(const std::uint8_t *payload, std::size_t size, std::uint64_t *stampUs,
                    QUILLON_GPSINFO *out)
{
    ByteCursor c(payload, size);
    GpsPayload p{};
    p.stamp = c.u64le();
    p.status = static_cast<char>(c.u8());
    p.northSouth = static_cast<char>(c.u8());
    p.eastWest = static_cast<char>(c.u8());
    p.unused1 = c.u8();
    p.latitudeDegrees = c.s16le();
    p.longitudeDegrees = c.s16le();
    p.latitudeMinutes = c.u16le();
    p.longitudeMinutes = c.u16le();
    // The 4 unused bytes are skipped so that the speed is read from offset 24.
    c.skip(sizeof p.unused2);
    p.speedWhole = c.s16le();
    p.speedFraction = c.s16le();
    p.courseWhole = c.s16le();
    p.courseFraction = c.s16le();
    p.longitudeSeconds = c.u32le();
    p.latitudeSeconds = c.u32le();
    // When this fails, stampUs is left unwritten.
    if (!c.ok() || out == nullptr) {
        return false;
    }
    if (stampUs != nullptr) {
        *stampUs = p.stamp;
    }
    QUILLON_GPSINFO gps{};
    // Any other status still returns true, with a zeroed block whose nValid is 0.
    if (p.status == 'A') {
        gps.nValid = 1;
        gps.nSpeedUnit = 0;
        gps.wCourse = truncatedWord(decimalOf(p.courseWhole, p.courseFraction));
        // The speed is stored times 100; for example, 12.5 becomes 1250.
        gps.wSpeed = truncatedWord(decimalOf(p.speedWhole, p.speedFraction) * 100.0);
        // For example, 30 degrees, 15 minutes and 90000000 (9 seconds) give 30 + (15 + 0.15)/60 =
        // 30.2525.
        const double longitude =
                p.longitudeDegrees +
                (p.longitudeMinutes + (p.longitudeSeconds / 10000000.0) / 60.0) / 60.0;
        const double latitude =
                p.latitudeDegrees +
                (p.latitudeMinutes + (p.latitudeSeconds / 10000000.0) / 60.0) / 60.0;
        // Any letter other than 'E' makes the longitude negative, and likewise any letter other
        // than 'N' for the latitude.
        gps.dLongitude = p.eastWest == 'E' ? longitude : -longitude;
        gps.dLatitude = p.northSouth == 'N' ? latitude : -latitude;
    }
    *out = gps;
    return true;
}

} // namespace tsr::talus
