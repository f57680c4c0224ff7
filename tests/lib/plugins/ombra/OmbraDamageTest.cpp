// Damaged recordings: cut at many lengths, with bytes flipped and with length fields set to
// 0, their maximum and one past the data. None may crash, hang or read outside its buffers (the
// sanitizer build checks that); each either opens and reads what is intact or answers 1.

#include "OmbraRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "file_io.h"
#include "ombra_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ombra_test;
using namespace tsr::test;
using namespace tsr::test::ombra;

namespace {

// The plug-in is run over damaged copies of one written recording: copies cut at chosen lengths,
// copies with random bytes flipped, and copies with single length fields overwritten. exercise()
// opens each copy and drives every reading call with bounded loops, then hands back the open
// answer and the video payloads it read. The cut test also checks those payloads against the
// original access units and, before the index, against the number of whole pictures. The fixture
// writes every copy to one path and shares one plug-in, so the harness's problem list covers every
// copy when it is checked at the end.
struct Outcome {
    int answer = -1;
    std::vector<std::vector<std::uint8_t>> video; // payloads read from the start
};

// Opens the file and drives every reading export over it. Every call must come back by itself:
// a file of n bytes cannot hold more than n / 8 chunks.
Outcome exercise(PluginHarness &harness, const std::string &path, std::size_t fileBytes,
                 const std::vector<Password> &passwords = {}, int check = 0)
{
    Outcome out;
    auto file = harness.open(path, 0, passwords, check, &out.answer);
    if (!file) {
        return out;
    }
    // A chunk takes at least 8 bytes, so reads number at most fileBytes / 8; the extra 2 mean a
    // loop that reaches most never ended. For 1,000 bytes most is 127.
    const std::size_t most = fileBytes / 8 + 2;
    std::vector<CopiedFrame> frames = file->readAll(most);
    EXPECT_LT(frames.size(), most) << "reading never ended";
    for (const CopiedFrame &f : frames) {
        if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
            out.video.push_back(f.payload);
        }
    }
    QUILLON_FILEINFO info{};
    EXPECT_EQ(file->fileInfo(&info), 0);
    WaveDescription wave;
    EXPECT_EQ(file->waveFormat(&wave), 0);
    // The seek step is at least 1 s, else an eighth of the span; a span of 24 s gives 3 s steps,
    // from 3 s before the start to 3 s past the end, 11 seeks.
    const std::int64_t step = std::max<std::int64_t>(1'000'000, (info.llEnd - info.llBegin) / 8);
    for (std::int64_t t = info.llBegin - step; t <= info.llEnd + step; t += step) {
        const int seek = file->seekIFrame(t);
        EXPECT_TRUE(seek == 0 || seek == 1);
        if (seek == 0) {
            file->read();
        }
    }
    file->seekBegin();
    // Both stepping loops are capped by most, so a plug-in that never answers nonzero ends the
    // loop rather than the test run.
    for (std::size_t i = 0; i < most && file->stepForward().answer == 0; ++i) {
    }
    for (std::size_t i = 0; i < most && file->stepBack().answer == 0; ++i) {
    }
    std::size_t sideReads = 0;
    while (sideReads < most && file->read(QUILLON_REQ_SIDEDATA_ONLY).answer == 0) {
        ++sideReads;
    }
    EXPECT_LT(sideReads, most);
    return out;
}

// 24 frames with a key frame every 8, side data every 6th frame and sound every 4th, so damage can
// reach every kind of chunk.
MediaRecording damageSubject()
{
    MediaOptions options;
    options.frames = 24;
    options.gop = 8;
    options.sideEvery = 6;
    options.audioEvery = 4;
    return makeMediaRecording(options);
}

class OmbraDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_plugin.ok()) << m_plugin.error();
        m_subject = damageSubject();
        m_written = buildRecording(m_subject.recording);
        for (const H264AccessUnit &unit : m_subject.units) {
            m_original.push_back(unit.bytes);
        }
    }

    std::string write(const std::vector<std::uint8_t> &bytes)
    {
        writeFile(m_path, bytes);
        return m_path;
    }

    TempDir m_dir;
    // Initialised after m_dir by declaration order, so the folder exists when the path is formed.
    std::string m_path = m_dir.file(recordingName(2, "20150109", "104929")).string();
    PluginHarness m_plugin{builtPlugin()};
    MediaRecording m_subject;
    WrittenRecording m_written;
    std::vector<std::vector<std::uint8_t>> m_original;
};

} // namespace

