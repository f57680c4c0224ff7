/*
 * Builds the lower list page of the file page: two tree lists share one rectangle under a bar of
 * four buttons, and only one list is shown at a time. FillGroups turns the play list's group
 * records into file-list rows and widens the length column to fit its longest text. Row clicks,
 * double clicks, Return or Enter on a row, and the two find buttons become messages posted to the
 * window set with SetMainWindow. The two show buttons only swap which list is visible and which
 * button is checked. Layout runs on every resize and places everything from fixed sizes.
 */
#include "CDlgFileList.h"

#include "CCxMorvelButton.h"
#include "CLanguage.h"
#include "PortWidget.h"
#include "draw_helpers.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr DWORD kVisible = 0x10000000;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 4;
constexpr int kMargin = 4;
constexpr COLORREF kPageBack = 0xE6E6E6;
constexpr COLORREF kOutline = 0x7F7F7F;

// A list column: the language text id of its title and its width in pixels, where 0 marks a column
// that is kept but hidden.
struct Column {
    int textId;
    int width;
};

// File-list columns in order: index, start time, length, a hidden column that FillGroups leaves
// empty, and alarm type. FillGroups reaches the length column as index 2.
constexpr Column kFileColumns[] = {
        {TEXT_ID(10152), 68}, {TEXT_ID(10153), 68}, {TEXT_ID(10156), 55},
        {TEXT_ID(10157), 0},  {TEXT_ID(10154), 68},
};
constexpr Column kAlarmColumns[] = {{TEXT_ID(10022), 130}, {TEXT_ID(10018), 68}};

// Both lists share this sheet. Background and text come from the class's list colours, and the
// header padding of 3px is the value titleWidth counts on.
QString listStyle()
{
    const QString back = tsr::ColorFromRef(CDlgFileList::kListBack).name();
    const QString text = tsr::ColorFromRef(CDlgFileList::kListText).name();
    return QStringLiteral("QTreeWidget { background: %1; color: %2; border: 1px solid #7f7f7f;"
                          " gridline-color: #5a5a5a; }"
                          "QTreeWidget::item { border-right: 1px solid #5a5a5a;"
                          " border-bottom: 1px solid #5a5a5a; height: 22px; }"
                          "QTreeWidget::item:selected { background: #2869fa; color: #ffffff; }"
                          "QHeaderView::section { background: #e6e6e6; color: #333333;"
                          " border: 0px; border-right: 1px solid #b7b7b7;"
                          " border-bottom: 1px solid #7f7f7f; padding: 3px; }")
            .arg(back, text);
}

// The room a column's title needs: its text, the header's padding on both sides (as the style
// sheet sets it) and the section's border line.
int titleWidth(const QTreeWidget *list, int column)
{
    constexpr int kHeaderPadding = 3;
    constexpr int kBorder = 2;
    const QString title = list->headerItem()->text(column);
    return QFontMetrics(list->font()).horizontalAdvance(title) + 2 * kHeaderPadding + kBorder;
}

// N is taken from the array, so titles and widths cannot fall out of step. Widths are set after
// setHeaderLabels because titleWidth reads the header's text.
template <std::size_t N>
void setUpList(QTreeWidget *list, const Column (&columns)[N])
{
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    list->setStyleSheet(listStyle());
    list->setFont(CreateSysFont(12, 400));
    QStringList titles;
    for (const Column &c : columns) {
        titles << LangText(c.textId);
    }
    list->setHeaderLabels(titles);
    QHeaderView *header = list->header();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    for (std::size_t i = 0; i < N; ++i) {
        const int column = static_cast<int>(i);
        // A column of width 0 is there for the record only; the others are at least as wide
        // as their titles, in every language.
        list->setColumnWidth(
                column,
                columns[i].width == 0 ? 0 : std::max(columns[i].width, titleWidth(list, column)));
        list->setColumnHidden(column, columns[i].width == 0);
    }
}

} // namespace

CDlgFileList::CDlgFileList(const QString &themeFolder, QWidget *parent)
    : QWidget(parent)
{
    setProperty("tsr_template", 159);
    setAttribute(Qt::WA_OpaquePaintEvent);
    OnInitDialog(themeFolder);
}

CDlgFileList::~CDlgFileList() = default;

