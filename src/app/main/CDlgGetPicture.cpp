/*
 * Builds and runs the trip report dialog. PrepareTripReport fills in the driver, speed, position
 * and direction, and passes the captured pictures to AddPictures, which moves them into the
 * QTemporaryDir made by the constructor. OnInitDialog then creates the labels, the map area, the
 * print window, one picture window per m_pImg slot and the notes dialog beside the report, and
 * starts the map timer. Picture clicks reach OnPictureClick through a hidden message widget. Print
 * captures the map and the print window pulls pages from PageCount and DrawPage. Cleanup runs
 * once, from OnCancel or the destructor, and removes every file the report holds.
 */
#include "CDlgGetPicture.h"

#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CDlgPrintNotes.h"
#include "CDlgVideo.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroSideData.h"
#include "CWndImg.h"
#include "PortWidget.h"
#include "failure_words.h"
#include "map_texts.h"
#include "path_bytes.h"
#include "report_layout.h"
#include "save_file_dialog.h"
#include "ui_color.h"
#include "ui_message.h"
#include "utilities.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr UINT kTemplateId = 138;
// Starting size only; OnInitDialog shrinks it to fit the desktop and fixes it.
constexpr int kWidth = 620;
constexpr int kHeight = 720;
constexpr COLORREF kTextColour = 0x3C3C3C;

// Moves a captured file into the report's folder; a copy when a rename cannot do it.
bool moveFile(const QString &from, const QString &to)
{
    // QFile::rename and QFile::copy both fail when the target exists, so each target must be a
    // fresh name in the report's own folder. A copy also covers a move to another file system, and
    // the source is removed only after the copy succeeds.
    if (QFile::rename(from, to)) {
        return true;
    }
    if (QFile::copy(from, to)) {
        QFile::remove(from);
        return true;
    }
    return false;
}

// The empty placeholder the capture's unique name was made with, if it is still there.
void removePlaceholder(const QString &base)
{
    const QFileInfo info(base);
    // Only an empty regular file is removed. A base that is a link or has content stays untouched.
    if (info.isFile() && !info.isSymLink() && info.size() == 0) {
        QFile::remove(base);
    }
}

// Draws the picture file into target; nothing when it does not load.
void drawPictureFile(QPainter &dc, const QRect &target, const QString &path)
{
    // An empty target or path draws nothing, and neither does an image that fails to load, so the
    // area keeps whatever was painted there before.
    if (target.isEmpty() || path.isEmpty()) {
        return;
    }
    const QImage picture(path);
    if (!picture.isNull()) {
        dc.drawImage(target, picture);
    }
}

} // namespace

