/*
 * Builds a fixed-size trip report page. Create sets up generated map tiles around a fixed point
 * before initialising the map, writes four channel pictures as BMP and JPG, and embeds a
 * CDlgGetPicture filled with driver, speed, position, direction and pictures. On the first show,
 * showEvent places the report and its notes dialog as children and types sample notes.
 * ReadyForScreenshot then waits until that is done and the report's map timer has stopped.
 */
#include "report_page.h"

#include "CDlgGetPicture.h"
#include "CDlgPrintNotes.h"
#include "generated_map.h"
#include "orvenil.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

namespace {

// The map centre of the settings' defaults, where the report's vehicle stands.
constexpr double kLng = 113.93428055555556;
constexpr double kLat = 22.553338888888891;

// Makes a bold grey label owned by parent, fixed at 400 x 16 at (x, y).
void caption(QWidget *parent, int x, int y, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5a6270; font-weight: bold;"));
    label->setGeometry(x, y, 400, 16);
}

// A channel picture as the play area captures it: a street-like scene in the channel's colour
// with its name.
bool writePicture(const QString &base, int channel)
{
    QImage picture(352, 240, QImage::Format_RGB888);
    // The sky hue steps by 12 per channel; for example, channel 3 gives hue 236.
    const QColor sky = QColor::fromHsv(200 + channel * 12, 90, 200);
    picture.fill(sky);
    QPainter p(&picture);
    p.fillRect(0, 150, 352, 90, QColor(0x55, 0x58, 0x5E));
    p.fillRect(170, 150, 12, 90, QColor(0xF0, 0xF0, 0xF0));
    // The block moves 40 px right and 80 hue steps per channel; for example, channel 2 sits at x =
    // 100 with hue 160.
    p.fillRect(20 + channel * 40, 90, 90, 60, QColor::fromHsv(channel * 80, 160, 170));
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(12, 30, QStringLiteral("CH%1  2015-01-09 10:49:31").arg(channel + 1));
    p.end();
    // The && stops at a failed BMP write, so no JPG is attempted, and the caller gets false either
    // way.
    return picture.save(base + QStringLiteral(".bmp"), "BMP") &&
           picture.save(base + QStringLiteral(".jpg"), "JPG");
}

} // namespace

std::unique_ptr<ReportPage> ReportPage::Create(QString *error)
{
    std::unique_ptr<ReportPage> page(new ReportPage);
    if (!page->m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return nullptr;
    }
    // On failure, UseGeneratedMap has already filled *error.
    if (!tsr::gallery::UseGeneratedMap(page->m_dir, kLng, kLat, QString(), error)) {
        return nullptr;
    }
    MAP_Initialize();

    QStringList pictures;
    for (int c = 0; c < 4; ++c) {
        const QString base = page->m_dir.filePath(QStringLiteral("capture%1").arg(c));
        if (!writePicture(base, c)) {
            *error = QStringLiteral("cannot write the pictures");
            return nullptr;
        }
        // The base name is passed without an extension; both the .bmp and .jpg files exist next to
        // it.
        pictures << base;
    }

    page->setWindowTitle(QStringLiteral("Trip report"));
    page->setFixedSize(1260, 800);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    page->setPalette(palette);

    auto *report = new CDlgGetPicture(page.get());
    // Re-parenting with Qt::Widget turns the dialog into a child drawn inside the page rather than
    // a separate top-level window.
    report->setParent(page.get(), Qt::Widget);
    report->m_strDriver = QStringLiteral("Ann Lee");
    report->m_strSpeed = QStringLiteral("45.6 km/h");
    report->m_strLongitude = QString::number(kLng, 'f', 7);
    report->m_strLatitude = QString::number(kLat, 'f', 7);
    report->m_nDirection = 2;
    report->AddPictures(pictures);
    // The destructor deletes the report explicitly, because the QWidget base would delete children
    // only after ~ReportPage, which is after MAP_UnInitialize.
    page->m_report = report;
    caption(page.get(), 10, 6, QStringLiteral("Trip report"));
    caption(page.get(), 640, 6, QStringLiteral("Notes"));
    return page;
}

ReportPage::~ReportPage()
{
    delete m_report;
    MAP_UnInitialize();
}

void ReportPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placement happens on the first show only; later shows leave the children where they are.
    if (m_placed || m_report == nullptr) {
        return;
    }
    m_placed = true;
    // Move comes after show, so the position set here is the final one.
    m_report->show();
    m_report->move(10, 26);
    // When GetNotes returns null, only the report is placed.
    if (CDlgPrintNotes *notes = m_report->GetNotes()) {
        notes->setParent(this, Qt::Widget);
        notes->show();
        notes->move(640, 26);
        notes->GetNotesEdit()->setPlainText(
                QStringLiteral("Stopped at the crossing of Keyuan Road.\nThe car in front braked "
                               "hard; no contact.\nChannel 1 shows the lights at green."));
    }
}

bool ReportPage::ReadyForScreenshot() const
{
    // Stays false until showEvent has placed the report and its map timer has stopped.
    return m_report != nullptr && m_placed && !m_report->IsMapTimerActive();
}