void CDlgFileList::OnInitDialog(const QString &themeFolder)
{
    // Each button captures its own id in its click handler, so the single OnButton can tell the
    // four apart.
    auto make = [this, &themeFolder](int id, const QString &text) {
        auto *button = new CCxMorvelButton(this);
        button->Create(text, kVisible, tsr::MakeRect(0, 0, kButtonWidth, kButtonHeight), this, id);
        button->SetText(text);
        button->SetImages(themeFolder + QStringLiteral("btn_file_list_normal.jpg"),
                          themeFolder + QStringLiteral("btn_file_list_over.jpg"));
        button->SetTextColors(0, 0xFFFFFF);
        button->SetTextFont(12, 400);
        // Tab reaches the button, a click leaves the keyboard where it was.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, id] { OnButton(id); });
        return button;
    };
    m_pShowFiles = make(kShowFileList, LangText(10151));
    m_pShowAlarms = make(kShowAlarmList, LangText(10020));
    m_pFindFolder = make(kFindFolder, LangText(11187));
    m_pFindFile = make(kFindFile, LangText(11188));

    m_pFileList = new QTreeWidget(this);
    tsr::SetDlgCtrlID(m_pFileList, kFileList);
    setUpList(m_pFileList, kFileColumns);
    m_pAlarmList = new QTreeWidget(this);
    tsr::SetDlgCtrlID(m_pAlarmList, kAlarmList);
    setUpList(m_pAlarmList, kAlarmColumns);
    // The file list is shown first and its button is checked; OnButton swaps the two.
    m_pAlarmList->hide();
    m_pShowFiles->SetChecked(TRUE);

    // The filter sees Return and Enter before the list's own key handling does.
    m_pFileList->installEventFilter(this);
    connect(m_pFileList, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item, int) { OnItemClicked(item, false); });
    connect(m_pFileList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { OnItemClicked(item, true); });
}

CCxMorvelButton *CDlgFileList::GetButton(int id) const
{
    switch (id) {
    case kShowFileList:
        return m_pShowFiles;
    case kShowAlarmList:
        return m_pShowAlarms;
    case kFindFolder:
        return m_pFindFolder;
    case kFindFile:
        return m_pFindFile;
    default:
        return nullptr;
    }
}

void CDlgFileList::FillGroups(const std::vector<FILEGROUP_ITEM> *groups)
{
    m_pFileList->clear();
    if (groups == nullptr) {
        return;
    }
    QList<QTreeWidgetItem *> rows;
    rows.reserve(static_cast<qsizetype>(groups->size()));
    for (std::size_t i = 0; i < groups->size(); ++i) {
        const QUILLON_FILEGROUP &g = (*groups)[i].group;
        const SYSTEMTIME &t = g.stStart;
        // nDuration is in milliseconds and is truncated to whole seconds, so 90500 gives 90. A
        // zero or negative duration gives 0.
        const unsigned seconds = g.nDuration > 0 ? static_cast<unsigned>(g.nDuration) / 1000U : 0U;
        // A recording whose files give no picture has no length to show.
        const QString length =
                g.nDuration == QUILLON_DURATION_DAMAGED ? LangText(20753) : FormatDuration(seconds);
        // Cells: a 1-based index, the start time as zero-padded hh:mm:ss (9:05:03 becomes
        // 09:05:03), the length, an empty hidden cell, and one of two alarm texts chosen by
        // whether nAlarm is nonzero.
        auto *row = new QTreeWidgetItem(
                QStringList{QString::number(i + 1),
                            QStringLiteral("%1:%2:%3")
                                    .arg(t.wHour, 2, 10, QLatin1Char('0'))
                                    .arg(t.wMinute, 2, 10, QLatin1Char('0'))
                                    .arg(t.wSecond, 2, 10, QLatin1Char('0')),
                            length, QString(), g.nAlarm != 0 ? LangText(10160) : LangText(10161)});
        // Every cell is centred. A damaged group gets its tool tip on every cell, so hovering
        // anywhere on the row shows it.
        for (int c = 0; c < row->columnCount(); ++c) {
            row->setTextAlignment(c, Qt::AlignCenter);
            if (g.nDuration == QUILLON_DURATION_DAMAGED) {
                row->setToolTip(c, LangText(20754));
            }
        }
        // Only the length cell of a damaged group is tinted.
        if (g.nDuration == QUILLON_DURATION_DAMAGED) {
            row->setForeground(2, QColor(0xff, 0x80, 0x60));
        }
        rows.append(row);
    }
    m_pFileList->addTopLevelItems(rows);
    // The length column is as wide as the word of a damaged recording needs, in every language;
    // lengths alone keep its own width.
    constexpr int kLengthColumn = 2;
    constexpr int kTextMargin = 12;
    const QFontMetrics metrics(m_pFileList->font());
    // The width is the largest of the table width, the title width and each length text plus 12
    // px. For example, a table width of 55, a title of 40 and a widest text of 70 give 82. It is
    // worked out again on every fill, so it drops back once no long text remains.
    int width = std::max(kFileColumns[kLengthColumn].width, titleWidth(m_pFileList, kLengthColumn));
    for (const QTreeWidgetItem *row : rows) {
        width = std::max(width, metrics.horizontalAdvance(row->text(kLengthColumn)) + kTextMargin);
    }
    m_pFileList->setColumnWidth(kLengthColumn, width);
}