CDlgGetPicture::CDlgGetPicture(QWidget *parent)
    : CDlgPopupBase(kTemplateId, parent)
{
    resize(kWidth, kHeight);
    QString parentFolder = tsr::privateTempFolder();
    // The fallback adds the trailing '/' because the template name below is appended directly. If
    // the folder cannot be made, isValid() is false: AddPictures then leaves pictures where they
    // are and Print falls back to MakeTempFileName.
    if (parentFolder.isEmpty()) {
        parentFolder = QDir::tempPath() + u'/';
    }
    // QTemporaryDir makes the folder exclusively with mode 0700 and removes it with its files.
    m_folder = std::make_unique<QTemporaryDir>(parentFolder + QStringLiteral("report-XXXXXX"));
    // The timer is started only at the end of OnInitDialog.
    m_timer.setInterval(kMapTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CDlgGetPicture::~CDlgGetPicture()
{
    // The m_bCleaned guard in Cleanup makes this a no-op after OnCancel has already cleaned up.
    Cleanup();
}

QString CDlgGetPicture::GetFolder() const
{
    // Empty when the temporary folder could not be created.
    return m_folder && m_folder->isValid() ? m_folder->path() : QString();
}

void CDlgGetPicture::SetHooks(ReportHooks hooks)
{
    m_hooks = std::move(hooks);
    // Hooks set after OnInitDialog reach the existing print window here. Hooks set before it are
    // passed on when the window is created.
    if (m_pPrintWnd != nullptr) {
        m_pPrintWnd->SetHooks(m_hooks.print);
    }
}

void CDlgGetPicture::AddPictures(const QStringList &baseNames)
{
    for (const QString &base : baseNames) {
        if (base.isEmpty()) {
            continue;
        }
        // Each base has a .bmp used for display, printing and notes, and a .jpg used only when
        // saving.
        const QString bmp = base + QStringLiteral(".bmp");
        const QString jpg = base + QStringLiteral(".jpg");
        // Once the list is full, every further base has its files and placeholder deleted instead
        // of being kept.
        if (m_pictures.size() >= tsr::kReportMaxPictures) {
            // A group may have more channels than the report shows; their pictures go now.
            QFile::remove(bmp);
            QFile::remove(jpg);
            removePlaceholder(base);
            continue;
        }
        QString kept = base;
        if (m_folder && m_folder->isValid()) {
            // The name comes from the count so far: the first kept picture becomes picture1, the
            // third entry picture3, even if the second stayed outside the folder.
            const QString target =
                    m_folder->filePath(QStringLiteral("picture%1").arg(m_pictures.size() + 1));
            // A missing file counts as moved, so a base with only one of its two files still
            // moves. Only when both succeed does the entry point into the folder; otherwise the
            // original base is kept and the placeholder stays.
            const bool movedBmp = !QFile::exists(bmp) || moveFile(bmp, target + ".bmp");
            const bool movedJpg = !QFile::exists(jpg) || moveFile(jpg, target + ".jpg");
            if (movedBmp && movedJpg) {
                kept = target;
                removePlaceholder(base);
            }
        }
        m_pictures << kept;
    }
}

CWndImg *CDlgGetPicture::GetPictureWnd(int i) const
{
    // Out of range gives nullptr. All slots are also nullptr before OnInitDialog.
    return i >= 0 && i < int(m_pImg.size()) ? m_pImg[std::size_t(i)] : nullptr;
}

BOOL CDlgGetPicture::OnInitDialog()
{
    CDlgPopupBase::OnInitDialog();
    int mapType = 0;
    QString longitude;
    QString latitude;
    GetSetting()->GetMapAddr(&mapType, nullptr, &longitude, &latitude);
    // If either coordinate is missing, both come from the settings, so a given longitude is never
    // paired with a settings latitude.
    if (m_strLongitude.isEmpty() || m_strLatitude.isEmpty()) {
        m_strLongitude = longitude;
        m_strLatitude = latitude;
    }

    const QFont font = CGlobalFont::Global().GetNormalFont();
    // Every label is 24 pixels high in the normal font and text colour. Layout later sizes the
    // speed label's row from the driver label's height.
    const auto label = [&](int id, int width) {
        auto *l = new QLabel(this);
        l->setFont(font);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, tsr::ColorFromRef(kTextColour));
        l->setPalette(palette);
        l->resize(width, 24);
        tsr::SetDlgCtrlID(l, id);
        return l;
    };
    m_pDriver = label(kDriverId, 280);
    m_pSpeed = label(kSpeedId, 240);
    m_pNote = label(kNoteId, 420);
    m_pNote->setWordWrap(true);

    m_pBtnCentre = new CCxTextButton(this);
    m_pBtnCentre->SetImages(QString(), QString());
    // Combined with keyPressEvent, this keeps Enter from triggering the centre button.
    m_pBtnCentre->setAutoDefault(false);
    m_pBtnCentre->resize(90, 28);
    tsr::SetDlgCtrlID(m_pBtnCentre, kCentreId);
    connect(m_pBtnCentre, &QPushButton::clicked, this, [this] { OnCentre(); });

    m_pMapArea = new tsr::PortWidget(this);
    tsr::SetDlgCtrlID(m_pMapArea, kMapAreaId);

    setWindowTitle(LangText(11105));
    m_pBtnCentre->setText(LangText(11109));
    m_pNote->setText(LangText(11110));
    m_pSpeed->setText(LangText(11112) + u' ' + m_strSpeed);
    m_pDriver->setText(LangText(11111) + u' ' + m_strDriver);

    m_pPrintWnd = new CPrintWnd(this);
    m_pPrintWnd->SetOwner(this);
    m_pPrintWnd->SetHooks(m_hooks.print);

    // The hidden widget's hwnd is the click target for every picture window. wParam carries the
    // window's m_nID, which equals its slot index.
    m_pMessageWnd = new tsr::PortWidget(this);
    m_pMessageWnd->hide();
    connect(m_pMessageWnd, &tsr::PortWidget::messagePosted, this,
            [this](quint32 message, quintptr wParam, qintptr) {
                if (message == UM_PICTURE_CLICK) {
                    OnPictureClick(int(wParam));
                }
            });
    // Windows beyond the picture count are created without a file; Layout hides those that get no
    // grid cell.
    for (int i = 0; i < int(m_pImg.size()); ++i) {
        auto *img = new CWndImg(this);
        img->m_nID = i;
        img->m_hClickWnd = m_pMessageWnd->hwnd();
        img->m_nClickMsg = UM_PICTURE_CLICK;
        // A double click posts the same message as a click, so either one selects the picture.
        img->m_hDblClkWnd = m_pMessageWnd->hwnd();
        img->m_nDblClkMsg = UM_PICTURE_CLICK;
        tsr::SetDlgCtrlID(img, kFirstPictureId + i);
        if (i < m_pictures.size()) {
            img->SetImageFile(m_pictures[i] + QStringLiteral(".bmp"));
        }
        m_pImg[std::size_t(i)] = img;
    }

    m_pNotes = new CDlgPrintNotes(this);
    m_pNotes->SetOwner(this);
    // The notes dialog starts on the first picture, matching m_nSelected.
    m_nSelected = 0;
    if (!m_pictures.isEmpty()) {
        m_pNotes->SetPicture(m_pictures.front() + QStringLiteral(".bmp"));
    }

    // Side by side in the middle of the desktop, each at most half its width.
    QRect desktop(0, 0, 1280, 800);
    // With no screen, a 1280x800 desktop is assumed.
    if (const QScreen *screen =
                parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        desktop = screen->availableGeometry();
    }
    // Example: a 1920x1040 desktop at the origin gives w = min(620, 960) = 620 and h = 720, so x =
    // (1920 − 1240) / 2 = 340, y = 160, and the notes dialog sits at x = 960.
    const int w = std::min(width(), desktop.width() / 2);
    const int h = std::min(height(), desktop.height());
    const int x = desktop.left() + (desktop.width() - 2 * w) / 2;
    const int y = desktop.top() + (desktop.height() - h) / 2;
    setGeometry(x, y, w, h);
    setFixedSize(w, h);
    m_pNotes->setGeometry(x + w, y, w, h);
    m_pNotes->setFixedSize(w, h);
    m_pNotes->show();
    // From here on MoveTo ignores requests to move the report, so the side-by-side placement
    // stays.
    m_bPositioned = TRUE;
    m_pNotes->SetPositioned();

    // Layout runs before the children are shown, so they never appear at their creation positions.
    Layout();
    for (QWidget *child :
         std::initializer_list<QWidget *>{m_pDriver, m_pSpeed, m_pNote, m_pBtnCentre, m_pMapArea}) {
        child->show();
    }
    // If the map fails to initialise, no marker is placed, but the timer still starts and keeps
    // waiting for IsLoadComplete.
    if (m_map.InitMap(mapType, m_pMapArea->hwnd(), m_strLongitude, m_strLatitude)) {
        m_map.MoveWnd();
        // The vehicle stands on the map from the start: tiles of a slow or unreachable source
        // may take long to come, and the marker needs none of them.
        ShowVehicle();
    }
    m_timer.start();
    return TRUE;
}

void CDlgGetPicture::OnPopupSize(UINT, int, int)
{
    Layout();
}

void CDlgGetPicture::Layout()
{
    // OnPopupSize can arrive before OnInitDialog has created the controls.
    if (m_pDriver == nullptr) {
        return;
    }
    const QRect c = rect();
    m_pDriver->move(c.left() + 10, c.top() + 30);
    // The speed label starts at the horizontal middle, on the driver label's row and with its
    // height.
    m_pSpeed->setGeometry(c.left() + c.width() / 2, c.top() + 30, m_pSpeed->width(),
                          m_pDriver->height());
    const QSize button = m_pBtnCentre->size();
    // The button sits 30 pixels above the bottom edge, 10 from the right. The note runs from the
    // left margin to 20 pixels before the button, never negative in width.
    const int buttonY = c.top() + c.height() - 30 - button.height();
    m_pBtnCentre->move(c.left() + c.width() - 10 - button.width(), buttonY);
    m_pNote->setGeometry(c.left() + 10, buttonY,
                         std::min(m_pNote->width(), std::max(0, m_pBtnCentre->x() - 20)),
                         button.height());

    // Only as many cells as there are kept pictures, capped at the report maximum. reportGridCells
    // gets a 2-pixel spacing.
    const int n = std::min<int>(int(m_pictures.size()), tsr::kReportMaxPictures);
    const tsr::ReportGrid grid = tsr::reportGridOf(n);
    const int left = c.left() + 10;
    const int width = std::max(0, c.width() - 20);
    const int top = m_pDriver->y() + m_pDriver->height() + 10;
    const int gridHeight = tsr::reportScreenGridHeight(width, grid);
    const std::vector<QRect> cells =
            tsr::reportGridCells(QRect(left, top, width, gridHeight), grid, 2);
    // Windows without a cell are hidden, so an empty report shows no picture windows.
    for (std::size_t i = 0; i < m_pImg.size(); ++i) {
        if (i < cells.size()) {
            m_pImg[i]->setGeometry(cells[i]);
            m_pImg[i]->show();
        } else {
            m_pImg[i]->hide();
        }
    }
    const int mapTop = top + gridHeight + 10;
    // The map fills the space from 10 pixels below the grid to 30 pixels above the button row,
    // clamped to zero height.
    m_pMapArea->setGeometry(left, mapTop, width, std::max(0, buttonY - 30 - mapTop));
    m_map.MoveWnd();
}

void CDlgGetPicture::OnTimer()
{
    // Polls every kMapTimerMs. Once loading completes, the vehicle is placed and centred again and
    // the timer stops for good.
    if (!m_map.IsLoadComplete()) {
        return;
    }
    ShowVehicle();
    m_timer.stop();
}

void CDlgGetPicture::ShowVehicle()
{
    // The vehicle goes in with id 0, a single-space label and the report's speed and direction
    // sector. ShowVehicle then centres the map on it.
    m_map.UpdateReportVehicle(0, QStringLiteral(" "), m_strLongitude, m_strLatitude, m_strSpeed,
                              QString(), m_nDirection);
    OnCentre();
}

void CDlgGetPicture::OnCentre()
{
    // Nothing happens when either coordinate is empty, for instance when neither the group nor the
    // settings supplied one.
    if (!m_strLongitude.isEmpty() && !m_strLatitude.isEmpty()) {
        m_map.SetCenter(m_strLongitude, m_strLatitude);
    }
}

void CDlgGetPicture::OnPictureClick(int index)
{
    // The index must name a kept picture and lie within the report maximum. Other indices leave
    // the selection unchanged.
    if (index < 0 || index >= m_pictures.size() || index >= tsr::kReportMaxPictures) {
        return;
    }
    // m_nSelected is the picture SavePicture writes out.
    m_nSelected = index;
    if (m_pNotes != nullptr) {
        m_pNotes->SetPicture(m_pictures[index] + QStringLiteral(".bmp"));
    }
}

void CDlgGetPicture::OnOK()
{
    // Enter does not end the report.
}

void CDlgGetPicture::OnCancel()
{
    // Files are removed before the base class ends the dialog, and the destructor's later call
    // does nothing.
    Cleanup();
    CDlgPopupBase::OnCancel();
}

void CDlgGetPicture::MoveTo(int x, int y)
{
    if (m_bPositioned) {
        return;
    }
    CDlgPopupBase::MoveTo(x, y);
}

void CDlgGetPicture::keyPressEvent(QKeyEvent *event)
{
    // Both the main Return key and the keypad Enter are consumed; all other keys go to the base
    // class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    CDlgPopupBase::keyPressEvent(event);
}

void CDlgGetPicture::Cleanup()
{
    // The flag makes Cleanup run once, and Print and SavePicture refuse to work after it.
    if (m_bCleaned) {
        return;
    }
    m_bCleaned = true;
    // The timer stops before the map is freed, so OnTimer never reaches a freed map.
    m_timer.stop();
    m_map.FreeMap();
    if (m_pNotes != nullptr) {
        // The notes dialog is detached from this owner and hidden.
        m_pNotes->SetOwner(nullptr);
        m_pNotes->hide();
    }
    // Removing by base also catches pictures that stayed outside the folder when their move
    // failed.
    for (const QString &base : std::as_const(m_pictures)) {
        QFile::remove(base + QStringLiteral(".bmp"));
        QFile::remove(base + QStringLiteral(".jpg"));
    }
    if (!m_strMapPicture.isEmpty()) {
        QFile::remove(m_strMapPicture);
    }
    if (m_folder) {
        // QTemporaryDir::remove deletes the folder recursively, including the moved pictures and
        // map captures.
        m_folder->remove();
    }
}

void CDlgGetPicture::Print()
{
    if (m_pPrintWnd == nullptr || m_bCleaned) {
        return;
    }
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The map as it is shown now goes on paper.
        QString path;
        if (m_folder && m_folder->isValid()) {
            // Takes the first free name from tessaro1.bmp to tessaro999.bmp. If all are taken, the
            // path stays empty and nothing is captured.
            for (int i = 1; i < 1000 && path.isEmpty(); ++i) {
                const QString candidate =
                        m_folder->filePath(QStringLiteral("tessaro%1.bmp").arg(i));
                if (!QFile::exists(candidate)) {
                    path = candidate;
                }
            }
        } else {
            path = MakeTempFileName(QStringLiteral("tessaro"), QStringLiteral(".bmp"));
        }
        const BOOL captured = !path.isEmpty() && CPrintWnd::CaptureWindow(m_pMapArea, path);
        // The old capture is deleted only after the new one is taken. The new name cannot equal it
        // because the old file still existed when the name was chosen.
        if (!m_strMapPicture.isEmpty()) {
            QFile::remove(m_strMapPicture);
        }
        // A failed capture clears the path, so DrawPage draws no map rather than a stale one.
        m_strMapPicture = captured ? path : QString();
        QApplication::restoreOverrideCursor();
    }
    // The wait cursor is already restored. A failure without a file name gets a general message;
    // otherwise the shown path and the reason are reported.
    if (m_pPrintWnd->Print() == CPrintWnd::PrintResult::Failed) {
        const QString file = m_pPrintWnd->FailedFile();
        tsr::MessageText(this, file.isEmpty() ? LangText(11135)
                                              : LangText(20917).arg(
                                                        tsr::ShownPath(file),
                                                        tsr::WriteFailureReason(
                                                                file, m_pPrintWnd->FailedError())));
    }
}

