/*
 * Runs the notes window beside the trip report and lays its notes out on paper. OnInitDialog
 * builds the print and save buttons, the text box and the picture window, and both buttons hand
 * their work to the owner report given by SetOwner. The print button first copies the text box
 * into m_lines through CollectLines. Paginate wraps those lines to the page width and splits them
 * into pages, the first of which carries the picture under the report head. NotesPageCount and
 * DrawNotesPage each rerun Paginate, so they agree only while m_lines and the picture window's
 * size stay the same between the calls.
 */
#include "CDlgPrintNotes.h"

#include "CCxTextButton.h"
#include "CDlgGetPicture.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CWndImg.h"
#include "report_layout.h"
#include "ui_message.h"

#include <QCloseEvent>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

constexpr UINT kTemplateId = 139;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 28;
// The size is in pixels of the device being drawn on; Paginate measures with this font and
// DrawNotesPage draws with it, so wrapping and drawing use the same widths.
constexpr int kNoteFontPixels = 50;

QFont noteFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kNoteFontPixels);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

CDlgPrintNotes::CDlgPrintNotes(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
{
    // A window of its own beside the report, usable while the report runs modally.
    setWindowFlag(Qt::Window, true);
    resize(480, 640);
}

CDlgPrintNotes::~CDlgPrintNotes() = default;

BOOL CDlgPrintNotes::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    setWindowTitle(LangText(11106));
    const QFont font = CGlobalFont::Global().GetNormalFont();

    m_pBtnPrint = new CCxTextButton(this);
    m_pBtnPrint->setText(LangText(11107));
    m_pBtnPrint->SetImages(QString(), QString());
    // Not auto-default, so a focused button does not become the one Enter presses; keyPressEvent
    // swallows Enter at the dialog level anyway.
    m_pBtnPrint->setAutoDefault(false);
    m_pBtnPrint->resize(kButtonWidth, kButtonHeight);
    tsr::SetDlgCtrlID(m_pBtnPrint, kPrintId);
    connect(m_pBtnPrint, &QPushButton::clicked, this, [this] {
        // The lines are taken at the moment of printing, so edits made after a print show only at
        // the next print.
        CollectLines();
        if (m_pOwner != nullptr) {
            m_pOwner->Print();
        }
    });

    m_pBtnSave = new CCxTextButton(this);
    m_pBtnSave->setText(LangText(11137));
    m_pBtnSave->SetImages(QString(), QString());
    m_pBtnSave->setAutoDefault(false);
    m_pBtnSave->resize(kButtonWidth, kButtonHeight);
    tsr::SetDlgCtrlID(m_pBtnSave, kSaveId);
    connect(m_pBtnSave, &QPushButton::clicked, this, [this] {
        if (m_pOwner != nullptr) {
            m_pOwner->SavePicture();
        }
    });

    m_pNotes = new QPlainTextEdit(this);
    m_pNotes->setFont(font);
    tsr::SetDlgCtrlID(m_pNotes, kNotesId);

    m_pImg = new CWndImg(this);
    m_pImg->m_nID = kPictureId;
    tsr::SetDlgCtrlID(m_pImg, kPictureId);
    // SetPicture may have run before the dialog was built, when m_pImg was still null; the stored
    // path is applied now.
    if (!m_strPicture.isEmpty()) {
        m_pImg->SetImageFile(m_strPicture);
    }

    // Lays the children out once for the starting size before any of them is shown.
    OnPopupSize(0, width(), height());
    for (QWidget *child :
         std::initializer_list<QWidget *>{m_pBtnPrint, m_pBtnSave, m_pNotes, m_pImg}) {
        child->show();
    }
    m_pNotes->setFocus();
    return TRUE;
}

// Puts the picture across the top at a fixed ratio, the buttons at the bottom right and the text
// box between them. For example, with cx 480 and cy 640 the width is 460, the picture height is
// 460 * 240 / 352 = 313, the notes start at 373, the buttons' top is 582 and the notes' height is
// 640 - 28 - 60 - 373 = 179.
void CDlgPrintNotes::OnPopupSize(UINT, int cx, int cy)
{
    // m_pImg is made after the buttons and the text box, so while it exists they exist too; size
    // events before OnInitDialog do nothing.
    if (m_pImg == nullptr) {
        return;
    }
    const int left = 10;
    const int width = std::max(0, cx - left - 10);
    const int top = 30;
    const int pictureHeight = width * 240 / 352;
    m_pImg->setGeometry(left, top, width, pictureHeight);
    const QSize button = m_pBtnPrint->size();
    const int buttonTop = cy - 30 - button.height();
    m_pBtnPrint->move(cx - 10 - button.width(), buttonTop);
    m_pBtnSave->setGeometry(m_pBtnPrint->x() - 30 - button.width(), buttonTop, button.width(),
                            button.height());
    const int notesTop = top + pictureHeight + 30;
    // Clamped at 0, so a window too short for the box gives it no height instead of a negative
    // one.
    m_pNotes->setGeometry(left, notesTop, width, std::max(0, cy - button.height() - 60 - notesTop));
}

void CDlgPrintNotes::SetPicture(const QString &path)
{
    m_strPicture = path;
    if (m_pImg != nullptr) {
        // A file that cannot be shown clears the window, so the previous picture does not stay on
        // screen.
        if (!m_pImg->SetImageFile(path)) {
            m_pImg->ClearImage();
        }
    }
}

void CDlgPrintNotes::MoveTo(int x, int y)
{
    // After SetPositioned, each later MoveTo from the report is ignored and the dialog keeps its
    // place.
    if (m_bPositioned) {
        return;
    }
    CDlgPopupBase::MoveTo(x, y);
}

