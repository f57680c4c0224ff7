/*
 * Fetches one tile over a single HTTP/1.1 connection, plain TCP or TLS, and reports it through the
 * finished signal with the body and a success flag. start arms an overall deadline and calls
 * connectTo, which resets all parsing state and opens a socket; onConnected then writes one GET
 * request. onReadyRead moves the incoming bytes through the stages Head, then Body or Chunks, then
 * Done: takeHead reads the status and headers and may start a redirect through connectTo, append
 * gathers a body of known or unknown length, and takeChunks decodes a chunked one. The deadline
 * and a silence timer, restarted on each event, end the fetch as failed, and the m_finished guard
 * in finish makes every later signal or timeout do nothing.
 */
#include "TileFetch.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace tsr::map {

namespace {

// What the socket keeps before the fetch has taken it: it reads no more from the server
// meanwhile.
constexpr qint64 kSocketBufferBytes = 64 * 1024;
// A status line and headers fit in a few hundred bytes; a tile server's in a few kilobytes.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;
// A chunk's size line: hexadecimal digits and perhaps an extension.
constexpr qsizetype kMaxChunkLineBytes = 1024;
// m_redirects is never reset by connectTo, so this limit counts every hop of one fetch: the sixth
// redirect fails.
constexpr int kMaxRedirects = 5;

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

} // namespace

TileFetch::TileFetch(const QUrl &url, QByteArray userAgent, QObject *parent)
    : QObject(parent)
    , m_userAgent(std::move(userAgent))
    , m_url(url)
{
    m_deadline.setSingleShot(true);
    m_silence.setSingleShot(true);
    // Both timers end the fetch as failed; finish stops both of them.
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
    connect(&m_silence, &QTimer::timeout, this, [this] { finish(false); });
}

TileFetch::~TileFetch()
{
    // Set first, so no finished signal can come out of the teardown, even if the abort reaches
    // finish or onClosed.
    m_finished = true;
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void TileFetch::start()
{
    // The deadline spans every redirect, because connectTo restarts only the silence timer.
    m_deadline.start(kDeadlineMs);
    connectTo(m_url);
}

void TileFetch::connectTo(const QUrl &url)
{
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
        // deleteLater rather than delete: on a redirect this runs inside the old socket's own
        // readyRead handler, by way of onReadyRead and takeHead.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_url = url;
    m_stage = Stage::Head;
    // Each connection starts a new answer; -1 in m_length means no length has been announced.
    m_input.clear();
    m_body.clear();
    m_length = -1;
    m_chunkLeft = 0;
    m_inChunk = false;
    const bool secure = url.scheme() == QLatin1String("https");
    if ((!secure && url.scheme() != QLatin1String("http")) || url.host().isEmpty() ||
        (secure && !QSslSocket::supportsSsl())) {
        // Answered from the event loop, as any other end: the caller is not re-entered.
        QMetaObject::invokeMethod(
                this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    // url.port() returns an int, so the cast narrows it to the 16-bit type the sockets take.
    const auto port = static_cast<quint16>(url.port(defaultPort(url)));
    if (secure) {
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &TileFetch::onConnected);
        socket->setReadBufferSize(kSocketBufferBytes);
        socket->connectToHostEncrypted(url.host(), port);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &TileFetch::onConnected);
        m_socket->setReadBufferSize(kSocketBufferBytes);
        m_socket->connectToHost(url.host(), port);
    }
    // Connected through the QTcpSocket base, so both kinds of socket share these handlers.
    connect(m_socket, &QTcpSocket::readyRead, this, &TileFetch::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &TileFetch::onClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // A peer that closes is handed to onClosed, where a body without a length can
                // still end successfully.
                if (error == QAbstractSocket::RemoteHostClosedError) {
                    onClosed();
                } else {
                    finish(false);
                }
            });
    m_silence.start(kSilenceMs);
}

void TileFetch::onConnected()
{
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (m_url.port() != -1 && m_url.port() != defaultPort(m_url)) {
        host += ':' + QByteArray::number(m_url.port());
    }
    // An empty path is sent as "/", and any query keeps its encoded form.
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (m_url.hasQuery()) {
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    }
    // One tile per connection, taken as sent (tiles are compressed pictures already).
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUser-Agent: " + m_userAgent +
                    "\r\nAccept: image/png, image/jpeg;q=0.8\r\nAccept-Encoding: identity\r\n"
                    "Connection: close\r\n\r\n");
    m_silence.start(kSilenceMs);
}

void TileFetch::onReadyRead()
{
    // Re-checking m_finished here lets every branch below simply continue or break after finish.
    while (!m_finished && m_socket != nullptr && m_socket->bytesAvailable() > 0) {
        m_silence.start(kSilenceMs);
        const QByteArray piece = m_socket->read(kSocketBufferBytes);
        if (piece.isEmpty()) {
            return;
        }
        switch (m_stage) {
        case Stage::Head: {
            m_input += piece;
            qsizetype end = m_input.indexOf("\r\n\r\n");
            if (end < 0) {
                // Bytes keep gathering until the blank line arrives; a head that is still
                // unfinished past 16 KiB fails.
                if (m_input.size() > kMaxHeadBytes) {
                    finish(false);
                }
                continue;
            }
            if (end > kMaxHeadBytes) {
                finish(false);
                continue;
            }
            const QByteArray head = m_input.left(end);
            // The bytes after the blank line already belong to the body or to the chunks, so they
            // are passed on rather than dropped.
            const QByteArray rest = m_input.mid(end + 4);
            m_input.clear();
            if (!takeHead(head)) {
                continue; // ended, or a redirect started on another connection
            }
            if (m_stage == Stage::Chunks) {
                m_input = rest;
                if (!takeChunks()) {
                    finish(false);
                }
            } else if (!append(rest)) {
                finish(false);
            }
            break;
        }
        case Stage::Body:
            if (!append(piece)) {
                finish(false);
            }
            break;
        case Stage::Chunks:
            m_input += piece;
            if (!takeChunks()) {
                finish(false);
            }
            break;
        case Stage::Done:
            // More than the answer announced: not a tile server to trust.
            finish(false);
            break;
        }
    }
}

