/*
 * Reads little- and big-endian integers, doubles, byte spans and sub-cursors from a bounded byte
 * view. Each reader first calls take to check the length, then advances m_pos itself only after
 * that check passes, so a failed read leaves the position unchanged. Once m_ok turns false, every
 * later read, skip, seek or sub fails as well.
 */
#include "ByteCursor.h"

#include <cstring>

namespace tsr {

// Checks without consuming: callers add count to m_pos themselves. Comparing count with
// remaining(), rather than m_pos + count with m_size, keeps a huge count from wrapping around.
bool ByteCursor::take(std::size_t count)
{
    if (!m_ok || count > remaining()) {
        m_ok = false;
        return false;
    }
    return true;
}

std::uint8_t ByteCursor::u8()
{
    if (!take(1)) {
        return 0;
    }
    return m_data[m_pos++];
}

std::uint16_t ByteCursor::u16le()
{
    if (!take(2)) {
        return 0;
    }
    const std::uint8_t *p = m_data + m_pos;
    m_pos += 2;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ByteCursor::u32le()
{
    if (!take(4)) {
        return 0;
    }
    const std::uint8_t *p = m_data + m_pos;
    m_pos += 4;
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::uint64_t ByteCursor::u64le()
{
    if (!take(8)) {
        return 0;
    }
    // take(8) only checked that all eight bytes exist; each u32le re-checks four bytes and
    // advances, low word first. So bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    const std::uint64_t low = u32le();
    const std::uint64_t high = u32le();
    return low | (high << 32);
}

std::uint16_t ByteCursor::u16be()
{
    if (!take(2)) {
        return 0;
    }
    const std::uint8_t *p = m_data + m_pos;
    m_pos += 2;
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t ByteCursor::u32be()
{
    if (!take(4)) {
        return 0;
    }
    const std::uint8_t *p = m_data + m_pos;
    m_pos += 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

double ByteCursor::f64le()
{
    // The bit pattern is copied with memcpy rather than cast; a failed read gives bits 0 and so
    // 0.0.
    const std::uint64_t bits = u64le();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool ByteCursor::skip(std::size_t count)
{
    if (!take(count)) {
        return false;
    }
    m_pos += count;
    return true;
}

bool ByteCursor::seek(std::size_t offset)
{
    // An offset equal to m_size is allowed and leaves remaining() at 0; seeking back does not
    // clear an earlier failure.
    if (!m_ok || offset > m_size) {
        m_ok = false;
        return false;
    }
    m_pos = offset;
    return true;
}

std::span<const std::uint8_t> ByteCursor::bytes(std::size_t count)
{
    if (!take(count)) {
        return {};
    }
    std::span<const std::uint8_t> out(m_data + m_pos, count);
    m_pos += count;
    return out;
}

ByteCursor ByteCursor::sub(std::size_t count)
{
    if (!take(count)) {
        // A failed sub hands back a cursor marked not ok, so reads from it fail too instead of
        // seeing an empty but healthy view.
        ByteCursor failed;
        failed.m_ok = false;
        return failed;
    }
    ByteCursor out(m_data + m_pos, count);
    m_pos += count;
    return out;
}

bool ByteCursor::copy(void *out, std::size_t count)
{
    if (!take(count)) {
        return false;
    }
    // memcpy is skipped for a count of 0, when out or the data pointer of an empty cursor may be
    // null.
    if (count > 0) {
        std::memcpy(out, m_data + m_pos, count);
    }
    m_pos += count;
    return true;
}

} // namespace tsr
