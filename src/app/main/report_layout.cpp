/*
 * Computes the report's layout: the rows and columns that n pictures take, the cell rectangles of
 * that grid inside an area, the grid's height for a width on screen and on paper, note lines
 * broken to a pixel width, and where a printed page's head ends. reportHeadBottom and
 * drawReportHead share titleFont and the same offsets, so the first gives, without painting, the y
 * that the second returns after drawing.
 */
#include "report_layout.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

namespace tsr {

ReportGrid reportGridOf(int n)
{
    if (n <= 0) {
        return {};
    }
    if (n <= 2) {
        return {1, n};
    }
    if (n <= 4) {
        return {2, 2};
    }
    if (n <= 6) {
        return {2, 3};
    }
    return {3, 3};
}

// Integer division leaves the remainder to the last column and row, which run to the area's edge.
// Example: a 301 x 200 area, a 2 x 3 grid and gap 10 give cells 100 wide; the columns span 0..90,
// 110..200 and 210..301, the rows 0..90 and 110..200.
std::vector<QRect> reportGridCells(const QRect &area, const ReportGrid &grid, int gap)
{
    std::vector<QRect> cells;
    if (grid.rows <= 0 || grid.columns <= 0) {
        return cells;
    }
    const int left = area.left();
    const int top = area.top();
    const int right = left + area.width();
    const int bottom = top + area.height();
    const int cellWidth = area.width() / grid.columns;
    const int cellHeight = area.height() / grid.rows;
    if (cellWidth <= 0 || cellHeight <= 0) {
        return cells;
    }
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            const int x = left + c * cellWidth + (c > 0 ? gap : 0);
            const int y = top + r * cellHeight + (r > 0 ? gap : 0);
            const int cellRight = c == grid.columns - 1 ? right : x + cellWidth - gap;
            const int cellBottom = r == grid.rows - 1 ? bottom : y + cellHeight - gap;
            cells.emplace_back(x, y, std::max(0, cellRight - x), std::max(0, cellBottom - y));
        }
    }
    return cells;
}

int reportScreenGridHeight(int width, const ReportGrid &grid)
{
    if (grid.columns <= 0 || width <= 0) {
        return 0;
    }
    // Dividing first truncates: width 704 with 2 columns gives 352 * 120 / 352 * 2 = 240, while
    // width 700 gives 350 * 120 / 352 = 119, times 2 = 238.
    return width / grid.columns * 120 / 352 * grid.columns;
}

int reportPaperGridHeight(int width, const ReportGrid &grid)
{
    if (grid.columns <= 0 || width <= 0) {
        return 0;
    }
    return width / grid.columns * 240 / 352 * grid.rows;
}

QStringList wrapReportLines(const QStringList &lines, const QFontMetrics &metrics, int width)
{
    QStringList out;
    for (const QString &line : lines) {
        // A width of zero or less leaves every line whole, and an empty line measures 0, so it is
        // kept as it is.
        if (width <= 0 || metrics.horizontalAdvance(line) <= width) {
            out << line;
            continue;
        }
        QString rest = line;
        while (!rest.isEmpty()) {
            // The longest head that fits; at least one character, so a narrow page still ends.
            int fit = 1;
            while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) {
                ++fit;
            }
            if (fit < rest.size()) {
                // The break goes after the last space at or before the cut. With 10-pixel letters
                // and width 50, 'ab cdefgh' gives 'ab ' (trimmed to 'ab'), then 'cdefg', then 'h'.
                // A space at index 0 is not taken, so the word is cut instead.
                const int space = rest.lastIndexOf(u' ', fit);
                if (space > 0) {
                    fit = space + 1;
                }
            }
            QString piece = rest.left(fit);
            while (piece.endsWith(u' ') && piece.size() > 1) {
                piece.chop(1);
            }
            out << piece;
            rest = rest.mid(fit);
        }
    }
    return out;
}

namespace {

QFont titleFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(80);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

int reportHeadBottom(QPaintDevice *device, const QRect &page, double sy)
{
    // Must stay in step with drawReportHead: the same 60 * sy offset, the title height measured on
    // the device, and two gaps. With sy 2 this is top + 120 + height + 40.
    return page.top() + int(sy * 60) + QFontMetrics(titleFont(), device).height() +
           2 * reportGap(sy);
}

int drawReportHead(QPainter &dc, const QRect &page, double sy, const QString &title)
{
    int y = page.top() + int(sy * 60);
    const QFont font = titleFont();
    // save and restore give the caller's font back to the painter.
    dc.save();
    dc.setFont(font);
    const int height = QFontMetrics(font, dc.device()).height();
    dc.drawText(QRect(page.left(), y, page.width(), height), Qt::AlignHCenter | Qt::AlignTop,
                title);
    dc.restore();
    y += height;
    return y + 2 * reportGap(sy);
}

} // namespace tsr
