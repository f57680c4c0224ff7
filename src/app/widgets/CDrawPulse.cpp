/*
 * Draws one on/off lane as a step line: stored pulses become horizontal runs a third of the box
 * height above or below a dotted middle line, with the name left of the box and a marker at the
 * last pulse drawn. SetRange fixes the times that span the box width, and Draw reads the pulses in
 * stored order between from and to. The painter is saved and restored around the drawing, so the
 * caller's pen and font come back unchanged.
 */
#include "CDrawPulse.h"

#include "draw_functions.h"
#include "draw_helpers.h"
#include "text_escape.h"
#include "ui_color.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr COLORREF kMiddleColour = 0xAEAEAE;
constexpr COLORREF kLaneColour = 0xFF5705;
constexpr COLORREF kPulseMarkerColour = 0xFA8C64;

} // namespace

CDrawPulse::CDrawPulse() = default;

CDrawPulse::~CDrawPulse() = default;

void CDrawPulse::SetRange(std::uint32_t start, std::uint32_t end)
{
    if (start < end) {
        m_nRangeStart = start;
        m_nRangeEnd = end;
    }
}

void CDrawPulse::SetName(const QString &name)
{
    if (!name.isNull()) {
        m_strName = name;
    }
}

void CDrawPulse::SetNameA(const char *name)
{
    // strnlen stops at 1024 bytes, so at most that much of the text is read before escaping, and
    // the escaped result is then cut to 259 characters.
    if (name != nullptr) {
        // A recorder's name of an input, shown escaped as every text from outside is.
        m_strName =
                QString::fromStdString(tsr::escapeText(std::string_view(name, strnlen(name, 1024))))
                        .left(259);
    }
}

void CDrawPulse::AddPulse(const DRAW_PULSE &pulse)
{
    m_vecPulses.push_back(pulse);
}

void CDrawPulse::RemovePulsesAfter(std::int32_t time)
{
    // Pulses at exactly time stay; only later ones are removed.
    std::erase_if(m_vecPulses, [time](const DRAW_PULSE &p) { return p.nTime > time; });
}

void CDrawPulse::Clear()
{
    m_vecPulses.clear();
}

void CDrawPulse::Draw(QPainter *dc, int left, int top, int right, int bottom, double from,
                      double to)
{
    if (dc == nullptr || m_nRangeStart >= m_nRangeEnd || left >= right || top >= bottom) {
        return;
    }
    // The name keeps the colour the caller set for text.
    const QColor textColour = dc->pen().color();
    dc->save();
    const int mid = (top + bottom) / 2;
    dc->setPen(QPen(tsr::ColorFromRef(kMiddleColour), 1, Qt::DotLine));
    dc->drawLine(left, mid, right - 1, mid);

    if (!m_strName.isEmpty()) {
        dc->setFont(CreateSysFont(14, 700));
        dc->setPen(textColour);
        // The name box lies 46 to 2 pixels left of the lane box, so the caller must leave that
        // margin free.
        dc->drawText(QRect(left - 46, top, 44, bottom - top),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_strName);
    }

    if (!m_vecPulses.empty()) {
        // Time units per pixel: a range of 0 to 100 over a box 200 wide gives 0.5, so a pulse at
        // time 30 lands at x = left + 60.
        const double perPixel = static_cast<double>(m_nRangeEnd - m_nRangeStart) / (right - left);
        const int amplitude = static_cast<int>((bottom - top) * 0.33);
        if (from == -1) {
            from = m_nRangeStart;
        }
        if (to == -1) {
            to = m_nRangeEnd;
        }
        const QPen lanePen(tsr::ColorFromRef(kLaneColour), 1);
        dc->setPen(lanePen);
        QPoint current;
        int previousState = -1;
        int previousX = 0;
        bool drawn = false;
        for (const DRAW_PULSE &pulse : m_vecPulses) {
            if (pulse.nTime < from) {
                continue;
            }
            // Stopping at the first pulse past the end relies on the pulses being stored in rising
            // time.
            if (pulse.nTime > to) {
                break;
            }
            const int y = pulse.bState != 0 ? mid - amplitude : mid + amplitude;
            const int x = tsr::TruncToInt(
                    (pulse.nTime - static_cast<double>(m_nRangeStart)) / perPixel + left);
            // The first pulse in view starts its level at the box's left edge rather than at its
            // own x.
            if (!drawn) {
                current = QPoint(left, y);
            } else if (pulse.bState != previousState) {
                // The step stands at the previous pulse's x.
                tsr::PlotLine(dc, current.x(), current.y(), previousX, y);
                current = QPoint(previousX, y);
            }
            // Pulses at x 10 (low) and 30 (high) give a low run from left to 10, a rise at 10,
            // then a high run from 10 to 30.
            tsr::PlotLine(dc, current.x(), current.y(), x, y);
            current = QPoint(x, y);
            previousState = pulse.bState;
            previousX = x;
            drawn = true;
        }
        if (drawn) {
            dc->setPen(lanePen);
            FillRoundRect(dc, current.x() - 4, current.y() - 4, current.x() + 4, current.y() + 4, 6,
                          6, kPulseMarkerColour);
        }
    }
    dc->restore();
}
