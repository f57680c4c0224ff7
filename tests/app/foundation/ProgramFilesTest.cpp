/*
 * Checks the program's language and style files and the tools that build them. One test scans the
 * app sources for every text id and asks both built language files for each. The others run the
 * two generator tools on small tables written under the test root, either reading back what they
 * wrote or expecting exit code 1. The last test reads the built style file through the port
 * layer's profile calls.
 */
#include "CLanguage.h"
#include "foundation_env.h"
#include "run_tool.h"
#include "winport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tsr::test {
namespace {

// A file name such as english is appended directly to this folder, so the trailing slash is
// needed.
const QString kBuiltLanguages = QStringLiteral(TSR_TEST_BIN_DIR "/language/");

class ProgramFilesTest : public FoundationTest {};

TEST_F(ProgramFilesTest, EveryIdTheCodeUsesIsInBothFiles)
{
    // Ids are gathered from every source below src/app, so a text used anywhere in the app but
    // absent from either file fails here.
    const std::vector<int> ids = textIdsUsedBelow(TSR_TEST_SOURCE_DIR "/src/app");
    for (const char *name : {"english", "chinese"}) {
        SCOPED_TRACE(name);
        CLanguage language;
        // LoadFile gives 1 on success. An ASSERT ends the whole test, not just this language,
        // because a file that does not load would fail every id.
        ASSERT_EQ(language.LoadFile(kBuiltLanguages + QString::fromLatin1(name)), 1);
        // Asked of the file itself: the built-in English texts would hide a missing one.
        QString text;
        for (const int id : ids) {
            EXPECT_EQ(language.FindString(id, text), 1) << "text " << id << " is missing";
        }
        // The texts every dialog and message box shows are there in any case.
        for (const int id : {10001, 10003, 10005}) {
            EXPECT_EQ(language.FindString(id, text), 1) << "text " << id << " is missing";
        }
    }
}

TEST_F(ProgramFilesTest, TheScanFindsIdsWrittenInAnyOfTheThreeForms)
{
    const auto folder = root() / "code";
    std::filesystem::create_directories(folder / "sub");
    // The GetString call has blanks inside its parentheses. In b.h, one folder down, the plain 42
    // and the GetString whose argument is a name do not count.
    writeText(QString::fromStdString((folder / "a.cpp").string()),
              "caption = LangText(10701);\nm->GetString( 20106 );\ntsr::LanguageText(11101);\n");
    writeText(QString::fromStdString((folder / "sub/b.h").string()),
              "const int ids[] = {TEXT_ID(10655), 42};\nGetString(id);\n");
    // The same kind of call in a .txt file is not scanned, so 10002 must not appear.
    writeText(QString::fromStdString((folder / "c.txt").string()), "LangText(10002)\n");
    // The result is ascending, not in the order found: 10655 from b.h comes before 10701 from
    // a.cpp.
    EXPECT_EQ(textIdsUsedBelow(folder), (std::vector<int>{10655, 10701, 11101, 20106}));
}

TEST_F(ProgramFilesTest, TheGeneratorWritesBothFilesFromTheTable)
{
    const QString table = QString::fromStdString((root() / "texts.tsv").string());
    // Rows are id, English, Chinese and a note, separated by tabs. The comment and the blank line
    // are skipped, and the rows are out of id order.
    writeText(table, "# comment\n\n20001\tSecond\t\xE7\xAC\xAC\xE4\xBA\x8C\tsomewhere\n"
                     "10001\tFirst\t\xE7\xAC\xAC\xE4\xB8\x80\tsomewhere else\n");
    const auto out = root() / "out";
    std::filesystem::create_directories(out);
    const ToolResult result = runTool(
            {TSR_TEST_TOOLS_DIR "/tsr_make_language_files", table.toStdString(), out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const QByteArray english = readAll(QString::fromStdString((out / "english").string()));
    // The English file lists its texts under [STRING] sorted by id, so 10001 is written first even
    // though it is second in the table.
    EXPECT_TRUE(english.endsWith("[STRING]\n10001=First\n20001=Second\n"));
    CLanguage language;
    ASSERT_EQ(language.LoadFile(QString::fromStdString((out / "chinese").string())), 1);
    EXPECT_EQ(language.GetString(20001), QStringLiteral("第二"));
}

TEST_F(ProgramFilesTest, TheGeneratorRefusesAFaultyTable)
{
    struct Case {
        const char *name;
        QByteArray table;
    };

    // Each row breaks one rule of the table, and an empty table is refused too.
    const Case cases[] = {
            {"id twice", "10001\tA\tB\tx\n10001\tC\tD\tx\n"},
            {"leading zero", "010001\tA\tB\tx\n"},
            {"id not a number", "1000a\tA\tB\tx\n"},
            {"missing Chinese text", "10001\tA\t\tx\n"},
            {"missing where", "10001\tA\tB\t\n"},
            {"three fields", "10001\tA\tB\n"},
            {"too long", "10001\t" + QByteArray(259, 'a') + "\tB\tx\n"},
            {"blank at the end", "10001\tA \tB\tx\n"},
            {"enclosed in quotes", "10001\t\"A\"\tB\tx\n"},
            {"not UTF-8", "10001\tA\t\xFF\tx\n"},
            {"empty table", "# nothing\n"},
    };
    const QString table = QString::fromStdString((root() / "bad.tsv").string());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeText(table, c.table);
        const ToolResult result = runTool({TSR_TEST_TOOLS_DIR "/tsr_make_language_files",
                                           table.toStdString(), root().string()});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // A refused table leaves no english file in the output folder.
        EXPECT_FALSE(std::filesystem::exists(root() / "english"));
    }
}

TEST_F(ProgramFilesTest, TheIniGeneratorKeepsTableOrderAndRefusesDuplicates)
{
    const QString table = QString::fromStdString((root() / "t.tsv").string());
    const std::string out = (root() / "out.ini").string();
    // Sections keep the order of their first row, and section b's row joins [B], so section names
    // match regardless of case. An empty value is written as k=.
    writeText(table, "# c\nB\tk1\tv1\nA\tk\t\nb\tk2\tv 2\n");
    ToolResult result = runTool({TSR_TEST_TOOLS_DIR "/tsr_make_ini", table.toStdString(), out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readAll(QString::fromStdString(out)), QByteArray("[B]\nk1=v1\nk2=v 2\n\n[A]\nk=\n"));

    // Each of these is refused: k and K under A and a (a duplicate when case is ignored), a key
    // with a blank, a quoted value, and a row without a value field.
    for (const QByteArray &bad : {QByteArray("A\tk\t1\na\tK\t2\n"), QByteArray("A\tk k\t1\n"),
                                  QByteArray("A\tk\t\"1\"\n"), QByteArray("A\tk\n")}) {
        SCOPED_TRACE(bad.toStdString());
        writeText(table, bad);
        result = runTool({TSR_TEST_TOOLS_DIR "/tsr_make_ini", table.toStdString(), out});
        EXPECT_EQ(result.exitCode, 1);
    }
}

TEST_F(ProgramFilesTest, TheBuiltStyleFileNamesTheDefaultStyle)
{
    const QString path = QStringLiteral(TSR_TEST_BIN_DIR "/UIStyle.ini");
    ASSERT_TRUE(QFileInfo::exists(path));
    const QByteArray narrow = path.toUtf8();
    // The default of -1 makes a missing key fail this check rather than read as 0.
    EXPECT_EQ(GetPrivateProfileIntA("CONFIG", "UI_STYLE", -1, narrow.constData()), 0u);
    char folder[260];
    GetPrivateProfileStringA("STYLE0", "FOLDER", "", folder, sizeof folder, narrow.constData());
    EXPECT_STREQ(folder, "Default");
}

} // namespace
} // namespace tsr::test
