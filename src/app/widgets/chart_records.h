// Records the day-long charts are filled with. Times are seconds of the day (0 to 86400).
#pragma once

#include "winport.h"

#include <cstdint>

struct DRAW_CELL {
    std::int32_t nStart;
    std::int32_t nEnd;
    COLORREF crColor;
};

struct DRAW_POINT {
    std::int32_t nTime;
    std::int32_t nValue;
};

struct DRAW_PULSE {
    BYTE bState; // 0 off, 1 on
    std::int32_t nTime;
    std::int32_t nTag; // kept with the pulse for its owner; not drawn
};
