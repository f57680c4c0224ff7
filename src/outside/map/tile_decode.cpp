#include "tile_decode.h"

#include "map_geo.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

namespace tsr::map {

namespace {

// Progressive JPEGs hold about ten scans, the most elaborate a few dozen; every further scan is
// another pass over the whole picture for the decoder.
constexpr int kMaxJpegScans = 64;
// What one step of the PNG check inflates at most before it compares with the bound.
constexpr uInt kInflateStepBytes = 32 * 1024;

quint32 be32(const uchar *at)
{
    return qFromBigEndian<quint32>(at);
}

quint16 be16(const uchar *at)
{
    return qFromBigEndian<quint16>(at);
}

// The bytes of filtered rows a PNG picture of width x height needs: each row one filter byte
// and its pixels, for an interlaced picture row by row of each of the seven passes; nothing for
// a header no decoder takes.
std::optional<qint64> pngImageBytes(quint32 width, quint32 height, int depth, int colour,
                                    int interlace)
{
    int channels = 0;
    bool depthOk = false;
    switch (colour) {
    case 0: // grey
        channels = 1;
        depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 3: // palette
        channels = 1;
        depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        channels = colour == 2 ? 3 : colour == 4 ? 2 : 4;
        depthOk = depth == 8 || depth == 16;
        break;
    default:
        break;
    }
    if (!depthOk || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        return std::nullopt;
    }
    const auto rowBytes = [&](qint64 pixels) { return (pixels * channels * depth + 7) / 8 + 1; };
    if (interlace == 0) {
        return rowBytes(width) * qint64(height);
    }
    if (interlace != 1) {
        return std::nullopt;
    }
    // The passes' first column and row and their steps.
    static constexpr int kX0[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int kY0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    qint64 total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const qint64 columns =
                width > quint32(kX0[pass]) ? (width - kX0[pass] + kDx[pass] - 1) / kDx[pass] : 0;
        const qint64 rows =
                height > quint32(kY0[pass]) ? (height - kY0[pass] + kDy[pass] - 1) / kDy[pass] : 0;
        if (columns > 0 && rows > 0) {
            total += rowBytes(columns) * rows;
        }
    }
    return total;
}

// Inflates a PNG's image data piece by piece into a scratch buffer, only to count it, and
// stops as soon as it passes what the picture needs: a stream that would give a gigabyte costs
// no more than one that gives a tile.
class BoundedInflate {
public:
    explicit BoundedInflate(qint64 limitBytes)
        : m_limitBytes(limitBytes)
        , m_scratch(kInflateStepBytes)
    {
        m_ready = inflateInit(&m_stream) == Z_OK;
    }

    ~BoundedInflate()
    {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }

    BoundedInflate(const BoundedInflate &) = delete;
    BoundedInflate &operator=(const BoundedInflate &) = delete;

    // False once the stream is damaged or gives more than the limit.
    bool feed(const uchar *data, quint32 sizeBytes)
    {
        if (!m_ready) {
            return false;
        }
        if (m_ended) {
            return true; // decoders leave bytes after the stream's end alone
        }
        m_stream.next_in = const_cast<Bytef *>(data);
        m_stream.avail_in = sizeBytes;
        while (m_stream.avail_in > 0) {
            m_stream.next_out = m_scratch.data();
            m_stream.avail_out = kInflateStepBytes;
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            if (qint64(m_stream.total_out) > m_limitBytes) {
                return false;
            }
            if (rc == Z_STREAM_END) {
                m_ended = true;
                return true;
            }
            if (rc != Z_OK) {
                return false;
            }
        }
        return true;
    }

