// The title bar: button places, page buttons, window buttons, system menu, painting.
#include "CAboutDlg.h"
#include "CCxMorvelButton.h"
#include "CCxTextButton.h"
#include "CDlgTop.h"
#include "PortWidget.h"
#include "small_test_support.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace {

using tsr::test::ProgramFolder;

// A main window that keeps the messages posted to it.
class MainWindow : public QWidget {
public:
    // Each UiMessageEvent's message and wParam, in the order the events arrived, so a test can
    // compare the whole list with what it expects.
    std::vector<std::pair<UINT, WPARAM>> messages;

protected:
    // Takes only the UiMessageEvent type: records it and returns true so it counts as handled;
    // every other event goes on to QWidget::event as usual.
    bool event(QEvent *e) override
    {
        if (e->type() == tsr::UiMessageEvent::EventType()) {
            const auto *m = static_cast<tsr::UiMessageEvent *>(e);
            messages.emplace_back(m->message(), m->wParam());
            return true;
        }
        return QWidget::event(e);
    }
};

// The bar's theme folder, its logo path (an empty QString when withLogo is false) and the title
// "Fleet Player", which the tests expect as the main window's title and in the About item's text.
tsr::TopBarSources Sources(bool withLogo = true)
{
    const QString theme = ProgramFolder() + QStringLiteral("Theme/");
    return {theme, withLogo ? theme + QStringLiteral("logo/logo.png") : QString(),
            QStringLiteral("Fleet Player")};
}

class TitleBar : public ::testing::Test {
protected:
    // The theme is chosen before the bar is built, and the window takes 3/5 of the available
    // screen in each direction, e.g. 1152 by 648 on a 1920 by 1080 screen.
    void SetUp() override
    {
        tsr::test::UseProgramTheme();
        // Narrower than the screen, whatever its size and scale.
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        m_main.resize(screen.width() * 3 / 5, screen.height() * 3 / 5);
        m_bar = new CDlgTop(&m_main, Sources());
        m_main.show();
    }

    // The picture a button shows, as a button with the given files would show it.
    static QImage Looks(const QString &normal, const QString &active)
    {
        // A fresh 14 by 14 button, the size of the window buttons in the places table, renders the
        // given pair of pictures; comparing the maximise button's rendering with it tells which
        // pair that button now holds.
        CCxMorvelButton reference;
        reference.resize(14, 14);
        const QString theme = ProgramFolder() + QStringLiteral("Theme/");
        reference.SetImages(theme + normal, theme + active);
        return reference.RenderImage();
    }

    MainWindow m_main;
    CDlgTop *m_bar = nullptr;
};

// Page buttons keep fixed places (131 wide, the second 3 pixels after the first: 200 + 131 + 3 =
// 334), while window buttons are right aligned 19 pixels apart; at width 800 they sit at x 782,
// 763, 744 and 725.
TEST_F(TitleBar, ButtonsSitAtTheirPlacesForEachWidth)
{
    EXPECT_EQ(m_main.windowTitle(), QStringLiteral("Fleet Player"));
    for (int w : {1280, 800}) {
        SCOPED_TRACE(w);
        m_bar->resize(w, CDlgTop::kHeight);

        const struct {
            int id;
            QRect where;
        } places[] = {
                {CDlgTop::kFilePageId, {200, 16, 131, 44}},
                {CDlgTop::kVideoPageId, {334, 16, 131, 44}},
                {CDlgTop::kExitId, {w - 18, 5, 14, 14}},
                {CDlgTop::kMaximiseId, {w - 37, 5, 14, 14}},
                {CDlgTop::kMinimiseId, {w - 56, 5, 14, 14}},
                {CDlgTop::kMenuId, {w - 75, 5, 14, 14}},
        };

        for (const auto &p : places) {
            EXPECT_EQ(m_bar->GetButton(p.id)->geometry(), p.where) << p.id;
        }
        // Top corners rounded, bottom ones square.
        EXPECT_FALSE(m_bar->mask().contains(QPoint(0, 0)));
        // The mask leaves out the top left pixel but keeps both bottom corners, so only the top is
        // rounded.
        EXPECT_TRUE(m_bar->mask().contains(QPoint(0, CDlgTop::kHeight - 1)));
        EXPECT_TRUE(m_bar->mask().contains(QPoint(w - 1, CDlgTop::kHeight - 1)));
        // Only the 1280 pass saves a picture, so one file is written per run.
        if (w == 1280) {
            tsr::test::SaveShot(m_bar, QStringLiteral("small-titlebar.png"));
        }
    }
}

