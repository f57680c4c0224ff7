// The print window of the trip report: a hidden child of the report that runs the print job
// (the system print dialog, or a PDF file the user names when no printer is installed) and has
// the report draw each page, and that saves a window's picture as a BMP file for printing.
// User-interface thread.
#pragma once

#include "winport.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class CDlgGetPicture;
class QPrinter;

// Tests answer the choices of a print job in place of the system's dialogs.
struct PrintHooks {
    // Whether a printer is installed; unset: the system's printer list.
    std::function<bool()> hasPrinters;
    // Replaces the system print dialog: sets the printer up; false when the user cancelled.
    std::function<bool(QPrinter &printer)> printDialog;
    // Replaces the file dialog of a PDF file, proposed name given; empty when cancelled.
    std::function<QString(const QString &proposedName)> askPdfPath;
};

class CPrintWnd : public QWidget {
    Q_OBJECT

public:
    static constexpr int kId = 200;
    // The resolution of a PDF file: a common printer's.
    static constexpr int kPdfDpi = 600;

    enum class PrintResult { Printed, Cancelled, Failed };

    explicit CPrintWnd(QWidget *parent = nullptr);
    ~CPrintWnd() override;

    // The report that draws the pages; it outlives this window (it is its parent).
    void SetOwner(CDlgGetPicture *owner) { m_pOwner = owner; }

    void SetHooks(PrintHooks hooks) { m_hooks = std::move(hooks); }

    // Asks for the printer or the file and prints every page the owner has. Failed when the job
    // could not start, a page could not be begun, or the document did not end well; nothing is
    // reported to the user here.
    PrintResult Print();
    // Prints every page on a printer that is set up already. A PDF file gets its name only when
    // every page reached the disk; on a failure no file has the name (an earlier one stays).
    BOOL PrintOn(QPrinter &printer);

    // The PDF file of the last job that failed (empty when it went to a printer) and the errno
    // of the failure (0 when the writer told none).
    QString FailedFile() const { return m_strFailedFile; }

    int FailedError() const { return m_nFailedError; }

    // Saves the window's picture (its whole area, width rounded down to a multiple of 4) as a
    // 24-bit bottom-up BMP file. FALSE when the window is empty or the file cannot be written.
    static BOOL CaptureWindow(QWidget *window, const QString &path);

    const QFont &GetFont() const { return m_font; }

private:
    BOOL printPages(QPrinter &printer);

    QFont m_font;
    int m_nPageHeight = 0;
    int m_nPageWidth = 0;
    int m_nPrinterResX = 0;
    int m_nPrinterResY = 0;
    int m_nScreenResX = 0;
    int m_nScreenResY = 0;
    CDlgGetPicture *m_pOwner = nullptr;
    PrintHooks m_hooks;
    QString m_strFailedFile;
    int m_nFailedError = 0;
};
