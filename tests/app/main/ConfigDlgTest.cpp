// The settings dialog, the association list and the start-up association question, driven by
// mouse and keys as a user would, against a private settings file and private per-user folders.
#include "CBrowseFolder.h"
#include "CConfigDlg.h"
#include "CDlgFileRelation.h"
#include "CDlgMsgTip.h"
#include "CDlgRelation.h"
#include "CSetting.h"
#include "CVideoPaneHost.h"
#include "PortWidget.h"
#include "file_association.h"
#include "orvenil.h"
#include "small_test_support.h"
#include "utilities.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using tsr::test::DriveModal;
using tsr::test::ProgramFolder;

// Sets an environment variable for the object's life, then puts the old value back.
class ScopedEnv {
public:
    // qEnvironmentVariableIsSet is also true for an empty value, so a variable set to "" is put
    // back as "" rather than unset.
    ScopedEnv(const char *name, const QString &value)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name)) {
            m_old = qgetenv(name);
        }
        qputenv(name, value.toUtf8());
    }

    ~ScopedEnv()
    {
        if (m_old) {
            qputenv(m_name, *m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// A play area that records the pane layouts asked of it.
class FakePanes : public CVideoPaneHost {
public:
    // Each layout request is recorded as its pane count (1, 4 or 9), in the order the dialog asks.
    std::vector<int> shown;

    void ShowOneWindow() override { shown.push_back(1); }

    void ShowFourWindows() override { shown.push_back(4); }

    void ShowNineWindows() override { shown.push_back(9); }

    // The remaining overrides do nothing and answer false, zero or empty, as a play area with no
    // group open would.
    void SelectPane(int) override {}

    void TogglePaneMaximised(int) override {}

    void OpenSettings() override {}

    void RelayoutPanes() override {}

    void ToggleMirror(int) override {}

    void ToggleMirrorAll() override {}

    void ToggleFullScreen() override {}

    void DeleteChannelFile(int) override {}

    BOOL IsMirrored(int) override { return FALSE; }

    BOOL AreAllMirrored() override { return FALSE; }

    BOOL IsFullScreen() override { return FALSE; }

    BOOL IsGroupOpen() override { return FALSE; }

    int GetGroupFileCount() override { return 0; }

    int GetGroupChannel(int) override { return 0; }

    std::string GetGroupFilePath(int) override { return {}; }
};

// Each test gets its own QTemporaryDir. The per-user folders and the map library's settings file
// are pointed into it, and every message box is caught into m_messages instead of being shown.
class ConfigDialogs : public ::testing::Test {
protected:
    ConfigDialogs()
    {
        tsr::test::UseProgramTheme();
        // The variables are held in optionals so that the destructor can reset them in a chosen
        // order and tests can re-emplace one.
        m_config.emplace("XDG_CONFIG_HOME", m_home.path() + QStringLiteral("/config"));
        m_data.emplace("XDG_DATA_HOME", m_home.path() + QStringLiteral("/data"));
        // The map library's settings: three types, numbered with a gap, one without a name.
        QFile mapConfig(m_home.path() + QStringLiteral("/orvenil.ini"));
        EXPECT_TRUE(mapConfig.open(QIODevice::WriteOnly));
        // The sections are out of numeric order, one is lower case, one has no Name and one is not
        // a type. The map test below expects them offered as Streets, Map 1, Satellite, with
        // [Other] left out.
        mapConfig.write("; map types\n[Map3]\nName=Satellite\nSource=\n[Map0]\nName=Streets\n"
                        "Source=\n[map1]\nSource=\n[Other]\nName=Not a type\n");
        mapConfig.close();
        m_mapConfig.emplace("ORVENIL_CONFIG", mapConfig.fileName());
        // Each message's text is recorded and the box answers IDOK at once, so no box blocks a
        // test; tests compare m_messages against texts built with LangText.
        tsr::SetMessageTextHandler([this](QWidget *, const QString &text, const QString &, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
    }

    ~ConfigDialogs() override
    {
        // The handler captures this, so it is removed before any member goes.
        tsr::SetMessageTextHandler({});
        ReleaseSetting();
        // The variables are restored in the reverse of the order they were set, while m_home,
        // destroyed last as the first member, still exists.
        m_mapConfig.reset();
        m_data.reset();
        m_config.reset();
        tsr::test::UseProgramTheme();
    }

    QString iniPath() const { return m_home.path() + QStringLiteral("/config/player/Player.ini"); }

    QString exePath() const { return ProgramFolder() + QStringLiteral("Tessaro"); }

    // The settings as the program loads them at start, from the given file (none: a first
    // start). The start-up question is the real one when `ask` is set.
    CSetting *load(const QByteArray &ini = {}, bool ask = false)
    {
        // The settings are released first, so GetSetting builds them anew as at a fresh start.
        // With an empty `ini`, a file written by an earlier load stays in place, which the tests
        // use to reload what a dialog saved.
        ReleaseSetting();
        if (!ini.isEmpty()) {
            // The fixture creates no config folder, so it is made before the first write.
            QDir().mkpath(m_home.path() + QStringLiteral("/config/player"));
            QFile file(iniPath());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The file closes at the end of this block, so its bytes are on disk before Load reads
            // them.
            file.write(ini);
        }
        CSetting *setting = GetSetting();
        setting->SetProgramPath(exePath());
        if (ask) {
            setting->SetFileRelationQuestion(&CDlgRelation::AskAtStart);
        }
        setting->Load({exePath()});
        // Loading picked the file's language; the tests read the English texts.
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        return setting;
    }

    int fileInt(const char16_t *section, const char16_t *key)
    {
        // -12345 is the value GetPrivateProfileIntW returns when the key is missing, so a key that
        // was never written fails visibly instead of reading as 0.
        return static_cast<int>(GetPrivateProfileIntW(section, key, -12345, tsr::wide(iniPath())));
    }

    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray mimeApps() const
    {
        QFile file(tsr::mimeAppsListPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    template <class T>
    static T *item(QWidget *dialog, int id)
    {
        // On a wrong id or type the cast gives null; the EXPECT reports the id and the test goes
        // on with the returned pointer, null included.
        auto *widget = qobject_cast<T *>(tsr::GetDlgItem(dialog, id));
        EXPECT_NE(widget, nullptr) << "control " << id;
        return widget;
    }

    // What a user does with the controls.
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }

    static void tick(QWidget *dialog, int id)
    {
        // On the box itself, not the label's end: a long row's middle is empty space.
        QCheckBox *box = item<QCheckBox>(dialog, id);
        // The click lands 8 pixels from the left edge at mid height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    static void type(QWidget *dialog, int id, const QString &text)
    {
        QLineEdit *edit = item<QLineEdit>(dialog, id);
        // Clicking focuses the edit, Ctrl+A and Delete empty it, and only then are the keys typed.
        // The edit's own filtering applies to each key: "4x2" ends as "42" in the first test.
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Moves a list's choice by the arrow keys.
    static void choose(QWidget *dialog, int id, int steps)
    {
        QComboBox *combo = item<QComboBox>(dialog, id);
        // A negative step count presses Up, a positive one Down, and zero presses nothing.
        combo->setFocus();
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(combo, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
    }

    static void press(QWidget *dialog, int id) { click(item<QPushButton>(dialog, id)); }

    // Runs the settings dialog modally and lets `act` fill it; answers its result.
    int runConfig(const std::function<void(CConfigDlg *)> &act, CVideoPaneHost *panes = nullptr,
                  const std::vector<FILEGROUP_ITEM> *playList = nullptr,
                  QWidget *mainWindow = nullptr)
    {
        CConfigDlg dlg(nullptr, panes, playList, mainWindow);
        int result = -1;
        // `act` works the open dialog until it closes; result keeps what DoModal returned.
        DriveModal<CConfigDlg>(act, [&] { result = dlg.DoModal(); });
        // The restart flag is read after the dialog closes and before `dlg` goes out of scope.
        m_restart = dlg.RestartRequested();
        return result;
    }

    int runFileRelation(const std::function<void(CDlgFileRelation *)> &act,
                        const std::vector<FILEGROUP_ITEM> *playList = nullptr)
    {
        CDlgFileRelation dlg(nullptr, playList);
        int result = -1;
        DriveModal<CDlgFileRelation>(act, [&] { result = dlg.DoModal(); });
        return result;
    }

    QTemporaryDir m_home;
    std::optional<ScopedEnv> m_config;
    std::optional<ScopedEnv> m_data;
    std::optional<ScopedEnv> m_mapConfig;
    std::vector<QString> m_messages;
    bool m_restart = false;
};

QString rangeText(int textId, int limit)
{
    // Replaces the text's "%d" with the limit: rangeText(10629, 576) puts 576 where "%d" stood.
    return LangText(textId).replace(QStringLiteral("%d"), QString::number(limit));
}

TEST_F(ConfigDialogs, OkWritesWhatTheUserChose)
{
    // These starting values let each tick below show up as a flipped value in the file.
    load("[VIDEO]\nWATERMARK=0\nIOALARM=0\nOSDLEFT=10\nOSDTOP=20\nOSDPOS=0\nACC=1\n"
         "DRIVER=0\nLICENSENUM=1\nShowMap=1\nShowCurve=0\nShowBar=1\nLOOP=1\nMINPLAYRATE=0\n"
         "[MAP]\nTYPE=0\nFIXGPS=0\nTRACKGPS=1\n");
    const int result = runConfig([](CConfigDlg *dlg) {
        // WATERMARK=0 shows unticked, while ShowCurve=0 shows as a ticked hide box, so the box is
        // the inverse of the key.
        EXPECT_FALSE(item<QCheckBox>(dlg, CConfigDlg::kWatermark)->isChecked());
        EXPECT_TRUE(item<QCheckBox>(dlg, CConfigDlg::kHideCurve)->isChecked());
        EXPECT_EQ(item<QLineEdit>(dlg, CConfigDlg::kIoAlarmTop)->text(), QStringLiteral("20"));
        tsr::test::SaveShot(dlg, QStringLiteral("config-dialog.png"));

        tick(dlg, CConfigDlg::kWatermark);
        tick(dlg, CConfigDlg::kIoAlarm);
        type(dlg, CConfigDlg::kIoAlarmLeft, QStringLiteral("720"));
        type(dlg, CConfigDlg::kIoAlarmTop, QStringLiteral("576"));
        // One step down from OSDPOS=0 gives OSDPOS 1.
        choose(dlg, CConfigDlg::kIoAlarmPos, 1);
        tick(dlg, CConfigDlg::kAcc);
        // ACC is ticked off (1 to 0), yet its left position of 0 is still written as ACCOSDLEFT.
        type(dlg, CConfigDlg::kAccLeft, QStringLiteral("0"));
        tick(dlg, CConfigDlg::kDriver);
        type(dlg, CConfigDlg::kDriverLeft, QStringLiteral("300"));
        type(dlg, CConfigDlg::kDriverTop, QStringLiteral("400"));
        choose(dlg, CConfigDlg::kLicenseNumPos, 1);
        // Letters never reach a position.
        type(dlg, CConfigDlg::kLicenseNumTop, QStringLiteral("4x2"));
        EXPECT_EQ(item<QLineEdit>(dlg, CConfigDlg::kLicenseNumTop)->text(), QStringLiteral("42"));
        tick(dlg, CConfigDlg::kHideMap);
        tick(dlg, CConfigDlg::kHideCurve);
        tick(dlg, CConfigDlg::kShowBar);
        tick(dlg, CConfigDlg::kLoop);
        // Three steps down from MINPLAYRATE=0 give 3.
        choose(dlg, CConfigDlg::kMinPlayRateList, 3);
        // FIXGPS flips from 0 to 1 and TRACKGPS from 1 to 0; the map type list is not touched, so
        // TYPE stays 0.
        tick(dlg, CConfigDlg::kFixGps);
        tick(dlg, CConfigDlg::kTrackGps);
        press(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(m_restart);

    struct Expect {
        const char16_t *section;
        const char16_t *key;
        int value;
    } const expected[] = {
            {u"VIDEO", u"WATERMARK", 1},
            {u"VIDEO", u"IOALARM", 1},
            {u"VIDEO", u"OSDLEFT", 720},
            {u"VIDEO", u"OSDTOP", 576},
            {u"VIDEO", u"OSDPOS", 1},
            {u"VIDEO", u"ACC", 0},
            {u"VIDEO", u"ACCOSDLEFT", 0},
            {u"VIDEO", u"DRIVER", 1},
            {u"VIDEO", u"DRIVEROSDLEFT", 300},
            {u"VIDEO", u"DRIVEROSDTOP", 400},
            {u"VIDEO", u"LICENSENUM", 1},
            {u"VIDEO", u"LICENSENUMOSDTOP", 42},
            {u"VIDEO", u"LICENSENUMOSDPOS", 1},
            {u"VIDEO", u"ShowMap", 0},
            {u"VIDEO", u"ShowCurve", 1},
            {u"VIDEO", u"ShowBar", 0},
            {u"VIDEO", u"LOOP", 0},
            {u"VIDEO", u"MINPLAYRATE", 3},
            {u"MAP", u"TYPE", 0},
            {u"MAP", u"FIXGPS", 1},
            {u"MAP", u"TRACKGPS", 0},
    };

    for (const Expect &e : expected) {
        EXPECT_EQ(fileInt(e.section, e.key), e.value) << QString::fromUtf16(e.key).toStdString();
    }
    // The settings in memory take the same values as the file.
    EXPECT_EQ(GetSetting()->m_osdDriver.nLeft, 300);
    EXPECT_EQ(GetSetting()->m_nWatermark, 1);
}

TEST_F(ConfigDialogs, EveryPositionIsCheckedBeforeAnythingIsWritten)
{
    // Every stored position is in range except DRIVEROSDTOP=-6, so only that one holds up the
    // first OK.
    load("[VIDEO]\nOSDLEFT=1\nOSDTOP=2\nACCOSDLEFT=3\nACCOSDTOP=4\nDRIVEROSDLEFT=5\n"
         "DRIVEROSDTOP=-6\nLICENSENUMOSDLEFT=7\nLICENSENUMOSDTOP=8\nWATERMARK=0\n");
    // A snapshot of the bytes, used to show that a refused OK writes nothing at all.
    const QByteArray before = iniBytes();

    // Left edits are limited to 720 with text 10628, top edits to 576 with text 10629. An empty
    // edit is refused like a number out of range.
    const struct {
        int edit;
        const char *bad;
        const char *good;
        int textId;
        int limit;
    } cases[] = {
            {CConfigDlg::kIoAlarmLeft, "721", "720", 10628, 720},
            {CConfigDlg::kIoAlarmTop, "577", "576", 10629, 576},
            {CConfigDlg::kAccLeft, "", "0", 10628, 720},
            {CConfigDlg::kAccTop, "999999", "1", 10629, 576},
            {CConfigDlg::kDriverLeft, "1000", "720", 10628, 720},
            {CConfigDlg::kDriverTop, "1000", "576", 10629, 576},
            {CConfigDlg::kLicenseNumLeft, "721", "700", 10628, 720},
            {CConfigDlg::kLicenseNumTop, "577", "500", 10629, 576},
    };

    const int result = runConfig([&](CConfigDlg *dlg) {
        // A stored position out of range is shown as it is and held up like a typed one.
        EXPECT_EQ(item<QLineEdit>(dlg, CConfigDlg::kDriverTop)->text(), QStringLiteral("-6"));
        press(dlg, IDOK);
        EXPECT_EQ(m_messages, std::vector<QString>{rangeText(10629, 576)});
        // A refusal moves focus to the offending edit.
        EXPECT_EQ(dlg->focusWidget(), tsr::GetDlgItem(dlg, CConfigDlg::kDriverTop));
        type(dlg, CConfigDlg::kDriverTop, QStringLiteral("6"));
        // The watermark is ticked so that the final write can be seen in the file.
        tick(dlg, CConfigDlg::kWatermark);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.edit);
            // Cleared each round, so every bad value must bring exactly one message.
            m_messages.clear();
            type(dlg, c.edit, QString::fromLatin1(c.bad));
            press(dlg, IDOK);
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0], rangeText(c.textId, c.limit));
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(dlg->focusWidget(), tsr::GetDlgItem(dlg, c.edit));
            // The file is byte for byte as before after each refusal: all the positions are
            // checked before anything is written.
            EXPECT_EQ(iniBytes(), before);
            // The good value goes back in before the next case, so only one field is ever bad; the
            // last good values are the ones checked after OK.
            type(dlg, c.edit, QString::fromLatin1(c.good));
        }
        m_messages.clear();
        // Enter confirms from an edit.
        QTest::keyClick(item<QLineEdit>(dlg, CConfigDlg::kLicenseNumTop), Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(fileInt(u"VIDEO", u"WATERMARK"), 1);
    EXPECT_EQ(fileInt(u"VIDEO", u"OSDLEFT"), 720);
    EXPECT_EQ(fileInt(u"VIDEO", u"DRIVEROSDTOP"), 576);
    EXPECT_EQ(fileInt(u"VIDEO", u"LICENSENUMOSDTOP"), 500);
}

TEST_F(ConfigDialogs, OpeningShowsTheStoredChoicesAndOddValuesSafely)
{
    const struct {
        const char *name;
        QByteArray ini;
        int minRate;  // selection of the minimum play rate list
        int mapType;  // selection of the map type list
        int panes;    // selection of the pane count list
        bool clearOn; // the clear-password button
    } cases[] = {
            {"rate 7", "[VIDEO]\nMINPLAYRATE=7\nWNDNUM=3\n[MAP]\nTYPE=3\n", 0, 2, 2, false},
            // A stored pane count out of range loads as four panes.
            {"rate -1", "[VIDEO]\nMINPLAYRATE=-1\nWNDNUM=0\n[MAP]\nTYPE=1\n", 0, 1, 1, false},
            {"rate 6", "[VIDEO]\nMINPLAYRATE=6\nWNDNUM=1\n[MAP]\nTYPE=2\n", 6, -1, 0, false},
    };

    // MINPLAYRATE 7 and -1 both fall back to the first entry, while 6 selects the seventh. TYPE
    // selects by the type numbers offered (0, 1, 3), so TYPE=2 selects nothing (-1). The pane
    // count list maps WNDNUM 1, 2, 3 to indexes 0, 1, 2, and WNDNUM=0 also gives index 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.ini);
        runConfig([&](CConfigDlg *dlg) {
            EXPECT_EQ(item<QComboBox>(dlg, CConfigDlg::kMinPlayRateList)->currentIndex(),
                      c.minRate);
            // The entries name the speed each rate plays at, as the control bar does.
            QComboBox *rates = item<QComboBox>(dlg, CConfigDlg::kMinPlayRateList);
            QStringList names;
            for (int i = 0; i < rates->count(); ++i) {
                names << rates->itemText(i);
            }
            // Index i names a rate of i+1, from "1X" to "7X".
            EXPECT_EQ(names, QStringList({"1X", "2X", "3X", "4X", "5X", "6X", "7X"}));
            EXPECT_EQ(rates->currentText(),
                      c.minRate == 0 ? QStringLiteral("1X") : QStringLiteral("7X"));
            EXPECT_EQ(item<QComboBox>(dlg, CConfigDlg::kMapTypeList)->currentIndex(), c.mapType);
            EXPECT_EQ(item<QComboBox>(dlg, CConfigDlg::kPaneCountList)->currentIndex(), c.panes);
            // No case stores a password, so the clear button is always disabled.
            EXPECT_EQ(item<QPushButton>(dlg, CConfigDlg::kClearPassword)->isEnabled(), c.clearOn);
            press(dlg, IDCANCEL);
        });
    }
}

TEST_F(ConfigDialogs, TheMapTypeListOffersTheTypesOfTheMapsOwnTypePage)
{
    // The map's own type page, as the map library builds it from the same settings file.
    tsr::PortWidget host;
    host.resize(300, 200);
    int map = 0;
    // The map reads the fixture's ORVENIL_CONFIG. The test requires 0, and `map` receives the
    // handle that MAP_FreeMap releases below.
    ASSERT_EQ(MAP_InitMap(0, host.hwnd(), 12, "116.4", "39.9", 0, "default", 1, "0,1,3", &map), 0);
    auto *page = host.findChild<QMenu *>(QStringLiteral("orvenil_type_menu"));
    ASSERT_NE(page, nullptr);
    QStringList pageNames;
    QList<int> pageTypes;
    for (QAction *action : page->actions()) {
        pageNames << action->text();
        pageTypes << action->data().toInt();
    }
    EXPECT_EQ(MAP_FreeMap(map), 0);
    // Types are ordered by number, not by their place in the file. The type without a Name is
    // called "Map 1", and the section that is not a type is left out.
    EXPECT_EQ(pageNames, (QStringList{"Streets", "Map 1", "Satellite"}));

    load("[MAP]\nTYPE=1\n");
    runConfig([&](CConfigDlg *dlg) {
        auto *list = item<QComboBox>(dlg, CConfigDlg::kMapTypeList);
        QStringList names;
        QList<int> types;
        for (int i = 0; i < list->count(); ++i) {
            names << list->itemText(i);
            types << list->itemData(i).toInt();
        }
        EXPECT_EQ(names, pageNames);
        EXPECT_EQ(types, pageTypes);
        // TYPE=1 is matched against the items' data, not their index, which is why "Map 1" is
        // selected.
        EXPECT_EQ(list->currentText(), QStringLiteral("Map 1"));
        press(dlg, IDCANCEL);
    });

    // Without a settings file the map offers no types, and neither does the dialog.
    m_mapConfig.emplace("ORVENIL_CONFIG", m_home.path() + QStringLiteral("/missing.ini"));
    load("[MAP]\nTYPE=1\n");
    runConfig([&](CConfigDlg *dlg) {
        EXPECT_EQ(item<QComboBox>(dlg, CConfigDlg::kMapTypeList)->count(), 0);
        press(dlg, IDCANCEL);
    });
}

// The shipped map settings name their local tiles type by a language text: the list shows it in
// the chosen language.
TEST_F(ConfigDialogs, TheShippedLocalTilesTypeIsNamedInTheChosenLanguage)
{
    // The shipped settings file from the program folder replaces the fixture's own.
    m_mapConfig.emplace("ORVENIL_CONFIG", ProgramFolder() + QStringLiteral("orvenil.ini"));

    const struct {
        const char *file;
        QString name;
    } cases[] = {
            {"chinese", QStringLiteral("本地图块")},
            {"english", QStringLiteral("Local tiles")},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        load("[MAP]\nTYPE=1\n");
        // The language is loaded after load (which loads English) and before the dialog is built,
        // so the list takes its names from this language.
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/") + c.file);
        runConfig([&](CConfigDlg *dlg) {
            auto *list = item<QComboBox>(dlg, CConfigDlg::kMapTypeList);
            // Type 1 is the local tiles type whose name is checked.
            EXPECT_EQ(list->currentData().toInt(), 1);
            EXPECT_EQ(list->currentText(), c.name);
            press(dlg, IDCANCEL);
        });
    }
}

TEST_F(ConfigDialogs, QtsOwnDialogsSpeakTheChosenLanguage)
{
    // The save dialogs of still pictures and reports are Qt's own file dialog: its buttons and
    // labels are Qt's texts.
    const struct {
        const char *name;
        const char *file;
        QString cancel;
        QString lookIn;
    } cases[] = {
            {"chinese", "chinese", QStringLiteral("取消"), QStringLiteral("查找范围：")},
            {"english", "english", QStringLiteral("Cancel"), QStringLiteral("Look in:")},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings file picks the language file. Only Qt's texts are checked here, and they
        // follow this choice, since load later loads English only for LangText.
        load(QByteArray("[LANGUAGE]\nLANG=1\nCOUNT=1\nFILE1=") + c.file + "\n");
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // A bare button box already shows the translated Cancel, so the translation is in place as
        // soon as Load returns.
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), c.cancel);

        DriveModal<QFileDialog>(
                [&](QFileDialog *dialog) {
                    auto *box = dialog->findChild<QDialogButtonBox *>();
                    ASSERT_NE(box, nullptr);
                    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), c.cancel);
                    auto *lookIn = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"));
                    ASSERT_NE(lookIn, nullptr);
                    EXPECT_EQ(lookIn->text(), c.lookIn);
                    dialog->grab().save(QStringLiteral("/tmp/qt-texts-%1.png").arg(c.name));
                    dialog->reject();
                },
                [&] {
                    QFileDialog dialog(nullptr, QString(), m_home.path());
                    // Qt's widget dialog rather than the platform's, so findChild can reach its
                    // "lookInLabel".
                    dialog.setOption(QFileDialog::DontUseNativeDialog);
                    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
                });
    }
}

TEST_F(ConfigDialogs, LanguageAndMapTypeChangesRestartOthersDoNot)
{
    // Both entries use the English file, so switching language changes only the stored LANG, from
    // 1 to 2.
    const QByteArray languages =
            "[LANGUAGE]\nLANG=1\nCOUNT=2\nFILE1=english\nFILE2=english\nNAME11=Chinese\n"
            "NAME12=English\n";

    const struct {
        const char *name;
        QByteArray ini;
        int list; // the list the user moves, 0 for none
        int steps;
        bool restart;
        int lang;
        // With the offered types 0, 1, 3: two steps down from 0 reach 3, one step up from 1
        // reaches 0, and the stored 2 and 3 stay because no list is moved.
        int mapType;
    } cases[] = {
            {"language", "[MAP]\nTYPE=0\n", CConfigDlg::kLanguageList, 1, true, 2, 0},
            {"map type", "[MAP]\nTYPE=0\n", CConfigDlg::kMapTypeList, 2, true, 1, 3},
            {"map type back", "[MAP]\nTYPE=1\n", CConfigDlg::kMapTypeList, -1, true, 1, 0},
            // A type the list does not offer stays while nothing else is chosen.
            {"unknown map type kept", "[MAP]\nTYPE=2\n", 0, 0, false, 1, 2},
            {"nothing", "[MAP]\nTYPE=3\n", 0, 0, false, 1, 3},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        load(languages + c.ini);
        // The dialog is given this window; the test expects it visible after the OK only when no
        // restart was asked.
        QWidget mainWindow;
        mainWindow.show();
        const int result = runConfig(
                [&](CConfigDlg *dlg) {
                    if (c.list != 0) {
                        choose(dlg, c.list, c.steps);
                    }
                    press(dlg, IDOK);
                },
                nullptr, nullptr, &mainWindow);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(m_restart, c.restart);
        EXPECT_EQ(GetSetting()->m_bRestart != FALSE, c.restart);
        EXPECT_EQ(fileInt(u"LANGUAGE", u"LANG"), c.lang);
        EXPECT_EQ(fileInt(u"MAP", u"TYPE"), c.mapType);
        if (c.restart) {
            // A restart shows text 10606, and it is shown only once.
            EXPECT_EQ(m_messages, std::vector<QString>{LangText(10606)});
        } else {
            EXPECT_TRUE(m_messages.empty());
        }
        // Lets pending events run before the window's visibility is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(mainWindow.isVisible(), !c.restart);
    }
}

TEST_F(ConfigDialogs, CancelWritesNothingButThePaneCountAndPasswordActAtOnce)
{
    CSetting *setting = load("[VIDEO]\nWNDNUM=2\n");
    // The password is saved, added and accepted, so m_bPassword is set and the clear button starts
    // enabled.
    setting->SetPasswordSave(1);
    ASSERT_TRUE(setting->AddPassword("secret"));
    setting->PasswordAccepted();
    ASSERT_TRUE(setting->m_bPassword);
    // The snapshots are taken after the password set-up, so Cancel is compared against this state.
    const QByteArray before = iniBytes();
    const QByteArray associations = mimeApps();

    FakePanes panes;
    const int result = runConfig(
            [&](CConfigDlg *dlg) {
                tick(dlg, CConfigDlg::kWatermark);
                tick(dlg, CConfigDlg::kHideMap);
                type(dlg, CConfigDlg::kIoAlarmLeft, QStringLiteral("100"));
                choose(dlg, CConfigDlg::kMapTypeList, 1);
                choose(dlg, CConfigDlg::kPaneCountList, 1);
                choose(dlg, CConfigDlg::kPaneCountList, -2);
                // With a play area each step acts at once: from four panes (WNDNUM=2), Down gives
                // nine, and two Ups give four, then one.
                EXPECT_EQ(panes.shown, (std::vector<int>{9, 4, 1}));

                auto *clear = item<QPushButton>(dlg, CConfigDlg::kClearPassword);
                ASSERT_TRUE(clear->isEnabled());
                // Clearing takes effect at once, before the dialog closes, unlike the other
                // controls.
                click(clear);
                EXPECT_FALSE(clear->isEnabled());
                EXPECT_FALSE(GetSetting()->m_bPassword);
                EXPECT_EQ(GetSetting()->GetPasswordList()->count(), 0);

                // The association list opens from its button; its Cancel writes nothing.
                bool listed = false;
                DriveModal<CDlgFileRelation>(
                        [&](CDlgFileRelation *list) {
                            listed = true;
                            // Space ticks a row, but the list's own Cancel drops it, so the
                            // associations stay unchanged.
                            QTest::keyClick(list->GetList(), Qt::Key_Space);
                            press(list, IDCANCEL);
                        },
                        [&] { press(dlg, CConfigDlg::kFileRelation); });
                EXPECT_TRUE(listed);
                // Escape cancels the settings dialog.
                QTest::keyClick(dlg, Qt::Key_Escape);
            },
            &panes);
    EXPECT_EQ(result, IDCANCEL);
    // The file is byte for byte as before despite every change above, yet the next load finds no
    // password.
    EXPECT_EQ(iniBytes(), before);
    EXPECT_EQ(mimeApps(), associations);
    EXPECT_FALSE(m_restart);
    // The cleared password stays cleared at the next start.
    EXPECT_FALSE(load()->m_bPassword);

    // Without a play area the pane count is stored, and Cancel keeps it.
    runConfig([&](CConfigDlg *dlg) {
        // With no play area, one step down from WNDNUM=2 is written as 3 at once, and the Cancel
        // after it does not undo that.
        choose(dlg, CConfigDlg::kPaneCountList, 1);
        press(dlg, IDCANCEL);
    });
    EXPECT_EQ(fileInt(u"VIDEO", u"WNDNUM"), 3);
}

// A play list whose groups' first files have the given paths.
std::vector<FILEGROUP_ITEM> playListOf(const std::vector<std::string> &paths)
{
    std::vector<FILEGROUP_ITEM> list(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Zeroed first, so a path shorter than its field ends with a NUL and every other field is
        // empty.
        std::memset(&list[i], 0, sizeof list[i]);
        list[i].group.nCount = 1;
        // Copies at most the field's size. A path as long as the field or longer has no NUL inside
        // it, which the last two cases below use.
        std::memcpy(list[i].group.szPath[0], paths[i].data(),
                    std::min(paths[i].size(), sizeof list[i].group.szPath[0]));
    }
    return list;
}

TEST_F(ConfigDialogs, AssociationListRowsComeFromTheFixedListAndThePlayList)
{
    // No file: a first start, with nothing associated.
    load();
    // Each type once: ".h264" comes from a play list that holds it, never as a sixth fixed row.
    const QStringList fixed = {".mdv", ".mdvx", ".avi", ".264", ".grec"};

    const struct {
        const char *name;
        // Extensions compare without regard to case and are listed in lower case, in first-seen
        // order, and only a dot in the last path part counts. A name ending in a dot, a name
        // without one and an extension with a space add nothing.
        std::vector<std::string> paths;
        QStringList added;
    } cases[] = {
            {"empty", {}, {}},
            {"known ones in any case", {"/card/a.MDV", "/card/b.264", "/card/c.Grec"}, {}},
            {"h264 from the play list once", {"/card/a.MDV", "/card/b.h264", "/card/c.H264"},
             {".h264"}},
            {"new ones once each, in play-list order",
             {"/card/x.dav", "/card/y.DAV", "/card/z.ts", "/card/w.dav"},
             {".dav", ".ts"}},
            {"only the file name counts",
             {"/card/day.v1/CH01", "/card/plain", "/card/end.", "/card/sp.a b", "/c.d/e.asf"},
             {".asf"}},
            {"a path that fills its field", {std::string(300, 'a') + ".zz"}, {}},
            {"a path without its end inside the field",
             {std::string(MAX_PATH - 3, 'b') + ".qq"},
             {".qq"}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FILEGROUP_ITEM> list = playListOf(c.paths);
        runFileRelation(
                [&](CDlgFileRelation *dlg) {
                    QStringList shown;
                    for (int i = 0; i < dlg->GetList()->topLevelItemCount(); ++i) {
                        shown << dlg->GetList()->topLevelItem(i)->text(0);
                        // Nothing is associated on a first start, so every row starts unticked.
                        EXPECT_EQ(dlg->GetList()->topLevelItem(i)->checkState(0), Qt::Unchecked);
                    }
                    EXPECT_EQ(shown, fixed + c.added);
                    // The dialog's extension list has the same order as its rows.
                    EXPECT_EQ(dlg->GetExtensions(), fixed + c.added);
                    if (c.added.size() == 2) {
                        tsr::test::SaveShot(dlg, QStringLiteral("config-association-list.png"));
                    }
                    press(dlg, IDCANCEL);
                },
                &list);
    }
    // Every round ends with Cancel, so the associations file is never created.
    EXPECT_EQ(mimeApps(), QByteArray("<none>"));
}

TEST_F(ConfigDialogs, AssociationListAssociatesTheTickedRowsOnly)
{
    CSetting *setting = load();
    // ".avi" is ours already; ".264" belongs to another program.
    setting->SetFileRelation(QStringLiteral(".avi"), TRUE);
    const QString type264 =
            tsr::associationMimeType(QStringLiteral(".264"), QStringLiteral("VARU.264"));
    ASSERT_FALSE(type264.isEmpty());
    {
        QFile file(tsr::mimeAppsListPath());
        QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        file.close();
        // Appends a default application of another desktop file for the ".264" type, so that
        // ".264" belongs to another program.
        text += "\n[Default Applications]\n" + type264.toUtf8() + "=other-player.desktop;\n";
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    ASSERT_FALSE(setting->GetFileRelation(QStringLiteral(".264")));

    const std::vector<FILEGROUP_ITEM> list = playListOf({"/card/x.dav"});
    const int result = runFileRelation(
            [&](CDlgFileRelation *dlg) {
                QTreeWidget *rows = dlg->GetList();
                // The five fixed rows and ".dav" from the play list make six.
                ASSERT_EQ(rows->topLevelItemCount(), 6);
                EXPECT_EQ(rows->topLevelItem(2)->checkState(0), Qt::Checked); // .avi
                // Row by row with the arrow keys; Space ticks: .mdv on, .avi off, .dav on.
                rows->setFocus();
                // Home reaches row 0 (.mdv) and Space ticks it; two Downs reach row 2 (.avi) and
                // Space unticks it; End reaches row 5 (.dav) and Space ticks it.
                QTest::keyClick(rows, Qt::Key_Home);
                QTest::keyClick(rows, Qt::Key_Space);
                QTest::keyClick(rows, Qt::Key_Down);
                QTest::keyClick(rows, Qt::Key_Down);
                QTest::keyClick(rows, Qt::Key_Space);
                QTest::keyClick(rows, Qt::Key_End);
                QTest::keyClick(rows, Qt::Key_Space);
                press(dlg, IDOK);
            },
            &list);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(setting->GetFileRelation(QStringLiteral(".mdv")));
    EXPECT_TRUE(setting->GetFileRelation(QStringLiteral(".dav")));
    EXPECT_FALSE(setting->GetFileRelation(QStringLiteral(".avi")));
    // ".mdvx" was never ticked and stays unassociated.
    EXPECT_FALSE(setting->GetFileRelation(QStringLiteral(".mdvx")));
    // The other program keeps its own.
    EXPECT_TRUE(mimeApps().contains(type264.toUtf8() + "=other-player.desktop;"));
}

TEST_F(ConfigDialogs, StartUpQuestionAssociatesTheRecordersExtensionsNotAvi)
{
    // Nothing is ours yet: the question comes; OK with the box kept associates the list.
    bool asked = false;
    // With `ask` set, the real question opens inside Load, and DriveModal answers it there.
    DriveModal<CDlgRelation>(
            [&](CDlgRelation *dlg) {
                asked = true;
                EXPECT_TRUE(dlg->GetCheckBox()->isChecked());
                tsr::test::SaveShot(dlg, QStringLiteral("config-startup-question.png"));
                press(dlg, IDOK);
            },
            [&] { load({}, true); });
    EXPECT_TRUE(asked);
    CSetting *setting = GetSetting();
    // OK associates exactly these five, leaves ".avi" alone and stores AUTOCHK=1.
    for (const char *ext : {".264", ".h264", ".grec", ".mdv", ".mdvx"}) {
        EXPECT_TRUE(setting->GetFileRelation(QString::fromLatin1(ext))) << ext;
    }
    EXPECT_FALSE(setting->GetFileRelation(QStringLiteral(".avi")));
    EXPECT_EQ(fileInt(u"SYSTEM", u"AUTOCHK"), 1);

    // Every extension it asks about is ours now: no question, though ".avi" is not ours.
    int shown = 0;
    // Every 10 ms the timer cancels any question that appears and counts it, so an unwanted
    // question fails the count instead of blocking the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *dlg = qobject_cast<CDlgRelation *>(QApplication::activeModalWidget())) {
            ++shown;
            dlg->OnCancel();
        }
    });
    watch.start(10);
    // Loaded without a new file, so the associations and AUTOCHK from the round above still hold.
    load({}, true);
    watch.stop();
    EXPECT_EQ(shown, 0);

    // One taken away: it comes again.
    setting = GetSetting();
    // With one extension taken away the question returns; Cancel leaves ".mdvx" unassociated and
    // AUTOCHK still 1.
    setting->SetFileRelation(QStringLiteral(".mdvx"), FALSE);
    DriveModal<CDlgRelation>([&](CDlgRelation *dlg) { press(dlg, IDCANCEL); },
                             [&] { load({}, true); });
    EXPECT_FALSE(GetSetting()->GetFileRelation(QStringLiteral(".mdvx")));
    EXPECT_EQ(fileInt(u"SYSTEM", u"AUTOCHK"), 1);
}

TEST_F(ConfigDialogs, ClearingTheStartUpCheckStopsTheQuestionWithEitherButton)
{
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        load("[SYSTEM]\nAUTOCHK=1\n");
        DriveModal<CDlgRelation>(
                [&](CDlgRelation *dlg) {
                    // The box starts ticked (AUTOCHK=1), so this click clears it.
                    tick(dlg, CDlgRelation::kCheckEveryStart);
                    EXPECT_FALSE(dlg->GetCheckBox()->isChecked());
                    press(dlg, button);
                },
                [&] { load({}, true); });
        // AUTOCHK becomes 0 with either button, but only OK associates the extensions.
        EXPECT_EQ(fileInt(u"SYSTEM", u"AUTOCHK"), 0);
        EXPECT_EQ(GetSetting()->GetFileRelation(QStringLiteral(".264")) != FALSE, button == IDOK);
        // Take back what OK associated, for the next round.
        for (const QString &ext : CSetting::AssociationExtensions()) {
            GetSetting()->SetFileRelation(ext, FALSE);
        }
    }
}

} // namespace
