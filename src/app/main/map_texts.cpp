/*
 * Builds the display texts for GPS and input/output records: coordinates corrected by the
 * configured map type, speeds, compass directions, alarm event names and the two vehicle popups.
 * Popup rows are HTML fragments: labels are escaped inside the row builder, and callers escape
 * values first. recordFieldText turns a fixed-size record field into a QString.
 */
#include "map_texts.h"

#include "CGMap.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "text_escape.h"
#include "text_fields.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

namespace {

// Map types whose coordinates the map library corrects.
constexpr int kMapTypeFixable = 0;
constexpr int kMapTypeConverted = 3;
constexpr int kMilesPerHour = 2;

// Seven decimals, as the map texts expect.
QString coordinate(double degrees)
{
    return QString::asprintf("%.07f", degrees);
}

// One row of the vehicle popup.
QString popupRow(const QString &label, const QString &value)
{
    // Only the label is escaped here; the value goes in as given, so callers escape it.
    return QStringLiteral("<span class ='b'>") + label.toHtmlEscaped() + QStringLiteral(":") +
           QStringLiteral("</span>") + value + QStringLiteral("<br/>");
}

QString stateText(const QUILLON_IOINFO &io)
{
    QStringList parts;
    // Only bAcc values 1 and 0 add text; any other value adds nothing.
    if (io.bAcc == 1) {
        parts << LangText(62006);
    } else if (io.bAcc == 0) {
        parts << LangText(62007);
    }
    if (io.bState != 0) {
        parts << LangText(63000);
    }
    if ((io.bBits & 0x01) != 0) {
        parts << LangText(63001);
    }
    if ((io.bBits & 0x02) != 0) {
        parts << LangText(63002);
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

int DirectionSector(int degrees)
{
    // Adding 22 rounds to the nearest sector: 22 gives 0, 23 gives 1, 337 gives 7, and 338 gives
    // 8, which & 7 wraps back to north.
    return ((degrees + 22) / 45) & 7;
}

int GpsToMapText(const QUILLON_GPSINFO &gps, QString *longitude, QString *latitude)
{
    // Packed fields: read by value.
    const double lng = gps.dLongitude;
    const double lat = gps.dLatitude;
    // The copies are taken first, so the checks read the unpacked values.
    if (gps.nValid == 0 || longitude == nullptr || latitude == nullptr) {
        return 0;
    }
    // A damaged record may claim a fix with coordinates that are no place on earth.
    if (!std::isfinite(lng) || !std::isfinite(lat) || std::fabs(lng) > 180.0 ||
        std::fabs(lat) > 90.0) {
        return 0;
    }
    *longitude = coordinate(lng);
    *latitude = coordinate(lat);
    const CSetting *settings = GetSetting();
    double outLng = lng;
    double outLat = lat;
    if (settings->m_nMapType == kMapTypeConverted) {
        CGMap::ConvertGps(lng, lat, &outLng, &outLat);
    } else if (settings->m_nMapType == kMapTypeFixable && settings->m_nFixGps != 0) {
        CGMap::FixGps(lng, lat, &outLng, &outLat);
    } else {
        return 1;
    }
    *longitude = coordinate(outLng);
    *latitude = coordinate(outLat);
    return 1;
}

QString DirectionText(int degrees)
{
    static const int kDirections[] = {TEXT_ID(20077), TEXT_ID(20078), TEXT_ID(20079),
                                      TEXT_ID(20080), TEXT_ID(20081), TEXT_ID(20082),
                                      TEXT_ID(20083), TEXT_ID(20084)};
    return LangText(kDirections[DirectionSector(degrees)]);
}

QString FormatSpeed(int speedTenths, int unit)
{
    // The sign is kept separately because -5 / 10 is 0: -5 becomes "-0.5" rather than "0.5".
    const QString sign = speedTenths < 0 ? QStringLiteral("-") : QString();
    const int magnitude = std::abs(speedTenths);
    return sign + QString::asprintf("%d.%d", magnitude / 10, magnitude % 10) +
           (unit == kMilesPerHour ? QStringLiteral(" mp/h") : QStringLiteral(" km/h"));
}

QString EventTypeText(int code, const QString &name)
{
    // Codes 1001 to 1008 are input alarms: 1003 with no name gives "I/O_3" followed by text 10160.
    if (code >= 1001 && code <= 1008) {
        const QString input = name.isEmpty() ? QString::asprintf("I/O_%d", code - 1000) : name;
        return input + LangText(10160);
    }
    switch (code) {
    case 1017:
        return LangText(10024);
    case 1018:
        return LangText(10025);
    case 1019:
        return LangText(10026);
    case 1020:
        return LangText(10038);
    default:
        return LangText(10160);
    }
}

QString VehiclePopupText(const QUILLON_GPSINFO &gps, const QUILLON_IOINFO &ioInfo,
                         const SYSTEMTIME &time, const QString &extraText)
{
    QString popup;
    popup += popupRow(LangText(10153),
                      QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth,
                                        time.wDay, time.wHour, time.wMinute, time.wSecond));

    // wSpeed is divided by 10 before the km/h text divides by 10.0, so 4560 prints "45.60 km/h".
    const int tenths = gps.wSpeed / 10;
    QString speed = gps.nSpeedUnit == kMilesPerHour
                            ? QString::asprintf("%0.2f mp/h", static_cast<double>(tenths / 10))
                            : QString::asprintf("%0.2f km/h", tenths / 10.0);
    if (ioInfo.reserved1[2] != 0) {
        speed = QStringLiteral("%1(%2)").arg(speed, DirectionText(gps.wCourse).toHtmlEscaped());
    }
    popup += popupRow(LangText(11112), speed);
    popup += popupRow(LangText(11111), extraText.toHtmlEscaped());

    QString longitude;
    QString latitude;
    // The return value is ignored; without a valid fix both texts stay empty and the row shows
    // just ", ".
    GpsToMapText(gps, &longitude, &latitude);
    popup += popupRow(LangText(10037), longitude + QStringLiteral(", ") + latitude);
    popup += popupRow(LangText(10160), QString());
    popup += popupRow(LangText(10157), stateText(ioInfo).toHtmlEscaped());
    popup += QStringLiteral("&nbsp;");
    return popup;
}

QString ReportPopupText(const QString &time, const QString &middle, const QString &speed)
{
    const struct {
        int label;
        const QString &value;
    } rows[] = {{TEXT_ID(10153), time}, {TEXT_ID(11180), middle}, {TEXT_ID(11181), speed}};

    QString popup;
    for (const auto &row : rows) {
        if (row.value.isEmpty()) {
            continue;
        }
        const QString text =
                QStringLiteral("<span class='b'>%1:</span>%2<br/>")
                        .arg(LangText(row.label).toHtmlEscaped(), row.value.toHtmlEscaped());
        // A row that is too long, or that would push the total past kReportPopupChars, is skipped
        // whole; a later, shorter row can still fit.
        if (text.size() > tsr::kReportRowChars ||
            popup.size() + text.size() > tsr::kReportPopupChars) {
            continue;
        }
        popup += text;
    }
    return popup;
}

QString tsr::recordFieldText(const char *field, std::size_t size)
{
    // A null field gives an empty text instead of being read.
    if (field == nullptr) {
        return {};
    }
    return QString::fromStdString(tsr::escapeText(tsr::fixedText(field, size)));
}