// A recording cut short (a recorder whose power failed writes no index) opens once its data
// list has begun, and reads every whole picture before the cut, in order; one cut before its
// data list does not open.
TEST_F(OmbraDamage, ACutRecordingReadsToItsLastWholePicture)
{
    const std::vector<std::uint8_t> &whole = m_written.bytes;
    const WrittenLayout &layout = m_written.layout;
    std::set<std::size_t> cuts;
    // Every length up to 64 bytes, every 61st byte, each chunk boundary and its payload start, and
    // every 5th byte from just before the index.
    for (std::size_t n = 0; n < 64; ++n) {
        cuts.insert(n);
    }
    for (std::size_t n = 0; n < whole.size(); n += 61) {
        cuts.insert(n);
    }
    for (std::size_t at : layout.chunkOffsets) {
        // at - 1 cuts the chunk before it short and at + 8 leaves this chunk's header with no
        // payload.
        cuts.insert({at - 1, at, at + 1, at + 8});
    }
    for (std::size_t n = layout.idx1Offset - 1; n < whole.size(); n += 5) {
        cuts.insert(n);
    }
    // The pictures wholly before a cut.
    const auto wholePictures = [&](std::size_t length) {
        std::size_t pictures = 0;
        for (std::size_t i = 0; i < m_subject.recording.chunks.size(); ++i) {
            const Chunk &chunk = m_subject.recording.chunks[i];
            // A picture counts only when its whole payload, 8 bytes past its offset, lies within
            // the cut.
            if (chunk.id == "00dc" && layout.chunkOffsets[i] + 8 + chunk.payload.size() <= length) {
                ++pictures;
            }
        }
        return pictures;
    };
    for (std::size_t length : cuts) {
        if (length >= whole.size()) {
            continue;
        }
        SCOPED_TRACE("cut at " + std::to_string(length));
        const std::vector<std::uint8_t> cut(whole.begin(),
                                            whole.begin() + static_cast<std::ptrdiff_t>(length));
        const Outcome o = exercise(m_plugin, write(cut), cut.size());
        // The data list must have begun, so lengths below firstChunk must answer 1.
        EXPECT_EQ(o.answer, length >= layout.firstChunk ? 0 : 1);
        ASSERT_LE(o.video.size(), m_original.size());
        EXPECT_TRUE(std::equal(o.video.begin(), o.video.end(), m_original.begin()));
        // From the index on, every picture is in the file, so the count is compared only for cuts
        // up to its start.
        if (o.answer == 0 && length <= layout.idx1Offset) {
            EXPECT_EQ(o.video.size(), wholePictures(length));
        }
    }
    // gtest builds the message only on failure, so problems()[0] is read only when the list has an
    // entry.
    EXPECT_TRUE(m_plugin.problems().empty()) << m_plugin.problems()[0];
}

TEST_F(OmbraDamage, FlippedBytesNeverCrashOrHang)
{
    // A fixed seed makes every round the same on each run, so a failing round can be repeated.
    std::mt19937 random(20150109);
    const std::vector<std::uint8_t> &whole = m_written.bytes;
    std::uniform_int_distribution<std::size_t> anywhere(0, whole.size() - 1);
    // The header range runs 16 bytes past the first chunk, to reach its id and length too.
    std::uniform_int_distribution<std::size_t> header(0, m_written.layout.firstChunk + 16);
    std::uniform_int_distribution<std::size_t> index(m_written.layout.idx1Offset, whole.size() - 1);
    std::uniform_int_distribution<int> flips(1, 8);
    // XOR with 1 to 255 changes at least one bit of each byte picked.
    std::uniform_int_distribution<int> bits(1, 255);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::uint8_t> bytes = whole;
        const int count = flips(random);
        for (int i = 0; i < count; ++i) {
            // Rounds take turns: anywhere, then the header, then the index.
            std::size_t at = round % 3 == 0   ? anywhere(random)
                             : round % 3 == 1 ? header(random)
                                              : index(random);
            bytes[at] ^= static_cast<std::uint8_t>(bits(random));
        }
        const Outcome o = exercise(m_plugin, write(bytes), bytes.size());
        ASSERT_TRUE(o.answer == 0 || o.answer == 1) << o.answer;
    }
    EXPECT_TRUE(m_plugin.problems().empty()) << m_plugin.problems()[0];
}