TEST_F(TitleBar, PageButtonsCheckTheirPageAndPostIt)
{
    // SetPage checks exactly the button of the given page and clears the other.
    for (int page : {0, 1}) {
        m_bar->SetPage(page);
        EXPECT_EQ(m_bar->GetButton(CDlgTop::kFilePageId)->IsChecked(), page == 0);
        EXPECT_EQ(m_bar->GetButton(CDlgTop::kVideoPageId)->IsChecked(), page == 1);
    }
    QTest::mouseClick(m_bar->GetButton(CDlgTop::kFilePageId), Qt::LeftButton);
    EXPECT_TRUE(m_bar->GetButton(CDlgTop::kFilePageId)->IsChecked());
    EXPECT_FALSE(m_bar->GetButton(CDlgTop::kVideoPageId)->IsChecked());
    QTest::mouseClick(m_bar->GetButton(CDlgTop::kVideoPageId), Qt::LeftButton);
    EXPECT_TRUE(m_bar->GetButton(CDlgTop::kVideoPageId)->IsChecked());
    // Delivers the UiMessageEvents queued for m_main now; the clicks post them, so without this
    // the list would still be empty at the comparison. The file page click gives wParam 1113, the
    // video page click 1114.
    QCoreApplication::sendPostedEvents(&m_main, tsr::UiMessageEvent::EventType());
    const std::vector<std::pair<UINT, WPARAM>> expected = {{UM_SHOW_PAGE, 1113},
                                                           {UM_SHOW_PAGE, 1114}};
    EXPECT_EQ(m_main.messages, expected);
}

TEST_F(TitleBar, PageMessageReachesAPlatformMainWindowByItsId)
{
    // With a PortWidget as the main window the same post arrives through its messagePosted signal;
    // the test waits up to 2000 ms and expects exactly one message.
    tsr::PortWidget main;
    main.resize(640, 480);
    auto *bar = new CDlgTop(&main, Sources());
    std::vector<std::pair<quint32, quintptr>> seen;
    QObject::connect(
            &main, &tsr::PortWidget::messagePosted,
            [&](quint32 message, quintptr wParam, qintptr) { seen.emplace_back(message, wParam); });
    main.show();
    QTest::mouseClick(bar->GetButton(CDlgTop::kVideoPageId), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 2000));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, UM_SHOW_PAGE);
    EXPECT_EQ(seen[0].second, 1114u);
}

TEST_F(TitleBar, MaximiseThenRestoreSwitchesWindowAndPictures)
{
    CCxMorvelButton *max = m_bar->GetButton(CDlgTop::kMaximiseId);
    const QImage restoreLook = Looks(QStringLiteral("top_tag_btn_reposition_normal.jpg"),
                                     QStringLiteral("top_tag_btn_reposition_normal_over.jpg"));
    const QImage maximiseLook = Looks(QStringLiteral("top_tag_btn_reposition_max.jpg"),
                                      QStringLiteral("top_tag_btn_reposition_max_over.jpg"));
    // If both picture pairs rendered alike, the comparisons below could not tell maximised from
    // restored.
    ASSERT_NE(restoreLook, maximiseLook);

    // Once the window is maximised the button shows the reposition_normal pictures, and after the
    // restore the reposition_max ones again.
    QTest::mouseClick(max, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_main.isMaximized(); }, 2000));
    QTest::mouseMove(m_bar, QPoint(5, 40)); // off the button: its plain picture shows
    EXPECT_EQ(max->RenderImage(), restoreLook);

    QTest::mouseClick(max, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_main.isMaximized(); }, 2000));
    QTest::mouseMove(m_bar, QPoint(5, 40));
    EXPECT_EQ(max->RenderImage(), maximiseLook);
}

