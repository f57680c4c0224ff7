// The MAP_ functions: a registry of map views and tracks by number over MapView. Numbers are
// never reused, so a stale handle or track id is refused like one never issued.
#include "MapView.h"
#include "map_config.h"
#include "map_texts.h"
#include "orvenil.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <map>
#include <optional>

namespace {

using tsr::map::MapView;

// Answered for a refused handle, id or argument, and also by guarded when its body throws.
constexpr int kRefused = -1;
// Answered by guarded before the body runs, so nothing is read or changed.
constexpr int kNotHere = -2; // not on the user-interface thread, or no application

// Ties a track id to the handle of its map, so findTrack can reach the view, and MAP_FreeMap can
// drop every track of a map.
struct TrackEntry {
    int map = 0;
};

// User-interface thread only:
std::map<int, QPointer<MapView>> g_maps;
std::map<int, TrackEntry> g_tracks;
// Both counters are pre-incremented before use, so the first map handle and the first track id are
// 1, and 0 is never issued.
int g_lastMap = 0;
int g_lastTrack = 0;

// False while no QApplication exists, so every guarded call answers kNotHere until one is made.
bool onUiThread()
{
    return qApp != nullptr && QThread::currentThread() == qApp->thread();
}

// Erases an entry whose QPointer went null, so a handle whose view was destroyed stays refused for
// good.
MapView *findMap(int handle)
{
    auto it = g_maps.find(handle);
    if (it == g_maps.end()) {
        return nullptr;
    }
    if (it->second.isNull()) {
        // The host window took the view with it.
        g_maps.erase(it);
        return nullptr;
    }
    return it->second.data();
}

// Gives the view of the track's map; when that map is gone, the track's entry is erased too, so
// the id is refused from then on.
MapView *findTrack(int track)
{
    auto it = g_tracks.find(track);
    if (it == g_tracks.end()) {
        return nullptr;
    }
    MapView *view = findMap(it->second.map);
    if (view == nullptr) {
        g_tracks.erase(it);
    }
    return view;
}

// The limit is inclusive: " 116.4 " with limit 180 gives 116.4, "180" passes, "180.5", "nan",
// "inf" or null give nothing.
std::optional<double> parseDegrees(const char *text, double limit)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    bool ok = false;
    // Decimal degree texts use a point whatever the user's locale.
    const double value = QByteArray(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > limit) {
        return std::nullopt;
    }
    return value;
}

// Scans every widget for a "tsr_hwnd" property equal to the handle's bits and takes the first
// match; a window without that property is never found, so its map is refused.
QWidget *findHost(HWND host)
{
    if (host == nullptr) {
        return nullptr;
    }
    const auto wanted = reinterpret_cast<quintptr>(host);
    for (QWidget *widget : QApplication::allWidgets()) {
        const QVariant id = widget->property("tsr_hwnd");
        if (id.isValid() && id.value<quintptr>() == wanted) {
            return widget;
        }
    }
    return nullptr;
}

// Hides the view at once, even when deletion has to wait for the event loop, so it vanishes from
// the host immediately.
void freeView(MapView *view)
{
    view->hide();
    if (view->isCallingOut()) {
        view->deleteLater(); // still on the stack below us
    } else {
        delete view;
    }
}

// The body runs only on the user-interface thread, and any exception becomes kRefused, so none
// crosses the C boundary.
template <typename F>
int guarded(F &&body)
{
    if (!onUiThread()) {
        return kNotHere;
    }
    try {
        return body();
    } catch (...) {
        return kRefused;
    }
}

// A null text becomes an empty QString rather than a refusal; callers needing a text check null
// themselves.
QString utf8(const char *text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

} // namespace

