// A private world for one foundation test: a program folder with an executable file, and the
// per-user folders ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $TMPDIR) below one temporary folder.
#pragma once

#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsr::test {

// Sets an environment variable for the lifetime of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class FoundationTest : public ::testing::Test {
protected:
    FoundationTest();
    ~FoundationTest() override;

    // The program folder ("prog/", with the executable "prog/Tessaro"), ending with '/'.
    QString programFolder() const;
    QString exePath() const;
    QString configHome() const;
    QString dataHome() const;
    // The user's settings file.
    QString iniPath() const;

    std::filesystem::path root() const { return m_dir.path(); }

    TempDir m_dir;

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// File helpers.
void writeText(const QString &path, const QByteArray &content);
QByteArray readAll(const QString &path);
// The permission bits of a file or folder, or -1.
int modeOf(const QString &path);

// The decimal ids the program's code asks the language files for (LangText, LanguageText,
// GetString, TEXT_ID with a literal), found in every source below the folder.
std::vector<int> textIdsUsedBelow(const std::filesystem::path &folder);

} // namespace tsr::test
