// The recording password stays secret: neither the debug output nor the log shows it. Built as
// its own test program because the debug output must be switched on before anything prints.

#include "OmbraRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "ombra_test_support.h"
#include "runtime_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace ombra_test;
using namespace tsr::test;
using namespace tsr::test::ombra;

namespace {

// Before main, so that the platform layer sees it at its first debug line.
const bool kDebugOutputOn = [] { return ::setenv("TESSARO_DEBUG", "1", 1) == 0; }();

constexpr char kSecret[] = "Zq7xK9pW";

std::string logText()
{
    std::string all;
    const fs::path folder = fs::path(GetExeFolder()) / "Log";
    std::error_code ignored;
    for (const auto &entry : fs::recursive_directory_iterator(folder, ignored)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

} // namespace

TEST(OmbraSecret, ThePasswordIsNeverPrintedOrLogged)
{
    ASSERT_TRUE(kDebugOutputOn);
    TempDir dir;
    MediaOptions options;
    options.frames = 10;
    MediaRecording m = makeMediaRecording(options);
    m.recording.header.encryption = 0x10;
    m.recording.password = makeStoredPassword(kSecret);
    m.recording.pluginKey = testKey();
    const std::string path = (dir.path() / recordingName(1, "20150109", "104929")).string();
    writeRecording(path, m.recording);

    PluginHarness harness(installPlugin(dir.path(), keyIni()));
    ASSERT_TRUE(harness.ok()) << harness.error();
    testing::internal::CaptureStderr();
    int wrong = -1;
    harness.open(path, 0, {makePassword("wrong")}, 1, &wrong);
    int right = -1;
    auto file = harness.open(path, 0, {makePassword(kSecret)}, 1, &right);
    if (file) {
        file->readAll();
        file->close();
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(wrong, 2);
    EXPECT_EQ(right, 0);
    EXPECT_NE(printed.find("enciphered recording"), std::string::npos) << "debug output is on";
    EXPECT_EQ(printed.find(kSecret), std::string::npos);
    EXPECT_EQ(logText().find(kSecret), std::string::npos);
}
