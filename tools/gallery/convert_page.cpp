/*
 * Builds a fixed-size page that holds two conversion dialogs as plain child widgets, each given
 * the same generated four-file group and a caption above it. The constructor creates each dialog
 * through the place lambda and stores it with its target point in m_places. showEvent then shows
 * each dialog and moves it to that point. The first time the page is shown, the dialog tagged with
 * the galleryOneChannel property is also rewritten into a part-way conversion look. The tag is
 * then cleared, so later show events only re-place the dialogs.
 */
#include "convert_page.h"

#include "CCxTextButton.h"
#include "CDlgConvert.h"
#include "CLanguage.h"
#include "CSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QTreeWidget>

#include <cstdio>

namespace {

// A caption over a sample.
void caption(QWidget *parent, int x, int y, const QString &text)
{
    // The label is a child of the page, so the page deletes it. It is 16 px tall and 400 px wide,
    // which is why place() puts each dialog 20 px below its caption.
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5a6270; font-weight: bold;"));
    label->setGeometry(x, y, 400, 16);
}

QUILLON_FILEGROUP sampleGroup()
{
    QUILLON_FILEGROUP g{};
    g.nCount = 4;
    for (int i = 0; i < g.nCount; ++i) {
        // snprintf keeps each path within MAX_PATH. Files are numbered 1 to 4 in the name, while
        // nChannel holds the 0-based index, so file 1 goes with channel 0.
        std::snprintf(g.szPath[i], MAX_PATH, "/media/card/20150109/%d_20150109-104929_1025h.avi",
                      i + 1);
        g.nChannel[i] = i;
    }
    g.stStart = SYSTEMTIME{2015, 1, 5, 9, 10, 49, 29, 0};
    g.nDuration = 300000;
    return g;
}

} // namespace

ConvertPage::ConvertPage()
{
    setWindowTitle(QStringLiteral("Convert"));
    setFixedSize(1180, 560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    setPalette(palette);
    GetSetting()->m_strOutputPath = QStringLiteral("/home/user/Videos/Output/");

    const QUILLON_FILEGROUP group = sampleGroup();
    // group is captured by reference and its address is handed to each dialog. The lambda is only
    // called below, inside this constructor, while group is still in scope.
    const auto place = [this, &group](int x, int y, const char *name) {
        caption(this, x, y, QString::fromLatin1(name));
        auto *dialog = new CDlgConvert(this);
        // Reparenting with Qt::Widget turns the dialog into an ordinary child drawn inside the
        // page, not a separate top-level window.
        dialog->setParent(this, Qt::Widget);
        dialog->SetFileGroup(&group);
        // The stored point is 20 px below the caption's y. It is applied in showEvent, not here.
        m_places.emplace_back(dialog, QPoint(x, y + 20));
        return dialog;
    };
    place(16, 16, "Four channels");
    auto *one = place(600, 16, "One channel, part-way");
    // A dynamic property marks which dialog showEvent turns into the part-way state. The first
    // dialog has no such property, so toBool() is false for it and it keeps its opening look.
    one->setProperty("galleryOneChannel", true);
}

ConvertPage::~ConvertPage() = default;

void ConvertPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    for (const auto &[popup, at] : m_places) {
        // This runs on every show event: each stored dialog is shown and then moved to its
        // recorded point.
        popup->show();
        popup->move(at);
        // The cast holds because place() stores only CDlgConvert objects in m_places.
        auto *dialog = static_cast<CDlgConvert *>(popup);
        if (dialog->property("galleryOneChannel").toBool() && dialog->GetList() != nullptr) {
            QTreeWidget *list = dialog->GetList();
            // The loop starts at row 1, so every row except the first is unchecked. That leaves
            // exactly one channel selected.
            for (int i = 1; i < list->topLevelItemCount(); ++i) {
                list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
            }
            list->topLevelItem(0)->setText(1, QStringLiteral("176 X 144"));
            dialog->GetTargetEdit()->setText(
                    QStringLiteral("/home/user/Videos/Output/1_20150109-104929_1025h.avi"));
            dialog->GetTargetEdit()->setCursorPosition(0);
            dialog->GetProgress()->setValue(45);
            // As while converting: the button stops, the choices wait.
            dialog->GetStartButton()->setText(LangText(11060));
            for (QWidget *w : std::initializer_list<QWidget *>{
                         dialog->GetStartEdit(), dialog->GetEndEdit(), dialog->GetSoundCombo(),
                         dialog->GetEncodeCheck(), dialog->GetChangeFolderButton(), list}) {
                w->setEnabled(false);
            }
            // Clearing the tag makes this rewrite happen once. A second show would otherwise
            // disable the controls and reset the texts again.
            dialog->setProperty("galleryOneChannel", false);
        }
    }
}
