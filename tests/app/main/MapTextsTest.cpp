// Texts of the map: direction sectors, speeds, event type names, coordinates by map type and the
// popups of the vehicle, with the English language file of the build.

#include "CLanguage.h"
#include "CSetting.h"
#include "TempDir.h"
#include "fake_orvenil.h"
#include "map_texts.h"
#include "ui_test_support.h"

#include <QTextDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace mapfake = tsr::test::map;
using tsr::test::ProgramFolder;

namespace {

// Fixture that resets the fake library, loads the English texts and starts with map type 0 and no
// correction, using a Player.ini in a temporary folder.
class MapTexts : public testing::Test {
protected:
    MapTexts()
    {
        mapfake::reset();
        GetLanguage()->LoadFile(ProgramFolder() + QStringLiteral("language/english"));
        GetSetting()->m_strIniFile = QString::fromStdString((m_dir.path() / "Player.ini").string());
        GetSetting()->m_nMapType = 0;
        GetSetting()->m_nFixGps = 0;
    }

    ~MapTexts() override
    {
        GetSetting()->m_strIniFile.clear();
        GetSetting()->m_nMapType = 0;
        GetSetting()->m_nFixGps = 0;
    }

    tsr::test::TempDir m_dir;
};

// A valid fix whose speed (4567), unit (1) and course (0) can each be replaced by a case.
QUILLON_GPSINFO fix(double longitude, double latitude, int speed = 4567, int unit = 1,
                    int course = 0)
{
    QUILLON_GPSINFO g{};
    g.nValid = 1;
    g.nSpeedUnit = unit;
    g.wCourse = static_cast<WORD>(course);
    g.wSpeed = static_cast<WORD>(speed);
    g.dLongitude = longitude;
    g.dLatitude = latitude;
    return g;
}

} // namespace

TEST_F(MapTexts, DirectionSectorsTurnEvery45DegreesFromNorth)
{
    // Sectors are 45 degrees wide and centred on their direction. Sector 0 covers 338 to 22 and
    // sector 1 starts at 23; 405 is 45 degrees past a full turn and lands in 1, and 65535 expects
    // 0.
    const struct {
        int degrees;
        int sector;
    } cases[] = {{0, 0},   {22, 0},  {23, 1},  {67, 1},  {68, 2},  {180, 4},
                 {337, 7}, {338, 0}, {359, 0}, {360, 0}, {405, 1}, {65535, 0}};

    for (const auto &c : cases) {
        EXPECT_EQ(DirectionSector(c.degrees), c.sector) << c.degrees;
    }
    // 338 and 337 lie on either side of the edge of the north sector.
    EXPECT_EQ(DirectionText(338), QStringLiteral("North"));
    EXPECT_EQ(DirectionText(337), QStringLiteral("North-west"));
    EXPECT_EQ(DirectionText(90), QStringLiteral("East"));
}

TEST_F(MapTexts, SpeedTextsShowTenthsAndMilesOnlyForUnitTwo)
{
    // The input is in tenths, so 456 reads 45.6. Only unit 2 gives mp/h; any other unit, even 0 or
    // 7, gives km/h.
    const struct {
        int tenths;
        int unit;
        const char *text;
    } cases[] = {
            {456, 1, "45.6 km/h"},
            // Some recorders write 0 for km/h: still km/h.
            {456, 0, "45.6 km/h"},
            {456, 2, "45.6 mp/h"},
            {456, 7, "45.6 km/h"},
            {0, 1, "0.0 km/h"},
            {-5, 1, "-0.5 km/h"},
            {-3276, 2, "-327.6 mp/h"},
    };

    for (const auto &c : cases) {
        EXPECT_EQ(FormatSpeed(c.tenths, c.unit).toStdString(), c.text) << c.tenths << " " << c.unit;
    }
}

TEST_F(MapTexts, EventTypesAreNamedByCode)
{
    // An empty name on 1003 or 1008 gives I/O_n, while 1001 uses the given name. 1009 and 1016
    // read Alarm even with a name, and 1017 to 1020 have their own names. 1000, 1021 and -1 fall
    // back to Alarm.
    const struct {
        int code;
        const char *name;
        const char *text;
    } cases[] = {
            {1003, "", "I/O_3Alarm"}, {1001, "Door", "DoorAlarm"}, {1008, "", "I/O_8Alarm"},
            {1009, "Door", "Alarm"},  {1016, "", "Alarm"},         {1017, "", "Emergency"},
            {1018, "", "Over speed"}, {1019, "", "Collision"},     {1020, "", "Motion"},
            {1000, "Door", "Alarm"},  {1021, "", "Alarm"},         {-1, "", "Alarm"},
    };

    for (const auto &c : cases) {
        EXPECT_EQ(EventTypeText(c.code, QString::fromUtf8(c.name)).toStdString(), c.text) << c.code;
    }
}

