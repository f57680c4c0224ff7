#pragma once

#include "winport.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QMovie;

// A picture control that plays an animated GIF (or shows a still picture) on a background
// colour, for the loading popup.
class CPictureEx : public QWidget {
    Q_OBJECT
public:
    explicit CPictureEx(QWidget *parent = nullptr);
    ~CPictureEx() override;

    // TRUE when the file was read as a picture.
    BOOL LoadFile(const QString &path);
    void SetBkColor(COLORREF colour);
    // Starts the animation of a picture with several frames; shows a still picture.
    BOOL Draw();
    BOOL IsPlaying() const;
    // Ends the animation (the current frame stays).
    void Stop();
    void UnLoad();

    int FrameCount() const;
    // The picture as shown now, background included, at the control's size.
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<QMovie> m_movie;
    QImage m_still;
    QColor m_background = Qt::white;
    bool m_playing = false;
};