bool TileFetch::takeHead(const QByteArray &head)
{
    // The status line is split on spaces, so "HTTP/1.1 200 OK" yields the code 200; trimmed()
    // strips the '\r' that is left on each line.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    bool numeric = false;
    const int code = status.value(1).toInt(&numeric);
    if (!status.value(0).startsWith("HTTP/1.") || !numeric) {
        finish(false);
        return false;
    }
    QByteArray location;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Lines with no name before a colon are skipped.
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            // A negative or non-numeric Content-Length fails; when the header repeats, the last
            // one wins.
            if (!ok || length < 0) {
                finish(false);
                return false;
            }
            m_length = length;
        } else if (name == "transfer-encoding") {
            // endsWith also accepts a list such as "gzip, chunked".
            chunked = value.toLower().endsWith("chunked");
        } else if (name == "location") {
            location = value;
        }
    }
    if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location));
        // Never from https down to http, and only so often.
        if (location.isEmpty() || ++m_redirects > kMaxRedirects || !next.isValid() ||
            (m_url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))) {
            finish(false);
            return false;
        }
        connectTo(next);
        // false stops onReadyRead from handling the old connection's remaining bytes.
        return false;
    }
    // A chunked answer ignores Content-Length, because it is reset to -1 just below.
    if (code != 200 || (!chunked && m_length > kMaxBodyBytes)) {
        finish(false);
        return false;
    }
    if (chunked) {
        m_length = -1;
        m_stage = Stage::Chunks;
    } else {
        m_stage = Stage::Body;
        // Without a length, the body ends when the connection closes; see onClosed.
        m_body.reserve(static_cast<qsizetype>(m_length >= 0 ? m_length : 0));
        if (m_length == 0) {
            m_stage = Stage::Done;
            finish(false); // an empty answer is no tile
            return false;
        }
    }
    return true;
}

bool TileFetch::append(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return true;
    }
    // The checks are written as subtractions so the sums can't overflow. With a length of 100 and
    // 90 bytes held, a 20-byte piece is refused.
    if (bytes.size() > kMaxBodyBytes - m_body.size() ||
        (m_length >= 0 && bytes.size() > m_length - m_body.size())) {
        return false;
    }
    m_body += bytes;
    if (m_length >= 0 && m_body.size() == m_length) {
        m_stage = Stage::Done;
        finish(true);
    }
    return true;
}

bool TileFetch::takeChunks()
{
    for (;;) {
        if (m_inChunk) {
            // m_inChunk means data is still owed (m_chunkLeft bytes), followed by its CRLF.
            const qint64 take = std::min<qint64>(m_chunkLeft, m_input.size());
            if (take > kMaxBodyBytes - m_body.size()) {
                return false;
            }
            m_body += m_input.left(static_cast<qsizetype>(take));
            m_input.remove(0, static_cast<qsizetype>(take));
            m_chunkLeft -= take;
            if (m_chunkLeft > 0) {
                return true;
            }
            // The line end after the chunk's data.
            if (m_input.size() < 2) {
                // With nothing or only "\r" left, the function waits for more bytes while staying
                // in the chunk with zero bytes left, so the next call checks the CRLF again; any
                // other single byte fails.
                m_inChunk = m_input.isEmpty() || m_input == "\r";
                if (m_inChunk) {
                    return true;
                }
                return false;
            }
            if (!m_input.startsWith("\r\n")) {
                return false;
            }
            m_input.remove(0, 2);
            m_inChunk = false;
        }
        const qsizetype end = m_input.indexOf("\r\n");
        if (end < 0) {
            // A size line that is still incomplete waits for more bytes, unless it is already
            // longer than the limit.
            return m_input.size() <= kMaxChunkLineBytes;
        }
        if (end > kMaxChunkLineBytes) {
            return false;
        }
        // Extensions after ';' are dropped, so "1a;x=1" reads as 26.
        const QByteArray line = m_input.left(end).split(';').value(0).trimmed();
        m_input.remove(0, end + 2);
        bool ok = false;
        const qint64 size = line.toLongLong(&ok, 16);
        if (!ok || size < 0) {
            return false;
        }
        if (size == 0) {
            // The last chunk: what trailers follow are of no interest.
            m_stage = Stage::Done;
            finish(true);
            return true;
        }
        // The limit is checked before any data arrives, so an oversized chunk fails at once.
        if (size > kMaxBodyBytes - m_body.size()) {
            return false;
        }
        m_chunkLeft = size;
        m_inChunk = true;
    }
}

void TileFetch::onClosed()
{
    if (m_finished) {
        return;
    }
    // Whatever the socket still holds comes first.
    onReadyRead();
    if (m_finished) {
        return;
    }
    // An answer without a length ends with its connection; any other is cut short.
    finish(m_stage == Stage::Body && m_length < 0 && !m_body.isEmpty());
}

void TileFetch::finish(bool ok)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_deadline.stop();
    m_silence.stop();
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_input.clear();
    if (!ok) {
        // A failed fetch always reports an empty body.
        m_body.clear();
    }
    // Emitted at most once, thanks to the m_finished guard above.
    emit finished(m_body, ok);
}

} // namespace tsr::map
