/*
 * Paints the track and thumb of CWndPickerSlider from three pictures each, through its DrawTrack
 * and DrawThumb hooks. The constructor creates the six picture objects; the setters load files
 * into them and repaint. Each draw first checks that all three pictures of its part are valid, so
 * a partly loaded set draws nothing.
 */
#include "CWndSliderEx.h"

#include "CImgBase.h"
#include "ui_color.h"

namespace {

bool allValid(const std::unique_ptr<CImgBase> (&images)[3])
{
    for (const auto &image : images) {
        // An empty slot counts as invalid as well.
        if (!image || !image->IsValid()) {
            return false;
        }
    }
    return true;
}

void loadThree(std::unique_ptr<CImgBase> (&images)[3], const QString &left, const QString &middle,
               const QString &right)
{
    const QString *paths[3] = {&left, &middle, &right};
    for (int i = 0; i < 3; ++i) {
        // The load result is not checked here; validity is checked at draw time by allValid.
        if (images[i]) {
            images[i]->LoadFile(*paths[i]);
        }
    }
}

// Three pieces along the rectangle: the first `head` pixels, the last `tail` pixels and the
// middle stretched between them.
void drawThree(QPainter *dc, const std::unique_ptr<CImgBase> (&images)[3], const RECT &rc,
               BOOL vertical, int head, int tail)
{
    // Example: horizontal, 0..100 wide, head 5, tail 6 gives pieces 0..5, 5..94 and 94..100.
    RECT parts[3] = {rc, rc, rc};
    if (vertical) {
        parts[0].bottom = rc.top + head;
        parts[1].top = rc.top + head;
        parts[1].bottom = rc.bottom - tail;
        parts[2].top = rc.bottom - tail;
    } else {
        parts[0].right = rc.left + head;
        parts[1].left = rc.left + head;
        parts[1].right = rc.right - tail;
        parts[2].left = rc.right - tail;
    }
    for (int i = 0; i < 3; ++i) {
        // When the rectangle is narrower than head plus tail, the middle piece turns inside out
        // and is skipped, while the end pieces overlap: width 8 gives 0..5 and 2..8.
        if (parts[i].right > parts[i].left && parts[i].bottom > parts[i].top) {
            // The pictures are used without a null check; both callers run allValid first.
            images[i]->DrawInRect(dc, &parts[i], 0);
        }
    }
}

} // namespace

CWndSliderEx::CWndSliderEx(QWidget *parent)
    : CWndPickerSlider(parent)
{
    for (int i = 0; i < 3; ++i) {
        m_imgTrack[i].reset(CreateImgObject(1));
        m_imgThumb[i].reset(CreateImgObject(1));
    }
}

CWndSliderEx::~CWndSliderEx() = default;

void CWndSliderEx::SetTrackImages(const QString &left, const QString &middle, const QString &right)
{
    loadThree(m_imgTrack, left, middle, right);
    update();
}

void CWndSliderEx::SetThumbImages(const QString &left, const QString &middle, const QString &right)
{
    loadThree(m_imgThumb, left, middle, right);
    update();
}

void CWndSliderEx::DrawTrack(QPainter *dc, int left, int top, int right, int bottom, BOOL vertical)
{
    if (allValid(m_imgTrack)) {
        // Track ends take 5 pixels each, along whichever direction the slider runs.
        drawThree(dc, m_imgTrack, tsr::MakeRect(left, top, right, bottom), vertical, 5, 5);
    }
}

void CWndSliderEx::DrawThumb(QPainter *dc, const RECT *thumb, BOOL vertical)
{
    if (thumb == nullptr || vertical || !allValid(m_imgThumb)) {
        return;
    }
    // The thumb is always cut horizontally, with a 5-pixel head and a 6-pixel tail.
    drawThree(dc, m_imgThumb, *thumb, FALSE, 5, 6);
}
