/*
 * Turns raw ".grec" bytes into plain structs: the file header, chunk headers recognised from their
 * 4-byte tag, key-frame index entries, and side-data payloads added as GPS or acceleration blocks
 * to a SideDataBuilder. Each parser reads through a ByteCursor bounded to the record's fixed
 * length and seeks to the offset constants of brisca_records.h. convertSideData chooses among
 * three payload layouts from the header's side-layout value and the payload's first two words. It
 * leaves the 20-byte GPS record to convertGps.
 */
#include "brisca_records.h"

#include "ByteCursor.h"
#include "text_fields.h"

#include <cmath>
#include <cstring>

namespace tsr::brisca {

namespace {

// A header text: up to its terminator, and never more than recorders keep.
std::string headerText(const std::uint8_t *header, std::size_t offset)
{
    // The text is read straight from the header bytes rather than through the cursor, limited to
    // kHeaderTextChars.
    return std::string(
            fixedText(reinterpret_cast<const char *>(header + offset), kHeaderTextChars));
}

// One coordinate of the GPS record: whole degrees plus minutes and seconds in units of 10^-7
// degrees. The fraction is truncated to a whole number of those units and taken as unsigned,
// as the recorders' own players compute it.
double coordinate(std::uint8_t degrees, std::int8_t minutes, std::int32_t seconds1e7)
{
    // Example: minutes 30 and seconds1e7 0 give 5000000 units, so 12 degrees become 12.5.
    const double fraction = minutes / 60.0 * 10000000.0 + seconds1e7 / 3600.0;
    // Bounded by the field widths (below 2.2e7 in magnitude), so the conversion is exact.
    const auto units = static_cast<std::uint32_t>(static_cast<std::int64_t>(fraction));
    return degrees + units * 1e-7;
}

} // namespace

std::optional<GrecHeader> parseHeader(const void *data, std::size_t size)
{
    if (data == nullptr || size < kHeaderBytes) {
        return std::nullopt;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // The cursor covers only the fixed header, even when more bytes follow.
    ByteCursor c(bytes, kHeaderBytes);
    GrecHeader h;
    h.magic = c.u32le();
    h.recorderId = headerText(bytes, kHdrRecorderId);
    h.driver = headerText(bytes, kHdrDriver);
    h.recorderText = headerText(bytes, kHdrRecorderText);
    h.vehicle = headerText(bytes, kHdrVehicle);
    // Fields sit at fixed offsets with gaps, so each group starts with a seek. Within a group the
    // reads follow each other: index offset at 68 then data start at 72, and device type at 180
    // through audio bits at 196.
    c.seek(kHdrYear);
    h.year = c.u8();
    h.month = c.u8();
    h.day = c.u8();
    h.hour = c.u8();
    h.minute = c.u8();
    h.second = c.u8();
    c.seek(kHdrIndexOffset);
    h.indexOffset = c.u32le();
    h.dataStart = c.u32le();
    c.seek(kHdrDeviceType);
    h.deviceType = c.u32le();
    h.sideLayout = c.u32le();
    h.audioChannels = c.u32le();
    h.audioRate = c.u32le();
    h.audioBits = c.u32le();
    // One check after all reads, so any failed read drops the whole header.
    if (!c.ok()) {
        return std::nullopt;
    }
    return h;
}

std::optional<ChunkType> chunkTypeOfTag(const std::uint8_t *tag)
{
    // A channel byte of 0x40 or above is refused before the type characters are looked at.
    if ((tag[0] & 0xc0) != 0) {
        return std::nullopt;
    }
    const char *type = reinterpret_cast<const char *>(tag + 1);
    // A digit followed by "dc" gives the frame and side-data types. Other digits are not tags.
    if (type[1] == 'd' && type[2] == 'c') {
        switch (type[0]) {
        case '0':
            return ChunkType::Key;
        case '1':
            return ChunkType::Video;
        case '2':
            return ChunkType::Audio;
        case '9':
            return ChunkType::SideData;
        default:
            return std::nullopt;
        }
    }
    // "1wb" is checked separately because it does not end in "dc".
    if (std::memcmp(type, "1wb", 3) == 0) {
        return ChunkType::AudioWb;
    }
    return std::nullopt;
}

std::size_t chunkHeaderBytes(ChunkType type)
{
    return isVideo(type) ? kVideoHeaderBytes : kShortHeaderBytes;
}

bool isVideo(ChunkType type)
{
    return type == ChunkType::Key || type == ChunkType::Video;
}

std::optional<ChunkHeader> parseChunkHeader(const std::uint8_t *data, std::size_t size)
{
    // kTagBytes is checked first so that chunkTypeOfTag has its bytes. Then the type decides the
    // full header length needed: 32 bytes for video, 16 for the others.
    if (data == nullptr || size < kTagBytes) {
        return std::nullopt;
    }
    const std::optional<ChunkType> type = chunkTypeOfTag(data);
    if (!type || size < chunkHeaderBytes(*type)) {
        return std::nullopt;
    }
    ByteCursor c(data, chunkHeaderBytes(*type));
    ChunkHeader h;
    h.type = *type;
    // The length word is at 4 for every type. A video chunk then seeks to 12 for the back
    // distance, and its stamp follows at 16. An audio chunk's stamp follows at 8.
    c.seek(kChunkLength);
    h.payloadBytes = c.u32le();
    if (isVideo(*type)) {
        c.seek(kChunkBackDistance);
        h.backDistance = c.u32le();
        h.stampUs = c.s64le();
    } else if (*type != ChunkType::SideData) {
        h.stampUs = c.s64le();
    }
    if (!c.ok()) {
        return std::nullopt;
    }
    return h;
}

IndexEntry parseIndexEntry(const std::uint8_t *entry)
{
    // There is no ok() check here, so the caller must supply kIndexEntryBytes readable bytes. The
    // offset at 4 and the stamp at 8 are read in a row.
    ByteCursor c(entry, kIndexEntryBytes);
    c.seek(kIndexEntryOffset);
    IndexEntry e;
    e.offset = c.u32le();
    e.stampUs = c.s64le();
    return e;
}

QUILLON_GPSINFO convertGps(const std::uint8_t *record)
{
    // Fields are read in storage order: status, unit, speed, latitude and longitude degrees and
    // minutes, the two seconds words, course, then the hemisphere letters, 20 bytes in all.
    ByteCursor c(record, kGpsRecordBytes);
    const std::uint8_t status = c.u8();
    const auto unit = static_cast<std::int8_t>(c.u8());
    const std::uint16_t speed = c.u16le();
    // Degrees are read unsigned: east longitudes beyond 127 degrees are common.
    const std::uint8_t latDegrees = c.u8();
    const auto latMinutes = static_cast<std::int8_t>(c.u8());
    const std::uint8_t lonDegrees = c.u8();
    const auto lonMinutes = static_cast<std::int8_t>(c.u8());
    const std::int32_t latSeconds = c.s32le();
    const std::int32_t lonSeconds = c.s32le();
    const std::uint16_t course = c.u16le();
    const std::uint8_t northSouth = c.u8();
    const std::uint8_t eastWest = c.u8();

    QUILLON_GPSINFO gps{};
    // Only status 'A' fills the position and course. Otherwise they stay zero and nValid stays 0.
    if (status == 'A') {
        gps.nValid = 1;
        gps.dLongitude = coordinate(lonDegrees, lonMinutes, lonSeconds);
        gps.dLatitude = coordinate(latDegrees, latMinutes, latSeconds);
        // Any letter other than 'E' or 'N' gives a negative value.
        if (eastWest != 'E') {
            gps.dLongitude = -gps.dLongitude;
        }
        if (northSouth != 'N') {
            gps.dLatitude = -gps.dLatitude;
        }
        gps.wCourse = course;
    }
    // Speed and its unit are copied whatever the status.
    gps.nSpeedUnit = unit;
    gps.wSpeed = speed;
    return gps;
}

void convertSideData(const std::uint8_t *payload, std::size_t size, std::uint32_t layout,
                     SideDataBuilder *out)
{
    // Cleared first, so each early return leaves the empty record.
    out->clear();
    if (payload == nullptr) {
        return;
    }
    ByteCursor c(payload, size);
    const std::uint16_t first = c.u16le();
    const std::uint16_t second = c.u16le();

    // Record-type layout: the first word picks GPS, which needs 44 bytes, or acceleration, three
    // int16 at 4 needing 10 bytes. Any other type adds nothing.
    if (layout == kSideLayoutRecordType) {
        if (size < kRecordAt) {
            return;
        }
        if (first == kRecordTypeGps && size >= kRecordGpsMinBytes) {
            out->addGps(convertGps(payload + kRecordAt));
        } else if (first == kRecordTypeAcceleration && size >= kRecordAccelerationMinBytes) {
            ByteCursor r(payload + kRecordAt, size - kRecordAt);
            QUILLON_SENSORINFO sensor{};
            sensor.nX = r.s16le();
            sensor.nY = r.s16le();
            sensor.nZ = r.s16le();
            sensor.nScale = kAccelerationScale;
            out->addSensor(sensor);
        }
        return;
    }
    // Both other layouts require flag bit 3 of the first word.
    if (size < 2 || (first & kFlagGpsPresent) == 0) {
        return;
    }
    std::size_t at = kFlagLayoutGpsAt;
    // Offset layout: a second word of 4 puts the record at 4, and the flag sums are not applied.
    if (size >= 4 && second == kOffsetLayoutMark) {
        at = kOffsetLayoutGpsAt;
    } else {
        // Flag layout example: a first word of 0x000B sets bits 0, 1 and 3, so at = 12 + 8 + 4 =
        // 24 and the payload needs 44 bytes.
        at += (first & 0x1) != 0 ? 8 : 0;
        at += (first & 0x2) != 0 ? 4 : 0;
        at += (first & 0x4) != 0 ? 12 : 0;
    }
    // The comparison avoids adding to at, so it cannot overflow.
    if (kGpsRecordBytes > size || at > size - kGpsRecordBytes) {
        return; // the payload ends before the record it announces
    }
    out->addGps(convertGps(payload + at));
}

} // namespace tsr::brisca
