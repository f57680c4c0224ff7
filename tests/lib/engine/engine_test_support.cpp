/*
 * Builds a throwaway program folder holding copies of the fake reader plug-ins, and reads back
 * what they logged. The constructor copies the prebuilt fakes from FAKE_PLUGIN_DIR into the
 * plugin/ layout and points TSR_FAKE_LOG at calls.log inside the temporary folder, with
 * TSR_FAKE_ANSWERS empty. The destructor removes both variables; they are process-wide, so a
 * second tree would redirect the first one's log. calls() and callers() parse that log line by
 * line, and clearCalls() deletes it so that the next logged call starts a new file.
 */
#include "engine_test_support.h"

#include "file_io.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tsr::test {

namespace {

// copy_file does not create folders, so the parents are made first; overwrite_existing lets the
// same destination be placed again.
void place(const fs::path &from, const fs::path &to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

} // namespace

std::string tooLongPluginName()
{
    // 11 + 40 + 3 gives a file name of 54 characters.
    return "libquillon_" + std::string(40, 'x') + ".so";
}

FakePluginTree::FakePluginTree()
{
    const fs::path fakes = FAKE_PLUGIN_DIR;
    const fs::path plugin = m_dir.path() / "plugin";
    place(fakes / "B/libquillon_B.so", plugin / "quillon_1/libquillon_B.so");
    place(fakes / "a/libquillon_a.so", plugin / "quillon_2/libquillon_a.so");
    place(fakes / "a2/libquillon_a.so", plugin / "quillon_3/libquillon_a.so");
    place(fakes / "c/libquillon_c.so", plugin / "quillon_4/libquillon_c.so");
    // Plain text, so loading it as a library fails.
    writeFile(plugin / "quillon_4/libquillon_d.so", "this is not a shared library\n");
    place(fakes / "e/libquillon_e.so", plugin / "quillon_4/libquillon_e.so");
    place(fakes / "B/libquillon_B.so", plugin / "quillon_4" / tooLongPluginName());
    place(fakes / "B/libquillon_B.so", plugin / "quillon_4/other.so");
    place(fakes / "B/libquillon_B.so", plugin / "elsewhere/libquillon_f.so");
    ::setenv("TSR_FAKE_LOG", (m_dir.path() / "calls.log").c_str(), 1);
    ::setenv("TSR_FAKE_ANSWERS", "", 1);
}

FakePluginTree::~FakePluginTree()
{
    ::unsetenv("TSR_FAKE_LOG");
    ::unsetenv("TSR_FAKE_ANSWERS");
}

void FakePluginTree::setAnswers(const std::string &answers)
{
    ::setenv("TSR_FAKE_ANSWERS", answers.c_str(), 1);
}

std::vector<std::string> FakePluginTree::calls() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_dir.path() / "calls.log");
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> FakePluginTree::callers(const std::string &call) const
{
    std::vector<std::string> ids;
    for (const std::string &line : calls()) {
        // Splits at the first space: the line "B Initialize" gives "B" for the call "Initialize".
        // Lines without a space are skipped.
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == call) {
            ids.push_back(line.substr(0, space));
        }
    }
    return ids;
}

void FakePluginTree::clearCalls()
{
    // A missing log is not an error; the fakes open it in append mode, so they create it again on
    // the next call.
    fs::remove(m_dir.path() / "calls.log");
}

std::string readLogs(const fs::path &folder)
{
    std::string text;
    std::error_code ec;
    // With the error_code overload, a missing Log folder gives empty text instead of an exception.
    // directory_iterator has no set order, so the files are joined in no particular order.
    for (const auto &entry : fs::directory_iterator(folder / "Log", ec)) {
        std::ifstream in(entry.path());
        std::stringstream buffer;
        buffer << in.rdbuf();
        text += buffer.str();
    }
    return text;
}

} // namespace tsr::test
