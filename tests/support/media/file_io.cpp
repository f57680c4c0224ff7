/*
 * Reads and writes whole files through stdio. Each FILE is held by a unique_ptr that closes it on
 * every exit path. Any failure to open, write, read or close throws std::runtime_error naming the
 * path. The writers differ only in the fopen mode they pass to put.
 */
#include "file_io.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tsr::test {

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void put(const std::filesystem::path &path, const char *mode, const void *data, std::size_t size)
{
    FilePtr file{std::fopen(path.c_str(), mode)};
    if (!file) {
        throw std::runtime_error("cannot open " + path.string() + " for writing");
    }
    // Zero-length data skips fwrite, so an empty span still creates an empty file, or leaves the
    // file unchanged when appending.
    if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) {
        throw std::runtime_error("cannot write " + path.string());
    }
    // release hands the FILE over so the closer does not close it a second time. fclose's result
    // is checked because buffered data is written only then.
    if (std::fclose(file.release()) != 0) {
        throw std::runtime_error("cannot close " + path.string());
    }
}

} // namespace

void writeFile(const std::filesystem::path &path, std::span<const std::uint8_t> data)
{
    put(path, "wb", data.data(), data.size());
}

void writeFile(const std::filesystem::path &path, std::string_view text)
{
    put(path, "wb", text.data(), text.size());
}

void appendFile(const std::filesystem::path &path, std::span<const std::uint8_t> data)
{
    put(path, "ab", data.data(), data.size());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path &path)
{
    FilePtr file{std::fopen(path.c_str(), "rb")};
    if (!file) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::vector<std::uint8_t> data;
    // fread returns 0 both at end of file and on error, so ferror after the loop tells the two
    // apart.
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        data.insert(data.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get()) != 0) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return data;
}

} // namespace tsr::test
