// Enciphered recordings: the password check against the caller's list, key frames deciphered
// with the recording's password, and the plug-in key that comes only from "ombra.ini".

#include "OmbraRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "ombra_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombra_test;
using namespace tsr::test;
using namespace tsr::test::ombra;

namespace {

// Enciphered recordings are built with the test writer and opened through the plug-in harness,
// which copies out every frame the plug-in hands over. One test reads the written bytes directly
// to see which parts of each key frame the writer changed. The others open with a list of
// passwords and a check flag and compare the answer with 0, 2 or QUILLON_NO_KEY, and the
// deciphered payloads with the access units the recording was made from. Every test writes to the
// same path in the fixture's folder, so each write replaces the file and the layout kept from the
// one before.
constexpr char kPassword[] = "p4ss";

// Thirty frames with a key frame every tenth; the header's encryption value, the stored password
// and the plug-in key together make the writer encipher key frames, and delimiters puts an access
// unit delimiter ahead of the parameter set.
MediaRecording encipheredRecording(bool delimiters = false)
{
    MediaOptions options;
    options.frames = 30;
    options.gop = 10;
    options.accessUnitDelimiters = delimiters;
    MediaRecording m = makeMediaRecording(options);
    m.recording.header.encryption = 0x10;
    m.recording.password = makeStoredPassword(kPassword);
    m.recording.pluginKey = testKey();
    return m;
}

// Keeps only key and other video frames, in the order read, so the result lines up entry for entry
// with originals().
std::vector<std::vector<std::uint8_t>> videoPayloads(PluginFile &file)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const CopiedFrame &f : file.readAll()) {
        if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
            out.push_back(f.payload);
        }
    }
    return out;
}

// The unenciphered access units in recording order, to compare with what a deciphering open hands
// out.
std::vector<std::vector<std::uint8_t>> originals(const MediaRecording &m)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const H264AccessUnit &unit : m.units) {
        out.push_back(unit.bytes);
    }
    return out;
}

// write() names the file for channel 1 at the standard start and keeps the written layout, whose
// chunk offsets the byte checks below need.
class OmbraCipher : public ::testing::Test {
protected:
    std::string write(const Recording &r)
    {
        const std::string path = (m_dir.path() / recordingName(1, "20150109", "104929")).string();
        m_layout = writeRecording(path, r);
        return path;
    }

    TempDir m_dir;
    WrittenLayout m_layout;
};

} // namespace

TEST_F(OmbraCipher, TheWriterEnciphersTheAreaOfKeyFramesOnly)
{
    const MediaRecording m = encipheredRecording();
    const std::vector<std::uint8_t> bytes = readFile(write(m.recording));
    std::size_t video = 0;
    for (std::size_t c = 0; c < m.recording.chunks.size(); ++c) {
        // Only video chunks have an access unit; video counts them in chunk order so it indexes
        // m.units.
        if (m.recording.chunks[c].id != "00dc") {
            continue;
        }
        SCOPED_TRACE("frame " + std::to_string(video));
        const std::vector<std::uint8_t> &unit = m.units[video++].bytes;
        // A chunk's payload starts 8 bytes after its offset, past its id and its length.
        const auto stored =
                bytes.begin() + static_cast<std::ptrdiff_t>(m_layout.chunkOffsets[c] + 8);
        // video was already advanced, so video - 1 is the unit just taken; frames that are not key
        // frames are stored unchanged.
        if (!m.units[video - 1].key) {
            EXPECT_TRUE(std::equal(unit.begin(), unit.end(), stored));
            continue;
        }
        ASSERT_TRUE(isEncipherableKeyFrame(unit));
        // A key frame keeps its first 24 bytes, has the 256 bytes from 24 to 280 changed, and
        // keeps the rest.
        EXPECT_TRUE(std::equal(unit.begin(), unit.begin() + 24, stored));
        EXPECT_FALSE(std::equal(unit.begin() + 24, unit.begin() + 280, stored + 24));
        EXPECT_TRUE(std::equal(unit.begin() + 280, unit.end(), stored + 280));
    }
}

