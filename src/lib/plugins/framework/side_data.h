// Building and reading the side-data record (QUILLON_SIDEDATA) of a frame. The record carries no
// block lengths, so every block sits at a fixed place: the GPS block at offset 4, the first
// sensor block at 48 (at 4 without GPS), further sensor blocks every 24 bytes, and the
// input/output block right after the first sensor block (or where it would be). A record with
// an input/output block therefore carries at most one sensor block.
#pragma once

#include "quillon.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsr {

inline constexpr std::size_t kSideHeaderBytes = 4;
inline constexpr std::size_t kSideGpsOffset = 4;
inline constexpr std::size_t kSideSensorOffsetWithGps = 48;
inline constexpr std::size_t kSideSensorOffset = 4;
inline constexpr std::size_t kSideSensorStep = 24;
inline constexpr std::size_t kSideMaxSensors = 10;
inline constexpr std::size_t kSideMaxBytes = sizeof(QUILLON_SIDEDATA);

// Builds one record in its own buffer; a reader keeps one as a member and points a frame at
// data(). Blocks are added in flag order: GPS, then sensor blocks, then input/output.
class SideDataBuilder {
public:
    SideDataBuilder() { clear(); }

    // Back to the empty record (flags 0, length 4).
    void clear();
    // The second word of the header (0 by default).
    void setSecondWord(std::uint16_t value);
    // False when sensor or input/output blocks are already there.
    bool addGps(const QUILLON_GPSINFO &gps);
    // False after an input/output block or beyond ten sensor blocks.
    bool addSensor(const QUILLON_SENSORINFO &sensor);
    // False when the record already has one, or more than one sensor block.
    bool addIo(const QUILLON_IOINFO &io);

    std::uint16_t flags() const { return m_flags; }

    const BYTE *data() const { return m_bytes.data(); }

    BYTE *data() { return m_bytes.data(); }

    // Bytes in use: the frame's length.
    std::size_t size() const { return m_size; }

    // Points the frame at the record: data, length and kind 3; the time stamp is the caller's.
    void fillFrame(QUILLON_FRAME *frame);

private:
    void put(std::size_t offset, const void *block, std::size_t size);

    std::array<BYTE, kSideMaxBytes> m_bytes{};
    std::size_t m_size = kSideHeaderBytes;
    std::uint16_t m_flags = 0;
    std::size_t m_sensors = 0;
};

// A parsed record: the blocks that its flags announce.
struct SideDataView {
    std::uint16_t flags = 0;
    std::uint16_t secondWord = 0;
    bool hasGps = false;
    QUILLON_GPSINFO gps{};
    std::size_t sensorCount = 0; // 0 to 10
    std::array<QUILLON_SENSORINFO, kSideMaxSensors> sensors{};
    bool hasIo = false;
    QUILLON_IOINFO io{};
};

// Reads a record of length bytes. False when it is shorter than its header or than any block
// its flags announce (a record with the sensor flag holds at least one sensor block; further
// whole sensor blocks up to ten are read when there is no input/output block).
bool parseSideData(const void *data, std::size_t length, SideDataView *out);

} // namespace tsr