TEST_F(OmbraDamage, LengthFieldsAtZeroMaximumAndOnePastTheData)
{
    const WrittenLayout &l = m_written.layout;
    std::vector<std::size_t> fields = {4,
                                       16,
                                       28,
                                       l.infoBlockOffset - 16,
                                       l.infoBlockOffset - 4,
                                       l.moviOffset + 4,
                                       l.idx1Offset + 4};
    for (std::size_t i : {std::size_t{0}, l.chunkOffsets.size() / 2, l.chunkOffsets.size() - 1}) {
        fields.push_back(l.chunkOffsets[i] + 4);
    }
    // Index entries are 16 bytes after the index's 8-byte header; each entry keeps its offset at 8
    // and its size at 12.
    const std::size_t entries = (m_written.bytes.size() - l.idx1Offset - 8) / 16;
    for (std::size_t e : {std::size_t{0}, entries / 2, entries - 1}) {
        fields.push_back(l.idx1Offset + 8 + 16 * e + 8);  // offset
        fields.push_back(l.idx1Offset + 8 + 16 * e + 12); // size
    }
    for (std::size_t field : fields) {
        const std::vector<std::uint8_t> &whole = m_written.bytes;
        // The field's own little-endian value, so value + 1 points one past what it described.
        const std::uint32_t value = whole[field] | whole[field + 1] << 8 | whole[field + 2] << 16 |
                                    static_cast<std::uint32_t>(whole[field + 3]) << 24;
        for (std::uint32_t replaced : {0u, 0xFFFFFFFFu, value + 1, 0x7FFFFFFFu}) {
            SCOPED_TRACE("field at " + std::to_string(field) + " = " + std::to_string(replaced));
            std::vector<std::uint8_t> bytes = whole;
            for (int k = 0; k < 4; ++k) {
                bytes[field + static_cast<std::size_t>(k)] =
                        static_cast<std::uint8_t>(replaced >> (8 * k));
            }
            const Outcome o = exercise(m_plugin, write(bytes), bytes.size());
            ASSERT_TRUE(o.answer == 0 || o.answer == 1) << o.answer;
        }
    }
    EXPECT_TRUE(m_plugin.problems().empty()) << m_plugin.problems()[0];
}

TEST_F(OmbraDamage, DamagedEncipheredRecordingsWithThePluginKey)
{
    PluginHarness keyed(installPlugin(m_dir.path() / "keyed", keyIni()));
    ASSERT_TRUE(keyed.ok()) << keyed.error();
    Recording r = m_subject.recording;
    r.header.encryption = 0x10;
    r.password = makeStoredPassword("p4ss");
    r.pluginKey = testKey();
    const WrittenRecording written = buildRecording(r);
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> anywhere(0, written.bytes.size() - 1);
    std::uniform_int_distribution<int> bits(1, 255);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::uint8_t> bytes = written.bytes;
        if (round % 2 == 0) {
            // Even rounds cut the file at a random length before the flips.
            bytes.resize(anywhere(random));
        }
        for (int i = 0; i < 3; ++i) {
            if (!bytes.empty()) {
                // The modulo keeps the position inside a file that the resize may have shortened.
                bytes[anywhere(random) % bytes.size()] ^= static_cast<std::uint8_t>(bits(random));
            }
        }
        const Outcome o = exercise(keyed, write(bytes), bytes.size(), {makePassword("p4ss")}, 1);
        // 2 is allowed besides 0 and 1, since a flip or a cut may reach what the password check
        // reads.
        ASSERT_TRUE(o.answer == 0 || o.answer == 1 || o.answer == 2) << o.answer;
    }
    EXPECT_TRUE(keyed.problems().empty()) << keyed.problems()[0];
}
