// The program's message box: its size follows the prompt, its buttons follow the type, and
// every way of closing it answers what the type asks.
#include "CCxButton.h"
#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CWndPopoTitle.h"
#include "small_test_support.h"

#include <QFontMetrics>
#include <QTest>

namespace {

using tsr::test::DriveModal;

class MsgTip : public ::testing::Test {
protected:
    void SetUp() override { tsr::test::UseProgramTheme(); }
};

TEST_F(MsgTip, SizesItselfToItsPrompt)
{
    const QString longLine(250, QLatin1Char('x'));
    QStringList sixty;
    for (int i = 0; i < 60; ++i) {
        sixty << QStringLiteral("line %1").arg(i);
    }

    // Each row gives the counted widest line in characters, the line count and the expected
    // height. Counted lines never drop below 3, so one line and an empty prompt both read 3. Lines
    // over 100 characters wrap, so two lines of 101 give 4 and a 250-character line gives 3. "\r"
    // is dropped, so "abcd\r\nab\r\n\r\nx\r\n" splits into five lines. Counts stop at 50. Height
    // adds 13 per line past three: 174, 187, 200, and 174 + 47 * 13 = 785 for fifty.
    const struct {
        const char *name;
        QString prompt;
        int widest;
        int lines;
        int height;
    } cases[] = {
            {"one short line", QStringLiteral("Saved."), 6, 3, 174},
            {"a 250-character line", longLine, 100, 3, 174},
            {"two lines of 101", QString(101, QLatin1Char('a')) + "\n" + QString(101, 'b'), 100, 4,
             187},
            {"carriage returns do not count", QStringLiteral("abcd\r\nab\r\n\r\nx\r\n"), 4, 5, 200},
            {"Chinese characters count twice", QStringLiteral("录像已删除"), 10, 3, 174},
            {"sixty lines hold at fifty", sixty.join('\n'), 7, 50, 785},
            {"empty prompt", QString(), 0, 3, 174},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CDlgMsgTip box(MB_OK);
        box.SetText(c.prompt, QStringLiteral("Caption"));
        EXPECT_EQ(box.GetWidestLine(), c.widest);
        EXPECT_EQ(box.GetLineCount(), c.lines);
        // Opening the box before checking its size matters: GetWidestLine and GetLineCount are
        // read straight after SetText, but width and height are only right once shown.
        box.show(); // runs OnInitDialog, which gives the window its size
        EXPECT_EQ(box.height(), c.height);
        // Width is six pixels per counted character plus 120, never under 240; for example,
        // "Saved." counts 6, and 6 * 6 + 120 = 156 rises to 240, while a widest line of 100 gives
        // 100 * 6 + 120 = 720.
        EXPECT_EQ(box.width(), std::max(c.widest * 6 + 120, 240));
        box.hide();
    }
}

TEST_F(MsgTip, LongLineMakesTheBox720WideAndGrowsWhereTheFontWrapsMore)
{
    // Sentences of 250 characters: three lines of text.
    QString sentence;
    // The repeated sentence is cut to exactly 250 characters, so the counted widest line reaches
    // the 100 cap and the width formula gives 720.
    while (sentence.size() < 250) {
        sentence += QStringLiteral("The card holds recordings. ");
    }
    sentence.truncate(250);
    CDlgMsgTip box(MB_OKCANCEL);
    box.SetText(sentence, QString());
    box.show();
    EXPECT_EQ(box.GetLineCount(), 3);
    EXPECT_EQ(box.size(), QSize(720, 174));
    tsr::test::SaveShot(&box, QStringLiteral("small-msgbox-long.png"));
    box.hide();

    // Wide letters take more than the counted lines: the box grows so that none is cut off.
    const QString wideText = QStringLiteral("WWWWW MMMMM ").repeated(20).trimmed();
    CDlgMsgTip wide(MB_OK);
    wide.SetText(wideText, QString());
    wide.show();
    EXPECT_EQ(wide.width(), 720);
    EXPECT_GT(wide.height(), 174);
    // The text area is the box less 75 pixels above and 60 below, and 600 wide (720 less the 120
    // the width formula adds); the font's own wrapped height of the wide letters must fit inside
    // it.
    const QFontMetrics metrics(CGlobalFont::Global().GetNormalFont());
    EXPECT_GE(wide.height() - 75 - 60,
              metrics.boundingRect(QRect(0, 0, 600, 10000), Qt::TextWordWrap, wideText).height());
}

TEST_F(MsgTip, ButtonsFollowTheTypeAndFitANarrowBox)
{
    // okText is the first button's label: the Yes types relabel IDOK as "Yes". MB_RETRYCANCEL
    // shows only OK, and the 0x30 icon bits leave the buttons of MB_OK unchanged.
    const struct {
        UINT type;
        const char *okText;
        bool cancel;
        bool no;
    } cases[] = {
            {MB_OK, "OK", false, false},          {MB_OKCANCEL, "OK", true, false},
            {MB_YESNOCANCEL, "Yes", true, true},  {MB_YESNO, "Yes", false, true},
            {MB_RETRYCANCEL, "OK", false, false}, {MB_OK | 0x30, "OK", false, false},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        CDlgMsgTip box(c.type);
        box.SetText(QStringLiteral("Go?"), QString());
        box.show();
        CCxTextButton *ok = box.GetButton(IDOK);
        EXPECT_TRUE(ok->isVisible());
        EXPECT_EQ(ok->text(), QString::fromLatin1(c.okText));
        EXPECT_EQ(box.GetButton(IDCANCEL)->isVisible(), c.cancel);
        EXPECT_EQ(box.GetButton(IDNO)->isVisible(), c.no);
        // Every shown button lies inside the box, 12 pixels above its bottom, none overlapping.
        QRect previous;
        // Buttons are checked in this order, and each only against the last shown one before it,
        // so hidden buttons are skipped without breaking the chain.
        for (int id : {IDOK, IDCANCEL, IDNO}) {
            QWidget *b = box.GetButton(id);
            if (!b->isVisible()) {
                continue;
            }
            EXPECT_TRUE(box.rect().contains(b->geometry())) << id;
            // QRect::bottom is inclusive (top + height - 1), so one is added to get the first row
            // below the button.
            EXPECT_EQ(b->geometry().bottom() + 1, box.height() - 12) << id;
            EXPECT_FALSE(b->geometry().intersects(previous)) << id;
            previous = b->geometry();
        }
        // The low four bits of the type hold its button set, which names the screenshot.
        tsr::test::SaveShot(&box, QStringLiteral("small-msgbox-type%1.png").arg(c.type & 0xF));
        box.hide();
    }
}

TEST_F(MsgTip, PaintsItsPictureAndPrompt)
{
    CDlgMsgTip box(MB_OK);
    box.SetText(QStringLiteral("The folder holds no recordings of the chosen days."),
                QStringLiteral("Search"));
    box.show();
    const QImage shown = box.RenderImage();
    const QImage tip(CPathManager::GetThemeFolder() + QStringLiteral("msg_tip.png"));
    ASSERT_FALSE(tip.isNull());
    const QImage tipRgb = tip.convertToFormat(QImage::Format_ARGB32);
    // The picture at (50, 70) in its own size.
    const QPoint centre(tip.width() / 2, tip.height() / 2);
    // Only a fully opaque centre pixel is compared, since a translucent one is blended with the
    // box's background and would not match the file.
    if (qAlpha(tipRgb.pixel(centre)) == 255) {
        EXPECT_TRUE(tsr::test::Near(shown.pixel(QPoint(50, 70) + centre), tipRgb.pixel(centre)));
    }
    // The prompt in 0x3C3C3C from x = 100 on.
    int darkLeft = shown.width();
    // The scan covers the text band between the 75-pixel top and the 60-pixel button row, starting
    // at x = 90 so the picture's pixels are left out.
    for (int y = 75; y < box.height() - 60; ++y) {
        for (int x = 90; x < shown.width(); ++x) {
            // A tolerance of 40 lets anti-aliased edges of the dark text count as the prompt
            // colour.
            if (tsr::test::Near(shown.pixel(x, y), qRgb(0x3C, 0x3C, 0x3C), 40)) {
                darkLeft = std::min(darkLeft, x);
            }
        }
    }
    EXPECT_GE(darkLeft, 100);
    EXPECT_LT(darkLeft, 110);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Search"));
}

TEST_F(MsgTip, ABoxWithoutCaptionCarriesTheProgramNameAndAQuestionShowsTheQuestionPicture)
{
    const QImage info = QImage(CPathManager::GetThemeFolder() + QStringLiteral("msg_tip.png"))
                                .convertToFormat(QImage::Format_ARGB32);
    const QImage question =
            QImage(CPathManager::GetThemeFolder() + QStringLiteral("msg_question.png"))
                    .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(info.isNull());
    ASSERT_FALSE(question.isNull());
    ASSERT_NE(info, question);

    // asks is true for every type with a second button except when an exclamation icon is given,
    // and also for MB_ICONQUESTION with OK alone; the title falls back to text 10005 whenever the
    // caption is empty.
    const struct {
        const char *name;
        UINT type;
        QString caption;
        QString title;
        bool asks;
    } cases[] = {
            {"plain message", MB_OK, {}, LangText(10005), false},
            {"captioned message", MB_OK, QStringLiteral("Search"), QStringLiteral("Search"), false},
            {"ok or cancel", MB_OKCANCEL, {}, LangText(10005), true},
            {"yes or no", MB_YESNO, {}, LangText(10005), true},
            {"asked with an OK alone", MB_OK | MB_ICONQUESTION, {}, LangText(10005), true},
            {"warned with two buttons",
             MB_OKCANCEL | MB_ICONEXCLAMATION,
             {},
             LangText(10005),
             false},
    };

    ASSERT_FALSE(LangText(10005).isEmpty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CDlgMsgTip box(c.type);
        box.SetText(QStringLiteral("Exit the program?"), c.caption);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(box.windowTitle(), c.title);
        EXPECT_EQ(box.IsQuestion(), c.asks);
        const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The title is drawn in the title bar (it is never empty).
        QWidget *title = box.GetTitleBar();
        const QImage bar = title->grab().toImage();
        // The ground colour is sampled 60 pixels in from the bar's right edge at mid height; any
        // pixel in the left half further than 60 from it counts as drawn ink.
        const QRgb ground = bar.pixel(bar.width() - 60, bar.height() / 2);
        int inked = 0;
        for (int y = 0; y < bar.height(); ++y) {
            for (int x = 0; x < bar.width() / 2; ++x) {
                inked += tsr::test::Near(bar.pixel(x, y), ground, 60) ? 0 : 1;
            }
        }
        EXPECT_GT(inked, 20) << "title text pixels";
        // The picture at (50, 70): the question mark's or the information sign's.
        const QImage &expected = c.asks ? question : info;
        int same = 0;
        int opaque = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                // Only fully opaque picture pixels are compared, and 95 percent of them must match
                // within 8, so light blending at the edges does not fail the check.
                if (qAlpha(expected.pixel(x, y)) == 255) {
                    ++opaque;
                    same += tsr::test::Near(shown.pixel(50 + x, 70 + y), expected.pixel(x, y), 8)
                                    ? 1
                                    : 0;
                }
            }
        }
        EXPECT_GT(same, opaque * 95 / 100);
        if (c.type == MB_OKCANCEL && c.caption.isEmpty()) {
            shown.save(QStringLiteral("/tmp/msgtip-question.png"));
        }
        box.close();
    }
}