void CDlgPrintNotes::OnOK()
{
    // Enter on the dialog itself does nothing; in the text box it starts a new line.
}

void CDlgPrintNotes::OnCancel()
{
    close();
}

void CDlgPrintNotes::keyPressEvent(QKeyEvent *event)
{
    // Both the main and the keypad Enter are consumed here, so neither one closes the dialog or
    // presses a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    CDlgPopupBase::keyPressEvent(event);
}

void CDlgPrintNotes::closeEvent(QCloseEvent *event)
{
    // Closing the notes closes the report; the report hides this dialog when it ends.
    event->accept();
    if (m_pOwner != nullptr) {
        // The close is queued with m_pOwner as the context object: it runs after this event ends,
        // and it is dropped if the report is destroyed first.
        QTimer::singleShot(0, m_pOwner, [owner = m_pOwner] { owner->close(); });
    }
}

void CDlgPrintNotes::CollectLines()
{
    m_lines.clear();
    if (m_pNotes == nullptr) {
        return;
    }
    // One entry for each text block, that is each typed line; the box's own soft wrapping does not
    // split them.
    for (QTextBlock block = m_pNotes->document()->begin(); block.isValid(); block = block.next()) {
        m_lines << block.text();
    }
    // A trailing empty line prints nothing.
    while (!m_lines.isEmpty() && m_lines.back().isEmpty()) {
        m_lines.removeLast();
    }
}

// Returns the wrapped lines, the index of the first line of each page and where the picture ends.
// Page 0 holds the head, the picture, a gap and as many lines as fit; each later page starts right
// under the head.
CDlgPrintNotes::Pages CDlgPrintNotes::Paginate(QPainter &dc, const QRect &page, double sx,
                                               double sy)
{
    Pages pages;
    const int margin = tsr::reportMargin(sx);
    const int gap = tsr::reportGap(sy);
    const int width = std::max(0, page.width() - 2 * margin);
    const QFontMetrics metrics(noteFont(), dc.device());
    pages.lines = tsr::wrapReportLines(m_lines, metrics, width);

    // The picture page: head, picture at the width of the page, lines below it.
    const int headBottom = tsr::reportHeadBottom(dc.device(), page, sy);
    int pictureHeight = 0;
    if (m_pImg != nullptr && m_pImg->width() > 0) {
        // The picture is scaled to the printed width with the window's aspect; the product is
        // taken in 64 bits so height times width cannot overflow an int.
        pictureHeight = int(qint64(m_pImg->height()) * width / m_pImg->width());
    }
    const int bottom = page.bottom() - int(sy * 60);
    // The picture is never taller than the room between the head and the bottom limit, so it can
    // fill page 0 and leave no lines on it.
    pictureHeight = std::clamp(pictureHeight, 0, std::max(0, bottom - headBottom));
    pages.pictureBottom = headBottom + pictureHeight;

    // The line pitch is 24 units scaled by sy, and at least 1, so linesFrom never divides by zero.
    const int step = std::max(1, int(sy * 24));
    const int lineHeight = metrics.height();
    const auto linesFrom = [&](int top) {
        // At least one line a page, so a page too small for one still ends.
        return std::max(1, (bottom - top - lineHeight) / step + 1);
    };
    int next = 0;
    // Page 0 always exists, so the count is at least 1 even with no lines.
    pages.starts.push_back(0);
    const int firstTop = pages.pictureBottom + gap;
    // If not even one line fits under the picture, page 0 holds only the picture and the lines
    // start on page 1.
    next += firstTop + lineHeight <= bottom ? linesFrom(firstTop) : 0;
    while (next < pages.lines.size()) {
        pages.starts.push_back(next);
        next += linesFrom(headBottom);
    }
    return pages;
}

int CDlgPrintNotes::NotesPageCount(QPainter &dc, const QRect &page, double sx, double sy)
{
    return int(Paginate(dc, page, sx, sy).starts.size());
}

void CDlgPrintNotes::DrawNotesPage(QPainter &dc, const QRect &page, double sx, double sy, int index)
{
    // Paginates again with the same inputs, so the page breaks match those counted by
    // NotesPageCount.
    const Pages pages = Paginate(dc, page, sx, sy);
    if (index < 0 || index >= int(pages.starts.size())) {
        return;
    }
    const int margin = tsr::reportMargin(sx);
    const int gap = tsr::reportGap(sy);
    const int left = page.left() + margin;
    const int width = std::max(0, page.width() - 2 * margin);
    int y = tsr::drawReportHead(dc, page, sy, LangText(11106));
    if (index == 0) {
        // On paper the picture is loaded again from its file, not taken from the window.
        const QImage picture(m_strPicture);
        const QRect target(left, y, width, pages.pictureBottom - y);
        // Kept even when the file fails to load, for GetPaperPicture.
        m_paperPicture = target;
        if (!picture.isNull() && target.height() > 0) {
            dc.drawImage(target, picture);
        }
        y = pages.pictureBottom + gap;
    }
    const int first = pages.starts[std::size_t(index)];
    const int last = index + 1 < int(pages.starts.size()) ? pages.starts[std::size_t(index) + 1]
                                                          : int(pages.lines.size());
    const QFont font = noteFont();
    dc.save();
    dc.setFont(font);
    const int lineHeight = QFontMetrics(font, dc.device()).height();
    const int step = std::max(1, int(sy * 24));
    // The extra bound on pages.lines keeps the loop inside the list even if the page's range
    // reaches past it.
    for (int i = first; i < last && i < pages.lines.size(); ++i) {
        dc.drawText(QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignTop,
                    pages.lines[i]);
        y += step;
    }
    dc.restore();
}
