// The pictures of the generated theme, drawn with QPainter from shapes only (no fonts), so the
// same build gives the same files on every machine.
#pragma once

#include "gif_writer.h"
#include "theme_manifest.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace tsr::theme {

// The picture of one manifest entry at its size; a null image for an entry this file does not
// draw (the colour file, the animation).
QImage DrawPicture(const ThemeFile &file);
// The loading animation's frames and palette.
QByteArray DrawLoadingAnimation(const ThemeFile &file);
// The text of the style folder's "color_config.ini".
QByteArray ColorConfigText();

} // namespace tsr::theme
