/*
 * Shows the play list as pages of preview pictures in a 4×2 grid of cells, with a pager bar of
 * buttons, a page edit and group and page counts. SetGroupList and ShowPage pick a page;
 * PrepareJob copies that page's entries, the plugin name and the cells' image windows into m_job
 * under m_lock, and a worker (PageThread, BuildPreviews) reuses each group's existing preview file
 * or opens the recording to capture its first frame to a temporary bitmap. Each result is queued
 * under m_lock with a UM_PREVIEW_PICTURE post, and a final UM_PREVIEW_DONE carries the job serial.
 * On the user-interface thread CollectResults and ApplyResult store new paths in the play list and
 * fill a cell only while the list serial, job serial, page and cell still match. Cell focus and
 * keys pass through eventFilter: arrows move the selection across pages, and Return plays the
 * group.
 */
#include "CDlgPreview.h"

#include "CCorvaneer.h"
#include "CDlgMsgTip.h"
#include "CLanguage.h"
#include "CLogWriter.h"
#include "CPathManager.h"
#include "CPlayKeyFilter.h"
#include "tab_order.h"
#include "text_fields.h"
#include "theme_lookup.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr DWORD kVisible = 0x10000000; // WS_VISIBLE
constexpr COLORREF kButtonText = 0xFF0000;
constexpr int kLayoutCode = 40;
constexpr int kGridColumns = 4;
constexpr int kGridRows = 2;
constexpr int kMargin = 20;
// The open flag that has the reader check the recording's password.
constexpr int kCheckPassword = 1;

// The page buttons in creation order, with their captions (a text id for the go button) and
// tips.
struct ButtonLook {
    // Either caption is set or captionId names the text to use; tipId gives the tooltip.
    UINT id;
    const char *caption;
    int captionId;
    int tipId;
};

// The order must match m_buttons: OnInitDialog and GetButton both index this table by a button's
// position.
constexpr ButtonLook kButtonLooks[] = {
        {CDlgPreview::kPrevious, "<", 0, TEXT_ID(11172)},
        {CDlgPreview::kNext, ">", 0, TEXT_ID(11173)},
        {CDlgPreview::kLast, ">|", 0, TEXT_ID(11171)},
        {CDlgPreview::kGo, nullptr, TEXT_ID(11177), TEXT_ID(11174)},
        {CDlgPreview::kFirst, "|<", 0, TEXT_ID(11170)},
};

QString previewPathOf(const FILEGROUP_ITEM &entry)
{
    // Reads the fixed-size preview path field; an entry with no picture gives an empty string.
    const std::string_view text = tsr::fixedText(entry.szPreviewPath);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CDlgPreview::CDlgPreview(QWidget *parent)
    : tsr::PortWidget(parent)
{
    m_thread.SetThreadName("preview page");
    // The controls are built in the constructor, so the widget can be used as soon as it exists.
    OnInitDialog();
}

CDlgPreview::~CDlgPreview()
{
    // The worker is stopped first so that no result can be added while the loop below reads the
    // queue.
    StopThread();
    // Pictures made for entries that never took them: nothing names them.
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Result &result : m_results) {
        if (result.outcome == Outcome::Picture) {
            // Only fresh pictures are deleted; reused previews are named by the play list and are
            // kept.
            QFile::remove(result.path);
        }
    }
}

void CDlgPreview::SetPluginName(const CORVANE_PLUGINNAME name)
{
    if (name == nullptr) {
        std::memset(m_szPluginName, 0, sizeof m_szPluginName);
    } else {
        // Copies the whole fixed-size buffer, so a non-null name must provide that many bytes;
        // null clears it.
        std::memcpy(m_szPluginName, name, sizeof m_szPluginName);
    }
}

QString CDlgPreview::PlaceholderPicture() const
{
    // Looked up without regard to case, since the theme file's name may differ in case on disk.
    return tsr::FindFileNoCase(CPathManager::Global().GetProgramFolder() +
                               QStringLiteral("Theme/video_bk_small.bmp"));
}

