/*
 * Builds a private world for one foundation test below the temporary folder m_dir: the constructor
 * makes "prog" and "tmp", writes a shell-script executable at prog/Tessaro with mode 0755, and
 * points XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR below the root through ScopedEnv objects kept
 * in m_env until the fixture dies. The free helpers write and read whole files, report permission
 * bits, and collect the literal text ids that source files pass to the language lookups.
 */
#include "foundation_env.h"

#include "CLanguage.h"
#include "utilities.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace tsr::test {

ScopedEnv::ScopedEnv(const char *name, const std::string &value)
    : m_name(name)
{
    // A null return means the variable was unset; m_old then stays empty, so the destructor unsets
    // it rather than setting it to an empty string.
    if (const char *old = std::getenv(name)) {
        m_old = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old) {
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

FoundationTest::FoundationTest()
{
    const auto root = m_dir.path();
    std::filesystem::create_directories(root / "prog");
    std::filesystem::create_directories(root / "tmp");
    writeText(exePath(), "#!/bin/sh\n");
    ::chmod(exePath().toUtf8().constData(), 0755);
    // Only the variables are set here; the "config" and "data" folders are not created.
    m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root / "config").string()));
    m_env.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", (root / "data").string()));
    m_env.push_back(std::make_unique<ScopedEnv>("TMPDIR", (root / "tmp").string()));
    removePrivateTempFolder();
    ReleaseLanguage();
}

FoundationTest::~FoundationTest()
{
    // The destructor body runs before the members are destroyed, so these calls still see the
    // test's variables; m_env restores them afterwards.
    ReleaseLanguage();
    removePrivateTempFolder();
}

QString FoundationTest::programFolder() const
{
    // Ends with '/' so that callers, exePath among them, append a file name directly.
    return QString::fromStdString((m_dir.path() / "prog").string()) + u'/';
}

QString FoundationTest::exePath() const
{
    return programFolder() + QStringLiteral("Tessaro");
}

QString FoundationTest::configHome() const
{
    return QString::fromStdString((m_dir.path() / "config").string());
}

QString FoundationTest::dataHome() const
{
    return QString::fromStdString((m_dir.path() / "data").string());
}

QString FoundationTest::iniPath() const
{
    return configHome() + QStringLiteral("/player/Player.ini");
}

void writeText(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failing ASSERT in this void helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

int modeOf(const QString &path)
{
    struct stat st {};

    // stat follows links, so a link reports the mode of its target.
    if (::stat(path.toUtf8().constData(), &st) != 0) {
        return -1;
    }
    // The mask keeps the permission bits together with setuid, setgid and sticky: for example,
    // 0100644 gives 0644.
    return static_cast<int>(st.st_mode & 07777);
}

std::vector<int> textIdsUsedBelow(const std::filesystem::path &folder)
{
    // The pattern is static, so it is built once. The leading \b keeps "MyGetString(7)" from
    // matching, and a call with a non-literal argument never matches.
    static const QRegularExpression pattern(QStringLiteral(
            "\\b(?:LangText|LanguageText|GetString|TEXT_ID)\\s*\\(\\s*(\\d+)\\s*\\)"));
    // A set removes duplicates, so the result is sorted ascending with each id once.
    std::set<int> ids;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        auto it = pattern.globalMatch(QString::fromUtf8(text));
        while (it.hasNext()) {
            // A number too large for int turns into 0 through toInt.
            ids.insert(it.next().captured(1).toInt());
        }
    }
    return {ids.begin(), ids.end()};
}

} // namespace tsr::test
