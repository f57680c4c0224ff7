// A reader only reads: recordings on a write-protected card or kept as a read-only copy open
// and read like any other.
//
// Permission bits do not bind a privileged user, so a read-only file alone proves nothing when
// the tests run as root. The test therefore also looks at the access mode of every descriptor
// the process holds on the recording while the reader has it open: each must be read-only,
// whoever runs the test.

#include "ferro_test_support.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ferro_test;
namespace fs = std::filesystem;

namespace {

// The open flags of descriptor fd of this process ("flags:" of /proc/self/fdinfo, octal).
std::optional<int> openFlags(const std::string &fd)
{
    std::ifstream in("/proc/self/fdinfo/" + fd);
    std::string key;
    std::string value;
    while (in >> key >> value) {
        if (key == "flags:") {
            int flags = 0;
            const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), flags, 8);
            if (ec == std::errc{} && end == value.data() + value.size()) {
                return flags;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The open flags of every descriptor of this process on path.
std::vector<int> flagsOfDescriptorsOn(const fs::path &path)
{
    const fs::path target = fs::canonical(path);
    std::vector<int> flags;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const fs::path link = fs::read_symlink(entry.path(), linkError);
        if (linkError || link != target) {
            continue;
        }
        const std::optional<int> f = openFlags(entry.path().filename().string());
        flags.push_back(f ? *f : -1);
    }
    return flags;
}

// Gives the folder its writable mode back, so the temporary folder can be removed.
struct FolderModeBack {
    fs::path folder;

    ~FolderModeBack() { ::chmod(folder.c_str(), 0755); }
};

TEST_F(FerroTest, AReadOnlyRecordingInAReadOnlyFolderOpensAndReads)
{
    const fx::Recording recording = smallRecording(30);
    const fs::path path = write(recording, kName, "card");
    const fs::path card = path.parent_path();
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(card.c_str(), 0555), 0);
    FolderModeBack modeBack{card};

    auto file = plugin.open(path.string(), 0);
    ASSERT_TRUE(file);
    const std::vector<int> flags = flagsOfDescriptorsOn(path);
    ASSERT_FALSE(flags.empty()) << "the reader keeps no descriptor on the recording";
    for (int f : flags) {
        ASSERT_NE(f, -1) << "no open flags for a descriptor on the recording";
        EXPECT_EQ(f & O_ACCMODE, O_RDONLY) << "open flags 0" << std::oct << f;
    }

    ASSERT_EQ(file->seekBegin(), 0);
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const tsr::test::FrameRead r = file->read();
        ASSERT_EQ(r.answer, 0);
        ASSERT_TRUE(r.frame);
        EXPECT_EQ(r.frame->payload, recording.frames[i].payload);
    }
    EXPECT_EQ(file->read().answer, 1);

    file.reset();
    EXPECT_TRUE(flagsOfDescriptorsOn(path).empty());
}

} // namespace
