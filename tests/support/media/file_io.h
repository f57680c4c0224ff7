// Whole-file reads and writes for generated recordings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace tsr::test {

// Creates or replaces the file with exactly these bytes; throws std::runtime_error on failure.
void writeFile(const std::filesystem::path &path, std::span<const std::uint8_t> data);
void writeFile(const std::filesystem::path &path, std::string_view text);

// Appends to the file, creating it when missing; throws std::runtime_error on failure.
void appendFile(const std::filesystem::path &path, std::span<const std::uint8_t> data);

// The whole file; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> readFile(const std::filesystem::path &path);

} // namespace tsr::test
