// The find-file dialog on a generated card: drives and day folders, the input/output list with
// its "all" item, the checks of OK and the choice it hands to the main window.
#include "CCxTextButton.h"
#include "CDlgMsgTip.h"
#include "CDlgSearchFile.h"
#include "date_time_typing.h"
#include "small_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <array>

namespace {

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      QPoint(widget->width() / 2, widget->height() / 2));
}

class SearchFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        tsr::test::UseProgramTheme();
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        // A card with two day folders, a folder and a file that are not days; an empty drive.
        for (const char *folder : {"card/2015-01-10", "card/2015-01-09", "card/video", "empty"}) {
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
        }
        QFile file(root.filePath(QStringLiteral("card/2015-01-11")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        m_card = root.filePath(QStringLiteral("card"));
        m_empty = root.filePath(QStringLiteral("empty"));
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages << text;
            return IDOK;
        });
    }

    void TearDown() override { tsr::SetMessageTextHandler({}); }

    // A dialog as the main window sets it up: twelve inputs/outputs, all ticked but the given
    // one; the card first, the empty drive last.
    void setUp(CDlgSearchFile &dialog, int unticked = -1)
    {
        for (int i = 0; i < CDlgSearchFile::kMaxIO; ++i) {
            m_flags[static_cast<std::size_t>(i)] = i == unticked ? 0 : 1;
        }
        dialog.SetIONames(m_names, m_flags);
        dialog.SetDrives({m_card, m_empty});
        // The card's reader reports its two days, in a form of its own; the empty drive none.
        dialog.SetDaySource([this](const QString &drive) {
            std::vector<tsr::SearchDay> days;
            if (drive == m_card + u'/') {
                days.push_back({QDate(2015, 1, 9), m_card + QStringLiteral("/20150109/")});
                days.push_back({QDate(2015, 1, 10), m_card + QStringLiteral("/2015-01-10/")});
            }
            return days;
        });
        dialog.show();
        // Focus moves (and a typed drive is searched on leaving its box) in the active window.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    static QStringList itemTexts(const CDlgSearchFile &dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog.GetIoList()->topLevelItemCount(); ++i) {
            texts << dialog.GetIoList()->topLevelItem(i)->text(0);
        }
        return texts;
    }

    static std::vector<int> checks(const CDlgSearchFile &dialog)
    {
        std::vector<int> states;
        for (int i = 0; i < dialog.GetIoList()->topLevelItemCount(); ++i) {
            states.push_back(dialog.GetIoList()->topLevelItem(i)->checkState(0) == Qt::Checked);
        }
        return states;
    }

    // Moves to the item and toggles its box with the space bar, as a keyboard user does.
    static void toggle(CDlgSearchFile &dialog, int item)
    {
        QTreeWidget *list = dialog.GetIoList();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < item; ++i) {
            QTest::keyClick(list, Qt::Key_Down);
        }
        QTest::keyClick(list, Qt::Key_Space);
    }

    // Types a time into the edit from its year on; each full section moves on to the next.
    static void typeTime(QDateTimeEdit *edit, const QString &digits)
    {
        edit->setFocus();
        edit->setSelectedSection(QDateTimeEdit::YearSection); // where a click on the year puts it
        QTest::keyClicks(edit, digits);
    }

    QTemporaryDir m_dir;
    QString m_card;
    QString m_empty;
    std::array<QString, CDlgSearchFile::kMaxIO> m_names{};
    std::array<int, CDlgSearchFile::kMaxIO> m_flags{};
    QStringList m_messages;
};

