// Paths carried with every byte of the file system's name: the round trip of any byte string,
// the shown form, and the command line and folder checks that act on the bytes.
#include "CSetting.h"
#include "foundation_env.h"
#include "path_bytes.h"

#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tsr::test {
namespace {

TEST(PathBytes, EveryByteStringComesBackUnchanged)
{
    const struct {
        const char *name;
        std::string bytes;
        QString shown;
    } cases[] = {
            {"ascii", "/card/1_20150109.avi", QStringLiteral("/card/1_20150109.avi")},
            {"chinese and a line feed", "/c/\xe4\xb8\xad\xe6\x96\x87 x\n.avi",
             QStringLiteral("/c/中文 x\\n.avi")},
            {"a byte that starts nothing", "/c/x\xff.avi", QStringLiteral("/c/x\\xff.avi")},
            {"the replacement character itself", "/c/x\xef\xbf\xbd.avi",
             QStringLiteral("/c/x\uFFFD.avi")},
            {"overlong slash", "/c/\xc0\xaf", QStringLiteral("/c/\\xc0\\xaf")},
            {"encoded surrogate", "/c/\xed\xa0\x80", QStringLiteral("/c/\\xed\\xa0\\x80")},
            {"past U+10FFFF", "/c/\xf4\x90\x80\x80", QStringLiteral("/c/\\xf4\\x90\\x80\\x80")},
            {"cut sequence at the end", "/c/\xe4\xb8", QStringLiteral("/c/\\xe4\\xb8")},
            {"four-byte character", "/c/\xf0\x9f\x9a\x97", QStringLiteral("/c/\U0001F697")},
            {"latin-1 name", "/c/caf\xe9.avi", QStringLiteral("/c/caf\\xe9.avi")},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathFromBytes(c.bytes);
        EXPECT_EQ(PathBytes(path).toStdString(), c.bytes);
        EXPECT_EQ(ShownPath(path), c.shown);
    }
    // A byte that is not text and the character shown for it are two names.
    EXPECT_NE(PathFromBytes(std::string("x\xff")), PathFromBytes(std::string("x\xef\xbf\xbd")));
    // A lone surrogate typed by hand stands for no byte.
    EXPECT_EQ(PathBytes(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
}

class PathBytesFiles : public FoundationTest {};

// The command line as the program takes it from argv names a folder whose name is not UTF-8:
// it is opened as that folder, and a file beside a look-alike name as that file.
TEST_F(PathBytesFiles, TheCommandLineNamesAFolderOrFileByItsBytes)
{
    const std::string folder = (root() / "card x\n\xff").string();
    const std::string lookAlike = (root() / "card x\n\xef\xbf\xbd").string();
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(lookAlike + "/sub");
    const std::string file = folder + "/1_\xfe.avi";
    {
        std::ofstream(file) << "x";
    }

    const char *folderArgv[] = {"Tessaro", folder.c_str()};
    CSetting setting;
    setting.loadCommandLine(ProgramArguments(2, folderArgv));
    EXPECT_EQ(PathBytes(setting.GetOpenFolder()).toStdString(), folder);
    EXPECT_TRUE(setting.GetOpenFile().isEmpty());

    const char *fileArgv[] = {"Tessaro", file.c_str()};
    setting.loadCommandLine(ProgramArguments(2, fileArgv));
    EXPECT_EQ(PathBytes(setting.GetOpenFile()).toStdString(), file);
    EXPECT_TRUE(setting.GetOpenFolder().isEmpty());

    // A relative name is made absolute by its bytes.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(root().string())));
    const char *relativeArgv[] = {"Tessaro", "card x\n\xff/"};
    setting.loadCommandLine(ProgramArguments(2, relativeArgv));
    QDir::setCurrent(here);
    EXPECT_EQ(PathBytes(setting.GetOpenFolder()).toStdString(), folder);

    EXPECT_TRUE(IsFolder(PathFromBytes(folder)));
    EXPECT_FALSE(IsFolder(PathFromBytes(file)));
    EXPECT_FALSE(IsFolder(QString()));
}

} // namespace
} // namespace tsr::test
