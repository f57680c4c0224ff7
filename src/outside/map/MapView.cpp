/*
 * Shows a tile map with vehicle markers, their tracks and a popup, in a widget that fills its
 * host. Positions are stored as world coordinates from toWorld. worldPixels scales them to pixels
 * at a zoom, and origin gives the world pixel at the view's top-left. Every change of centre, zoom
 * or size goes through viewChanged, which requests the visible tiles from a TileLoader on its own
 * thread, moves the popup and the note, and repaints. Tiles come back queued to onTileLoaded and
 * go into m_tiles; failures are remembered and retried after a delay. Track points wait in pending
 * until drawTrackPoints publishes them, and are stroked once into an off-screen layer that is
 * reused while the view stays inside it.
 */
#include "MapView.h"

#include "MapPopup.h"
#include "TileLoader.h"
#include "map_texts.h"

#include <QActionGroup>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tsr::map {

namespace {

// The capacity given to m_tiles. A visible tile that gets evicted is requested again by the next
// requestVisibleTiles.
constexpr int kTileCacheCount = 300;
// A tile that failed is not requested again for this many milliseconds; until it loads, noteText
// keeps reporting tiles as missing.
constexpr qint64 kRetryFailedMs = 30000;
// The Manhattan distance, in view pixels, that a pressed mouse must move before the press counts
// as a drag instead of a click.
constexpr int kDragThreshold = 4;
// A click hits a marker only within this many pixels of the vehicle's point.
constexpr qreal kMarkerHitRadius = 16;

const QColor kBackground(0xEE, 0xEC, 0xE6);
const QColor kMissingTile(0xE4, 0xE2, 0xDC);
const QColor kGridColour(0x50, 0x64, 0x82, 70);
const QColor kTrackColour(0xE0, 0x1E, 0x5A);
constexpr double kTrackWidth = 3.5;
// The largest turn, in degrees, at which a track's segments are drawn as lines of their own.
constexpr double kGentleTurn = 35.0;
const QColor kMarkerColour(0x15, 0x65, 0xC0);
const QColor kTextColour(0x20, 0x24, 0x2A);

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The grid step in degrees: the smallest of the round steps that leaves lines at least
// minPixels apart.
double gridStep(double pixelsPerDegree, double minPixels)
{
    // The steps are in ascending order, so the first that fits is the smallest. For example, at 10
    // pixels per degree with minPixels 110: 10 degrees gives 100 pixels and is too small, so 15
    // degrees (150 pixels) is chosen.
    static constexpr double kSteps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01,
                                        0.02,   0.05,   0.1,    0.2,   0.5,   1,     2,
                                        5,      10,     15,     30,    45,    90};
    for (double step : kSteps) {
        if (step * pixelsPerDegree >= minPixels) {
            return step;
        }
    }
    // When even 90 degrees is closer than minPixels, 90 is returned anyway.
    return 90;
}

QIcon toolIcon(int kind)
{
    // 20 x 20, matching the icon size that buildToolbar sets.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x33, 0x3a, 0x44), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    case 0: // zoom in
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
        p.drawLine(QPointF(10, 4), QPointF(10, 16));
        break;
    case 1: // zoom out
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
        break;
    case 2: // centre on the vehicle
        p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
        p.drawLine(QPointF(10, 1.5), QPointF(10, 4.5));
        p.drawLine(QPointF(10, 15.5), QPointF(10, 18.5));
        p.drawLine(QPointF(1.5, 10), QPointF(4.5, 10));
        p.drawLine(QPointF(15.5, 10), QPointF(18.5, 10));
        p.setBrush(QColor(0x33, 0x3a, 0x44));
        p.drawEllipse(QPointF(10, 10), 1.5, 1.5);
        break;
    default: { // map types: stacked sheets
        p.setPen(QPen(QColor(0x33, 0x3a, 0x44), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (int i = 0; i < 2; ++i) {
            // The upper sheet sits at y 6 and the lower at y 11; the lower, tinted sheet is
            // painted last, over the white one.
            const double y = 6 + i * 5;
            QPolygonF sheet;
            sheet << QPointF(10, y - 4) << QPointF(18, y) << QPointF(10, y + 4) << QPointF(2, y);
            p.setBrush(i == 0 ? QColor(0xff, 0xff, 0xff) : QColor(0xc9, 0xd6, 0xea));
            p.drawPolygon(sheet);
        }
        break;
    }
    }
    return QIcon(pixmap);
}

// Drops the points of a polyline that lie within tolerance pixels of the line through their
// kept neighbours (Douglas-Peucker, with its own stack): a winding track of thousands of short
// segments becomes a few hundred with the same pixels, and stroking cost follows the segments.
// The line is taken in windows of kSimplifyWindow segments whose ends are kept: over a whole
// winding run each split cuts off only a few points, and the work grew with the square of its
// length.
void simplify(QPolygonF &line, double tolerance, std::vector<std::pair<int, int>> &stack,
              std::vector<char> &keep)
{
    constexpr int kSimplifyWindow = 64;
    const int n = int(line.size());
    if (n < 3) {
        return;
    }
    // keep marks the points that survive; each window's two end points are marked at the start.
    keep.assign(std::size_t(n), 0);
    stack.clear();
    // Windows share their end points. For example, with n = 150 they are 0..64, 64..128 and
    // 128..149.
    for (int first = 0; first < n - 1; first += kSimplifyWindow) {
        const int last = std::min(first + kSimplifyWindow, n - 1);
        keep[std::size_t(first)] = keep[std::size_t(last)] = 1;
        stack.emplace_back(first, last);
    }
    // Squared distances are compared throughout, so no square root is needed.
    const double limit = tolerance * tolerance;
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        const QPointF a = line[first];
        const QPointF d = line[last] - a;
        const double length = d.x() * d.x() + d.y() * d.y();
        double worst = -1.0;
        int worstAt = -1;
        for (int i = first + 1; i < last; ++i) {
            const QPointF v = line[i] - a;
            double distance;
            // When the span's ends coincide, the distance is measured to that point itself.
            if (length <= 0.0) {
                distance = v.x() * v.x() + v.y() * v.y();
            } else {
                const double cross = v.x() * d.y() - v.y() * d.x();
                // cross squared over length is the squared distance to the line through the span's
                // ends. For example, ends (0,0) and (10,0) with a point at (5,2): cross = -20, so
                // 400 / 100 = 4, which is 2 pixels squared.
                distance = cross * cross / length;
            }
            if (distance > worst) {
                worst = distance;
                worstAt = i;
            }
        }
        // The span is split at its farthest point only when that point is beyond tolerance.
        // Otherwise its inner points stay unmarked and are dropped. worstAt stays -1 for a span
        // with no inner point.
        if (worstAt >= 0 && worst > limit) {
            keep[std::size_t(worstAt)] = 1;
            stack.emplace_back(first, worstAt);
            stack.emplace_back(worstAt, last);
        }
    }
    // Compacts in place and keeps the order; out never passes i, so no point is overwritten before
    // it is read.
    int out = 0;
    for (int i = 0; i < n; ++i) {
        if (keep[std::size_t(i)]) {
            line[out++] = line[i];
        }
    }
    line.resize(out);
}

} // namespace