TEST_F(MapTexts, CoordinatesFollowTheMapTypeAndItsCorrection)
{
    // libraryAnswer is what the fake returns for a correction or conversion. result is the
    // expected return value, and "old" means the texts are left untouched.
    struct Case {
        const char *name;
        int type;
        int fixGps;
        int libraryAnswer;
        QUILLON_GPSINFO gps;
        int result;
        const char *longitude;
        const char *latitude;
        const char *call; // the library call made, or ""
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QUILLON_GPSINFO noFix = fix(113.5, 22.5);
    noFix.nValid = 0;
    // In these expectations the correction moves both values by 0.001 and the conversion by 0.002,
    // so each text shows which call made it. Type 1 stays raw even with correction on, and type 3
    // converts even with correction off.
    const std::vector<Case> cases = {
            {"raw for type 1", 1, 1, 0, fix(113.5, -22.25), 1, "113.5000000", "-22.2500000", ""},
            {"type 0 without correction", 0, 0, 0, fix(113.5, 22.5), 1, "113.5000000", "22.5000000",
             ""},
            {"type 0 corrected", 0, 1, 0, fix(113.5, 22.5), 1, "113.5010000", "22.5010000",
             "MAP_FixGps"},
            {"type 3 converted", 3, 0, 0, fix(113.5, 22.5), 1, "113.5020000", "22.5020000",
             "MAP_ConvertGps"},
            {"a refused conversion keeps the raw texts", 3, 0, -1, fix(113.5, 22.5), 1,
             "113.5000000", "22.5000000", "MAP_ConvertGps"},
            {"a refused correction keeps the raw texts", 0, 1, -1, fix(-0.125, 51.5), 1,
             "-0.1250000", "51.5000000", "MAP_FixGps"},
            {"no fix", 3, 1, 0, noFix, 0, "old", "old", ""},
            {"no place on earth", 0, 1, 0, fix(nan, 22.5), 0, "old", "old", ""},
            {"beyond the poles", 0, 0, 0, fix(113.5, 91.0), 0, "old", "old", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mapfake::reset();
        mapfake::answers().convert = c.libraryAnswer;
        GetSetting()->m_nMapType = c.type;
        GetSetting()->m_nFixGps = c.fixGps;
        QString longitude = QStringLiteral("old");
        QString latitude = QStringLiteral("old");
        // A return of 1 means both texts were written with seven decimals; 0 leaves them as they
        // were, with no library call.
        EXPECT_EQ(GpsToMapText(c.gps, &longitude, &latitude), c.result);
        EXPECT_EQ(longitude.toStdString(), c.longitude);
        EXPECT_EQ(latitude.toStdString(), c.latitude);
        const std::vector<mapfake::Call> calls = mapfake::calls();
        if (c.call[0] == '\0') {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].name, c.call);
        }
    }
    // The conversion goes from plain degrees (0) to the map's system (2).
    mapfake::reset();
    GetSetting()->m_nMapType = 3;
    QString longitude;
    QString latitude;
    GpsToMapText(fix(1.0, 2.0), &longitude, &latitude);
    const std::vector<mapfake::Call> convert = mapfake::callsOf("MAP_ConvertGps");
    ASSERT_EQ(convert.size(), 1u);
    // Both coordinates are sent with seven decimals, as in the texts.
    EXPECT_EQ(convert[0].args, (std::vector<std::string>{"0", "1.0000000", "2.0000000", "2"}));
}

