// The geometry of the trip report, on screen and on paper: the grid of channel pictures, the
// head of a printed page and the notes wrapped to the page. Pure functions, any thread.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QPaintDevice;
class QPainter;

namespace tsr {

// A report shows at most this many channel pictures.
inline constexpr int kReportMaxPictures = 9;

struct ReportGrid {
    int rows = 0;
    int columns = 0;
};

// Rows and columns for n pictures: up to 2 in one row, 3..4 in 2 x 2, 5..6 in 2 x 3, more in
// 3 x 3; none for n <= 0.
ReportGrid reportGridOf(int n);

// The cells of a grid over area, row by row: every cell but the first of its row starts gap
// pixels into its column, every cell ends gap pixels before the next column (the last column
// and row end at the area's edge). Empty when the grid or a cell would be empty.
std::vector<QRect> reportGridCells(const QRect &area, const ReportGrid &grid, int gap);

// The height of the picture grid for a width: on screen a cell row is 120/352 of a column's
// width, times the columns; on paper 240/352 of it, times the rows.
int reportScreenGridHeight(int width, const ReportGrid &grid);
int reportPaperGridHeight(int width, const ReportGrid &grid);

// The lines of the notes as printed: every line of the text, broken between words (or inside a
// word longer than the width) so that no piece is wider than width. Empty lines stay.
QStringList wrapReportLines(const QStringList &lines, const QFontMetrics &metrics, int width);

// Margins of a printed page in device units, sx and sy being printer pixels per screen pixel.
inline int reportMargin(double sx)
{
    return int(sx * 78);
}

inline int reportGap(double sy)
{
    return int(sy * 10);
}

// The y below the head of a printed page (title and two gaps), on device.
int reportHeadBottom(QPaintDevice *device, const QRect &page, double sy);
// Draws title in the head of a printed page, centred; answers the y below the head.
int drawReportHead(QPainter &dc, const QRect &page, double sy, const QString &title);

} // namespace tsr
