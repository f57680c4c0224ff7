// Drives a reader plug-in through its nineteen exports as the playback engine and the main
// program do, on files made from a fuzz input, and checks what comes back: every record a
// reader hands out is read to its last byte (so an overread shows under AddressSanitizer), side
// data is parsed as the main program parses it, a reader must reach the end of a file within
// the frames the file can hold, and its heap must stay within its format's limits.
//
// The same runs serve the fuzz targets (readers linked in, findings abort) and the regression
// tests (plug-ins loaded through the harness, findings fail the test).
#pragma once

#include "PluginHarness.h"
#include "families.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace tsr::fuzz {

using Exports = tsr::test::QuillonExports;
// Receives a description of each breach found.
using ProblemFn = std::function<void(const std::string &)>;

// Bits of a reader input's options byte.
enum ReaderOption : std::uint8_t {
    kChannelMask = 0x0f,       // the channel the file is opened with
    kSideDataRequests = 0x10,  // every third read asks for side data only
    kCheckPassword = 0x20,     // open with the seed password list and the check on
    kStepsBeforeRead = 0x40,   // step before reading through
    kPlayChannelRequest = 0x80 // mark reads with the play-channel request code
};

// Bits of a folder input's options byte.
enum FolderOption : std::uint8_t {
    kStopDayMask = 0x03,   // the day callback writes "stop" at this record (0: never)
    kStopGroupMask = 0x0c, // the group callback stops at record (value >> 2) (0: never)
    kStopByAnswer = 0x10,  // the group callback stops by answering 1 instead of writing "stop"
    kFolderPassword = 0x20 // the folder check gives the seed password list with the check on
};

// What a run saw, for checking seeds and for a look at an input (TSR_FUZZ_VERBOSE).
struct RunStats {
    int openAnswer = -1; // the main open's answer (reader runs)
    int records = 0;     // records handed out by reads and steps
    int days = 0;        // records of the searches
    int groups = 0;
    std::size_t largestBlock = 0; // heap, where it can be watched
    std::size_t peakBytes = 0;
};

std::string describe(const RunStats &stats);

struct ReaderRun {
    const Exports *fn = nullptr;
    std::string path;
    std::uint8_t options = 0;
    std::uint64_t fileBytes = 0; // the file's length
};

// Open with each password variant, the file's blocks, reading through, seeks, steps both ways,
// close.
RunStats driveReader(const ReaderRun &run, const ProblemFn &problem);

struct FolderRun {
    const Exports *fn = nullptr;
    std::filesystem::path root;             // the searched folder
    std::vector<std::filesystem::path> all; // every entry made below it
    std::uint8_t options = 0;
};

// Name checks, the folder check, the day, file and event searches of the root and of its first
// sub-folder, and a short read of the first group found.
RunStats driveFolder(const FolderRun &run, const ProblemFn &problem);

// A whole reader input: written as the family's file into work, driven, the heap checked.
RunStats runReaderInput(const FamilyTraits &family, const Exports &fn,
                        const std::filesystem::path &work, std::span<const std::uint8_t> input,
                        const ProblemFn &problem);
// A whole folder input: its tree made below work, driven, the heap checked.
RunStats runFolderInput(const FamilyTraits &family, const Exports &fn,
                        const std::filesystem::path &work, std::span<const std::uint8_t> input,
                        const ProblemFn &problem);

} // namespace tsr::fuzz
