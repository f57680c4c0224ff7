#pragma once

#include "CWndPickerSlider.h"

#include <QString>

#include <memory>

class CImgBase;

// The slider drawn from theme pictures: a track of three pieces (left, middle, right) and a
// horizontal thumb of three pieces. Draws nothing of a part whose three pictures are not all
// loaded; a vertical slider of this kind shows no thumb. User-interface thread only.
class CWndSliderEx : public CWndPickerSlider {
    Q_OBJECT
public:
    explicit CWndSliderEx(QWidget *parent = nullptr);
    ~CWndSliderEx() override;

    // Full paths of the picture files.
    void SetTrackImages(const QString &left, const QString &middle, const QString &right);
    void SetThumbImages(const QString &left, const QString &middle, const QString &right);

protected:
    void DrawTrack(QPainter *dc, int left, int top, int right, int bottom, BOOL vertical) override;
    void DrawThumb(QPainter *dc, const RECT *thumb, BOOL vertical) override;

private:
    std::unique_ptr<CImgBase> m_imgTrack[3];
    std::unique_ptr<CImgBase> m_imgThumb[3];
};
