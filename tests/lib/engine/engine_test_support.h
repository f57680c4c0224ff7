// Shared helpers of the engine tests.
#pragma once

#include "TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tsr::test {

// A program folder with the fake plug-ins laid out below plugin/, as an install has them:
//   plugin/quillon_1/libquillon_B.so        answers as "B"
//   plugin/quillon_2/libquillon_a.so        answers as "a"
//   plugin/quillon_3/libquillon_a.so        a second library named like the one before ("a2")
//   plugin/quillon_4/libquillon_c.so        lacks QUILLON_FESeekIFrame
//   plugin/quillon_4/libquillon_d.so        not a library at all
//   plugin/quillon_4/libquillon_e.so        without QUILLON_UnInitialize (allowed)
//   plugin/quillon_4/libquillon_<40 x>.so   a name too long to hand out
//   plugin/quillon_4/other.so, plugin/elsewhere/libquillon_f.so   not matched by the patterns
// Calls are logged to callLog(); answers are set with setAnswers().
class FakePluginTree {
public:
    FakePluginTree();
    ~FakePluginTree();

    // The program folder, ending with '/'.
    std::string folder() const { return m_dir.path().string() + "/"; }

    const std::filesystem::path &path() const { return m_dir.path(); }

    // "B.folder=2;a.folder=0": the answers of the fake plug-ins (1 where none is given).
    void setAnswers(const std::string &answers);
    // The calls made since the last clear, each "id call".
    std::vector<std::string> calls() const;
    // Only the calls of one kind, as the ids in the order they were made.
    std::vector<std::string> callers(const std::string &call) const;
    void clearCalls();

private:
    TempDir m_dir;
};

// The long name in the tree above.
std::string tooLongPluginName();

// The text of every log file below folder/Log.
std::string readLogs(const std::filesystem::path &folder);

} // namespace tsr::test
