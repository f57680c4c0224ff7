/*
 * Tests how CPathManager reads a program folder. It takes the style number and theme folder from
 * UIStyle.ini and the colours from Theme/<style>/color_config.ini, using built-in defaults for
 * anything missing. ThemeFolder builds such a folder in a temporary directory and colorFile writes
 * a one-key [COLOR] section, so each test constructs a manager from a known pair of files and
 * reads its colour members or folder getters. The last tests paint the popup and bar backgrounds
 * into a QImage and sample pixels.
 */
#include "CPathManager.h"
#include "theme_style.h"
#include "ui_color.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A program folder with the given "UIStyle.ini" and colour file (either may be left out).
class ThemeFolder {
public:
    // A null byte array, such as {} gives, leaves that file out. The colour file goes under the
    // given style folder name, which must match the FOLDER the manager picks.
    ThemeFolder(const QByteArray &uiStyle, const QByteArray &colors,
                const QString &styleName = QStringLiteral("Default"))
    {
        if (!uiStyle.isNull()) {
            write(QStringLiteral("UIStyle.ini"), uiStyle);
        }
        if (!colors.isNull()) {
            QDir(m_dir.path()).mkpath(QStringLiteral("Theme/") + styleName);
            write(QStringLiteral("Theme/") + styleName + QStringLiteral("/color_config.ini"),
                  colors);
        }
    }