TEST_F(TitleBar, MinimiseAndExitActOnTheMainWindow)
{
    QTest::mouseClick(m_bar->GetButton(CDlgTop::kMinimiseId), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_main.isMinimized(); }, 2000));
    // Brought back before the exit click so that click acts on a shown window.
    m_main.showNormal();

    QTest::mouseClick(m_bar->GetButton(CDlgTop::kExitId), Qt::LeftButton);
    EXPECT_TRUE(m_main.isVisible()); // the close is posted, not done inside the click
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_main.isVisible(); }, 2000));

    m_main.show();
    // Escape on the bar and closing the bar itself each hide the main window too, each checked
    // after showing it again.
    QTest::keyClick(m_bar, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_main.isVisible(); }, 2000));

    m_main.show();
    m_bar->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_main.isVisible(); }, 2000));
}

TEST_F(TitleBar, DraggingTheBarMovesTheMainWindow)
{
    m_main.move(50, 40);
    const QPoint start = m_main.pos();
    const QPoint at(100, 30);
    auto send = [this](QEvent::Type type, QPoint local, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, m_bar->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(m_bar, &e);
    };
    // A press at (100, 30), a move with the left button held by (30, 20) and a release, sent
    // straight to the bar without a real cursor.
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    // Where the window manager moves windows itself, it follows the cursor on its own; here
    // (no window manager) the bar moves the window.
    ASSERT_NE(m_main.windowHandle(), nullptr);
    // Only where startSystemMove returns false is the window expected exactly 30 right and 20 down
    // from where it started.
    if (!m_main.windowHandle()->startSystemMove()) {
        EXPECT_EQ(m_main.pos(), start + QPoint(30, 20));
    }
}

TEST_F(TitleBar, SystemMenuOffersItsItems)
{
    // Separators become 0 and other actions their data as UINT, so the comparison checks the
    // separator's place as well as the commands.
    auto ids = [](QMenu *menu) {
        std::vector<UINT> out;
        for (QAction *a : menu->actions()) {
            out.push_back(a->isSeparator() ? 0 : a->data().toUInt());
        }
        return out;
    };
    // No one is signed in as the administrator: no user list.
    QTest::mouseClick(m_bar->GetButton(CDlgTop::kMenuId), Qt::LeftButton);
    // The menu the click opens is found as a child of the bar.
    auto *menu = m_bar->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(ids(menu), (std::vector<UINT>{CDlgTop::kCmdConfig, 0, CDlgTop::kCmdAbout}));
    EXPECT_EQ(menu->actions()[0]->text(), LangText(10602));
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("About Fleet Player"));
    const QPoint corner = m_bar->GetButton(CDlgTop::kMenuId)->mapToGlobal(QPoint(0, 14));
    // At the button's left bottom corner, unless the screen's edge pushes it left.
    EXPECT_EQ(menu->pos().y(), corner.y());
    EXPECT_LE(menu->pos().x(), corner.x());
    EXPECT_GE(menu->pos().x() + menu->width(), corner.x());
    menu->hide();

    // With the administrator check answering true, BuildSystemMenu puts the user list command
    // second, before the separator.
    m_bar->SetAdminCheck([] { return true; });
    menu = m_bar->BuildSystemMenu();
    EXPECT_EQ(ids(menu), (std::vector<UINT>{CDlgTop::kCmdConfig, CDlgTop::kCmdUserList, 0,
                                            CDlgTop::kCmdAbout}));
    EXPECT_EQ(menu->actions()[1]->text(), LangText(20106));

    int config = 0;
    int users = 0;
    QObject::connect(m_bar, &CDlgTop::configRequested, [&] { ++config; });
    QObject::connect(m_bar, &CDlgTop::userListRequested, [&] { ++users; });
    // Triggering each action once emits its signal once: config for the first item, the user list
    // for the second.
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(config, 1);
    EXPECT_EQ(users, 1);
}

