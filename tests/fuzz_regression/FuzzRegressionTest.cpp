// Replays every input of inputs/ through the built plug-in of its family with the sequence the
// fuzz targets run: the file or folder is written from the input, the plug-in is loaded through
// the harness and driven through its nineteen exports, and nothing may break the interface's
// rules, exceed the heap allowed, or (in the sanitizer build) read or write out of bounds.
//
// An input file is named <family>_<reader|folder>-<what>.hex and holds the input's bytes in
// hexadecimal; lines starting with '#' say what fault it found.

#include "PluginHarness.h"
#include "TempDir.h"
#include "families.h"
#include "file_io.h"
#include "quillon_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> &pluginPaths()
{
    static const std::map<std::string, std::string> paths{
#ifdef OMBRA_PLUGIN
            {"ombra", OMBRA_PLUGIN},
#endif
#ifdef FERRO_PLUGIN
            {"ferro", FERRO_PLUGIN},
#endif
#ifdef TALUS_PLUGIN
            {"talus", TALUS_PLUGIN},
#endif
#ifdef NYSSA_PLUGIN
            {"nyssa", NYSSA_PLUGIN},
#endif
#ifdef BRISCA_PLUGIN
            {"brisca", BRISCA_PLUGIN},
#endif
#ifdef ORLIX_PLUGIN
            {"orlix", ORLIX_PLUGIN},
#endif
    };
    return paths;
}

struct Case {
    std::string name;   // the file's name without ".hex"
    std::string family; // "ombra"
    bool folder = false;
    fs::path path;
};

// Test names show the input's name only.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<Case> inputCases()
{
    std::vector<Case> cases;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(TSR_FUZZ_INPUTS, error)) {
        if (entry.path().extension() != ".hex") {
            continue;
        }
        Case c;
        c.name = entry.path().stem().string();
        c.path = entry.path();
        const std::string target = c.name.substr(0, c.name.find('-'));
        const std::size_t underscore = target.rfind('_');
        c.family = target.substr(0, underscore);
        c.folder = underscore != std::string::npos && target.substr(underscore + 1) == "folder";
        cases.push_back(c);
    }
    std::sort(cases.begin(), cases.end(),
              [](const Case &a, const Case &b) { return a.name < b.name; });
    return cases;
}

// The bytes of a hex file: pairs of hexadecimal digits, blanks between them ignored, lines that
// start with '#' skipped.
std::vector<std::uint8_t> readHex(const fs::path &path)
{
    std::ifstream in(path);
    std::vector<std::uint8_t> bytes;
    std::string line;
    std::string digits;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '#') {
            continue;
        }
        for (char c : line) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += c;
            }
        }
    }
    EXPECT_EQ(digits.size() % 2, 0u) << path << ": odd number of hex digits";
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The plug-in to load: as built, except libquillon_ombra, which gets the fuzz targets' key
// beside a copy of it (the fuzz targets read it from beside themselves).
std::string pluginFor(const std::string &family, const fs::path &folder)
{
    const std::string built = pluginPaths().at(family);
    if (family != "ombra") {
        return built;
    }
    const fs::path dir = folder / "plugin" / "quillon_ombra";
    fs::create_directories(dir);
    const fs::path copy = dir / fs::path(built).filename();
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing);
    tsr::test::writeFile(dir / "ombra.ini",
                         std::string("[DES]\r\nKEY=") + tsr::fuzz::kSeedPluginKeyText + "\r\n");
    return copy.string();
}

class FuzzRegression : public ::testing::TestWithParam<Case> {};

TEST_P(FuzzRegression, ReplaysCleanly)
{
    const Case &c = GetParam();
    const tsr::fuzz::FamilyTraits *family = tsr::fuzz::familyTraits(c.family);
    ASSERT_NE(family, nullptr) << "unknown family in " << c.name;
    if (pluginPaths().count(c.family) == 0) {
        GTEST_SKIP() << "libquillon_" << c.family << " is not built";
    }
    const std::vector<std::uint8_t> input = readHex(c.path);
    ASSERT_FALSE(input.empty()) << c.path;

    tsr::test::TempDir dir;
    tsr::test::PluginHarness plugin(pluginFor(c.family, dir.path()));
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    const fs::path work = dir.path() / "work";
    fs::create_directories(work);
    std::vector<std::string> problems;
    const auto collect = [&](const std::string &text) { problems.push_back(text); };
    if (c.folder) {
        tsr::fuzz::runFolderInput(*family, plugin.exports(), work, input, collect);
    } else {
        tsr::fuzz::runReaderInput(*family, plugin.exports(), work, input, collect);
    }
    for (const std::string &problem : problems) {
        ADD_FAILURE() << problem;
    }
}

std::string testName(const ::testing::TestParamInfo<Case> &param)
{
    std::string name = param.param.name;
    std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(inputCases()), testName);

} // namespace
