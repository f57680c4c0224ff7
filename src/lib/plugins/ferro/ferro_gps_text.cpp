#include "ferro_gps_text.h"

#include "ferro_records.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <locale.h>

namespace tsr::ferro {

namespace {

// The recorders write numbers with a decimal point whatever the user's locale is.
locale_t cLocale()
{
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// A number of the text as a 16-bit field: truncated toward zero, kept within 32 bits first
// (a damaged text may hold any number), then the low 16 bits as the recorders store them.
WORD toWord(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    std::int64_t whole = 0;
    if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        whole = std::numeric_limits<std::int32_t>::max();
    } else if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        whole = std::numeric_limits<std::int32_t>::min();
    } else {
        whole = static_cast<std::int64_t>(truncated);
    }
    return static_cast<WORD>(static_cast<std::uint64_t>(whole) & 0xffffu);
}

} // namespace

bool gpsFromText(const std::uint8_t *record, std::size_t size, QUILLON_GPSINFO *out)
{
    if (record == nullptr || out == nullptr) {
        return false;
    }
    // The record need not be terminated within its 72 bytes.
    char text[kTextRecordBytes + 1] = {};
    std::memcpy(text, record, size < kTextRecordBytes ? size : kTextRecordBytes);

    char status = 0;
    char east = 0;
    char north = 0;
    double longitude = 0;
    double latitude = 0;
    double speed = 0;
    int course = 0;
    int fields = 0;
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return false;
    }
    const locale_t previous = ::uselocale(locale);
    fields = std::sscanf(text, "%c %c:%lf %c:%lf %lf %d", &status, &east, &longitude, &north,
                         &latitude, &speed, &course);
    ::uselocale(previous);
    if (fields < 7) {
        return false;
    }

    QUILLON_GPSINFO gps{};
    if (status == 'A') {
        gps.nValid = 1;
        gps.dLongitude = east == 'E' ? longitude : -longitude;
        gps.dLatitude = north == 'N' ? latitude : -latitude;
        gps.wCourse = static_cast<WORD>(static_cast<unsigned>(course) & 0xffffu);
    }
    gps.nSpeedUnit = 1;
    gps.wSpeed = toWord(speed * 100.0);
    *out = gps;
    return true;
}

} // namespace tsr::ferro