int CDlgGetPicture::PageCount(QPainter &dc, const QRect &page, double sx, double sy)
{
    // One report page plus the notes pages, at least one whenever a notes dialog exists. A notes
    // count of 0 still gives 2 pages.
    return 1 + (m_pNotes != nullptr ? std::max(1, m_pNotes->NotesPageCount(dc, page, sx, sy)) : 0);
}

void CDlgGetPicture::DrawPage(int page, QPainter &dc, const QRect &pageRect, double sx, double sy)
{
    // Page 2 is notes page index 0, page 3 is index 1, and so on.
    if (page != 1) {
        if (m_pNotes != nullptr) {
            m_pNotes->DrawNotesPage(dc, pageRect, sx, sy, page - 2);
        }
        return;
    }
    const int margin = tsr::reportMargin(sx);
    const int gap = tsr::reportGap(sy);
    int y = tsr::drawReportHead(dc, pageRect, sy, LangText(11105));
    const int textHeight = QFontMetrics(dc.font(), dc.device()).height();
    dc.drawText(QRect(pageRect.left() + margin, y, pageRect.width() / 2 - margin, textHeight),
                Qt::AlignLeft | Qt::AlignTop, m_pDriver ? m_pDriver->text() : QString());
    dc.drawText(QRect(pageRect.left() + pageRect.width() / 2, y, pageRect.width() / 2 - margin,
                      textHeight),
                Qt::AlignLeft | Qt::AlignTop, m_pSpeed ? m_pSpeed->text() : QString());
    // The row advances by the on-screen label height scaled by sy, plus the gap.
    y += int(sy * (m_pDriver ? m_pDriver->height() : 0)) + gap;

    const int n = std::min<int>(int(m_pictures.size()), tsr::kReportMaxPictures);
    const tsr::ReportGrid grid = tsr::reportGridOf(n);
    const int left = pageRect.left() + margin;
    const int width = std::max(0, pageRect.width() - 2 * margin);
    const int bottom = pageRect.top() + pageRect.height();
    // The grid is capped to the room left on the page, so it never runs past the bottom.
    const int gridHeight =
            std::min(tsr::reportPaperGridHeight(width, grid), std::max(0, bottom - y));
    const std::vector<QRect> cells =
            tsr::reportGridCells(QRect(left, y, width, gridHeight), grid, int(sx * 2));
    // Cells beyond the picture count are filled black. m_paperCells records where each cell went
    // for GetPaperCells.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (int(i) < n) {
            drawPictureFile(dc, cells[i], m_pictures[int(i)] + QStringLiteral(".bmp"));
        } else {
            dc.fillRect(cells[i], Qt::black);
        }
    }
    m_paperCells = cells;
    y += gridHeight + gap;
    // The map keeps its on-screen height scaled by sy, capped to the remaining room. An empty
    // m_strMapPicture draws nothing there.
    const int mapHeight =
            std::min(int(sy * (m_pMapArea ? m_pMapArea->height() : 0)), std::max(0, bottom - y));
    m_paperMap = QRect(left, y, width, mapHeight);
    drawPictureFile(dc, m_paperMap, m_strMapPicture);
}