void CDlgPreview::OnInitDialog()
{
    const QString placeholder = PlaceholderPicture();
    for (int i = 0; i < kCellCount; ++i) {
        CWndPreview &cell = m_cells[static_cast<std::size_t>(i)];
        cell.Create(kVisible, {0, 0, 0, 0}, this, kFirstCellId + static_cast<UINT>(i));
        cell.SetImage(placeholder);
        cell.SetCellIndex(i);
        // Tab reaches the selected cell only; the arrows move on from there.
        cell.setFocusPolicy(i == m_nSelectedCell ? Qt::StrongFocus : Qt::ClickFocus);
        // Each cell's focus and key events come to eventFilter, which drives selection and
        // playing.
        cell.installEventFilter(this);
        m_arrange.AddPane(&cell, TRUE);
    }

    m_toolTip.Create(this, FALSE);
    m_toolTip.SetDirection(0);
    m_toolTip.SetBehaviour(1);
    const QString theme = CPathManager::Global().GetProgramFolder() + QStringLiteral("Theme/");
    const QString normal = tsr::FindFileNoCase(theme + QStringLiteral("panel_file/btn_normal.jpg"));
    const QString active =
            tsr::FindFileNoCase(theme + QStringLiteral("panel_file/btn_sel_small.jpg"));
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const ButtonLook &look = kButtonLooks[i];
        CCxMorvelButton &button = m_buttons[i];
        const QString caption = look.caption != nullptr ? QString::fromLatin1(look.caption)
                                                        : LangText(look.captionId);
        button.Create(caption, kVisible, {0, 0, 0, 0}, this, look.id);
        button.SetImages(normal, active);
        button.SetText(caption);
        button.SetTextColors(kButtonText, kButtonText);
        // Tab reaches the button, a click leaves the keyboard where it was.
        button.setFocusPolicy(Qt::TabFocus);
        m_toolTip.AddTool(&button, LangText(look.tipId));
        const UINT id = look.id;
        // The id is captured by value, so every button reports its own id to OnPageButton.
        connect(&button, &QPushButton::clicked, this, [this, id] { OnPageButton(id); });
    }

    m_pPageEdit = new QLineEdit(this);
    // Whole numbers; a sign is let through so that 0 and below can be asked for.
    m_pPageEdit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), m_pPageEdit));
    m_pPageEdit->setAlignment(Qt::AlignCenter);
    tsr::PlaceControl(m_pPageEdit, this, {0, 0, 0, 0}, kPageEdit, kVisible);

    const auto makeStatic = [this](UINT id, const QString &text) {
        auto *label = new QLabel(text, this);
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        tsr::PlaceControl(label, this, {0, 0, 0, 0}, id, kVisible);
        return label;
    };
    m_pGroupsLabel = makeStatic(kGroupsLabel, LangText(11175));
    m_pGroupCount = makeStatic(kGroupCount, QString());
    m_pPagesLabel = makeStatic(kPagesLabel, LangText(11176));
    m_pPageCount = makeStatic(kPageCount, QString());

    PutPageToEdit();
    // Set before the first layout; resize events that come earlier are skipped because the
    // controls did not exist yet.
    m_bCreated = true;
    LayoutControls();
}

CWndPreview *CDlgPreview::GetCell(int index)
{
    // Out-of-range indexes give null instead of touching the array.
    if (index < 0 || index >= kCellCount) {
        return nullptr;
    }
    return &m_cells[static_cast<std::size_t>(index)];
}

CCxMorvelButton *CDlgPreview::GetButton(UINT id)
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (kButtonLooks[i].id == id) {
            return &m_buttons[i];
        }
    }
    return nullptr;
}

QString CDlgPreview::GetStaticText(UINT id) const
{
    switch (id) {
    case kPageCount:
        return m_pPageCount->text();
    case kPagesLabel:
        return m_pPagesLabel->text();
    case kGroupCount:
        return m_pGroupCount->text();
    case kGroupsLabel:
        return m_pGroupsLabel->text();
    default:
        // Ids other than the four labels give an empty string.
        return {};
    }
}

// ---- Layout and painting -----------------------------------------------------------------

void CDlgPreview::resizeEvent(QResizeEvent *event)
{
    tsr::PortWidget::resizeEvent(event);
    if (m_bCreated) {
        LayoutControls();
    }
}

