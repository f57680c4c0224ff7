/*
 * Builds and reads a frame's side-data record at fixed offsets. SideDataBuilder writes each block
 * into its own buffer and keeps the header's flags and the used length in step, then fillFrame
 * lends that buffer to a frame. parseSideData walks the same offsets: GPS moves the sensor blocks
 * from 4 to 48, and a sensor block moves the input/output block one step on.
 */
#include "side_data.h"

#include "ByteCursor.h"

#include <cstring>

namespace tsr {

void SideDataBuilder::clear()
{
    m_bytes.fill(0);
    m_size = kSideHeaderBytes;
    m_flags = 0;
    m_sensors = 0;
}

void SideDataBuilder::setSecondWord(std::uint16_t value)
{
    m_bytes[2] = static_cast<BYTE>(value & 0xff);
    m_bytes[3] = static_cast<BYTE>(value >> 8);
}

void SideDataBuilder::put(std::size_t offset, const void *block, std::size_t size)
{
    std::memcpy(m_bytes.data() + offset, block, size);
    // The length is the end of the block just written, which is the furthest end only because
    // blocks are added in flag order; the flags word is rewritten so the header always names the
    // blocks present.
    m_size = offset + size;
    m_bytes[0] = static_cast<BYTE>(m_flags & 0xff);
    m_bytes[1] = static_cast<BYTE>(m_flags >> 8);
}

bool SideDataBuilder::addGps(const QUILLON_GPSINFO &gps)
{
    // Later blocks are placed by whether GPS is set, so GPS added after them would overwrite them
    // at offset 4.
    if ((m_flags & (QUILLON_SIDE_GPS | QUILLON_SIDE_SENSOR | QUILLON_SIDE_IO)) != 0) {
        return false;
    }
    m_flags |= QUILLON_SIDE_GPS;
    put(kSideGpsOffset, &gps, sizeof gps);
    return true;
}

bool SideDataBuilder::addSensor(const QUILLON_SENSORINFO &sensor)
{
    if ((m_flags & QUILLON_SIDE_IO) != 0 || m_sensors >= kSideMaxSensors) {
        return false;
    }
    const std::size_t first =
            (m_flags & QUILLON_SIDE_GPS) != 0 ? kSideSensorOffsetWithGps : kSideSensorOffset;
    m_flags |= QUILLON_SIDE_SENSOR;
    // With GPS, the third sensor block (m_sensors 2) lands at 48 + 2 * 24 = 96.
    put(first + m_sensors * kSideSensorStep, &sensor, sizeof sensor);
    ++m_sensors;
    return true;
}

bool SideDataBuilder::addIo(const QUILLON_IOINFO &io)
{
    // Readers of the record look for the block right after the first sensor block.
    if ((m_flags & QUILLON_SIDE_IO) != 0 || m_sensors > 1) {
        return false;
    }
    const std::size_t first =
            (m_flags & QUILLON_SIDE_GPS) != 0 ? kSideSensorOffsetWithGps : kSideSensorOffset;
    m_flags |= QUILLON_SIDE_IO;
    // After one sensor block with GPS this is 48 + 24 = 72, the place parseSideData reads it from.
    put(first + m_sensors * kSideSensorStep, &io, sizeof io);
    return true;
}

void SideDataBuilder::fillFrame(QUILLON_FRAME *frame)
{
    if (frame == nullptr) {
        return;
    }
    // The frame points into this builder's buffer, so clear or further adds change what it sees.
    frame->pData = m_bytes.data();
    frame->nLength = static_cast<std::int32_t>(m_size);
    frame->nType = QUILLON_FRAME_SIDEDATA;
}

bool parseSideData(const void *data, std::size_t length, SideDataView *out)
{
    if (out == nullptr) {
        return false;
    }
    *out = SideDataView{};
    ByteCursor c(data, length);
    const std::uint16_t flags = c.u16le();
    const std::uint16_t second = c.u16le();
    if (!c.ok()) {
        return false;
    }
    out->flags = flags;
    out->secondWord = second;
    std::size_t sensorAt = kSideSensorOffset;
    if ((flags & QUILLON_SIDE_GPS) != 0) {
        if (!c.seek(kSideGpsOffset) || !c.copy(&out->gps, sizeof out->gps)) {
            return false;
        }
        out->hasGps = true;
        sensorAt = kSideSensorOffsetWithGps;
    }
    std::size_t ioAt = sensorAt;
    if ((flags & QUILLON_SIDE_SENSOR) != 0) {
        // One block at least; more only where no input/output block follows the first.
        const std::size_t most = (flags & QUILLON_SIDE_IO) != 0 ? 1 : kSideMaxSensors;
        if (!c.seek(sensorAt)) {
            return false;
        }
        // Only whole 24-byte steps are read, so a trailing partial block is ignored.
        while (out->sensorCount < most && c.remaining() >= kSideSensorStep) {
            c.copy(&out->sensors[out->sensorCount], sizeof(QUILLON_SENSORINFO));
            ++out->sensorCount;
        }
        if (out->sensorCount == 0) {
            return false;
        }
        ioAt = sensorAt + kSideSensorStep;
    }
    if ((flags & QUILLON_SIDE_IO) != 0) {
        if (!c.seek(ioAt) || !c.copy(&out->io, sizeof out->io)) {
            return false;
        }
        out->hasIo = true;
    }
    return true;
}

} // namespace tsr
