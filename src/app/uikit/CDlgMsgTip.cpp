/*
 * Builds and runs the program's message box. The constructor makes three hidden buttons and loads
 * the picture for the type. SetText turns the prompt into a widest-line and line count, and
 * BoxSize turns those into a window size. OnInitDialog shows the buttons the type calls for,
 * centres the box and lays the buttons out. Every way of answering (buttons, keys, closing) ends
 * in OnOK, OnCancel or OnNo, which map the type to a result code. MessageText is the entry point:
 * it hands the message to a registered handler when one is set, otherwise it runs a box modally.
 */
#include "CDlgMsgTip.h"

#include "CCxButton.h"
#include "CCxTextButton.h"
#include "CGlobalFont.h"
#include "CPathManager.h"
#include "FocusRing.h"
#include "draw_functions.h"
#include "ui_color.h"
#include "ui_message.h"
#include "ui_text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

constexpr UINT kTemplateId = 177;
constexpr int kNoButtonId = 7;
// SetText counts a line of up to this many columns as one line; a longer line counts one line per
// started block of this size.
constexpr int kColumnsPerLine = 100;
constexpr int kMinLines = 3;
constexpr int kMaxLines = 50;
// BoxSize turns columns and lines into pixels: 40 columns and 3 lines give 40*6+120 = 360 wide and
// 3*13+135 = 174 high, before the button-row and font checks.
constexpr int kPixelsPerColumn = 6;
constexpr int kPixelsPerLine = 13;
constexpr int kExtraWidth = 120;
constexpr int kExtraHeight = 135;
constexpr int kButtonMargin = 12;
// A box narrower than its button row would leave the buttons unplaced: the row keeps this much
// room on either side. A very short prompt still gets a box of a readable width.
constexpr int kRowSideRoom = 20;
constexpr int kMinWidth = 240;
// The text rectangle's insets, shared by painting and by BoxSize's measuring, so that the wrap
// measured matches the wrap drawn.
constexpr int kTextLeft = 100;
constexpr int kTextTop = 75;
constexpr int kTextRightMargin = 20;
constexpr int kTextBottomMargin = 60;
constexpr COLORREF kPromptColour = 0x3C3C3C;
// The program's name: the caption of a box whose caller gives none.
constexpr int kProgramNameText = 10005;

// MessageText copies the handler under this lock and calls the copy after releasing it, so a
// handler that itself calls SetMessageTextHandler does not block on the lock.
std::mutex g_handlerLock;
tsr::MessageTextHandler g_handler;

// Lines break between words; a word wider than the box (a long file or folder name) breaks
// between any two of its characters, so that its end shows too.
QTextOption promptOption()
{
    // One option is shared by OnPopupPaint and BoxSize, so both break lines the same way.
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    return option;
}

