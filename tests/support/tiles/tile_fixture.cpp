/*
 * Map tiles and a local HTTP tile server for tests. Each tile picture is a colour field labelled
 * z/x/y. A tile can be encoded as an ordinary PNG or JPEG through Qt, as a hand-built PNG of a
 * chosen colour type, depth and interlace, or in damaged and oversized forms: PNGs whose zero data
 * inflates to a given size, JPEGs that declare another size, JPEGs with repeated scans. writeTiles
 * lays tiles out as folder/z/x/y.png. TileServer runs a Worker on its own thread that serves those
 * files or a behaviour picked by the Answer mode. It shares counters through atomics, and the body
 * and last User-Agent through a mutex.
 */
#include "tile_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include <zlib.h>

namespace tsr::test {

// Web Mercator with 256-pixel tiles: n is the world's width in pixels at zoom z. Longitude 0 and
// latitude 0 at z 0 give (128, 128), the middle of the one tile.
QPointF worldPixel(double longitude, double latitude, int z)
{
    const double n = 256.0 * (1 << z);
    const double phi = latitude * std::numbers::pi / 180.0;
    return {(longitude + 180.0) / 360.0 * n,
            (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / std::numbers::pi) / 2.0 * n};
}

QColor tileColour(int z, int x, int y)
{
    // Steps of 259 and 121 degrees of hue between horizontal and vertical neighbours.
    const int hue = int((qint64(x) * 7 + qint64(y) * 13 + qint64(z) * 3) * 37 % 360);
    // Neighbours differ by 1 (across) or 2 (down) in x + 2y mod 3, so for non-negative x and y the
    // value steps among 170, 200 and 230 and neighbours also differ in brightness.
    const int value = 170 + int((qint64(x) + 2 * qint64(y)) % 3) * 30;
    // Whole 8-bit channels, as a tile file holds them.
    return QColor(QColor::fromHsv(hue, 150, value).rgb());
}

namespace {

QImage tileImage(int z, int x, int y)
{
    // The fill is the tile's colour; the label reads like 3/4/5, and the one-pixel border marks
    // the tile's edge.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(tileColour(z, x, y));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(6, 4, 244, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    painter.drawRect(0, 0, 255, 255);
    return image;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    // PNG stores its lengths, sizes and sums big-endian.
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A zlib stream of count zeros, made quickly however long: the compressor's state is reset
// after every mebibyte, so each further mebibyte compresses to the same bytes, which are
// repeated; the stream then ends with an empty last block and the check sum of the zeros.
QByteArray zlibZeros(qint64 count)
{
    constexpr qint64 kPiece = 1024 * 1024;
    // At most a mebibyte of zeros, reused as the input of every piece.
    const QByteArray zeros(int(std::min(count, kPiece)), '\0');
    z_stream stream{};
    // An empty array when zlib cannot start.
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    // Z_FULL_FLUSH ends each piece on a byte boundary and forgets the history, so equal pieces
    // after the first compress to equal bytes. The loop goes on while the output buffer came back
    // full, since more may be pending, or while input is left.
    const auto compress = [&](qint64 n) {
        QByteArray out;
        char buffer[16 * 1024];
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        stream.avail_in = uInt(n);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, Z_FULL_FLUSH);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || stream.avail_in > 0);
        return out;
    };
    qint64 left = count;
    QByteArray out = compress(std::min(left, kPiece)); // with the stream's head
    left -= std::min(left, kPiece);
    // For 3.5 MiB: the first mebibyte carries the head, left is 2.5 MiB, one further mebibyte is
    // compressed once and appended twice, and the last 0.5 MiB is compressed alone.
    if (left >= kPiece) {
        const QByteArray again = compress(kPiece);
        for (; left >= kPiece; left -= kPiece) {
            out += again;
        }
    }
    if (left > 0) {
        out += compress(left);
    }
    // The stream is never finished through zlib; its last block and sum are appended by hand
    // below.
    deflateEnd(&stream);
    // Last block, fixed codes, nothing but its end; then Adler-32 of zeros: 1 and the count.
    out += QByteArray("\x03\x00", 2);
    // The Adler-32 high half is the count mod 65521. For 65 536 zeros that is 15, giving
    // 0x000F0001.
    out += be32(quint32((count % 65521) << 16 | 1));
    return out;
}

} // namespace

