// The loading popup, the folder browser and the bottom strip.
#include "CBrowseFolder.h"
#include "CDlgBottom.h"
#include "CDlgLoading.h"
#include "CPictureEx.h"
#include "FolderDialog.h"
#include "path_bytes.h"
#include "small_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

using tsr::test::answerFolderDialog;

namespace {

using tsr::test::ProgramFolder;

class SmallWindows : public ::testing::Test {
protected:
    // Loads the program's theme before each test, so every widget below takes its pictures and
    // colours from it; each test builds its own widgets, so this is the only shared state.
    void SetUp() override { tsr::test::UseProgramTheme(); }
};

TEST_F(SmallWindows, LoadingPopupAnimatesWhileShownAndStopsWhenHidden)
{
    QWidget owner;
    owner.setGeometry(120, 100, 640, 480);
    owner.show();
    // The popup is given the theme folder with a trailing slash; the owner is shown first so that
    // the popup has a frame to centre on.
    CDlgLoading loading(&owner, ProgramFolder() + QStringLiteral("Theme/"));
    EXPECT_EQ(loading.GetTextLabel()->text(), QStringLiteral("Loading..."));
    CPictureEx *picture = loading.GetPicture();
    // More than one frame is needed, or the later check that the shown frame changes could never
    // pass.
    ASSERT_GT(picture->FrameCount(), 1);
    EXPECT_FALSE(loading.IsVisible());

    loading.Show();
    EXPECT_TRUE(loading.IsVisible());
    EXPECT_TRUE(picture->IsPlaying());
    // The two centres are compared with a tolerance of two pixels (Manhattan distance) rather than
    // exactly.
    EXPECT_LE((loading.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              2);
    // The shown frame changes over time.
    const QImage first = picture->RenderImage();
    // Waits up to 3 s for any rendered frame that differs from the first; a picture stuck on one
    // frame fails here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture->RenderImage() != first; }, 3000));
    tsr::test::SaveShot(&loading, QStringLiteral("small-loading.png"));

    // The work ended: the popup goes, its animation with it, and it comes back centred on the
    // owner wherever that went.
    owner.move(300, 200);
    // The owner moved before the popup was hidden, so the centre check below proves the popup
    // follows the owner's new place.
    loading.Hide();
    EXPECT_FALSE(loading.IsVisible());
    EXPECT_FALSE(picture->IsPlaying());
    const QImage stopped = picture->RenderImage();
    // Two renders 300 ms apart must match, which shows that the hidden picture no longer advances.
    QTest::qWait(300);
    EXPECT_EQ(picture->RenderImage(), stopped);
    EXPECT_LE((loading.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              2);
    // Showing the popup again restarts the animation, so Hide does not stop it for good.
    loading.Show();
    EXPECT_TRUE(picture->IsPlaying());
    loading.Hide();
}

TEST_F(SmallWindows, LoadingPopupPaintsOutlineAndKeepsItsTextWithoutPicture)
{
    QTemporaryDir empty;
    // The empty folder holds no picture, so the popup has zero frames and must still show its text
    // and paint itself.
    CDlgLoading loading(nullptr, empty.path() + QLatin1Char('/'));
    EXPECT_EQ(loading.GetPicture()->FrameCount(), 0);
    loading.Show();
    EXPECT_TRUE(loading.IsVisible());
    EXPECT_TRUE(loading.GetTextLabel()->isVisible());
    EXPECT_FALSE(loading.GetTextLabel()->text().isEmpty());
    const QImage image = loading.RenderImage();
    // The centre pixel must be the fill, with a tolerance of 1; the middle of the top edge must be
    // the outline, with a wider tolerance of 30.
    EXPECT_TRUE(tsr::test::Near(image.pixel(image.width() / 2, image.height() / 2),
                                qRgb(0xE6, 0xE6, 0xE6), 1));
    EXPECT_TRUE(tsr::test::Near(image.pixel(image.width() / 2, 0), qRgb(0x7F, 0x7F, 0x7F), 30));
    EXPECT_FALSE(loading.mask().contains(QPoint(0, 0))); // rounded corners
    loading.Hide();
}

TEST_F(SmallWindows, FolderBrowserAnswersTheChosenFolderOrNothing)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("card/video")));
    const QString card = QDir(root.path()).filePath(QStringLiteral("card"));
    const QString video = QDir(card).filePath(QStringLiteral("video"));

    const struct {
        const char *name;
        QString start;
        QString typed;
        QString expected;
        QString shownFirst; // the folder the dialog opens at; empty: not checked
    } cases[] = {
            {"chosen folder", card, video, video, card},
            {"cancel", card, QString(), QString(), card},
            {"missing start folder", root.path() + QStringLiteral("/gone"), card, card, QString()},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The "unset" marker tells a Browse that never assigned apart from one that answered an
        // empty string.
        QString result = QStringLiteral("unset");
        // The first lambda acts on the dialog that Browse opens in the second lambda.
        tsr::test::DriveModal<tsr::FolderDialog>(
                [&](tsr::FolderDialog *dialog) {
                    EXPECT_EQ(dialog->windowTitle(), LangText(10101));
                    if (!c.shownFirst.isEmpty()) {
                        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(),
                                  QDir(c.shownFirst).canonicalPath());
                    }
                    // In the cancel case the typed text is empty, and Browse must answer an empty
                    // string; in the missing-folder case the opening folder is not checked, but
                    // the typed folder still comes back.
                    answerFolderDialog(dialog, c.typed);
                },
                [&] { result = CBrowseFolder().Browse(c.start, nullptr); });
        EXPECT_EQ(result, c.expected);
    }
}

