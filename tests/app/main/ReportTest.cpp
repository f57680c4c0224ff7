// The trip report: a four-channel group playing with its GPS side data is put on paper (a PDF
// file the user names): the channel pictures, the driver, the speed, the map with the vehicle,
// and the chosen picture with the typed notes; long notes go on further pages; failures to
// print or save are told to the user; the report's pictures live and die in a private folder.

#include "CCxTextButton.h"
#include "CDlgGetPicture.h"
#include "CDlgMsgTip.h"
#include "CDlgPrintNotes.h"
#include "CDlgVideo.h"
#include "CGMap.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CTessaroSideData.h"
#include "CWndImg.h"
#include "PortWidget.h"
#include "TempDir.h"
#include "frame_number_picture.h"
#include "map_texts.h"
#include "orvenil.h"
#include "playback_support.h"
#include "report_layout.h"
#include "run_tool.h"
#include "tile_fixture.h"
#include "ui_engine_support.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::waitFor;

namespace {

// Zoom level of the generated tiles. useTilesAround, the slow tile server and the check of the
// tile under the vehicle all compute world pixels at this level, so the tiles on disk are the ones
// the map asks for.
constexpr int kZoom = 16;
// Resolution that pdftoppm renders pages at. onRendering scales the report's device rectangles by
// kRenderDpi / CPrintWnd::kPdfDpi, so both must describe the same rendering.
constexpr int kRenderDpi = 150;
// Colour of the vehicle mark. Its pixels are counted on screen grabs, on the map capture and on
// the rendered PDF page.
const QColor kVehicleBlue(0x15, 0x65, 0xC0);

// Kept as a namespace-scope constant so that the call runs during static initialisation, before
// any test. It is given the map library's start and stop functions.
const testing::Environment *const kLibraries =
        tsr::test::AddEngineEnvironment(tsr::StartMapLibrary, tsr::StopMapLibrary);

// Counts the pixels of `area` that lie within `tolerance` of `colour`. The area is first clipped
// to the image, so a rectangle that reaches past an edge is read only where it overlaps, and a
// null image gives 0. For example, a 10 x 10 area that is fully in the colour counts 100.
int countNear(const QImage &image, const QRect &area, QColor colour, int tolerance)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            count += tsr::test::Near(image.pixel(x, y), colour.rgb(), tolerance) ? 1 : 0;
        }
    }
    return count;
}

// Extracts the text of the PDF with pdftotext, keeping the layout. A page above 0 adds "-f n -l n"
// so that only that page is read, and page 0 reads the whole document. The final "-" sends the
// text to standard output, which outText returns.
std::string pdfText(const QString &pdf, int page = 0)
{
    std::vector<std::string> args{"pdftotext", "-layout"};
    if (page > 0) {
        args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    }
    args.insert(args.end(), {pdf.toStdString(), "-"});
    return tsr::test::runTool(args).outText();
}

// Reads the "Pages:" line of pdfinfo. atoi starts just past the 6 characters of "Pages:" and skips
// the spaces before the number. When the line is missing the result is -1, which differs from
// every page count the tests expect.
int pdfPages(const QString &pdf)
{
    const std::string info = tsr::test::runTool({"pdfinfo", pdf.toStdString()}).outText();
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Page `page` of the file rendered at kRenderDpi.
QImage renderPage(const QString &pdf, int page, const QString &prefix)
{
    // With -singlefile, pdftoppm names its output prefix.png without a page suffix, which is the
    // file loaded below. If the tool fails, a null image is returned, and the callers assert on
    // that before reading pixels.
    const tsr::test::ToolResult r = tsr::test::runTool(
            {"pdftoppm", "-png", "-r", std::to_string(kRenderDpi), "-f", std::to_string(page), "-l",
             std::to_string(page), "-singlefile", pdf.toStdString(), prefix.toStdString()});
    if (r.exitCode != 0) {
        return {};
    }
    // Converted to RGB32 so that pixel() in countNear and qGray in numberIn read one format,
    // whatever format the PNG was stored in.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// A rectangle of the printed page (device units of the PDF's resolution) on the rendering.
QRect onRendering(const QRect &device)
{
    // k turns PDF device units into rendering pixels. With a k of 0.25, for instance, a device
    // rectangle at (400, 800) of 1200 x 800 becomes (100, 200) with a size of 299 x 199. Rounding
    // the left and top up, and taking one pixel off the truncated width and height, keeps the
    // rectangle inside the printed area, away from edge pixels blended with their surroundings.
    const double k = double(kRenderDpi) / CPrintWnd::kPdfDpi;
    return QRect(int(std::ceil(device.left() * k)), int(std::ceil(device.top() * k)),
                 int(device.width() * k) - 1, int(device.height() * k) - 1);
}

// The frame number of a numbered picture drawn into area of the rendering, or -1.
int numberIn(const QImage &page, const QRect &area)
{
    // The printed cell is scaled back to the size of the generated frames, ignoring its aspect
    // ratio, so that readFrameNumber sees the number at the scale it was drawn.
    const QImage cell = page.copy(area).scaled(pb::kWidth, pb::kHeight, Qt::IgnoreAspectRatio,
                                               Qt::SmoothTransformation);
    // One grey byte per pixel, with rows packed back to back. The cell's width therefore serves
    // both as the row length and as the distance between rows.
    std::vector<std::uint8_t> luma(std::size_t(cell.width()) * cell.height());
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x) {
            luma[std::size_t(y) * cell.width() + x] = std::uint8_t(qGray(cell.pixel(x, y)));
        }
    }
    // A picture whose number cannot be read gives -1. The captured numbers were checked to be
    // valid (frameIndex >= 0), so -1 never matches one of them.
    return tsr::test::readFrameNumber(luma.data(), cell.width(), cell.width(), cell.height())
            .value_or(-1);
}

