// Fetches map tiles off the user-interface thread: the disk cache first, then the tile folder or
// the tile server. Lives in its own thread; tiles come back by the queued signal tileLoaded,
// decoded. A server's tiles are asked a few at a time, each by a TileFetch that reads the answer
// as it arrives and gives it up once it is no tile (too large, too slow), so whatever a server
// sends, the memory held stays small; each tile's decoding is bounded (tile_decode.h), so no
// tile costs much more than another; ending the thread drops every request at once.
#pragma once

#include "map_config.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

#include <deque>
#include <mutex>

namespace tsr::map {

class TileFetch;

class TileLoader : public QObject {
    Q_OBJECT

public:
    // cacheFolder: where server tiles are kept ({z}/{x}/{y}.png below it); empty for none.
    TileLoader(MapSource source, QString cacheFolder);
    ~TileLoader() override;

    // Any thread: asks for a tile once; tileLoaded answers it.
    void request(quint64 key);
    // Any thread: when more requests wait than a screen can use, forgets the waiting ones not in
    // wanted and returns them (they are never answered).
    QList<quint64> dropUnwanted(const QSet<quint64> &wanted);

    // Any thread: answers nothing more; the tile being read, if any, is the last. For the owner
    // before it ends the loader's thread.
    void stop();

    // Requests sent to the tile server so far (tests and the benchmark).
    int serverRequests() const;

signals:
    // The tile, or a null image with ok false when it could not be had.
    void tileLoaded(quint64 key, const QImage &image, bool ok);

private slots:
    void pump();

private:
    void startRequest(quint64 key);
    void fetchFinished(TileFetch *fetch, quint64 key, const QByteArray &bytes, bool ok);
    QString cacheFile(quint64 key) const;
    void writeCache(quint64 key, const QByteArray &bytes) const;

    // Immutable after construction:
    const MapSource m_source;
    const QString m_cacheFolder;

    // Guarded by m_lock:
    mutable std::mutex m_lock;
    std::deque<quint64> m_waiting;
    bool m_pumpQueued = false;
    bool m_stopping = false;
    int m_serverRequests = 0;

    // Loader thread only (the fetches are its children):
    int m_running = 0;
};

} // namespace tsr::map