MapView::MapView(QWidget *host, MapSource source, QList<MapSource> types, int zoom,
                 double longitude, double latitude)
    : QWidget(host)
    , m_source(std::move(source))
    , m_types(std::move(types))
    , m_center(toWorld(longitude, latitude))
    , m_zoom(std::clamp(zoom, kMinZoom, m_source.maxZoom))
    , m_tiles(kTileCacheCount)
{
    setObjectName(QStringLiteral("orvenil_view"));
    // drawTiles fills the whole exposed rect with the background first, so Qt need not clear the
    // widget before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking off, mouseMoveEvent arrives only while a button is held, which is all the drag
    // needs.
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);

    // Without tiles there is no loader: m_loader stays null, noteText reports missing tiles, and
    // the map shows only the background.
    if (m_source.hasTiles()) {
        // Tiles of a folder are at hand already; only a server's are kept on disk.
        const QString cache =
                m_source.urlTemplate.isEmpty() ? QString() : tileCacheFolder(m_source.type);
        m_loader = new TileLoader(m_source, cache);
        // The loader lives on m_loaderThread; the finished connection deletes it on that thread
        // once the destructor has ended the thread.
        m_loader->moveToThread(&m_loaderThread);
        connect(&m_loaderThread, &QThread::finished, m_loader, &QObject::deleteLater);
        // Queued, so each result crosses into the widget's thread and onTileLoaded runs there.
        connect(m_loader, &TileLoader::tileLoaded, this, &MapView::onTileLoaded,
                Qt::QueuedConnection);
        m_loaderThread.setObjectName(QStringLiteral("map tiles"));
        m_loaderThread.start();
    }

    m_popup = new MapPopup(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("orvenil_note"));
    // The program's platform layer knows this mark: a capture for paper leaves the note out.
    m_note->setProperty("tsr_screen_only", true);
    m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_note->setStyleSheet(QStringLiteral(
            "QLabel { background: rgba(255, 246, 213, 235); border: 1px solid #c9a227;"
            " border-radius: 5px; color: #6b4e00; padding: 4px 10px; font-size: 12px; }"));
    m_note->hide();
    buildToolbar();
    // fitToHost sizes the widget to the host and calls viewChanged, which issues the first tile
    // requests.
    fitToHost();
    show();
    if (m_loader != nullptr) {
        // A snapshot of the first view's requests; onTileLoaded and dropped requests remove keys
        // from it, so it empties as those requests end.
        m_firstView = m_inFlight;
    }
}

MapView::~MapView()
{
    // The loader (and its network requests) end with its thread, which finishes the tile it is
    // reading and takes no other: a tile is read from a regular file of tile size only and its
    // decoding is bounded, and a server's tile that arrives meanwhile is not decoded, so the wait
    // is short.
    if (m_loader != nullptr) {
        // stop is called before the thread's event loop is told to quit.
        m_loader->stop();
    }
    m_loaderThread.quit();
    // Blocks until the loader thread has ended, so the widget is not destroyed while that thread
    // is still running.
    m_loaderThread.wait();
}

void MapView::fitToHost()
{
    if (parentWidget() != nullptr) {
        // The map covers the host's whole rect. Without a parent the geometry is kept, but the
        // view is still refreshed.
        setGeometry(parentWidget()->rect());
    }
    viewChanged();
}

void MapView::setCenter(double longitude, double latitude, int zoom)
{
    m_center = toWorld(longitude, latitude);
    m_zoom = std::clamp(zoom, kMinZoom, m_source.maxZoom);
    viewChanged();
}