// Qt's own PNG writer, into the byte array through the buffer.
QByteArray tilePng(int z, int x, int y)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tileImage(z, x, y).save(&buffer, "PNG");
    return bytes;
}

QByteArray tilePngAs(int z, int x, int y, int colourType, int depth, bool interlaced)
{
    const QImage image = tileImage(z, x, y);
    const QRgb plain = tileColour(z, x, y).rgb();
    // Colour type 2 has three samples and type 6 has four. Any other type has one: for type 3, a
    // palette index that is 0 for pixels of the fill colour and 1 for the label and border;
    // otherwise the red value.
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    // The samples of one pixel, each of depth bits.
    const auto samples = [&](int px, int py) -> std::array<int, 4> {
        const QRgb rgb = image.pixel(px, py);
        if (colourType == 3) {
            return {rgb == plain ? 0 : 1};
        }
        // Scaling by 257 maps 255 to 65535 at 16 bits.
        const int scale = depth == 16 ? 257 : 1;
        return {qRed(rgb) * scale, qGreen(rgb) * scale, qBlue(rgb) * scale, 255 * scale};
    };

    // Adam7's passes, or the whole picture as one.
    struct Pass {
        int x0, y0, dx, dy;
    };

    // Each pass is a start column and row, then column and row steps; without interlace a single
    // pass covers every pixel.
    const std::vector<Pass> passes =
            interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                       : std::vector<Pass>{{0, 0, 1, 1}};
    QByteArray raw;
    for (const Pass &pass : passes) {
        for (int py = pass.y0; py < 256; py += pass.dy) {
            raw += '\0'; // no filter
            int bits = 0;
            int used = 0;
            for (int px = pass.x0; px < 256; px += pass.dx) {
                const auto values = samples(px, py);
                for (int c = 0; c < channels; ++c) {
                    if (depth == 16) {
                        raw += char(values[c] >> 8);
                        raw += char(values[c] & 0xFF);
                        continue;
                    }
                    // Depths under 8 pack samples high bits first. At depth 2, a row of three
                    // samples leaves used at 6, so the byte is shifted left by 2 below.
                    bits = bits << depth | values[c];
                    used += depth;
                    if (used == 8) {
                        raw += char(bits);
                        bits = used = 0;
                    }
                }
            }
            if (used > 0) {
                raw += char(bits << (8 - used));
            }
        }
    }
    // compressBound gives the worst-case size; the array is then cut to what compress2 wrote.
    QByteArray packed(int(compressBound(uLong(raw.size()))), '\0');
    uLongf packedBytes = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedBytes,
              reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), 9);
    packed.resize(qsizetype(packedBytes));
    QByteArray header = be32(256) + be32(256);
    header += char(depth);
    header += char(colourType);
    header += QByteArray(2, '\0'); // deflate, adaptive filters
    header += char(interlaced ? 1 : 0);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    // The palette has two entries: the fill colour and black.
    if (colourType == 3) {
        png += pngChunk("PLTE", QByteArray(1, char(qRed(plain))) + char(qGreen(plain)) +
                                        char(qBlue(plain)) + QByteArray(3, '\0'));
    }
    return png + pngChunk("IDAT", packed) + pngChunk("IEND", {});
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray body = type + data;
    // crc32(0, nullptr, 0) is zlib's starting value. The sum covers type and data, not the length.
    const auto sum = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(body.data()),
                           uInt(body.size()));
    return be32(quint32(data.size())) + body + be32(quint32(sum));
}