// Each test gets a fresh folder and global settings that point into it. The fixture also replaces
// message boxes with a recorder that answers OK.
class Report : public testing::Test {
protected:
    // The two environment variables the tests override are saved here and put back in the
    // destructor.
    Report()
    {
        m_savedConfig = qgetenv("ORVENIL_CONFIG");
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        // The English language file is loaded, so that LangText returns the texts the tests
        // compare printed pages and messages against.
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CPathManager::ResetGlobal(ProgramFolder());
        // The settings object is shared by every test, so each test starts by setting the fields
        // the report reads to known values. The ini file lives in the test's folder.
        CSetting *settings = GetSetting();
        settings->m_strIniFile = QString::fromStdString((m_dir.path() / "Player.ini").string());
        settings->m_nMapType = 0;
        settings->m_nFixGps = 0;
        settings->m_nTrackGps = 0;
        settings->m_nCarTimeout = 250;
        settings->m_nWndNum = 4;
        settings->SetLoop(0);
        // Anything cached under this variable, map tiles included, stays in the test's folder and
        // is removed with it.
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((m_dir.path() / "cache").string()));
        // Every message text is appended to m_messages and answered with IDOK. No modal box can
        // block a test, and the tests can assert on exactly what the user would have been told.
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages << text;
            return IDOK;
        });
    }

    // The handler is reset first, so that no message shown after this point writes into the list
    // of a fixture being destroyed.
    ~Report() override
    {
        tsr::SetMessageTextHandler({});
        qputenv("ORVENIL_CONFIG", m_savedConfig);
        qputenv("XDG_CACHE_HOME", m_savedCache);
        // m_dir is destroyed after this body runs, so the settings must stop pointing at an ini
        // file inside it.
        GetSetting()->m_strIniFile.clear();
    }

    QString path(const std::string &name) const
    {
        return QString::fromStdString((m_dir.path() / name).string());
    }

    // Generated tiles around a coordinate, served from a folder.
    void useTilesAround(double longitude, double latitude)
    {
        // World pixel of the coordinate at kZoom. Dividing by the 256-pixel tile size gives the
        // tile index, so a centre tile of tx = 100 gives tiles 97 to 103 across, and likewise
        // down, for a 7 x 7 block.
        const QPointF centre = tsr::test::worldPixel(longitude, latitude, kZoom);
        const int tx = int(centre.x() / 256);
        const int ty = int(centre.y() / 256);
        ASSERT_TRUE(tsr::test::writeTiles(path("tiles"), kZoom, tx - 3, tx + 3, ty - 3, ty + 3));
        QFile file(path("orvenil.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A single map named "Tiles" whose source is the folder of generated tiles.
        file.write(QStringLiteral("[Map0]\nName=Tiles\nSource=%1\n").arg(path("tiles")).toUtf8());
        file.close();
        // The map library reads its maps from this file. The fixture's destructor restores the
        // previous value.
        qputenv("ORVENIL_CONFIG", path("orvenil.ini").toUtf8());
    }

    // Picture files as the play area leaves them: an empty placeholder, a BMP and a JPEG each.
    QStringList writePictures(int count)
    {
        // Returns the base names. Each base is left as an empty file, with a .bmp and a .jpg of
        // the same picture beside it, as the play area leaves them.
        QStringList bases;
        for (int i = 0; i < count; ++i) {
            const QString base = path("capture" + std::to_string(i));
            QFile placeholder(base);
            // EXPECT rather than ASSERT, because gtest's ASSERT can only return from a function
            // that returns void.
            EXPECT_TRUE(placeholder.open(QIODevice::WriteOnly));
            QImage picture(pb::kWidth, pb::kHeight, QImage::Format_RGB888);
            // Hue steps of 36 degrees give each picture a flat colour of its own. Picture 0 has
            // the hue-0 colour that the seven-picture test looks for in the first paper cell.
            picture.fill(QColor::fromHsv(i * 36, 200, 220));
            picture.save(base + ".bmp", "BMP");
            picture.save(base + ".jpg", "JPG");
            bases << base;
        }
        return bases;
    }

    // Types each line as key clicks, with Return only between lines, so that no empty line follows
    // the last one. The edit is focused first so that the keys reach it.
    void typeNotes(CDlgPrintNotes &notes, const QStringList &lines)
    {
        QPlainTextEdit *edit = notes.GetNotesEdit();
        edit->setFocus();
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(edit, Qt::Key_Return);
            }
            QTest::keyClicks(edit, lines[i]);
        }
    }

    // Declared first, so it is destroyed last, after the destructor body has stopped the settings
    // from pointing into it.
    tsr::test::TempDir m_dir;
    QByteArray m_savedConfig;
    QByteArray m_savedCache;
    // The text of every message shown during the test, in the order shown. Cleared by tests that
    // check one action at a time.
    QStringList m_messages;
};

} // namespace