void CDlgPreview::LayoutControls()
{
    const int l = 0, t = 0, r = width(), b = height();
    // The grid fills the page less kMargin at each side and the bottom bar.
    const RECT area{l + kMargin, t, r - kMargin, b - kBottomBarHeight};
    m_arrange.Arrange(&area, kLayoutCode, SW_SHOW, TRUE, TRUE, kGridColumns, kGridRows);
    m_rcBottom = {l, b - kBottomBarHeight, r, b};

    const auto place = [](QWidget *w, int x, int y, int cx, int cy) {
        if (w != nullptr) {
            w->setGeometry(x, y, cx, cy);
        }
    };
    const int buttonTop = b - kBottomBarHeight + 4;
    // For a width of 800: Go at 744, edit 716, Last 688, Next 660, Previous 632, First 604, each
    // 26 wide on a pitch of 28; the labels follow on a pitch of 52 from x 552 down to 396.
    place(GetButton(kGo), r - 56, buttonTop, 26, 22);
    place(m_pPageEdit, r - 84, buttonTop, 26, 22);
    place(GetButton(kLast), r - 112, buttonTop, 26, 22);
    place(GetButton(kNext), r - 140, buttonTop, 26, 22);
    place(GetButton(kPrevious), r - 168, buttonTop, 26, 22);
    place(GetButton(kFirst), r - 196, buttonTop, 26, 22);
    const int staticTop = b - kBottomBarHeight + 8;
    place(m_pPageCount, r - 248, staticTop, 50, 18);
    place(m_pPagesLabel, r - 300, staticTop, 50, 18);
    place(m_pGroupCount, r - 352, staticTop, 50, 18);
    place(m_pGroupsLabel, r - 404, staticTop, 50, 18);
    // Tab walks the pager as it stands, left to right.
    tsr::ChainTabOrder({GetButton(kFirst), GetButton(kPrevious), GetButton(kNext),
                        GetButton(kLast), m_pPageEdit, GetButton(kGo)});
}

void CDlgPreview::paintEvent(QPaintEvent *event)
{
    QPainter dc(this);
    // Only the area being repainted is filled; the cells and controls paint themselves.
    dc.fillRect(event->rect(), Qt::white);
}

// ---- The list and its pages --------------------------------------------------------------

void CDlgPreview::SetGroupList(std::vector<FILEGROUP_ITEM> *list)
{
    // A null list is ignored and the current list stays.
    if (list == nullptr) {
        return;
    }
    // Results are collected before the list serial is bumped, so pictures already made still land
    // in the old list's entries instead of being deleted as strays.
    StopThread();
    CollectResults();
    // No page is being made any more: the end of the stopped one is not waited for.
    EnableButtons(true);
    m_pGroupList = list;
    ++m_listSerial;
    // Capped at INT_MAX - kCellsPerPage so that rounding up and the int casts cannot overflow;
    // with 8 cells a page, 17 entries would give (17+7)/8 = 3 pages.
    const std::size_t entries = std::min<std::size_t>(list->size(), INT_MAX - kCellsPerPage);
    m_nPageCount = static_cast<int>((entries + kCellsPerPage - 1) / kCellsPerPage);
    // Page 1 even for an empty list, which has 0 pages.
    m_nCurPage = 1;
    m_pPageCount->setText(QString::asprintf("%d", m_nPageCount));
    m_pGroupCount->setText(QString::asprintf("%d", static_cast<int>(entries)));
    PutPageToEdit();
    // Only a job for page 1 is stored; no worker starts here, so pictures come only once ShowPage
    // is called.
    PrepareJob();
    KeepSelectionOnGroups();
}

void CDlgPreview::ClearCells()
{
    // Only the first kCellsPerPage cells are reset to the placeholder, with no text and no group.
    const QString placeholder = PlaceholderPicture();
    for (int k = 0; k < kCellsPerPage; ++k) {
        CWndPreview &cell = m_cells[static_cast<std::size_t>(k)];
        cell.SetImage(placeholder);
        cell.SetImageText(QString());
        cell.SetGroupIndex(-1);
        cell.SetGroup(nullptr);
    }
}