    // Returns the folder with a trailing slash, the form the expected paths below are built on.
    QString Folder() const { return m_dir.path() + QLatin1Char('/'); }

private:
    // ASSERT_TRUE in this void helper only ends the helper on failure, and the test then goes on
    // without the file.
    void write(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Removed with everything in it when the ThemeFolder is destroyed.
    QTemporaryDir m_dir;
};

QByteArray colorFile(const char *key, const char *value)
{
    // Lines end in CR LF, and the key is written as given, including any [n] suffix.
    return QByteArray("[COLOR]\r\n") + key + '=' + value + "\r\n";
}

TEST(PathManager, MissingFilesGiveStyleZeroAndTheGeneralDefaults)
{
    // With neither file the style is 0 and every folder sits under Theme/.
    ThemeFolder folder({}, {});
    const CPathManager theme(folder.Folder());
    EXPECT_EQ(theme.GetStyleNumber(), 0);
    EXPECT_EQ(theme.GetStyleFolder(), folder.Folder() + QStringLiteral("Theme/Default/"));
    EXPECT_EQ(theme.GetCommonFolder(), folder.Folder() + QStringLiteral("Theme/Common/"));
    EXPECT_EQ(theme.GetLogoFolder(), folder.Folder() + QStringLiteral("Theme/Logo/"));
    EXPECT_EQ(theme.m_dwRGBWndPopoTitle[0], RGB(180, 180, 180));
    EXPECT_EQ(theme.m_dwRGBWndPopoTitle[1], RGB(255, 255, 255));
    EXPECT_EQ(theme.GetTitleTextColor(), RGB(60, 60, 60));
    EXPECT_EQ(theme.m_dwRGBWndPopoBottom[0], RGB(255, 255, 255));
    EXPECT_EQ(theme.m_dwRGBWndPopoBottom[1], RGB(180, 180, 180));
    EXPECT_EQ(theme.m_dwRGBDlgPopupBase, RGB(127, 127, 127));
    EXPECT_EQ(theme.m_dwRGBDlgPopupBaseBK, RGB(255, 255, 255));
    EXPECT_EQ(theme.m_dwRGBDlgPopupBaseCtrlBK, RGB(255, 255, 255));
    EXPECT_FALSE(theme.IsFlatDesign());
    EXPECT_EQ(theme.m_dwRGBListItemBK[0], RGB(255, 255, 255));
    EXPECT_EQ(theme.m_dwRGBListItemBKFocus[1], RGB(255, 255, 255));
}

TEST(PathManager, StyleTwoWithoutColourFileTakesItsOwnDefaultsAndNoListColours)
{
    // Style 2 names its folder through the STYLE2 section. Without a colour file its defaults
    // differ from style 0's, and the six list colours stay 0.
    ThemeFolder folder("[CONFIG]\r\nUI_STYLE=2\r\n[STYLE2]\r\nFOLDER=Blue\r\n", {});
    const CPathManager theme(folder.Folder());
    EXPECT_EQ(theme.GetStyleNumber(), 2);
    EXPECT_EQ(theme.GetStyleFolder(), folder.Folder() + QStringLiteral("Theme/Blue/"));
    EXPECT_EQ(theme.m_dwRGBWndPopoTitle[0], RGB(133, 181, 227));
    EXPECT_EQ(theme.m_dwRGBWndPopoTitle[1], RGB(255, 255, 255));
    EXPECT_EQ(theme.m_dwRGBDlgPopupBase, RGB(15, 76, 139));
    for (COLORREF c : {theme.m_dwRGBListItemBK[0], theme.m_dwRGBListItemBK[1],
                       theme.m_dwRGBListHeadCtrlBK[0], theme.m_dwRGBListHeadCtrlBK[1],
                       theme.m_dwRGBListItemBKFocus[0], theme.m_dwRGBListItemBKFocus[1]}) {
        EXPECT_EQ(c, 0u);
    }
}

TEST(PathManager, StyleWithoutFolderKeyUsesDefault)
{
    // Style 3 has no STYLE3 section, so the folder falls back to Default.
    ThemeFolder folder("[CONFIG]\r\nUI_STYLE=3\r\n", {});
    const CPathManager theme(folder.Folder());
    EXPECT_EQ(theme.GetStyleNumber(), 3);
    EXPECT_EQ(theme.GetStyleFolder(), folder.Folder() + QStringLiteral("Theme/Default/"));
}

TEST(PathManager, ColourValuesAsTheProfileGivesThem)
{
    struct Case {
        const char *name;
        const char *value;
        COLORREF expected;
    };

    // Each value is split into up to three numbers. Missing ones count as 0, fractions truncate
    // toward zero, and only the low byte of each integer is kept, so 300 gives 300-256 = 44 and -1
    // gives 255. Text and numbers outside the int range, such as 1e20 or -3e9, count as 0. 2.56e2
    // is 256 and so also lands on 0.
    const Case cases[] = {
            {"three numbers", "10,20,30", RGB(10, 20, 30)},
            {"short list", "10,20", RGB(10, 20, 0)},
            {"one number", "7", RGB(7, 0, 0)},
            {"empty value", "", RGB(0, 0, 0)},
            {"fractions truncate", "1.9,2.9,3.9", RGB(1, 2, 3)},
            {"256 wraps to 0", "256,0,0", RGB(0, 0, 0)},
            {"300 and -1 keep their low byte", "300,-1,255", RGB(44, 255, 255)},
            {"negative fraction truncates towards zero", "-0.5,-1.5,2", RGB(0, 255, 2)},
            {"extra numbers ignored", "1,2,3,4,5,6", RGB(1, 2, 3)},
            {"blanks around numbers", " 12 , 34 ,56", RGB(12, 34, 56)},
            {"text counts as zero", "abc,5,x7", RGB(0, 5, 0)},
            {"numbers beyond the integer range", "1e20,7,-3e9", RGB(0, 7, 0)},
            {"exponent", "2.56e2,1e1,0", RGB(0, 10, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only m_dwRGBDlgPopupBase is set in the file.
        ThemeFolder folder({}, colorFile("m_dwRGBDlgPopupBase", c.value));
        const CPathManager theme(folder.Folder());
        EXPECT_EQ(theme.m_dwRGBDlgPopupBase, c.expected);
        // Keys that are not in the file keep their defaults.
        EXPECT_EQ(theme.m_dwRGBWndPopoTitle[0], RGB(180, 180, 180));
    }
}

TEST(PathManager, FlatDesignWhenAnyNumberHasALowByte)
{
    // A theme is flat when any of the three numbers has a non-zero low byte. 256 and 512 both have
    // 0 there, so 0,256,512 is not flat.
    const struct {
        const char *value;
        bool flat;
    } cases[] = {{"0,0,1", true}, {"1", true}, {"0,0,0", false}, {"0,256,512", false}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        ThemeFolder folder({}, colorFile("m_nFlatDesign", c.value));
        EXPECT_EQ(CPathManager(folder.Folder()).IsFlatDesign() != FALSE, c.flat);
    }
}

TEST(PathManager, SplitColorNumbersNeverReadsPastTheThirdNumber)
{
    int numbers[3] = {9, 9, 9};
    // A null text sets all three numbers to 0, clearing the 9s.
    tsr::SplitColorNumbers(nullptr, numbers);
    EXPECT_EQ(numbers[0] + numbers[1] + numbers[2], 0);
    // A text longer than the 1024 characters looked at: only its start counts.
    std::string longText = "5,6";
    longText += std::string(2000, ',');
    longText += "7";
    tsr::SplitColorNumbers(longText.c_str(), numbers);
    EXPECT_EQ(numbers[0], 5);
    EXPECT_EQ(numbers[1], 6);
    EXPECT_EQ(numbers[2], 0);
}

TEST(PathManager, GeneratedThemeGivesItsOwnColours)
{
    // Reads the program folder's own theme rather than a temporary one, so its colours must match
    // the theme_style constants.
    const CPathManager theme(tsr::test::ProgramFolder());
    using namespace tsr::theme::style;
    EXPECT_EQ(theme.GetStyleFolder(),
              tsr::test::ProgramFolder() + QStringLiteral("Theme/Default/"));
    EXPECT_EQ(theme.m_dwRGBDlgPopupBase, tsr::RefFromColor(kPopupFrame));
    EXPECT_EQ(theme.m_dwRGBWndPopoTitle[0], tsr::RefFromColor(kTitleTop));
    EXPECT_EQ(theme.m_dwRGBWndPopoTitle[1], tsr::RefFromColor(kTitleBottom));
    EXPECT_EQ(theme.GetTitleTextColor(), tsr::RefFromColor(kTitleText));
    EXPECT_EQ(theme.m_dwRGBListItemBKFocus[1], tsr::RefFromColor(kListFocusBottom));
    EXPECT_FALSE(theme.IsFlatDesign());
}

TEST(PathManager, PopupBackgroundFramesTheInnerArea)
{
    // Frame and inner colours are set, and the green fill shows any pixel the paint leaves alone.
    ThemeFolder folder({}, QByteArray("[COLOR]\r\nm_dwRGBDlgPopupBase=200,0,0\r\n"
                                      "m_dwRGBDlgPopupBaseBK=0,0,200\r\n"));
    const CPathManager theme(folder.Folder());
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::green);
    {
        QPainter p(&image);
        theme.PaintPopupBackground(&p, tsr::MakeRect(0, 0, 100, 80));
    }
    const QRgb frame = qRgb(200, 0, 0);
    const QRgb inner = qRgb(0, 0, 200);

    struct Probe {
        int x, y;
        QRgb colour;
    };

    // The inner area runs over x 1..98 and y 30..69 of the 100 by 80 rectangle. That leaves a
    // one-pixel frame on each side, 30 frame rows on top and 10 at the bottom.
    for (const Probe &p :
         {Probe{0, 0, frame}, Probe{50, 29, frame}, Probe{0, 30, frame}, Probe{1, 30, inner},
          Probe{98, 69, inner}, Probe{99, 69, frame}, Probe{50, 70, frame}, Probe{50, 79, frame}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour);
    }
}

TEST(PathManager, BarBackgroundRunsFromTopToBottomColour)
{
    ThemeFolder folder({}, QByteArray("[COLOR]\r\nm_dwRGBWndPopoTitle[0]=0,0,0\r\n"
                                      "m_dwRGBWndPopoTitle[1]=200,200,200\r\n"
                                      "m_dwRGBWndPopoBottom[0]=200,0,0\r\n"
                                      "m_dwRGBWndPopoBottom[1]=0,0,200\r\n"));
    const CPathManager theme(folder.Folder());
    QImage image(40, 30, QImage::Format_RGB32);
    QPainter p(&image);
    // FALSE paints the title pair from top to bottom. Row 15 of 0..29 is 15/29 of the way down,
    // and 200*15/29 = 103, checked within 8.
    theme.PaintBarBackground(&p, tsr::MakeRect(0, 0, 40, 30), FALSE);
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 0), qRgb(0, 0, 0), 4));
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 29), qRgb(200, 200, 200), 4));
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 15), qRgb(103, 103, 103), 8));
    // TRUE switches to the bottom-bar pair over the same rectangle.
    theme.PaintBarBackground(&p, tsr::MakeRect(0, 0, 40, 30), TRUE);
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 0), qRgb(200, 0, 0), 4));
    EXPECT_TRUE(tsr::test::Near(image.pixel(5, 29), qRgb(0, 0, 200), 4));
}

} // namespace