// The declared size and the data may disagree. A matching picture needs height × (width + 1)
// bytes, one filter byte per row: 65 792 for 256 × 256.
QByteArray zeroPng(int width, int height, qint64 inflatedBytes)
{
    // 8-bit grey, no interlace.
    const QByteArray header =
            be32(quint32(width)) + be32(quint32(height)) + QByteArray("\x08\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", zlibZeros(inflatedBytes)) + pngChunk("IEND", {});
}

QByteArray compressedTextChunk(qint64 inflatedBytes)
{
    // Keyword, separator, compression method 0, then the compressed text.
    return pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zlibZeros(inflatedBytes));
}

QByteArray insertBeforeImageData(const QByteArray &png, const QByteArray &chunks)
{
    // IDAT's type follows its 4-byte length.
    const qsizetype at = png.indexOf("IDAT") - 4;
    return at < 8 ? QByteArray() : png.left(at) + chunks + png.mid(at);
}

QByteArray tileJpeg(int z, int x, int y, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(tileImage(z, x, y));
    return bytes;
}

QByteArray jpegDeclaring(const QByteArray &jpeg, int width, int height)
{
    QByteArray out = jpeg;
    // The frame header: marker, length, precision, then height and width.
    for (const char *sof : {"\xFF\xC0", "\xFF\xC2"}) {
        const qsizetype at = out.indexOf(sof);
        if (at >= 0 && at + 9 <= out.size()) {
            qToBigEndian(quint16(height), out.data() + at + 5);
            qToBigEndian(quint16(width), out.data() + at + 7);
            return out;
        }
    }
    return {};
}

QByteArray jpegWithRepeatedScans(const QByteArray &progressiveJpeg, qint64 totalBytes)
{
    // The last scan runs from the last SOS marker up to EOI. It is repeated while one more copy
    // stays under totalBytes, then the end is put back.
    const qsizetype last = progressiveJpeg.lastIndexOf("\xFF\xDA");
    const qsizetype end = progressiveJpeg.lastIndexOf("\xFF\xD9");
    if (last < 0 || end < last) {
        return {};
    }
    const QByteArray scan = progressiveJpeg.mid(last, end - last);
    QByteArray out = progressiveJpeg.left(end);
    while (out.size() + scan.size() < totalBytes) {
        out += scan;
    }
    return out + progressiveJpeg.mid(end);
}

// x and y ranges include both ends, and every file is named .png whatever the callback returns.
// The first failure stops the writing and leaves the files already written.
bool writeTiles(const QString &folder, int z, int x0, int x1, int y0, int y1,
                const std::function<QByteArray(int z, int x, int y)> &file)
{
    for (int x = x0; x <= x1; ++x) {
        const QString column = QStringLiteral("%1/%2/%3").arg(folder).arg(z).arg(x);
        if (!QDir().mkpath(column)) {
            return false;
        }
        for (int y = y0; y <= y1; ++y) {
            QFile out(QStringLiteral("%1/%2.png").arg(column).arg(y));
            const QByteArray bytes = file(z, x, y);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
                return false;
            }
        }
    }
    return true;
}

bool writeTiles(const QString &folder, int z, int x0, int x1, int y0, int y1)
{
    return writeTiles(folder, z, x0, x1, y0, y1, tilePng);
}

// Lives in the server's thread.
class TileServer::Worker : public QObject {
public:
    explicit Worker(TileServer &owner)
        : m_owner(owner)
    {}

    quint16 listen()
    {
        // Port 0 lets the system pick one. A failed listen answers 0, which start reports as
        // false.
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            return 0;
        }
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Parenting to the worker deletes leftover sockets with it when the thread finishes.
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                const int open = ++m_owner.m_open;
                int most = m_owner.m_mostOpen;
                // compare_exchange_weak reloads most on failure, so the loop ends once the peak is
                // at least open.
                while (open > most && !m_owner.m_mostOpen.compare_exchange_weak(most, open)) {
                }
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
                // A disconnect deletes the socket. Its destroyed handler then lowers the open
                // count and drops its per-socket state, using the pointer only as a key.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QObject::destroyed, this, [this, socket] {
                    --m_owner.m_open;
                    m_buffers.remove(socket);
                    m_sent.remove(socket);
                });
            }
        });
        return m_server->serverPort();
    }