void CDlgPreview::ShowPage(int page)
{
    // Out-of-range pages are ignored, which covers every page while the list is empty.
    if (page < 1 || page > m_nPageCount) {
        return;
    }
    // The buttons stay disabled until OnPreviewDone sees this page's job end.
    EnableButtons(false);
    m_nCurPage = page;
    ClearCells();
    StartPageThread();
    KeepSelectionOnGroups();
}

void CDlgPreview::ShowPreviewID(int index)
{
    if (index < 0 || m_pGroupList == nullptr ||
        static_cast<std::size_t>(index) >= m_pGroupList->size()) {
        return;
    }
    // Index 10 with 8 cells a page would be page 2; a group already on the current page changes
    // nothing.
    const int page = index / kCellsPerPage + 1;
    if (page == m_nCurPage) {
        return;
    }
    // While a page is being made no other page is started; the user gets a message instead.
    if (m_thread.IsRunning()) {
        tsr::MessageText(this, QStringLiteral("CDlgPreview::ShowPreviewID"));
        return;
    }
    m_nCurPage = page;
    PutPageToEdit();
    ShowPage(page);
}

void CDlgPreview::StopThread()
{
    // Waits without a limit for the worker to end, so callers block until the current recording
    // finishes opening or capturing.
    m_thread.StopThread(INFINITE);
}

void CDlgPreview::PutPageToEdit()
{
    PutPageToEdit(m_nCurPage);
}

void CDlgPreview::PutPageToEdit(int page)
{
    m_pPageEdit->setText(QString::number(page));
}

void CDlgPreview::EnableButtons(bool enable)
{
    for (CCxMorvelButton &button : m_buttons) {
        button.setEnabled(enable);
    }
}

void CDlgPreview::OnPageButton(UINT id)
{
    int page = m_nCurPage;
    switch (id) {
    case kPrevious:
        // Previous and Next stop at the first and last page instead of wrapping.
        page = std::max(m_nCurPage - 1, 1);
        break;
    case kNext:
        page = std::min(m_nCurPage + 1, m_nPageCount);
        break;
    case kFirst:
        page = 1;
        break;
    case kLast:
        page = m_nPageCount;
        break;
    case kGo: {
        bool ok = false;
        // Text the validator lets through but that is no number, such as "" or "-", restores the
        // current page in the edit.
        const qlonglong typed = m_pPageEdit->text().toLongLong(&ok);
        if (!ok) {
            // Not a number: the page stays.
            PutPageToEdit();
            return;
        }
        // With 5 pages, 0 and -3 become 1 and 99 becomes 5, and the edit is corrected; the max
        // keeps the range valid when there are no pages.
        page = static_cast<int>(std::clamp<qlonglong>(typed, 1, std::max(m_nPageCount, 1)));
        if (page != typed) {
            PutPageToEdit(page);
        }
        break;
    }
    default:
        return;
    }
    // The current page, or page 0 from Last on an empty list, starts nothing.
    if (page == m_nCurPage || page < 1) {
        return;
    }
    m_nCurPage = page;
    PutPageToEdit();
    ShowPage(page);
}

// ---- The worker --------------------------------------------------------------------------

void CDlgPreview::PrepareJob()
{
    Job job;
    // Every job gets a new serial, so results and the done message of an older job can be told
    // apart.
    job.serial = ++m_jobSerial;
    job.listSerial = m_listSerial;
    job.page = m_nCurPage;
    std::memcpy(job.plugin, m_szPluginName, sizeof job.plugin);
    // The worker gets the cells' image windows, not the cells, so it never touches the widgets.
    for (int k = 0; k < kCellsPerPage; ++k) {
        job.windows[static_cast<std::size_t>(k)] =
                m_cells[static_cast<std::size_t>(k)].GetImageWindow();
    }
    // Entries are copied by value: the worker works from this copy even if the list changes under
    // it.
    if (m_pGroupList != nullptr && m_nCurPage > 0 && !m_pGroupList->empty()) {
        const std::size_t count = m_pGroupList->size();
        const std::size_t first = static_cast<std::size_t>(m_nCurPage - 1) * kCellsPerPage;
        job.first = static_cast<int>(std::min<std::size_t>(first, INT_MAX));
        for (std::size_t j = first; j < count && j < first + kCellsPerPage; ++j) {
            job.entries.push_back((*m_pGroupList)[j]);
        }
    }
    // The lock is held only to publish the finished job, which BuildPreviews copies under the same
    // lock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_job = std::move(job);
}

