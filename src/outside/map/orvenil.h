// The map library's C interface: a map view placed in a host window, showing tiles in Web
// Mercator with a grid and scale bar, vehicles with their direction and popup, driven tracks and
// a toolbar. Every text is UTF-8; coordinates are decimal degree texts, longitude first. Every
// function answers 0 on success and a negative value when a handle, id or argument is refused.
// All calls come from the user-interface thread.
#pragma once

#include "winport.h"

#ifndef ORVENIL_API
#define ORVENIL_API __attribute__((visibility("default")))
#endif

extern "C" {

// Called when the user picks a map type on the map's own page: typeText is the decimal number of
// the type picked, context the value given at registration; the other arguments are 0.
typedef int(STDCALL *MAP_MARKERCALLBACK)(int reserved1, const char *typeText, int reserved2,
                                         int reserved3, void *context);

ORVENIL_API int STDCALL MAP_Initialize(void);
ORVENIL_API int STDCALL MAP_InitLangague(const char *languageName);
// Creates a map of the given type filling host, centred on longitude/latitude at zoom. style
// names the look ("default"), flags/layers select what is drawn; *map receives the handle.
ORVENIL_API int STDCALL MAP_InitMap(int mapType, HWND host, int zoom, const char *longitude,
                                    const char *latitude, int reserved, const char *style,
                                    int flags, const char *layers, int *map);
ORVENIL_API int STDCALL MAP_SetMapMarkerCB(int map, void *context, MAP_MARKERCALLBACK callback);
// 0 when the map has finished loading the tiles of its first view.
ORVENIL_API int STDCALL MAP_IsLoadComplete(int map);
ORVENIL_API int STDCALL MAP_ShowToolbar(int map, int buttons, int show);
// Fits the map to its host window again after the host moved or was resized.
ORVENIL_API int STDCALL MAP_MoveWnd(int map);
ORVENIL_API int STDCALL MAP_SetCenter(int map, const char *longitude, const char *latitude,
                                      int zoom, int animate);
ORVENIL_API int STDCALL MAP_InsertVehicle(int map, int vehicle);
ORVENIL_API int STDCALL MAP_SetVehicleName(int map, int vehicle, const char *name);
ORVENIL_API int STDCALL MAP_TKInsertTrack(int map, int *track);
ORVENIL_API int STDCALL MAP_TKPushPoint(int track, const char *longitude, const char *latitude);
ORVENIL_API int STDCALL MAP_TKDrawPoint(int track);
// sector: the direction in steps of 45 degrees clockwise from north (0 to 7). text is shown
// beside the marker, popup (rich text) when the marker is selected or clicked.
ORVENIL_API int STDCALL MAP_UpdateVehicle(int map, int vehicle, const char *longitude,
                                          const char *latitude, int sector, int state,
                                          const char *text, const char *secondText,
                                          const char *popup);
ORVENIL_API int STDCALL MAP_SelectVehicle(int map, int vehicle);
ORVENIL_API int STDCALL MAP_DeleteVehicle(int map, int vehicle);
ORVENIL_API int STDCALL MAP_TKDeleteTrack(int track);
ORVENIL_API int STDCALL MAP_FixGps(double longitude, double latitude, double *outLongitude,
                                   double *outLatitude);
ORVENIL_API int STDCALL MAP_ConvertGps(int from, double longitude, double latitude, int to,
                                       double *outLongitude, double *outLatitude);
ORVENIL_API int STDCALL MAP_FreeMap(int map);
ORVENIL_API int STDCALL MAP_UnInitialize(void);

} // extern "C"