extern "C" {

int STDCALL MAP_Initialize(void)
{
    return 0;
}

// Not guarded: it may run before an application exists and affects only maps created afterwards.
int STDCALL MAP_InitLangague(const char *languageName)
{
    if (languageName == nullptr) {
        return kRefused;
    }
    tsr::map::setMapLanguage(languageName);
    return 0;
}

int STDCALL MAP_InitMap(int mapType, HWND host, int zoom, const char *longitude,
                        const char *latitude, int reserved, const char *style, int flags,
                        const char *layers, int *map)
{
    Q_UNUSED(reserved);
    Q_UNUSED(style);
    Q_UNUSED(flags);
    Q_UNUSED(layers);
    return guarded([&] {
        if (map == nullptr || mapType < 0 || mapType >= tsr::map::kMapTypeCount) {
            return kRefused;
        }
        const auto lng = parseDegrees(longitude, 180);
        const auto lat = parseDegrees(latitude, 90);
        QWidget *hostWidget = findHost(host);
        if (!lng || !lat || hostWidget == nullptr) {
            return kRefused;
        }
        // The settings are read again for each new map; when several entries share the type, the
        // loop keeps the last one.
        const QList<tsr::map::MapSource> types = tsr::map::readMapSources(tsr::map::configPath());
        // A type the settings do not name still makes a map: grid, tracks and vehicles without
        // tiles.
        tsr::map::MapSource source;
        source.type = mapType;
        for (const auto &type : types) {
            if (type.type == mapType) {
                source = type;
            }
        }
        // The handle is taken only after construction succeeds, so a constructor that throws
        // leaves no entry and no used number.
        auto *view = new MapView(hostWidget, source, types, zoom, *lng, *lat);
        const int handle = ++g_lastMap;
        g_maps[handle] = view;
        *map = handle;
        return 0;
    });
}

int STDCALL MAP_SetMapMarkerCB(int map, void *context, MAP_MARKERCALLBACK callback)
{
    return guarded([&] {
        MapView *view = findMap(map);
        if (view == nullptr) {
            return kRefused;
        }
        view->setMarkerCallback(context, callback);
        return 0;
    });
}

int STDCALL MAP_IsLoadComplete(int map)
{
    return guarded([&] {
        MapView *view = findMap(map);
        if (view == nullptr) {
            return kRefused;
        }
        // 1 means still loading, not an error, since errors are negative.
        return view->isLoadComplete() ? 0 : 1;
    });
}

int STDCALL MAP_ShowToolbar(int map, int buttons, int show)
{
    // Buttons are not chosen one by one: show only shows or hides the whole toolbar.
    Q_UNUSED(buttons);
    return guarded([&] {
        MapView *view = findMap(map);
        if (view == nullptr) {
            return kRefused;
        }
        view->showToolbar(show != 0);
        return 0;
    });
}

int STDCALL MAP_MoveWnd(int map)
{
    return guarded([&] {
        MapView *view = findMap(map);
        if (view == nullptr) {
            return kRefused;
        }
        view->fitToHost();
        return 0;
    });
}

int STDCALL MAP_SetCenter(int map, const char *longitude, const char *latitude, int zoom,
                          int animate)
{
    // Centring is the same whether or not animate is asked for.
    Q_UNUSED(animate);
    return guarded([&] {
        MapView *view = findMap(map);
        const auto lng = parseDegrees(longitude, 180);
        const auto lat = parseDegrees(latitude, 90);
        // Handle and both coordinates are checked before the view changes, so a bad latitude
        // leaves the centre as it was.
        if (view == nullptr || !lng || !lat) {
            return kRefused;
        }
        view->setCenter(*lng, *lat, zoom);
        return 0;
    });
}

int STDCALL MAP_InsertVehicle(int map, int vehicle)
{
    return guarded([&] {
        MapView *view = findMap(map);
        return view != nullptr && view->insertVehicle(vehicle) ? 0 : kRefused;
    });
}

int STDCALL MAP_SetVehicleName(int map, int vehicle, const char *name)
{
    return guarded([&] {
        MapView *view = findMap(map);
        return view != nullptr && name != nullptr && view->setVehicleName(vehicle, utf8(name))
                       ? 0
                       : kRefused;
    });
}

int STDCALL MAP_TKInsertTrack(int map, int *track)
{
    return guarded([&] {
        MapView *view = findMap(map);
        if (view == nullptr || track == nullptr) {
            return kRefused;
        }
        // Track ids are numbered apart from map handles, so a track and a map may share a number.
        const int id = ++g_lastTrack;
        g_tracks[id] = TrackEntry{map};
        view->insertTrack(id);
        *track = id;
        return 0;
    });
}

int STDCALL MAP_TKPushPoint(int track, const char *longitude, const char *latitude)
{
    return guarded([&] {
        MapView *view = findTrack(track);
        const auto lng = parseDegrees(longitude, 180);
        const auto lat = parseDegrees(latitude, 90);
        if (view == nullptr || !lng || !lat) {
            return kRefused;
        }
        return view->pushTrackPoint(track, *lng, *lat) ? 0 : kRefused;
    });
}

int STDCALL MAP_TKDrawPoint(int track)
{
    return guarded([&] {
        MapView *view = findTrack(track);
        return view != nullptr && view->drawTrackPoints(track) ? 0 : kRefused;
    });
}

int STDCALL MAP_UpdateVehicle(int map, int vehicle, const char *longitude, const char *latitude,
                              int sector, int state, const char *text, const char *secondText,
                              const char *popup)
{
    // State is not passed on; only position, sector and texts reach the view.
    Q_UNUSED(state);
    return guarded([&] {
        MapView *view = findMap(map);
        const auto lng = parseDegrees(longitude, 180);
        const auto lat = parseDegrees(latitude, 90);
        // Sector counts 45-degree steps clockwise from north, so 2 is east (90 degrees) and 8 is
        // refused.
        if (view == nullptr || !lng || !lat || sector < 0 || sector > 7) {
            return kRefused;
        }
        return view->updateVehicle(vehicle, *lng, *lat, sector, utf8(text), utf8(secondText),
                                   utf8(popup))
                       ? 0
                       : kRefused;
    });
}

int STDCALL MAP_SelectVehicle(int map, int vehicle)
{
    return guarded([&] {
        MapView *view = findMap(map);
        return view != nullptr && view->selectVehicle(vehicle) ? 0 : kRefused;
    });
}

int STDCALL MAP_DeleteVehicle(int map, int vehicle)
{
    return guarded([&] {
        MapView *view = findMap(map);
        return view != nullptr && view->deleteVehicle(vehicle) ? 0 : kRefused;
    });
}

int STDCALL MAP_TKDeleteTrack(int track)
{
    return guarded([&] {
        MapView *view = findTrack(track);
        if (view == nullptr) {
            return kRefused;
        }
        view->deleteTrack(track);
        // The entry is erased only after the view dropped the track, so the id is refused from
        // then on.
        g_tracks.erase(track);
        return 0;
    });
}

// The tile sources are in WGS-84 already: nothing to correct.
int STDCALL MAP_FixGps(double longitude, double latitude, double *outLongitude, double *outLatitude)
{
    // The coordinates are copied unchanged; only missing outputs and non-finite values are
    // refused.
    if (outLongitude == nullptr || outLatitude == nullptr || !std::isfinite(longitude) ||
        !std::isfinite(latitude)) {
        return kRefused;
    }
    *outLongitude = longitude;
    *outLatitude = latitude;
    return 0;
}

int STDCALL MAP_ConvertGps(int from, double longitude, double latitude, int to,
                           double *outLongitude, double *outLatitude)
{
    // Both systems are ignored: any pair converts like MAP_FixGps.
    Q_UNUSED(from);
    Q_UNUSED(to);
    return MAP_FixGps(longitude, latitude, outLongitude, outLatitude);
}

int STDCALL MAP_FreeMap(int map)
{
    return guarded([&] {
        MapView *view = findMap(map);
        if (view == nullptr) {
            return kRefused;
        }
        // The handle and all its tracks leave the registries before the view is freed, so none of
        // them can reach it afterwards.
        g_maps.erase(map);
        for (auto it = g_tracks.begin(); it != g_tracks.end();) {
            // erase answers the following element, so the loop stays valid while it removes
            // entries.
            it = it->second.map == map ? g_tracks.erase(it) : std::next(it);
        }
        freeView(view);
        return 0;
    });
}

int STDCALL MAP_UnInitialize(void)
{
    return guarded([&] {
        // Views their host already destroyed are skipped; the counters are not reset, so numbers
        // issued later still differ from old ones.
        for (auto &[handle, view] : g_maps) {
            if (!view.isNull()) {
                freeView(view.data());
            }
        }
        g_maps.clear();
        g_tracks.clear();
        return 0;
    });
}

} // extern "C"