void CDlgPreview::StartPageThread()
{
    // The old worker is stopped before the job is replaced, and PrepareJob must come before
    // StartThread because the worker copies m_job as its first step.
    StopThread();
    PrepareJob();
    m_thread.StartThread(&CDlgPreview::PageThread, this);
}

int STDCALL CDlgPreview::PageThread(void *argument)
{
    auto *self = static_cast<CDlgPreview *>(argument);
    // Thread entry point: turns the untyped argument back into the page and runs its loop with its
    // own thread object for stop checks.
    return self->BuildPreviews(&self->m_thread);
}

int CDlgPreview::BuildPreviews(CThreadBase *worker)
{
    Job job;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The job is copied under the lock, after which the worker holds no shared state except
        // the result queue.
        job = m_job;
    }
    const auto stopped = [worker] { return worker != nullptr && worker->IsStopRequested(); };
    // Ends when the page's entries are used up or a stop is requested between entries.
    for (std::size_t k = 0; k < job.entries.size() && k < kCellsPerPage && !stopped(); ++k) {
        Result result;
        result.serial = job.serial;
        result.listSerial = job.listSerial;
        result.page = job.page;
        result.index = job.first + static_cast<int>(k);
        result.cell = static_cast<int>(k);
        result.entry = job.entries[k];
        const QString made = previewPathOf(result.entry);
        // A group whose preview file already exists is not opened again.
        if (!made.isEmpty() && QFileInfo::exists(made)) {
            result.outcome = Outcome::Reused;
            result.path = made;
        } else {
            result.outcome =
                    MakePicture(job, static_cast<int>(k), result.entry, worker, &result.path);
            if (stopped() && result.outcome != Outcome::Picture) {
                // Cut short: the cell keeps its placeholder.
                break;
            }
        }
        // Results are posted one by one, so cells fill while the page is still being made.
        PostResult(std::move(result));
    }
    // Sent even when the loop was cut short, with the job's serial so OnPreviewDone can ignore an
    // older worker.
    PostMessage(hwnd(), UM_PREVIEW_DONE, 0, static_cast<LPARAM>(job.serial));
    return 0;
}

CDlgPreview::Outcome CDlgPreview::MakePicture(const Job &job, int cell, const FILEGROUP_ITEM &entry,
                                              CThreadBase *worker, QString *path)
{
    const auto stopped = [worker] { return worker != nullptr && worker->IsStopRequested(); };
    const QUILLON_FILEGROUP &group = entry.group;
    char names[CCorvaneer::kMaxFiles][MAX_PATH] = {};
    // Only the group's first file is opened; a group with no files, or an empty or too long first
    // path, fails at once.
    if (group.nCount < 1 || !tsr::copyFixed(names[0], tsr::fixedText(group.szPath[0])) ||
        names[0][0] == '\0') {
        return Outcome::Failed;
    }
    // Only the first slot is filled, with the group's first channel and this cell's window; the
    // rest stay zero.
    const int channels[CCorvaneer::kMaxFiles] = {group.nChannel[0]};
    const HWND windows[CCorvaneer::kMaxFiles] = {job.windows[static_cast<std::size_t>(cell)]};

    CCorvaneer player;
    player.SetPluginName(job.plugin);
    ++m_openCount;
    // The recording's password is checked, so that a protected group shows no picture to
    // whoever lacks it; off the user-interface thread nobody is asked and 2 comes at once.
    const int opened = player.Open(names, channels, windows, 1, kCheckPassword);
    // Without the reader's key the group's password cannot be checked: it stays shut as well.
    if (opened == 2 || opened == QUILLON_NO_KEY) {
        // Locked groups show a text instead of a picture, so they are not reported as failures.
        return Outcome::Locked;
    }
    // Any other nonzero result, or a stop that came during the open, fails.
    if (opened != 0 || stopped()) {
        return Outcome::Failed;
    }
    // The first frame is played into the cell's window and then captured from it to a file.
    player.PlayFirstFrame();
    if (stopped()) {
        return Outcome::Failed;
    }
    const QString file = MakeTempFileName(QStringLiteral("preview"), QStringLiteral(".bmp"));
    if (file.isEmpty()) {
        return Outcome::Failed;
    }
    OutputDebugStringA((file.toUtf8() + "\n").constData());
    // A failed capture removes the file so no stray bitmap is left behind.
    if (!player.Capture(0, file, CCorvaneer::kCaptureBmp)) {
        QFile::remove(file);
        return Outcome::Failed;
    }
    player.Close();
    *path = file;
    return Outcome::Picture;
}

