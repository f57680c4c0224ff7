// One tile asked of a tile server: an HTTP/1.1 GET (https through TLS) on a connection of its
// own, its answer read as it arrives. Whatever the server sends, a fetch holds at most a small
// socket buffer, the answer's head and a tile's size of body, and ends by itself: an answer
// that grows past a tile, a head without end, a server silent too long or a tile not complete
// in time make it fail at once. Lives in the thread that starts it; deleting it ends the
// connection without a signal.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

namespace tsr::map {

class TileFetch : public QObject {
    Q_OBJECT

public:
    // A tile is a few tens of kilobytes; even stored without compression, 256 x 256 pixels of
    // 16-bit RGBA take 512 KiB. A larger answer is not a tile.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;
    // A server that falls silent this long has stopped answering.
    static constexpr int kSilenceMs = 15000;
    // However it trickles in, a tile that has not arrived by then is given up: a server sending
    // a byte now and then would otherwise keep the request for ever.
    static constexpr int kDeadlineMs = 20000;

    TileFetch(const QUrl &url, QByteArray userAgent, QObject *parent);
    ~TileFetch() override;

    // Connects and asks; finished follows exactly once.
    void start();

signals:
    // The tile's bytes with ok, or ok false when the answer was no tile in time.
    void finished(const QByteArray &body, bool ok);

private:
    enum class Stage { Head, Body, Chunks, Done };

    void connectTo(const QUrl &url);
    void onConnected();
    void onReadyRead();
    void onClosed();
    // False when the head is no answer to wait for; may start a redirect.
    bool takeHead(const QByteArray &head);
    // False when the chunks went wrong or grew too large.
    bool takeChunks();
    bool append(const QByteArray &bytes);
    void finish(bool ok);

    const QByteArray m_userAgent;
    QUrl m_url;
    QTcpSocket *m_socket = nullptr;
    QTimer m_deadline;
    QTimer m_silence;
    Stage m_stage = Stage::Head;
    QByteArray m_input; // received and not yet taken (the head, or chunk framing)
    QByteArray m_body;
    qint64 m_length = -1; // announced body length; -1: until the connection closes
    qint64 m_chunkLeft = 0;
    bool m_inChunk = false;
    int m_redirects = 0;
    bool m_finished = false;
};

} // namespace tsr::map
