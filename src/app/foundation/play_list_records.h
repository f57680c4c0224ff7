// The play list record of the program: a recording group exactly as the reader plug-in reported
// it, plus the path of the group's preview picture.
#pragma once

#include "quillon.h"
#include "text_fields.h"
#include "winport.h"

#include <cstddef>
#include <cstring>

#pragma pack(push, 4)

struct FILEGROUP_ITEM {
    QUILLON_FILEGROUP group;
    // Zero-filled when the group is found; the preview worker writes the picture it saved.
    char szPreviewPath[MAX_PATH];
};

#pragma pack(pop)

static_assert(sizeof(QUILLON_FILEGROUP) == 4596);
static_assert(offsetof(FILEGROUP_ITEM, group) == 0);
static_assert(offsetof(FILEGROUP_ITEM, szPreviewPath) == 4596);
static_assert(sizeof(FILEGROUP_ITEM) == 4856);

namespace tsr {

// The same recording group: the same first file, channel and start. A group keeps these while
// it is copied between the program's lists, so a list entry is found again after the list moved.
inline bool SameGroup(const QUILLON_FILEGROUP &a, const QUILLON_FILEGROUP &b)
{
    return fixedText(a.szPath[0]) == fixedText(b.szPath[0]) && a.nChannel[0] == b.nChannel[0] &&
           std::memcmp(&a.stStart, &b.stStart, sizeof a.stStart) == 0;
}

} // namespace tsr
