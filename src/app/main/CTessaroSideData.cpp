#include "CTessaroSideData.h"

#include "CCorvaneer.h"
#include "CDlgMsgTip.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CWndCurveTemplate.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "map_texts.h"
#include "runtime_helpers.h"
#include "utilities.h"

#include <QByteArray>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The input/output state before any record arrived: the ignition byte is no state.
QUILLON_IOINFO noIoInfo()
{
    QUILLON_IOINFO io{};
    io.bAcc = 0xFF;
    return io;
}

} // namespace

CTessaroSideData::CTessaroSideData(QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
    , m_dwLastMapTick(GetTickCount())
    , m_lastIoInfo(noIoInfo())
{
    m_mapTimer.setInterval(kMapLoadTimerMs);
    connect(&m_mapTimer, &QTimer::timeout, this, &CTessaroSideData::OnMapTimer);
    connect(&m_feed, &CSideDataFeed::gpsData, this, &CTessaroSideData::OnGpsData);
    connect(&m_feed, &CSideDataFeed::sensorData, this, &CTessaroSideData::OnSensorData);
    connect(&m_feed, &CSideDataFeed::ioData, this, &CTessaroSideData::OnIoData);
}

CTessaroSideData::~CTessaroSideData() = default;

void CTessaroSideData::SetWindows(const SideDataWindows &windows)
{
    m_windows = windows;
}

void CTessaroSideData::InstallHooks(PlayAreaHooks &hooks)
{
    hooks.sideData = &CSideDataFeed::FrameDataCallBack;
    hooks.sideDataUser = &m_feed;
    hooks.groupOpened = [this] {
        if (m_windows.video != nullptr) {
            CenterMapOnFirstGps(&m_windows.video->Player());
        }
    };
    hooks.resetCurves = [this](const QUILLON_FILEINFO &info, bool byUser) {
        ResetCurves(&info, byUser);
    };
    hooks.playStopped = [this] { ClearPlayState(); };
    hooks.sought = [this](std::int64_t ms, const QUILLON_FILEINFO &info) { OnSought(ms, info); };
}

void CTessaroSideData::OnSought(std::int64_t ms, const QUILLON_FILEINFO &info)
{
    // The engine has sought by now: what it sent before is still on its way and belongs to the
    // old position.
    m_feed.DropQueued();
    m_map.ClearTrack();
    // The charts keep what lies up to the new position: the set's start on the recorder's clock
    // plus the whole seconds played.
    const std::int64_t time =
            SystemTimeToTime64(info.stStart, FALSE) + std::max<std::int64_t>(ms, 0) / 1000;
    if (m_windows.speedCurve != nullptr) {
        m_windows.speedCurve->TrimAfter(time);
    }
    if (m_windows.io != nullptr) {
        m_windows.io->TrimAfter(time);
    }
}

BOOL CTessaroSideData::CreateMap(HWND host)
{
    int type = 0;
    QString page;
    QString longitude;
    QString latitude;
    GetSetting()->GetMapAddr(&type, &page, &longitude, &latitude);
    if (!m_map.InitMap(type, host, longitude, latitude)) {
        return FALSE;
    }
    m_map.SetMarkerCallBack(this, &CTessaroSideData::MapMarkerCallBack);
    m_mapTimer.start();
    return TRUE;
}

void CTessaroSideData::OnMapTimer()
{
    // Until the map has loaded the timer keeps asking.
    if (!m_map.IsLoadComplete()) {
        return;
    }
    if (!GetSetting()->IsEnglish()) {
        m_map.ShowToolbar();
    }
    m_mapTimer.stop();
}

int STDCALL CTessaroSideData::MapMarkerCallBack(int, const char *typeText, int, int, void *context)
{
    const auto *map = static_cast<const CGMap *>(context);
    if (map == nullptr || typeText == nullptr) {
        return 0;
    }
    auto *self = static_cast<CTessaroSideData *>(map->GetOwner());
    bool ok = false;
    const int type = QByteArray(typeText).trimmed().toInt(&ok, 10);
    if (self == nullptr || !ok) {
        return 0;
    }
    // The library may call from a thread of its own; the settings and the message box belong to
    // the user-interface thread.
    QMetaObject::invokeMethod(self, [self, type] { self->OnMapTypePicked(type); });
    return 0;
}

void CTessaroSideData::OnMapTypePicked(int type)
{
    CSetting *settings = GetSetting();
    if (type == settings->m_nMapType) {
        return;
    }
    settings->SetMapType(type, settings->m_nTrackGps, settings->m_nFixGps);
    tsr::MessageText(m_mainWindow, LangText(10606));
    // The program starts again with the new map type.
    settings->m_bRestart = TRUE;
    if (m_mainWindow != nullptr) {
        QMetaObject::invokeMethod(m_mainWindow, &QWidget::close, Qt::QueuedConnection);
    }
}

void CTessaroSideData::SetTickSource(std::function<DWORD()> tick)
{
    m_tick = std::move(tick);
    m_dwLastMapTick = Now();
}

DWORD CTessaroSideData::Now() const
{
    return m_tick ? m_tick() : GetTickCount();
}

void CTessaroSideData::OnGpsData(const QUILLON_GPSINFO &gps, qint64 stampUs)
{
    if (m_windows.speedCurve != nullptr) {
        m_windows.speedCurve->AddSpeed(static_cast<std::uint64_t>(stampUs),
                                       static_cast<unsigned>(gps.wSpeed) / 100);
    }
    m_nLastSpeed = static_cast<std::int16_t>(gps.wSpeed);
    m_lastGps = gps;
    m_bHasGps = true;
    m_nLastSpeedUnit = gps.nSpeedUnit;
    if (m_windows.video != nullptr) {
        m_windows.video->SetSpeed(m_nLastSpeed);
        m_windows.video->SetSpeedUnit(m_nLastSpeedUnit);
    }
    const DWORD interval = static_cast<DWORD>(std::max(GetSetting()->m_nCarTimeout, 0));
    const DWORD now = Now();
    if (!IsTickElapsed(&m_dwLastMapTick, interval, now)) {
        return;
    }
    m_dwLastMapTick = now;
    if (m_windows.speedCurve != nullptr) {
        m_windows.speedCurve->SetSpeedUnit(m_nLastSpeedUnit);
    }
    ShowGpsOnMap(gps, stampUs);
}

void CTessaroSideData::ShowGpsOnMap(const QUILLON_GPSINFO &gps, qint64 stampUs)
{
    // Without a map the library is not asked even for its coordinate corrections.
    if (m_map.GetHandle() == 0) {
        return;
    }
    QString longitude;
    QString latitude;
    if (GpsToMapText(gps, &longitude, &latitude) == 0) {
        return;
    }
    UpdateMapVehicle(longitude, latitude, gps, stampUs);
    m_map.SetCenter(longitude, latitude);
    GetSetting()->SetLongitudeLatitude(longitude, latitude);
}

void CTessaroSideData::UpdateMapVehicle(const QString &longitude, const QString &latitude,
                                        const QUILLON_GPSINFO &gps, qint64 stampUs)
{
    const QString speedText = FormatSpeed(m_nLastSpeed / 10, m_nLastSpeedUnit);
    if (GetSetting()->m_nTrackGps != 0) {
        m_map.InsertTrack();
    } else {
        m_map.DeleteTrack();
    }
    const int sector = DirectionSector(gps.wCourse);

    QUILLON_TERMINALINFO terminal{};
    QUILLON_FILEINFO file{};
    if (m_windows.video != nullptr) {
        m_windows.video->SetDirection(sector);
        m_windows.video->GetTerminalInfo(&terminal);
        m_windows.video->GetFileInfo(&file);
    }
    QString name = tsr::recordFieldText(terminal.szVehicle);
    if (name.isEmpty()) {
        name = tsr::recordFieldText(terminal.szTerminalId);
    }
    const QString extraText = tsr::recordFieldText(terminal.szDriver);

    // The time of the fix itself, the second its frame was stamped with, as the speed curve
    // places it. The engine hands a record over as soon as the picture before it is decoded,
    // while the play clock is still short of that picture's time: the play position would name
    // the second before the fix whose place and speed are shown.
    SYSTEMTIME start = file.stStart;
    start.wDayOfWeek = 0;
    start.wMilliseconds = 0;
    // Stamps come from the recording: taken apart as the charts do, and kept to a span any
    // time can hold.
    const auto sinceStartUs = static_cast<std::int64_t>(static_cast<std::uint64_t>(stampUs) -
                                                        static_cast<std::uint64_t>(file.llBegin));
    const std::int64_t seconds = std::clamp<std::int64_t>(sinceStartUs / 1000000, 0,
                                                          std::numeric_limits<std::int32_t>::max());
    SYSTEMTIME time{};
    AddSeconds(&time, &start, seconds);

    m_map.UpdateVehicle(kVehicleId, name, longitude, latitude, speedText, sector, gps, m_lastIoInfo,
                        time, extraText);
    m_map.SetCenter(longitude, latitude);
}

void CTessaroSideData::OnSensorData(const QUILLON_SENSORINFO &sensor, qint64 stampUs)
{
    const int scale = sensor.nScale;
    if (scale == 0 || m_windows.sensor == nullptr) {
        return;
    }
    m_windows.sensor->AddSample(static_cast<std::uint64_t>(stampUs), sensor.nX * 1024 / scale,
                                sensor.nY * 1024 / scale, sensor.nZ * 1024 / scale);
}

void CTessaroSideData::OnIoData(const QUILLON_IOINFO &io, qint64 stampUs)
{
    m_lastIoInfo = io;
    if (m_windows.video != nullptr) {
        m_windows.video->ShowIOAlarmOSD(&m_lastIoInfo);
        m_windows.video->ShowAccOSD(&m_lastIoInfo);
    }
    if (m_windows.io != nullptr) {
        m_windows.io->AddIOState(static_cast<std::uint64_t>(stampUs), io.bAlarmIn, 0);
    }
}

void CTessaroSideData::ResetCurves(const QUILLON_FILEINFO *fileInfo, bool showPage)
{
    if (fileInfo == nullptr) {
        return;
    }
    if (showPage && m_windows.isVideoPageVisible && m_windows.showVideoPage &&
        !m_windows.isVideoPageVisible()) {
        m_windows.showVideoPage();
    }
    if (m_windows.speedCurve != nullptr) {
        m_windows.speedCurve->ResetCurve();
        m_windows.speedCurve->SetFileInfo(fileInfo);
        m_windows.speedCurve->UpdateTimeAxis();
    }
    if (m_windows.sensor != nullptr) {
        // The acceleration page starts over on the group's own day: its samples are drawn
        // against that day, whatever day the program runs on.
        m_windows.sensor->Clear();
        m_windows.sensor->SetDay(&fileInfo->stStart);
    }
    if (m_windows.eventTemplate != nullptr) {
        m_windows.eventTemplate->SetFileInfo(fileInfo);
    }
    if (m_windows.io != nullptr) {
        m_windows.io->ClearPulses();
        m_windows.io->SetFileInfo(fileInfo);
        m_windows.io->ResetRange();
    }
}

void CTessaroSideData::CenterMapOnFirstGps(CCorvaneer *player)
{
    if (player == nullptr || m_map.GetHandle() == 0) {
        return;
    }
    QUILLON_GPSINFO gps{};
    if (!player->ReadFirstGPSInfo(0, &gps)) {
        return;
    }
    QString longitude;
    QString latitude;
    if (GpsToMapText(gps, &longitude, &latitude) != 0) {
        m_map.SetCenter(longitude, latitude);
    }
}

void CTessaroSideData::ClearPlayState()
{
    // The play area clears its own panes when it stops.
    m_feed.DropQueued();
    m_bHasGps = false;
    m_map.DeleteVehicle();
    m_map.DeleteTrack();
    ClearCursorTexts();
}

void CTessaroSideData::ClearCursorTexts()
{
    for (CWndCurveBase *chart : std::initializer_list<CWndCurveBase *>{
                 m_windows.speedCurve, m_windows.sensor, m_windows.io}) {
        if (chart != nullptr) {
            chart->ClearCursorText();
        }
    }
}

void CTessaroSideData::ClearCharts()
{
    if (m_windows.speedCurve != nullptr) {
        m_windows.speedCurve->ClearDay();
    }
    if (m_windows.sensor != nullptr) {
        m_windows.sensor->ClearDay();
    }
    if (m_windows.io != nullptr) {
        m_windows.io->ClearDay();
    }
}

void CTessaroSideData::ResetLastIoInfo()
{
    m_lastIoInfo = noIoInfo();
}
