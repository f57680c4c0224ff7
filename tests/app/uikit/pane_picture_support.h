// Reading back the numbered pictures the playback tests' groups show in the play area's panes.
#pragma once

#include "CDlgVideo.h"
#include "CWndVideo.h"
#include "frame_number_picture.h"
#include "playback_support.h"
#include "winport.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace tsr::test {

// What a pane's view renders, as the screen shows it.
inline QImage renderedPane(CDlgVideo &area, int pane)
{
    return area.GetVideoWnd(pane)->GetView()->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
}

// The number drawn into a picture, or -1.
inline int numberIn(const QImage &shown)
{
    if (shown.isNull()) {
        return -1;
    }
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    const std::vector<std::uint8_t> luma =
            playback::lumaOf(picture.constBits(), picture.width(), picture.height(),
                             static_cast<int>(picture.bytesPerLine()));
    return readFrameNumber(luma.data(), picture.width(), picture.width(), picture.height())
            .value_or(-1);
}

// The number drawn into the picture a pane shows, or -1.
inline int paneNumber(CDlgVideo &area, int pane)
{
    return numberIn(renderedPane(area, pane));
}

// The frame index a pane shows: its number less the channel's base; -1 when none is readable.
inline int paneFrame(CDlgVideo &area, int pane)
{
    const int number = paneNumber(area, pane);
    return number >= 0 ? playback::frameIndex(number, pane) : -1;
}

// How many pictures were presented to a pane so far (0 before the first); a paused channel's
// redraw counts too.
inline DWORD presentedCount(CDlgVideo &area, int pane)
{
    const HWND window = area.GetVideoWnd(pane)->GetView()->hwnd();
    WINPORT_PICTURE picture{};
    DWORD serial = 0;
    if (!LockPresentedPicture(window, &picture, &serial)) {
        return 0;
    }
    UnlockPresentedPicture(window);
    return serial;
}

} // namespace tsr::test
