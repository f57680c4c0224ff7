/*
 * Exercises the image wrapper CImgGdiPlus and its factory against pictures that WritePicture
 * writes into temporary folders. Each test loads a file or an in-memory buffer, then either checks
 * the reported size and type, draws onto a white QImage and samples pixels, or saves a JPEG and
 * reads it back. The failure test points the log writer at a temporary folder and reads its Log
 * files after releasing the writer. Two checks call ffprobe when it is on the path and skip
 * otherwise.
 */
#include "CImgGdiPlus.h"
#include "CLogWriter.h"
#include "ui_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <memory>

namespace {

using tsr::test::WritePicture;

// Joins the text of every file in folder/Log, in name order. A file that cannot be opened adds
// nothing, and a missing folder gives an empty string.
QString readLogFolder(const QString &folder)
{
    QString all;
    const QDir logDir(folder + QStringLiteral("/Log"));
    for (const QString &name : logDir.entryList(QDir::Files, QDir::Name)) {
        QFile file(logDir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            all += QString::fromUtf8(file.readAll());
        }
    }
    return all;
}

TEST(Image, FactoryMakesOnlyTypeOne)
{
    // Only type 1 produces an object, and that object starts without a picture; types 0 and 2 give
    // null.
    std::unique_ptr<CImgBase> image(CreateImgObject(1));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->IsValid());
    EXPECT_EQ(CreateImgObject(0), nullptr);
    EXPECT_EQ(CreateImgObject(2), nullptr);
    EXPECT_EQ(InitGdiPlus(), 0);
}

TEST(Image, MissingFileIsReportedAsFailedAndLogged)
{
    QTemporaryDir logs;
    // Log output goes to a temporary folder, so the count below sees only this test's lines.
    GetLogWriter()->SetBaseFolder((logs.path() + QLatin1Char('/')).toUtf8().constData());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no_such_picture.jpg"));
    CImgGdiPlus image;
    // A picture loaded before is dropped by the failed load.
    ASSERT_TRUE(image.LoadFile(WritePicture(dir, QStringLiteral("first.png"), 4, 4, Qt::red)));
    EXPECT_FALSE(image.LoadFile(path));
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(image.GetHeight(), 0u);
    EXPECT_EQ(image.GetImageType(), 0);
    QImage canvas(10, 10, QImage::Format_RGB32);
    QPainter p(&canvas);
    // Drawing an image without a picture reports failure, even with -1 sizes.
    EXPECT_FALSE(image.Draw(&p, 0, 0, -1, -1, 0));
    p.end();
    // The writer is released first, so the files read below hold what it has finished writing.
    ReleaseLogWriter();
    const QString log = readLogFolder(logs.path());
    // There must be exactly one FAIL line naming the missing path; IsValid, the size queries and
    // Draw must not log it again.
    EXPECT_EQ(log.count(QStringLiteral("LoadFile ") + path + QStringLiteral(" FAIL")), 1)
            << log.toStdString();
}

TEST(Image, ThemeNamesAreFoundRegardlessOfLetterCase)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Play_Ctrl_Bar"));
    // The file is written with mixed-case names and requested in lower case, so on a
    // case-sensitive file system the load has to match names ignoring letter case.
    WritePicture(dir, QStringLiteral("Play_Ctrl_Bar/Report.JPG"), 30, 30, Qt::blue);
    CImgGdiPlus image;
    EXPECT_TRUE(image.LoadFile(dir.filePath(QStringLiteral("play_ctrl_bar/report.jpg"))));
    EXPECT_EQ(image.GetWidth(), 30u);
    // A loaded JPEG reports type 1 here, where the failed load above reported 0.
    EXPECT_EQ(image.GetImageType(), 1);
}

TEST(Image, DrawStretchesAndTakesNaturalSizeForMinusOne)
{
    QTemporaryDir dir;
    CImgGdiPlus image;
    ASSERT_TRUE(image.LoadFile(WritePicture(dir, QStringLiteral("red.png"), 30, 20, Qt::red)));
    QImage canvas(100, 100, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    // Width -1 takes the picture's natural 30 pixels, while height 40 stretches its 20 rows.
    EXPECT_TRUE(image.Draw(&p, 10, 10, -1, 40, 0));
    p.end();
    // Natural width 30 and 40 pixels high.
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(39, 49), qRgb(255, 0, 0));
    // White at column 40 and at row 50 shows the drawn area ends right after 10+30 and 10+40.
    EXPECT_EQ(canvas.pixel(40, 30), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(20, 50), qRgb(255, 255, 255));

    canvas.fill(Qt::white);
    QPainter q(&canvas);
    // The RECT is left, top, right, bottom, so the picture is stretched into 20 by 5 pixels
    // covering x 50..69 and y 60..64.
    const RECT rc = {50, 60, 70, 65};
    image.DrawInRect(&q, &rc, 0);
    q.end();
    EXPECT_EQ(canvas.pixel(50, 60), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(69, 64), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(70, 64), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(60, 65), qRgb(255, 255, 255));
}

TEST(Image, LoadMemoryCopiesTheBytes)
{
    QImage source(7, 5, QImage::Format_RGB32);
    source.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    CImgGdiPlus image;
    // The buffer holds a PNG encoding of a 7 by 5 green image, and its length is passed alongside.
    EXPECT_TRUE(image.LoadMemory(bytes.constData(), static_cast<int>(bytes.size()), 0));
    bytes.fill('\0'); // the image keeps its own copy
    EXPECT_EQ(image.GetWidth(), 7u);
    EXPECT_EQ(image.GetHeight(), 5u);
    // Bytes that are not a picture fail to load and leave the image invalid, dropping the 7 by 5
    // picture. A null pointer fails even with a positive length.
    EXPECT_FALSE(image.LoadMemory("not a picture", 13, 0));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.LoadMemory(nullptr, 10, 0));
}

TEST(Image, SavesAJpegAnOutsideDecoderReads)
{
    QTemporaryDir dir;
    CImgGdiPlus image;
    const QString out = dir.filePath(QStringLiteral("still.jpg"));
    EXPECT_FALSE(image.SaveAsJpeg(out)); // nothing loaded yet
    ASSERT_TRUE(image.LoadFile(WritePicture(dir, QStringLiteral("src.png"), 64, 48, Qt::cyan)));
    QByteArray format;
    // The encoder is found by exact MIME type, and its Qt format name is written out. The lookup
    // is case sensitive, returns -1 for an unknown type and accepts a null out-pointer.
    EXPECT_GE(image.GetEncoderClsid(QStringLiteral("image/jpeg"), &format), 0);
    EXPECT_TRUE(format == "jpeg" || format == "jpg") << format.toStdString();
    EXPECT_EQ(image.GetEncoderClsid(QStringLiteral("IMAGE/JPEG"), nullptr), -1);
    EXPECT_EQ(image.GetEncoderClsid(QStringLiteral("image/none"), nullptr), -1);
    ASSERT_TRUE(image.SaveAsJpeg(out));
    // Qt must read the saved file back as a 64 by 48 JPEG.
    QImageReader reader(out);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(64, 48));

    // A second, separate decoder is asked as well; without ffprobe the rest of the test is
    // skipped.
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) {
        GTEST_SKIP() << "ffprobe not installed";
    }
    QProcess probe;
    probe.start(ffprobe,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), out});
    ASSERT_TRUE(probe.waitForFinished(30000));
    // ffprobe must report the stream's codec name, width and height as one comma-separated line,
    // within 30 seconds.
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("mjpeg,64,48"));
}

} // namespace
