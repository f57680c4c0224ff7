/*
 * Engine threads hand each side-data block to FrameDataCallBack, which tags it with the feed's
 * current serial and passes it to SplitFrameData. SplitFrameData copies each flagged part into its
 * own posted event. On the user-interface thread, event() discards any part whose serial differs
 * from the current one, which is what DropQueued relies on, and emits the rest as signals.
 */
#include "CSideDataFeed.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The parts of a block begin this many bytes in.
constexpr std::size_t kBlocksAt = 4;

} // namespace

CSideDataEvent::CSideDataEvent(UINT message, std::int64_t stamp, std::uint32_t postSerial)
    : tsr::UiMessageEvent(message, 0, 0)
    , stampUs(stamp)
    , serial(postSerial)
{}

CSideDataFeed::CSideDataFeed(QObject *parent)
    : QObject(parent)
{}

CSideDataFeed::~CSideDataFeed() = default;

int STDCALL CSideDataFeed::FrameDataCallBack(int, const QUILLON_SIDEDATA *data, int length,
                                             std::uint32_t stampLow, std::uint32_t stampHigh,
                                             void *user)
{
    // Joins the two 32-bit halves into one microsecond stamp: high 1 and low 5 give 4294967301.
    const auto stamp =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(stampHigh) << 32 | stampLow);
    auto *feed = static_cast<CSideDataFeed *>(user);
    if (feed == nullptr) {
        return 0;
    }
    // The serial is read when the block arrives, so a part posted before a later DropQueued
    // carries the old serial and is dropped on delivery.
    return SplitFrameData(feed, data, length, stamp, feed->m_serial.load());
}

void CSideDataFeed::DropQueued()
{
    // Every part already on its way now carries a different serial, so event() swallows it.
    ++m_serial;
}

int CSideDataFeed::SplitFrameData(QObject *receiver, const QUILLON_SIDEDATA *data, int length,
                                  std::int64_t stampUs, std::uint32_t serial)
{
    if (receiver == nullptr || data == nullptr || length <= 0) {
        return 0;
    }
    // Reads are capped at the structure's size even when length claims more.
    const std::size_t size =
            std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(QUILLON_SIDEDATA));
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
    std::size_t at = kBlocksAt;
    int posted = 0;
    const auto post = [&](CSideDataEvent *e) {
        QCoreApplication::postEvent(receiver, e);
        ++posted;
    };
    if ((data->wFlags & QUILLON_SIDE_GPS) != 0) {
        // The parts are packed one after another, so the first part that does not fit ends the
        // walk. If GPS fits but the sensor part does not, the answer is 1 and the GPS event stays
        // posted.
        if (at + sizeof(QUILLON_GPSINFO) > size) {
            return posted;
        }
        auto *e = new CSideDataEvent(UM_GPS_DATA, stampUs, serial);
        std::memcpy(&e->gps, bytes + at, sizeof e->gps);
        post(e);
        at += sizeof(QUILLON_GPSINFO);
    }
    if ((data->wFlags & QUILLON_SIDE_SENSOR) != 0) {
        if (at + sizeof(QUILLON_SENSORINFO) > size) {
            return posted;
        }
        QUILLON_SENSORINFO sensor{};
        std::memcpy(&sensor, bytes + at, sizeof sensor);
        // A sensor part of scale 0 posts nothing, but the offset still moves past it so the
        // input/output part after it is found.
        if (sensor.nScale != 0) {
            auto *e = new CSideDataEvent(UM_SENSOR_DATA, stampUs, serial);
            e->sensor = sensor;
            post(e);
        }
        at += sizeof(QUILLON_SENSORINFO);
    }
    if ((data->wFlags & QUILLON_SIDE_IO) != 0) {
        if (at + sizeof(QUILLON_IOINFO) > size) {
            return posted;
        }
        auto *e = new CSideDataEvent(UM_IO_DATA, stampUs, serial);
        std::memcpy(&e->io, bytes + at, sizeof e->io);
        post(e);
    }
    return posted;
}

bool CSideDataFeed::event(QEvent *event)
{
    if (event->type() != tsr::UiMessageEvent::EventType()) {
        return QObject::event(event);
    }
    // Other posted messages share this event type, so only side-data parts are taken here.
    const auto *part = dynamic_cast<const CSideDataEvent *>(event);
    if (part == nullptr) {
        return QObject::event(event);
    }
    // A stale part is consumed without any signal.
    if (part->serial != m_serial.load()) {
        return true;
    }
    switch (part->message()) {
    case UM_GPS_DATA:
        emit gpsData(part->gps, part->stampUs);
        break;
    case UM_SENSOR_DATA:
        emit sensorData(part->sensor, part->stampUs);
        break;
    case UM_IO_DATA:
        emit ioData(part->io, part->stampUs);
        break;
    default:
        break;
    }
    return true;
}
