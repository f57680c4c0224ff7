// The program's main window at its smallest size, in English and in Chinese as chosen in the
// settings file: the title beside the logo stays on one line, the channel timeline's row labels
// stay apart, the file list's column titles fit their columns, and the captions of the file and
// alarm list tabs stand out from their faces, chosen or not.

#include "CCxMorvelButton.h"
#include "CDlgFileList.h"
#include "CDlgMsgTip.h"
#include "CDlgPanelFile.h"
#include "CDlgPopupBase.h"
#include "CDlgTop.h"
#include "CGlobalFont.h"
#include "CLanguage.h"
#include "CSetting.h"
#include "CTessaroApp.h"
#include "CTessaroDlg.h"
#include "CWndChannelRecord.h"
#include "TempDir.h"
#include "main_window_fixture.h"
#include "playback_support.h"
#include "qt_translations.h"
#include "ui_color.h"
#include "ui_engine_support.h"
#include "ui_message.h"
#include "ui_test_support.h"
#include "winport.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pb = tsr::test::playback;
using tsr::test::ProgramFolder;
using tsr::test::qpath;
using tsr::test::waitFor;
using tsr::test::writeAviCard;

namespace {

// The engine the main window plays with is started once for this test program, by the keyboard
// tests beside this file.

// Relative luminance of a colour, as the usual contrast rule defines it.
double luminance(const QColor &c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the image have.
QColor commonest(const QImage &image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000U];
        }
    }
    const auto most =
            std::max_element(counts.begin(), counts.end(),
                             [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// The runs of pixel rows of the image, within the columns [left, right), that hold a pixel
// darker than the given grey: one run per line of text.
std::vector<std::pair<int, int>> inkRuns(const QImage &image, int left, int right, int darker)
{
    std::vector<std::pair<int, int>> runs;
    bool in = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = std::max(left, 0); x < std::min(right, image.width()) && !ink; ++x) {
            ink = qGray(image.pixel(x, y)) < darker;
        }
        if (ink && !in) {
            runs.emplace_back(y, y);
        }
        if (ink) {
            runs.back().second = y;
        }
        in = ink;
    }
    return runs;
}

class SmallestWindow : public testing::Test {
protected:
    SmallestWindow()
    {
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
    }

    ~SmallestWindow() override
    {
        tsr::SetMessageTextHandler({});
        qputenv("XDG_CONFIG_HOME", m_configHome);
        tsr::installQtTranslations(QString(), QString());
        tsr::setLanguageLocale(QString());
        ReleaseSetting();
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
    }

    // The settings as the program makes them at its first start, from the template of the
    // program folder, with the language chosen (1 English, 2 Chinese).
    void chooseLanguage(int language)
    {
        const fs::path config = m_dir.path() / ("config" + std::to_string(language));
        fs::create_directories(config / "player");
        const fs::path ini = config / "player" / "Player.ini";
        fs::copy_file((ProgramFolder() + QStringLiteral("Player.ini")).toStdString(), ini);
        const std::u16string lang = QString::number(language).toStdU16String();
        WritePrivateProfileStringW(u"LANGUAGE", u"LANG", lang.c_str(), ini.u16string().c_str());
        WritePrivateProfileStringW(u"SYSTEM", u"AUTOCHK", u"0", ini.u16string().c_str());
        WritePrivateProfileStringW(u"MAP", u"MAPTYPE", u"0", ini.u16string().c_str());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(qpath(config)));
        ReleaseSetting();
        CSetting *settings = GetSetting();
        const QString program = ProgramFolder() + QStringLiteral("Tessaro");
        settings->SetProgramPath(program);
        settings->Load({program});
        settings->m_nMapType = 0;
        settings->m_nWndNum = 4;
        settings->m_bRestart = FALSE;
        settings->m_bHandOver = FALSE;
    }

    tsr::test::TempDir m_dir;
    QByteArray m_configHome = qgetenv("XDG_CONFIG_HOME");
    QStringList m_messages;
};