void CDlgGetPicture::SavePicture()
{
    // A save after cleanup, or with no picture selected, does nothing.
    if (m_nSelected < 0 || m_nSelected >= m_pictures.size() || m_bCleaned) {
        return;
    }
    // The proposal is the current local time as "yyyy-MM-dd hh-mm-ss" plus "_" and the 1-based
    // index, so picture 0 ends in "_1".
    const QString proposed =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")) +
            QStringLiteral("_%1").arg(m_nSelected + 1);
    QString path;
    if (m_hooks.askSavePath) {
        // The hook's path is used as given, and its extension alone picks the format.
        path = m_hooks.askSavePath(proposed);
    } else {
        const QString jpgFilter = LangText(20831);
        QString filter = jpgFilter;
        path = tsr::AskSaveFileName(this, proposed + QStringLiteral(".jpg"),
                                    jpgFilter + QStringLiteral(";;") + LangText(20832), &filter);
        // Without an extension, the filter chosen in the dialog adds ".jpg" or ".bmp".
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) {
            path += filter == jpgFilter ? QStringLiteral(".jpg") : QStringLiteral(".bmp");
        }
    }
    if (path.isEmpty()) {
        return;
    }
    // The comparison is case-insensitive, so "PIC.JPG" reads the .jpg file. Any other extension
    // leaves source empty and ends in the failure message below.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString base = m_pictures[m_nSelected];
    QString source;
    if (suffix == QLatin1String("jpg")) {
        source = base + QStringLiteral(".jpg");
    } else if (suffix == QLatin1String("bmp")) {
        source = base + QStringLiteral(".bmp");
    }
    // The picture is written whole or not at all; the user hears of any failure, with the file
    // and the reason.
    QByteArray picture;
    if (!source.isEmpty() && QFileInfo(source).isFile()) {
        QFile in(source);
        if (in.open(QIODevice::ReadOnly)) {
            picture = in.readAll();
        }
    }
    // A missing, unreadable or empty source file all count as failure.
    if (picture.isEmpty()) {
        tsr::MessageText(this, LangText(11136));
        return;
    }
    // A non-zero error from WriteWholeFile is reported with the path and its reason.
    if (const int error = tsr::WriteWholeFile(path, picture); error != 0) {
        tsr::MessageText(this, LangText(20921).arg(tsr::ShownPath(path),
                                                   tsr::WriteFailureReason(path, error)));
    }
}