TEST(ReportLayout, GridsFollowThePictureCount)
{
    struct Case {
        int pictures;
        int rows;
        int columns;
    };

    // Rows and columns for each picture count. Counts past nine stay at 3 x 3, and no pictures
    // give an empty grid.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 2, 2}, {4, 2, 2},
                          {5, 2, 3}, {6, 2, 3}, {7, 3, 3}, {9, 3, 3}, {16, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pictures);
        const tsr::ReportGrid grid = tsr::reportGridOf(c.pictures);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.columns, c.columns);
    }
    // A 600-pixel grid of two columns is 2 x (300 x 120 / 352) high on screen.
    EXPECT_EQ(tsr::reportScreenGridHeight(600, tsr::reportGridOf(2)), 204);
    // 2 x 2 cells of a 600 x 204 area: 2 pixels of gap on each side of the inner edges.
    const std::vector<QRect> cells =
            tsr::reportGridCells(QRect(10, 60, 600, 204), tsr::reportGridOf(4), 2);
    // Each 300-pixel column keeps its outer edge and gives 2 pixels of gap at the inner split, so
    // x runs 10..307 and then 312..609. Each 102-pixel row does the same, so y runs 60..159 and
    // then 164..263.
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0], QRect(QPoint(10, 60), QPoint(307, 159)));
    EXPECT_EQ(cells[3], QRect(QPoint(312, 164), QPoint(609, 263)));
    // A 2 x 2 area cannot hold nine cells once gaps are taken, so the list comes back empty.
    EXPECT_TRUE(tsr::reportGridCells(QRect(0, 0, 2, 2), tsr::reportGridOf(9), 2).empty());
    // 600 dpi on a 96 dpi screen: the margin is 487 units, the head starts 375 units down.
    EXPECT_EQ(tsr::reportMargin(600.0 / 96), 487);
    EXPECT_EQ(int(600.0 / 96 * 60), 375);
}

