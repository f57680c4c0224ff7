// Writes the program's theme: every picture of the manifest and the colour file of the style
// folder, below the program folder given.
//
//   tsr_make_theme <program folder>
//
// The same build always writes the same bytes. A picture the manifest lists that cannot be
// drawn or written, at its size, stops the build with a message naming it.
#include "theme_manifest.h"
#include "theme_pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

bool writePicture(const QString &path, const QImage &image)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray format = suffix.toLatin1();
    QImage out = image;
    if (suffix == QLatin1String("jpg")) {
        format = "jpeg";
        out = image.convertToFormat(QImage::Format_RGB32);
    } else if (suffix == QLatin1String("bmp")) {
        // 24-bit bitmaps, as the bitmap buttons and bars load them.
        out = image.convertToFormat(QImage::Format_RGB888);
    } else if (suffix == QLatin1String("png")) {
        out = image.convertToFormat(QImage::Format_ARGB32);
    }
    QImageWriter writer(path, format);
    if (format == "jpeg") {
        writer.setQuality(95);
    }
    return writer.write(out);
}

} // namespace

int main(int argc, char **argv)
{
    // Only raster drawing is needed; no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString stamp = root.filePath(QString::fromLatin1(tsr::theme::kStampFile));
    QFile::remove(stamp);
    for (const tsr::theme::ThemeFile &file : tsr::theme::Manifest()) {
        const QString path = root.filePath(QString::fromLatin1(file.path));
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            std::fprintf(stderr, "%s: cannot make its folder\n", file.path);
            return 1;
        }
        bool ok = false;
        if (QByteArray(file.path) == tsr::theme::kColorConfig) {
            ok = writeBytes(path, tsr::theme::ColorConfigText());
        } else if (file.frames > 1) {
            const QByteArray gif = tsr::theme::DrawLoadingAnimation(file);
            ok = !gif.isEmpty() && writeBytes(path, gif);
        } else {
            const QImage image = tsr::theme::DrawPicture(file);
            if (image.isNull() || image.width() != file.width || image.height() != file.height) {
                std::fprintf(stderr, "%s: no picture of %dx%d drawn\n", file.path, file.width,
                             file.height);
                return 1;
            }
            ok = writePicture(path, image);
        }
        if (!ok) {
            std::fprintf(stderr, "%s: cannot write\n", file.path);
            return 1;
        }
    }
    if (!writeBytes(stamp, QByteArray("theme complete\n"))) {
        std::fprintf(stderr, "%s: cannot write\n", tsr::theme::kStampFile);
        return 1;
    }
    return 0;
}