TEST_F(TitleBar, AboutItemShowsVersionAndTexts)
{
    QMenu *menu = m_bar->BuildSystemMenu();
    // The second lambda opens the About box by triggering the menu's last action; the first checks
    // the box's title, version and text and closes it with OK.
    tsr::test::DriveModal<CAboutDlg>(
            [](CAboutDlg *about) {
                EXPECT_EQ(about->windowTitle(), LangText(10201));
                auto *version = qobject_cast<QLabel *>(tsr::GetDlgItem(about, 1201));
                auto *text = qobject_cast<QLabel *>(tsr::GetDlgItem(about, 1202));
                ASSERT_NE(version, nullptr);
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(version->text(), QStringLiteral(TSR_PROGRAM_VERSION));
                EXPECT_EQ(text->text(), LangText(10203));
                EXPECT_EQ(about->GetOkButton()->text(), LangText(10001));
                tsr::test::SaveShot(about, QStringLiteral("small-about.png"));
                QTest::mouseClick(about->GetOkButton(), Qt::LeftButton);
            },
            [&] { menu->actions().last()->trigger(); });
}

TEST_F(TitleBar, PaintsGradientLogoAndTitle)
{
    const QRgb titleColour = qRgb(0x16, 0x6F, 0xA7);
    // Scans columns left to right from `from` and returns the first x holding a pixel within 30 of
    // the title colour, or -1 if none.
    auto firstTitleColumn = [&](const QImage &image, int from) {
        for (int x = from; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (tsr::test::Near(image.pixel(x, y), titleColour, 30)) {
                    return x;
                }
            }
        }
        return -1;
    };
    m_bar->resize(1280, CDlgTop::kHeight);
    const QImage withLogo = m_bar->RenderImage();
    // The background is a vertical gradient: grey E6 in the top row and B7 in the bottom row (59),
    // checked at x 600 within 2.
    EXPECT_TRUE(tsr::test::Near(withLogo.pixel(600, 0), qRgb(0xE6, 0xE6, 0xE6), 2));
    EXPECT_TRUE(tsr::test::Near(withLogo.pixel(600, 59), qRgb(0xB7, 0xB7, 0xB7), 2));
    // The theme's 48-pixel logo fills the bar from 10 down to 2 above the bottom: the title
    // starts right of it and ends before the file page button.
    const QImage logo = QImage(ProgramFolder() + QStringLiteral("Theme/logo/logo.png"))
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(logo.size(), QSize(48, 48));
    for (const QPoint &p : {QPoint(24, 24), QPoint(10, 30), QPoint(40, 12)}) {
        // Only fully opaque logo pixels are compared, since translucent ones blend with the
        // gradient; the logo is drawn with its corner at (17, 10).
        if (qAlpha(logo.pixel(p)) == 255) {
            EXPECT_TRUE(tsr::test::Near(withLogo.pixel(QPoint(17, 10) + p), logo.pixel(p), 8));
        }
    }
    const int titleLeft = firstTitleColumn(withLogo, 17 + 48);
    // The title begins within 10 pixels right of the logo's right edge at 65.
    EXPECT_LT(titleLeft, 17 + 48 + 10);
    // No title coloured pixel at or right of column 195 in any of the 60 rows, so the title ends
    // before the file page button at 200.
    for (int x = 195; x < 1280; ++x) {
        for (int y = 0; y < 60; ++y) {
            ASSERT_FALSE(tsr::test::Near(withLogo.pixel(x, y), titleColour, 30)) << x << "," << y;
        }
    }

    MainWindow plain;
    plain.resize(1280, 400);
    CDlgTop noLogo(&plain, Sources(false), &plain);
    // Without a logo the title starts at the logo's left margin of 17, within 10 pixels.
    const int bare = firstTitleColumn(noLogo.RenderImage(), 0);
    EXPECT_GE(bare, 17);
    EXPECT_LT(bare, 17 + 10);
}

} // namespace
