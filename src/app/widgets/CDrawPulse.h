#pragma once

#include "chart_records.h"

#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

// An on/off lane (one input or output): a step line between the high and the low level around
// a dotted middle line. User-interface thread only.
class CDrawPulse {
public:
    CDrawPulse();
    virtual ~CDrawPulse();

    // Taken only when start < end.
    void SetRange(std::uint32_t start, std::uint32_t end);
    // Null texts are ignored; the narrow text is UTF-8 (at most 259 characters are kept).
    void SetName(const QString &name);
    void SetNameA(const char *name);

    const QString &GetName() const { return m_strName; }

    void AddPulse(const DRAW_PULSE &pulse);
    void RemovePulsesAfter(std::int32_t time);
    void Clear();

    const std::vector<DRAW_PULSE> &GetPulses() const { return m_vecPulses; }

    // The lane over (left, top) to (right, bottom) from `from` to `to` (-1: the range's start
    // and end); nothing for an empty box or range.
    void Draw(QPainter *dc, int left, int top, int right, int bottom, double from, double to);

private:
    std::vector<DRAW_PULSE> m_vecPulses;
    std::uint32_t m_nRangeStart = 0;
    std::uint32_t m_nRangeEnd = 100;
    QString m_strName;
};
