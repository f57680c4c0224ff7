#include "byte_fields.h"

#include <ctime>
#include <fstream>

namespace tsr::test {

std::vector<std::uint8_t> leBytes(std::uint64_t value, int width)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

void putLe(std::vector<std::uint8_t> &bytes, std::uint64_t at, int width, std::uint64_t value)
{
    for (int i = 0; i < width; ++i) {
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
    f.seekg(static_cast<std::streamoff>(at));
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(f.get())) << (8 * i);
    }
    return value;
}

bool writeLe(const std::filesystem::path &file, std::uint64_t at, int width, std::uint64_t value)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    for (int i = 0; i < width; ++i) {
        f.put(static_cast<char>(value >> (8 * i)));
    }
    return f.good();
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
    return ::timegm(&tm);
}

} // namespace tsr::test