QString MapView::noteText() const
{
    if (!m_source.hasTiles()) {
        return mapText(MapText::TilesMissing);
    }
    // A failed key leaves m_failed only when a later load of it succeeds, so the note stays until
    // then, even after the retry delay has passed.
    for (quint64 key : visibleTiles()) {
        if (m_failed.contains(key)) {
            return mapText(MapText::TilesMissing);
        }
    }
    return {};
}

int MapView::serverRequests() const
{
    return m_loader != nullptr ? m_loader->serverRequests() : 0;
}

void MapView::setMarkerCallback(void *context, MarkerCallback callback)
{
    m_callbackContext = context;
    m_callback = callback;
}

void MapView::showToolbar(bool show)
{
    m_toolbar->setVisible(show);
    if (show) {
        m_toolbar->raise();
    }
}

bool MapView::insertVehicle(int id)
{
    // A duplicate id is rejected and the existing vehicle is left untouched.
    if (m_vehicles.count(id) != 0) {
        return false;
    }
    // A new vehicle is unplaced: it is not drawn, cannot be clicked and shows no popup until
    // updateVehicle gives it a position.
    m_vehicles[id] = Vehicle{};
    return true;
}

bool MapView::setVehicleName(int id, const QString &name)
{
    auto it = m_vehicles.find(id);
    if (it == m_vehicles.end()) {
        return false;
    }
    it->second.name = name;
    update();
    return true;
}

bool MapView::updateVehicle(int id, double longitude, double latitude, int sector,
                            const QString &text, const QString &secondText, const QString &popup)
{
    auto it = m_vehicles.find(id);
    if (it == m_vehicles.end()) {
        return false;
    }
    Vehicle &vehicle = it->second;
    vehicle.position = toWorld(longitude, latitude);
    // Keeps the sector in 0..7, each step 45 degrees in drawVehicle; for example, 9 becomes 1 and
    // -1 becomes 7.
    vehicle.sector = sector & 7;
    vehicle.text = text;
    vehicle.secondText = secondText;
    vehicle.popup = popup;
    vehicle.placed = true;
    // The selected vehicle's popup follows both its new text and its new position.
    if (m_selected == id) {
        m_popup->setHtml(popup);
        placePopup();
    }
    update();
    return true;
}

bool MapView::selectVehicle(int id)
{
    auto it = m_vehicles.find(id);
    if (it == m_vehicles.end()) {
        return false;
    }
    m_selected = id;
    // The selection holds even for an empty popup text; placePopup then hides the bubble.
    m_popup->setHtml(it->second.popup);
    placePopup();
    return true;
}

bool MapView::deleteVehicle(int id)
{
    if (m_vehicles.erase(id) == 0) {
        return false;
    }
    if (m_selected == id) {
        m_selected = -1;
        m_popup->hide();
    }
    update();
    return true;
}

void MapView::insertTrack(int id)
{
    // Inserting an id that already exists replaces its track with an empty one.
    m_tracks[id] = Track{};
}

bool MapView::pushTrackPoint(int id, double longitude, double latitude)
{
    auto it = m_tracks.find(id);
    if (it == m_tracks.end()) {
        return false;
    }
    // Pending points are not drawn until drawTrackPoints moves them over.
    it->second.pending.push_back(toWorld(longitude, latitude));
    return true;
}

bool MapView::drawTrackPoints(int id)
{
    auto it = m_tracks.find(id);
    if (it == m_tracks.end()) {
        return false;
    }
    Track &track = it->second;
    // Publishes the pending points. updateTrackLayer strokes only from track.layered on, so only
    // the newly added part is drawn.
    track.drawn.insert(track.drawn.end(), track.pending.begin(), track.pending.end());
    track.pending.clear();
    update();
    return true;
}

bool MapView::deleteTrack(int id)
{
    if (m_tracks.erase(id) == 0) {
        return false;
    }
    // All tracks share one layer image, so removing one forces the next paint to clear the layer
    // and stroke the remaining tracks again.
    m_layerValid = false;
    update();
    return true;
}

QPoint MapView::origin() const
{
    // The world pixel at the view's top-left, rounded to the nearest integer. For example, a
    // 1024-pixel world centred at (0.5, 0.5) in an 800 x 600 view gives (112, 212).
    const double world = worldPixels(m_zoom);
    return QPoint(int(std::floor(m_center.x * world - width() / 2.0 + 0.5)),
                  int(std::floor(m_center.y * world - height() / 2.0 + 0.5)));
}

QPointF MapView::toView(WorldPoint point) const
{
    const double world = worldPixels(m_zoom);
    const QPoint o = origin();
    return QPointF(point.x * world - o.x(), point.y * world - o.y());
}

void MapView::viewChanged()
{
    // The popup and the note are placed from the same centre and zoom the tiles were requested
    // for.
    requestVisibleTiles();
    placePopup();
    updateNote();
    update();
}

void MapView::updateNote()
{
    const QString note = noteText();
    if (note.isEmpty()) {
        m_note->hide();
        return;
    }
    // The text is set only when it changes, but the label is resized and re-centred every time,
    // since the view's width may have changed.
    if (m_note->text() != note) {
        m_note->setText(note);
    }
    m_note->adjustSize();
    m_note->move((width() - m_note->width()) / 2, 10);
    if (!m_note->isVisibleTo(this)) {
        m_note->show();
        // Under the popup and the toolbar.
        m_note->stackUnder(m_popup);
    }
}