bool isWide(char32_t c)
{
    // A code point inside any of these ranges counts two columns in TextColumns; every other code
    // point counts one.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

// The buttons start hidden and OnInitDialog decides which to show. The picture is chosen here from
// m_nType alone, which the initializer list sets before the body runs.
CDlgMsgTip::CDlgMsgTip(UINT type, QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
    , m_nType(type)
{
    setFocusPolicy(Qt::StrongFocus);
    auto makeButton = [this](int id, int textId) {
        auto *button = new CCxTextButton(this);
        button->SetImages(QString(), QString());
        button->setText(tsr::LanguageText(textId));
        button->setFocusPolicy(Qt::StrongFocus);
        // Not auto-default, so no button takes Enter by itself; keyPressEvent maps Enter to OnOK.
        button->setAutoDefault(false);
        button->hide();
        tsr::SetDlgCtrlID(button, id);
        return button;
    };
    m_pBtnCancel = makeButton(IDCANCEL, 10003);
    m_pBtnOk = makeButton(IDOK, 10001);
    m_pBtnNo = makeButton(kNoButtonId, 11118);
    connect(m_pBtnCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_pBtnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pBtnNo, &QPushButton::clicked, this, [this] { OnNo(); });
    m_imgTip.LoadFile(CPathManager::GetThemeFolder() + (IsQuestion()
                                                                ? QStringLiteral("msg_question.png")
                                                                : QStringLiteral("msg_tip.png")));
    resize(BoxSize());
}

CDlgMsgTip::~CDlgMsgTip() = default;

int CDlgMsgTip::TextColumns(const QString &line)
{
    int columns = 0;
    // Counts code points, not UTF-16 units: "ab" followed by U+4E00 gives 1+1+2 = 4 columns.
    for (const char32_t c : line.toUcs4()) {
        columns += isWide(c) ? 2 : 1;
    }
    return columns;
}

void CDlgMsgTip::SetText(const QString &prompt, const QString &caption)
{
    m_strPrompt = prompt;
    m_strCaption = caption;
    m_nWidestLine = 0;
    int lines = 0;
    // Splitting at line feeds and dropping a trailing carriage return makes CRLF text count like
    // LF text. An empty prompt yields one empty line, which the clamp raises to 3.
    for (QString line : prompt.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const int columns = TextColumns(line);
        if (columns <= kColumnsPerLine) {
            ++lines;
            m_nWidestLine = std::max(m_nWidestLine, columns);
        } else {
            // A 250-column line counts (250+99)/100 = 3 lines, and the widest line is pinned at
            // 100 columns.
            lines += (columns + kColumnsPerLine - 1) / kColumnsPerLine;
            m_nWidestLine = kColumnsPerLine;
        }
        // Nothing past the cap changes the box: a huge prompt stops counting here.
        if (lines >= kMaxLines && m_nWidestLine == kColumnsPerLine) {
            break;
        }
    }
    // One or two short lines still get the 3-line height. Counts above 50 are cut to 50, and
    // BoxSize's font check stops at the same 50-line height.
    m_nLineCount = std::clamp(lines, kMinLines, kMaxLines);
    resize(BoxSize());
    update();
}

bool CDlgMsgTip::IsQuestion() const
{
    const UINT icon = m_nType & MB_ICONMASK;
    // With no icon bits, any type that keeps more than OK after BaseType's folding is a question.
    // An unknown type such as 5 folds to MB_OK and gets the information picture.
    return icon == MB_ICONQUESTION || (icon == 0 && BaseType() != MB_OK);
}

UINT CDlgMsgTip::BaseType() const
{
    const UINT type = m_nType & MB_TYPEMASK;
    // Types without buttons of their own act as MB_OK, so that every box can be answered.
    if (type == MB_OKCANCEL || type == MB_YESNOCANCEL || type == MB_YESNO) {
        return type;
    }
    return MB_OK;
}

QSize CDlgMsgTip::BoxSize() const
{
    // Starts from the column and line estimate. It then widens the box to fit the buttons the type
    // shows, measures the prompt with the real font at that width, and adds whole lines where the
    // font wraps into more lines than were counted.
    int width = m_nWidestLine * kPixelsPerColumn + kExtraWidth;
    const int height = m_nLineCount * kPixelsPerLine + kExtraHeight;
    int rowWidth = 0;
    int count = 0;
    for (const CCxTextButton *b : {m_pBtnOk, m_pBtnCancel, m_pBtnNo}) {
        // This visibility rule repeats OnInitDialog's, so the two must change together; each
        // button's width is its current widget width.
        const bool shown =
                (b == m_pBtnOk) ||
                (b == m_pBtnCancel &&
                 (BaseType() == MB_OKCANCEL || BaseType() == MB_YESNOCANCEL)) ||
                (b == m_pBtnNo && (BaseType() == MB_YESNOCANCEL || BaseType() == MB_YESNO));
        if (b != nullptr && shown) {
            rowWidth += b->width();
            ++count;
        }
    }
    // Two buttons stand 30 apart and three stand 15 apart; a single button has no gap, since
    // count-1 is 0. For three 80-pixel buttons: 240+2*15 = 270, plus 40 of side room, gives 310.
    const int gap = count == 2 ? 30 : count == 3 ? 15 : 5;
    rowWidth += gap * std::max(0, count - 1);
    width = std::max({width, rowWidth + 2 * kRowSideRoom, kMinWidth});
    // The line count assumes narrow characters of about six pixels; where the font's lines
    // wrap more often, the box grows downward so that no line is cut off.
    const QFont &font = CGlobalFont::Global().GetNormalFont();
    const QFontMetrics metrics(font);
    const int textWidth = std::max(1, width - kTextLeft - kTextRightMargin);
    // boundingRect needs a painter, and a 1x1 image gives one without drawing on any window. The
    // 2^20-high rectangle lets the measured height grow without limit.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter measure(&scratch);
    measure.setFont(font);
    const int needed = static_cast<int>(std::ceil(
            measure.boundingRect(QRectF(0, 0, textWidth, 1 << 20), m_strPrompt, promptOption())
                    .height()));
    const int spacing = std::max(kPixelsPerLine, metrics.lineSpacing());
    // Rounds to the nearest line: a needed height of 58 with a spacing of 14 gives (58+7)/14 = 4
    // lines.
    const int neededLines = (needed + spacing / 2) / spacing;
    const int tallest = std::max(height, kMaxLines * kPixelsPerLine + kExtraHeight);
    // For example, a 174-high, 3-line box whose font needs 5 lines of 14 pixels grows by 2*14 = 28
    // to 202, never past the 50-line height.
    return {width, std::min(height + std::max(0, neededLines - m_nLineCount) * spacing, tallest)};
}

CCxTextButton *CDlgMsgTip::GetButton(int id) const
{
    switch (id) {
    case IDOK:
        return m_pBtnOk;
    case IDCANCEL:
        return m_pBtnCancel;
    case kNoButtonId:
        return m_pBtnNo;
    default:
        return nullptr;
    }
}

BOOL CDlgMsgTip::OnInitDialog()
{
    // The base call hands the window to the shadow. The buttons are then hidden and shown again by
    // type. In the yes/no types the OK button is relabelled and answers IDYES through OnOK.
    CDlgPopupBase::OnInitDialog();
    m_pBtnCancel->hide();
    m_pBtnOk->hide();
    m_pBtnNo->hide();
    setWindowTitle(m_strCaption.isEmpty() ? tsr::LanguageText(kProgramNameText) : m_strCaption);

    const UINT type = BaseType();
    if (type == MB_YESNOCANCEL || type == MB_YESNO) {
        m_pBtnOk->setText(tsr::LanguageText(11117));
    }
    m_pBtnOk->show();
    m_pBtnCancel->setVisible(type == MB_OKCANCEL || type == MB_YESNOCANCEL);
    m_pBtnNo->setVisible(type == MB_YESNOCANCEL || type == MB_YESNO);

    const QSize size = BoxSize();
    // resize lays the buttons out through resizeEvent and OnPopupSize only when the size changes.
    // The explicit LayoutButtons below covers the case where it does not change.
    resize(size);
    // Centred on the owner's window, or on the screen without one.
    QRect area;
    if (parentWidget() != nullptr) {
        area = parentWidget()->window()->frameGeometry();
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // With no owner and no screen the area stays empty, and the box keeps its position.
    if (!area.isEmpty()) {
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    LayoutButtons(size.width(), size.height());
    return TRUE;
}

void CDlgMsgTip::LayoutButtons(int cx, int cy)
{
    // Returns while the buttons are not made yet, since resize events can reach here through
    // OnPopupSize.
    if (m_pBtnOk == nullptr) {
        return;
    }
    switch (BaseType()) {
    case MB_OKCANCEL:
        LayoutBottomButtons(this, {m_pBtnOk, m_pBtnCancel});
        break;
    case MB_YESNOCANCEL:
        LayoutBottomButtons(this, {m_pBtnOk, m_pBtnCancel, m_pBtnNo});
        break;
    case MB_YESNO:
        LayoutBottomButtons(this, {m_pBtnOk, m_pBtnNo});
        break;
    default:
        // A lone OK sits centred, 12 pixels above the bottom: in a 360-wide box an 80-wide button
        // goes to x = 140.
        m_pBtnOk->move((cx - m_pBtnOk->width()) / 2, cy - kButtonMargin - m_pBtnOk->height());
        break;
    }
}

void CDlgMsgTip::OnPopupSize(UINT /*type*/, int cx, int cy)
{
    LayoutButtons(cx, cy);
}

void CDlgMsgTip::OnPopupPaint(QPainter &dc)
{
    const QRect client = rect();
    if (m_imgTip.IsValid()) {
        // The picture keeps its own size (-1, -1), at (50, 70); the text starts to its right at x
        // = 100.
        m_imgTip.Draw(&dc, client.left() + 50, client.top() + 70, -1, -1, 0);
    }
    dc.save();
    dc.setFont(CGlobalFont::Global().GetNormalFont());
    dc.setPen(tsr::ColorFromRef(kPromptColour));
    const QRect text(
            QPoint(client.left() + kTextLeft, client.top() + kTextTop),
            QPoint(client.right() - kTextRightMargin, client.bottom() - kTextBottomMargin));
    dc.drawText(QRectF(text), m_strPrompt, promptOption());
    dc.restore();
}

void CDlgMsgTip::OnOK()
{
    // The first button answers IDYES in the yes/no types and IDOK in all others.
    switch (BaseType()) {
    case MB_YESNOCANCEL:
    case MB_YESNO:
        done(IDYES);
        break;
    default:
        done(IDOK);
        break;
    }
}

void CDlgMsgTip::OnCancel()
{
    // Escape, the close button and Qt's reject all arrive here. An MB_OK box has no Cancel button,
    // so closing it answers IDOK.
    switch (BaseType()) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        done(IDCANCEL);
        break;
    case MB_YESNO:
        // A yes/no question closed without an answer is answered no.
        done(IDNO);
        break;
    default:
        done(IDOK);
        break;
    }
}

void CDlgMsgTip::OnNo()
{
    done(IDNO);
}

void CDlgMsgTip::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Space answer through OnOK wherever the focus sits. Other keys, such as
    // Tab, go to the base for focus walking.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        OnOK();
        return;
    case Qt::Key_Escape:
        OnCancel();
        return;
    default:
        CDlgPopupBase::keyPressEvent(event);
        return;
    }
}

void CDlgMsgTip::showEvent(QShowEvent *event)
{
    // The base's showEvent runs OnInitDialog if DoModal did not, and creates the focus ring, so
    // GetFocusRing is only non-null after this call.
    CDlgPopupBase::showEvent(event);
    // The box opens on its first button, the answer Return gives, and the ring shows it there
    // before any key: the user sees what Return would do.
    m_pBtnOk->setFocus(Qt::OtherFocusReason);
    if (GetFocusRing() != nullptr) {
        GetFocusRing()->ShowNow();
    }
}

namespace tsr {

int MessageText(QWidget *parent, const QString &text, const QString &caption, UINT type)
{
    // Without a handler, the box is a local object that lives only for the modal loop; its result
    // is the code given to done().
    MessageTextHandler handler;
    {
        std::lock_guard<std::mutex> hold(g_handlerLock);
        handler = g_handler;
    }
    if (handler) {
        return handler(parent, text, caption, type);
    }
    CDlgMsgTip box(type, parent);
    box.SetText(text, caption);
    return box.DoModal();
}

void SetMessageTextHandler(MessageTextHandler handler)
{
    std::lock_guard<std::mutex> hold(g_handlerLock);
    // An empty std::function tests false in MessageText, so passing one brings back the modal box.
    g_handler = std::move(handler);
}

} // namespace tsr
