/*
 * Reads and writes little-endian integers of a given byte width, in memory vectors or at offsets
 * inside files. The file helpers let tests patch a recording in place. damagedTimeValues builds
 * named bad values for a timestamp field of that width: fixed bit patterns, plus shifts by whole
 * time spans converted into the field's units. epochSeconds turns a SYSTEMTIME into seconds since
 * the epoch for comparing against such fields.
 */
#include "byte_fields.h"

#include <ctime>
#include <fstream>

namespace tsr::test {

std::vector<std::uint8_t> leBytes(std::uint64_t value, int width)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width; ++i) {
        // Bytes come out low first, e.g. 0x1234 at width 2 gives 34 12.
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

void putLe(std::vector<std::uint8_t> &bytes, std::uint64_t at, int width, std::uint64_t value)
{
    for (int i = 0; i < width; ++i) {
        // at() throws std::out_of_range when the field would run past the vector.
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint64_t getLe(const std::vector<std::uint8_t> &bytes, std::uint64_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= std::uint64_t{bytes.at(at + static_cast<std::size_t>(i))} << (8 * i);
    }
    return value;
}

std::uint64_t readLe(const std::filesystem::path &file, std::uint64_t at, int width)
{
    std::ifstream f(file, std::ios::binary);
    // Opened anew for each call; width bytes are taken one by one from the offset.
    f.seekg(static_cast<std::streamoff>(at));
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(f.get())) << (8 * i);
    }
    return value;
}

bool writeLe(const std::filesystem::path &file, std::uint64_t at, int width, std::uint64_t value)
{
    // Opening for input and output does not create the file, so a missing file leaves the stream
    // failed and the result false.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    for (int i = 0; i < width; ++i) {
        f.put(static_cast<char>(value >> (8 * i)));
    }
    return f.good();
}

std::vector<DamagedValue> damagedTimeValues(int width, std::uint64_t value, std::int64_t unitUs,
                                            std::int64_t backSeconds)
{
    const int bits = width * 8;
    // Width 8 needs the full mask separately because shifting a 64-bit one by 64 is undefined;
    // width 4 gives mask 0xFFFFFFFF and top 0x80000000.
    const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t top = std::uint64_t{1} << (bits - 1);
    std::vector<DamagedValue> values = {
            {"0", 0}, {"all ones", mask}, {"largest signed", top - 1}, {"smallest signed", top}};
    if (unitUs != 0) {
        const auto on = [&](std::int64_t seconds) {
            // Units per second come from integer division, e.g. unitUs 1000 gives 1000, so an hour
            // adds 3,600,000. The sum wraps within the field width through the mask.
            return (value + static_cast<std::uint64_t>(seconds * (1000000 / unitUs))) & mask;
        };
        values.push_back({"2^31 s on", on(std::int64_t{1} << 31)});
        values.push_back({"an hour on", on(3600)});
        values.push_back({"six hours on", on(6 * 3600)});
        values.push_back({"23 hours on", on(23 * 3600)});
        values.push_back({"a day on", on(86400)});
        values.push_back({"an hour back", on(-backSeconds)});
    }
    return values;
}

std::int64_t epochSeconds(const SYSTEMTIME &t)
{
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    // timegm reads the fields as UTC, so no local time zone or daylight saving enters the result.
    return ::timegm(&tm);
}

} // namespace tsr::test