QSet<quint64> MapView::visibleTiles() const
{
    QSet<quint64> keys;
    if (width() <= 0 || height() <= 0) {
        return keys;
    }
    // Tiles per side at this zoom.
    const int count = 1 << m_zoom;
    const QPoint o = origin();
    // Columns are not clamped: those outside 0..count-1 wrap around the world below, while rows
    // are clamped because the world does not wrap north to south. For example, with count 4,
    // column -1 becomes 3.
    const int firstX = int(std::floor(o.x() / double(kTileSize)));
    const int lastX = int(std::floor((o.x() + width() - 1) / double(kTileSize)));
    const int firstY = std::max(0, int(std::floor(o.y() / double(kTileSize))));
    const int lastY =
            std::min(count - 1, int(std::floor((o.y() + height() - 1) / double(kTileSize))));
    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            const int wrapped = ((tx % count) + count) % count;
            keys.insert(tileKey(m_zoom, wrapped, ty));
        }
    }
    return keys;
}

void MapView::requestVisibleTiles()
{
    if (m_loader == nullptr) {
        return;
    }
    const QSet<quint64> wanted = visibleTiles();
    const qint64 now = nowMs();
    for (quint64 key : wanted) {
        // Tiles already cached or already requested are not asked for again.
        if (m_tiles.contains(key) || m_inFlight.contains(key)) {
            continue;
        }
        auto failed = m_failed.constFind(key);
        // A tile that failed is retried only after kRetryFailedMs; before that it is skipped.
        if (failed != m_failed.constEnd() && now - failed.value() < kRetryFailedMs) {
            continue;
        }
        m_inFlight.insert(key);
        m_loader->request(key);
    }
    // The keys the loader gave up on leave both sets, so a later view can request them again.
    for (quint64 key : m_loader->dropUnwanted(wanted)) {
        m_inFlight.remove(key);
        m_firstView.remove(key);
    }
}

void MapView::onTileLoaded(quint64 key, const QImage &image, bool ok)
{
    // A delivered tile leaves the in-flight sets whether it loaded or not.
    m_inFlight.remove(key);
    m_firstView.remove(key);
    if (ok) {
        m_failed.remove(key);
        // The cache takes ownership of the copy.
        m_tiles.insert(key, new QImage(image));
    } else {
        // The time of the failure starts the retry delay.
        m_failed.insert(key, nowMs());
    }
    // A tile of another zoom is only cached; it causes no repaint.
    if (tileZ(key) == m_zoom) {
        updateNote();
        update();
    }
}

void MapView::zoomAbout(int zoom, QPointF viewPoint)
{
    zoom = std::clamp(zoom, kMinZoom, m_source.maxZoom);
    // A zoom that the clamp leaves unchanged returns without a repaint.
    if (zoom == m_zoom) {
        return;
    }
    // The world point under viewPoint stays under it.
    const QPoint o = origin();
    const double oldWorld = worldPixels(m_zoom);
    // fixed is the world point under viewPoint at the old zoom. The new centre puts that point
    // back under viewPoint at the new zoom; zooming about the view's centre leaves the centre as
    // it was.
    const WorldPoint fixed{(o.x() + viewPoint.x()) / oldWorld, (o.y() + viewPoint.y()) / oldWorld};
    const double newWorld = worldPixels(zoom);
    m_center.x = fixed.x - (viewPoint.x() - width() / 2.0) / newWorld;
    // Only the latitude is clamped to the world; the longitude may leave 0..1 here.
    m_center.y = std::clamp(fixed.y - (viewPoint.y() - height() / 2.0) / newWorld, 0.0, 1.0);
    m_zoom = zoom;
    viewChanged();
}

void MapView::buildToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("orvenil_toolbar"));
    m_toolbar->setStyleSheet(QStringLiteral(
            "QToolButton { background: #ffffff; border: 1px solid #9aa1ab; border-radius: 4px; }"
            "QToolButton:hover { background: #e9f0fb; border-color: #5b87c5; }"
            "QToolButton:pressed { background: #d3e1f5; }"
            "QToolButton::menu-indicator { image: none; }"));
    auto *layout = new QVBoxLayout(m_toolbar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto addButton = [&](const char *name, int icon, MapText tip) {
        auto *button = new QToolButton(m_toolbar);
        button->setObjectName(QLatin1String(name));
        button->setIcon(toolIcon(icon));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(30, 30);
        button->setToolTip(mapText(tip));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        return button;
    };
    QToolButton *zoomIn = addButton("orvenil_zoom_in", 0, MapText::ZoomIn);
    QToolButton *zoomOut = addButton("orvenil_zoom_out", 1, MapText::ZoomOut);
    QToolButton *centre = addButton("orvenil_centre", 2, MapText::CentreVehicle);
    QToolButton *types = addButton("orvenil_types", 3, MapText::MapTypes);
    connect(zoomIn, &QToolButton::clicked, this,
            [this] { zoomAbout(m_zoom + 1, QPointF(width() / 2.0, height() / 2.0)); });
    connect(zoomOut, &QToolButton::clicked, this,
            [this] { zoomAbout(m_zoom - 1, QPointF(width() / 2.0, height() / 2.0)); });
    // Falls back to the first placed vehicle, in map order, only when no vehicle is selected; an
    // unplaced selected vehicle moves nothing.
    connect(centre, &QToolButton::clicked, this, [this] {
        auto it = m_vehicles.find(m_selected);
        if (it == m_vehicles.end()) {
            it = std::find_if(m_vehicles.begin(), m_vehicles.end(),
                              [](const auto &v) { return v.second.placed; });
        }
        if (it != m_vehicles.end() && it->second.placed) {
            m_center = it->second.position;
            viewChanged();
        }
    });

    auto *menu = new QMenu(types);
    menu->setObjectName(QStringLiteral("orvenil_type_menu"));
    auto *group = new QActionGroup(menu);
    for (const MapSource &type : m_types) {
        // Named as the player's settings name it, in the user's language.
        const QString text = languageText(type.textId);
        QAction *action = menu->addAction(text.isEmpty() ? type.name : text);
        action->setCheckable(true);
        // The current source's type is shown checked; the action group keeps a single type
        // checked.
        action->setChecked(type.type == m_source.type);
        action->setData(type.type);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, number = type.type] { pickType(number); });
    }
    types->setMenu(menu);
    types->setPopupMode(QToolButton::InstantPopup);
    // With no types to choose from, the button is disabled.
    types->setEnabled(!m_types.isEmpty());

    m_toolbar->adjustSize();
    m_toolbar->move(10, 10);
    // The toolbar stays hidden until showToolbar(true).
    m_toolbar->hide();
}

