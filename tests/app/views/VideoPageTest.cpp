// The video page: where the play area, the curve page, the strip and the map frame go for each
// combination of the settings, full screen in and out, folding the strip, filling the strip from
// the play list, and the keys that go to the main window. Screenshots of the page go to
// /tmp/strip-*.png.
#include "CDlgCurve.h"
#include "CDlgPanelVideo.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CSetting.h"
#include "CWndFrame.h"
#include "CWndPickerManager.h"
#include "ui_color.h"
#include "ui_message.h"
#include "ui_test_support.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using tsr::test::Near;
using tsr::test::ProgramFolder;

// Converts a COLORREF to the QRgb that a grabbed image's pixel can be compared with.
QRgb videoRgbOf(COLORREF c)
{
    return tsr::ColorFromRef(c).rgb();
}

QColor videoColourOf(int i)
{
    // A distinct colour per index, with the hue stepping 53° modulo 360; for example, i = 7 gives
    // hue 371 mod 360 = 11.
    return QColor::fromHsv((i * 53) % 360, 190, 230);
}

// The four values apply() stores. The case tables give them in this order: {showMap, showCurve,
// hidePicker, showPicker}.
struct Settings {
    int showMap = 1;
    int showCurve = 1;
    int hidePicker = 0;
    int showPicker = 1;
};

class VideoPage : public testing::Test {
protected:
    // The settings' ini points into m_dir, so the HidePicker value apply() writes goes to this
    // test's own folder.
    VideoPage()
    {
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        CPathManager::ResetGlobal(ProgramFolder());
        GetSetting()->m_strIniFile = m_dir.filePath(QStringLiteral("Player.ini"));
        GetSetting()->m_nWndNum = 2;
    }

    // The page goes first, while the settings still point at m_dir; the ini path is then cleared
    // for the next test.
    ~VideoPage() override
    {
        m_page.reset();
        GetSetting()->m_strIniFile.clear();
    }

    void apply(const Settings &s)
    {
        CSetting *settings = GetSetting();
        settings->SetShowMap(s.showMap);
        settings->SetShowCurve(s.showCurve);
        settings->SetShowPicker(s.showPicker);
        const std::string ini = settings->m_strIniFile.toStdString();
        // HidePicker is written straight into the ini's Picker section. page() calls this before
        // building the page, so the new page sees it.
        WritePrivateProfileStringA("Picker", "HidePicker", s.hidePicker ? "1" : "0", ini.c_str());
    }

    CDlgPanelVideo &page(const Settings &s)
    {
        apply(s);
        // A new page per call, so it reads the settings just applied; the assignment destroys the
        // previous one.
        m_page = std::make_unique<CDlgPanelVideo>();
        m_page->resize(1010, 710);
        m_page->show();
        return *m_page;
    }

    // Play-list entries with coloured BMP previews, starting at 08:00:00, one a minute.
    std::vector<FILEGROUP_ITEM> groups(int count, int withPictures)
    {
        // Entries are value-initialised, so entries without pictures keep empty preview paths. The
        // start is 08:00 + i minutes, with i % 7 as the seconds; for example, i = 199 gives
        // 11:19:03 (199 / 60 = 3, 199 % 60 = 19, 199 % 7 = 3).
        std::vector<FILEGROUP_ITEM> list(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            FILEGROUP_ITEM &g = list[static_cast<std::size_t>(i)];
            g.group.stStart.wHour = static_cast<WORD>(8 + i / 60);
            g.group.stStart.wMinute = static_cast<WORD>(i % 60);
            g.group.stStart.wSecond = static_cast<WORD>(i % 7);
            if (i < withPictures) {
                // A 176x99 BMP of videoColourOf(i) is written into m_dir. Its path is copied
                // without a terminating zero, and the zeroed field supplies the end.
                const QByteArray path =
                        tsr::test::WritePicture(m_dir, QStringLiteral("g%1.bmp").arg(i), 176, 99,
                                                videoColourOf(i))
                                .toUtf8();
                std::memcpy(g.szPreviewPath, path.constData(), path.size());
            }
        }
        return list;
    }

