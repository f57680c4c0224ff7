// Side data of a playing group on its way from the engine's threads to the charts: each side-data
// block is split into its GPS, G-sensor and input/output parts, which travel to the
// user-interface thread as copies inside posted messages (UM_GPS_DATA, UM_SENSOR_DATA,
// UM_IO_DATA) and come out there as signals.
#pragma once

#include "corvane.h"
#include "quillon.h"
#include "ui_message.h"

#include <QObject>

#include <atomic>
#include <cstdint>

// One part of a side-data block with the time stamp of its frame (microseconds).
class CSideDataEvent : public tsr::UiMessageEvent {
public:
    CSideDataEvent(UINT message, std::int64_t stampUs, std::uint32_t serial);

    std::int64_t stampUs;
    // The feed's serial when the part was posted (see CSideDataFeed::DropQueued).
    std::uint32_t serial;
    QUILLON_GPSINFO gps{};
    QUILLON_SENSORINFO sensor{};
    QUILLON_IOINFO io{};
};

class CSideDataFeed : public QObject {
    Q_OBJECT

public:
    explicit CSideDataFeed(QObject *parent = nullptr);
    ~CSideDataFeed() override;

    // The engine's side-data callback; user is the feed, which must outlive every group that
    // plays with it. Any thread.
    static int STDCALL FrameDataCallBack(int channel, const QUILLON_SIDEDATA *data, int length,
                                         std::uint32_t stampLow, std::uint32_t stampHigh,
                                         void *user);

    // Splits a block of length bytes and posts its parts to receiver in the order GPS, G-sensor,
    // input/output; a part the length does not hold is not read, and a G-sensor part of scale 0
    // is skipped (it still takes its place in the block). Each part carries serial. Answers the
    // messages posted. Any thread.
    static int SplitFrameData(QObject *receiver, const QUILLON_SIDEDATA *data, int length,
                              std::int64_t stampUs, std::uint32_t serial = 0);

    // Parts posted so far and not yet delivered are dropped when they arrive: after a seek or a
    // stop, the records the channels sent before it would otherwise draw the old route and
    // charts again. Parts the engine sends afterwards are delivered. User-interface thread.
    void DropQueued();

signals:
    void gpsData(const QUILLON_GPSINFO &gps, qint64 stampUs);
    void sensorData(const QUILLON_SENSORINFO &sensor, qint64 stampUs);
    void ioData(const QUILLON_IOINFO &io, qint64 stampUs);

protected:
    bool event(QEvent *event) override;

private:
    std::atomic<std::uint32_t> m_serial{0};
};