    // The stream ended, giving exactly the limit.
    bool whole() const { return m_ended && qint64(m_stream.total_out) == m_limitBytes; }

private:
    const qint64 m_limitBytes;
    std::vector<Bytef> m_scratch;
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
};

bool isType(const uchar *chunk, const char *type)
{
    return std::memcmp(chunk + 4, type, 4) == 0;
}

// The PNG as its decoder may see it, or nothing when it is no tile or its image data inflates
// to more (or less) than a tile's rows. Compressed texts and colour profiles are left out: a
// tile needs neither, and the decoder would inflate each of them in full.
QByteArray checkedPng(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    QByteArray kept = bytes.left(8);
    std::optional<BoundedInflate> image;
    for (qsizetype at = 8;;) {
        if (size - at < 12) {
            return {}; // cut before its end
        }
        const quint32 length = be32(data + at);
        if (length > quint64(size - at - 12)) {
            return {};
        }
        const uchar *chunk = data + at;
        const uchar *body = chunk + 8;
        const qsizetype chunkBytes = 12 + qsizetype(length);
        at += chunkBytes;
        if (!image) {
            // The header comes first and declares the size.
            if (!isType(chunk, "IHDR") || length != 13 || be32(body) != quint32(kTileSize) ||
                be32(body + 4) != quint32(kTileSize)) {
                return {};
            }
            const auto needed =
                    pngImageBytes(be32(body), be32(body + 4), body[8], body[9], body[12]);
            if (!needed) {
                return {};
            }
            image.emplace(*needed);
        } else if (isType(chunk, "IDAT")) {
            if (!image->feed(body, length)) {
                return {};
            }
        } else if (isType(chunk, "zTXt") || isType(chunk, "iTXt") || isType(chunk, "iCCP")) {
            continue;
        }
        kept.append(reinterpret_cast<const char *>(chunk), chunkBytes);
        if (isType(chunk, "IEND")) {
            break;
        }
    }
    return image->whole() ? kept : QByteArray();
}

bool isFrameMarker(uchar marker)
{
    // Every start of frame: not DHT (C4), JPG (C8) or DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// True when the JPEG declares a tile's size in its one frame and holds few enough scans, walking
// its markers and the scans' coded data to the end of the picture.
bool checkedJpeg(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype size = bytes.size();
    bool frame = false;
    int scans = 0;
    qsizetype at = 2; // after the start of image
    for (;;) {
        if (at >= size || data[at] != 0xFF) {
            return false;
        }
        while (at < size && data[at] == 0xFF) {
            ++at; // fill bytes
        }
        if (at >= size) {
            return false;
        }
        const uchar marker = data[at++];
        if (marker == 0xD9) {
            return frame && scans > 0; // end of image
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // markers without a segment
        }
        if (size - at < 2) {
            return false;
        }
        const qsizetype length = be16(data + at);
        if (length < 2 || length > size - at) {
            return false;
        }
        if (isFrameMarker(marker)) {
            if (frame || length < 8 || be16(data + at + 3) != kTileSize ||
                be16(data + at + 5) != kTileSize) {
                return false;
            }
            frame = true;
        }
        at += length;
        if (marker != 0xDA) {
            continue;
        }
        if (!frame || ++scans > kMaxJpegScans) {
            return false;
        }
        // The scan's coded data ends at the first marker that is neither a stuffed byte nor a
        // restart.
        for (;;) {
            const void *found = std::memchr(data + at, 0xFF, size_t(size - at));
            if (found == nullptr) {
                return false;
            }
            at = static_cast<const uchar *>(found) - data;
            if (size - at < 2) {
                return false;
            }
            const uchar next = data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                at += 2;
            } else {
                break;
            }
        }
    }
}

QImage decodeAs(const QByteArray &bytes, const QByteArray &format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    QImage image;
    if (!reader.read(&image) || image.width() != kTileSize || image.height() != kTileSize) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage decodeTile(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        const QByteArray png = checkedPng(bytes);
        return png.isEmpty() ? QImage() : decodeAs(png, "png");
    }
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return checkedJpeg(bytes) ? decodeAs(bytes, "jpeg") : QImage();
    }
    return {};
}

} // namespace tsr::map