TEST_F(OmbraCipher, PasswordCheckWithThePluginKey)
{
    // keyIni() writes the key file into the install folder, so this plug-in has a key and can
    // check passwords.
    const std::string plugin = installPlugin(m_dir.path() / "keyed", keyIni());
    PluginHarness harness(plugin);
    ASSERT_TRUE(harness.ok()) << harness.error();
    // The password check has to find the recording's data whether an access unit delimiter or a
    // parameter set opens the first unit.
    for (bool delimiters : {false, true}) {
        SCOPED_TRACE(delimiters ? "delimiter first" : "parameter set first");
        const MediaRecording m = encipheredRecording(delimiters);
        const std::string path = write(m.recording);

        struct Case {
            const char *name;
            std::vector<Password> passwords;
            // check is the flag passed to open; answer is what open must report, 0 opened and 2
            // refused.
            int check;
            int answer;
        };

        const Case cases[] = {
                // Every entry of the list is tried, not only the first.
                {"right password second in the list",
                 {makePassword("wrong"), makePassword(kPassword)},
                 1,
                 0},
                {"right password alone", {makePassword(kPassword)}, 1, 0},
                {"wrong password", {makePassword("p4sS")}, 1, 2},
                {"no password", {}, 1, 2},
                // Unchecked opens still decipher with the recording's own password.
                {"unchecked with a wrong password", {makePassword("wrong")}, 0, 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            int answer = -1;
            auto file = harness.open(path, 0, c.passwords, c.check, &answer);
            ASSERT_EQ(answer, c.answer);
            if (file) {
                EXPECT_EQ(videoPayloads(*file), originals(m));
                // Steps and seeks hand out deciphered key frames too.
                ASSERT_EQ(file->seekBegin(), 0);
                const FrameRead step = file->stepForward();
                ASSERT_TRUE(step.frame.has_value());
                EXPECT_EQ(step.frame->payload, m.units[0].bytes);
            }
        }
    }
    // Checked once after every open of both recordings, so any problem the harness noticed in any
    // of them fails the test.
    EXPECT_TRUE(harness.problems().empty());
}

TEST_F(OmbraCipher, FolderCheckPassesThePasswordArguments)
{
    PluginHarness harness(installPlugin(m_dir.path() / "keyed", keyIni()));
    ASSERT_TRUE(harness.ok()) << harness.error();
    write(encipheredRecording().recording);
    const std::string folder = m_dir.path().string() + "/";
    // With the flag set, the folder check answers 0 only for the right password; with it cleared,
    // an empty list passes.
    EXPECT_EQ(harness.checkFolder(folder, {makePassword(kPassword)}, 1).answer, 0);
    EXPECT_NE(harness.checkFolder(folder, {makePassword("wrong")}, 1).answer, 0);
    EXPECT_EQ(harness.checkFolder(folder, {}, 0).answer, 0);
}

TEST_F(OmbraCipher, WithoutAPluginKeyRecordingsOpenOnlyUncheckedAndTheCheckSaysTheKeyIsMissing)
{
    const MediaRecording m = encipheredRecording();
    const std::string path = write(m.recording);
    const std::vector<std::uint8_t> bytes = readFile(path);

    struct Setup {
        const char *name;
        std::string ini;
    };

    const Setup setups[] = {
            {"no key file", ""},
            {"key too short", keyIni("5A3C96E10F2D7B4")},
            {"key not hexadecimal", keyIni("5A3C96E10F2D7BXY")},
            {"other section", "[KEYS]\nKEY=5A3C96E10F2D7B48\n"},
    };
    int n = 0;
    for (const Setup &s : setups) {
        SCOPED_TRACE(s.name);
        // Each setup installs into its own folder, p0 to p3, so one setup's key file cannot reach
        // another's plug-in.
        PluginHarness harness(installPlugin(m_dir.path() / ("p" + std::to_string(n++)), s.ini));
        ASSERT_TRUE(harness.ok()) << harness.error();
        // Checked, the right password is not taken for a wrong one: the key is what is missing.
        int answer = -1;
        EXPECT_EQ(harness.open(path, 0, {makePassword(kPassword)}, 1, &answer), nullptr);
        EXPECT_EQ(answer, QUILLON_NO_KEY);
        EXPECT_EQ(harness.open(path, 0, {}, 1, &answer), nullptr);
        EXPECT_EQ(answer, QUILLON_NO_KEY);
        // Unchecked, the open succeeds without a key, but nothing is deciphered.
        auto file = harness.open(path, 0, {}, 0, &answer);
        ASSERT_EQ(answer, 0);
        ASSERT_NE(file, nullptr);
        // Key frames come out as stored.
        const std::vector<std::vector<std::uint8_t>> video = videoPayloads(*file);
        ASSERT_EQ(video.size(), m.units.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            if (m.units[i].key) {
                // Key frames differ from the originals because they come out still enciphered;
                // other frames match.
                EXPECT_NE(video[i], m.units[i].bytes) << i;
            } else {
                EXPECT_EQ(video[i], m.units[i].bytes) << i;
            }
        }
        // The first picture read is chunk 0's payload exactly as it lies in the file.
        const std::vector<std::uint8_t> storedKey0(
                bytes.begin() + static_cast<std::ptrdiff_t>(m_layout.chunkOffsets[0] + 8),
                bytes.begin() + static_cast<std::ptrdiff_t>(m_layout.chunkOffsets[0] + 8 +
                                                            m.units[0].bytes.size()));
        EXPECT_EQ(video[0], storedKey0);
    }
}

TEST_F(OmbraCipher, PlainRecordingsOpenWhateverPasswordIsGiven)
{
    PluginHarness harness(installPlugin(m_dir.path() / "keyed", keyIni()));
    ASSERT_TRUE(harness.ok()) << harness.error();
    MediaOptions options;
    options.frames = 10;
    const MediaRecording m = makeMediaRecording(options);
    const std::string path = write(m.recording);
    int answer = -1;
    auto file = harness.open(path, 0, {makePassword("anything")}, 1, &answer);
    EXPECT_EQ(answer, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(videoPayloads(*file), originals(m));
}

TEST_F(OmbraCipher, AShortEncipheredKeyFrameIsAnErrorNotARead)
{
    PluginHarness harness(installPlugin(m_dir.path() / "keyed", keyIni()));
    ASSERT_TRUE(harness.ok()) << harness.error();
    Recording r = smallRecording(1420800569);
    r.header.encryption = 0x10;
    r.password = makeStoredPassword(kPassword);
    r.pluginKey = testKey();
    // Key frame 4 opens with a parameter set but ends before the enciphered area does.
    std::vector<std::uint8_t> shortKey = {0, 0, 0, 1, 0x67, 0x42};
    shortKey.resize(24 + 255, 0x5a);
    r.chunks[4].payload = shortKey;
    auto file = harness.open(write(r), 0, {makePassword(kPassword)}, 1);
    ASSERT_NE(file, nullptr);
    // Chunks 0 to 3 read normally; the fifth read reaches the short key frame and must answer 1
    // rather than hand out a frame.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(file->read().answer, 0) << i;
    }
    EXPECT_EQ(file->read().answer, 1);
}

TEST_F(OmbraCipher, ThePasswordComesFromTheHeaderExtensionOrTheInformationList)
{
    PluginHarness harness(installPlugin(m_dir.path() / "keyed", keyIni()));
    ASSERT_TRUE(harness.ok()) << harness.error();

    struct Case {
        const char *name;
        // 104 makes room for the header extension and 56 leaves none; infoBytes is the size
        // written for the information block.
        std::uint32_t avihSize;
        bool infoList;
        std::uint32_t infoBytes;
        int rightAnswer; // with the right password and the check flag
    };

    const Case cases[] = {
            {"header extension only", 104, false, 244, 0},
            {"information list only", 56, true, 244, 0},
            {"older short information list", 56, true, 200, 0},
            {"information list too short to hold the block", 56, true, 150, 2},
            {"neither", 56, false, 244, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaRecording m = encipheredRecording();
        m.recording.avihSize = c.avihSize;
        m.recording.writeInfoList = c.infoList;
        m.recording.infoBlockBytes = c.infoBytes;
        const std::string path = write(m.recording);
        int answer = -1;
        auto file = harness.open(path, 0, {makePassword(kPassword)}, 1, &answer);
        EXPECT_EQ(answer, c.rightAnswer);
        if (file) {
            EXPECT_EQ(videoPayloads(*file), originals(m));
        }
        // A wrong password is refused in every case, even where no password block is found.
        harness.open(path, 0, {makePassword("wrong")}, 1, &answer);
        EXPECT_EQ(answer, 2);
    }
}
