/*
 * Checks the generated theme files listed by Manifest against what is on disk under the program
 * folder. Each ThemeFile entry gives a path and, for pictures, a width, height and frame count.
 * The tests decode each listed picture with QImageReader, check that names are unique ignoring
 * case and check bitmaps for pure black. They also ask ffprobe about the loading animation and run
 * the generator twice to compare its output byte for byte.
 */
#include "theme_manifest.h"
#include "ui_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using tsr::theme::Manifest;
using tsr::theme::ThemeFile;

// Manifest paths are Latin-1 and relative to the program folder.
QString inProgramFolder(const char *path)
{
    return tsr::test::ProgramFolder() + QString::fromLatin1(path);
}

TEST(ThemeManifest, EveryPictureExistsDecodesAndHasItsSize)
{
    ASSERT_GT(Manifest().size(), 90u);
    for (const ThemeFile &file : Manifest()) {
        SCOPED_TRACE(file.path);
        const QString path = inProgramFolder(file.path);
        ASSERT_TRUE(QFileInfo(path).isFile());
        // A width of 0 marks an entry that is only checked for existence, not decoded.
        if (file.width == 0) {
            continue;
        }
        QImageReader reader(path);
        EXPECT_EQ(reader.size(), QSize(file.width, file.height));
        const QImage first = reader.read();
        ASSERT_FALSE(first.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(first.size(), QSize(file.width, file.height));
        // Frames after the first are counted until the reader stops or returns a null image.
        if (file.frames > 1) {
            EXPECT_TRUE(reader.supportsAnimation());
            int frames = 1;
            while (reader.canRead() && !reader.read().isNull()) {
                ++frames;
            }
            EXPECT_EQ(frames, file.frames);
        }
    }
}

TEST(ThemeManifest, NamesAreUniqueRegardlessOfLetterCase)
{
    QSet<QString> seen;
    for (const ThemeFile &file : Manifest()) {
        // Names are compared in lower case, because theme pictures are also found regardless of
        // letter case.
        const QString key = QString::fromLatin1(file.path).toLower();
        EXPECT_FALSE(seen.contains(key)) << file.path;
        seen.insert(key);
    }
}

TEST(ThemeManifest, TheLoadingPictureIsAnAnimationForAnOutsideDecoder)
{
    const ThemeFile *loading = nullptr;
    for (const ThemeFile &file : Manifest()) {
        // The last entry ending in loading.gif is the one checked.
        if (QByteArray(file.path).endsWith("loading.gif")) {
            loading = &file;
        }
    }
    ASSERT_NE(loading, nullptr);
    ASSERT_GT(loading->frames, 1);
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) {
        GTEST_SKIP() << "ffprobe not installed";
    }
    QProcess probe;
    probe.start(ffprobe,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height,nb_read_frames"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), inProgramFolder(loading->path)});
    ASSERT_TRUE(probe.waitForFinished(30000));
    // ffprobe decodes every frame and must agree with the manifest on codec, size and frame count.
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("gif,%1,%2,%3")
                      .arg(loading->width)
                      .arg(loading->height)
                      .arg(loading->frames));
}

TEST(ThemeManifest, BitmapsHaveNoPureBlackSinceBitmapButtonsTreatItAsTransparent)
{
    for (const ThemeFile &file : Manifest()) {
        if (!QByteArray(file.path).endsWith(".bmp")) {
            continue;
        }
        SCOPED_TRACE(file.path);
        const QImage image = QImageReader(inProgramFolder(file.path)).read();
        ASSERT_FALSE(image.isNull());
        EXPECT_FALSE(image.hasAlphaChannel());
        int black = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Only the colour bytes are compared; the alpha byte is masked off.
                black += (image.pixel(x, y) & 0xFFFFFF) == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(black, 0);
    }
}

TEST(ThemeManifest, TheGeneratorWritesTheSameBytesEveryTime)
{
    QTemporaryDir first;
    QTemporaryDir second;
    for (const QTemporaryDir *dir : {&first, &second}) {
        QProcess generator;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Leak detection is turned off for the generator, so a sanitizer build cannot end with a
        // non-zero exit code for leaks alone.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        generator.setProcessEnvironment(env);
        // TSR_MAKE_THEME is the generator's path, fixed at build time, and the generator writes
        // into the folder it is given.
        generator.start(QStringLiteral(TSR_MAKE_THEME), {dir->path()});
        ASSERT_TRUE(generator.waitForFinished(120000));
        ASSERT_EQ(generator.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    }
    int written = 0;
    // Walks the first output and compares each file with the one at the same relative path in the
    // second.
    for (QDirIterator it(first.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        ++written;
        const QString relative = QDir(first.path()).relativeFilePath(path);
        QFile a(path);
        QFile b(QDir(second.path()).filePath(relative));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << relative.toStdString();
        EXPECT_TRUE(a.readAll() == b.readAll()) << relative.toStdString();
    }
    // Every manifest file and the stamp, nothing else.
    EXPECT_EQ(written, static_cast<int>(Manifest().size()) + 1);
}

} // namespace
