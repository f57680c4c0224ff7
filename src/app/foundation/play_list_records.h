// The play list record of the program: a recording group exactly as the reader plug-in reported
// it, plus the path of the group's preview picture.
#pragma once

#include "quillon.h"
#include "winport.h"

#include <cstddef>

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