enum class Act { ClickOk, ClickCancel, ClickNo, Enter, Return, Space, Escape, CloseButton };

void act(CDlgMsgTip *box, Act how)
{
    // Keys go to the focused widget when there is one, as QTest::keyClick delivers to the widget
    // it is given; the box itself takes them otherwise.
    QWidget *keys = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box;
    switch (how) {
    case Act::ClickOk:
        QTest::mouseClick(box->GetButton(IDOK), Qt::LeftButton);
        break;
    case Act::ClickCancel:
        QTest::mouseClick(box->GetButton(IDCANCEL), Qt::LeftButton);
        break;
    case Act::ClickNo:
        QTest::mouseClick(box->GetButton(IDNO), Qt::LeftButton);
        break;
    case Act::Enter:
        QTest::keyClick(keys, Qt::Key_Enter);
        break;
    case Act::Return:
        QTest::keyClick(keys, Qt::Key_Return);
        break;
    case Act::Space:
        QTest::keyClick(keys, Qt::Key_Space);
        break;
    case Act::Escape:
        QTest::keyClick(keys, Qt::Key_Escape);
        break;
    case Act::CloseButton:
        QTest::mouseClick(box->GetTitleBar()->GetCloseButton(), Qt::LeftButton);
        break;
    }
}

TEST_F(MsgTip, AnswersAsTheTypeAsks)
{
    // Escape and the close button answer as the box's way out: IDOK when OK is the only button,
    // IDCANCEL when Cancel is shown, IDNO for Yes/No; Enter, Return and Space answer the first
    // button. An unknown type behaves as MB_OK.
    const struct {
        const char *name;
        UINT type;
        Act how;
        int result;
    } cases[] = {
            {"OK box, OK", MB_OK, Act::ClickOk, IDOK},
            {"OK box, Enter", MB_OK, Act::Enter, IDOK},
            {"OK box, Space", MB_OK, Act::Space, IDOK},
            {"OK box, Escape", MB_OK, Act::Escape, IDOK},
            {"OK box, close button", MB_OK, Act::CloseButton, IDOK},
            {"OK/Cancel, OK", MB_OKCANCEL, Act::ClickOk, IDOK},
            {"OK/Cancel, Return", MB_OKCANCEL, Act::Return, IDOK},
            {"OK/Cancel, Cancel", MB_OKCANCEL, Act::ClickCancel, IDCANCEL},
            {"OK/Cancel, Escape", MB_OKCANCEL, Act::Escape, IDCANCEL},
            {"OK/Cancel, close button", MB_OKCANCEL, Act::CloseButton, IDCANCEL},
            {"Yes/No/Cancel, Yes", MB_YESNOCANCEL, Act::ClickOk, IDYES},
            {"Yes/No/Cancel, Space", MB_YESNOCANCEL, Act::Space, IDYES},
            {"Yes/No/Cancel, No", MB_YESNOCANCEL, Act::ClickNo, IDNO},
            {"Yes/No/Cancel, Cancel", MB_YESNOCANCEL, Act::ClickCancel, IDCANCEL},
            {"Yes/No/Cancel, Escape", MB_YESNOCANCEL, Act::Escape, IDCANCEL},
            {"Yes/No, Enter", MB_YESNO, Act::Enter, IDYES},
            {"Yes/No, No", MB_YESNO, Act::ClickNo, IDNO},
            {"Yes/No, Escape", MB_YESNO, Act::Escape, IDNO},
            {"unknown type acts as OK", MB_RETRYCANCEL, Act::Escape, IDOK},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1, a call that never returns leaves a value that no expected result equals.
        int result = -1;
        DriveModal<CDlgMsgTip>([&](CDlgMsgTip *box) { act(box, c.how); },
                               [&] {
                                   result = tsr::MessageText(nullptr, QStringLiteral("Go on?"),
                                                             QString(), c.type);
                               });
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(MsgTip, BoxIsCentredOnItsOwner)
{
    QWidget owner;
    owner.setGeometry(100, 80, 600, 400);
    owner.show();
    DriveModal<CDlgMsgTip>(
            [&](CDlgMsgTip *box) {
                // The centres may differ by two pixels in all, which allows for rounding when an
                // odd size is halved.
                EXPECT_LE((box->frameGeometry().center() - owner.frameGeometry().center())
                                  .manhattanLength(),
                          2);
                // OnOK ends the modal run so MessageText returns and DriveModal finishes.
                box->OnOK();
            },
            [&] { tsr::MessageText(&owner, QStringLiteral("Centred")); });
}

TEST_F(MsgTip, HandlerTakesTheMessagesInsteadOfTheBox)
{
    struct Seen {
        QWidget *parent;
        QString text;
        QString caption;
        UINT type;
    };

    std::vector<Seen> seen;
    // With a handler set, MessageText hands the call to it and returns its answer; no box is
    // shown.
    tsr::SetMessageTextHandler(
            [&](QWidget *parent, const QString &text, const QString &caption, UINT type) {
                seen.push_back({parent, text, caption, type});
                return IDCANCEL;
            });
    QWidget owner;
    EXPECT_EQ(tsr::MessageText(&owner, QStringLiteral("Delete?"), QStringLiteral("Files"),
                               MB_OKCANCEL),
              IDCANCEL);
    // Called with only a parent and a text, MessageText passes an empty caption and MB_OK, as the
    // second record shows.
    EXPECT_EQ(tsr::MessageText(nullptr, QStringLiteral("Done")), IDCANCEL);
    // The handler is cleared before any assertion can end the test early, so it cannot outlive the
    // local vector it writes to.
    tsr::SetMessageTextHandler({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].parent, &owner);
    EXPECT_EQ(seen[0].text, QStringLiteral("Delete?"));
    EXPECT_EQ(seen[0].caption, QStringLiteral("Files"));
    EXPECT_EQ(seen[0].type, MB_OKCANCEL);
    EXPECT_EQ(seen[1].caption, QString());
    EXPECT_EQ(seen[1].type, MB_OK);
}

} // namespace
