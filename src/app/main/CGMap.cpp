/*
 * Wraps the map library's C calls around one map handle. InitMap stores the handle, and each map
 * operation first checks that it is non-zero, so calls made before InitMap, after FreeMap or after
 * a refused InitMap do nothing. The object holds at most one track id and one vehicle id, each -1
 * when absent. The first UpdateVehicle or UpdateReportVehicle call creates and selects the
 * vehicle, and later calls only move it. FixGps, ConvertGps, the language call and the library
 * start and stop need no map.
 */
#include "CGMap.h"

#include "map_texts.h"

#include <QByteArray>

namespace {

// What the map is created with: its zoom, look, flags and layers.
constexpr int kZoom = 16;
constexpr char kStyle[] = "default";
constexpr int kFlags = 1;
constexpr int kToolbarButtons = 8;
// The map library's number of plain longitude and latitude among its coordinate systems.
constexpr int kConvertFrom = 0;
constexpr int kConvertTo = 2;

// Each returned array lives until the end of the full expression that uses it, so a pointer from
// utf8(x).constData() stays valid through the library call.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

} // namespace

CGMap::CGMap() = default;

CGMap::~CGMap() = default;

BOOL CGMap::InitMap(int type, HWND host, const QString &longitude, const QString &latitude)
{
    const QByteArray layers = QString::asprintf("%d,%d,%d", 0, 1, 3).toUtf8();
    int map = 0;
    const int result =
            MAP_InitMap(type, host, kZoom, utf8(longitude).constData(), utf8(latitude).constData(),
                        0, kStyle, kFlags, layers.constData(), &map);
    // A refused map leaves no handle behind, whatever the library wrote.
    m_nMap = result == 0 ? map : 0;
    // A new map starts with no track and no vehicle, even if ids from an earlier map were still
    // set.
    m_nTrackId = -1;
    m_nVehicleId = -1;
    return m_nMap != 0 ? TRUE : FALSE;
}

void CGMap::SetMarkerCallBack(void *owner, MAP_MARKERCALLBACK callback)
{
    if (m_nMap == 0) {
        return;
    }
    // When no map exists the owner is not stored either, so GetOwner keeps its earlier value. The
    // library is given this object as the callback context.
    m_pOwner = owner;
    MAP_SetMapMarkerCB(m_nMap, this, callback);
}

BOOL CGMap::IsLoadComplete()
{
    if (m_nMap == 0) {
        return FALSE;
    }
    // The library answers 0 when loading is done; any other value gives FALSE.
    return MAP_IsLoadComplete(m_nMap) == 0 ? TRUE : FALSE;
}

BOOL CGMap::ShowToolbar()
{
    if (m_nMap == 0) {
        return FALSE;
    }
    MAP_ShowToolbar(m_nMap, kToolbarButtons, 1);
    return TRUE;
}

void CGMap::MoveWnd()
{
    if (m_nMap != 0) {
        MAP_MoveWnd(m_nMap);
    }
}

void CGMap::SetCenter(const QString &longitude, const QString &latitude)
{
    if (m_nMap != 0) {
        MAP_SetCenter(m_nMap, utf8(longitude).constData(), utf8(latitude).constData(), kZoom, 0);
    }
}

void CGMap::FreeMap()
{
    if (m_nMap == 0) {
        return;
    }
    MAP_FreeMap(m_nMap);
    m_nMap = 0;
    // The vehicle and the track went with the map.
    m_nTrackId = -1;
    m_nVehicleId = -1;
}

void CGMap::InsertTrack()
{
    // At most one track is open. A refused insert or a negative id leaves -1, so a later call
    // tries again.
    if (m_nMap == 0 || m_nTrackId != -1) {
        return;
    }
    int track = -1;
    if (MAP_TKInsertTrack(m_nMap, &track) == 0 && track >= 0) {
        m_nTrackId = track;
    }
}

void CGMap::DeleteTrack()
{
    if (m_nMap == 0 || m_nTrackId == -1) {
        return;
    }
    // The track calls take only the track id, not the map handle.
    MAP_TKDeleteTrack(m_nTrackId);
    m_nTrackId = -1;
}