TEST_F(MapTexts, VehiclePopupHasItsRowsInOrderWithEscapedTexts)
{
    struct Case {
        const char *name;
        QUILLON_GPSINFO gps;
        QUILLON_IOINFO io;
        const char *extra;
        std::string popup;
    };

    const auto row = [](const std::string &label, const std::string &value) {
        return "<span class ='b'>" + label + ":</span>" + value + "<br/>";
    };
    const SYSTEMTIME time{2015, 1, 5, 9, 8, 7, 6, 0};
    // This combination expects the state row "ACC ON,Door open,Brake,Left turn".
    QUILLON_IOINFO ignitionOn{};
    ignitionOn.bAcc = 1;
    ignitionOn.bState = 1;
    ignitionOn.bBits = 0x03;
    QUILLON_IOINFO unknown{};
    // An ACC value of 0xFF expects no ACC entry at all, so only Left turn is left.
    unknown.bAcc = 0xFF;
    unknown.bBits = 0x02;
    QUILLON_IOINFO withDirection{};
    // This flag adds the direction after the speed; course 337 gives "(North-west)".
    withDirection.reserved1[2] = 1;
    const std::string where = row("Position", "113.5000000, 22.5000000");
    // Each popup is six rows followed by "&nbsp;". With unit 2, 4567 becomes 45.00 mp/h, and the
    // driver text is HTML-escaped.
    const std::vector<Case> cases = {
            {"km/h, every state", fix(113.5, 22.5, 4567, 1), ignitionOn, "Li Lei",
             row("Time", "2015-01-09 08:07:06") + row("Speed", "45.60 km/h") +
                     row("Driver", "Li Lei") + where + row("Alarm", "") +
                     row("State", "ACC ON,Door open,Brake,Left turn") + "&nbsp;"},
            {"miles per hour drop the tenths", fix(113.5, 22.5, 4567, 2), unknown, "",
             row("Time", "2015-01-09 08:07:06") + row("Speed", "45.00 mp/h") + row("Driver", "") +
                     where + row("Alarm", "") + row("State", "Left turn") + "&nbsp;"},
            {"direction shown, texts escaped", fix(113.5, 22.5, 4567, 0, 337), withDirection,
             "<b>Tom & \"Jerry\"</b>",
             row("Time", "2015-01-09 08:07:06") + row("Speed", "45.60 km/h(North-west)") +
                     row("Driver", "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;") + where +
                     row("Alarm", "") + row("State", "ACC OFF") + "&nbsp;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VehiclePopupText(c.gps, c.io, time, QString::fromUtf8(c.extra)).toStdString(),
                  c.popup);
    }
}

TEST_F(MapTexts, ReportPopupShowsTheGivenRowsThatFit)
{
    const auto row = [](const std::string &label, const std::string &value) {
        return "<span class='b'>" + label + ":</span>" + value + "<br/>";
    };
    // The arguments are time, position and speed, and each empty one leaves out its row.
    EXPECT_EQ(ReportPopupText(QStringLiteral("2015-01-09 08:07:06"), QString(),
                              QStringLiteral("45.6 km/h"))
                      .toStdString(),
              row("Time", "2015-01-09 08:07:06") + row("Speed", "45.6 km/h"));
    EXPECT_EQ(ReportPopupText(QString(), QStringLiteral("a<b"), QString()).toStdString(),
              row("Position", "a&lt;b"));
    // With all three texts empty the popup is empty.
    EXPECT_TRUE(ReportPopupText(QString(), QString(), QString()).isEmpty());
    // A row that would pass its length is left out whole, the others stay.
    const QString longText(300, QLatin1Char('x'));
    EXPECT_EQ(ReportPopupText(longText, QString(), QStringLiteral("1.0 km/h")).toStdString(),
              row("Speed", "1.0 km/h"));
    // Escaping counts: 60 ampersands become 300 characters.
    const QString ampersands(60, QLatin1Char('&'));
    // With its only row dropped the popup is empty.
    EXPECT_EQ(ReportPopupText(ampersands, QString(), QString()), QString());
}

TEST_F(MapTexts, RecordFieldsEndAtTheirLength)
{
    char full[20];
    // The field fills its whole array, so the text ends at the array's size: 20 letters.
    std::memset(full, 'A', sizeof full); // no terminator
    EXPECT_EQ(tsr::recordFieldText(full), QString(20, QLatin1Char('A')));
    // A terminated UTF-8 field ends at its terminator.
    char plate[20] = "粤B 12345";
    EXPECT_EQ(tsr::recordFieldText(plate), QStringLiteral("粤B 12345"));
}

TEST_F(MapTexts, ThePopupShownAsRichTextReadsAsItsTexts)
{
    QUILLON_IOINFO io{};
    io.bAcc = 1;
    // The driver text carries markup, which the escaping must turn into literal text when the
    // popup is shown as rich text.
    const QString popup =
            VehiclePopupText(fix(113.5, 22.5), io, SYSTEMTIME{2015, 1, 5, 9, 8, 7, 6, 0},
                             QStringLiteral("<i>Tom</i> & <br/>Jerry"));
    QTextDocument document;
    document.setHtml(popup);
    // Line breaks come out as line separators, the closing non-breaking space as a space.
    EXPECT_EQ(document.toPlainText().replace(QChar(0x2028), QLatin1Char('\n')).toStdString(),
              std::string("Time:2015-01-09 08:07:06\nSpeed:45.60 km/h\n"
                          "Driver:<i>Tom</i> & <br/>Jerry\nPosition:113.5000000, 22.5000000\n"
                          "Alarm:\nState:ACC ON\n "));
}
