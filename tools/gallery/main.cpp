// The gallery of the toolkit: every widget of the skinned toolkit and the foundation's drawing
// part in its states, drawn from the generated theme of a program folder; and the play area of
// the video page playing a generated card.
//
//   tsr_gallery [--program-folder DIR]
//               [--page toolkit|play-area|curves|video-page|previews|map|small-windows|
//                      config|user-dialogs|file-page|report|convert]
//               [--screenshot PNG]
//               [--check]
//
// --page picks the page: "toolkit" (the default) or "play-area" (a four-channel group written
// into a private temporary folder and played; it exists in builds with the test kit's writers) or
// "curves" (the curve page and the channel timeline filled with a generated day) or "video-page"
// (the whole video page: play area idle, curve page, recording strip with generated previews,
// empty map frame) or "previews" (the preview page of a generated play list of twelve groups;
// also with the test kit's writers) or "map" (the map with generated tiles, a track and the
// vehicle with its bubble; builds with the test kit) or "small-windows" (the title bar, bottom
// strip, loading popup, message boxes and about dialog) or "config" (the settings dialog, the
// association list and the start-up association question) or "user-dialogs" (the password
// dialog, the user list and editor, and the find-file dialog) or "file-page" (the file
// page with a calendar, this machine's drives, input names and an empty preview page) or
// "report" (the trip report and its notes dialog, with generated pictures and tiles; builds
// with the test kit) or "convert" (the conversion window with a four-channel group, as it
// opens and part-way).
// --screenshot grabs the window from the screen once it is shown (the play area: once every pane
// shows a picture) and writes it; --check then verifies that every widget found its pictures and
// that the screen shows them, and exits with 1 (naming what failed) when not. A screen that
// cannot be read back fails either (the widgets' own rendering would say nothing about the
// screen). Without either option the window stays open.
#include "CButtonSTEX.h"
#include "CCxMorvelButton.h"
#include "CCxTextButton.h"
#include "CDlgPopupBase.h"
#include "CDrawColorCell.h"
#include "CDrawCurve.h"
#include "CDrawPulse.h"
#include "CDrawTimeScale.h"
#include "CGlobalFont.h"
#include "CImgGdiPlus.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CPictureEx.h"
#include "CStaticProgress.h"
#include "CWndCalendar.h"
#include "config_page.h"
#include "convert_page.h"
#include "curves_page.h"
#include "draw_functions.h"
#include "draw_helpers.h"
#include "file_page_page.h"
#if TSR_GALLERY_MAP
#include "map_page.h"
#include "report_page.h"
#endif
#include "small_windows_page.h"
#if TSR_GALLERY_PLAY_AREA
#include "play_area_page.h"
#include "previews_page.h"
#endif
#include "theme_lookup.h"
#include "ui_color.h"
#include "ui_text.h"
#include "user_dialogs_page.h"
#include "video_page_page.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Set once in main, always with a trailing slash, before any page or widget is built. Every
// themeFile path and several constructors read it.
QString g_programFolder;

QString themeFile(const QString &name)
{
    return g_programFolder + QStringLiteral("Theme/") + name;
}

// Unlike themeFile, this asks CPathManager for its theme folder. main resets CPathManager to the
// same program folder.
QString styleFile(const QString &name)
{
    return CPathManager::GetThemeFolder() + name;
}

// What the check compares: a widget and the picture it must show at its corners.
struct PictureCheck {
    // Not owned. The widget must still exist when runChecks reads its size and position after the
    // window is shown.
    QWidget *widget;
    QString file;
    QString what;
};

// Both lists are filled while the pages are built and read only by runChecks. The stored lambdas
// capture raw widget or image pointers, so those objects must outlive the checks.
std::vector<PictureCheck> g_pictureChecks;
// Each entry pairs the name printed on failure with a test run at check time, not at registration.
std::vector<std::pair<QString, std::function<bool()>>> g_loadChecks;

void expectPicture(QWidget *widget, const QString &file, const QString &what)
{
    g_pictureChecks.push_back({widget, file, what});
}

void expectLoaded(const QString &what, std::function<bool()> test)
{
    g_loadChecks.emplace_back(what, std::move(test));
}