// OK takes the folder clicked in the list; with nothing clicked, or "..", the folder shown.
TEST_F(SmallWindows, FolderBrowserOkTakesTheClickedFolderElseTheOneShown)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("card/video")));
    const QString card = QDir(root.path()).filePath(QStringLiteral("card"));

    const struct {
        const char *name;
        int row; // the row clicked, -1 for none
        QString expected;
    } cases[] = {
            {"nothing clicked", -1, card},
            {"'..' clicked", 0, card},
            {"a folder clicked", 1, QDir(card).filePath(QStringLiteral("video"))},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString result;
        tsr::test::DriveModal<tsr::FolderDialog>(
                [&](tsr::FolderDialog *dialog) {
                    // Waits for activation so that the clicks land in the live window.
                    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                    QListWidget *list = dialog->folderList();
                    // Two rows are expected, ".." and the only subfolder "video", which is why row
                    // 0 is ".." and row 1 is the folder.
                    ASSERT_EQ(list->count(), 2);
                    if (c.row >= 0) {
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                          list->visualItemRect(list->item(c.row)).center());
                    }
                    // Accepts without clicking OK, so only the click above decides the answer.
                    dialog->accept();
                },
                [&] { result = CBrowseFolder().Browse(card, nullptr); });
        // Canonical paths are compared, so two spellings of the same folder, such as a temp path
        // reached through a link, still match.
        EXPECT_EQ(QDir(result).canonicalPath(), QDir(c.expected).canonicalPath());
    }
}

// A folder whose name is not UTF-8 is listed beside the folder whose name holds the character
// shown for its byte, and the one chosen comes back with its bytes; a double click opens a
// listed folder.
TEST_F(SmallWindows, FolderBrowserListsAndChoosesFoldersByTheirBytes)
{
    QTemporaryDir root;
    // The folders are built from raw bytes of the encoded temp path, so names that are not valid
    // UTF-8 can be made at all.
    const std::string base = QFile::encodeName(root.path()).toStdString();
    const std::string card = base + "/card \xff";
    const std::string lookAlike = base + "/card \xef\xbf\xbd";
    std::filesystem::create_directories(card + "/video \xfe");
    std::filesystem::create_directories(lookAlike);
    // A hidden folder and a plain file are created as well; the expected list below holds neither.
    std::filesystem::create_directories(base + "/.hidden");
    std::ofstream(base + "/plain file") << "x";

    QString result;
    tsr::test::DriveModal<tsr::FolderDialog>(
            [&](tsr::FolderDialog *dialog) {
                QListWidget *list = dialog->folderList();
                QStringList texts;
                for (int i = 0; i < list->count(); ++i) {
                    texts << list->item(i)->text();
                }
                tsr::test::SaveShot(dialog, QStringLiteral("small-folder-browser.png"));
                // Each name on its line, the byte that is not text escaped.
                EXPECT_EQ(texts, (QStringList{QStringLiteral(".."), QStringLiteral("card \uFFFD"),
                                              QStringLiteral("card \\xff")}));
                ASSERT_EQ(list->count(), 3);
                // Sorted by bytes: EF before FF.
                const QPoint at = list->visualItemRect(list->item(2)).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                // The double click opens the folder in row 2; the loop then polls for up to 3 s
                // until the list shows that folder's two rows.
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                QElapsedTimer clock;
                clock.start();
                while (list->count() != 2 && clock.elapsed() < 3000) {
                    QTest::qWait(10);
                }
                // Compared as bytes, which proves that the byte-named folder was opened and not
                // its look-alike.
                EXPECT_EQ(tsr::PathBytes(dialog->directory()).toStdString(), card);
                ASSERT_EQ(list->count(), 2);
                EXPECT_EQ(list->item(1)->text(), QStringLiteral("video \\xfe"));
                // Moving the current row from 0 to 1 fills the name edit with the shown path of
                // the subfolder.
                list->setCurrentRow(0);
                list->setCurrentRow(1);
                EXPECT_EQ(dialog->nameEdit()->text(),
                          tsr::ShownPath(tsr::PathFromBytes(card + "/video \xfe")));
                // Return in the name edit accepts the dialog, and Browse must hand the folder back
                // with its original bytes.
                QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
            },
            [&] { result = CBrowseFolder().Browse(tsr::PathFromBytes(base), nullptr); });
    EXPECT_EQ(tsr::PathBytes(result).toStdString(), card + "/video \xfe");
}

TEST_F(SmallWindows, BottomStripIsAGreyGradient)
{
    CDlgBottom bottom;
    bottom.resize(1280, 24);
    // Rendered without showing it; the top pixel must be lighter than the bottom pixel.
    const QImage image = bottom.RenderImage();
    EXPECT_TRUE(tsr::test::Near(image.pixel(640, 0), qRgb(0xE3, 0xE3, 0xE3), 2));
    EXPECT_TRUE(tsr::test::Near(image.pixel(640, 23), qRgb(0xB1, 0xB1, 0xB1), 3));
    // Both ends of the middle row match, so the colour changes only from top to bottom.
    EXPECT_EQ(image.pixel(0, 12), image.pixel(1279, 12));
    bottom.show();
    tsr::test::SaveShot(&bottom, QStringLiteral("small-bottom.png"));
}

} // namespace
