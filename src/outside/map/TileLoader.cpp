#include "TileLoader.h"

#include "map_geo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#ifndef ORVENIL_VERSION
#define ORVENIL_VERSION "0"
#endif

namespace tsr::map {

namespace {

// Tile servers ask their users to keep to a few connections at a time.
constexpr int kMaxRunning = 4;
// More waiting requests than a large screen shows: the view has moved on.
constexpr size_t kLongQueue = 48;
constexpr int kTransferTimeoutMs = 15000;
// A tile is a few tens of kilobytes; a much larger answer is not a tile.
constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;

QString tilePath(quint64 key)
{
    return QStringLiteral("%1/%2/%3.png").arg(tileZ(key)).arg(tileX(key)).arg(tileY(key));
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTileBytes) {
        return {};
    }
    return file.readAll();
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
            if (m_waiting.empty() || m_running >= kMaxRunning) {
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
        const QImage cached = decode(readSmallFile(cacheFile(key)));
        if (!cached.isNull()) {
            emit tileLoaded(key, cached, true);
            return;
        }
    }
    if (!m_source.tileFolder.isEmpty()) {
        const QImage tile =
                decode(readSmallFile(m_source.tileFolder + QLatin1Char('/') + tilePath(key)));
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
    if (m_network == nullptr) {
        m_network = new QNetworkAccessManager(this);
    }
    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Tessaro/" ORVENIL_VERSION " map"));
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    {
        std::lock_guard lock(m_lock);
        ++m_running;
        ++m_serverRequests;
    }
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, key] { replyFinished(reply, key); });
}

void TileLoader::replyFinished(QNetworkReply *reply, quint64 key)
{
    reply->deleteLater();
    {
        std::lock_guard lock(m_lock);
        --m_running;
    }
    QImage tile;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        const QByteArray bytes = reply->read(kMaxTileBytes);
        tile = decode(bytes);
        if (!tile.isNull()) {
            writeCache(key, bytes);
        }
    }
    emit tileLoaded(key, tile, !tile.isNull());
    pump();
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
    // Written under a temporary name and renamed: a reader never sees half a tile.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.commit();
    }
}

QImage TileLoader::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(bytes) || image.width() != kTileSize || image.height() != kTileSize) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace tsr::map