void MapView::pickType(int type)
{
    // Without a callback, picking a type does nothing.
    if (m_callback == nullptr) {
        return;
    }
    // The program may free this map from inside the callback: the caller defers the deletion
    // while the flag is set.
    const QByteArray text = QByteArray::number(type);
    QPointer<MapView> self(this);
    m_callingOut = true;
    // The type number is passed as decimal text, together with the registered context.
    m_callback(0, text.constData(), 0, 0, m_callbackContext);
    // If the callback deleted the map, self is null and no member is touched.
    if (self) {
        m_callingOut = false;
    }
}

void MapView::placePopup()
{
    auto it = m_vehicles.find(m_selected);
    // The popup is hidden when there is no selection, when the vehicle is unplaced, or when its
    // text is empty.
    if (it == m_vehicles.end() || !it->second.placed || it->second.popup.isEmpty()) {
        m_popup->hide();
        return;
    }
    const QPointF at = toView(it->second.position);
    // The anchor lies 14 pixels above the vehicle's point, close to the arrow's tip 15 pixels up,
    // so the pointer does not cover the marker.
    m_popup->placeAt(QPoint(int(std::lround(at.x())), int(std::lround(at.y())) - 14));
    m_popup->show();
    m_popup->raise();
    // The toolbar stays above the popup.
    if (m_toolbar->isVisible()) {
        m_toolbar->raise();
    }
}

int MapView::vehicleAt(QPointF viewPoint) const
{
    int found = -1;
    // The search starts at the hit radius; with <=, the later of two equally near vehicles in map
    // order wins.
    qreal best = kMarkerHitRadius;
    for (const auto &[id, vehicle] : m_vehicles) {
        if (!vehicle.placed) {
            continue;
        }
        const QPointF d = toView(vehicle.position) - viewPoint;
        const qreal distance = std::hypot(d.x(), d.y());
        if (distance <= best) {
            best = distance;
            found = id;
        }
    }
    return found;
}

void MapView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Only the exposed rect is repainted.
    render(painter, event->rect());
}

void MapView::render(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.setClipRect(rect);
    drawTiles(painter, rect);
    // Tiles are drawn before antialiasing is switched on; grid, tracks, markers and overlays are
    // drawn with it.
    painter.setRenderHint(QPainter::Antialiasing);
    drawGrid(painter);
    drawTracks(painter);
    for (const auto &[id, vehicle] : m_vehicles) {
        if (vehicle.placed) {
            drawVehicle(painter, vehicle);
        }
    }
    drawScaleBar(painter);
    drawAttribution(painter);
    painter.restore();
}

void MapView::drawTiles(QPainter &painter, const QRect &rect)
{
    painter.fillRect(rect, kBackground);
    const int count = 1 << m_zoom;
    const QPoint o = origin();
    // The same ranges as visibleTiles, limited to the exposed rect; rect.right() and rect.bottom()
    // are inclusive.
    const int firstX = int(std::floor((o.x() + rect.left()) / double(kTileSize)));
    const int lastX = int(std::floor((o.x() + rect.right()) / double(kTileSize)));
    const int firstY = std::max(0, int(std::floor((o.y() + rect.top()) / double(kTileSize))));
    const int lastY =
            std::min(count - 1, int(std::floor((o.y() + rect.bottom()) / double(kTileSize))));
    for (int ty = firstY; ty <= lastY; ++ty) {
        for (int tx = firstX; tx <= lastX; ++tx) {
            const int x = ((tx % count) + count) % count;
            // The target uses the unwrapped column, so copies of the world repeat side by side.
            const QRect target(tx * kTileSize - o.x(), ty * kTileSize - o.y(), kTileSize,
                               kTileSize);
            if (const QImage *tile = m_tiles.object(tileKey(m_zoom, x, ty))) {
                painter.drawImage(target.topLeft(), *tile);
                continue;
            }
            // Until the tile arrives, a coarser one already at hand stands in for it, enlarged.
            bool covered = false;
            // Looks up to three levels coarser. For example, with up = 1, tile (5, 3) takes the
            // quarter (1, 1) of parent (2, 1), half a tile wide, scaled to a full tile.
            for (int up = 1; up <= 3 && m_zoom - up >= 0 && !covered; ++up) {
                const QImage *parent = m_tiles.object(tileKey(m_zoom - up, x >> up, ty >> up));
                if (parent != nullptr) {
                    const int part = kTileSize >> up;
                    const QRect source((x & ((1 << up) - 1)) * part, (ty & ((1 << up) - 1)) * part,
                                       part, part);
                    painter.drawImage(target, *parent, source);
                    covered = true;
                }
            }
            // A missing tile is drawn as a square with a 1-pixel gap; a source without tiles shows
            // only the background.
            if (!covered && m_source.hasTiles()) {
                painter.fillRect(target.adjusted(1, 1, -1, -1), kMissingTile);
            }
        }
    }
}

