#include "fake_orvenil.h"

#include <cstdio>

namespace tsr::test::map {
namespace {

std::mutex g_lock;
std::vector<Call> g_calls;
Answers g_answers;

std::string text(const char *s)
{
    return s == nullptr ? std::string("(null)") : std::string(s);
}

std::string number(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.7f", v);
    return buffer;
}

void record(const char *name, std::vector<std::string> args)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back({name, std::move(args)});
}

} // namespace

void reset()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.clear();
    g_answers = Answers{};
}

Answers &answers()
{
    return g_answers;
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}

std::vector<Call> callsOf(const std::string &name)
{
    std::vector<Call> out;
    for (const Call &c : calls()) {
        if (c.name == name) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (const Call &c : calls()) {
        out.push_back(c.name);
    }
    return out;
}

} // namespace tsr::test::map

namespace m = tsr::test::map;
using std::to_string;

extern "C" {

int STDCALL MAP_Initialize(void)
{
    m::record("MAP_Initialize", {});
    return 0;
}

int STDCALL MAP_InitLangague(const char *languageName)
{
    m::record("MAP_InitLangague", {m::text(languageName)});
    return 0;
}

int STDCALL MAP_InitMap(int mapType, HWND host, int zoom, const char *longitude,
                        const char *latitude, int reserved, const char *style, int flags,
                        const char *layers, int *map)
{
    m::record("MAP_InitMap",
              {to_string(mapType), host == nullptr ? "no host" : "host", to_string(zoom),
               m::text(longitude), m::text(latitude), to_string(reserved), m::text(style),
               to_string(flags), m::text(layers)});
    // A refusing library may still scribble on the handle.
    *map = m::g_answers.handle;
    return m::g_answers.initMap;
}

int STDCALL MAP_SetMapMarkerCB(int map, void *context, MAP_MARKERCALLBACK callback)
{
    m::record("MAP_SetMapMarkerCB", {to_string(map), context == nullptr ? "no context" : "context",
                                     callback == nullptr ? "no callback" : "callback"});
    return 0;
}

int STDCALL MAP_IsLoadComplete(int map)
{
    m::record("MAP_IsLoadComplete", {to_string(map)});
    return m::g_answers.loadComplete;
}

int STDCALL MAP_ShowToolbar(int map, int buttons, int show)
{
    m::record("MAP_ShowToolbar", {to_string(map), to_string(buttons), to_string(show)});
    return 0;
}

int STDCALL MAP_MoveWnd(int map)
{
    m::record("MAP_MoveWnd", {to_string(map)});
    return 0;
}

int STDCALL MAP_SetCenter(int map, const char *longitude, const char *latitude, int zoom,
                          int animate)
{
    m::record("MAP_SetCenter", {to_string(map), m::text(longitude), m::text(latitude),
                                to_string(zoom), to_string(animate)});
    return 0;
}

int STDCALL MAP_InsertVehicle(int map, int vehicle)
{
    m::record("MAP_InsertVehicle", {to_string(map), to_string(vehicle)});
    return 0;
}

int STDCALL MAP_SetVehicleName(int map, int vehicle, const char *name)
{
    m::record("MAP_SetVehicleName", {to_string(map), to_string(vehicle), m::text(name)});
    return 0;
}

int STDCALL MAP_TKInsertTrack(int map, int *track)
{
    m::record("MAP_TKInsertTrack", {to_string(map)});
    *track = m::g_answers.nextTrack;
    return 0;
}

int STDCALL MAP_TKPushPoint(int track, const char *longitude, const char *latitude)
{
    m::record("MAP_TKPushPoint", {to_string(track), m::text(longitude), m::text(latitude)});
    return 0;
}

int STDCALL MAP_TKDrawPoint(int track)
{
    m::record("MAP_TKDrawPoint", {to_string(track)});
    return 0;
}

int STDCALL MAP_UpdateVehicle(int map, int vehicle, const char *longitude, const char *latitude,
                              int sector, int state, const char *text, const char *secondText,
                              const char *popup)
{
    m::record("MAP_UpdateVehicle", {to_string(map), to_string(vehicle), m::text(longitude),
                                    m::text(latitude), to_string(sector), to_string(state),
                                    m::text(text), m::text(secondText), m::text(popup)});
    return 0;
}

int STDCALL MAP_SelectVehicle(int map, int vehicle)
{
    m::record("MAP_SelectVehicle", {to_string(map), to_string(vehicle)});
    return 0;
}

int STDCALL MAP_DeleteVehicle(int map, int vehicle)
{
    m::record("MAP_DeleteVehicle", {to_string(map), to_string(vehicle)});
    return 0;
}

int STDCALL MAP_TKDeleteTrack(int track)
{
    m::record("MAP_TKDeleteTrack", {to_string(track)});
    return 0;
}

int STDCALL MAP_FixGps(double longitude, double latitude, double *outLongitude, double *outLatitude)
{
    m::record("MAP_FixGps", {m::number(longitude), m::number(latitude)});
    if (m::g_answers.convert != 0) {
        *outLongitude = -999.0; // a refusing library's leftovers
        *outLatitude = -999.0;
        return m::g_answers.convert;
    }
    *outLongitude = longitude + m::g_answers.shift;
    *outLatitude = latitude + m::g_answers.shift;
    return 0;
}

int STDCALL MAP_ConvertGps(int from, double longitude, double latitude, int to,
                           double *outLongitude, double *outLatitude)
{
    m::record("MAP_ConvertGps",
              {to_string(from), m::number(longitude), m::number(latitude), to_string(to)});
    if (m::g_answers.convert != 0) {
        *outLongitude = -999.0;
        *outLatitude = -999.0;
        return m::g_answers.convert;
    }
    *outLongitude = longitude + 2 * m::g_answers.shift;
    *outLatitude = latitude + 2 * m::g_answers.shift;
    return 0;
}

int STDCALL MAP_FreeMap(int map)
{
    m::record("MAP_FreeMap", {to_string(map)});
    return 0;
}

int STDCALL MAP_UnInitialize(void)
{
    m::record("MAP_UnInitialize", {});
    return 0;
}

} // extern "C"
