// Decoding of a map tile's file, which comes from a tile server, the disk cache or a folder of
// the user's: outside input, so its cost is bounded before any decoder sees it. A tile is a
// PNG or JPEG picture of 256 x 256 pixels. The size a file declares is read from its own header
// first; a PNG's image data may inflate to no more than the rows of that size need (at most half
// a megabyte), however much its compressed stream would give, and a JPEG may hold only so many
// scans. Anything else is refused without decoding, so a tile costs about the same whatever its
// bytes.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tsr::map {

// Any thread. The tile as a premultiplied ARGB32 picture of 256 x 256, or a null image when the
// bytes are no such tile or would cost more to decode than one.
QImage decodeTile(const QByteArray &bytes);

} // namespace tsr::map
