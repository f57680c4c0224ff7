// Texts made from GPS and input/output records: map coordinates, speed, direction, event types and
// the popups of the map's vehicle. Popups are rich text: every text in them is escaped.
#pragma once

#include "quillon.h"
#include "winport.h"

#include <QString>

#include <cstddef>

// The direction in steps of 45 degrees clockwise from north: 0 = north to 7 = north-west.
int DirectionSector(int degrees);
// The coordinate texts ("%.07f", longitude first) of a valid fix, corrected for the map type of
// the settings. 0 with the texts untouched for a record without a valid fix (or without finite
// coordinates within the globe), 1 otherwise.
int GpsToMapText(const QUILLON_GPSINFO &gps, QString *longitude, QString *latitude);
// The direction's name in the current language.
QString DirectionText(int degrees);
// "45.6 km/h" of 456 tenths. Recorders write 2 for miles per hour; every other unit is km/h.
QString FormatSpeed(int speedTenths, int unit);
// The name of an alarm event code; name is the recording's name of the alarm input (may be empty).
QString EventTypeText(int code, const QString &name);
// The popup of the main window's vehicle (rich text).
QString VehiclePopupText(const QUILLON_GPSINFO &gps, const QUILLON_IOINFO &ioInfo,
                         const SYSTEMTIME &time, const QString &extraText);
// The popup of the trip report's vehicle: a row for each value that is not empty (time, a middle
// value, the speed). A row longer than kReportRowChars characters is left out, never cut.
QString ReportPopupText(const QString &time, const QString &middle, const QString &speed);

namespace tsr {

inline constexpr int kReportRowChars = 260;
inline constexpr int kReportPopupChars = 1024;

// A text of a record's fixed field (up to its first zero byte), from the narrow code page.
QString recordFieldText(const char *field, std::size_t size);

template <std::size_t N>
QString recordFieldText(const char (&field)[N])
{
    return recordFieldText(field, N);
}

} // namespace tsr
