#include "families.h"

#include <array>

namespace tsr::fuzz {

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

constexpr std::array kFamilies{
        // The 512000-byte frame buffer, the 204800-byte side-data buffer and 2048-byte blocks.
        FamilyTraits{"ombra", "3_20150109-104929_1030h.avi", false, 8 * kMiB, 1 * kMiB},
        // The 200040-byte header with its seek index and the 0x80000-byte frame buffer.
        FamilyTraits{"ferro", "PREC150109_104929_00P.hdt", true, 200040 + 256 * kKiB, 1 * kMiB},
        // The 512000-byte frame buffer and the 10240-byte side-data buffer.
        FamilyTraits{"talus", "DVSMEDIADATA0003.H264", false, 8 * kMiB, 1 * kMiB},
        // The 512000-byte frame buffer and the 10240-byte side-data buffer; the frame index
        // (at most the 4 MiB before the frames at 0x401000) is backed by the file's length.
        FamilyTraits{"nyssa", "R20150109-104929N0025_03.264", true, 0x401000 + 256 * kKiB,
                     1 * kMiB},
        // The 512000-byte block buffer and the 32 KiB blocks of the seek.
        FamilyTraits{"brisca", "GR773100-150109-104929-000000-00501001.grec", false, 8 * kMiB,
                     1 * kMiB},
        // The 512000-byte chunk buffer and avilib's header blocks.
        FamilyTraits{"orlix", "f20150109-104929N0025.avi", false, 8 * kMiB, 1 * kMiB},
};

} // namespace

const FamilyTraits *familyTraits(std::string_view name)
{
    for (const FamilyTraits &family : kFamilies) {
        if (name == family.name) {
            return &family;
        }
    }
    return nullptr;
}

std::size_t heapCap(const FamilyTraits &family, std::uint64_t fileBytes)
{
    // Tables built from what a file holds (indexes, the rest of a file) may take a few times its
    // length (raw and parsed, while a vector doubles); nothing more.
    return family.fixedHeapBytes + 4 * static_cast<std::size_t>(fileBytes) + 256 * kKiB;
}

} // namespace tsr::fuzz
