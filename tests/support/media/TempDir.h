// A private folder for the files one test generates.
#pragma once

#include <filesystem>
#include <string>

namespace tsr::test {

// Creates a new folder, readable only by this user (mode 0700), below $TMPDIR or /tmp; the
// destructor removes it with everything in it. Creation failure throws std::runtime_error.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }

    // The path of an entry in the folder (nothing is created).
    std::filesystem::path file(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace tsr::test
