#include "TileLoader.h"

#include "TileFetch.h"
#include "map_geo.h"
#include "tile_decode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORVENIL_VERSION
#define ORVENIL_VERSION "0"
#endif

namespace tsr::map {

namespace {

// Tile servers ask their users to keep to a few connections at a time.
constexpr int kMaxRunning = 4;
// More waiting requests than a large screen shows: the view has moved on.
constexpr size_t kLongQueue = 48;
// A larger file or answer is not a tile.
constexpr qint64 kMaxTileBytes = TileFetch::kMaxBodyBytes;

QString tilePath(quint64 key)
{
    return QStringLiteral("%1/%2/%3.png").arg(tileZ(key)).arg(tileX(key)).arg(tileY(key));
}

// The bytes of a tile file, or nothing. Only a regular file of tile size is read: the folder is
// the user's, and a pipe, a device or a link to one named like a tile would otherwise block the
// loader for ever or feed it without end. The open does not wait, and the type is taken from
// what was opened, not from the name, which may change meanwhile.
QByteArray readTileFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray bytes;

    struct stat info {};

    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        info.st_size <= kMaxTileBytes) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n =
                    ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += n;
        }
        // Cut while being read: what was read is no whole tile.
        if (got != bytes.size()) {
            bytes.clear();
        }
    }
    ::close(fd);
    return bytes;
}

} // namespace

TileLoader::TileLoader(MapSource source, QString cacheFolder)
    : m_source(std::move(source))
    , m_cacheFolder(std::move(cacheFolder))
{}

TileLoader::~TileLoader() = default;

void TileLoader::request(quint64 key)
{
    bool queue = false;
    {
        std::lock_guard lock(m_lock);
        m_waiting.push_back(key);
        queue = !m_pumpQueued;
        m_pumpQueued = true;
    }
    if (queue) {
        QMetaObject::invokeMethod(this, &TileLoader::pump, Qt::QueuedConnection);
    }
}

QList<quint64> TileLoader::dropUnwanted(const QSet<quint64> &wanted)
{
    QList<quint64> dropped;
    std::lock_guard lock(m_lock);
    if (m_waiting.size() <= kLongQueue) {
        return dropped;
    }
    std::deque<quint64> kept;
    for (quint64 key : m_waiting) {
        if (wanted.contains(key)) {
            kept.push_back(key);
        } else {
            dropped.append(key);
        }
    }
    m_waiting.swap(kept);
    return dropped;
}

void TileLoader::stop()
{
    std::lock_guard lock(m_lock);
    m_stopping = true;
    m_waiting.clear();
}

int TileLoader::serverRequests() const
{
    std::lock_guard lock(m_lock);
    return m_serverRequests;
}

void TileLoader::pump()
{
    for (;;) {
        quint64 key = 0;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping || m_waiting.empty() || m_running >= kMaxRunning) {
                m_pumpQueued = false;
                return;
            }
            key = m_waiting.front();
            m_waiting.pop_front();
        }
        startRequest(key);
    }
}

void TileLoader::startRequest(quint64 key)
{
    if (!m_cacheFolder.isEmpty()) {
        const QImage cached = decodeTile(readTileFile(cacheFile(key)));
        if (!cached.isNull()) {
            emit tileLoaded(key, cached, true);
            return;
        }
    }
    if (!m_source.tileFolder.isEmpty()) {
        const QImage tile =
                decodeTile(readTileFile(m_source.tileFolder + QLatin1Char('/') + tilePath(key)));
        emit tileLoaded(key, tile, !tile.isNull());
        return;
    }
    if (m_source.urlTemplate.isEmpty()) {
        emit tileLoaded(key, QImage(), false);
        return;
    }
    QString address = m_source.urlTemplate;
    address.replace(QLatin1String("{z}"), QString::number(tileZ(key)));
    address.replace(QLatin1String("{x}"), QString::number(tileX(key)));
    address.replace(QLatin1String("{y}"), QString::number(tileY(key)));
    auto *fetch = new TileFetch(QUrl(address), QByteArrayLiteral("Tessaro/" ORVENIL_VERSION " map"),
                                this);
    {
        std::lock_guard lock(m_lock);
        ++m_running;
        ++m_serverRequests;
    }
    connect(fetch, &TileFetch::finished, this,
            [this, fetch, key](const QByteArray &bytes, bool ok) {
                fetchFinished(fetch, key, bytes, ok);
            });
    fetch->start();
}

void TileLoader::fetchFinished(TileFetch *fetch, quint64 key, const QByteArray &bytes, bool ok)
{
    fetch->deleteLater();
    bool stopping = false;
    {
        std::lock_guard lock(m_lock);
        --m_running;
        stopping = m_stopping;
    }
    // A map that is closing waits for no tile.
    if (stopping) {
        return;
    }
    const QImage tile = ok ? decodeTile(bytes) : QImage();
    if (!tile.isNull()) {
        writeCache(key, bytes);
    }
    emit tileLoaded(key, tile, !tile.isNull());
    // The next request starts from the event loop, never from within a fetch's end.
    QMetaObject::invokeMethod(this, &TileLoader::pump, Qt::QueuedConnection);
}

QString TileLoader::cacheFile(quint64 key) const
{
    return m_cacheFolder + QLatin1Char('/') + tilePath(key);
}

void TileLoader::writeCache(quint64 key, const QByteArray &bytes) const
{
    if (m_cacheFolder.isEmpty()) {
        return;
    }
    const QString path = cacheFile(key);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return;
    }
    // Written under a temporary name and renamed: a reader never sees half a tile, and whatever
    // had the tile's name (a link, a pipe) is replaced, never written through.
    QTemporaryFile file(QFileInfo(path).absolutePath() + QStringLiteral("/.tile-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        return;
    }
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData()) == 0) {
        file.setAutoRemove(false);
    }
}

} // namespace tsr::map
