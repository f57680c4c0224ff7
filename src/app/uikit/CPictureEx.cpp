/*
 * Loads a picture file into a QMovie that reads from an in-memory buffer, keeps the movie's
 * current frame in m_still, and paints that frame centred on the background colour. Draw starts
 * playback only for pictures with more than one frame. Each frame change copies the new frame and
 * repaints. UnLoad runs before every load and at destruction; it stops and drops the movie.
 */
#include "CPictureEx.h"

#include "draw_functions.h"
#include "theme_lookup.h"
#include "ui_color.h"

#include <QBuffer>
#include <QMovie>
#include <QPainter>

CPictureEx::CPictureEx(QWidget *parent)
    : QWidget(parent)
{}

CPictureEx::~CPictureEx()
{
    UnLoad();
}

BOOL CPictureEx::LoadFile(const QString &path)
{
    // The earlier picture is dropped first, so a failed load leaves the control empty.
    UnLoad();
    // The movie reads its frames as it plays them: from the bytes read once, not from a file
    // that may be a pipe.
    const QByteArray bytes = tsr::ReadThemeFile(path);
    if (bytes.isEmpty()) {
        return FALSE;
    }
    auto movie = std::make_unique<QMovie>();
    // The buffer is a child of the movie, so it is deleted with it.
    auto *buffer = new QBuffer(movie.get());
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    // Decoding frame 0 makes a still image available before any playback; on failure the
    // unique_ptr deletes both the movie and its buffer.
    if (!movie->isValid() || !movie->jumpToFrame(0) || movie->currentImage().isNull()) {
        return FALSE;
    }
    m_still = movie->currentImage();
    m_movie = std::move(movie);
    // The connection ends when UnLoad destroys the movie, so the lambda never sees a reset
    // m_movie.
    connect(m_movie.get(), &QMovie::frameChanged, this, [this] {
        m_still = m_movie->currentImage();
        update();
    });
    update();
    return TRUE;
}

void CPictureEx::SetBkColor(COLORREF colour)
{
    m_background = tsr::ColorFromRef(colour);
    update();
}

BOOL CPictureEx::Draw()
{
    if (!m_movie) {
        return FALSE;
    }
    // A single-frame picture is never started, so m_playing stays false and only the still is
    // shown.
    if (m_movie->frameCount() > 1 && !m_playing) {
        m_movie->start();
        m_playing = true;
    }
    update();
    return TRUE;
}

BOOL CPictureEx::IsPlaying() const
{
    return m_playing ? TRUE : FALSE;
}

void CPictureEx::Stop()
{
    if (m_movie && m_playing) {
        m_movie->stop();
    }
    m_playing = false;
}

void CPictureEx::UnLoad()
{
    Stop();
    m_movie.reset();
    m_still = QImage();
    update();
}

int CPictureEx::FrameCount() const
{
    return m_movie ? m_movie->frameCount() : 0;
}

QImage CPictureEx::RenderImage(qreal devicePixelRatio) const
{
    QImage image = tsr::MakePaintBuffer(size(), devicePixelRatio);
    image.fill(m_background);
    if (!m_still.isNull()) {
        QPainter p(&image);
        // Centred at its own size, as the control shows a picture of the popup's layout.
        const QPoint at((width() - m_still.width()) / 2, (height() - m_still.height()) / 2);
        p.drawImage(at, m_still);
    }
    return image;
}

void CPictureEx::paintEvent(QPaintEvent * /*event*/)
{
    QPainter p(this);
    p.drawImage(0, 0, RenderImage(devicePixelRatioF()));
}