// Each show button sets the visibility of both lists and the check of both buttons together, so
// exactly one list and one button stay lit. The find buttons only post commands to the main
// window.
void CDlgFileList::OnButton(int id)
{
    switch (id) {
    case kShowFileList:
        m_pFileList->show();
        m_pAlarmList->hide();
        m_pShowFiles->SetChecked(TRUE);
        m_pShowAlarms->SetChecked(FALSE);
        break;
    case kShowAlarmList:
        m_pAlarmList->show();
        m_pFileList->hide();
        m_pShowFiles->SetChecked(FALSE);
        m_pShowAlarms->SetChecked(TRUE);
        break;
    case kFindFolder:
        PostToMain(kWmCommand, kCmdFileOpen, 0);
        break;
    case kFindFile:
        PostToMain(kWmCommand, kCmdFindFile, 0);
        break;
    default:
        break;
    }
}

void CDlgFileList::OnItemClicked(QTreeWidgetItem *item, bool twice)
{
    // An item that is not top-level in the file list gives -1 and posts nothing.
    const int index = m_pFileList->indexOfTopLevelItem(item);
    if (index < 0) {
        return;
    }
    // The row index goes as lParam. A double click also posts a request for the video page, after
    // the notice.
    PostToMain(UM_FILELIST_NOTIFY, twice ? kItemDoubleClick : kItemClick, index);
    if (twice) {
        PostToMain(UM_SHOW_PAGE, kVideoPage, 0);
    }
}

bool CDlgFileList::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Enter are consumed even when there is no current row, so the list never handles
    // them itself. Every other key and every other object goes to the base filter.
    if (watched == m_pFileList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QTreeWidgetItem *item = m_pFileList->currentItem()) {
                OnItemClicked(item, true);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// m_mainWindow is a QPointer, so it becomes null once that window is destroyed.
void CDlgFileList::PostToMain(UINT message, WPARAM wParam, LPARAM lParam)
{
    tsr::PostToWindow(m_mainWindow, message, wParam, lParam);
}

void CDlgFileList::Layout()
{
    const int w = width();
    const int h = height();
    int x = kMargin;
    // Buttons are centred vertically in the bar: (32 - 24) / 2 = 4.
    const int y = (kButtonBarHeight - kButtonHeight) / 2;
    for (CCxMorvelButton *button : {m_pShowFiles, m_pShowAlarms}) {
        button->setGeometry(x, y, kButtonWidth, kButtonHeight);
        x += kButtonWidth + kButtonGap;
    }
    // The find buttons run right to left from the right margin, with find-file outermost.
    x = w - kMargin - kButtonWidth;
    for (CCxMorvelButton *button : {m_pFindFile, m_pFindFolder}) {
        button->setGeometry(x, y, kButtonWidth, kButtonHeight);
        x -= kButtonWidth + kButtonGap;
    }
    // The lists take the rest of the page under the bar. Clamping at 0 keeps a page smaller than
    // its margins from giving a negative size.
    const QRect lists(kMargin, kButtonBarHeight, std::max(0, w - 2 * kMargin),
                      std::max(0, h - kButtonBarHeight - kMargin));
    m_pFileList->setGeometry(lists);
    // The alarm list takes the file list's place.
    m_pAlarmList->setGeometry(m_pFileList->geometry());
}

void CDlgFileList::resizeEvent(QResizeEvent *)
{
    Layout();
}

void CDlgFileList::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    const RECT all = tsr::MakeRect(0, 0, width(), height());
    // The widget is marked opaque, so every paint covers the whole area: a solid fill, then a
    // rounded outline.
    FillSolidRect(&dc, &all, kPageBack);
    DrawRoundRect(&dc, 0, 0, width(), height(), 8, 8, kOutline);
}