// A white card with a heading, holding one group of samples.
class Card : public QWidget {
public:
    Card(QWidget *parent, const QString &title, const QRect &geometry)
        : QWidget(parent)
        , m_title(title)
    {
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // This draws a white fill, an 8 px rounded border and corner marks. The heading occupies
        // the top 24 px, which is why each card's contents start at y 28 or lower.
        DrawSolidRect(&p, std::array<RECT, 1>{tsr::FromQRect(rect())}.data(), 0xFFFFFF);
        DrawRoundRect(&p, 0, 0, width(), height(), 8, 8, 0xC8C8C8);
        DrawCornerMarks(&p, 0, 0, width(), height(), 0xE6E6E6, TRUE, TRUE, TRUE, TRUE);
        p.setFont(CreateSysFont(13, 700));
        p.setPen(QColor(60, 70, 86));
        p.drawText(QRect(12, 6, width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }

private:
    QString m_title;
};

// A small caption under a sample.
void note(QWidget *parent, int x, int y, const QString &text, int width = 120)
{
    auto *label = new QLabel(text, parent);
    label->setFont(CreateSysFont(11, 400));
    label->setStyleSheet(QStringLiteral("color: #6f7886;"));
    label->setGeometry(x, y, width, 14);
}

// Sends a mouse move over a button so that it shows its hover look.
void hover(QWidget *widget)
{
    // The event goes to the widget's centre. sendEvent delivers it at once, without queueing.
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// These widgets get a hover event 200 or 300 ms after the window shows. Since their look then
// changes, none of them is given a picture check.
std::vector<QWidget *> g_hovered;

// The title bar of the main window: gradient, logo, title, page tabs and window buttons.
class TopBar : public QWidget {
public:
    explicit TopBar(QWidget *parent)
        : QWidget(parent)
    {
        m_logo.LoadFile(g_programFolder + QStringLiteral("Theme/logo/logo.png"));
        // The test reads m_logo when the checks run, so it reports whether the load in this
        // constructor succeeded.
        expectLoaded(QStringLiteral("logo"), [this] { return m_logo.IsValid() != FALSE; });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const RECT rc = tsr::FromQRect(rect());
        DrawGradientRect(&p, &rc, 0xE6E6E6, 0xB7B7B7);
        const int logoHeight = height() - 12;
        // The logo is drawn square, height - 12 on each side. In the 60 px bar created by
        // buildTopBar that is 48 px.
        m_logo.Draw(&p, 17, 10, logoHeight, logoHeight, 0);
        p.setFont(CGlobalFont::Global().GetLargeBoldFont());
        p.setPen(tsr::ColorFromRef(0xA76F16));
        // The title fills the space from just right of the logo to x = 195. With a 48 px logo that
        // is a rect starting at 66 and 129 px wide.
        p.drawText(QRect(17 + logoHeight + 1, 10, 195 - (17 + logoHeight + 1), height() - 12),
                   Qt::AlignVCenter | Qt::TextWordWrap, QStringLiteral("Tessaro"));
    }

private:
    CImgGdiPlus m_logo;
};

CCxMorvelButton *morvel(QWidget *parent, const QRect &rc, const QString &normal,
                        const QString &active, const QString &text = QString())
{
    // Every button made here gets a load check keyed by its normal path, which passes only when
    // both the normal and the active image loaded.
    auto *button = new CCxMorvelButton(parent);
    button->Create(QString(), 0x10000000, tsr::FromQRect(rc), parent, 0);
    button->SetImages(normal, active);
    if (!text.isEmpty()) {
        button->SetText(text);
    }
    expectLoaded(normal, [button] {
        return button->GetImage(0)->IsValid() && button->GetImage(1)->IsValid();
    });
    return button;
}

void buildTopBar(QWidget *card)
{
    auto *bar = new TopBar(card);
    bar->setGeometry(10, 28, card->width() - 20, 60);
    // Each tab's picture check expects the _sel file when the tab is checked and the plain file
    // otherwise, matching what SetChecked should display.
    auto tab = [bar](int x, int textTop, const QString &name, const QString &text, bool on) {
        auto *b = morvel(bar, QRect(x, 16, 131, 44), themeFile(name + QStringLiteral(".jpg")),
                         themeFile(name + QStringLiteral("_sel.jpg")), text);
        b->SetTextColors(0x787878, 0);
        b->SetTextLeft(46);
        b->SetTextTop(textTop);
        b->SetTextFont(14, 700);
        b->SetChecked(on);
        expectPicture(b,
                      themeFile(name + (on ? QStringLiteral("_sel.jpg") : QStringLiteral(".jpg"))),
                      name);
    };
    tab(200, 6, QStringLiteral("top_btn_file"), QStringLiteral("Files"), true);
    tab(334, 8, QStringLiteral("top_btn_video"), QStringLiteral("Video"), false);
    // The bar is card width - 20 wide, so in the 760 px title card w is 740.
    const int w = bar->width();

    const struct {
        int x;
        const char *name;
        const char *over;
    } small[] = {{w - 75, "top_btn_config", "top_btn_config_sel"},
                 {w - 56, "top_tag_btn_min", "top_tag_btn_min_over"},
                 {w - 37, "top_tag_btn_reposition_max", "top_tag_btn_reposition_max_over"},
                 {w - 18, "top_tag_btn_exit", "top_tag_btn_exit_over"}};

    for (const auto &s : small) {
        const QString normal = themeFile(QString::fromLatin1(s.name) + QStringLiteral(".jpg"));
        auto *b = morvel(bar, QRect(s.x, 5, 14, 14), normal,
                         themeFile(QString::fromLatin1(s.over) + QStringLiteral(".jpg")));
        // The exit button is hovered instead of checked, because its hover look would no longer
        // match the normal picture.
        if (QByteArray(s.name) == "top_tag_btn_exit") {
            g_hovered.push_back(b);
        } else {
            expectPicture(b, normal, QString::fromLatin1(s.name));
        }
    }
}

// The message box of the program on the popup base: icon, prompt and two text buttons.
class SamplePopup : public CDlgPopupBase {
public:
    explicit SamplePopup(QWidget *parent)
        : CDlgPopupBase(177, parent)
    {
        // Plain widget flags keep the popup inside its card instead of opening it as its own
        // window.
        setWindowFlags(Qt::Widget);
        m_icon.LoadFile(styleFile(QStringLiteral("msg_tip.png")));
        expectLoaded(QStringLiteral("msg_tip.png"), [this] { return m_icon.IsValid() != FALSE; });
        setWindowTitle(QStringLiteral("Delete recording"));
        m_ok = new CCxTextButton(this);
        m_ok->setText(QStringLiteral("OK"));
        // The empty paths are deliberate. The load check below expects image 0 to be valid anyway,
        // and the picture check expects btn_bk.jpg from the style folder.
        m_ok->SetImages(QString(), QString());
        m_cancel = new CCxTextButton(this);
        m_cancel->setText(QStringLiteral("Cancel"));
        m_cancel->SetImages(QString(), QString());
        expectLoaded(QStringLiteral("btn_bk.jpg"),
                     [this] { return m_ok->GetImage(0)->IsValid() != FALSE; });
        g_hovered.push_back(m_ok);
        expectPicture(m_cancel, styleFile(QStringLiteral("btn_bk.jpg")), QStringLiteral("btn_bk"));
    }

protected:
    void OnPopupPaint(QPainter &dc) override
    {
        m_icon.Draw(&dc, 24, 52, -1, -1, 0);
        dc.setFont(CGlobalFont::Global().GetNormalFont());
        dc.setPen(tsr::ColorFromRef(0x3C3C3C));
        dc.drawText(QRect(72, 46, width() - 92, 48), Qt::AlignVCenter | Qt::TextWordWrap,
                    QStringLiteral("The recording of 2015-09-03 14:05:06 is deleted from the "
                                   "card. Go on?"));
    }

    void OnPopupSize(UINT, int, int) override
    {
        // m_ok stays null until this constructor has created the buttons. A size notification
        // arriving before that skips the layout instead of using missing buttons.
        if (m_ok != nullptr) {
            LayoutBottomButtons(this, {m_ok, m_cancel});
        }
    }

private:
    CImgGdiPlus m_icon;
    CCxTextButton *m_ok = nullptr;
    CCxTextButton *m_cancel = nullptr;
};

// The play control bar: background bitmaps, texts, buttons, seek bar and sound slider.
class ControlBar : public QWidget {
public:
    explicit ControlBar(QWidget *parent, const QRect &geometry)
        : QWidget(parent)
    {
        setGeometry(geometry);
        const int w = width();
        const int h = height();
        const QString folder = themeFile(QStringLiteral("play_ctrl_bar/"));
        m_progress = new CStaticProgress(this);
        // The seek bar runs from x 10 to 10 + w - 124, leaving the right part of the bar for the
        // sound button and the sound slider.
        m_progress->Create(tsr::MakeRect(10, 18, 10 + w - 124, 25), this, 507);
        m_progress->SetBitmaps(folder + QStringLiteral("progress.bmp"),
                               folder + QStringLiteral("progress_sel.bmp"));
        m_progress->SetThumbBitmap(folder + QStringLiteral("progress_thumb.bmp"));
        m_progress->SetRange(0, 100);
        m_progress->SetPos(38);
        m_progress->SetDragCursor(164);
        m_progress->GetToolTip().AddTool(m_progress, QStringLiteral("<b>Seek</b>"));
        auto *sound =
                morvel(this, QRect(m_progress->geometry().right() + 1 + 16, 15, 15, 14),
                       folder + QStringLiteral("sound.jpg"), folder + QStringLiteral("sound.jpg"));
        expectPicture(sound, folder + QStringLiteral("sound.jpg"), QStringLiteral("sound"));
        m_slider = new CStaticProgress(this);
        m_slider->Create(tsr::MakeRect(w - 77, 17, w - 16, 26), this, 502);
        m_slider->SetBitmaps(folder + QStringLiteral("slider_sound.bmp"),
                             folder + QStringLiteral("slider_sound_sel.bmp"));
        m_slider->SetThumbBitmap(folder + QStringLiteral("slider_sound_thumb.bmp"));
        m_slider->SetRange(0, 100);
        m_slider->SetPos(70);
        const char *const names[] = {
                "pause", "stop",   "slow",  "fast",  "prior_section", "next_section", "capture",
                "avi",   "report", "wnd_1", "wnd_4", "wnd_9",         "fullscreen"};
        int x = 6;
        // The count of 13 matches the names table. Buttons are 30 px square and aligned 37 px
        // above the bar's bottom.
        for (int i = 0; i < 13; ++i) {
            const QString name = QString::fromLatin1(names[i]);
            // Only report uses an upper-case extension. runChecks reads expected pictures through
            // FindFileNoCase, which resolves the file despite a case difference.
            const QString normal = folder + name +
                                   (name == QLatin1String("report") ? QStringLiteral(".JPG")
                                                                    : QStringLiteral(".jpg"));
            auto *b = morvel(this, QRect(x, h - 37, 30, 30), normal,
                             folder + name + QStringLiteral("_sel.jpg"));
            // wnd_4 is the one checked button, so its picture check expects the _sel image. fast
            // is hovered and gets no picture check.
            if (name == QLatin1String("wnd_4")) {
                b->SetChecked(TRUE);
                expectPicture(b, folder + name + QStringLiteral("_sel.jpg"), name);
            } else if (name == QLatin1String("fast")) {
                g_hovered.push_back(b);
            } else {
                expectPicture(b, normal, name);
            }
            // Separators follow next_section (i == 5) and report (i == 8). After them x advances
            // 37 instead of 32. Worked: next_section sits at x 166, its separator at 198 to 200,
            // and capture at 203.
            const bool separatorFollows = i == 5 || i == 8;
            if (separatorFollows) {
                m_separators.push_back(QRect(x + 30 + 2, h - 42, 3, 40));
            }
            x += 30 + (separatorFollows ? 7 : 2);
        }
        // This only checks that the seek bar renders to a non-null pixmap when the checks run.
        expectLoaded(QStringLiteral("progress bitmaps"),
                     [this] { return !m_progress->grab().isNull(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QString folder = themeFile(QStringLiteral("play_ctrl_bar/"));
        const int w = width();
        const int h = height();
        RECT left = tsr::MakeRect(0, 0, 5, h);
        RECT mid = tsr::MakeRect(5, 0, w - 5, h);
        RECT right = tsr::MakeRect(w - 5, 0, w, h);
        // The background is three bitmaps: 5 px left and right ends and a stretched middle that
        // covers the rest of the width.
        DrawBitmapFile(&p, folder + QStringLiteral("ctrl_bk_left.bmp"), &left);
        DrawBitmapFile(&p, folder + QStringLiteral("ctrl_bk_mid.bmp"), &mid);
        DrawBitmapFile(&p, folder + QStringLiteral("ctrl_bk_right.bmp"), &right);
        p.setFont(CreateSysFont(14, 400));
        p.setPen(tsr::ColorFromRef(0xFF3232));
        // The range text and the elapsed text share one rect that spans the seek bar's width, one
        // aligned left and one right.
        const QRect time(40, 2, (w - 124) - 40, 12);
        p.drawText(time, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("01:15/01:01:40"));
        p.drawText(time, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("2015-09-03 14:03:51--15:05:31"));
        p.drawText(QRect(0, 2, w, 12), Qt::AlignCenter, QStringLiteral("2015-09-03 14:05:06"));
        p.drawText(QRect(10, 2, 30, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("2X"));
        // The separator picture is loaded again on every paint and drawn into each rect recorded
        // in the constructor.
        CImgGdiPlus separator;
        separator.LoadFile(folder + QStringLiteral("ctrl_separator.jpg"));
        for (const QRect &r : m_separators) {
            const RECT rc = tsr::FromQRect(r);
            separator.DrawInRect(&p, &rc, 0);
        }
    }

private:
    CStaticProgress *m_progress = nullptr;
    CStaticProgress *m_slider = nullptr;
    std::vector<QRect> m_separators;
};

void buildButtons(QWidget *card)
{
    // Text buttons of the dialogs in their four looks.
    const char *const looks[] = {"Normal", "Hover", "Selected", "Disabled"};
    // Only the selected and disabled looks get picture checks. The normal one has none, and the
    // hover one is hovered later.
    for (int i = 0; i < 4; ++i) {
        auto *b = new CCxTextButton(card);
        b->move(14 + i * 92, 30);
        b->setText(QString::fromLatin1(looks[i]));
        b->SetImages(QString(), QString());
        if (i == 1) {
            g_hovered.push_back(b);
        } else if (i == 2) {
            b->SetSelected(TRUE);
            expectPicture(b, styleFile(QStringLiteral("btn_bk_over.jpg")),
                          QStringLiteral("selected"));
        } else if (i == 3) {
            b->setEnabled(false);
            expectPicture(b, styleFile(QStringLiteral("btn_bk_unenable.jpg")),
                          QStringLiteral("disabled"));
        }
    }
    note(card, 14, 56, QStringLiteral("Dialog buttons"));

    // Filter panel: drive buttons, other folder, query, page buttons.
    const QString pf = themeFile(QStringLiteral("panel_file/"));
    // Captures by reference, which holds because the lambda is called only within this function
    // while pf and card exist.
    auto drive = [&](int x, const QString &text, bool on, int width, const QString &active) {
        auto *b = morvel(card, QRect(x, 76, width, 22), pf + QStringLiteral("btn_normal.jpg"),
                         pf + active, text);
        b->SetTextColors(0, 0xFFFFFF);
        b->SetChecked(on);
        return b;
    };
    drive(14, QStringLiteral("C:"), false, 40, QStringLiteral("btn_sel.jpg"));
    // Only the checked D: drive is picture-checked, against the selected image.
    expectPicture(drive(58, QStringLiteral("D:"), true, 40, QStringLiteral("btn_sel.jpg")),
                  pf + QStringLiteral("btn_sel.jpg"), QStringLiteral("drive"));
    drive(102, QStringLiteral("Folder..."), false, 90, QStringLiteral("btn_sel_large.jpg"));
    auto *query = morvel(card, QRect(200, 70, 80, 38), themeFile(QStringLiteral("btn_query.jpg")),
                         themeFile(QStringLiteral("btn_query_sel.jpg")), QStringLiteral("Query"));
    query->SetTextColors(0, 0xFA2828);
    const char *const pages[] = {"|<", "<", ">", ">|"};
    for (int i = 0; i < 4; ++i) {
        auto *b =
                morvel(card, QRect(292 + i * 28, 76, 26, 22), pf + QStringLiteral("btn_normal.jpg"),
                       pf + QStringLiteral("btn_sel_small.jpg"), QString::fromLatin1(pages[i]));
        b->SetTextColors(0xFF0000, 0xFF0000);
        if (i == 2) {
            g_hovered.push_back(b);
        }
    }
    note(card, 14, 112, QStringLiteral("Drive, query and page buttons"), 220);

    // Hour segment toggles.
    const char *const segments[] = {"All", "0-2", "2-4", "4-6", "6-8", "8-10"};
    for (int i = 0; i < 6; ++i) {
        auto *b = new CButtonSTEX(card);
        // Six 40 x 22 toggles on a 44 px pitch. The first spans 14 to 54 and the last 234 to 274.
        b->Create(QString(), 0x10000000, tsr::MakeRect(14 + i * 44, 132, 54 + i * 44, 154), card,
                  static_cast<UINT>(401 + i));
        b->SetBitmapFiles(pf + QStringLiteral("btn_hover.bmp"),
                          pf + QStringLiteral("btn_normal.bmp"), pf + QStringLiteral("btn_sel.bmp"),
                          pf + QStringLiteral("btn_normal.bmp"));
        b->SetCaption(QString::fromLatin1(segments[i]), 0, 0, 0, 0, 40, 22, 0, 0);
        // All and the third hour range (4-6) start selected. The last toggle is disabled and the
        // 2-4 toggle is hovered.
        b->SetSelected(i == 0 || i == 3);
        if (i == 5) {
            b->setEnabled(false);
        } else if (i == 2) {
            g_hovered.push_back(b);
        }
        // Every toggle registers a check with the same name, so if the bitmaps fail to load the
        // message is printed once per button.
        expectLoaded(QStringLiteral("segment bitmaps"), [b] { return b->GetBitmapIndex() >= 0; });
    }
    note(card, 14, 158, QStringLiteral("Hour segments (bitmap state buttons)"), 260);

    auto *curve = morvel(card, QRect(300, 132, 80, 24), themeFile(QStringLiteral("curve_btn.jpg")),
                         themeFile(QStringLiteral("curve_btn_sel.jpg")), QStringLiteral("Speed"));
    curve->SetTextColors(0, 0);
    auto *curve2 =
            morvel(card, QRect(384, 132, 80, 24), themeFile(QStringLiteral("curve_btn.jpg")),
                   themeFile(QStringLiteral("curve_btn_sel.jpg")), QStringLiteral("G-sensor"));
    curve2->SetTextColors(0, 0);
    curve2->SetChecked(TRUE);
    auto *list = morvel(
            card, QRect(470, 132, 80, 24), themeFile(QStringLiteral("btn_file_list_normal.jpg")),
            themeFile(QStringLiteral("btn_file_list_over.jpg")), QStringLiteral("Files"));
    (void)list;
    auto *list2 = morvel(
            card, QRect(554, 132, 80, 24), themeFile(QStringLiteral("btn_file_list_normal.jpg")),
            themeFile(QStringLiteral("btn_file_list_over.jpg")), QStringLiteral("Alarms"));
    list2->SetChecked(TRUE);
    note(card, 300, 158, QStringLiteral("Curve and list page buttons"), 260);
}

// The day charts: time axis, speed curve, two on/off lanes and two rows of cells.
class ChartView : public QWidget {
public:
    explicit ChartView(QWidget *parent)
        : QWidget(parent)
    {
        // The current time is 37200 s (10:20). The curve, the pulse lanes and the cells all take
        // their ranges from the view that the zoom produces around that time.
        m_scale.SetCurTime(10 * 3600 + 20 * 60);
        m_scale.ApplyZoom(5);
        m_curve.SetTimeRange(m_scale.GetViewStart(), m_scale.GetViewEnd());
        m_curve.SetValueRange(0, 150);
        m_curve.SetGridLines(5);
        for (int i = 0; i < 4; ++i) {
            m_curve.SetValueLabel(i, QString::number(i * 30));
        }
        m_curve.SetUnit(QStringLiteral("km/h"));
        const int start = static_cast<int>(m_scale.GetViewStart());
        // The points run every 60 s from 600 s after the view start up to the current time. The
        // curve, and the end value passed to its Draw, stop at the cursor.
        for (int t = start + 600; t <= 10 * 3600 + 20 * 60; t += 60) {
            const double v = 55 + 30 * std::sin((t - start) / 1500.0) + 12 * std::sin(t / 230.0);
            m_curve.AddPoint(DRAW_POINT{t, static_cast<std::int32_t>(v)});
        }
        for (int lane = 0; lane < 2; ++lane) {
            m_pulses[lane].SetRange(static_cast<std::uint32_t>(m_scale.GetViewStart()),
                                    static_cast<std::uint32_t>(m_scale.GetViewEnd()));
            m_pulses[lane].SetNameA(lane == 0 ? "I/O_1" : "Brake");
            for (int k = 0; k < 14; ++k) {
                // Lane 0 has a pulse every 1200 s and lane 1 every 1500 s, both starting 900 s
                // into the view. The on/off state alternates, and lane 1 starts opposite to lane
                // 0.
                const int t = start + 900 + k * (1200 + lane * 300);
                m_pulses[lane].AddPulse(DRAW_PULSE{static_cast<BYTE>((k + lane) % 2), t, k});
            }
        }
        const COLORREF colours[2] = {0x3CB371, 0x3C14DC};
        for (int row = 0; row < 2; ++row) {
            m_cells[row].SetRange(m_scale.GetViewStart(), m_scale.GetViewEnd());
            m_cells[row].SetName(row == 0 ? QStringLiteral("CH1") : QStringLiteral("CH2"));
            for (int k = 0; k < 6; ++k) {
                const int t = start + 400 + k * 3400 + row * 700;
                // Row 0 cells last 2200 s and row 1 cells 1600 s. They start 3400 s apart, row 1
                // is offset by 700 s, and the two colours alternate and are swapped between rows.
                m_cells[row].AddCell(DRAW_CELL{t, t + 2200 - row * 600, colours[(k + row) % 2]});
            }
        }
        m_cursor.LoadFile(themeFile(QStringLiteral("curve/time_scale_thumb.png")));
        m_point.LoadFile(themeFile(QStringLiteral("curve/round_point.png")));
        expectLoaded(QStringLiteral("time scale thumb"),
                     [this] { return m_cursor.IsValid() != FALSE; });
        expectLoaded(QStringLiteral("round point"), [this] { return m_point.IsValid() != FALSE; });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // Every lane uses the same left and right edges as the time axis, so equal times line up
        // vertically.
        const int left = 70;
        const int right = width() - 24;
        const RECT axis = tsr::MakeRect(left, 20, right, 40);
        m_scale.Draw(&p, axis);
        const double from = m_scale.GetViewStart();
        const double to = m_scale.GetViewEnd();
        m_curve.Draw(&p, left, 62, right, 170, from, 10 * 3600 + 20 * 60);
        m_pulses[0].Draw(&p, left, 186, right, 208, from, to);
        m_pulses[1].Draw(&p, left, 214, right, 236, from, to);
        m_cells[0].Draw(&p, left, 252, right, 264, from, to);
        m_cells[1].Draw(&p, left, 272, right, 284, from, to);
        const int x = m_scale.GetCurTimeX();
        // The 15 px cursor image is centred on the axis x of the current time and spans from the
        // axis down through the lanes.
        m_cursor.Draw(&p, x - 7, 20, 15, 268, 0);
        for (int k = 0; k < 3; ++k) {
            // The marker points are 5200 s apart from 2000 s into the view, mapped to x on the
            // axis. They alternate between y 138 and 118.
            const int ex = ValueToX(axis, from + 2000 + k * 5200, from, to);
            m_point.Draw(&p, ex - 11, 138 - (k % 2) * 20, 22, 22, 0);
        }
        p.setFont(CreateSysFont(12, 400));
        p.setPen(Qt::black);
        p.drawText(QRect(x - 80, 2, 160, 16), Qt::AlignCenter, m_scale.GetCurTimeText());
    }

private:
    CDrawTimeScale m_scale;
    CDrawCurve m_curve;
    CDrawPulse m_pulses[2];
    CDrawColorCell m_cells[2];
    CImgGdiPlus m_cursor;
    CImgGdiPlus m_point;
};

// Loose theme pictures the later windows draw themselves: slider, tree row, fold buttons,
// empty video panes.
class PictureShelf : public QWidget {
public:
    explicit PictureShelf(QWidget *parent)
        : QWidget(parent)
    {
        // paintEvent addresses these pictures by their position in this list, so reordering the
        // list changes what each piece() call draws.
        const char *const names[] = {"slider/slider_bk_left.jpg",
                                     "slider/slider_bk_mid.jpg",
                                     "slider/slider_bk_right.jpg",
                                     "slider/slider_thumb_left.png",
                                     "slider/slider_thumb_mid.png",
                                     "slider/slider_thumb_right.png",
                                     "tree/item_bk_left.bmp",
                                     "tree/item_bk_mid.bmp",
                                     "tree/item_bk_right.bmp",
                                     "tree/tree_sel.png",
                                     "tree/tree_normal.png",
                                     "picker/btn_show_picker_left.jpg",
                                     "picker/btn_show_picker_right_sel.jpg",
                                     "video_bk.jpg",
                                     "video_bk_small.bmp",
                                     "video_bk_small_ex.jpg"};
        for (const char *name : names) {
            // Each image is held by unique_ptr, so the raw pointer captured by its load check
            // stays valid when the vector reallocates.
            auto image = std::make_unique<CImgGdiPlus>();
            image->LoadFile(themeFile(QString::fromLatin1(name)));
            CImgGdiPlus *raw = image.get();
            expectLoaded(QString::fromLatin1(name), [raw] { return raw->IsValid() != FALSE; });
            m_images.push_back(std::move(image));
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        auto piece = [this, &p](int index, int x, int y, int w, int h) {
            m_images[static_cast<std::size_t>(index)]->Draw(&p, x, y, w, h, 0);
        };
        // Day slider: track, thumb at a third.
        const int w = width() - 20;
        piece(0, 10, 4, 5, 10);
        piece(1, 15, 4, w - 10, 10);
        piece(2, 10 + w - 5, 4, 5, 10);
        const int thumbLeft = 10 + w / 3;
        piece(3, thumbLeft, 4, 5, 10);
        piece(4, thumbLeft + 5, 4, 50, 10);
        piece(5, thumbLeft + 55, 4, 6, 10);
        // Tree: a header and two rows, the first selected.
        QLinearGradient shade(0, 24, 0, 104);
        shade.setColorAt(0, Qt::white);
        shade.setColorAt(1, QColor(0xE8, 0xE8, 0xE8));
        p.fillRect(QRect(10, 24, w, 80), shade);
        p.setFont(CreateSysFont(12, 700));
        p.setPen(Qt::black);
        piece(9, 15, 29, 10, 10);
        p.drawText(QRect(32, 24, w, 20), Qt::AlignVCenter, QStringLiteral("Charts"));
        piece(6, 10, 44, 5, 20);
        piece(7, 15, 44, w - 11, 20);
        piece(8, 10 + w - 6, 44, 6, 20);
        p.setFont(CreateSysFont(12, 400));
        p.drawText(QRect(32, 44, w, 20), Qt::AlignVCenter, QStringLiteral("Speed"));
        p.drawText(QRect(32, 64, w, 20), Qt::AlignVCenter, QStringLiteral("G-sensor"));
        piece(10, 15, 89, 10, 10);
        p.setFont(CreateSysFont(12, 700));
        p.drawText(QRect(32, 84, w, 20), Qt::AlignVCenter, QStringLiteral("Templates"));
        // Fold buttons on the strip band.
        p.fillRect(QRect(10, 112, 40, 16), QColor(0xF2, 0xF2, 0xF2));
        piece(11, 14, 116, 9, 8);
        piece(12, 34, 116, 9, 8);
        // Empty video panes.
        piece(13, 10, 136, 120, 90);
        piece(14, 136, 136, 74, 60);
        piece(15, 136, 200, 74, 42);
    }

private:
    std::vector<std::unique_ptr<CImgGdiPlus>> m_images;
};

void buildCalendar(QWidget *card)
{
    auto *calendar = new CWndCalendar(card, QDate(2015, 4, 1));
    // The calendar is 40 px shorter than its card, leaving room for the heading.
    calendar->setGeometry(14, 28, 172, card->height() - 40);
    std::vector<QUILLON_DAYINFO> days;
    const int dates[][3] = {{2015, 3, 2},  {2015, 3, 9},   {2015, 3, 10}, {2015, 3, 21},
                            {2015, 3, 27}, {2015, 4, 1},   {2015, 4, 3},  {2015, 5, 18},
                            {2014, 11, 4}, {2014, 12, 24}, {2015, 2, 14}};
    for (const auto &d : dates) {
        QUILLON_DAYINFO info{};
        info.nYear = d[0];
        info.nMonth = d[1];
        info.nDay = d[2];
        days.push_back(info);
    }
    // The days include other months and the previous year, so the year and month lists have more
    // than one entry to choose from.
    calendar->SetRecordDays(days, nullptr, 0);
    // Show 2015's March, as clicks on its year and month do.
    const YEAR_CELL *y2015 = nullptr;
    for (const YEAR_CELL &y : calendar->GetYearCells()) {
        if (y.nYear == 2015) {
            y2015 = &y;
        }
    }
    if (y2015 != nullptr) {
        // The press lands at the centre of the year cell's rect, in calendar coordinates.
        const QPoint at((y2015->rc.left + y2015->rc.right) / 2,
                        (y2015->rc.top + y2015->rc.bottom) / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, calendar->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(calendar, &press);
        // The year cells are read again after the press, so the month cells used are the ones
        // present after the year click.
        for (const YEAR_CELL &y : calendar->GetYearCells()) {
            if (y.nYear != 2015) {
                continue;
            }
            for (const MONTH_CELL &m : y.vecMonths) {
                if (m.nMonth == 3) {
                    const QPoint mp((m.rc.left + m.rc.right) / 2, (m.rc.top + m.rc.bottom) / 2);
                    QMouseEvent click(QEvent::MouseButtonPress, mp, calendar->mapToGlobal(mp),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(calendar, &click);
                }
            }
        }
    }
    CCalendar &grid = calendar->GetFrame()->GetCalendar();
    // Day 10 of the shown month is clicked last, on the grid widget itself with grid coordinates.
    // That leaves it as the selected day.
    const QRect dayTen = grid.DayCell(10);
    QMouseEvent click(QEvent::MouseButtonPress, dayTen.center(), grid.mapToGlobal(dayTen.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &click);
}

bool near(QRgb a, QRgb b, int tolerance)
{
    // Each colour channel may differ by up to tolerance, and alpha is ignored. With 24, a screen
    // pixel of (100, 100, 100) matches a picture pixel of (124, 80, 100).
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Every widget found its pictures, and the screen shows each checked widget's picture at its
// four corners.
int runChecks(const QImage &screen, QWidget *window, bool report)
{
    // The return value is the number of failures. Retries call this with report false, so only the
    // final attempt prints messages.
    int failures = 0;
    for (const auto &[what, test] : g_loadChecks) {
        if (!test()) {
            if (report) {
                std::fprintf(stderr, "not loaded: %s\n", qPrintable(what));
            }
            ++failures;
        }
    }
    for (const PictureCheck &check : g_pictureChecks) {
        // FindFileNoCase lets a check name a file whose case differs on disk.
        QImage picture = QImageReader(tsr::FindFileNoCase(check.file)).read();
        if (picture.isNull()) {
            if (report) {
                std::fprintf(stderr, "missing picture: %s\n", qPrintable(check.file));
            }
            ++failures;
            continue;
        }
        const QSize size = check.widget->size();
        // Scaling to the widget's size, ignoring aspect, makes picture pixel c correspond to
        // widget pixel c.
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QPoint origin = check.widget->mapTo(window, QPoint(0, 0));
        // The points sit 2 px inside each edge. For a 14 x 14 button they are (2,2), (11,2),
        // (2,11) and (11,11).
        const QPoint corners[4] = {{2, 2},
                                   {size.width() - 3, 2},
                                   {2, size.height() - 3},
                                   {size.width() - 3, size.height() - 3}};
        for (const QPoint &c : corners) {
            const QPoint at = origin + c;
            // A corner outside the screenshot counts as a mismatch. After the first bad corner the
            // widget counts once and its other corners are skipped.
            if (!screen.rect().contains(at) || !near(screen.pixel(at), picture.pixel(c), 24)) {
                if (report) {
                    std::fprintf(stderr, "screen does not show %s at (%d, %d)\n",
                                 qPrintable(check.what), at.x(), at.y());
                }
                ++failures;
                break;
            }
        }
    }
    // Something was drawn: the screenshot is no single colour.
    bool varied = false;
    const QRgb first = screen.pixel(0, 0);
    // The screenshot is sampled on a 7 px grid and compared with its top-left pixel. One differing
    // sample is enough to count it as drawn.
    for (int y = 0; y < screen.height() && !varied; y += 7) {
        for (int x = 0; x < screen.width(); x += 7) {
            if (screen.pixel(x, y) != first) {
                varied = true;
                break;
            }
        }
    }
    if (!varied) {
        if (report) {
            std::fprintf(stderr, "the screenshot is blank\n");
        }
        ++failures;
    }
    return failures;
}

void buildToolkitPage(QWidget &window)
{
    window.setWindowTitle(QStringLiteral("Toolkit gallery"));
    // The cards below are laid out for this fixed size. The lowest, the chart card, ends at 460 +
    // 340 = 800, leaving a 16 px margin.
    window.setFixedSize(1240, 816);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xE6, 0xE6, 0xE6));
    window.setPalette(palette);

    auto *topCard = new Card(&window, QStringLiteral("Title bar"), QRect(16, 16, 760, 100));
    buildTopBar(topCard);
    auto *popupCard = new Card(&window, QStringLiteral("Popup dialog"), QRect(792, 16, 432, 250));
    auto *popup = new SamplePopup(popupCard);
    popup->setGeometry(16, 32, 400, 200);
    // The popup is shown explicitly. The other cards' contents become visible when the window is
    // shown.
    popup->show();
    auto *barCard = new Card(&window, QStringLiteral("Play control bar"), QRect(16, 128, 760, 126));
    new ControlBar(barCard, QRect(10, 28, 740, 90));
    auto *buttonCard = new Card(&window, QStringLiteral("Image buttons"), QRect(16, 266, 760, 182));
    buildButtons(buttonCard);
    auto *calendarCard = new Card(&window, QStringLiteral("Calendar"), QRect(792, 278, 200, 376));
    buildCalendar(calendarCard);
    auto *loadingCard = new Card(&window, QStringLiteral("Loading"), QRect(1004, 278, 220, 110));
    auto *loading = new CPictureEx(loadingCard);
    loading->setGeometry(10, 28, 200, 70);
    auto *loadingText = new QLabel(QStringLiteral("Searching..."), loading);
    loadingText->setFont(CreateSysFont(13, 400));
    loadingText->setGeometry(122, 25, 78, 20);
    // The background colour is set and a first frame drawn only when the GIF loads. The check
    // below still fails unless it has more than one frame.
    if (loading->LoadFile(g_programFolder + QStringLiteral("Theme/loading.gif"))) {
        loading->SetBkColor(0xE6E6E6);
        loading->Draw();
    }
    expectLoaded(QStringLiteral("loading.gif animated"),
                 [loading] { return loading->FrameCount() > 1; });
    auto *shelfCard =
            new Card(&window, QStringLiteral("Sliders, tree, panes"), QRect(1004, 400, 220, 286));
    auto *shelf = new PictureShelf(shelfCard);
    shelf->setGeometry(0, 28, 220, 250);
    auto *chartCard = new Card(&window, QStringLiteral("Charts"), QRect(16, 460, 760, 340));
    auto *chart = new ChartView(chartCard);
    chart->setGeometry(8, 30, 744, 300);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    // The default folder comes from the build's TSR_PROGRAM_FOLDER. The screenshot path and page
    // name are read after process().
    parser.addOption({QStringLiteral("program-folder"), QStringLiteral("Program folder."),
                      QStringLiteral("dir"), QStringLiteral(TSR_PROGRAM_FOLDER)});
    parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Write a screenshot."),
                      QStringLiteral("png")});
    parser.addOption({QStringLiteral("check"), QStringLiteral("Check pictures and screen.")});
    parser.addOption({QStringLiteral("page"),
                      QStringLiteral("The page: toolkit, play-area, curves, video-page, previews, "
                                     "map, small-windows, config, user-dialogs, file-page, "
                                     "report or convert."),
                      QStringLiteral("name"), QStringLiteral("toolkit")});
    parser.process(app);
    g_programFolder = parser.value(QStringLiteral("program-folder"));
    // A trailing slash is added so plain concatenation, as in themeFile, forms valid paths.
    if (!g_programFolder.endsWith(QLatin1Char('/'))) {
        g_programFolder += QLatin1Char('/');
    }
    // CPathManager is pointed at the same folder, so styleFile and the library's own lookups
    // resolve under it.
    CPathManager::ResetGlobal(g_programFolder);

    const QString page = parser.value(QStringLiteral("page"));
    // toolkit owns every page except play-area and previews. Those own their windows, which main
    // reaches through Window().
    std::unique_ptr<QWidget> toolkit;
#if TSR_GALLERY_PLAY_AREA
    std::unique_ptr<PlayAreaPage> playArea;
    std::unique_ptr<PreviewsPage> previews;
#endif
    QWidget *shown = nullptr;
    // The window is ready for its screenshot (the play area: every pane shows a picture).
    std::function<bool()> ready = [] { return true; };
    if (page == QLatin1String("toolkit")) {
        toolkit = std::make_unique<QWidget>();
        buildToolkitPage(*toolkit);
        shown = toolkit.get();
    } else if (page == QLatin1String("curves")) {
        // Pages built from the program's windows load the English language file first. Several
        // also route tsr text lookups to it.
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        toolkit = std::make_unique<CurvesPage>();
        shown = toolkit.get();
    } else if (page == QLatin1String("video-page")) {
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        toolkit = std::make_unique<VideoPagePage>();
        shown = toolkit.get();
    } else if (page == QLatin1String("map")) {
#if TSR_GALLERY_MAP
        QString error;
        std::unique_ptr<MapPage> map = MapPage::Create(&error);
        if (map == nullptr) {
            std::fprintf(stderr, "map: %s\n", qPrintable(error));
            return 1;
        }
        // The raw pointer stays valid after the move, because toolkit keeps the page alive until
        // main returns.
        ready = [page = map.get()] { return page->ReadyForScreenshot(); };
        toolkit = std::move(map);
        shown = toolkit.get();
#else
        std::fprintf(stderr, "this build has no map page: it needs the test kit's tiles (a "
                             "build with the tests)\n");
        return 1;
#endif
    } else if (page == QLatin1String("report")) {
#if TSR_GALLERY_MAP
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        QString error;
        std::unique_ptr<ReportPage> report = ReportPage::Create(&error);
        if (report == nullptr) {
            std::fprintf(stderr, "report: %s\n", qPrintable(error));
            return 1;
        }
        ready = [page = report.get()] { return page->ReadyForScreenshot(); };
        toolkit = std::move(report);
        shown = toolkit.get();
#else
        std::fprintf(stderr, "this build has no report page: it needs the test kit's tiles (a "
                             "build with the tests)\n");
        return 1;
#endif
    } else if (page == QLatin1String("small-windows")) {
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
        toolkit = std::make_unique<SmallWindowsPage>(g_programFolder);
        shown = toolkit.get();
    } else if (page == QLatin1String("config")) {
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        toolkit = std::make_unique<ConfigPage>(g_programFolder);
        shown = toolkit.get();
    } else if (page == QLatin1String("user-dialogs")) {
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
        toolkit = std::make_unique<UserDialogsPage>();
        shown = toolkit.get();
    } else if (page == QLatin1String("file-page")) {
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
        toolkit = std::make_unique<FilePagePage>(g_programFolder);
        shown = toolkit.get();
    } else if (page == QLatin1String("convert")) {
        GetLanguage()->LoadFile(g_programFolder + QStringLiteral("language/english"));
        tsr::SetLanguageTextSource([](int id) { return GetLanguage()->GetString(id); });
        toolkit = std::make_unique<ConvertPage>();
        shown = toolkit.get();
    } else if (page == QLatin1String("play-area")) {
#if TSR_GALLERY_PLAY_AREA
        QString error;
        playArea = PlayAreaPage::Create(g_programFolder, &error);
        if (playArea == nullptr) {
            std::fprintf(stderr, "play-area: %s\n", qPrintable(error));
            return 1;
        }
        shown = playArea->Window();
        // Captured by reference: playArea is a local of main and outlives the event loop that
        // calls this lambda.
        ready = [&playArea] { return playArea->ReadyForScreenshot(); };
#else
        std::fprintf(stderr, "this build has no play-area page: it needs the test kit's "
                             "recording writers (a build with the tests)\n");
        return 1;
#endif
    } else if (page == QLatin1String("previews")) {
#if TSR_GALLERY_PLAY_AREA
        QString error;
        previews = PreviewsPage::Create(g_programFolder, &error);
        if (previews == nullptr) {
            std::fprintf(stderr, "previews: %s\n", qPrintable(error));
            return 1;
        }
        shown = previews->Window();
        ready = [&previews] { return previews->ReadyForScreenshot(); };
#else
        std::fprintf(stderr, "this build has no previews page: it needs the test kit's "
                             "recording writers (a build with the tests)\n");
        return 1;
#endif
    } else {
        std::fprintf(stderr,
                     "unknown page %s (toolkit, play-area, curves, video-page, previews, map, "
                     "small-windows, config, user-dialogs, file-page, report, convert)\n",
                     qPrintable(page));
        return 1;
    }
    // Every branch that reaches this line has set shown; the others returned early.
    QWidget &window = *shown;
    window.move(0, 0);
    window.show();
    window.activateWindow();
#if TSR_GALLERY_PLAY_AREA
    // Playback starts only after the window is shown. A group that fails to open ends the run with
    // 1 before any screenshot.
    if (playArea != nullptr && !playArea->Play()) {
        std::fprintf(stderr, "play-area: the group did not open\n");
        return 1;
    }
    if (previews != nullptr) {
        previews->Start();
    }
#endif

    const QString screenshot = parser.value(QStringLiteral("screenshot"));
    const bool check = parser.isSet(QStringLiteral("check"));
    if (screenshot.isEmpty() && !check) {
        // Without a screenshot or a check, the hover looks are applied after 200 ms and the window
        // stays open until closed.
        QTimer::singleShot(200, [] {
            for (QWidget *w : g_hovered) {
                hover(w);
            }
        });
        return app.exec();
    }
    int result = 0;
    // The poll below cannot capture before its fourth tick, at 1 s, so this 300 ms hover is always
    // applied before the screen is read.
    QTimer::singleShot(300, [] {
        for (QWidget *w : g_hovered) {
            hover(w);
        }
    });
    // The screen is read once the window is shown and painted; a busy machine may take a while,
    // so a check that fails is tried again for up to 15 seconds before it counts.
    constexpr int kLastAttempt = 60;
    int attempts = 0;
    // Polls in a row at which the window was ready: the pictures have been painted once two
    // have passed.
    int readyPolls = 0;
    QTimer poll;
    poll.setInterval(250);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++attempts;
        const QWindow *handle = window.windowHandle();
        const bool last = attempts >= kLastAttempt;
        // Any poll at which the window is not ready resets the count. Two consecutive ready polls
        // are needed before capturing.
        readyPolls = ready() ? readyPolls + 1 : 0;
        // Before the last attempt, the poll waits until it is at least the fourth, the window is
        // exposed and ready has held twice. On the last attempt it proceeds whatever the state.
        if (!last &&
            (attempts < 4 || handle == nullptr || !handle->isExposed() || readyPolls < 2)) {
            return;
        }
        // readyPolls can be 0 here only on the last attempt. The capture and checks still run, so
        // their messages are printed too.
        if (readyPolls == 0) {
            std::fprintf(stderr,
                         "the window was not ready for its screenshot in %d s (a pane "
                         "without a picture)\n",
                         kLastAttempt / 4);
            result = 1;
        }
        // Only the screen tells whether the pictures reached it: the widgets' own rendering
        // (QWidget::grab) would compare them with themselves.
        QImage shot;
        QScreen *screen = window.screen();
        if (screen != nullptr) {
            // The screen is grabbed by the window's id, so the result reflects what the display
            // shows, not the widget's own render.
            shot = screen->grabWindow(window.winId()).toImage();
        }
        // A failed grab, or one whose size differs from the window, is retried until the last
        // attempt and only then reported.
        if (shot.isNull() || shot.size() != window.size()) {
            if (!last) {
                return;
            }
            const QString why = screen == nullptr ? QStringLiteral("no screen")
                                : shot.isNull()   ? QStringLiteral("an empty picture")
                                                : QStringLiteral("%1x%2 pixels for a %3x%4 window")
                                                          .arg(shot.width())
                                                          .arg(shot.height())
                                                          .arg(window.width())
                                                          .arg(window.height());
            std::fprintf(stderr,
                         "cannot read the window back from the screen (%s, platform %s); the "
                         "gallery needs a display it can read, such as Xvfb\n",
                         qPrintable(why), qPrintable(QGuiApplication::platformName()));
            poll.stop();
            // exit(1) stops the loop, but main returns result, which is set to 1 just after.
            app.exit(1);
            result = 1;
            return;
        }
        shot = shot.convertToFormat(QImage::Format_RGB32);
        // A failed check is retried silently. On the last attempt the checks run once more with
        // reporting, and the printed count comes from that run.
        if (check && runChecks(shot, &window, false) != 0) {
            if (!last) {
                return;
            }
            std::fprintf(stderr, "%d gallery check(s) failed\n", runChecks(shot, &window, true));
            result = 1;
        }
        // The screenshot is written even when checks failed, so the failing picture can be
        // inspected.
        if (!screenshot.isEmpty() && !shot.save(screenshot)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(screenshot));
            result = 1;
        }
        poll.stop();
        app.quit();
    });
    poll.start();
    // exec's own return value is ignored. result, set by the poll, decides the exit code.
    app.exec();
    return result;
}