TEST_F(Report, APlayingGroupGoesOnPaperWithItsPicturesDriverSpeedMapAndNotes)
{
    pb::GroupOptions options;
    options.channels = 4;
    options.seconds = 8;
    options.sound = false;
    const std::vector<std::string> paths = pb::writeGroup(m_dir.path() / "g", options);
    // Zero-initialised, so each path copied with strncpy bounded by MAX_PATH - 1 keeps its
    // terminating null.
    FILEGROUP_ITEM item{};
    for (int c = 0; c < 4; ++c) {
        std::strncpy(item.group.szPath[c], paths[std::size_t(c)].c_str(), MAX_PATH - 1);
    }
    item.group.nCount = 4;
    item.group.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    // The group's duration in milliseconds, matching the written length of 8 seconds.
    item.group.nDuration = options.seconds * 1000;

    QWidget window;
    window.resize(660, 500);
    CDlgVideo area(&window);
    area.setGeometry(0, 0, 640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The side data is tied to the play area. The openReport hook records the picture bases
    // instead of opening a report, so the test can drive the report itself.
    CTessaroSideData side(&window);
    SideDataWindows windows;
    windows.video = &area;
    side.SetWindows(windows);
    PlayAreaHooks hooks;
    side.InstallHooks(hooks);
    QStringList captured;
    hooks.openReport = [&](const QStringList &pictures) { captured = pictures; };
    area.SetHooks(hooks);

    CORVANE_PLUGINNAME plugin{};
    // The first channel's file must be recognised, giving 0, before its plugin name is handed to
    // the play area.
    ASSERT_EQ(CORVANE_CheckFileName(paths[0].c_str(), plugin), 0);
    area.SetPluginName(plugin);
    area.SetGroupList({item});
    ASSERT_TRUE(area.PlayGroup(0));
    // The test waits until a GPS fix has arrived and more than 1.5 seconds have played, so that
    // the report gets a position, a driver and a speed.
    ASSERT_TRUE(waitFor([&] { return side.GetLastGps() != nullptr && area.GetPlayTime() > 1500; },
                        15000));
    // The group is paused, and the test waits briefly, before the command is sent.
    area.TogglePause();
    QTest::qWait(300);
    // This command leads to openReport with one picture base per channel, which the next assertion
    // requires.
    area.RunCommand(1120);
    ASSERT_EQ(captured.size(), 4);
    std::vector<int> numbers;
    for (int c = 0; c < 4; ++c) {
        // Each channel's captured picture carries a frame number. frameIndex >= 0 checks that the
        // number belongs to channel c, so the numbers can later be matched against the printed
        // cells.
        numbers.push_back(pb::frameNumberOfBmp((captured[c] + ".bmp").toStdString()));
        ASSERT_GE(pb::frameIndex(numbers.back(), c), 0) << c;
    }

    const QString pdf = path("report.pdf");
    QString proposed;
    CDlgGetPicture report(&window);
    // Fills the report from the play area, the side data and the captured pictures: driver, speed,
    // position, and the pictures moved into the report's folder.
    tsr::PrepareTripReport(report, area, side, captured);
    ReportHooks reportHooks;
    // With no printer, printing goes to a PDF. The path hook records the proposed name and answers
    // with the test's file.
    reportHooks.print.hasPrinters = [] { return false; };
    reportHooks.print.askPdfPath = [&](const QString &name) {
        proposed = name;
        return pdf;
    };
    report.SetHooks(reportHooks);
    const QString driver = report.m_strDriver;
    const QString speed = report.m_strSpeed;
    EXPECT_TRUE(speed.endsWith(QStringLiteral("km/h"))) << speed.toStdString();
    ASSERT_FALSE(report.m_strLongitude.isEmpty());
    // Tiles where the vehicle stands now (the last fix of any channel).
    useTilesAround(report.m_strLongitude.toDouble(), report.m_strLatitude.toDouble());

    // The pictures moved into the report's own folder (owner only).
    const QString folder = report.GetFolder();
    ASSERT_FALSE(folder.isEmpty());

    struct stat st {};

    ASSERT_EQ(::stat(folder.toUtf8().constData(), &st), 0);
    // Only the owner may read, write or enter the report's folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FALSE(QFile::exists(captured[c] + ".bmp"));
        // The empty base file is removed along with the moved pictures.
        EXPECT_FALSE(QFile::exists(captured[c])) << "the empty placeholder went too";
        EXPECT_TRUE(report.GetPictures()[c].startsWith(folder));
    }

    report.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    CDlgPrintNotes *notes = report.GetNotes();
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notes));
    // The notes window opens at the report's right edge.
    EXPECT_EQ(notes->x(), report.x() + report.width()) << "the notes stand beside the report";
    EXPECT_EQ(report.GetDriverText()->text(), LangText(11111) + " " + driver);
    // The map timer is taken to be inactive once the map has finished loading.
    ASSERT_TRUE(waitFor([&] { return !report.IsMapTimerActive(); }, 15000)) << "map loaded";
    tsr::PortWidget *mapArea = report.GetMapArea();
    ASSERT_TRUE(waitFor(
            [&] {
                // grab() renders the map widget afresh. More than 10 vehicle-blue pixels count as
                // the mark being drawn.
                return countNear(mapArea->grab().toImage(), mapArea->rect(), kVehicleBlue, 8) > 10;
            },
            10000))
            << "the vehicle shows on the report's map";

    // Picture 3 chosen by a click; notes typed.
    QTest::mouseClick(report.GetPictureWnd(2), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return report.GetSelected() == 2; }, 3000));
    // Cell indices start at 0 while picture names start at 1, so cell 2 holds picture3.
    EXPECT_TRUE(notes->GetPicture().endsWith("picture3.bmp"));
    typeNotes(*notes, {QStringLiteral("Brake check at the crossing"),
                       QStringLiteral("Second line of the notes")});
    // Saved to /tmp only for looking at after a run. Nothing reads these files.
    report.grab().save(QStringLiteral("/tmp/report-dialog.png"));
    notes->grab().save(QStringLiteral("/tmp/report-notes.png"));

    QTest::mouseClick(notes->GetPrintButton(), Qt::LeftButton);
    // A successful print tells the user nothing.
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    // The dialog proposes "report.pdf" as the file name.
    EXPECT_EQ(proposed, QStringLiteral("report.pdf"));
    // Page 1 holds the head, the cells and the map. Page 2 holds the chosen picture and the notes.
    EXPECT_EQ(pdfPages(pdf), 2);
    const std::string page1Text = pdfText(pdf, 1);
    const std::string page2Text = pdfText(pdf, 2);
    // The texts of entries 11105, 11111 and 11112 are looked up through LangText, so the check
    // follows the loaded language file.
    EXPECT_NE(page1Text.find(LangText(11105).toStdString()), std::string::npos) << page1Text;
    EXPECT_NE(page1Text.find((LangText(11111) + " " + driver).toStdString()), std::string::npos)
            << page1Text;
    EXPECT_NE(page1Text.find((LangText(11112) + " " + speed).toStdString()), std::string::npos)
            << page1Text;
    EXPECT_NE(page2Text.find("Brake check at the crossing"), std::string::npos) << page2Text;
    EXPECT_NE(page2Text.find("Second line of the notes"), std::string::npos) << page2Text;

    // Page 1: each cell holds its channel's picture; the map shows the vehicle.
    const QImage page1 = renderPage(pdf, 1, path("page1"));
    ASSERT_FALSE(page1.isNull());
    page1.save(QStringLiteral("/tmp/report-page1.png"));
    // The cells' rectangles in PDF device units. onRendering maps each one onto the rendered page.
    ASSERT_EQ(report.GetPaperCells().size(), 4u);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        // Each printed cell must show the frame number captured for its channel, in channel order.
        EXPECT_EQ(numberIn(page1, onRendering(report.GetPaperCells()[std::size_t(c)])),
                  numbers[std::size_t(c)]);
    }
    const QRect map = onRendering(report.GetPaperMap());
    // A map taller than 100 rendered pixels, so that the pixel counts below mean something.
    EXPECT_GT(map.height(), 100);
    // A looser tolerance than the 8 used on screen, to allow for the colours shifting in the
    // printed and rendered map.
    EXPECT_GT(countNear(page1, map, kVehicleBlue, 24), 10) << "the vehicle is on the printed map";
    const QPointF world = tsr::test::worldPixel(report.m_strLongitude.toDouble(),
                                                report.m_strLatitude.toDouble(), kZoom);
    // The generated tile under the vehicle has a colour of its own. At least a fiftieth of the map
    // must show it, so a 300 x 200 map needs more than 1200 such pixels.
    EXPECT_GT(countNear(page1, map,
                        tsr::test::tileColour(kZoom, int(world.x() / 256), int(world.y() / 256)),
                        6),
              map.width() * map.height() / 50)
            << "the tiles under the vehicle are on the printed map";
    // Page 2: the chosen picture, channel 3's.
    const QImage page2 = renderPage(pdf, 2, path("page2"));
    page2.save(QStringLiteral("/tmp/report-page2.png"));
    // The picture printed on page 2 is the selected one, so its number is channel 3's.
    EXPECT_EQ(numberIn(page2, onRendering(notes->GetPaperPicture())), numbers[2]);

    // Closing the notes closes the report and takes every temporary file with it.
    const QString mapPicture = report.GetMapPicture();
    // The map picture used for printing is kept in the report's own folder.
    EXPECT_TRUE(mapPicture.startsWith(folder));
    notes->close();
    // Closing the notes hides the report, and its folder with the pictures and the map picture is
    // removed.
    ASSERT_TRUE(waitFor([&] { return !report.isVisible(); }, 3000));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(mapPicture));
    area.StopPlay();
}

