/*
 * Tests the per-user file association writer. Each test sets extensions through SetFileAssociation
 * or CSetting's file relation calls, then reads back the mimeapps.list default entries, the
 * desktop entry and the MIME package under the fixture's config and data homes. It checks them
 * with IsFileAssociated and, where installed, with the system's tools. Some tests seed the user's
 * own list, a linked list or a changed file mode first, to show these survive a write. One test
 * forks a child under a file-size limit to show that a write failing half way leaves the old
 * files.
 */
#include "CSetting.h"
#include "file_association.h"
#include "foundation_env.h"
#include "run_tool.h"
#include "utilities.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tsr::test {
namespace {

// Holds the paths and readers the tests share: listPath and desktopPath name the two files the
// tests read back after each association change.
class FileAssociationTest : public FoundationTest {
protected:
    QString listPath() const { return configHome() + QStringLiteral("/mimeapps.list"); }

    QString desktopPath() const
    {
        return dataHome() + QStringLiteral("/applications/tessaro-player.desktop");
    }

    QString defaults(const QString &type) const
    {
        WCHAR buffer[1024];
        GetPrivateProfileStringW(u"Default Applications", wide(type), u"<none>", buffer, 1024,
                                 wide(listPath()));
        return QString::fromUtf16(buffer);
    }

    // command -v exits 0 only when the tool is found on PATH. Tests that need an optional tool
    // therefore skip it or narrow their checks instead of failing.
    static bool haveTool(const char *name)
    {
        return runTool({"sh", "-c", std::string("command -v ") + name}).exitCode == 0;
    }

    static QString avi() { return QStringLiteral(".avi"); }
};

// An extension the system database has no type for gets a type of its own, here video/x-varu-264.
// That type gets a MIME package, a MimeType line in the desktop entry and a default entry naming
// the desktop file.
TEST_F(FileAssociationTest, OwnTypeForAnUnknownExtension)
{
    const QString program = exePath();
    const QString ext = QStringLiteral(".264");
    // Checked before the set, so the later true can only come from this test's own writes.
    EXPECT_FALSE(IsFileAssociated(ext, QStringLiteral("VARU.264"), program));
    SetFileAssociation(ext, program, QStringLiteral("VARU.264"), QString(),
                       QStringLiteral("VARU.264"));
    EXPECT_TRUE(IsFileAssociated(ext, QStringLiteral("VARU.264"), program));
    EXPECT_EQ(defaults(QStringLiteral("video/x-varu-264")),
              QStringLiteral("tessaro-player.desktop;"));

    const QByteArray package = readAll(mimePackagePath(QStringLiteral("video/x-varu-264")));
    EXPECT_TRUE(package.contains("<mime-type type=\"video/x-varu-264\">"));
    EXPECT_TRUE(package.contains("<glob pattern=\"*.264\"/>"));
    const QByteArray desktop = readAll(desktopPath());
    EXPECT_TRUE(desktop.contains("MimeType=video/x-varu-264;\n"));
    // The program path is quoted and %f passes one file to it.
    EXPECT_TRUE(desktop.contains("Exec=\"" + program.toUtf8() + "\" %f\n"));

    // The system's MIME database, rebuilt by the shared-mime-info tool, knows the type.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/update-mime-database"))) {
        EXPECT_TRUE(QFileInfo::exists(dataHome() + QStringLiteral("/mime/video/x-varu-264.xml")));
    }
    // gio reads the same list and MIME data, so a reader outside this code confirms the default.
    if (haveTool("gio")) {
        const ToolResult r = runTool({"gio", "mime", "video/x-varu-264"});
        EXPECT_NE(r.outText().find("tessaro-player.desktop"), std::string::npos) << r.outText();
    }
}