namespace tsr {

void PrepareTripReport(CDlgGetPicture &report, CDlgVideo &video, CTessaroSideData &side,
                       const QStringList &pictures)
{
    QUILLON_TERMINALINFO terminal{};
    video.GetTerminalInfo(&terminal);
    report.m_strDriver = recordFieldText(terminal.szDriver);
    // The stored speed is divided by 10 before being formatted with the last unit.
    report.m_strSpeed = FormatSpeed(side.GetLastSpeed() / 10, side.GetLastSpeedUnit());
    // With no GPS record, position and direction keep their defaults, so the map falls back to the
    // settings centre.
    if (const QUILLON_GPSINFO *gps = side.GetLastGps()) {
        QString longitude;
        QString latitude;
        // Coordinates are taken only when the conversion returns non-zero. The direction sector is
        // set from the course either way.
        if (GpsToMapText(*gps, &longitude, &latitude) != 0) {
            report.m_strLongitude = longitude;
            report.m_strLatitude = latitude;
        }
        report.m_nDirection = DirectionSector(gps->wCourse);
    }
    report.AddPictures(pictures);
}

void RunTripReport(QWidget *parent, CDlgVideo &video, CTessaroSideData &side,
                   const QStringList &pictures)
{
    // The report lives on the stack, so its destructor's Cleanup removes all the files once
    // DoModal returns.
    CDlgGetPicture report(parent);
    PrepareTripReport(report, video, side, pictures);
    report.DoModal();
}

} // namespace tsr