void CDlgPreview::PostResult(Result result)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.push_back(std::move(result));
    }
    // One message per result, but CollectResults drains the whole queue, so later messages may
    // find it empty.
    PostMessage(hwnd(), UM_PREVIEW_PICTURE, 0, 0);
}

void CDlgPreview::CollectResults()
{
    std::vector<Result> results;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The queue is swapped out under the lock and applied without it, so the worker is never
        // held up by ApplyResult.
        results.swap(m_results);
    }
    for (Result &result : results) {
        ApplyResult(result);
    }
}

void CDlgPreview::ApplyResult(Result &result)
{
    // The entry the result was made for, where it is now: at its index unless the list moved
    // under the worker.
    FILEGROUP_ITEM *entry = nullptr;
    bool moved = false;
    // Results of an earlier list never match: entry stays null, so a fresh picture is deleted and
    // no cell changes.
    if (result.listSerial == m_listSerial && m_pGroupList != nullptr) {
        std::vector<FILEGROUP_ITEM> &list = *m_pGroupList;
        const auto at = static_cast<std::size_t>(std::max(result.index, 0));
        // The entry is looked for at its old index first; failing that, the whole list is searched
        // for the same group, which marks it as moved.
        if (result.index >= 0 && at < list.size() &&
            tsr::SameGroup(list[at].group, result.entry.group)) {
            entry = &list[at];
        } else {
            const auto found =
                    std::find_if(list.begin(), list.end(), [&](const FILEGROUP_ITEM &item) {
                        return tsr::SameGroup(item.group, result.entry.group);
                    });
            if (found != list.end()) {
                entry = &*found;
                moved = true;
            }
        }
    }
    QString picture = result.path;
    if (result.outcome == Outcome::Picture) {
        if (entry == nullptr) {
            // The list changed under the worker: nothing would name this file.
            QFile::remove(result.path);
            return;
        }
        const QString earlier = previewPathOf(*entry);
        if (!earlier.isEmpty() && earlier != result.path && QFileInfo::exists(earlier)) {
            // Another worker's picture of the same group came first.
            QFile::remove(result.path);
            picture = earlier;
        } else if (!tsr::copyFixed(entry->szPreviewPath, result.path.toUtf8().toStdString())) {
            GetLogWriter()->WriteLog(2, "preview picture %s does not fit the play list",
                                     result.path.toUtf8().constData());
            QFile::remove(result.path);
            picture.clear();
        }
    }
    // A moved entry belongs to another cell now; the page shows it when it is shown again.
    if (entry == nullptr || moved || result.serial != m_jobSerial || result.page != m_nCurPage ||
        result.cell < 0 || result.cell >= kCellsPerPage) {
        return;
    }
    // Reached only for a result of the current job and page on an unmoved entry.
    CWndPreview &cell = m_cells[static_cast<std::size_t>(result.cell)];
    cell.SetGroupIndex(result.index);
    cell.SetGroup(entry);
    // A Failed result, or a picture that could not be stored, leaves the placeholder set by
    // ClearCells.
    if (result.outcome == Outcome::Locked) {
        cell.SetImageText(LangText(11178));
    } else if (!picture.isEmpty() &&
               (result.outcome == Outcome::Picture || result.outcome == Outcome::Reused)) {
        cell.SetImage(picture);
    }
}

