/*
 * Checks CSetting against real files: a template Player.ini in the test's program folder, the
 * user's copy at iniPath() under configHome()/player, and in some tests language files and output
 * folders. Each check builds a fresh CSetting through load(), which hands over the program path,
 * the engine calls and, when a test set one, the file-association question before Load runs.
 * Results are read through getters and public members, or straight from the file with
 * GetPrivateProfile*W, so a write is only believed once it is on disk. Tests that need a folder to
 * refuse writes chmod it, run their body inside runUnprivileged and give the folder 0755 again
 * afterwards.
 */
#include "CLanguage.h"
#include "CSetting.h"
#include "foundation_env.h"
#include "run_unprivileged.h"
#include "utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test {
namespace {

// Fixture whose two members, m_engineCalls and m_ask, are set by a test before it calls load, and
// are then given to every setting that load makes.
class CSettingTest : public FoundationTest {
protected:
    // A setting loaded from the test's program folder with the given arguments after the
    // program path.
    std::unique_ptr<CSetting> load(const QStringList &extra = {})
    {
        // A new object on each call, so a second load in the same test reads the file as the
        // earlier object left it, with nothing carried over in memory.
        auto setting = std::make_unique<CSetting>();
        setting->SetProgramPath(exePath());
        setting->SetEngineCalls(m_engineCalls);
        // Passed on only when a test set it, so an empty std::function is never handed to the
        // setting.
        if (m_ask) {
            setting->SetFileRelationQuestion(m_ask);
        }
        // The program path always comes first; CommandLineNamesAFolderOrAFile shows that Load uses
        // only the first non-empty argument after it.
        QStringList arguments{exePath()};
        arguments += extra;
        setting->Load(arguments);
        return setting;
    }

    void writeSettings(const QByteArray &content)
    {
        // mkpath makes configHome()/player and any missing parents, and succeeds when the folder
        // is already there, so a test can write settings before any load has made the folder.
        QDir().mkpath(configHome() + QStringLiteral("/player"));
        writeText(iniPath(), content);
    }

    int fileInt(const char16_t *section, const char16_t *key)
    {
        // -12345 comes back for a key the file lacks, so an expected 0 or 1 can never match a key
        // that was never written.
        return static_cast<int>(GetPrivateProfileIntW(section, key, -12345, wide(iniPath())));
    }

    QString fileText(const char16_t *section, const char16_t *key)
    {
        WCHAR buffer[1024];
        // "<missing>" comes back for an absent key, which keeps an unwritten PATH apart from an
        // empty one.
        GetPrivateProfileStringW(section, key, u"<missing>", buffer, 1024, wide(iniPath()));
        return QString::fromUtf16(buffer);
    }

