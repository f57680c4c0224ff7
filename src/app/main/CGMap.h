// One map window of the map library (the main window's map frame, the trip report's map): the map
// handle and the ids of the one vehicle and the one track it shows. Every operation does nothing
// while no map exists, so the program works without a map. User-interface thread.
#pragma once

#include "orvenil.h"
#include "quillon.h"
#include "winport.h"

#include <QString>

class CGMap {
public:
    CGMap();
    // Calls nothing in the library: the owner frees the map first.
    virtual ~CGMap();

    CGMap(const CGMap &) = delete;
    CGMap &operator=(const CGMap &) = delete;

    // Creates the map in host, centred on the coordinate texts. TRUE when the library made it;
    // otherwise there is no map and every later call does nothing.
    BOOL InitMap(int type, HWND host, const QString &longitude, const QString &latitude);
    // Registers callback with this object as its context. owner is kept for the callback to
    // find the window it belongs to (GetOwner); the library never sees it.
    void SetMarkerCallBack(void *owner, MAP_MARKERCALLBACK callback);
    BOOL IsLoadComplete();
    BOOL ShowToolbar();
    void MoveWnd();
    void SetCenter(const QString &longitude, const QString &latitude);
    void FreeMap();
    void InsertTrack();
    void DeleteTrack();
    // After a seek: the track drawn so far no longer fits the play position.
    void ClearTrack();
    void DeleteVehicle();
    // The main window's vehicle: created and named on its first update, its track (when one is
    // open) extended, and its popup built from the GPS record, the input/output record and the
    // point's time. sector: 0 (north) to 7, clockwise.
    void UpdateVehicle(int id, const QString &name, const QString &longitude,
                       const QString &latitude, const QString &speedText, int sector,
                       const QUILLON_GPSINFO &gps, const QUILLON_IOINFO &ioInfo,
                       const SYSTEMTIME &time, const QString &extraText);
    // The trip report's vehicle, without a track: text beside the marker (the speed), secondText
    // (the time) in the popup.
    void UpdateReportVehicle(int id, const QString &name, const QString &longitude,
                             const QString &latitude, const QString &text,
                             const QString &secondText, int sector);

    // The coordinate corrections of the map types; they need no map. The outputs are the inputs
    // when the library refuses. FALSE then.
    static BOOL FixGps(double longitude, double latitude, double *outLongitude,
                       double *outLatitude);
    static BOOL ConvertGps(double longitude, double latitude, double *outLongitude,
                           double *outLatitude);
    // The map library's language, once at start; a null name is skipped.
    static void InitMapLanguage(const QString &name);

    int GetHandle() const { return m_nMap; }

    int GetTrackId() const { return m_nTrackId; }

    int GetVehicleId() const { return m_nVehicleId; }

    void *GetOwner() const { return m_pOwner; }

private:
    int m_nMap = 0;
    int m_nTrackId = -1;
    int m_nVehicleId = -1;
    void *m_pOwner = nullptr;
};

namespace tsr {

// The map library's process-wide start and stop: once at start after the engine's, once at exit
// after the engine's.
void StartMapLibrary();
void StopMapLibrary();

} // namespace tsr