namespace {

// What the screen shows of a widget (not a fresh rendering of it).
QImage onScreen(QWidget *widget)
{
    // Unlike grab(), this takes what the window system shows at the widget's place in its window.
    // It therefore sees what was actually painted, including during a map load.
    QWidget *window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(Report, TheVehicleShowsAsTheReportOpensAndTheMapsNoteStaysOffPaper)
{
    const QString longitude = QStringLiteral("116.3975000");
    const QString latitude = QStringLiteral("39.9087000");
    // Fill colour of the note shown on a map without tiles. Its pixels are counted on screen, in
    // the capture and on paper.
    const QColor noteFill(0xFF, 0xF6, 0xD5);
    QWidget window;
    window.resize(400, 300);
    window.show();

    // Tiles from a server that takes long to answer: the map is still loading when the report
    // is on screen, and the vehicle stands on it all the same.
    {
        // Tiles for a 7 x 7 block around the fixed position, as in useTilesAround, but served over
        // a connection.
        const QPointF centre = tsr::test::worldPixel(116.3975, 39.9087, kZoom);
        ASSERT_TRUE(tsr::test::writeTiles(path("slow"), kZoom, int(centre.x() / 256) - 3,
                                          int(centre.x() / 256) + 3, int(centre.y() / 256) - 3,
                                          int(centre.y() / 256) + 3));
        tsr::test::TileServer server(path("slow"));
        ASSERT_TRUE(server.start());
        // Every tile takes 8 seconds to arrive, well beyond the 3-second wait below, so the map is
        // still loading while it is checked.
        server.setDelayMs(8000);
        QFile file(path("slow.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Map0]\nName=Slow\nSource=%1\n")
                           .arg(server.urlTemplate())
                           .toUtf8());
        file.close();
        qputenv("ORVENIL_CONFIG", path("slow.ini").toUtf8());

        CDlgGetPicture report(&window);
        report.m_strLongitude = longitude;
        report.m_strLatitude = latitude;
        report.m_strSpeed = QStringLiteral("42 km/h");
        report.AddPictures(writePictures(1));
        report.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
        tsr::PortWidget *mapArea = report.GetMapArea();
        // Within 3 seconds the vehicle must be on screen, long before any tile can arrive.
        EXPECT_TRUE(waitFor(
                [&] { return countNear(onScreen(mapArea), mapArea->rect(), kVehicleBlue, 8) > 10; },
                3000))
                << "the vehicle shows on the screen while the tiles are on their way";
        // A running map timer shows that the tiles had not yet come.
        EXPECT_TRUE(report.IsMapTimerActive()) << "the tiles were still loading";
        onScreen(&report).save(QStringLiteral("/tmp/report-opening.png"));
        // Closed inside the block, before the tile server is destroyed at the block's end.
        report.close();
    }

    // A map without tiles says so on the screen; the printed map leaves the note out.
    QFile file(path("none.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty source gives a map with no tiles at all, which the map shows with its note.
    file.write("[Map0]\nName=None\nSource=\n");
    file.close();
    qputenv("ORVENIL_CONFIG", path("none.ini").toUtf8());
    CDlgGetPicture report(&window);
    report.m_strLongitude = longitude;
    report.m_strLatitude = latitude;
    report.AddPictures(writePictures(2));
    ReportHooks hooks;
    hooks.print.hasPrinters = [] { return false; };
    hooks.print.askPdfPath = [&](const QString &) { return path("note.pdf"); };
    report.SetHooks(hooks);
    report.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    tsr::PortWidget *mapArea = report.GetMapArea();
    // More than 200 note-coloured pixels on screen mean the note is showing.
    ASSERT_TRUE(waitFor(
            [&] { return countNear(onScreen(mapArea), mapArea->rect(), noteFill, 6) > 200; }, 3000))
            << "the note is on the screen";
    QTest::mouseClick(report.GetNotes()->GetPrintButton(), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    // The map picture taken for printing must show the vehicle but not the note.
    const QImage captured(report.GetMapPicture());
    ASSERT_FALSE(captured.isNull());
    EXPECT_GT(countNear(captured, captured.rect(), kVehicleBlue, 8), 10);
    EXPECT_EQ(countNear(captured, captured.rect(), noteFill, 6), 0) << "no note in the capture";
    const QImage page1 = renderPage(path("note.pdf"), 1, path("note-page1"));
    ASSERT_FALSE(page1.isNull());
    const QRect map = onRendering(report.GetPaperMap());
    EXPECT_GT(countNear(page1, map, kVehicleBlue, 24), 10) << "the vehicle is on paper";
    EXPECT_EQ(countNear(page1, map, noteFill, 6), 0) << "the note is not on paper";
    // After printing, the note shows on the screen again.
    EXPECT_GT(countNear(onScreen(mapArea), mapArea->rect(), noteFill, 6), 200)
            << "the note is back on the screen";
    report.close();
}

TEST_F(Report, LongNotesFlowOntoAThirdPageAndSevenPicturesLeaveTwoBlackCells)
{
    CDlgGetPicture report;
    report.AddPictures(writePictures(7));
    report.m_strDriver = QStringLiteral("Ann Lee");
    report.m_strSpeed = QStringLiteral("45.6 km/h");
    const QString pdf = path("long.pdf");
    ReportHooks hooks;
    hooks.print.hasPrinters = [] { return false; };
    hooks.print.askPdfPath = [&](const QString &) { return pdf; };
    report.SetHooks(hooks);
    report.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    // On screen: 3 x 3 cells, the last two empty (black).
    for (int i = 6; i < 9; ++i) {
        EXPECT_TRUE(report.GetPictureWnd(i)->isVisible()) << i;
    }
    const QImage empty = report.GetPictureWnd(8)->grab().toImage();
    // With a tolerance of 0, every pixel of an empty cell must be exactly black.
    EXPECT_EQ(countNear(empty, empty.rect(), Qt::black, 0), empty.width() * empty.height());

    constexpr int kLines = 50;
    QStringList lines;
    for (int i = 1; i <= kLines; ++i) {
        lines << QStringLiteral("Note line %1").arg(i, 2, 10, QLatin1Char('0'));
    }
    // A line wider than the page wraps instead of running off it.
    lines << QString(QStringLiteral("wide ")).repeated(60).trimmed();
    typeNotes(*report.GetNotes(), lines);
    QTest::mouseClick(report.GetNotes()->GetPrintButton(), Qt::LeftButton);
    ASSERT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    // Fifty-one lines of notes do not fit on page 2, so the notes continue on page 3.
    EXPECT_EQ(pdfPages(pdf), 3);
    const std::string page1Text = pdfText(pdf, 1);
    EXPECT_NE(page1Text.find("Driver Ann Lee"), std::string::npos) << page1Text;
    EXPECT_NE(page1Text.find("Speed 45.6 km/h"), std::string::npos) << page1Text;
    const std::string all = pdfText(pdf);
    for (int i = 1; i <= kLines; ++i) {
        const std::string line =
                QStringLiteral("Note line %1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
        EXPECT_NE(all.find(line), std::string::npos) << line;
    }
    // The last note line lands on page 3 and not on page 2.
    EXPECT_NE(pdfText(pdf, 3).find("Note line 50"), std::string::npos);
    EXPECT_EQ(pdfText(pdf, 2).find("Note line 50"), std::string::npos);
    // Exactly 60 occurrences of "wide" in the whole text means that wrapping lost, split or
    // repeated no word. The search goes on from one character past each find.
    std::size_t wides = 0;
    for (std::size_t at = all.find("wide"); at != std::string::npos;
         at = all.find("wide", at + 1)) {
        ++wides;
    }
    EXPECT_EQ(wides, 60u);

    const QImage page1 = renderPage(pdf, 1, path("long1"));
    const QImage page3 = renderPage(pdf, 3, path("long3"));
    page3.save(QStringLiteral("/tmp/report-page3.png"));
    ASSERT_EQ(report.GetPaperCells().size(), 9u);
    // Cells 7 and 8 have no picture and print at least 90 percent black.
    for (std::size_t i = 7; i < 9; ++i) {
        const QRect cell = onRendering(report.GetPaperCells()[i]);
        EXPECT_GT(countNear(page1, cell, Qt::black, 10), cell.width() * cell.height() * 9 / 10)
                << i;
    }
    // The first cell shows picture 0's hue-0 colour over at least 90 percent of its area.
    const QRect first = onRendering(report.GetPaperCells()[0]);
    EXPECT_GT(countNear(page1, first, QColor::fromHsv(0, 200, 220), 12),
              first.width() * first.height() * 9 / 10);
}

TEST_F(Report, SavingCopiesTheChosenPictureAndFailuresAreTold)
{
    CDlgGetPicture report;
    QStringList bases = writePictures(11);
    report.AddPictures(bases);
    // Nine pictures at most; the others' files are gone at once.
    ASSERT_EQ(report.GetPictures().size(), tsr::kReportMaxPictures);
    EXPECT_FALSE(QFile::exists(bases[9] + ".bmp"));
    EXPECT_FALSE(QFile::exists(bases[10] + ".jpg"));

    QString answer;
    QString proposed;
    ReportHooks hooks;
    hooks.askSavePath = [&](const QString &name) {
        proposed = name;
        return answer;
    };
    hooks.print.hasPrinters = [] { return false; };
    hooks.print.askPdfPath = [&](const QString &) { return answer; };
    report.SetHooks(hooks);
    report.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    CDlgPrintNotes *notes = report.GetNotes();
    QTest::mouseClick(report.GetPictureWnd(2), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return report.GetSelected() == 2; }, 3000));
    // A file that cannot be opened reads as empty, so a missing file never equals a non-empty
    // source.
    const auto bytes = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString third = report.GetPictures()[2];

    struct Case {
        const char *name;
        QString path;
        QString source; // empty: nothing may be written and the failure is told
        QString told;
    };

    // "blocker" is an ordinary file, so nothing can be written at a path below it.
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = path("blocker") + "/saved.jpg";
    // The cases run in order. "overwrite" saves again to the saved.bmp written by the first case,
    // and the extension, in either case of letters, selects the .bmp or .jpg to copy.
    const Case cases[] = {
            {"bmp", path("saved.bmp"), third + ".bmp", {}},
            {"JPG in capitals", path("saved.JPG"), third + ".jpg", {}},
            {"overwrite", path("saved.bmp"), third + ".bmp", {}},
            // The file and the reason are named.
            {"unwritable folder", blocked, QString(),
             LangText(20921).arg(blocked, LangText(20913))},
            {"unknown type", path("saved.png"), QString(), LangText(11136)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        answer = c.path;
        QTest::mouseClick(notes->GetSaveButton(), Qt::LeftButton);
        // The proposed name ends with "_3", the selected picture counted from 1.
        EXPECT_TRUE(proposed.endsWith("_3")) << proposed.toStdString();
        if (c.source.isEmpty()) {
            // A failure gives exactly one message, and nothing is left at the chosen path.
            EXPECT_EQ(m_messages, QStringList{c.told});
            EXPECT_FALSE(QFile::exists(c.path));
        } else {
            EXPECT_TRUE(m_messages.isEmpty());
            EXPECT_EQ(bytes(c.path), bytes(c.source));
        }
    }

    // A PDF that cannot be written is a failure, told with the file and the reason; a
    // cancelled choice says nothing.
    m_messages.clear();
    answer = path("blocker") + "/report.pdf";
    QTest::mouseClick(notes->GetPrintButton(), Qt::LeftButton);
    EXPECT_EQ(m_messages, QStringList{LangText(20917).arg(answer, LangText(20913))});
    m_messages.clear();
    // An empty answer stands for a cancelled choice, which must say nothing.
    answer.clear();
    QTest::mouseClick(notes->GetPrintButton(), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty());

    // Escape on the report closes it and removes its folder.
    const QString folder = report.GetFolder();
    // Escape closes the report, and its folder goes with it.
    QTest::keyClick(&report, Qt::Key_Escape);
    EXPECT_FALSE(report.isVisible());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// On a full disk (here: files may not grow past a limit of the process) printing into a PDF is a
// failure that is told, and no file, cut or empty, has the chosen name: an earlier report of that
// name stays as it was, a new name stays free, and no hidden part is left beside it.
TEST_F(Report, APdfThatDoesNotFitTheDiskLeavesNoFileUnderItsName)
{
    CDlgGetPicture report;
    report.AddPictures(writePictures(4));
    QString answer = path("full.pdf");
    ReportHooks hooks;
    hooks.print.hasPrinters = [] { return false; };
    hooks.print.askPdfPath = [&](const QString &) { return answer; };
    report.SetHooks(hooks);
    report.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    const auto bytes = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTest::mouseClick(report.GetNotes()->GetPrintButton(), Qt::LeftButton);
    ASSERT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    // The first print succeeds and leaves the earlier report that the limited prints below must
    // not harm. Its size above 8192 keeps the half-size limit well above zero.
    const QByteArray earlier = bytes(answer);
    ASSERT_GT(earlier.size(), 8192);
    EXPECT_GE(pdfPages(answer), 1);

    const struct {
        const char *name;
        QString file;
        rlim_t limit;
    } cases[] = {
            {"nothing fits, earlier file", path("full.pdf"), 0},
            {"half fits, earlier file", path("full.pdf"), rlim_t(earlier.size() / 2)},
            {"half fits, new name", path("new.pdf"), rlim_t(earlier.size() / 2)},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        answer = c.file;
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit full = old;
        full.rlim_cur = c.limit;
        // SIGXFSZ is ignored so that a write past the limit fails with an error rather than ending
        // the test process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        QTest::mouseClick(report.GetNotes()->GetPrintButton(), Qt::LeftButton);
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The limit and the signal handling are both restored before any assertion below can end
        // the test. Later writes by the test, the fixture's cleanup and other tests can then
        // proceed as usual.
        std::signal(SIGXFSZ, previous);
        ASSERT_EQ(m_messages.size(), 1);
        // The reason part of the message depends on the system's error. The text is therefore
        // built with an empty reason, its last character dropped, and only that beginning is
        // compared.
        EXPECT_TRUE(m_messages[0].startsWith(LangText(20917).arg(c.file, QString()).chopped(1)))
                << m_messages[0].toStdString();
        // An earlier report of the same name keeps its bytes, and a new name stays free.
        if (c.file == path("full.pdf")) {
            EXPECT_EQ(bytes(c.file), earlier);
        } else {
            EXPECT_FALSE(QFileInfo::exists(c.file));
        }
        // No hidden file of the form ".<something>.pdf<something>" may be left in the test's
        // folder.
        const QStringList hidden =
                QDir(path("")).entryList({QStringLiteral(".*.pdf.*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join('|').toStdString();
    }
}

// What takes the chosen name while the save dialog is open (a link to another of the user's
// files, a pipe, a folder) is left as it was and the save is told as refused with the word that
// says so; a file the user keeps beside the name ("<name>.part") is never touched; and a save
// that replaces an earlier picture but does not fit the disk (here: files may not grow past a
// limit of the process) leaves the earlier picture whole. The PDF of the report keeps to the same.
TEST_F(Report, WhatTakesTheChosenNameAtTheSaveIsKeptAndAFullDiskKeepsTheEarlierFile)
{
    CDlgGetPicture report;
    report.AddPictures(writePictures(3));
    const QString chosen = path("chosen.jpg");
    const QString other = path("other.jpg");
    // Run from inside both path hooks, that is after the name is chosen and before anything is
    // written. This is how the cases plant something under the name while the dialog is open.
    std::function<void()> atDialog;
    QString answer = chosen;
    ReportHooks hooks;
    hooks.askSavePath = [&](const QString &) {
        atDialog();
        return answer;
    };
    hooks.print.hasPrinters = [] { return false; };
    hooks.print.askPdfPath = [&](const QString &) {
        atDialog();
        return answer;
    };
    report.SetHooks(hooks);
    report.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
    QTest::mouseClick(report.GetPictureWnd(1), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return report.GetSelected() == 1; }, 3000));
    const auto bytes = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto write = [](const QString &file, const QByteArray &content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    const QByteArray picture = bytes(report.GetPictures()[1] + ".jpg");
    // A picture above 1000 bytes, so that half its size leaves a limit well above zero.
    ASSERT_GT(picture.size(), 1000);
    // System is included so that pipes and other special files starting with a dot are listed too.
    const auto hidden = [&] {
        return QDir(path("")).entryList({QStringLiteral(".*")},
                                        QDir::Files | QDir::Hidden | QDir::System);
    };

    struct Case {
        const char *what;
        QString file;
        std::function<void()> plant;
    };

    const Case cases[] = {
            {"a link to another file", chosen,
             [&] { fs::create_symlink(other.toStdString(), chosen.toStdString()); }},
            {"a pipe", chosen, [&] { ASSERT_EQ(::mkfifo(chosen.toUtf8().constData(), 0600), 0); }},
            {"a folder", chosen, [&] { fs::create_directory(chosen.toStdString()); }},
            {"a link as the PDF's name", path("report.pdf"),
             [&] { fs::create_symlink(other.toStdString(), path("report.pdf").toStdString()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The other file is rewritten for each case, so each case's check of its content stands
        // alone.
        write(other, "the user's other file");
        answer = c.file;
        atDialog = c.plant;
        m_messages.clear();
        const bool pdf = c.file.endsWith(".pdf");
        QTest::mouseClick(pdf ? report.GetNotes()->GetPrintButton()
                              : report.GetNotes()->GetSaveButton(),
                          Qt::LeftButton);
        ASSERT_EQ(m_messages.size(), 1);
        // The refusal is told with the file and the reason text of entry 20960. Entry 20917 is
        // used for the PDF and entry 20921 for a picture.
        EXPECT_EQ(m_messages[0], LangText(pdf ? 20917 : 20921).arg(c.file, LangText(20960)));
        EXPECT_EQ(bytes(other), QByteArray("the user's other file"));
        EXPECT_TRUE(hidden().isEmpty()) << hidden().join('|').toStdString();
        // The planted thing is removed so the next case starts with a free name. For a link,
        // remove_all removes the link and leaves its target.
        fs::remove_all(c.file.toStdString());
    }

    // A file of the user's named "<name>.part", made while the dialog is open, stays.
    write(chosen, "the earlier picture");
    // The ".part" file appears while the dialog is open. The save must still replace the chosen
    // file with the picture and leave the ".part" file as the user made it.
    atDialog = [&] { write(chosen + ".part", "the user's part file"); };
    answer = chosen;
    m_messages.clear();
    QTest::mouseClick(report.GetNotes()->GetSaveButton(), Qt::LeftButton);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    EXPECT_EQ(bytes(chosen), picture);
    EXPECT_EQ(bytes(chosen + ".part"), QByteArray("the user's part file"));

    // The disk fills while the picture replaces an earlier one.
    const QByteArray earlier(picture.size() / 2, 'e');
    write(chosen, earlier);
    atDialog = [] {};
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit full = old;
    full.rlim_cur = rlim_t(picture.size() / 2);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    m_messages.clear();
    QTest::mouseClick(report.GetNotes()->GetSaveButton(), Qt::LeftButton);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Restored before the assertions, for the same reason as in the PDF test above.
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].startsWith(LangText(20921).arg(chosen, QString()).chopped(1)))
            << m_messages[0].toStdString();
    // The earlier picture is left whole, and no hidden file is left behind.
    EXPECT_EQ(bytes(chosen), earlier);
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join('|').toStdString();
}

TEST_F(Report, TheModalReportLeavesItsNotesUsableAndEndsWithThem)
{
    // What the main window runs for the play area: a modal report over an idle play area (no
    // driver, no fix: the settings' map centre).
    QWidget window;
    window.resize(400, 300);
    CDlgVideo area(&window);
    CTessaroSideData side(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString pdf = path("modal.pdf");
    QString longitude;
    QString folder;
    bool sawReport = false;
    // RunTripReport blocks in the report's modal loop. This zero-delay timer fires inside that
    // loop, reaches the report through activeModalWidget, and acts as the user.
    QTimer::singleShot(0, [&] {
        auto *report = qobject_cast<CDlgGetPicture *>(QApplication::activeModalWidget());
        // If no report or no notes window appears, the modal widget is closed so that
        // RunTripReport returns and the test fails on sawReport instead of hanging.
        if (report == nullptr || !waitFor([&] { return report->GetNotes() != nullptr; }, 3000)) {
            QApplication::activeModalWidget()->close();
            return;
        }
        sawReport = true;
        longitude = report->m_strLongitude;
        folder = report->GetFolder();
        ReportHooks hooks;
        hooks.print.hasPrinters = [] { return false; };
        hooks.print.askPdfPath = [&](const QString &) { return pdf; };
        report->SetHooks(hooks);
        CDlgPrintNotes *notes = report->GetNotes();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(notes));
        typeNotes(*notes, {QStringLiteral("Typed while the report runs")});
        QTest::mouseClick(notes->GetPrintButton(), Qt::LeftButton);
        // Escape on the notes ends the report as well, which lets RunTripReport return.
        QTest::keyClick(notes, Qt::Key_Escape);
    });
    tsr::RunTripReport(&window, area, side, writePictures(2));
    ASSERT_TRUE(sawReport);
    QString centre;
    // Without a fix, the report's longitude is the map centre from the settings.
    GetSetting()->GetMapAddr(nullptr, nullptr, &centre, nullptr);
    EXPECT_EQ(longitude, centre);
    EXPECT_NE(pdfText(pdf, 2).find("Typed while the report runs"), std::string::npos);
    // Once the report has ended, its folder no longer exists.
    EXPECT_FALSE(QFileInfo::exists(folder));
}