void MapView::drawGrid(QPainter &painter)
{
    const double world = worldPixels(m_zoom);
    const QPoint o = origin();
    // world / 360 is pixels per degree of longitude, and the lines are kept at least 110 pixels
    // apart.
    const double step = gridStep(world / 360.0, 110);
    painter.setPen(QPen(kGridColour, 1));

    const double west = longitudeOf(o.x() / world);
    const double east = longitudeOf((o.x() + width()) / world);
    // Meridians start at the first multiple of step east of the west edge. The + 0.5 puts each
    // 1-pixel line on a pixel centre so it stays crisp.
    for (double lon = std::ceil(west / step) * step; lon <= east; lon += step) {
        const double x = std::floor((lon + 180.0) / 360.0 * world - o.x()) + 0.5;
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    // Clamping to the world's vertical range keeps latitudeOf within the map. Parallels use the
    // step chosen from the longitude scale, so their spacing in pixels varies.
    const double north = latitudeOf(std::max(0.0, o.y() / world));
    const double south = latitudeOf(std::min(1.0, (o.y() + height()) / world));
    for (double lat = std::ceil(south / step) * step; lat <= north; lat += step) {
        const double y = std::floor(toWorld(0, lat).y * world - o.y()) + 0.5;
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

void MapView::drawTracks(QPainter &painter)
{
    // With no drawn points the layer is left untouched.
    const bool any = std::any_of(m_tracks.begin(), m_tracks.end(),
                                 [](const auto &t) { return !t.second.drawn.empty(); });
    if (!any) {
        return;
    }
    updateTrackLayer();
    const QPoint o = origin();
    // Copies the view-sized part of the layer that lies at the view's offset from the layer's
    // origin.
    painter.drawImage(QPoint(0, 0), m_trackLayer, QRect(o - m_layerOrigin, size()));
}

void MapView::updateTrackLayer()
{
    const QPoint o = origin();
    // The layer extends kLayerMargin beyond each side of the view, so drags within the margin
    // reuse it without restroking.
    const QSize layerSize = size() + QSize(2 * kLayerMargin, 2 * kLayerMargin);
    const QRect layerWorld(m_layerOrigin, m_trackLayer.size());
    // The layer is rebuilt after an invalidation, a zoom change, a resize, or when the view leaves
    // the area the layer covers.
    const bool rebuild = !m_layerValid || m_layerZoom != m_zoom ||
                         m_trackLayer.size() != layerSize || !layerWorld.contains(QRect(o, size()));
    if (rebuild) {
        if (m_trackLayer.size() != layerSize) {
            m_trackLayer = QImage(layerSize, QImage::Format_ARGB32_Premultiplied);
            m_trackLayer.fill(Qt::transparent);
        } else {
            // Only the part the tracks were drawn into has anything to clear.
            const QRect ink = m_layerInk & m_trackLayer.rect();
            for (int y = ink.top(); y <= ink.bottom(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(m_trackLayer.scanLine(y));
                // Zero is transparent in premultiplied ARGB.
                std::fill(line + ink.left(), line + ink.right() + 1, QRgb(0));
            }
        }
        m_layerInk = QRect();
        // The layer's top-left is placed the margin above and left of the view's origin.
        m_layerOrigin = o - QPoint(kLayerMargin, kLayerMargin);
        m_layerZoom = m_zoom;
        m_layerValid = true;
        for (auto &[id, track] : m_tracks) {
            // Resetting layered makes every drawn point of every track be stroked again.
            track.layered = 0;
        }
    }
    QPainter painter(&m_trackLayer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (auto &[id, track] : m_tracks) {
        // Only the points added since the last stroke are drawn.
        if (track.layered < track.drawn.size()) {
            strokeTrack(painter, track, track.layered);
            track.layered = track.drawn.size();
        }
    }
}

void MapView::strokeTrack(QPainter &painter, const Track &track, size_t from)
{
    const double world = worldPixels(m_zoom);
    const QPointF shift = m_layerOrigin;
    // Segments that lie wholly outside the layer are left out (the pen reaches 2 pixels out).
    const QRectF bounds = QRectF(QPointF(0, 0), QSizeF(m_trackLayer.size())).adjusted(-3, -3, 3, 3);
    auto outside = [&](QPointF a, QPointF b) {
        return std::max(a.x(), b.x()) < bounds.left() || std::min(a.x(), b.x()) > bounds.right() ||
               std::max(a.y(), b.y()) < bounds.top() || std::min(a.y(), b.y()) > bounds.bottom();
    };
    // Where the track turns gently its segments are drawn each as a line of its own: the
    // painter draws a list of square-capped lines on a path of its own, at less than half the
    // cost of stroking and filling the outline of a polyline, and a square cap reaches into the
    // next segment, so the line has no seam. The segments at the ends of a run, at a turn
    // sharper than kGentleTurn and over the layer's edge are stroked as a polyline with round
    // caps and bevelled joins: the track keeps its round ends and its corners, and the painter
    // clips what lies outside the layer.
    const double gentle = std::cos(kGentleTurn * std::numbers::pi / 180.0);
    // inside is the layer shrunk by 3 pixels, so the square caps of plain lines never cross the
    // layer's edge.
    const QRectF inside = bounds.adjusted(6, 6, -6, -6);
    auto flush = [&] {
        // A tolerance of 0.3 pixels drops only points whose removal does not change the stroked
        // line.
        simplify(m_scratch, 0.3, m_simplifyStack, m_simplifyKeep);
        const qsizetype n = m_scratch.size();
        if (n < 2) {
            m_scratch.clear();
            return;
        }
        const QPointF *p = m_scratch.constData();
        auto turnsGently = [&](qsizetype i) {
            // Points at the ends of a run never count as gentle, so the end segments always get
            // round caps.
            if (i <= 0 || i >= n - 1) {
                return false;
            }
            const QPointF u = p[i] - p[i - 1];
            const QPointF v = p[i + 1] - p[i];
            const double along = u.x() * v.x() + u.y() * v.y();
            const double lengths =
                    std::sqrt((u.x() * u.x() + u.y() * u.y()) * (v.x() * v.x() + v.y() * v.y()));
            // True when the turn is at most kGentleTurn, since the dot product is |u||v| times the
            // cosine of the turn; a right angle gives 0 and is not gentle.
            return along >= gentle * lengths;
        };
        m_lines.clear();
        m_rounded.clear();
        double left = p[0].x(), right = left, top = p[0].y(), bottom = top;
        bool gentleBefore = turnsGently(0);
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const bool gentleAfter = turnsGently(i + 1);
            // A segment is drawn as a plain line only when both of its ends turn gently and both
            // lie inside.
            if (gentleBefore && gentleAfter && inside.contains(p[i]) && inside.contains(p[i + 1])) {
                m_lines.emplace_back(p[i], p[i + 1]);
            } else {
                m_rounded.push_back(i);
            }
            gentleBefore = gentleAfter;
            // The run's bounding box grows to record where ink lands.
            left = std::min(left, p[i + 1].x());
            right = std::max(right, p[i + 1].x());
            top = std::min(top, p[i + 1].y());
            bottom = std::max(bottom, p[i + 1].y());
        }
        if (!m_lines.empty()) {
            painter.setPen(QPen(kTrackColour, kTrackWidth, Qt::SolidLine, Qt::SquareCap));
            painter.drawLines(m_lines.data(), int(m_lines.size()));
        }
        if (!m_rounded.empty()) {
            // Bevelled joins: round joins cost the stroke most of its outline.
            painter.setPen(
                    QPen(kTrackColour, kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            // Neighbouring segments go together, bevelled where they meet, in pieces of at most
            // kPiece that share their end points: a long line that crosses itself is stroked as
            // a single outline, whose filling grows far faster than its length.
            constexpr qsizetype kPiece = 24;
            // Consecutive segment indices are grouped into polylines of at most kPiece segments,
            // count segments taking count + 1 points. For example, {0, 1, 2, 7} gives p[0..3] and
            // p[7..8].
            for (size_t k = 0; k < m_rounded.size();) {
                const qsizetype first = m_rounded[k];
                qsizetype count = 1;
                while (k + size_t(count) < m_rounded.size() && count < kPiece &&
                       m_rounded[k + size_t(count)] == first + count) {
                    ++count;
                }
                painter.drawPolyline(p + first, int(count + 1));
                k += size_t(count);
            }
        }
        // The ink rect, widened by the pen's reach and cut to the layer, is what the next rebuild
        // clears.
        m_layerInk |=
                (QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-3, -3, 3, 3) & bounds)
                        .toAlignedRect();
        m_scratch.clear();
    };

    m_scratch.clear();
    // A continued track starts again at its last point already drawn.
    const size_t start = from > 0 ? from - 1 : 0;
    bool have = false;
    QPointF last;
    for (size_t i = start; i < track.drawn.size(); ++i) {
        const QPointF at(track.drawn[i].x * world - shift.x(),
                         track.drawn[i].y * world - shift.y());
        if (!have) {
            have = true;
            last = at;
            continue;
        }
        // Points within a pixel of the last one kept add nothing a 3.5-pixel line could show.
        if (std::abs(at.x() - last.x()) < 1.0 && std::abs(at.y() - last.y()) < 1.0) {
            continue;
        }
        // A segment wholly outside ends the current run; the next inside segment starts a new run
        // at its own first point.
        if (outside(last, at)) {
            flush();
        } else {
            if (m_scratch.isEmpty()) {
                m_scratch.append(last);
            }
            m_scratch.append(at);
        }
        last = at;
    }
    flush();
    // A track of a single point is shown as a dot of radius 2.5.
    if (have && track.drawn.size() - start == 1) {
        painter.setPen(QPen(kTrackColour, kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        painter.setBrush(kTrackColour);
        painter.drawEllipse(last, 2.5, 2.5);
        painter.setBrush(Qt::NoBrush);
        m_layerInk |= QRectF(last - QPointF(5, 5), QSizeF(10, 10)).toAlignedRect();
    }
}

void MapView::drawVehicle(QPainter &painter, const Vehicle &vehicle)
{
    const QPointF at = toView(vehicle.position);
    // Markers far outside the view are skipped. The margin is wider horizontally because the label
    // extends to the right of the marker.
    if (!rect().adjusted(-300, -100, 300, 100).contains(at.toPoint())) {
        return;
    }
    // An arrow pointing north, turned clockwise by the sector.
    static const QPointF kArrow[] = {{0, -15}, {10, 11}, {0, 5}, {-10, 11}};
    painter.save();
    painter.translate(at);
    // With y pointing down, a positive rotation turns clockwise, 45 degrees per sector.
    painter.rotate(vehicle.sector * 45.0);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kMarkerColour);
    painter.drawPolygon(kArrow, 4);
    painter.restore();

    QStringList lines;
    for (const QString &line : {vehicle.name, vehicle.text, vehicle.secondText}) {
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    if (lines.isEmpty()) {
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(12);
    QFont bold = font;
    bold.setBold(true);
    // All lines are measured in bold, so the box fits the widest line in either font.
    const QFontMetrics metrics(bold);
    int textWidth = 0;
    for (const QString &line : lines) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    }
    const int lineHeight = metrics.height();
    // The label box starts 17 pixels right of and 10 pixels above the vehicle's point.
    const QRectF box(at.x() + 17, at.y() - 10, textWidth + 12, lineHeight * lines.size() + 6);
    painter.setPen(QPen(QColor(0x8a, 0x90, 0x99), 1));
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(kTextColour);
    for (int i = 0; i < lines.size(); ++i) {
        // The first line is bold only when it is the vehicle's name.
        painter.setFont(i == 0 && !vehicle.name.isEmpty() ? bold : font);
        painter.drawText(
                QRectF(box.left() + 6, box.top() + 3 + i * lineHeight, textWidth + 2, lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}

void MapView::drawScaleBar(QPainter &painter)
{
    // Metres per pixel at the centre's latitude: the circumference, shortened by the cosine of the
    // latitude, over the world's width in pixels.
    const double metresPerPixel = kEarthCircumferenceM *
                                  std::cos(centerLatitude() * std::numbers::pi / 180.0) /
                                  worldPixels(m_zoom);
    // Written as a negation so that both NaN and zero, as at the poles, skip the bar.
    if (!(metresPerPixel > 0)) {
        return;
    }
    constexpr double kMaxBarPixels = 110;
    double metres = 1;
    // Picks the largest length from 1, 2 or 5 times a power of ten that fits in 110 pixels. For
    // example, at 3 m per pixel, 200 m at about 67 pixels is chosen, since 500 m would take 167.
    for (double decade = 1; decade < 2e7; decade *= 10) {
        for (double factor : {1.0, 2.0, 5.0}) {
            if (decade * factor / metresPerPixel <= kMaxBarPixels) {
                metres = decade * factor;
            }
        }
    }
    const double pixels = metres / metresPerPixel;
    // Lengths from 1000 m up are shown in km; for example, 2000 becomes "2 km".
    const QString label = metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000)
                                         : QStringLiteral("%1 m").arg(metres);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const double left = 12;
    const double base = height() - 12.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawRect(QRectF(left - 4, base - 18, pixels + 8, 22));
    painter.setPen(QPen(QColor(0x30, 0x34, 0x3a), 1.5));
    const QPointF line[] = {
            {left, base - 5}, {left, base}, {left + pixels, base}, {left + pixels, base - 5}};
    painter.drawPolyline(line, 4);
    painter.drawText(QRectF(left, base - 18, pixels, 13), Qt::AlignCenter, label);
}

void MapView::drawAttribution(QPainter &painter)
{
    if (m_source.attribution.isEmpty()) {
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(m_source.attribution) + 10;
    // The attribution sits in the bottom-right corner.
    const QRect box(width() - w, height() - metrics.height() - 4, w, metrics.height() + 4);
    painter.fillRect(box, QColor(255, 255, 255, 190));
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(box, Qt::AlignCenter, m_source.attribution);
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can bring new tiles into view; a new size also makes updateTrackLayer rebuild the
    // layer.
    viewChanged();
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a drag or a click.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->position();
    m_lastPos = event->position();
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        return;
    }
    const QPointF pos = event->position();
    // Until the threshold is crossed, nothing moves. The first move then applies the whole
    // distance from the press, so the map stays under the cursor.
    if (!m_dragging && (pos - m_pressPos).manhattanLength() < kDragThreshold) {
        return;
    }
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
    const double world = worldPixels(m_zoom);
    const QPointF delta = pos - m_lastPos;
    m_lastPos = pos;
    m_center.x = m_center.x - delta.x() / world;
    // The longitude wraps into [0, 1).
    m_center.x -= std::floor(m_center.x);
    m_center.y = std::clamp(m_center.y - delta.y() / world, 0.0, 1.0);
    viewChanged();
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release without a matching press is ignored.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        // A drag that ends is not treated as a click.
        unsetCursor();
        return;
    }
    // A click: on a marker it selects the vehicle, elsewhere it closes the popup.
    const int id = vehicleAt(event->position());
    if (id >= 0) {
        selectVehicle(id);
    } else {
        m_selected = -1;
        m_popup->hide();
    }
}

void MapView::wheelEvent(QWheelEvent *event)
{
    // Partial wheel deltas add up; 120 units make one zoom step. For example, 40 + 40 + 50 gives
    // one step and keeps 10, and -130 gives -1 and keeps -10.
    m_wheelAngle += event->angleDelta().y();
    const int steps = m_wheelAngle / 120;
    if (steps != 0) {
        m_wheelAngle -= steps * 120;
        // Zooms about the cursor, so the point under it stays in place.
        zoomAbout(m_zoom + steps, event->position());
    }
    // Accepted, so the wheel event does not reach the host.
    event->accept();
}

} // namespace tsr::map