void CGMap::ClearTrack()
{
    // Points are pushed only while a track id is set, so drawing resumes only after InsertTrack is
    // called again.
    DeleteTrack();
}

void CGMap::DeleteVehicle()
{
    if (m_nMap == 0 || m_nVehicleId == -1) {
        return;
    }
    MAP_DeleteVehicle(m_nMap, m_nVehicleId);
    // Reset so the next update inserts, names and selects the vehicle again.
    m_nVehicleId = -1;
}

void CGMap::UpdateVehicle(int id, const QString &name, const QString &longitude,
                          const QString &latitude, const QString &speedText, int sector,
                          const QUILLON_GPSINFO &gps, const QUILLON_IOINFO &ioInfo,
                          const SYSTEMTIME &time, const QString &extraText)
{
    if (m_nMap == 0) {
        return;
    }
    const QByteArray lng = utf8(longitude);
    const QByteArray lat = utf8(latitude);
    const bool created = m_nVehicleId == -1;
    if (created) {
        m_nVehicleId = id;
        MAP_InsertVehicle(m_nMap, id);
        MAP_SetVehicleName(m_nMap, id, utf8(name).constData());
    }
    if (m_nTrackId != -1) {
        // The point is pushed and drawn before the marker moves to it.
        MAP_TKPushPoint(m_nTrackId, lng.constData(), lat.constData());
        MAP_TKDrawPoint(m_nTrackId);
    }
    const QByteArray popup = utf8(VehiclePopupText(gps, ioInfo, time, extraText));
    MAP_UpdateVehicle(m_nMap, id, lng.constData(), lat.constData(), sector, 0,
                      utf8(speedText).constData(), "", popup.constData());
    if (created) {
        // Selection happens only on creation, so later updates do not select the vehicle again.
        MAP_SelectVehicle(m_nMap, id);
    }
}

void CGMap::UpdateReportVehicle(int id, const QString &name, const QString &longitude,
                                const QString &latitude, const QString &text,
                                const QString &secondText, int sector)
{
    if (m_nMap == 0) {
        return;
    }
    const bool created = m_nVehicleId == -1;
    if (created) {
        m_nVehicleId = id;
        MAP_InsertVehicle(m_nMap, id);
        MAP_SetVehicleName(m_nMap, id, utf8(name).constData());
    }
    const QByteArray popup = utf8(ReportPopupText(secondText, QString(), text));
    // Unlike UpdateVehicle, this fills the library's second text field with secondText.
    MAP_UpdateVehicle(m_nMap, id, utf8(longitude).constData(), utf8(latitude).constData(), sector,
                      0, utf8(text).constData(), utf8(secondText).constData(), popup.constData());
    if (created) {
        MAP_SelectVehicle(m_nMap, id);
    }
}

BOOL CGMap::FixGps(double longitude, double latitude, double *outLongitude, double *outLatitude)
{
    double lng = longitude;
    double lat = latitude;
    // Both output pointers must be non-null; they are written whether or not the library succeeds.
    const bool ok = MAP_FixGps(longitude, latitude, &lng, &lat) == 0;
    *outLongitude = ok ? lng : longitude;
    *outLatitude = ok ? lat : latitude;
    return ok ? TRUE : FALSE;
}

BOOL CGMap::ConvertGps(double longitude, double latitude, double *outLongitude, double *outLatitude)
{
    double lng = longitude;
    double lat = latitude;
    const bool ok = MAP_ConvertGps(kConvertFrom, longitude, latitude, kConvertTo, &lng, &lat) == 0;
    *outLongitude = ok ? lng : longitude;
    *outLatitude = ok ? lat : latitude;
    return ok ? TRUE : FALSE;
}

void CGMap::InitMapLanguage(const QString &name)
{
    // Only a null name is skipped; an empty non-null name still reaches the library.
    if (!name.isNull()) {
        MAP_InitLangague(utf8(name).constData());
    }
}

void tsr::StartMapLibrary()
{
    MAP_Initialize();
}

void tsr::StopMapLibrary()
{
    MAP_UnInitialize();
}