void CDlgPreview::OnPreviewDone(std::uint32_t serial)
{
    // Pictures posted before the done message are applied first.
    CollectResults();
    if (parentWidget() != nullptr) {
        // The parent is told of every worker's end, including stale ones.
        tsr::PostUiMessage(parentWidget(), UM_PREVIEW_DONE, 0, 0);
    }
    // The end of an earlier page's worker says nothing about the one now running.
    if (serial != m_jobSerial) {
        return;
    }
    EnableButtons(true);
    // The worker has finished its loop, so this only joins it.
    StopThread();
}

// ---- Messages ----------------------------------------------------------------------------

void CDlgPreview::onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // For UM_PREVIEW_CELL the cell's event code comes in wParam and the cell index in lParam.
    switch (message) {
    case UM_PREVIEW_PICTURE:
        CollectResults();
        break;
    case UM_PREVIEW_DONE:
        OnPreviewDone(static_cast<std::uint32_t>(lParam));
        break;
    case UM_PREVIEW_CELL:
        OnCellMessage(wParam, static_cast<int>(lParam));
        break;
    default:
        tsr::PortWidget::onPostedMessage(message, wParam, lParam);
        break;
    }
}

void CDlgPreview::SelectCell(int cell)
{
    // The selected cell, and indexes outside the grid, change nothing.
    if (cell == m_nSelectedCell || cell < 0 || cell >= kCellCount) {
        return;
    }
    // The selection stays on the page's groups: a cell past the last one has nothing to play,
    // and the arrows and Return could not go on from it.
    const int last = LastGroupCell();
    // With no groups on the page (last is -1) any cell may be selected, but it is then not shown
    // as selected.
    if (last >= 0 && cell > last) {
        return;
    }
    bool hadFocus = false;
    if (m_nSelectedCell >= 0 && m_nSelectedCell < kCellCount) {
        CWndPreview &old = m_cells[static_cast<std::size_t>(m_nSelectedCell)];
        old.SetSelected(FALSE);
        old.setFocusPolicy(Qt::ClickFocus);
        // Focus moves to the new cell only if the old one had it, so selecting from code does not
        // take the keyboard away from elsewhere.
        hadFocus = old.hasFocus();
    }
    CWndPreview &now = m_cells[static_cast<std::size_t>(cell)];
    now.SetSelected(cell <= last ? TRUE : FALSE);
    // Only the selected cell accepts Tab focus, which moves with the selection.
    now.setFocusPolicy(Qt::StrongFocus);
    m_nSelectedCell = cell;
    if (hadFocus) {
        now.setFocus(Qt::OtherFocusReason);
    }
}

int CDlgPreview::LastGroupCell() const
{
    if (m_pGroupList == nullptr || m_nCurPage < 1) {
        return -1;
    }
    const std::size_t first = static_cast<std::size_t>(m_nCurPage - 1) * kCellsPerPage;
    if (first >= m_pGroupList->size()) {
        return -1;
    }
    // With 8 cells a page, 13 groups and page 2: first 8, min(5, 8) - 1 = 4, so cells 0 to 4 hold
    // groups.
    return static_cast<int>(std::min<std::size_t>(m_pGroupList->size() - first, kCellsPerPage)) - 1;
}

void CDlgPreview::KeepSelectionOnGroups()
{
    const int last = LastGroupCell();
    // When the page shrinks below the selection, the selection moves back to the page's last
    // group.
    if (last >= 0 && m_nSelectedCell > last) {
        SelectCell(last);
    } else if (last < 0 && m_nSelectedCell >= 0 && m_nSelectedCell < kCellCount) {
        // A page without groups shows no selected cell.
        m_cells[static_cast<std::size_t>(m_nSelectedCell)].SetSelected(FALSE);
    }
}

void CDlgPreview::FocusSelectedCell()
{
    if (m_nSelectedCell >= 0 && m_nSelectedCell < kCellCount) {
        // The cell is focused for any reason but Tab, so the focus policy set by SelectCell is not
        // in the way.
        m_cells[static_cast<std::size_t>(m_nSelectedCell)].setFocus(Qt::OtherFocusReason);
    }
}

