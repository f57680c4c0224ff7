// The private folder a fuzz run writes its recordings into: below $TSR_FUZZ_TMP, else /dev/shm
// (memory, so millions of inputs cost no disk), else $TMPDIR or /tmp. One per process, made
// exclusively with mode 0700 and removed when the process ends.
#pragma once

#include "fuzz_input.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tsr::fuzz {

class ScratchFolder {
public:
    // Throws std::runtime_error when no folder can be made.
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &root() const { return m_root; }

    // The folder for one input's files, emptied (made when missing).
    std::filesystem::path freshWorkFolder();

    // The folder the reader's log writer may fill (kept across inputs).
    std::filesystem::path logFolder() const { return m_root / "log"; }

private:
    std::filesystem::path m_root;
};

struct WrittenImage {
    std::uint64_t sizeBytes = 0; // the file's length, holes included
};

// Writes a file image (raw or sparse).
WrittenImage writeImage(const std::filesystem::path &path, std::span<const std::uint8_t> image,
                        bool sparse, std::uint64_t capBytes);

// Makes the folder's entries below root; answers the length of its files together. Links whose
// target would leave the tree are made to point at the tree's root instead, so a search that
// follows them still stays inside the scratch folder.
std::uint64_t writeFolder(const std::filesystem::path &root, const FolderImage &image,
                          std::uint64_t capBytes);

} // namespace tsr::fuzz
