// What the fuzz targets and the regression tests need to know of each reader family: the name
// the reader's file is given, how its image is encoded, and how much heap its reader may take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tsr::fuzz {

struct FamilyTraits {
    const char *name;     // "ombra": libquillon_ombra
    const char *fileName; // a valid name of the format, for the reader target's file
    // The image is sparse-encoded (formats with large fixed areas), else raw.
    bool sparse;
    // The largest file a sparse image may describe (folder inputs may hold sparse images of
    // any format).
    std::uint64_t capBytes;
    // The format's largest frame and the reader's fixed buffers: no length or count field of a
    // file may make the reader take more heap than this plus a few times the file's length.
    std::size_t fixedHeapBytes;
};

// Null for an unknown name.
const FamilyTraits *familyTraits(std::string_view name);

// The heap a run over files of fileBytes bytes (holes included) may take at its peak.
std::size_t heapCap(const FamilyTraits &family, std::uint64_t fileBytes);

// The password the seed recordings of enciphered formats are made with, and the plug-in key
// (ombra.ini beside the fuzz targets) that enciphers it in them.
inline constexpr char kSeedPassword[] = "4711";
inline constexpr char kSeedPluginKeyText[] = "3B7D19A0C4E25F86";

} // namespace tsr::fuzz