int CDlgPreview::CellOf(const QObject *object) const
{
    // A linear search over the cells; anything else gives -1 and goes to the base filter.
    for (int i = 0; i < kCellCount; ++i) {
        if (object == &m_cells[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return -1;
}

bool CDlgPreview::eventFilter(QObject *watched, QEvent *event)
{
    int cell = CellOf(watched);
    if (cell < 0) {
        return tsr::PortWidget::eventFilter(watched, event);
    }
    // A cell that gains focus becomes selected; the already selected one only refreshes its mark.
    if (event->type() == QEvent::FocusIn) {
        if (cell == m_nSelectedCell) {
            m_cells[static_cast<std::size_t>(cell)].SetSelected(cell <= LastGroupCell() ? TRUE
                                                                                        : FALSE);
        } else {
            SelectCell(cell);
            // A click on a cell past the page's groups leaves the keyboard on the selected one.
            if (cell != m_nSelectedCell) {
                FocusSelectedCell();
            }
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int last = LastGroupCell();
        const bool cellKey = CPlayKeyFilter::IsArrowKey(key->key()) ||
                             key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // A key in a cell past the page's groups acts as if pressed in the selected cell.
        if (cellKey && last >= 0 && cell > last) {
            // The keys go on from the page's groups.
            KeepSelectionOnGroups();
            FocusSelectedCell();
            cell = m_nSelectedCell;
        }
        switch (key->key()) {
        case Qt::Key_Left:
            MoveSelection(cell, -1);
            return true;
        case Qt::Key_Right:
            MoveSelection(cell, 1);
            return true;
        case Qt::Key_Up:
            MoveSelection(cell, -kGridColumns);
            return true;
        case Qt::Key_Down:
            MoveSelection(cell, kGridColumns);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return plays the cell's group exactly as a double click does.
            OnCellMessage(CWndPreview::kDoubleClick, cell);
            return true;
        default:
            break;
        }
    }
    return tsr::PortWidget::eventFilter(watched, event);
}

void CDlgPreview::MoveSelection(int cell, int step)
{
    if (m_pGroupList == nullptr) {
        return;
    }
    int page = m_nCurPage;
    int target = cell + step;
    // Crossing the page's edge moves to the neighbouring page; with 8 cells a page, Up from cell 1
    // gives -3, which becomes cell 5 of the previous page.
    if (target < 0) {
        --page;
        target += kCellsPerPage;
    } else if (target >= kCellsPerPage) {
        ++page;
        target -= kCellsPerPage;
    }
    const std::size_t index = static_cast<std::size_t>(std::max(page - 1, 0)) * kCellsPerPage +
                              static_cast<std::size_t>(target);
    // Moves past the first or last page, or onto a cell with no group, do nothing.
    if (page < 1 || page > m_nPageCount || index >= m_pGroupList->size()) {
        return;
    }
    if (page != m_nCurPage) {
        // As the page buttons: no other page while one is being made.
        if (m_thread.IsRunning()) {
            return;
        }
        m_nCurPage = page;
        PutPageToEdit();
        ShowPage(page);
    }
    // Selected after ShowPage, so LastGroupCell already checks against the new page.
    SelectCell(target);
}

void CDlgPreview::OnCellMessage(WPARAM code, int cell)
{
    if (cell < 0 || cell >= kCellCount) {
        return;
    }
    // Empty cells carry group -1, which plays nothing and offers no menu.
    const int group = m_cells[static_cast<std::size_t>(cell)].GetGroupIndex();
    switch (code) {
    case CWndPreview::kClick:
        SelectCell(cell);
        break;
    case CWndPreview::kDoubleClick:
        SelectCell(cell);
        if (group >= 0) {
            // The page switch is posted but the play request is sent at once, so the main window
            // handles the play before the switch.
            tsr::PostUiMessage(m_mainWindow, UM_SHOW_PAGE, kVideoPage, 0);
            if (m_mainWindow != nullptr) {
                tsr::UiMessageEvent play(UM_PLAY_GROUP, kPlayFromPreview, group);
                QCoreApplication::sendEvent(m_mainWindow, &play);
            }
        }
        break;
    case CWndPreview::kRightClick:
        // An empty cell has no group to offer a menu for.
        if (group >= 0) {
            // The group index travels in wParam so the main window can build its menu for that
            // group.
            tsr::PostUiMessage(m_mainWindow, UM_GROUP_MENU, static_cast<WPARAM>(group), 0);
        }
        break;
    default:
        break;
    }
}