// Three extensions share one desktop entry. The program folder name carries each character the
// desktop entry needs escaped, and the name carries markup characters. The validator must exit 0
// and print no error.
TEST_F(FileAssociationTest, TheDesktopFileIsValid)
{
    if (!haveTool("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    // A program path that needs every escape of the desktop entry.
    const QString folder = programFolder() + QStringLiteral("odd \"name\" $x `y` 100% \\b/");
    QDir().mkpath(folder);
    const QString program = folder + QStringLiteral("Tessaro");
    writeText(program, "#!/bin/sh\n");
    const QString icon = programFolder() + QStringLiteral("logo.png");
    writeText(icon, "png");
    for (const QString &ext : {QStringLiteral(".264"), avi(), QStringLiteral(".grec")}) {
        SetFileAssociation(ext, program, QStringLiteral("VARU") + ext, icon,
                           QStringLiteral("Recording <&>"));
    }
    const ToolResult r = runTool({"desktop-file-validate", desktopPath().toStdString()});
    EXPECT_EQ(r.exitCode, 0) << r.outText() << r.err;
    EXPECT_EQ(r.outText().find("error"), std::string::npos) << r.outText();
    EXPECT_TRUE(readAll(desktopPath()).contains("Icon=" + icon.toUtf8() + "\n"));
    // Quoting of the desktop entry: \" \$ \` \\ inside the quotes, %% for %, and then every
    // backslash doubled by the string escape.
    EXPECT_TRUE(readAll(desktopPath())
                        .contains("Exec=\"" + programFolder().toUtf8() +
                                  "odd \\\\\"name\\\\\" \\\\$x \\\\`y\\\\` 100%% "
                                  "\\\\\\\\b/Tessaro\" %f\n"))
            << readAll(desktopPath()).toStdString();
    for (const QString &ext : {QStringLiteral(".264"), avi(), QStringLiteral(".grec")}) {
        EXPECT_TRUE(IsFileAssociated(ext, QStringLiteral("VARU") + ext, program));
    }
    // The same program path, written in other letter case, is still this program.
    EXPECT_TRUE(IsFileAssociated(avi(), QStringLiteral("VARU.avi"), program.toUpper()));
    // The desktop file name is the same for any program, so this false shows that the check
    // compares the program path too.
    EXPECT_FALSE(IsFileAssociated(avi(), QStringLiteral("VARU.avi"), exePath()));
}

// For .avi the system's database already has a type. associationMimeType returns that type, and
// the default is written under it rather than under a private one.
TEST_F(FileAssociationTest, AKnownExtensionUsesTheSystemsType)
{
    const QString type =
            QMimeDatabase()
                    .mimeTypeForFile(QStringLiteral("x.avi"), QMimeDatabase::MatchExtension)
                    .name();
    ASSERT_FALSE(type.isEmpty());
    EXPECT_EQ(associationMimeType(avi(), QStringLiteral("VARU.avi")), type);
    SetFileAssociation(avi(), exePath(), QStringLiteral("VARU.avi"), QString(),
                       QStringLiteral("VARU.avi"));
    EXPECT_EQ(defaults(type), QStringLiteral("tessaro-player.desktop;"));
    // No second type is installed for AVI files.
    EXPECT_FALSE(QFileInfo::exists(mimePackagePath(QStringLiteral("video/x-varu-avi"))));
}

// The user's list already names another program as the default for the AVI type and has an
// unrelated text entry. Turning ours on puts our desktop file in front of the old default, and
// turning it off restores the old value, the comment line and the other entries.
TEST_F(FileAssociationTest, AnotherProgramsDefaultIsNeverTouched)
{
    const QString type = associationMimeType(avi(), QStringLiteral("VARU.avi"));
    QDir().mkpath(configHome());
    const QByteArray foreign = "# the user's own list\n[Default Applications]\n" + type.toUtf8() +
                               "=vlc.desktop;\ntext/plain=gedit.desktop;\n";
    writeText(listPath(), foreign);

    CSetting setting;
    setting.SetProgramPath(exePath());
    setting.Load({exePath()});
    EXPECT_FALSE(setting.GetFileRelation(avi()));
    // Turning off an extension that was never ours must leave the list byte for byte as it was.
    setting.SetFileRelation(avi(), FALSE);
    EXPECT_EQ(readAll(listPath()), foreign);

    setting.SetFileRelation(avi(), TRUE);
    EXPECT_TRUE(setting.GetFileRelation(avi()));
    EXPECT_EQ(defaults(type), QStringLiteral("tessaro-player.desktop;vlc.desktop;"));

    // Turning ours off gives the other program its place back and changes nothing else.
    setting.SetFileRelation(avi(), FALSE);
    EXPECT_FALSE(setting.GetFileRelation(avi()));
    EXPECT_EQ(defaults(type), QStringLiteral("vlc.desktop;"));
    EXPECT_TRUE(readAll(listPath()).contains("text/plain=gedit.desktop;"));
    EXPECT_TRUE(readAll(listPath()).startsWith("# the user's own list\n"));

    // Another program made the default after us: ours is no longer the association, and
    // turning it off leaves the other program's choice alone.
    setting.SetFileRelation(avi(), TRUE);
    WritePrivateProfileStringW(u"Default Applications", wide(type),
                               u"mpv.desktop;tessaro-player.desktop;", wide(listPath()));
    // When our desktop file was first in the list, GetFileRelation was true; with another file
    // first it is false. So only first place counts as the association.
    EXPECT_FALSE(setting.GetFileRelation(avi()));
    setting.SetFileRelation(avi(), FALSE);
    EXPECT_EQ(defaults(type), QStringLiteral("mpv.desktop;tessaro-player.desktop;"));
}

// Each extension adds its type to the one desktop entry. Removing one type drops its default entry
// and its MimeType entry, and removing the last type deletes the desktop file itself.
TEST_F(FileAssociationTest, RemovingTheLastTypeRemovesTheDesktopFile)
{
    CSetting setting;
    setting.SetProgramPath(exePath());
    setting.Load({exePath()});
    setting.SetFileRelation(QStringLiteral(".mdv"), TRUE);
    setting.SetFileRelation(QStringLiteral(".mdvx"), TRUE);
    setting.SetFileRelation(QStringLiteral(".mdv"), FALSE);
    EXPECT_FALSE(setting.GetFileRelation(QStringLiteral(".mdv")));
    EXPECT_TRUE(setting.GetFileRelation(QStringLiteral(".mdvx")));
    EXPECT_EQ(defaults(QStringLiteral("video/x-varu-mdv")), QStringLiteral("<none>"));
    EXPECT_TRUE(readAll(desktopPath()).contains("MimeType=video/x-varu-mdvx;\n"));
    setting.SetFileRelation(QStringLiteral(".mdvx"), FALSE);
    EXPECT_FALSE(QFileInfo::exists(desktopPath()));
}

TEST_F(FileAssociationTest, RefusedExtensionsWriteNothing)
{
    // Refused: no leading dot, a slash, a space, nothing after the dot, and a 16-letter name. None
    // of them gets a type, and setting them creates neither the list nor the desktop entry.
    for (const QString &ext :
         {QStringLiteral("264"), QStringLiteral("../x"), QStringLiteral(".a b"),
          QStringLiteral("."), QStringLiteral(".abcdefghijklmnop")}) {
        SCOPED_TRACE(ext.toStdString());
        EXPECT_TRUE(associationMimeType(ext, QStringLiteral("VARU") + ext).isEmpty());
        SetFileAssociation(ext, exePath(), QStringLiteral("VARU") + ext, QString(), ext);
        EXPECT_FALSE(IsFileAssociated(ext, QStringLiteral("VARU") + ext, exePath()));
    }
    EXPECT_FALSE(QFileInfo::exists(listPath()));
    EXPECT_FALSE(QFileInfo::exists(desktopPath()));
}

// A write that fails half way (here at the file size limit) leaves the association files as
// they were, with no copy behind.
TEST_F(FileAssociationTest, AFailedWriteKeepsTheOldFiles)
{
    // This first association makes the files that the child's failed write must leave unchanged.
    SetFileAssociation(QStringLiteral(".264"), exePath(), QStringLiteral("VARU.264"), QString(),
                       QStringLiteral("VARU.264"));
    const QByteArray list = readAll(listPath());
    const QByteArray desktop = readAll(desktopPath());
    ASSERT_FALSE(list.isEmpty());
    ASSERT_FALSE(desktop.isEmpty());
    // Hidden files are listed too, so a leftover temporary copy would show up in the comparison.
    const auto files = [](const QString &folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    };
    const QString applications = dataHome() + QStringLiteral("/applications");
    const QStringList configFiles = files(configHome());
    const QStringList applicationFiles = files(applications);

    // The limit is set only in a forked child, so the test process itself keeps writing normally.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the 64-byte limit returns EFBIG instead of ending the
        // child.
        std::signal(SIGXFSZ, SIG_IGN); // writes then fail with EFBIG
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SetFileAssociation(QStringLiteral(".mdvx"), exePath(), QStringLiteral("VARU.MDVX"),
                           QString(), QStringLiteral("VARU.MDVX"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent compares contents and folder listings with those taken before the fork.
    EXPECT_EQ(readAll(listPath()), list);
    EXPECT_EQ(readAll(desktopPath()), desktop);
    EXPECT_EQ(files(configHome()), configFiles);
    EXPECT_EQ(files(applications), applicationFiles);
}

// A mimeapps.list linked from elsewhere (a dotfiles folder) stays a link, and a desktop file the
// user made executable keeps its permissions.
TEST_F(FileAssociationTest, LinkedListAndFileModesSurviveAWrite)
{
    // mimeapps.list is a link into another folder. The write must go through the link to the
    // linked file and keep the link in place.
    const QString dotfiles = QString::fromStdString(root().string()) + QStringLiteral("/dotfiles");
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    ASSERT_TRUE(QDir().mkpath(configHome()));
    writeText(dotfiles + QStringLiteral("/mimeapps.list"), "[Default Applications]\n");
    ASSERT_TRUE(QFile::link(dotfiles + QStringLiteral("/mimeapps.list"), listPath()));
    SetFileAssociation(QStringLiteral(".264"), exePath(), QStringLiteral("VARU.264"), QString(),
                       QStringLiteral("VARU.264"));
    ASSERT_TRUE(QFile::setPermissions(desktopPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadGroup));

    SetFileAssociation(QStringLiteral(".mdvx"), exePath(), QStringLiteral("VARU.MDVX"), QString(),
                       QStringLiteral("VARU.MDVX"));
    EXPECT_TRUE(QFileInfo(listPath()).isSymLink());
    EXPECT_TRUE(readAll(dotfiles + QStringLiteral("/mimeapps.list"))
                        .contains("video/x-varu-mdvx=tessaro-player.desktop;"));
    EXPECT_TRUE(readAll(desktopPath()).contains("video/x-varu-mdvx;"));
    // ReadOwner, WriteOwner and ExeOwner give 0700, and ReadGroup adds 0040, so 0740 shows the
    // rewrite kept the user's mode.
    EXPECT_EQ(modeOf(desktopPath()), 0740);
}

} // namespace
} // namespace tsr::test