TEST_F(SmallestWindow, EveryTextIsWholeAndReadableInBothLanguages)
{
    const fs::path card = m_dir.path() / "card";
    writeAviCard(card, {"100000", "143000"}, 4, 1);

    struct Language {
        const char *name;
        int code;
        const char *ok; // the language's word for OK, to see that it was chosen
    };

    const Language languages[] = {{"English", 1, "OK"}, {"Chinese", 2, "确定"}};
    for (const Language &l : languages) {
        SCOPED_TRACE(l.name);
        chooseLanguage(l.code);
        ASSERT_EQ(LangText(10001), QString::fromUtf8(l.ok));
        CTessaroApp::MainWindow program;
        CTessaroDlg &w = program.Window();
        w.resize(CTessaroDlg::kMinWidth, CTessaroDlg::kMinHeight);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_EQ(w.size(), QSize(CTessaroDlg::kMinWidth, CTessaroDlg::kMinHeight));
        ASSERT_EQ(w.StartSearch(qpath(card), TRUE), 1);
        ASSERT_TRUE(waitFor(
                [&] {
                    return !w.IsSearchRunning() && !w.IsPreviewRunning() && !w.IsLoadingShown() &&
                           w.IsFilePageEnabled();
                },
                30000));
        PostMessage(w.hwnd(), UM_SHOW_PAGE, CTessaroDlg::kFilePage, 0);
        ASSERT_TRUE(waitFor([&] { return w.GetFilePage()->isVisible(); }, 3000));
        QTest::qWait(100);
        const QString folder = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            w.grab().save(folder + QStringLiteral("/smallest-%1.png").arg(QLatin1String(l.name)));
        }

        // The title: one line of ink beside the logo, ending before the page buttons.
        const CDlgTop &top = *w.GetTop();
        const QImage bar = top.RenderImage(1.0);
        const int buttons = top.GetButton(CDlgTop::kFilePageId)->geometry().left();
        const QColor titleColour = tsr::ColorFromRef(0xA76F16);
        int inkTop = bar.height();
        int inkBottom = -1;
        int inkRight = -1;
        constexpr int kLogoRight = 17 + 48; // the theme's logo, as wide as the bar is high
        for (int y = 0; y < bar.height(); ++y) {
            for (int x = kLogoRight; x < bar.width(); ++x) {
                const QColor c = bar.pixelColor(x, y);
                if (std::abs(c.red() - titleColour.red()) +
                            std::abs(c.green() - titleColour.green()) +
                            std::abs(c.blue() - titleColour.blue()) <
                    40) {
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                    inkRight = std::max(inkRight, x);
                }
            }
        }
        ASSERT_GE(inkBottom, inkTop) << "the title is drawn";
        const QFontMetrics titleMetrics(CGlobalFont::Global().GetLargeBoldFont());
        EXPECT_LE(inkBottom - inkTop + 1, titleMetrics.height()) << "one line of title";
        EXPECT_LT(inkRight, buttons);

        // The timeline: a label for every row shown (all channels, then each channel), each
        // apart from the next.
        auto *panel = qobject_cast<CDlgPanelFile *>(w.GetFilePage());
        ASSERT_NE(panel, nullptr);
        auto *timeline = panel->findChild<CWndChannelRecord *>();
        ASSERT_NE(timeline, nullptr);
        const QImage chart = timeline->RenderImage(1.0);
        const RECT content = timeline->GetContentRect();
        const QImage labels =
                chart.copy(0, content.top, content.left - 2, content.bottom - content.top);
        const auto runs = inkRuns(labels, 0, labels.width(), 110);
        EXPECT_EQ(runs.size(), static_cast<std::size_t>(timeline->GetVisibleRows() + 1))
                << "labels " << timeline->GetSummaryRow().GetName().toStdString() << ", "
                << timeline->GetChannelRow(0)->GetName().toStdString();

        // The file list's column titles fit their columns.
        QTreeWidget *list = panel->GetFileList()->GetFileList();
        const QFontMetrics headerMetrics(list->header()->font());
        for (int column = 0; column < list->columnCount(); ++column) {
            if (list->isColumnHidden(column)) {
                continue;
            }
            const QString title = list->headerItem()->text(column);
            EXPECT_GE(list->columnWidth(column), headerMetrics.horizontalAdvance(title) + 6)
                    << title.toStdString();
        }

        // The tabs' captions stand out from their faces, chosen or not.
        CDlgFileList &files = *panel->GetFileList();
        for (int id : {CDlgFileList::kShowFileList, CDlgFileList::kShowAlarmList}) {
            CCxMorvelButton *tab = files.GetButton(id);
            ASSERT_NE(tab, nullptr);
            const QColor face = commonest(tab->RenderImage(1.0));
            const QColor text = tsr::ColorFromRef(tab->GetTextColor(tab->GetStateIndex()));
            EXPECT_GE(contrast(face, text), 4.5)
                    << tab->GetCaption().toStdString() << " chosen " << tab->IsChecked();
        }
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'|').toStdString();
    }
}

} // namespace