    void deliverPosted()
    {
        // A null receiver delivers posted UI messages to every object, UM_PICKER_LOADED among
        // them.
        QCoreApplication::sendPostedEvents(nullptr, tsr::UiMessageEvent::EventType());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CDlgPanelVideo> m_page;
};

TEST_F(VideoPage, LaysOutTheWindowsFromTheSettings)
{
    struct Case {
        const char *name;
        Settings settings;
        QRect video;
        QRect curve; // null: hidden
        QRect band;
        QRect strip; // null: hidden
        QRect map;   // null: hidden
        QRect fold;  // null: hidden
    };

    // The page is 1010x710 with a 5 px margin. With everything on, the play area is 600 wide, the
    // strip band runs from 605 to 725, and the map from 730 to 1005. Without the map the play area
    // grows to 880, or to 1000 with the strip folded too. Settings that hide the strip give a
    // zero-width band with the map at 610. A folded strip puts the map at 617. The fold button
    // sits at the band's left + 1 and mid height: 5 + 490/2 − 4 = 246, or 351 without the curve.
    const Case cases[] = {
            {"every side window",
             {1, 1, 0, 1},
             QRect(5, 5, 600, 490),
             QRect(5, 499, 1000, 206),
             QRect(605, 5, 120, 490),
             QRect(625, 8, 92, 484),
             QRect(730, 5, 275, 490),
             QRect(606, 246, 9, 8)},
            {"no map, strip shown",
             {0, 1, 0, 1},
             QRect(5, 5, 880, 490),
             QRect(5, 499, 1000, 206),
             QRect(885, 5, 120, 490),
             QRect(905, 8, 92, 484),
             QRect(),
             QRect(886, 246, 9, 8)},
            {"no map, strip folded",
             {0, 1, 0, 0},
             QRect(5, 5, 1000, 490),
             QRect(5, 499, 1000, 206),
             QRect(1005, 5, 120, 490),
             QRect(),
             QRect(),
             QRect(1006, 246, 9, 8)},
            {"strip hidden by the settings",
             {1, 1, 1, 1},
             QRect(5, 5, 600, 490),
             QRect(5, 499, 1000, 206),
             QRect(605, 5, 0, 490),
             QRect(),
             QRect(610, 5, 395, 490),
             QRect()},
            {"map folded strip",
             {1, 1, 0, 0},
             QRect(5, 5, 600, 490),
             QRect(5, 499, 1000, 206),
             QRect(605, 5, 120, 490),
             QRect(),
             QRect(617, 5, 388, 490),
             QRect(606, 246, 9, 8)},
            {"no curve",
             {1, 0, 0, 1},
             QRect(5, 5, 600, 700),
             QRect(),
             QRect(605, 5, 120, 700),
             QRect(625, 8, 92, 694),
             QRect(730, 5, 275, 700),
             QRect(606, 351, 9, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDlgPanelVideo &p = page(c.settings);
        // A null expected rect means the window must be hidden; otherwise it must be visible with
        // exactly that geometry.
        auto check = [](QWidget *w, const QRect &expected, const char *what) {
            SCOPED_TRACE(what);
            EXPECT_EQ(w->isVisible(), !expected.isNull());
            if (!expected.isNull()) {
                EXPECT_EQ(w->geometry(), expected);
            }
        };
        check(p.GetVideo(), c.video, "play area");
        check(p.GetCurve(), c.curve, "curve page");
        check(p.GetPicker(), c.strip, "strip");
        check(p.GetMapFrame(), c.map, "map frame");
        check(p.GetFoldButton(), c.fold, "fold button");
        EXPECT_EQ(tsr::ToQRect(p.GetStripBand()), c.band);

        // Full screen: the play area alone fills the page; back out: as before.
        p.SetFullScreen(TRUE);
        EXPECT_TRUE(p.IsFullScreen());
        EXPECT_EQ(p.GetVideo()->geometry(), QRect(0, 0, 1010, 710));
        EXPECT_TRUE(p.GetVideo()->IsFullScreen());
        for (QWidget *side : std::initializer_list<QWidget *>{p.GetCurve(), p.GetPicker(),
                                                              p.GetMapFrame(), p.GetFoldButton()}) {
            EXPECT_FALSE(side->isVisible());
        }
        p.SetFullScreen(FALSE);
        EXPECT_FALSE(p.GetVideo()->IsFullScreen());
        check(p.GetVideo(), c.video, "play area after full screen");
        check(p.GetCurve(), c.curve, "curve page after full screen");
        check(p.GetPicker(), c.strip, "strip after full screen");
        check(p.GetMapFrame(), c.map, "map frame after full screen");
        check(p.GetFoldButton(), c.fold, "fold button after full screen");
    }
}

TEST_F(VideoPage, FoldingTheStripMovesOnlyTheMapFrameAndIsSaved)
{
    CDlgPanelVideo &p = page({1, 1, 0, 1});
    int mapMoves = 0;
    // The third hook counts map frame moves; folding must call it at least once.
    p.SetHooks({{}, {}, [&mapMoves] { ++mapMoves; }});
    const QImage before = p.grab().toImage();
    // 610,100 lies in the strip band left of the strip (625), 2,300 in the page margin, 860,250
    // inside the map frame, and 730,250 on the frame's left edge.
    EXPECT_EQ(before.pixel(610, 100), videoRgbOf(CDlgPanelVideo::kBandColour));
    EXPECT_EQ(before.pixel(2, 300), videoRgbOf(CDlgPanelVideo::kBackColour));
    // The empty map frame: light inside, its outline at the frame's left edge.
    EXPECT_EQ(before.pixel(860, 250), videoRgbOf(CWndFrame::kBackColour));
    EXPECT_EQ(before.pixel(730, 250), videoRgbOf(CWndFrame::kOutlineColour));

    // Folding stores ShowPicker 0 and moves only the map frame, from 730 to 617 (605 + 12) and 388
    // wide. The play area and the button keep their rects.
    QTest::mouseClick(p.GetFoldButton(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_FALSE(p.IsStripShown());
    EXPECT_EQ(GetSetting()->GetShowPicker(), 0);
    EXPECT_FALSE(p.GetPicker()->isVisible());
    EXPECT_EQ(p.GetMapFrame()->geometry(), QRect(605 + 12, 5, 1005 - 617, 490));
    EXPECT_EQ(p.GetVideo()->geometry(), QRect(5, 5, 600, 490));
    EXPECT_EQ(p.GetFoldButton()->geometry(), QRect(606, 246, 9, 8));
    EXPECT_GE(mapMoves, 1);
    const QImage folded = p.grab().toImage();
    // Once folded, the band area shows the page background.
    EXPECT_EQ(folded.pixel(610, 100), videoRgbOf(CDlgPanelVideo::kBackColour));

    // Unfolding stores 1 and puts the map back at 730, 275 wide.
    p.ToggleStrip(TRUE);
    EXPECT_EQ(GetSetting()->GetShowPicker(), 1);
    EXPECT_TRUE(p.GetPicker()->isVisible());
    EXPECT_EQ(p.GetMapFrame()->geometry(), QRect(730, 5, 275, 490));

    // The inner window of the map frame is a platform window inside the frame's outline.
    const CWndFrame *frame = p.GetMapFrame();
    EXPECT_TRUE(IsWindow(frame->GetInnerHwnd()));
    EXPECT_EQ(frame->GetInner()->geometry(), QRect(1, 1, 271, 486));
}

TEST_F(VideoPage, FillsTheStripFromTheFirstTwoHundredGroups)
{
    CDlgPanelVideo &p = page({1, 1, 0, 1});
    CWndPicker &strip = p.GetPicker()->GetPicker();
    // Before any list, the strip holds kPlaceholderItems placeholders labelled by their 1-based
    // number, so item 29 reads "30".
    EXPECT_EQ(strip.GetItemCount(), CDlgPanelVideo::kPlaceholderItems);
    EXPECT_EQ(strip.GetItem(29).strText, QStringLiteral("30"));

    EXPECT_EQ(p.LoadPicker(), 0); // no list yet: the placeholders stay
    std::vector<FILEGROUP_ITEM> empty;
    p.SetGroupList(&empty);
    p.LoadPicker();
    EXPECT_EQ(strip.GetItemCount(), CDlgPanelVideo::kPlaceholderItems);

    // 250 groups, the first three with pictures; the strip must stop at 200.
    std::vector<FILEGROUP_ITEM> list = groups(250, 3);
    // A preview path that fills its whole field without an end is read to the field's end.
    std::memset(list[3].szPreviewPath, 'a', MAX_PATH);
    p.SetGroupList(&list);
    p.LoadPicker();
    EXPECT_EQ(strip.GetItemCount(), 200);
    // The items exist right after LoadPicker, but the loaded flag waits for the posted message.
    EXPECT_FALSE(strip.IsLoaded());
    deliverPosted(); // UM_PICKER_LOADED
    EXPECT_TRUE(strip.IsLoaded());
    EXPECT_EQ(strip.GetItem(0).strText, QStringLiteral("08:00:00"));
    // 11:19:03 is group 199's start, as worked out in groups().
    EXPECT_EQ(strip.GetItem(199).strText, QStringLiteral("11:19:03"));
    EXPECT_EQ(strip.GetItem(199).nIndex, 199);
    EXPECT_EQ(strip.GetItem(3).strImagePath, QString(MAX_PATH, QLatin1Char('a')));
    // Group 4 has no picture, so its item has no image path.
    EXPECT_EQ(strip.GetItem(4).strImagePath, QString());

    // The first thumbnail shows in the first cell of the strip on the page.
    const QImage shot = p.grab().toImage();
    // The strip's page position is the picker manager's top-left plus the strip's top-left within
    // it. The cell-0 pixel is compared with Near rather than exact equality.
    const QPoint origin = p.GetPicker()->geometry().topLeft() + strip.geometry().topLeft();
    EXPECT_TRUE(Near(shot.pixel(origin + strip.ItemRect(0).topLeft() + QPoint(40, 20)),
                     videoColourOf(0).rgb()));
    EXPECT_TRUE(p.GetPicker()->IsSliderShown());

    // A new list clears the strip back to its first item.
    p.GetPicker()->Select(5);
    p.ClearPicker();
    // Clearing empties the items and resets the selection to 0.
    EXPECT_EQ(strip.GetItemCount(), 0);
    EXPECT_EQ(strip.GetSelected(), 0);
}

TEST_F(VideoPage, AStripFilledWhileThePageIsHiddenFitsItsSliderWhenShown)
{
    // The page is built and filled, and its posted messages delivered, before it is ever shown.
    // Showing it must still bring up the slider and narrow the strip to 92 − 2 − 10 = 80 px.
    apply({1, 1, 0, 1});
    m_page = std::make_unique<CDlgPanelVideo>();
    m_page->resize(1010, 710); // hidden: the page gets its size when shown
    std::vector<FILEGROUP_ITEM> list = groups(12, 0);
    m_page->SetGroupList(&list);
    m_page->LoadPicker();
    deliverPosted();
    m_page->show();
    CWndPickerManager *picker = m_page->GetPicker();
    EXPECT_TRUE(picker->IsSliderShown());
    EXPECT_TRUE(picker->GetSlider().isVisible());
    EXPECT_EQ(picker->GetPicker().width(), 92 - 2 - 10);
    EXPECT_GT(picker->GetSlider().GetMax(), 1);
}

TEST_F(VideoPage, EscapeLeavesFullScreenOtherKeysGoToTheMainWindow)
{
    CDlgPanelVideo &p = page({1, 1, 0, 1});
    int escapes = 0;
    std::vector<int> keys;
    // The first hook counts Escape leaving full screen, the second records forwarded keys, and the
    // map move hook is unused.
    p.SetHooks({[&escapes] { ++escapes; },
                [&keys](const QKeyEvent &k) { keys.push_back(k.key()); },
                {}});

    // Escape outside full screen changes nothing and goes nowhere.
    QTest::keyClick(p.GetVideo(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 0);
    EXPECT_TRUE(keys.empty());

    // In full screen, Escape leaves it, calls the escape hook once and brings the side windows
    // back.
    p.SetFullScreen(TRUE);
    QTest::keyClick(p.GetVideo(), Qt::Key_Escape);
    EXPECT_FALSE(p.IsFullScreen());
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(p.GetMapFrame()->isVisible());

    // Keys from the play area, the strip and the curve page must each reach the key hook, in
    // order.
    QTest::keyClick(p.GetVideo(), Qt::Key_Space);
    QTest::keyClick(&p.GetPicker()->GetPicker(), Qt::Key_Right);
    QTest::keyClick(p.GetCurve(), Qt::Key_F);
    EXPECT_EQ(keys, std::vector<int>({Qt::Key_Space, Qt::Key_Right, Qt::Key_F}));
}

TEST_F(VideoPage, Screenshots)
{
    CDlgPanelVideo &p = page({1, 1, 0, 1});
    std::vector<FILEGROUP_ITEM> list = groups(12, 12);
    p.SetGroupList(&list);
    p.LoadPicker();
    deliverPosted();
    p.GetPicker()->Select(2);
    // The title buttons lie just above the page (y −44, 45 high, so their bottom row is 0). x =
    // 100 is outside both, 250 lies under the first button (200 to 331), and 400 under the second
    // (334 to 465).
    p.SetTitleButtonRects(QRect(200, -44, 131, 45), QRect(334, -44, 131, 45));
    const QImage shown = p.grab().toImage();
    EXPECT_TRUE(shown.save(QStringLiteral("/tmp/strip-page-shown.png")));
    // The line under the title bar leaves the video tab open.
    EXPECT_EQ(shown.pixel(100, 1), videoRgbOf(CDlgPanelVideo::kLineColour));
    EXPECT_EQ(shown.pixel(400, 1), videoRgbOf(CDlgPanelVideo::kBackColour));
    EXPECT_EQ(shown.pixel(250, 0), videoRgbOf(CDlgPanelVideo::kTabBottomColour));

    p.ToggleStrip(FALSE);
    EXPECT_TRUE(p.grab().toImage().save(QStringLiteral("/tmp/strip-page-folded.png")));

    // Map off and strip folded: the play area is 1000 wide; with the strip back it is 880, as in
    // the layout table.
    GetSetting()->SetShowMap(0);
    p.ApplyLayoutSettings();
    EXPECT_FALSE(p.GetMapFrame()->isVisible());
    EXPECT_EQ(p.GetVideo()->width(), 1000);
    p.ToggleStrip(TRUE);
    EXPECT_EQ(p.GetVideo()->width(), 880);
    EXPECT_TRUE(p.grab().toImage().save(QStringLiteral("/tmp/strip-page-nomap.png")));
}

} // namespace