TEST(SearchDriveFolder, MakesOneFolderOfTheDriveText)
{
    struct Case {
        QString text, folder;
    };

    const Case cases[] = {
            {"", ""},
            {"   ", ""},
            {"/media/card", "/media/card/"},
            {" /media/card/ ", "/media/card/"},
            {"/media/card//", "/media/card/"},
            {"/media//card////2015", "/media/card/2015/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(tsr::SearchDriveFolder(c.text), c.folder);
    }
}

TEST_F(SearchFile, TheDriveGivesItsDayFoldersAndOkHandsOverTheChoice)
{
    CDlgSearchFile dialog;
    setUp(dialog, 3);
    EXPECT_EQ(dialog.windowTitle(), LangText(11104));
    // The last drive is chosen first: no day folders there, so no chosen folder either.
    EXPECT_EQ(dialog.GetDriveCombo()->currentText(), m_empty);
    EXPECT_EQ(dialog.GetDayCombo()->count(), 0);
    // Twelve inputs/outputs named by number, then "all", unticked as one of them is.
    QStringList expected;
    for (int i = 1; i <= 12; ++i) {
        expected << QStringLiteral("I/O_%1").arg(i);
    }
    expected << LangText(10019);
    EXPECT_EQ(itemTexts(dialog), expected);
    EXPECT_EQ(checks(dialog), (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(dialog.GetIoList()->headerItem()->text(0), LangText(10018));
    EXPECT_EQ(dialog.GetFromEdit()->dateTime(), QDateTime(QDate::currentDate(), QTime(0, 0, 0)));
    EXPECT_EQ(dialog.GetToEdit()->dateTime(), QDateTime(QDate::currentDate(), QTime(23, 59, 59)));

    // The card, chosen with the arrow key: the days its reader reports, as dates, the first
    // chosen; both ends of the range move to the chosen day and keep their times.
    QTest::keyClick(dialog.GetDriveCombo(), Qt::Key_Up);
    EXPECT_EQ(dialog.GetDriveCombo()->currentText(), m_card);
    ASSERT_EQ(dialog.GetDayCombo()->count(), 2);
    EXPECT_EQ(dialog.GetDayCombo()->itemText(0), QStringLiteral("2015-01-09"));
    EXPECT_EQ(dialog.GetDayCombo()->itemText(1), QStringLiteral("2015-01-10"));
    EXPECT_EQ(dialog.GetFromEdit()->dateTime(), QDateTime(QDate(2015, 1, 9), QTime(0, 0, 0)));
    EXPECT_EQ(dialog.GetToEdit()->dateTime(), QDateTime(QDate(2015, 1, 9), QTime(23, 59, 59)));
    typeTime(dialog.GetFromEdit(), QStringLiteral("20150109080000"));
    QTest::keyClick(dialog.GetDayCombo(), Qt::Key_Down);
    EXPECT_EQ(dialog.GetDayCombo()->currentText(), QStringLiteral("2015-01-10"));
    EXPECT_EQ(dialog.GetFromEdit()->dateTime(), QDateTime(QDate(2015, 1, 10), QTime(8, 0, 0)));
    EXPECT_EQ(dialog.GetToEdit()->dateTime(), QDateTime(QDate(2015, 1, 10), QTime(23, 59, 59)));

    toggle(dialog, 0);
    typeTime(dialog.GetFromEdit(), QStringLiteral("20150110080000"));
    typeTime(dialog.GetToEdit(), QStringLiteral("20150110093000"));
    dialog.grab().save(QStringLiteral("/tmp/userdlg-search.png"));
    click(dialog.GetOkButton());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    EXPECT_EQ(dialog.result(), IDOK);
    const tsr::FileSearchChoice choice = dialog.GetChoice();
    EXPECT_EQ(choice.folder, m_card + QStringLiteral("/2015-01-10"));
    EXPECT_EQ(dialog.GetDriveText(), m_card);
    EXPECT_EQ(choice.from, QDateTime(QDate(2015, 1, 10), QTime(8, 0, 0)));
    EXPECT_EQ(choice.to, QDateTime(QDate(2015, 1, 10), QTime(9, 30, 0)));
    EXPECT_EQ(choice.ioFlags, (std::vector<int>{0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(SearchFile, TheAllItemTicksAndUnticksEveryInputOutput)
{
    CDlgSearchFile dialog;
    setUp(dialog);
    const std::vector<int> allOn(13, 1);
    const std::vector<int> allOff(13, 0);
    ASSERT_EQ(checks(dialog), allOn);

    // Unticking one input/output unticks "all"; ticking it again leaves "all" as it is.
    toggle(dialog, 5);
    std::vector<int> oneOff = allOn;
    oneOff[5] = 0;
    oneOff[12] = 0;
    EXPECT_EQ(checks(dialog), oneOff);
    toggle(dialog, 5);
    oneOff[5] = 1;
    EXPECT_EQ(checks(dialog), oneOff);
    // "All" ticks every item, and unticked again unticks them all.
    toggle(dialog, 12);
    EXPECT_EQ(checks(dialog), allOn);
    toggle(dialog, 12);
    EXPECT_EQ(checks(dialog), allOff);
    click(dialog.GetCancelButton());
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

TEST_F(SearchFile, OkRefusesAMissingDriveAndAReversedRange)
{
    struct Case {
        const char *name;
        QString drive;
        QString from, to; // typed digits
        int message;      // 0: accepted
    };

    const Case cases[] = {
            {"empty drive", "", "20150109080000", "20150109090000", 11108},
            {"missing drive", "/no/such/card", "20150109080000", "20150109090000", 11108},
            {"reversed range", "card", "20150109090001", "20150109090000", 11092},
            {"equal ends", "card", "20150109090000", "20150109090000", 0},
            {"doubled separators", "card//", "20150109080000", "20150109090000", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        CDlgSearchFile dialog;
        setUp(dialog);
        QLineEdit *drive = dialog.GetDriveCombo()->lineEdit();
        drive->selectAll();
        QTest::keyClick(drive, Qt::Key_Delete);
        const QString typed = c.drive.startsWith(QStringLiteral("card"))
                                      ? m_dir.path() + u'/' + c.drive
                                      : c.drive;
        QTest::keyClicks(drive, typed);
        typeTime(dialog.GetFromEdit(), c.from);
        typeTime(dialog.GetToEdit(), c.to);
        QTest::keyClick(dialog.GetToEdit(), Qt::Key_Return);
        if (c.message == 0) {
            EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
            EXPECT_EQ(dialog.result(), IDOK);
            // The typed drive was searched when the user left its box; its first day is the
            // folder its reader named.
            EXPECT_EQ(dialog.GetChoice().folder, m_card + QStringLiteral("/20150109"));
        } else {
            EXPECT_EQ(m_messages, QStringList{LangText(c.message)});
            EXPECT_TRUE(dialog.isVisible());
        }
    }
}

TEST_F(SearchFile, TheDayFolderNamesItsInputsOutputsButNeverTheAllItem)
{
    CDlgSearchFile dialog;
    QStringList asked;
    dialog.SetIONameSource([&](const QString &folder) {
        asked << folder;
        QStringList names(16);
        names[0] = QStringLiteral("Brake");
        names[1] = QString(21, u'x'); // does not fit a name
        for (int i = 2; i < 16; ++i) {
            names[i] = QStringLiteral("Door %1").arg(i);
        }
        return names;
    });
    m_names[1] = QStringLiteral("Horn");
    dialog.SetDriveText(m_card);
    setUp(dialog);
    EXPECT_EQ(asked, QStringList{m_card + QStringLiteral("/20150109")});
    const QStringList texts = itemTexts(dialog);
    ASSERT_EQ(texts.size(), 13);
    EXPECT_EQ(texts[0], QStringLiteral("Brake"));
    EXPECT_EQ(texts[1], QStringLiteral("Horn"));
    EXPECT_EQ(texts[11], QStringLiteral("Door 11"));
    EXPECT_EQ(texts[12], LangText(10019));
}

// A click into a field of a time puts the typed digits into the clicked part, as a Tab does;
// the range follows them.
TEST_F(SearchFile, DigitsTypedAfterAClickGoIntoTheClickedPartOfATime)
{
    struct Case {
        const char *name;
        bool from;          // the from field, else the to field
        const char *before; // the shown text up to the clicked part
        const char *digits; // typed
        QDateTime expected;
    };

    const QDate today = QDate::currentDate();
    const Case cases[] = {
            {"day of from", true, "yyyy-MM-", "07",
             QDateTime(QDate(today.year(), today.month(), 7), QTime(0, 0, 0))},
            {"hour of from", true, "yyyy-MM-dd ", "0930", QDateTime(today, QTime(9, 30, 0))},
            {"minute of to", false, "yyyy-MM-dd HH:", "05", QDateTime(today, QTime(23, 5, 59))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CDlgSearchFile dialog;
        setUp(dialog);
        QDateTimeEdit *edit = c.from ? dialog.GetFromEdit() : dialog.GetToEdit();
        ASSERT_TRUE(tsr::test::ClickPartAndType(edit, QString::fromLatin1(c.before),
                                                QString::fromLatin1(c.digits)));
        EXPECT_EQ(edit->dateTime().toString(Qt::ISODate), c.expected.toString(Qt::ISODate));
    }
}

} // namespace
