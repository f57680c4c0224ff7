// Damaged multi-channel AVI recordings: cut at every chunk boundary and many other lengths,
// with length fields set to 0, their maximum and one past the data, and with bytes flipped.
// None may crash, hang or read outside its buffers (the sanitizer build checks that); each
// either reads what is intact or answers 1.

#include "OrlixRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "orlix_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace orlix_test;
using namespace tsr::test;
namespace ox = tsr::test::orlix;

namespace {

// Records whether the channel opened and the video payloads read from it before reading stopped.
struct Outcome {
    bool opened = false;
    std::vector<std::vector<std::uint8_t>> video;
};

// Reads one channel of a damaged file. A failed open returns opened false with no video.
Outcome exercise(PluginHarness &plugin, const std::string &path, std::size_t fileBytes, int channel)
{
    Outcome out;
    auto file = plugin.open(path, channel);
    if (!file) {
        return out;
    }
    out.opened = true;
    // Bounds both the read loop in playDamaged and the stepping back that follows to fileBytes/8 +
    // 2, e.g. 502 for a 4000-byte file, so a reader that never reports an end cannot hang the
    // test.
    const std::size_t most = fileBytes / 8 + 2;
    out.video = playDamaged(*file, most, kStartUs);
    // Steps back until stepBack stops answering 0 or the bound is reached. Only the stepping
    // itself is exercised.
    for (std::size_t i = 0; i < most && file->stepBack().answer == 0; ++i) {
    }
    return out;
}

// Two channels of 12 pictures each, key pictures every 4 and side data every 3.
ox::PlannedRecording damageSubject()
{
    ox::Plan plan;
    plan.channels = {0, 1};
    plan.frames = 12;
    plan.gopFrames = 4;
    plan.sideDataEvery = 3;
    return ox::makeRecording(plan);
}

class OrlixDamage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    // After every damaged file the harness must have recorded no problems.
    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()); }

    // Every write goes to the same name, so each case replaces the last file.
    std::string path() const { return m_dir.file(standardName()).string(); }

    TempDir m_dir;
    PluginHarness m_plugin{pluginPath()};
};

TEST_F(OrlixDamage, CutFilesReadWhatIsWhole)
{
    const ox::PlannedRecording planned = damageSubject();
    const ox::WrittenRecording full = ox::buildRecording(planned.recording);
    // The fixed cuts are: an empty file, around the 12-byte RIFF header, the movi list's start and
    // its 12-byte header, idx1's start and its 8-byte header plus five 16-byte entries, one byte
    // short of the whole file, and the whole file.
    std::vector<std::size_t> cuts = {0,
                                     11,
                                     12,
                                     40,
                                     full.layout.moviOffset,
                                     full.layout.moviOffset + 12,
                                     full.layout.idx1Offset,
                                     full.layout.idx1Offset + 8 + 16 * 5,
                                     full.bytes.size() - 1,
                                     full.bytes.size()};
    for (std::size_t at : full.layout.chunkOffsets) {
        // Around each chunk: its start, inside its 8-byte header, just after the header, and one
        // byte into its data.
        cuts.insert(cuts.end(), {at, at + 1, at + 7, at + 8, at + 9});
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        writeFile(path(), std::span<const std::uint8_t>(full.bytes.data(), cut));
        for (int channel : {0, 1}) {
            const Outcome out = exercise(m_plugin, path(), cut, channel);
            // Whatever is read is a prefix of the planned pictures, byte for byte.
            ASSERT_LE(out.video.size(), 12u);
            for (std::size_t f = 0; f < out.video.size(); ++f) {
                EXPECT_EQ(out.video[f], planned.video[static_cast<std::size_t>(channel)][f]);
            }
            // Past the first chunks the file opens, and with the whole movi list every picture
            // comes out even without the index.
            EXPECT_EQ(out.opened, cut >= full.layout.moviOffset + 12);
            if (cut >= full.layout.idx1Offset) {
                EXPECT_EQ(out.video.size(), 12u);
            }
        }
    }
}