private:
    void onRead(QTcpSocket *socket)
    {
        // Bytes gather until the blank line that ends the head; a head still open past 64 KiB
        // aborts the socket. A request body is not read.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > 64 * 1024) {
                socket->abort();
            }
            return;
        }
        const QByteArray head = buffer.left(end);
        m_buffers.remove(socket);
        // Every complete head counts, also one answered endlessly or by dripping.
        ++m_owner.m_requests;
        QByteArray agent;
        for (const QByteArray &line : head.split('\n')) {
            // The match ignores case, and a later User-Agent line wins. A request without one
            // stores an empty agent.
            if (line.toLower().startsWith("user-agent:")) {
                agent = line.mid(11).trimmed();
            }
        }
        {
            std::lock_guard lock(m_owner.m_lock);
            m_owner.m_userAgent = agent;
        }
        const QByteArray requestLine = head.left(head.indexOf('\r'));
        switch (m_owner.m_answer.load()) {
        case Answer::Files:
        case Answer::FilesInChunks:
        case Answer::FilesMoved:
        case Answer::Body:
            break;
        // These modes answer every request alike, whatever its path.
        case Answer::Endless:
        case Answer::EndlessChunked:
            startEndless(socket, m_owner.m_answer == Answer::EndlessChunked);
            return;
        case Answer::Dripping:
            startDripping(socket);
            return;
        }
        const QByteArray answer = answerFor(requestLine);
        QPointer<QTcpSocket> guard(socket);
        // The socket may be gone when the delay ends; the guard then skips the answer.
        QTimer::singleShot(m_owner.m_delayMs.load(), this, [guard, answer] {
            if (guard) {
                guard->write(answer);
                guard->disconnectFromHost();
            }
        });
    }

    void send(QTcpSocket *socket, const QByteArray &bytes)
    {
        socket->write(bytes);
        // m_sent counts a socket's bytes, headers included; m_largestAnswer keeps the peak over
        // all sockets.
        const qint64 sent = m_sent[socket] += bytes.size();
        qint64 largest = m_owner.m_largestAnswer;
        while (sent > largest && !m_owner.m_largestAnswer.compare_exchange_weak(largest, sent)) {
        }
    }

    // Sends a piece whenever little is left to send, so the server's own memory stays small
    // while the body goes out as fast as the client takes it.
    void startEndless(QTcpSocket *socket, bool chunked)
    {
        send(socket, chunked ? QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                                 "Transfer-Encoding: chunked\r\n\r\n")
                             : QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                                 "Connection: close\r\n\r\n"));
        QByteArray piece(64 * 1024, 'x');
        if (chunked) {
            // Hex 10000 is 65 536, the piece's length.
            piece = QByteArrayLiteral("10000\r\n") + piece + QByteArrayLiteral("\r\n");
        }
        const auto feed = [this, socket, piece] {
            // About four pieces are kept queued, and each bytesWritten runs feed again. Sending
            // ends at kEndlessBytes, or the socket is aborted after kEndlessMs.
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 4 * piece.size()) {
                if (m_sent.value(socket) >= kEndlessBytes) {
                    socket->disconnectFromHost();
                    return;
                }
                send(socket, piece);
            }
        };
        // With the socket as context, the connection ends with the socket.
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        QTimer::singleShot(kEndlessMs, socket, [socket] { socket->abort(); });
        feed();
    }

    void startDripping(QTcpSocket *socket)
    {
        send(socket, QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                       "Content-Length: 20000\r\n\r\n"));
        // One byte per tick, far below the length promised, until kDripMs aborts the socket.
        auto *drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [this, socket] { send(socket, "x"); });
        drip->start(m_owner.m_dripIntervalMs.load());
        QTimer::singleShot(kDripMs, socket, [socket] { socket->abort(); });
    }

    QByteArray answerFor(const QByteArray &requestLine) const
    {
        // Only GET lines match: an optional /moved prefix, then z, x and y.
        static const QRegularExpression kGet(
                QStringLiteral("^GET (/moved)?/(\\d+)/(\\d+)/(\\d+)\\.png "));
        const auto match = kGet.match(QString::fromLatin1(requestLine));
        const Answer mode = m_owner.m_answer;
        QByteArray status = "404 Not Found";
        QByteArray body;
        // A failing server answers 500 whatever the mode; Body mode ignores the path.
        if (m_owner.m_failing) {
            status = "500 Internal Server Error";
        } else if (mode == Answer::Body) {
            std::lock_guard lock(m_owner.m_lock);
            body = m_owner.m_body;
            status = "200 OK";
        } else if (match.hasMatch() && mode == Answer::FilesMoved && match.captured(1).isEmpty()) {
            // Moved to a place below the same server, named relative to the server.
            return "HTTP/1.1 301 Moved Permanently\r\nLocation: /moved" +
                   requestLine.mid(4, requestLine.lastIndexOf(' ') - 4) +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else if (match.hasMatch()) {
            QFile file(QStringLiteral("%1/%2/%3/%4.png")
                               .arg(m_owner.m_folder, match.captured(2), match.captured(3),
                                    match.captured(4)));
            // A missing file keeps the 404 and an empty body.
            if (file.open(QIODevice::ReadOnly)) {
                body = file.readAll();
                status = "200 OK";
            }
        }
        // An empty body, as with 404 or 500, is sent with a length even in this mode.
        if (mode == Answer::FilesInChunks && !body.isEmpty()) {
            // Uneven chunks, one with an extension, and a trailer after the last.
            QByteArray chunks;
            // Chunk sizes run 1, 4, 13, 40, 121… and the last is cut to what is left. A 20-byte
            // body goes out as 1, 4, 13 and 2 bytes, the 4 with the extension.
            for (qsizetype at = 0, n = 1; at < body.size(); at += n, n = n * 3 + 1) {
                const QByteArray piece = body.mid(at, n);
                chunks += QByteArray::number(piece.size(), 16) + (n == 4 ? ";part=2" : "") +
                          "\r\n" + piece + "\r\n";
            }
            return "HTTP/1.1 " + status +
                   "\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n"
                   "Connection: close\r\n\r\n" +
                   chunks + "0\r\nX-Trailer: 1\r\n\r\n";
        }
        return "HTTP/1.1 " + status +
               "\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    TileServer &m_owner;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, qint64> m_sent;
};

TileServer::TileServer(QString folder)
    : m_folder(std::move(folder))
{}

TileServer::~TileServer()
{
    stop();
}

bool TileServer::start()
{
    // A second start only reports how the first went.
    if (m_thread) {
        return m_port != 0;
    }
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("tile server"));
    m_worker = new Worker(*this);
    m_worker->moveToThread(m_thread.get());
    // The worker is deleted in its own thread after the loop ends, which is why stop just forgets
    // the pointer.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    quint16 port = 0;
    // The blocking call runs listen in the server thread and waits, so the QTcpServer is made
    // there and port is set before it is read.
    QMetaObject::invokeMethod(
            m_worker, [&] { port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    m_port = port;
    return m_port != 0;
}

void TileServer::stop()
{
    if (!m_thread) {
        return;
    }
    // wait returns only once the thread is done, so the worker and its sockets are gone before the
    // QThread is reset.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_worker = nullptr;
}

QString TileServer::urlTemplate() const
{
    // Before a successful start the port is 0.
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_port);
}

void TileServer::setBody(const QByteArray &body)
{
    // The server thread reads the body under the same lock in answerFor.
    std::lock_guard lock(m_lock);
    m_body = body;
}

QByteArray TileServer::lastUserAgent() const
{
    std::lock_guard lock(m_lock);
    return m_userAgent;
}

} // namespace tsr::test
