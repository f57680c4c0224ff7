// The map view: a child of the host window that fills it, showing 256-pixel Web Mercator tiles
// with a grid, a scale bar, tracks, vehicle markers with their texts and popup, and a toolbar.
// User-interface thread only; tiles arrive from a TileLoader thread.
#pragma once

#include "map_config.h"
#include "map_geo.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QWidget>

#include <map>
#include <vector>

class QLabel;
class QToolButton;

namespace tsr::map {

class MapPopup;
class TileLoader;

// The marker callback of the C interface: (0, decimal type text, 0, 0, context).
using MarkerCallback = int (*)(int, const char *, int, int, void *);

class MapView : public QWidget {
    Q_OBJECT
    // Read by tests and tools through the object's properties.
    Q_PROPERTY(int zoom READ zoom)
    Q_PROPERTY(double centerLongitude READ centerLongitude)
    Q_PROPERTY(double centerLatitude READ centerLatitude)
    Q_PROPERTY(QString noteText READ noteText)
    Q_PROPERTY(bool loadComplete READ isLoadComplete)
    Q_PROPERTY(int serverRequests READ serverRequests)
    Q_PROPERTY(int tilesPending READ tilesPending)

public:
    // source: the type's tiles (may have none); types: every type of the settings file, for the
    // type page. The view fills host at once.
    MapView(QWidget *host, MapSource source, QList<MapSource> types, int zoom, double longitude,
            double latitude);
    ~MapView() override;

    void fitToHost();
    void setCenter(double longitude, double latitude, int zoom);

    int zoom() const { return m_zoom; }

    double centerLongitude() const { return longitudeOf(m_center.x); }

    double centerLatitude() const { return latitudeOf(m_center.y); }

    // True once the first view's tiles have all arrived or failed (at once without a source).
    bool isLoadComplete() const { return m_firstView.isEmpty(); }

    // The note shown over the map, empty when none is shown.
    QString noteText() const;
    int serverRequests() const;

    // Tiles asked of the loader and not answered yet.
    int tilesPending() const { return int(m_inFlight.size()); }

    void setMarkerCallback(void *context, MarkerCallback callback);
    void showToolbar(bool show);

    // True while a call out of the library (the marker callback) is running from this view.
    bool isCallingOut() const { return m_callingOut; }

    bool insertVehicle(int id);
    bool setVehicleName(int id, const QString &name);
    bool updateVehicle(int id, double longitude, double latitude, int sector, const QString &text,
                       const QString &secondText, const QString &popup);
    bool selectVehicle(int id);
    bool deleteVehicle(int id);

    void insertTrack(int id);
    bool pushTrackPoint(int id, double longitude, double latitude);
    bool drawTrackPoints(int id);
    bool deleteTrack(int id);

    // Draws everything but the child widgets (toolbar, popup) into painter over rect (the view's
    // own coordinates); paintEvent uses it, and so does the benchmark.
    void render(QPainter &painter, const QRect &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private slots:
    void onTileLoaded(quint64 key, const QImage &image, bool ok);

private:
    struct Vehicle {
        QString name;
        QString text;
        QString secondText;
        QString popup;
        WorldPoint position;
        int sector = 0;
        bool placed = false;
    };

    struct Track {
        // Projected points: a redraw only scales and shifts them.
        std::vector<WorldPoint> drawn;
        std::vector<WorldPoint> pending;
        // How many of drawn the track layer shows.
        size_t layered = 0;
    };

    // The world pixel at the view's top-left corner (whole pixels, so tiles sit on pixels).
    QPoint origin() const;
    QPointF toView(WorldPoint point) const;
    void viewChanged();
    void requestVisibleTiles();
    QSet<quint64> visibleTiles() const;
    void zoomAbout(int zoom, QPointF viewPoint);
    void buildToolbar();
    void pickType(int type);
    void placePopup();
    int vehicleAt(QPointF viewPoint) const;

    void drawTiles(QPainter &painter, const QRect &rect);
    void drawGrid(QPainter &painter);
    void drawTracks(QPainter &painter);
    void updateTrackLayer();
    void strokeTrack(QPainter &painter, const Track &track, size_t from);
    void drawVehicle(QPainter &painter, const Vehicle &vehicle);
    void drawScaleBar(QPainter &painter);
    void drawAttribution(QPainter &painter);
    // Shows or hides the note over the map as noteText() says.
    void updateNote();

    const MapSource m_source;
    const QList<MapSource> m_types;

    WorldPoint m_center;
    int m_zoom = 16;

    QThread m_loaderThread;
    TileLoader *m_loader = nullptr;
    QCache<quint64, QImage> m_tiles;
    QSet<quint64> m_inFlight;
    // Tiles that could not be had, with the time (ms since the epoch) they failed.
    QHash<quint64, qint64> m_failed;
    QSet<quint64> m_firstView;

    std::map<int, Vehicle> m_vehicles;
    std::map<int, Track> m_tracks;
    int m_selected = -1;
    MapPopup *m_popup = nullptr;
    // The note over the map: a child of its own, marked as being for the screen only.
    QLabel *m_note = nullptr;

    QWidget *m_toolbar = nullptr;
    void *m_callbackContext = nullptr;
    MarkerCallback m_callback = nullptr;
    bool m_callingOut = false;

    // Dragging:
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    int m_wheelAngle = 0;

    // The tracks drawn once into a layer a margin larger than the view each way, at m_layerZoom
    // with its corner at the world pixel m_layerOrigin: a repaint or a small move of the view
    // copies it, new points are added to it, and only a zoom, a larger move or a deleted track
    // draws it again.
    static constexpr int kLayerMargin = 256;
    QImage m_trackLayer;
    QPoint m_layerOrigin;
    int m_layerZoom = -1;
    bool m_layerValid = false;
    // Reused by every stroking of a track, so a redraw allocates nothing.
    QPolygonF m_scratch;
    std::vector<QLineF> m_lines;
    std::vector<qsizetype> m_rounded;
    // The part of the layer the tracks were drawn into since it was last cleared.
    QRect m_layerInk;
    std::vector<std::pair<int, int>> m_simplifyStack;
    std::vector<char> m_simplifyKeep;
};

} // namespace tsr::map