TEST_F(OrlixDamage, LengthFieldsAtTheirLimits)
{
    const ox::PlannedRecording planned = damageSubject();
    const ox::WrittenRecording full = ox::buildRecording(planned.recording);
    // The size words of the RIFF header, avih, movi and idx1, plus every other chunk's size word.
    std::vector<std::size_t> fields = {4, full.layout.avihOffset + 4, full.layout.moviOffset + 4,
                                       full.layout.idx1Offset + 4};
    for (std::size_t i = 0; i < full.layout.chunkOffsets.size(); i += 2) {
        fields.push_back(full.layout.chunkOffsets[i] + 4);
    }
    for (std::size_t e = 0; e < 8; ++e) {
        // The offset and size words of the first eight idx1 entries, at bytes 8 and 12 of each
        // 16-byte entry.
        fields.push_back(full.layout.idx1Offset + 8 + 16 * e + 8);  // offset
        fields.push_back(full.layout.idx1Offset + 8 + 16 * e + 12); // size
    }
    for (std::size_t field : fields) {
        const std::uint32_t values[] = {0, 1, 0xffffffffu, 0x7fffffffu,
                                        static_cast<std::uint32_t>(full.bytes.size() - field + 1)};
        for (std::uint32_t value : values) {
            SCOPED_TRACE(::testing::Message() << field << " = " << value);
            std::vector<std::uint8_t> bytes = full.bytes;
            // Stores the value little-endian over the four bytes of the field.
            for (int i = 0; i < 4; ++i) {
                bytes[field + static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>((value >> (8 * i)) & 0xff);
            }
            writeFile(path(), bytes);
            // Only crashes, hangs and harness problems count here, so the outcome is not checked.
            exercise(m_plugin, path(), bytes.size(), 0);
        }
    }
}

TEST_F(OrlixDamage, RandomByteFlipsNeverBreakTheReader)
{
    const ox::PlannedRecording planned = damageSubject();
    const std::vector<std::uint8_t> bytes = ox::buildRecording(planned.recording).bytes;
    // The fixed seed makes the same damaged files on every run.
    std::mt19937 random(20150109);
    for (int round = 0; round < 150; ++round) {
        std::vector<std::uint8_t> broken = bytes;
        // Round r changes 1 + r % 12 bytes, so 1 to 12 bytes per file. Even rounds read channel 0
        // and odd rounds channel 1.
        for (int i = 0; i < 1 + round % 12; ++i) {
            broken[random() % broken.size()] = static_cast<std::uint8_t>(random());
        }
        writeFile(path(), broken);
        exercise(m_plugin, path(), broken.size(), static_cast<int>(round % 2));
    }
}

} // namespace

// A header whose start and end cannot be right never makes the recording longer than its
// pictures: 50 pictures at 25 a second last two seconds, whatever the header says, from the
// start the name gives.
TEST_F(OrlixDamage, AnImpossibleEndNeverMakesTheRecordingLongerThanItsPictures)
{
    struct Case {
        const char *name;
        std::uint32_t start;
        std::uint32_t end;
    };

    const Case cases[] = {
            {"end 0x80000000", kStartSeconds, 0x80000000u},
            {"end 0x7fffffff", kStartSeconds, 0x7fffffffu},
            {"end 0xffffffff", kStartSeconds, 0xffffffffu},
            {"end a day and a second on", kStartSeconds, kStartSeconds + 86401},
            {"end noise", kStartSeconds, 0xd3a17c5bu},
            {"start 1", 1, kStartSeconds + 2},
            {"start 0x00010000", 0x00010000u, kStartSeconds + 2},
    };
    ox::Plan plan;
    // 50 pictures at the plan's rate last 2 s, so every case expects a 2000 ms duration.
    plan.frames = 50;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plan.words.startSeconds = c.start;
        plan.words.endSeconds = c.end;
        ox::writeRecording(path(), ox::makeRecording(plan).recording);
        auto file = m_plugin.open(path(), 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(file->fileInfo(&info), 0);
        EXPECT_EQ(info.nDuration, 2000);
        // llBegin and llEnd are in microseconds and come from kStartSeconds, whatever the header's
        // start word says.
        EXPECT_EQ(std::int64_t{info.llBegin}, std::int64_t{kStartSeconds} * 1000000);
        EXPECT_EQ(std::int64_t{info.llEnd}, std::int64_t{kStartSeconds} * 1000000 + 2000000);
        file->close();

        // Each case leaves a single recording in the folder, so the search finds exactly one
        // group, and its duration also comes from the pictures.
        const auto found = m_plugin.searchFile(m_dir.path().string() + "/");
        ASSERT_EQ(found.groups.size(), 1u);
        EXPECT_EQ(found.groups[0].nDuration, 2000);
    }
}