    // Copied into every setting by load; LoadHandsTheVideoSettingsToTheEngine sets its two
    // functions and later resets it to {} to check that Load then calls nothing.
    SettingEngineCalls m_engineCalls;
    // When set, counts how often a setting asks the file-association question.
    std::function<void()> m_ask;
};

// Engine calls seen by the test double, in order.
std::vector<std::string> g_engineCalls;

// Records the call by name and value, so the test can compare the exact order of calls; the return
// value is not checked.
int fakeDDraw(int value)
{
    g_engineCalls.push_back("SetDDrawParam " + std::to_string(value));
    return 0;
}

// Same recording as fakeDDraw, for the video parameter that follows WATERMARK.
int fakeVideo(int value)
{
    g_engineCalls.push_back("SetVideoParam " + std::to_string(value));
    return 0;
}

// The template is made read-only (0444), yet SetShowMap afterwards must land in the user's copy,
// so the copy must be writable on its own. FILMMODE=7 is taken as it stands, WNDNUM=4 falls back
// to 2, and CARTIMEOUT, which the template lacks, takes its default of 2000.
TEST_F(CSettingTest, FirstStartCopiesTheTemplateAndDefaultsFillTheRest)
{
    const QString templatePath = programFolder() + QStringLiteral("Player.ini");
    writeText(templatePath, "[VIDEO]\nFILMMODE=7\nWNDNUM=4\n[APP]\ntitle=From template\n");
    ::chmod(templatePath.toUtf8().constData(), 0444);

    const auto setting = load();
    EXPECT_TRUE(QFileInfo(configHome() + QStringLiteral("/player")).isDir());
    // The first start copies the template byte for byte, not rewritten from the loaded values.
    EXPECT_EQ(readAll(iniPath()), readAll(templatePath));
    EXPECT_EQ(setting->m_nFilmMode, 7); // no clamp
    EXPECT_EQ(setting->m_nWndNum, 2);   // 4 is no layout
    EXPECT_EQ(setting->GetTitle(), QStringLiteral("From template"));
    EXPECT_EQ(setting->m_nCarTimeout, 2000);
    // The user's copy is writable although the template is not.
    setting->SetShowMap(0);
    EXPECT_EQ(fileInt(u"VIDEO", u"ShowMap"), 0);
}

// A user file already there wins: FILMMODE comes out as the user's 5, not the template's 3.
TEST_F(CSettingTest, AnExistingUserFileIsNotReplacedByTheTemplate)
{
    writeText(programFolder() + QStringLiteral("Player.ini"), "[VIDEO]\nFILMMODE=3\n");
    writeSettings("[VIDEO]\nFILMMODE=5\n");
    EXPECT_EQ(load()->m_nFilmMode, 5);
}

// With neither template nor user file, every value is the built-in default, and reading alone must
// not create the settings file.
TEST_F(CSettingTest, DefaultsWithoutAnyFile)
{
    const auto s = load();

    struct Case {
        const char *name;
        std::function<int()> value;
        int expected;
    };

    // Each row holds a label for the trace, a getter and its expected default; N1 and N12 are the
    // two ends of the twelve CHEAKSTAT entries.
    const Case cases[] = {
            {"LANG", [&] { return s->GetLang(); }, 1},
            {"ShowMap", [&] { return s->GetShowMap(); }, 1},
            {"ShowCurve", [&] { return s->GetShowCurve(); }, 1},
            {"ShowBar", [&] { return s->GetShowBar(); }, 1},
            {"ShowAlarmType", [&] { return s->GetShowAlarmType(); }, 1},
            {"ShowTimeChannel", [&] { return s->GetShowTimeChannel(); }, 1},
            {"LOOP", [&] { return s->GetLoop(); }, 1},
            {"MINPLAYRATE", [&] { return s->GetMinPlayRate(); }, 0},
            {"ShowPicker", [&] { return s->GetShowPicker(); }, 1},
            {"HidePicker", [&] { return s->GetHidePicker(); }, 0},
            {"TOWFRAMEDIFTIME", [&] { return s->GetTowFrameDifTime(); }, 300000},
            {"PASSWORD SAVE", [&] { return s->GetPasswordSave(); }, 1},
            {"N1", [&] { return s->GetCheakStat(1); }, 1},
            {"N12", [&] { return s->GetCheakStat(12); }, 1},
            {"AUTOCHK", [&] { return s->GetAutoChk(); }, 1},
            {"TYPE", [&] { return s->m_nMapType; }, 0},
            {"FIXGPS", [&] { return s->m_nFixGps; }, 0},
            {"TRACKGPS", [&] { return s->m_nTrackGps; }, 0},
            {"CARTIMEOUT", [&] { return s->m_nCarTimeout; }, 2000},
            {"RGB16", [&] { return s->m_nRgb16; }, 0},
            {"WATERMARK", [&] { return s->m_nWatermark; }, 0},
            {"IOALARM", [&] { return s->m_osdIoAlarm.nEnable; }, 1},
            {"OSDPOS", [&] { return s->m_osdIoAlarm.nPos; }, 0},
            {"OSDTOP", [&] { return s->m_osdIoAlarm.nTop; }, 10},
            {"OSDLEFT", [&] { return s->m_osdIoAlarm.nLeft; }, 10},
            {"ACC", [&] { return s->m_osdAcc.nEnable; }, 0},
            {"ACCOSDPOS", [&] { return s->m_osdAcc.nPos; }, 0},
            {"ACCOSDTOP", [&] { return s->m_osdAcc.nTop; }, 50},
            {"ACCOSDLEFT", [&] { return s->m_osdAcc.nLeft; }, 10},
            {"DRIVER", [&] { return s->m_osdDriver.nEnable; }, 0},
            {"DRIVEROSDPOS", [&] { return s->m_osdDriver.nPos; }, 0},
            {"DRIVEROSDTOP", [&] { return s->m_osdDriver.nTop; }, 30},
            {"DRIVEROSDLEFT", [&] { return s->m_osdDriver.nLeft; }, 10},
            {"LICENSENUM", [&] { return s->m_osdLicenseNum.nEnable; }, 0},
            {"LICENSENUMOSDPOS", [&] { return s->m_osdLicenseNum.nPos; }, 0},
            {"LICENSENUMOSDTOP", [&] { return s->m_osdLicenseNum.nTop; }, 70},
            {"LICENSENUMOSDLEFT", [&] { return s->m_osdLicenseNum.nLeft; }, 10},
            {"FILMMODE", [&] { return s->m_nFilmMode; }, 1},
            {"WNDNUM", [&] { return s->m_nWndNum; }, 2},
            {"m_bRestart", [&] { return s->m_bRestart; }, 0},
            {"m_bHandOver", [&] { return s->m_bHandOver; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value(), c.expected);
    }
    // Title and last folder default to empty; the language file is chinese in the program folder's
    // language/ subfolder.
    EXPECT_EQ(s->GetTitle(), QString());
    EXPECT_EQ(s->GetLastFolder(), QString());
    EXPECT_EQ(s->GetLanguageFileName(), QStringLiteral("chinese"));
    EXPECT_EQ(s->GetLanguageFile(1), programFolder() + QStringLiteral("language/chinese"));
    EXPECT_EQ(s->GetAdminPassword(), QStringLiteral("731529"));
    int type = -1;
    QString page, longitude, latitude;
    // GetMapAddr fills each pointer it is given; later tests pass nullptr for the parts they do
    // not check.
    s->GetMapAddr(&type, &page, &longitude, &latitude);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(page, programFolder() + QStringLiteral("Map/google/gmap.html"));
    EXPECT_EQ(longitude, QStringLiteral("113.93428055555556"));
    EXPECT_EQ(latitude, QStringLiteral("22.553338888888891"));
    // No file was written by reading.
    EXPECT_FALSE(QFileInfo::exists(iniPath()));
}

// With no template present, a bad WNDNUM falls back to its default of 2, while a FILMMODE that is
// no number reads as 0. Leading digits count here, so WNDNUM=3x reads as 3, unlike MAP TYPE=1x in
// DamagedOrOutOfRangeValuesAreTheTemplates.
TEST_F(CSettingTest, LoadedValuesAndTheirLimits)
{
    struct Case {
        const char *file;
        int wndNum;
        int filmMode;
        int carTimeout;
    };

    // Each row varies one VIDEO key, so the other column shows that key's default: 1 for FILMMODE,
    // 2 for WNDNUM. Of the WNDNUM values tried, only 1 and 3 are kept.
    const Case cases[] = {
            {"WNDNUM=0\n", 2, 1, 2000},
            {"WNDNUM=1\n", 1, 1, 2000},
            {"WNDNUM=3\n", 3, 1, 2000},
            {"WNDNUM=4\n", 2, 1, 2000},
            {"WNDNUM=-1\n", 2, 1, 2000},
            {"FILMMODE=7\n", 2, 7, 2000},
            // A value that is no number reads as 0, not as the default.
            {"FILMMODE=abc\n", 2, 0, 2000},
            {"WNDNUM=3x\n", 3, 1, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each file also carries a [MAP] section after the varied [VIDEO] line, and CARTIMEOUT
        // from that section must still be read as 2000.
        writeSettings(QByteArray("[VIDEO]\n") + c.file +
                      "[MAP]\nCARTIMEOUT=" + QByteArray::number(c.carTimeout) + "\n");
        const auto s = load();
        EXPECT_EQ(s->m_nWndNum, c.wndNum);
        EXPECT_EQ(s->m_nFilmMode, c.filmMode);
        EXPECT_EQ(s->m_nCarTimeout, c.carTimeout);
    }
}

// Each setter is checked by reading the file right after it, with no separate save call, so every
// setter must write at once.
TEST_F(CSettingTest, SettersWriteAtOnce)
{
    const auto s = load();

    struct Case {
        const char *name;
        std::function<void()> set;
        const char16_t *section;
        const char16_t *key;
        int expected;
    };

    // Rows with an empty lambda check further keys written by the row before them, so the order of
    // rows matters. Traced: SetOsdPos(11, 12, 13) writes OSDLEFT 11, OSDTOP 12 and OSDPOS 13, so
    // its arguments are left, top, pos; SetMapType(1, 1, 0) writes TYPE 1, TRACKGPS 1 and FIXGPS
    // 0.
    const Case cases[] = {
            {"ShowMap", [&] { s->SetShowMap(0); }, u"VIDEO", u"ShowMap", 0},
            {"ShowCurve", [&] { s->SetShowCurve(0); }, u"VIDEO", u"ShowCurve", 0},
            {"ShowBar", [&] { s->SetShowBar(0); }, u"VIDEO", u"ShowBar", 0},
            {"Loop", [&] { s->SetLoop(0); }, u"VIDEO", u"LOOP", 0},
            {"MinPlayRate", [&] { s->SetMinPlayRate(-3); }, u"VIDEO", u"MINPLAYRATE", -3},
            {"ShowPicker", [&] { s->SetShowPicker(0); }, u"Picker", u"ShowPicker", 0},
            {"PasswordSave", [&] { s->SetPasswordSave(0); }, u"PASSWORD", u"SAVE", 0},
            {"CheakStat", [&] { s->SetCheakStat(7, 0); }, u"CHEAKSTAT", u"N7", 0},
            {"IoAlarm", [&] { s->SetIoAlarm(0); }, u"VIDEO", u"IOALARM", 0},
            {"Acc", [&] { s->SetAcc(1); }, u"VIDEO", u"ACC", 1},
            {"Driver", [&] { s->SetDriver(1); }, u"VIDEO", u"DRIVER", 1},
            {"LicenseNum", [&] { s->SetLicenseNum(1); }, u"VIDEO", u"LICENSENUM", 1},
            {"OsdPos left", [&] { s->SetOsdPos(11, 12, 13); }, u"VIDEO", u"OSDLEFT", 11},
            {"OsdPos top", [] {}, u"VIDEO", u"OSDTOP", 12},
            {"OsdPos pos", [] {}, u"VIDEO", u"OSDPOS", 13},
            {"AccOsdPos", [&] { s->SetAccOsdPos(21, 22, 23); }, u"VIDEO", u"ACCOSDTOP", 22},
            {"DriverOsdPos", [&] { s->SetDriverOsdPos(31, 32, 33); }, u"VIDEO", u"DRIVEROSDPOS",
             33},
            {"LicenseNumOsdPos", [&] { s->SetLicenseNumOsdPos(41, 42, 43); }, u"VIDEO",
             u"LICENSENUMOSDLEFT", 41},
            {"FilmMode", [&] { s->SetFilmMode(3); }, u"VIDEO", u"FILMMODE", 3},
            {"WndNum", [&] { s->SetWndNum(3); }, u"VIDEO", u"WNDNUM", 3},
            {"AutoChk", [&] { s->SetAutoChk(0); }, u"SYSTEM", u"AUTOCHK", 0},
            {"MapType", [&] { s->SetMapType(1, 1, 0); }, u"MAP", u"TYPE", 1},
            {"MapType track", [] {}, u"MAP", u"TRACKGPS", 1},
            {"MapType fix", [] {}, u"MAP", u"FIXGPS", 0},
            {"Watermark", [&] { s->SetWatermark(1); }, u"VIDEO", u"WATERMARK", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(fileInt(c.section, c.key), c.expected);
    }
    // The members that Load fills follow their setters.
    EXPECT_EQ(s->m_osdIoAlarm.nEnable, 0);
    // SetDriverOsdPos(31, 32, 33) put its third argument into nPos, matching DRIVEROSDPOS 33 in
    // the file.
    EXPECT_EQ(s->m_osdDriver.nPos, 33);
    EXPECT_EQ(s->m_osdLicenseNum.nTop, 42);
    EXPECT_EQ(s->m_nMapType, 1);
    EXPECT_EQ(s->m_nTrackGps, 1);
    EXPECT_EQ(s->m_nWndNum, 3);
    EXPECT_EQ(s->m_nAutoChk, 0);
    // SetCheakStat(7, 0) touches only N7; N8 keeps its default of 1.
    EXPECT_EQ(s->GetCheakStat(7), 0);
    EXPECT_EQ(s->GetCheakStat(8), 1);

    // A fresh load sees the same values.
    const auto again = load();
    // A second object reads what the first one wrote: ACC's left value is 21, the first argument
    // given to SetAccOsdPos.
    EXPECT_EQ(again->m_osdAcc.nLeft, 21);
    EXPECT_EQ(again->m_nFilmMode, 3);
    EXPECT_EQ(again->m_nWatermark, 1);
}

// A settings folder that cannot be written: every change holds for the running program, the user
// is told once which file could not be written, and the map position, handed over with every map
// update, is written only when it changed and not tried again once it could not be.
TEST_F(CSettingTest, AReadOnlySettingsFolderKeepsChangesForTheRunAndTellsOnce)
{
    // SetLoop(1) writes the file, so the stat calls below have a file to look at.
    const auto s = load();
    s->SetLoop(1);
    s->SetLongitudeLatitude(QStringLiteral("114.1"), QStringLiteral("22.5"));

    struct stat before {};

    ASSERT_EQ(::stat(iniPath().toUtf8().constData(), &before), 0);
    // The same position a second time must write nothing: the modification time must stay equal
    // down to the nanosecond.
    s->SetLongitudeLatitude(QStringLiteral("114.1"), QStringLiteral("22.5"));

    struct stat after {};

    ASSERT_EQ(::stat(iniPath().toUtf8().constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    const QString folder = configHome() + QStringLiteral("/player");
    ::chmod(folder.toUtf8().constData(), 0555);
    // The ASSERT inside makes sure the 0555 folder really refuses writes here; without that, every
    // expectation below would pass for the wrong reason.
    runUnprivileged(root(), [&] {
        ASSERT_NE(::access(folder.toUtf8().constData(), W_OK), 0);
        std::vector<QString> told;
        // Collects each file name the setting reports as not writable.
        s->SetUnwritableNotice([&](const QString &file) { told.push_back(file); });
        s->SetLoop(0);
        EXPECT_EQ(s->GetLoop(), 0);
        s->SetWndNum(3);
        s->SetShowMap(0);
        EXPECT_EQ(s->GetShowMap(), 0);
        // SaveLastFolder still reports success when only the value in memory could be kept, and
        // the getter returns it.
        EXPECT_TRUE(s->SaveLastFolder(QStringLiteral("/media/card/")));
        EXPECT_EQ(s->GetLastFolder(), QStringLiteral("/media/card/"));
        s->SetLongitudeLatitude(QStringLiteral("115.2"), QStringLiteral("23.6"));
        QString longitude;
        QString latitude;
        s->GetMapAddr(nullptr, nullptr, &longitude, &latitude);
        EXPECT_EQ(longitude, QStringLiteral("115.2"));
        EXPECT_EQ(latitude, QStringLiteral("23.6"));
        // Several setters and a new position all failed to write, yet exactly one notice came,
        // naming the settings file.
        EXPECT_EQ(told, std::vector<QString>{iniPath()});
        // The file still holds LOOP=1 from before the folder was locked.
        EXPECT_EQ(fileInt(u"VIDEO", u"LOOP"), 1);

        // Writable again: a later change is written, the position no more in this run.
        ::chmod(folder.toUtf8().constData(), 0755);
        // Once its write failed, the position is not tried again in this run: memory holds 116.3,
        // while the file keeps 114.1 even though the folder is writable again.
        s->SetLongitudeLatitude(QStringLiteral("116.3"), QStringLiteral("24.7"));
        s->GetMapAddr(nullptr, nullptr, &longitude, &latitude);
        EXPECT_EQ(longitude, QStringLiteral("116.3"));
        EXPECT_EQ(fileText(u"MAP", u"LONGITUDE"), QStringLiteral("114.1"));
        // LOOP is 0 in memory and 1 in the file. This call must write, and so must SetLoop(0)
        // after it, and neither may bring a second notice.
        s->SetLoop(1);
        EXPECT_EQ(fileInt(u"VIDEO", u"LOOP"), 1);
        s->SetLoop(0);
        EXPECT_EQ(fileInt(u"VIDEO", u"LOOP"), 0);
        EXPECT_EQ(s->GetLoop(), 0);
        EXPECT_EQ(told.size(), 1u);
    });
    ::chmod(folder.toUtf8().constData(), 0755);
}

// A save killed between writing its hidden copy and renaming it leaves the copy beside the
// settings: the next start removes it, and leaves those of writers that still run.
TEST_F(CSettingTest, AStartRemovesTheCopiesOfKilledSaves)
{
    writeSettings("[VIDEO]\nFILMMODE=5\n");
    // The hidden copies are named .Player.ini.<pid>-<n>. The copy carrying the ended child's id
    // must be removed, while the one carrying this process's parent, which is alive throughout the
    // test, must stay.
    const int child = tsr::test::endedProcessId();
    ASSERT_GT(child, 0);
    const QString folder = configHome() + QStringLiteral("/player/");
    const QString killed = folder + QStringLiteral(".Player.ini.%1-0").arg(child);
    const QString running = folder + QStringLiteral(".Player.ini.%1-4").arg(::getppid());
    writeText(killed, "[VIDEO]\nFILM");
    writeText(running, "[VIDEO]\nFILMMODE=6\n");

    // Neither the cut-off "FILM" in the killed copy nor FILMMODE=6 in the running one may reach
    // the loaded value, which stays the settings file's 5.
    EXPECT_EQ(load()->m_nFilmMode, 5);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(running));
}

// SetLang returns 1 and writes only when the value changes. LANG defaults to 1, so SetLang(1) on a
// fresh setting leaves no file at all.
TEST_F(CSettingTest, SetLangWritesOnlyAChange)
{
    const auto s = load();
    EXPECT_EQ(s->SetLang(1), 0);
    EXPECT_FALSE(QFileInfo::exists(iniPath())); // nothing written
    EXPECT_EQ(s->SetLang(2), 1);
    EXPECT_EQ(fileInt(u"LANGUAGE", u"LANG"), 2);
    EXPECT_EQ(s->SetLang(2), 0);
}

// A refused path changes neither the value in memory nor the file. The longest one accepted is 259
// characters ('/' and 258 'b'); 260 characters, or any line break, is refused.
TEST_F(CSettingTest, TextSettersRefuseWhatDoesNotFit)
{
    const auto s = load();
    const QString outputBefore = s->GetPath();
    EXPECT_FALSE(s->SetPath(QString(260, u'a')));
    EXPECT_FALSE(s->SetPath(QStringLiteral("/a\nb")));
    EXPECT_EQ(s->GetPath(), outputBefore);
    EXPECT_EQ(fileText(u"CONFIG", u"PATH"), QStringLiteral("<missing>"));

    const QString longest = u'/' + QString(258, u'b');
    EXPECT_TRUE(s->SetPath(longest));
    EXPECT_EQ(fileText(u"CONFIG", u"PATH"), longest);
    // Blanks at the ends and enclosing quotes survive the file.
    for (const QString &folder : {QStringLiteral(" /x y "), QStringLiteral("\"/q\"")}) {
        SCOPED_TRACE(folder.toStdString());
        // Blanks at both ends and surrounding quotes must come back unchanged through a fresh
        // load, so the writer has to keep them through the file's format.
        EXPECT_TRUE(s->SaveLastFolder(folder));
        EXPECT_EQ(load()->GetLastFolder(), folder);
    }
}

// An empty PATH, one that no longer exists, or one of 301 characters all give
// programFolder()/Output/, which load creates. An existing folder is used as written, with no
// slash added.
TEST_F(CSettingTest, OutputFolderFallsBackBelowTheProgramFolder)
{
    const QString removed = QString::fromStdString((root() / "gone").string());
    const QString tooLong = u'/' + QString(300, u'p');
    for (const QString &value : {QString(), removed, tooLong}) {
        SCOPED_TRACE(value.left(20).toStdString());
        writeSettings("[CONFIG]\nPATH=" + value.toUtf8() + "\n");
        const auto s = load();
        EXPECT_EQ(s->GetPath(), programFolder() + QStringLiteral("Output/"));
        EXPECT_TRUE(QFileInfo(s->GetPath()).isDir());
        // The file keeps its value.
        EXPECT_EQ(fileText(u"CONFIG", u"PATH"), value);
    }
    const QString existing = QString::fromStdString(root().string());
    writeSettings("[CONFIG]\nPATH=" + existing.toUtf8() + "\n");
    EXPECT_EQ(load()->GetPath(), existing);
}

// With the program folder read-only, Output cannot be made there, so load puts it under
// dataHome()/tessaro/ and creates it.
TEST_F(CSettingTest, AReadOnlyProgramFolderPutsTheOutputInThePerUserFolder)
{
    ::chmod(programFolder().toUtf8().constData(), 0555);
    runUnprivileged(root(), [&] {
        ASSERT_NE(::access(programFolder().toUtf8().constData(), W_OK), 0)
                << "the program folder must be read-only here";
        const auto s = load();
        EXPECT_EQ(s->GetPath(), dataHome() + QStringLiteral("/tessaro/Output/"));
        EXPECT_TRUE(QFileInfo(s->GetPath()).isDir());
    });
    ::chmod(programFolder().toUtf8().constData(), 0755);
}

TEST_F(CSettingTest, CommandLineNamesAFolderOrAFile)
{
    const QString folder = QString::fromStdString((root() / "card").string());
    const QString file = folder + QStringLiteral("/rec 1.264");
    const QString missing = folder + QStringLiteral("/none.avi");
    QDir().mkpath(folder);
    writeText(file, "x");

    struct Case {
        const char *name;
        QStringList arguments;
        QString openFolder;
        QString openFile;
    };

    // A trailing slash is dropped from a folder, a path that does not exist is taken as a file, an
    // empty argument is skipped, and only the first path that counts is used.
    const Case cases[] = {
            {"program only", {}, {}, {}},
            {"folder", {folder}, folder, {}},
            {"folder with trailing slash", {folder + u'/'}, folder, {}},
            {"file", {file}, {}, file},
            {"missing path counts as a file", {missing}, {}, missing},
            {"empty argument skipped", {QString(), folder}, folder, {}},
            {"later arguments ignored", {folder, file}, folder, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = load(c.arguments);
        EXPECT_EQ(s->GetOpenFolder(), c.openFolder);
        EXPECT_EQ(s->GetOpenFile(), c.openFile);
    }
}

// The folder's 0555 mode goes back to 0755 right after load, before the checks, so the
// expectations see what load decided while the folder was locked.
TEST_F(CSettingTest, AWriteProtectedFolderIsStillSearchedAsAFolder)
{
    const QString folder = QString::fromStdString((root() / "locked").string());
    QDir().mkpath(folder);
    ::chmod(folder.toUtf8().constData(), 0555);
    const auto s = load({folder});
    ::chmod(folder.toUtf8().constData(), 0755);
    EXPECT_EQ(s->GetOpenFolder(), folder);
    EXPECT_TRUE(s->GetOpenFile().isEmpty());
}

TEST_F(CSettingTest, SplitCommandLine)
{
    struct Case {
        const char *name;
        QString line;
        QStringList pieces;
    };

    // Only quoted pieces are split apart; unquoted text stays one piece even with a blank in it,
    // and an empty quoted piece yields nothing.
    const Case cases[] = {
            {"empty", QString(), {}},
            {"quoted program only", QStringLiteral("\"/opt/t/Tessaro\""), {"/opt/t/Tessaro"}},
            {"program and file",
             QStringLiteral("\"/opt/t/Tessaro\" \"/media/c/a b.avi\""),
             {"/opt/t/Tessaro", "/media/c/a b.avi"}},
            // The second blank starts the next piece, which is trimmed of quotes first.
            {"two blanks",
             QStringLiteral("\"/opt/t/Tessaro\"  \"/media/c\""),
             {"/opt/t/Tessaro", "\"/media/c"}},
            {"no quotes is one piece",
             QStringLiteral("/opt/t/Tessaro /media/c"),
             {"/opt/t/Tessaro /media/c"}},
            {"empty quoted piece dropped", QStringLiteral("\"/p\" \"\" \"/q\""), {"/p", "/q"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList pieces;
        CSetting::SplitCommandLine(c.line, pieces);
        EXPECT_EQ(pieces, c.pieces);
    }
}

// Load passes RGB16 to SetDDrawParam and then WATERMARK to SetVideoParam, in that order;
// SetWatermark(0) calls SetVideoParam again, for three calls in all.
TEST_F(CSettingTest, LoadHandsTheVideoSettingsToTheEngine)
{
    // g_engineCalls lives for the whole process, so it is cleared before each part that counts
    // calls.
    g_engineCalls.clear();
    m_engineCalls.SetDDrawParam = fakeDDraw;
    m_engineCalls.SetVideoParam = fakeVideo;
    writeSettings("[VIDEO]\nRGB16=5\nWATERMARK=1\n");
    const auto s = load();
    EXPECT_EQ(g_engineCalls, (std::vector<std::string>{"SetDDrawParam 5", "SetVideoParam 1"}));
    s->SetWatermark(0);
    EXPECT_EQ(g_engineCalls.back(), "SetVideoParam 0");
    EXPECT_EQ(g_engineCalls.size(), 3u);

    // Without engine calls set, loading works and calls nothing.
    m_engineCalls = {};
    g_engineCalls.clear();
    load();
    EXPECT_TRUE(g_engineCalls.empty());
}

// The question comes on a load with no path on the command line and AUTOCHK not 0 while some
// extension is not yet associated. Counting: no file gives 1, a folder argument keeps 1, AUTOCHK=0
// keeps 1, and AUTOCHK=1 gives 2.
TEST_F(CSettingTest, TheAssociationQuestionComesOnlyWhenItShould)
{
    int asked = 0;
    m_ask = [&] { ++asked; };
    load();
    EXPECT_EQ(asked, 1); // nothing associated yet

    const QString folder = QString::fromStdString(root().string());
    load({folder});
    EXPECT_EQ(asked, 1); // something named on the command line

    writeSettings("[SYSTEM]\nAUTOCHK=0\n");
    load();
    EXPECT_EQ(asked, 1);

    writeSettings("[SYSTEM]\nAUTOCHK=1\n");
    {
        const auto s = load();
        EXPECT_EQ(asked, 2);
        // The start-up question associates all but ".mdvx": the question comes again.
        for (const char *ext : {".264", ".avi", ".grec", ".h264", ".mdv"}) {
            s->SetFileRelation(QString::fromLatin1(ext), TRUE);
        }
    }
    load();
    EXPECT_EQ(asked, 3);
    // This load asks once more, making 4, before .mdvx is associated; the load after it finds all
    // six extensions associated and does not ask.
    load()->SetFileRelation(QStringLiteral(".mdvx"), TRUE);
    EXPECT_EQ(asked, 4);
    load();
    EXPECT_EQ(asked, 4);
}

// LANG=2 picks FILE2, so the english file is loaded. The combo names come from NAME2<n> for n from
// 1 to COUNT; the third, with no NAME23, comes out as "chinese", and current is LANG - 1 = 1.
TEST_F(CSettingTest, LanguageFileAndCombo)
{
    QDir().mkpath(programFolder() + QStringLiteral("language"));
    writeText(programFolder() + QStringLiteral("language/english"), "[STRING]\n10005=Player\n");
    writeSettings("[LANGUAGE]\nLANG=2\nCOUNT=3\nFILE2=english\nNAME21=Chinese\nNAME22=English\n");
    auto s = load();
    EXPECT_EQ(GetLanguage()->GetString(10005), QStringLiteral("Player"));
    EXPECT_TRUE(s->IsEnglish());
    QStringList names;
    int current = -2;
    s->FillLanguageCombo(&names, &current);
    EXPECT_EQ(names, (QStringList{"Chinese", "English", "chinese"}));
    EXPECT_EQ(current, 1);

    // COUNT=0 leaves the list empty and current at -1. FILE1=English has a capital E, and
    // IsEnglish does not take it for english.
    writeSettings("[LANGUAGE]\nCOUNT=0\nFILE1=English\n");
    s = load();
    s->FillLanguageCombo(&names, &current);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(current, -1);
    EXPECT_FALSE(s->IsEnglish()); // the comparison keeps letter case
}

// Settings that are damaged, empty or could not be made keep the language of the template in the
// program folder, not the defaults' Chinese.
TEST_F(CSettingTest, SettingsWithoutTheirLanguageKeepTheTemplatesLanguage)
{
    // Both language files exist, and the template picks english (LANG=1) out of two languages;
    // every damaged case below must land on english.
    QDir().mkpath(programFolder() + QStringLiteral("language"));
    writeText(programFolder() + QStringLiteral("language/english"), "[STRING]\n10005=Player\n");
    writeText(programFolder() + QStringLiteral("language/chinese"),
              "[STRING]\n10005=\xE6\x92\xAD\xE6\x94\xBE\xE5\x99\xA8\n");
    writeText(programFolder() + QStringLiteral("Player.ini"),
              "[LANGUAGE]\nLANG=1\nCOUNT=2\nFILE1=english\nFILE2=chinese\nNAME11=English\n"
              "NAME12=Simplified Chinese\n");
    // A fixed run of bytes, the same on every run, used as a settings file with no readable
    // sections.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 7919) >> 3);
    }

    struct Case {
        const char *name;
        std::function<void()> damage;
    };

    const QString folder = configHome() + QStringLiteral("/player");
    // Each case damages or replaces the user file, or the folder meant to hold it, before a fresh
    // load.
    const Case cases[] = {
            {"damaged", [&] { writeSettings(garbage); }},
            {"empty", [&] { writeSettings(""); }},
            {"garbage bytes as the language",
             [&] { writeSettings("[LANGUAGE]\nLANG=\xFF\x02\xC3(x\n"); }},
            {"a language beyond the count", [&] { writeSettings("[LANGUAGE]\nLANG=3\n"); }},
            // A pipe in place of the file: nothing waits on it, it reads as no settings.
            {"a pipe",
             [&] {
                 QFile::remove(iniPath());
                 ASSERT_EQ(::mkfifo(iniPath().toUtf8().constData(), 0600), 0);
             }},
            // The settings folder is a file: no settings file can be made, the template is not
            // copied.
            {"not made",
             [&] {
                 QDir(folder).removeRecursively();
                 writeText(folder, "not a folder");
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const auto s = load();
        EXPECT_EQ(s->GetLanguageFileName(), QStringLiteral("english"));
        EXPECT_TRUE(s->IsEnglish());
        EXPECT_EQ(GetLanguage()->GetString(10005), QStringLiteral("Player"));
        QStringList names;
        int current = -1;
        s->FillLanguageCombo(&names, &current);
        EXPECT_EQ(names, (QStringList{"English", "Simplified Chinese"}));
        EXPECT_EQ(current, 0);
    }
    // A language the user chose stays theirs.
    QFile::remove(folder);
    QFile::remove(iniPath());
    // Only LANG=2 is in the user file; it is taken as the user's choice, and the chinese file's
    // text for 10005 is loaded.
    writeSettings("[LANGUAGE]\nLANG=2\n");
    EXPECT_EQ(load()->GetLanguageFileName(), QStringLiteral("chinese"));
    EXPECT_EQ(GetLanguage()->GetString(10005), QStringLiteral("\u64AD\u653E\u5668"));
}

// A value that is damaged (garbage, not a whole number, beyond an int) or out of its range, and a
// title the file lacks, are the template's: the program keeps its title and a map it can draw
// (a known type, centred on a position).
TEST_F(CSettingTest, DamagedOrOutOfRangeValuesAreTheTemplates)
{
    // The template that damaged values fall back to: TYPE=2 and a title.
    writeText(programFolder() + QStringLiteral("Player.ini"),
              "[MAP]\nTYPE=2\n[APP]\ntitle=Fleet player\n");

    struct Case {
        std::string file;
        int mapType;
        const char *title;
    };

    // 4294967297 is 2^32 + 1; cut to 32 bits it would read as 1, a valid type, so the value must
    // be refused as a whole. Types 10 and -1 are out of range while 9 and 0 are kept, a
    // 300-character title is refused, and an empty title that is present stays empty.
    const Case cases[] = {
            {"[MAP]\nTYPE=99999999999\n", 2, "Fleet player"},
            {"[MAP]\nTYPE=4294967297\n", 2, "Fleet player"},
            {"[MAP]\nTYPE=10\n", 2, "Fleet player"},
            {"[MAP]\nTYPE=-1\n", 2, "Fleet player"},
            {"[MAP]\nTYPE=1x\n", 2, "Fleet player"},
            {"[MAP]\nTYPE=\xFF\xFE\n", 2, "Fleet player"},
            {"[MAP]\nTYPE=\n[APP]\nother=1\n", 2, "Fleet player"},
            {"[APP]\ntitle=" + std::string(300, 't') + "\n", 2, "Fleet player"},
            // Sound values are the user's.
            {"[MAP]\nTYPE=9\n[APP]\ntitle=Mine\n", 9, "Mine"},
            {"[MAP]\nTYPE=0\n[APP]\ntitle=\n", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        writeSettings(QByteArray::fromStdString(c.file));
        const auto s = load();
        EXPECT_EQ(s->m_nMapType, c.mapType);
        EXPECT_EQ(s->GetTitle(), QString::fromUtf8(c.title));
    }
    // The map's centre too: one that is no position is the template's.
    writeText(programFolder() + QStringLiteral("Player.ini"),
              "[MAP]\nLONGITUDE=16.37\nLATITUDE=48.2\n");
    // Text, a longitude past 180, a latitude past -90, nan and inf are all refused, and each
    // brings back the template's position.
    for (const char *file :
         {"[MAP]\nLONGITUDE=east\nLATITUDE=\xFF\xFE\n", "[MAP]\nLONGITUDE=181\nLATITUDE=-90.5\n",
          "[MAP]\nLONGITUDE=nan\nLATITUDE=inf\n"}) {
        SCOPED_TRACE(file);
        writeSettings(file);
        QString longitude, latitude;
        load()->GetMapAddr(nullptr, nullptr, &longitude, &latitude);
        EXPECT_EQ(longitude, QStringLiteral("16.37"));
        EXPECT_EQ(latitude, QStringLiteral("48.2"));
    }
    writeSettings("[MAP]\nLONGITUDE=-0.5\nLATITUDE=51.48\n");
    QString longitude, latitude;
    load()->GetMapAddr(nullptr, nullptr, &longitude, &latitude);
    EXPECT_EQ(longitude, QStringLiteral("-0.5"));
    EXPECT_EQ(latitude, QStringLiteral("51.48"));

    // A template that is no better leaves the defaults.
    writeText(programFolder() + QStringLiteral("Player.ini"), "[MAP]\nTYPE=77\n");
    // The template's TYPE=77 is just as invalid, so the built-in defaults win: type 0 and no
    // title.
    writeSettings("[MAP]\nTYPE=99999999999\n");
    const auto s = load();
    EXPECT_EQ(s->m_nMapType, 0);
    EXPECT_EQ(s->GetTitle(), QString());
}

// TYPE=0 with no ADDR gives the bundled Map/google/gmap.html page. Any other type without a page,
// or a page that does not exist, gives the program folder; a page that exists is used as written.
TEST_F(CSettingTest, MapPage)
{
    const QString page = QString::fromStdString((root() / "map.html").string());
    writeText(page, "<html/>");

    struct Case {
        const char *name;
        QByteArray file;
        QString expected;
    };

    const Case cases[] = {
            {"web map without page", "[MAP]\nTYPE=0\n",
             programFolder() + QStringLiteral("Map/google/gmap.html")},
            {"other map without page", "[MAP]\nTYPE=1\n", programFolder()},
            {"page that does not exist", "[MAP]\nTYPE=1\nADDR=/no/such.html\n", programFolder()},
            {"existing page", "[MAP]\nTYPE=0\nADDR=" + page.toUtf8() + "\n", page},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.file);
        QString got;
        load()->GetMapAddr(nullptr, &got, nullptr, nullptr);
        EXPECT_EQ(got, c.expected);
    }
    auto s = load();
    // A position set in this run is what GetMapAddr reports at once.
    s->SetLongitudeLatitude(QStringLiteral("8.5"), QStringLiteral("47.25"));
    QString longitude, latitude;
    s->GetMapAddr(nullptr, nullptr, &longitude, &latitude);
    EXPECT_EQ(longitude, QStringLiteral("8.5"));
    EXPECT_EQ(latitude, QStringLiteral("47.25"));
}

// Every integer the settings offer, in a fixed order, for comparing two settings files.
std::vector<int> allIntegers(CSetting &s)
{
    // Getter results and public members, in a fixed order, so two settings compare with a single
    // vector equality.
    std::vector<int> v = {s.GetShowMap(),
                          s.GetShowCurve(),
                          s.GetShowBar(),
                          s.GetShowAlarmType(),
                          s.GetShowTimeChannel(),
                          s.GetLoop(),
                          s.GetMinPlayRate(),
                          s.GetShowPicker(),
                          s.GetHidePicker(),
                          s.GetTowFrameDifTime(),
                          s.GetPasswordSave(),
                          s.GetAutoChk(),
                          s.m_nCarTimeout,
                          s.m_nMapType,
                          s.m_nFixGps,
                          s.m_nTrackGps,
                          s.m_nRgb16,
                          s.m_nWatermark,
                          s.m_nFilmMode,
                          s.m_nWndNum};
    // The twelve CHEAKSTAT entries, N1 to N12.
    for (int i = 1; i <= 12; ++i) {
        v.push_back(s.GetCheakStat(i));
    }
    for (const OSD_SETTING *osd :
         {&s.m_osdIoAlarm, &s.m_osdAcc, &s.m_osdDriver, &s.m_osdLicenseNum}) {
        v.insert(v.end(), {osd->nEnable, osd->nPos, osd->nTop, osd->nLeft});
    }
    return v;
}

// Loading the template that ships with the program must give the same integers, map centre, output
// path and password as loading with no file at all.
TEST_F(CSettingTest, TheBuiltTemplateHoldsTheProgramDefaults)
{
    const auto fromDefaults = load();
    const std::vector<int> defaults = allIntegers(*fromDefaults);
    int type = -1;
    QString page, longitude, latitude;
    fromDefaults->GetMapAddr(&type, &page, &longitude, &latitude);

    const QString built = QStringLiteral(TSR_TEST_BIN_DIR "/Player.ini");
    ASSERT_TRUE(QFileInfo::exists(built));
    writeText(programFolder() + QStringLiteral("Player.ini"), readAll(built));
    const auto fromTemplate = load();
    // The first start copies the shipped template byte for byte into the user's settings.
    ASSERT_EQ(readAll(iniPath()), readAll(built));
    EXPECT_EQ(allIntegers(*fromTemplate), defaults);
    QString templateLongitude, templateLatitude;
    fromTemplate->GetMapAddr(nullptr, nullptr, &templateLongitude, &templateLatitude);
    EXPECT_EQ(templateLongitude, longitude);
    EXPECT_EQ(templateLatitude, latitude);
    EXPECT_EQ(fromTemplate->GetPath(), fromDefaults->GetPath());
    EXPECT_EQ(fromTemplate->GetAdminPassword(), fromDefaults->GetAdminPassword());
    // No title of a maker: the program's name in the chosen language stands.
    EXPECT_EQ(fromTemplate->GetTitle(), QString());
    // The template offers both language files of the program folder, English first.
    QStringList names;
    int current = -1;
    fromTemplate->FillLanguageCombo(&names, &current);
    EXPECT_EQ(names, (QStringList{"English", "Simplified Chinese"}));
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(fromTemplate->IsEnglish());
    // Both language files the template names must exist in the built language folder.
    for (const int n : {1, 2}) {
        const QString file = fromTemplate->GetLanguageFile(n);
        const QString name = file.mid(file.lastIndexOf(u'/') + 1);
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral(TSR_TEST_BIN_DIR "/language/") + name))
                << name.toStdString();
    }
}

// GetSetting returns the same pointer until ReleaseSetting; after that, a call gives a non-null
// object again, and the last release leaves none for later tests.
TEST_F(CSettingTest, SingletonAccessor)
{
    CSetting *first = GetSetting();
    EXPECT_EQ(GetSetting(), first);
    ReleaseSetting();
    CSetting *second = GetSetting();
    EXPECT_NE(second, nullptr);
    ReleaseSetting();
}

} // namespace
} // namespace tsr::test
