// The main window's share of a playing group's side data and of its map: the GPS, G-sensor and
// input/output parts of every side-data frame (split and carried to the user-interface thread by
// CSideDataFeed) feed the speed curve, the G-sensor curves, the input/output rows and the play
// area's on-screen texts, and, at most once per map interval of the settings, the vehicle and its
// track on the map. It also creates the main window's map and watches it load. The main window
// owns one and hands it to the play area through InstallHooks. User-interface thread.
#pragma once

#include "CGMap.h"
#include "CSideDataFeed.h"
#include "quillon.h"
#include "winport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class CCorvaneer;
class CDlgVideo;
class CWndCurveTemplate;
class CWndIO;
class CWndSensor;
class CWndSpeedCurve;
class QWidget;
struct PlayAreaHooks;

// The windows the side data goes to; each may be null (then it is skipped). They must outlive
// the handler or be reset to null first.
struct SideDataWindows {
    CDlgVideo *video = nullptr;
    CWndSpeedCurve *speedCurve = nullptr;
    CWndSensor *sensor = nullptr;
    CWndIO *io = nullptr;
    CWndCurveTemplate *eventTemplate = nullptr;
    // Shows the video page when it is hidden (the title bar's video-page action).
    std::function<bool()> isVideoPageVisible;
    std::function<void()> showVideoPage;
};

class CTessaroSideData : public QObject {
    Q_OBJECT

public:
    static constexpr int kMapLoadTimerMs = 200;
    // The vehicle id of the main window's map.
    static constexpr int kVehicleId = 0;

    // mainWindow is closed when the user picks another map type (the program restarts with it).
    explicit CTessaroSideData(QWidget *mainWindow, QObject *parent = nullptr);
    ~CTessaroSideData() override;

    void SetWindows(const SideDataWindows &windows);

    const SideDataWindows &GetWindows() const { return m_windows; }

    // Fills the play area's side-data callback and its user value, and the hooks of a group
    // opened (map centred on its first GPS point, curves reset), a seek (the track goes, the
    // charts are trimmed) and a stop (vehicle and track go). The other hooks are left as they are.
    // This object must outlive every group played with them (the play area stops first).
    void InstallHooks(PlayAreaHooks &hooks);

    // Creates the map in host at the type and centre of the settings; only when that succeeds
    // the map type callback is registered and the load timer started. TRUE when a map exists.
    BOOL CreateMap(HWND host);

    CGMap &GetMap() { return m_map; }

    CSideDataFeed &GetFeed() { return m_feed; }

    // The handlers of the three side-data parts (stampUs: the frame's time stamp).
    void OnGpsData(const QUILLON_GPSINFO &gps, qint64 stampUs);
    void OnSensorData(const QUILLON_SENSORINFO &sensor, qint64 stampUs);
    void OnIoData(const QUILLON_IOINFO &io, qint64 stampUs);

    // stampUs: the time stamp of the frame that carried the fix; the popup names its time.
    void ShowGpsOnMap(const QUILLON_GPSINFO &gps, qint64 stampUs);
    void UpdateMapVehicle(const QString &longitude, const QString &latitude,
                          const QUILLON_GPSINFO &gps, qint64 stampUs);
    // showPage: the video page is shown when it is hidden (a group the user asked for).
    void ResetCurves(const QUILLON_FILEINFO *fileInfo, bool showPage = true);
    void CenterMapOnFirstGps(CCorvaneer *player);
    // Playback stopped: the map's vehicle and track go, and the charts' cursor texts.
    void ClearPlayState();
    // The charts' cursor texts name no date and time of a group that no longer plays or of a day
    // no longer listed; the next placing of a cursor writes its text again.
    void ClearCursorTexts();
    // The charts go back to the state before any recording: no data, no cursor text, today's
    // day. For a search: what they showed belongs to a day no longer listed.
    void ClearCharts();
    // A seek to ms from the set's begin: the track goes, the charts drop what lies after it.
    void OnSought(std::int64_t ms, const QUILLON_FILEINFO &info);
    // A search starts: no input/output state is known.
    void ResetLastIoInfo();

    const QUILLON_IOINFO &GetLastIoInfo() const { return m_lastIoInfo; }

    int GetLastSpeed() const { return m_nLastSpeed; }

    int GetLastSpeedUnit() const { return m_nLastSpeedUnit; }

    // The last GPS record of the playing group; null before its first one and after a stop.
    const QUILLON_GPSINFO *GetLastGps() const { return m_bHasGps ? &m_lastGps : nullptr; }

    bool IsMapTimerActive() const { return m_mapTimer.isActive(); }

    // The map library's callback of a map type picked on the map's own page. context: the
    // CGMap registered, whose owner is this object. Any thread: the work is done on the
    // user-interface thread.
    static int STDCALL MapMarkerCallBack(int reserved1, const char *typeText, int reserved2,
                                         int reserved3, void *context);

    // Tests drive the map interval with a clock of their own; unset: the system's tick count.
    void SetTickSource(std::function<DWORD()> tick);

private:
    void OnMapTimer();
    void OnMapTypePicked(int type);
    DWORD Now() const;

    CSideDataFeed m_feed;
    CGMap m_map;
    QTimer m_mapTimer;
    QPointer<QWidget> m_mainWindow;
    SideDataWindows m_windows;
    std::function<DWORD()> m_tick;
    DWORD m_dwLastMapTick = 0;
    // Hundredths of the unit, as recorded.
    std::int16_t m_nLastSpeed = 0;
    std::int32_t m_nLastSpeedUnit = 0;
    QUILLON_IOINFO m_lastIoInfo{};
    QUILLON_GPSINFO m_lastGps{};
    bool m_bHasGps = false;
};
