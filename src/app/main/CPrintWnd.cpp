#include "CPrintWnd.h"

#include "CDlgGetPicture.h"
#include "CLanguage.h"
#include "PortWidget.h"
#include "failure_words.h"
#include "file_replacement.h"
#include "path_bytes.h"
#include "save_file_dialog.h"
#include "ui_message.h"
#include "user_folders.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the PDF file is whole on the disk: its bytes reached the disk (a full disk may only say
// so now) and it ends with the end-of-file mark, the last thing a document writes (a write that
// failed on the way leaves it out, whatever the writer answered).
bool complete(const QString &path)
{
    const int fd = ::open(tsr::PathBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    char tail[32] = {};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t from = size > off_t(sizeof tail) ? size - off_t(sizeof tail) : 0;
    const ssize_t got = size > 0 ? ::pread(fd, tail, sizeof tail, from) : -1;
    ok = ok && got > 0 &&
         QByteArray::fromRawData(tail, static_cast<qsizetype>(got)).contains("%%EOF");
    return ::close(fd) == 0 && ok;
}

void putLe16(std::vector<char> &out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putLe32(std::vector<char> &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

} // namespace

CPrintWnd::CPrintWnd(QWidget *parent)
    : QWidget(parent)
{
    tsr::SetDlgCtrlID(this, kId);
    hide();
}

CPrintWnd::~CPrintWnd() = default;

CPrintWnd::PrintResult CPrintWnd::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Print"));
    const bool printers = m_hooks.hasPrinters ? m_hooks.hasPrinters()
                                              : !QPrinterInfo::availablePrinters().isEmpty();
    if (m_hooks.printDialog) {
        if (!m_hooks.printDialog(printer)) {
            return PrintResult::Cancelled;
        }
    } else if (printers) {
        QPrintDialog dialog(&printer, this);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        if (dialog.exec() != QDialog::Accepted) {
            return PrintResult::Cancelled;
        }
    } else {
        // Without a printer the report goes into a PDF file of the user's choice.
        const QString proposed = QStringLiteral("report.pdf");
        QString path = m_hooks.askPdfPath ? m_hooks.askPdfPath(proposed)
                                          : tsr::AskSaveFileName(this, proposed, LangText(20833));
        if (path.isEmpty()) {
            return PrintResult::Cancelled;
        }
        if (QFileInfo(path).suffix().isEmpty()) {
            path += QStringLiteral(".pdf");
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // The report keeps its own margins; the file's page is the whole sheet.
        printer.setFullPage(true);
    }
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        printer.setResolution(kPdfDpi);
    }
    return PrintOn(printer) ? PrintResult::Printed : PrintResult::Failed;
}

BOOL CPrintWnd::PrintOn(QPrinter &printer)
{
    if (m_pOwner == nullptr) {
        return FALSE;
    }
    const QString file =
            printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    // A PDF is written beside its name and takes the name only once it is whole: a full disk or
    // a failed page leaves nothing under the chosen name (and an earlier file of that name as it
    // was).
    m_strFailedFile = file;
    m_nFailedError = 0;
    std::optional<winport::FileReplacement> replacement;
    if (!file.isEmpty()) {
        replacement.emplace(tsr::PathBytes(file).constData(), 0666);
        if (replacement->descriptor() < 0) {
            m_nFailedError = replacement->error();
            return FALSE;
        }
        printer.setOutputFileName(
                tsr::PathFromBytes(QByteArray::fromStdString(replacement->temporaryPath())));
    }
    const BOOL printed = printPages(printer);
    if (replacement) {
        const QString temporary = printer.outputFileName();
        printer.setOutputFileName(file);
        if (!printed || !complete(temporary)) {
            // Asked before the part goes, which frees the space it took.
            m_nFailedError = tsr::FolderWriteError(file);
            replacement->discard();
            return FALSE;
        }
        if (!replacement->commit()) {
            m_nFailedError = replacement->error();
            return FALSE;
        }
    }
    return printed;
}

BOOL CPrintWnd::printPages(QPrinter &printer)
{
    const QString file =
            printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    QPainter dc;
    if (!dc.begin(&printer)) {
        return FALSE;
    }
    m_nPageWidth = printer.width();
    m_nPageHeight = printer.height();
    m_nPrinterResX = printer.logicalDpiX();
    m_nPrinterResY = printer.logicalDpiY();
    m_nScreenResX = logicalDpiX();
    m_nScreenResY = logicalDpiY();
    if (m_nScreenResX <= 0 || m_nScreenResY <= 0 || m_nPrinterResX <= 0 || m_nPrinterResY <= 0) {
        printer.abort();
        dc.end();
        return FALSE;
    }
    const double sx = double(m_nPrinterResX) / m_nScreenResX;
    const double sy = double(m_nPrinterResY) / m_nScreenResY;
    m_font = QFont(QStringLiteral("Times New Roman"));
    m_font.setPixelSize(std::max(1, int(sx * 9)));
    m_font.setWeight(QFont::Normal);
    dc.setFont(m_font);

    const QRect page(0, 0, m_nPageWidth, m_nPageHeight);
    const int pages = m_pOwner->PageCount(dc, page, sx, sy);
    for (int p = 1; p <= pages; ++p) {
        if (p > 1 && !printer.newPage()) {
            printer.abort();
            dc.end();
            return FALSE;
        }
        dc.save();
        dc.setFont(m_font);
        m_pOwner->DrawPage(p, dc, page, sx, sy);
        dc.restore();
    }
    if (!dc.end()) {
        return FALSE;
    }
    // A PDF file that is not there (or empty) was not written, whatever the painter said.
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        if (!info.exists() || info.size() == 0) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CPrintWnd::CaptureWindow(QWidget *window, const QString &path)
{
    if (window == nullptr || path.isEmpty()) {
        return FALSE;
    }
    // Hints meant for the screen (the map's note that its tiles are missing) stay off paper.
    QList<QWidget *> screenOnly;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (child->isVisibleTo(window) &&
            child->property(tsr::PortWidget::kScreenOnlyProperty).toBool()) {
            child->hide();
            screenOnly << child;
        }
    }
    QImage shot = window->grab().toImage();
    for (QWidget *child : std::as_const(screenOnly)) {
        child->show();
    }
    // One screen pixel per picture pixel, whatever the screen's scaling.
    const QSize size = window->size();
    if (shot.size() != size) {
        shot = shot.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    shot = shot.convertToFormat(QImage::Format_RGB888);
    const int width = shot.width() / 4 * 4;
    const int height = shot.height();
    if (width <= 0 || height <= 0) {
        return FALSE;
    }
    const std::uint32_t pixelBytes = std::uint32_t(width) * std::uint32_t(height) * 3;
    std::vector<char> bmp;
    bmp.reserve(pixelBytes + 54);
    bmp.push_back('B');
    bmp.push_back('M');
    putLe32(bmp, pixelBytes + 54);
    putLe32(bmp, 0);
    putLe32(bmp, 54);
    putLe32(bmp, 40);
    putLe32(bmp, std::uint32_t(width));
    putLe32(bmp, std::uint32_t(height));
    putLe16(bmp, 1);
    putLe16(bmp, 24);
    for (int i = 0; i < 6; ++i) {
        putLe32(bmp, 0);
    }
    // Bottom-up rows of blue, green, red; a width of a multiple of 4 needs no padding.
    for (int y = height - 1; y >= 0; --y) {
        const uchar *row = shot.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            bmp.push_back(static_cast<char>(row[3 * x + 2]));
            bmp.push_back(static_cast<char>(row[3 * x + 1]));
            bmp.push_back(static_cast<char>(row[3 * x]));
        }
    }
    return tsr::WriteWholeFile(path, QByteArray::fromRawData(bmp.data(), qsizetype(bmp.size()))) ==
                           0
                   ? TRUE
                   : FALSE;
}
