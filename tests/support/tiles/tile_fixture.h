// Map tiles for tests: 256-pixel PNG tiles, each one colour computed from its z/x/y with its
// number written near its top-left corner (the centre stays plain), written into a folder as
// {z}/{x}/{y}.png; and a tile server on 127.0.0.1 that serves such a folder over HTTP.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace tsr::test {

// The pixel of a coordinate in the whole map at zoom z (Web Mercator, 256-pixel tiles): tile
// x/y holds the pixels from 256 * x/y on.
QPointF worldPixel(double longitude, double latitude, int z);
// The plain colour of tile z/x/y; neighbouring tiles differ.
QColor tileColour(int z, int x, int y);
// The PNG file of tile z/x/y.
QByteArray tilePng(int z, int x, int y);
// A PNG of width x height pixels of 8-bit grey whose image data is a zlib stream of inflatedBytes
// zeros, compressed about a thousand to one: from rows of exactly the declared size (width + 1
// bytes a row) to far more than any picture of that size needs.
QByteArray zeroPng(int width, int height, qint64 inflatedBytes);
// The PNG of tile z/x/y in a layout of its own: colour type 2 (RGB) or 6 (RGBA) of 8 or 16 bits,
// or 3 (palette) of 1, 2, 4 or 8 bits with two entries, the tile's colour and black for all else;
// interlaced or not.
QByteArray tilePngAs(int z, int x, int y, int colourType, int depth, bool interlaced);
// A PNG chunk: length, type, data and check sum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);
// A zTXt chunk whose text inflates to inflatedBytes zeros.
QByteArray compressedTextChunk(qint64 inflatedBytes);
// png with chunks (whole, as pngChunk makes them) put in just before its first image data.
QByteArray insertBeforeImageData(const QByteArray &png, const QByteArray &chunks);
// A JPEG of the tile of z/x/y, baseline or progressive.
QByteArray tileJpeg(int z, int x, int y, bool progressive = false);
// jpeg with its frame's declared width and height changed.
QByteArray jpegDeclaring(const QByteArray &jpeg, int width, int height);
// A progressive JPEG whose last scan comes again and again until the file holds about
// totalBytes.
QByteArray jpegWithRepeatedScans(const QByteArray &progressiveJpeg, qint64 totalBytes);
// Writes file(z, x, y) as each tile of zoom z with x in [x0, x1] and y in [y0, y1].
bool writeTiles(const QString &folder, int z, int x0, int x1, int y0, int y1,
                const std::function<QByteArray(int z, int x, int y)> &file);
// Writes the tiles of zoom z with x in [x0, x1] and y in [y0, y1] below folder; false when a
// file could not be written.
bool writeTiles(const QString &folder, int z, int x0, int x1, int y0, int y1);

// Serves folder's {z}/{x}/{y}.png files on 127.0.0.1 from a thread of its own: 200 with the
// file, 404 when there is none, 500 for every request while failing. Each answer can be held
// back by a delay (the server keeps answering others meanwhile). It can also answer as a hostile
// server does, every answer bounded so that it ends by itself: a body without end, sent as fast
// as it is taken (at most kEndlessBytes or kEndlessMs per answer), or a body announced at a
// tile's size that comes one byte every drip interval (at most kDripMs per answer).
class TileServer {
public:
    enum class Answer {
        Files,
        FilesInChunks,  // the same tiles in chunks of uneven sizes
        FilesMoved,     // each tile first moved (301) to /moved/{z}/{x}/{y}.png, served there
        Endless,        // 200 without a length, the body ended by closing (never before the cap)
        EndlessChunked, // 200 in chunks that never end
        Dripping,       // 200 with a length, then a byte at a time
        Body,           // 200 with the body of setBody for every request
    };

    static constexpr qint64 kEndlessBytes = 64 * 1024 * 1024;
    static constexpr int kEndlessMs = 30000;
    static constexpr int kDripMs = 90000;

    explicit TileServer(QString folder);
    ~TileServer();
    TileServer(const TileServer &) = delete;
    TileServer &operator=(const TileServer &) = delete;

    // Listens on a free port; false when it cannot.
    bool start();
    // Closes the port and every connection; requests fail from then on.
    void stop();

    quint16 port() const { return m_port; }

    // http://127.0.0.1:<port>/{z}/{x}/{y}.png
    QString urlTemplate() const;

    void setDelayMs(int delayMs) { m_delayMs = delayMs; }

    void setFailing(bool failing) { m_failing = failing; }

    // For requests made afterwards.
    void setAnswer(Answer answer, int dripIntervalMs = 1000)
    {
        m_answer = answer;
        m_dripIntervalMs = dripIntervalMs;
    }

    // The answer of Answer::Body.
    void setBody(const QByteArray &body);

    int requestCount() const { return m_requests; }

    // Connections open now, the most open at once so far, and the most bytes one answer sent
    // (what the client took before it hung up or the cap ended the answer).
    int openConnections() const { return m_open; }

    int mostOpenAtOnce() const { return m_mostOpen; }

    qint64 largestAnswerBytes() const { return m_largestAnswer; }

    // The User-Agent of the last request.
    QByteArray lastUserAgent() const;

private:
    class Worker;
    friend class Worker;

    const QString m_folder;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_failing{false};
    std::atomic<int> m_requests{0};
    std::atomic<Answer> m_answer{Answer::Files};
    std::atomic<int> m_dripIntervalMs{1000};
    std::atomic<int> m_open{0};
    std::atomic<int> m_mostOpen{0};
    std::atomic<qint64> m_largestAnswer{0};
    mutable std::mutex m_lock;
    QByteArray m_userAgent; // guarded by m_lock
    QByteArray m_body;      // guarded by m_lock
};

} // namespace tsr::test
