/*
 * Lays out a fixed 1280 x 640 page of sample popups. The constructor builds the top bar, bottom
 * strip, loading popup, about dialog and one message box per type as children, each under a
 * caption. The about dialog and message boxes are recorded in m_places, and showEvent shows them
 * and then moves them to their places every time the page shows.
 */
#include "small_windows_page.h"

#include "CAboutDlg.h"
#include "CDlgBottom.h"
#include "CDlgLoading.h"
#include "CDlgMsgTip.h"
#include "CDlgTop.h"
#include "CLanguage.h"

#include <QLabel>
#include <QShowEvent>

namespace {

constexpr int kWidth = 1280;

// A caption over a sample.
void caption(QWidget *parent, int x, int y, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5a6270; font-weight: bold;"));
    label->setGeometry(x, y, 400, 16);
}

} // namespace

SmallWindowsPage::SmallWindowsPage(const QString &programFolder)
{
    setWindowTitle(QStringLiteral("Small windows"));
    setFixedSize(kWidth, 640);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    setPalette(palette);

    const QString theme = programFolder + QStringLiteral("Theme/");
    tsr::TopBarSources sources{theme, theme + QStringLiteral("logo/logo.png"), LangText(10005)};
    // The bar renames the main window; the page keeps its own title.
    const QString title = windowTitle();
    auto *top = new CDlgTop(this, sources, this);
    top->setGeometry(0, 0, kWidth, CDlgTop::kHeight);
    top->SetPage(0);
    // Restores the title saved before CDlgTop was built.
    setWindowTitle(title);

    caption(this, 16, 76, QStringLiteral("Bottom strip"));
    auto *bottom = new CDlgBottom(this);
    bottom->setGeometry(16, 96, kWidth - 32, 24);

    caption(this, 16, 136, QStringLiteral("Loading popup"));
    auto *loading = new CDlgLoading(this, theme);
    // Qt::Widget makes the popup a child drawn inside the page.
    loading->setParent(this, Qt::Widget);
    loading->Show();
    // Moved after Show, so the position set here is not overridden.
    loading->move(16, 156);

    caption(this, 16, 236, QStringLiteral("About"));
    auto *about = new CAboutDlg(this, sources.logoFile);
    about->setParent(this, Qt::Widget);
    // Not shown here; showEvent shows it and then moves it to this point.
    m_places.emplace_back(about, QPoint(16, 256));

    const struct {
        UINT type;
        const char *name;
        int text;
    } boxes[] = {{MB_OK, "MB_OK", TEXT_ID(10501)},
                 {MB_OKCANCEL, "MB_OKCANCEL", TEXT_ID(10652)},
                 {MB_YESNOCANCEL, "MB_YESNOCANCEL", TEXT_ID(10655)},
                 {MB_YESNO, "MB_YESNO", TEXT_ID(10532)}};

    // Message boxes fill rows from x = 380, each advancing x by its width plus 16 and wrapping
    // once x passes 980. For example, 300-wide boxes land at 380 and 696, then wrap because 1012 >
    // 980.
    int x = 380;
    int y = 136;
    for (const auto &b : boxes) {
        caption(this, x, y, QString::fromLatin1(b.name));
        auto *box = new CDlgMsgTip(b.type, this);
        box->SetText(LangText(b.text), LangText(10005));
        box->setParent(this, Qt::Widget);
        m_places.emplace_back(box, QPoint(x, y + 20));
        x += box->width() + 16;
        if (x > kWidth - 300) {
            x = 380;
            // The next row starts below the box plus 36 px, which leaves room for the 20 px
            // caption offset.
            y += box->height() + 36;
        }
    }
}

SmallWindowsPage::~SmallWindowsPage() = default;

void SmallWindowsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on every show, so each popup is moved back to its place after show.
    for (const auto &[popup, at] : m_places) {
        popup->show();
        popup->move(at);
    }
}
