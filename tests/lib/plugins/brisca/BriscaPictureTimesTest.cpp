// libquillon_brisca on damaged times: one picture's stamp (the first, a key frame in the middle,
// a picture between two key frames, the last), one index entry's time or one calendar byte of
// the header set to 0, all ones, the largest or smallest signed value, or moved 2^31 s, one,
// six or 23 hours or a day on or an hour back; and runs of stamps moved three hours on from the
// middle of the file, or an hour back from its start. Every picture is handed out, in file order,
// at the time of the undamaged file (an hour back where the whole clock is), sound and side data
// in order, all inside the span the file reports; seeks and steps hand out key frames at the
// times reading does, and the search lists the group no longer than its pictures, where they
// are. Each with the recorder's index and without it.

#include "brisca_test_support.h"
#include "byte_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

namespace tsr::test::brisca {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOneSecondUs = 1000000;
constexpr std::int64_t kHourUs = 3600 * kOneSecondUs;
constexpr int kPictures = 125; // five seconds at 25 a second
constexpr std::int64_t kPicturesMs = kPictures * 40;

RecordingOptions fiveSeconds(bool index)
{
    RecordingOptions o;
    o.video = H264Options{64, 48, 25, 25, kPictures};
    o.writeIndex = index;
    return o;
}

// What the plug-in makes of one file.
struct Reading {
    QUILLON_FILEINFO info{};
    std::vector<CopiedFrame> pictures;
    std::vector<CopiedFrame> sound;
    std::vector<CopiedFrame> side;
    std::vector<QUILLON_FILEGROUP> groups;
};

// With the recorder's index at the end of the file, and without (a recording cut short).
class PictureTimes : public ::testing::TestWithParam<bool> {
protected:
    PictureTimes()
        : m_rec(makeRecording(fiveSeconds(GetParam())))
        , m_written(buildGrec(m_rec))
    {
        for (std::size_t i = 0; i < m_rec.chunks.size(); ++i) {
            const ChunkKind kind = m_rec.chunks[i].kind;
            if (kind == ChunkKind::Key || kind == ChunkKind::Video) {
                m_pictureChunks.push_back(i);
            } else if (kind == ChunkKind::Audio || kind == ChunkKind::AudioWb) {
                m_soundChunks.push_back(i);
            }
        }
        m_good = readFile(m_written.bytes, "good");
    }

    // Writes the bytes as the only file of a folder of their own, opens it, reads it whole and
    // searches the folder.
    Reading readFile(const std::vector<std::uint8_t> &bytes, const std::string &folder)
    {
        Reading r;
        const fs::path dir = m_t.dir.path() / folder;
        fs::create_directories(dir);
        const std::string path = (dir / grecFileName({})).string();
        m_t.writeBytes(bytes, fs::relative(path, m_t.dir.path()).string());
        auto file = m_t.open(path);
        if (file == nullptr) {
            ADD_FAILURE() << "does not open";
            return r;
        }
        EXPECT_EQ(file->fileInfo(&r.info), 0);
        for (CopiedFrame &f : file->readAll()) {
            if (f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO) {
                r.pictures.push_back(std::move(f));
            } else if (f.kind == QUILLON_FRAME_AUDIO) {
                r.sound.push_back(std::move(f));
            } else if (f.kind == QUILLON_FRAME_SIDEDATA) {
                r.side.push_back(std::move(f));
            }
        }
        r.groups = m_t.plugin.searchFile(dir.string() + "/").groups;
        // A seek lands on a key frame at the time reading hands it out.
        const std::int64_t begin = r.info.llBegin;
        for (const std::int64_t at :
             {begin, begin + 2 * kOneSecondUs + 500000, begin + 4 * kOneSecondUs}) {
            EXPECT_EQ(file->seekIFrame(at), 0) << at - begin;
            const FrameRead landed = file->read();
            if (!landed.frame) {
                ADD_FAILURE() << "nothing read after a seek to " << at - begin;
                continue;
            }
            EXPECT_EQ(landed.frame->kind, QUILLON_FRAME_KEY);
            const auto same =
                    std::find_if(r.pictures.begin(), r.pictures.end(), [&](const CopiedFrame &p) {
                        return p.payload == landed.frame->payload;
                    });
            if (same == r.pictures.end()) {
                ADD_FAILURE() << "a seek to " << at - begin << " lands on no picture read";
                continue;
            }
            EXPECT_EQ(landed.frame->stampUs, same->stampUs) << "seek to " << at - begin;
            EXPECT_LE(landed.frame->stampUs, at);
            EXPECT_GT(landed.frame->stampUs, at - 2 * kOneSecondUs);
        }
        // Steps hand out the key frames at the times reading does.
        EXPECT_EQ(file->seekBegin(), 0);
        std::size_t steps = 0;
        for (FrameRead step = file->stepForward(); step.answer == 0 && step.frame && steps < 100;
             step = file->stepForward(), ++steps) {
            const auto same =
                    std::find_if(r.pictures.begin(), r.pictures.end(), [&](const CopiedFrame &p) {
                        return p.payload == step.frame->payload;
                    });
            if (same == r.pictures.end()) {
                ADD_FAILURE() << "step " << steps << " hands out no picture read";
                break;
            }
            EXPECT_EQ(step.frame->stampUs, same->stampUs) << "step " << steps;
        }
        EXPECT_EQ(steps, static_cast<std::size_t>(std::count_if(
                                 r.pictures.begin(), r.pictures.end(), [](const CopiedFrame &p) {
                                     return p.kind == QUILLON_FRAME_KEY;
                                 })));
        return r;
    }

    // Every picture in file order at the undamaged file's time moved by shiftUs, every sound
    // block in order, all inside the reported span; the span the undamaged file's moved by
    // shiftUs; the group listed no longer than the pictures.
    void expectPictures(const Reading &r, std::int64_t shiftUs)
    {
        const std::int64_t begin = r.info.llBegin;
        const std::int64_t end = r.info.llEnd;
        EXPECT_LE(std::llabs(begin - (m_good.info.llBegin + shiftUs)), 2 * kOneSecondUs);
        EXPECT_LE(std::llabs(end - (m_good.info.llEnd + shiftUs)), 2 * kOneSecondUs);
        ASSERT_EQ(r.pictures.size(), m_good.pictures.size());
        for (std::size_t i = 0; i < r.pictures.size(); ++i) {
            ASSERT_EQ(r.pictures[i].payload, m_good.pictures[i].payload) << "picture " << i;
            EXPECT_EQ(r.pictures[i].stampUs, m_good.pictures[i].stampUs + shiftUs)
                    << "picture " << i;
            EXPECT_GE(r.pictures[i].stampUs, begin) << "picture " << i;
            EXPECT_LT(r.pictures[i].stampUs, end) << "picture " << i;
        }
        ASSERT_EQ(r.sound.size(), m_good.sound.size());
        for (std::size_t i = 0; i < r.sound.size(); ++i) {
            EXPECT_GE(r.sound[i].stampUs, begin) << "sound " << i;
            EXPECT_LE(r.sound[i].stampUs, end) << "sound " << i;
            EXPECT_EQ(r.sound[i].stampUs, m_good.sound[i].stampUs + shiftUs) << "sound " << i;
            if (i > 0) {
                EXPECT_GE(r.sound[i].stampUs, r.sound[i - 1].stampUs) << "sound " << i;
            }
        }
        ASSERT_EQ(r.side.size(), m_good.side.size());
        for (std::size_t i = 0; i < r.side.size(); ++i) {
            EXPECT_GE(r.side[i].stampUs, begin) << "side data " << i;
            EXPECT_LE(r.side[i].stampUs, end) << "side data " << i;
        }
        ASSERT_EQ(r.groups.size(), 1u);
        const QUILLON_FILEGROUP &g = r.groups.front();
        EXPECT_GT(g.nDuration, (kPicturesMs - 2000));
        EXPECT_LE(g.nDuration, kPicturesMs);
        // Listed where its pictures are.
        const std::int64_t listed = epochSeconds(g.stStart);
        EXPECT_LE(std::llabs(listed - begin / kOneSecondUs), 1);
    }

    BriscaTest m_t;
    GrecRecording m_rec;
    WrittenGrec m_written;
    std::vector<std::size_t> m_pictureChunks;
    std::vector<std::size_t> m_soundChunks;
    Reading m_good;
    int m_cases = 0;
};

TEST_P(PictureTimes, OneDamagedTimeMovesNoPictureAndStretchesNothing)
{
    ASSERT_EQ(m_good.pictures.size(), static_cast<std::size_t>(kPictures));
    ASSERT_EQ(m_good.info.llEnd - m_good.info.llBegin, kPicturesMs * 1000);
    const GrecLayout &l = m_written.layout;

    struct Field {
        std::string name;
        std::uint64_t at;
        int width;
        bool counted; // microseconds, else a calendar byte
    };

    const auto pictureStamp = [&](std::size_t picture) {
        return l.chunkOffsets[m_pictureChunks.at(picture)] + 16;
    };
    std::vector<Field> fields = {
            {"first picture", pictureStamp(0), 8, true},
            {"key picture in the middle", pictureStamp(50), 8, true},
            {"picture between", pictureStamp(62), 8, true},
            {"last picture", pictureStamp(kPictures - 1), 8, true},
            {"sound block in the middle",
             l.chunkOffsets[m_soundChunks.at(m_soundChunks.size() / 2)] + 8, 8, true},
            {"header year", 37, 1, false},
            {"header hour", 40, 1, false},
            {"header second", 42, 1, false},
    };
    const std::size_t entries = l.indexEntryOffsets.size();
    ASSERT_EQ(entries, GetParam() ? 5u : 0u);
    if (GetParam()) {
        fields.push_back({"first index entry", l.indexEntryOffsets[0] + 8, 8, true});
        fields.push_back({"middle index entry", l.indexEntryOffsets[2] + 8, 8, true});
        fields.push_back({"last index entry", l.indexEntryOffsets[entries - 1] + 8, 8, true});
    }
    for (const Field &f : fields) {
        for (const DamagedValue &d : damagedTimeValues(
                     f.width, getLe(m_written.bytes, f.at, f.width), f.counted ? 1 : 0, 3600)) {
            SCOPED_TRACE(f.name + ": " + d.name);
            std::vector<std::uint8_t> bytes = m_written.bytes;
            putLe(bytes, f.at, f.width, d.bits);
            expectPictures(readFile(bytes, std::to_string(m_cases++)), 0);
        }
    }
}

TEST_P(PictureTimes, RunsOfStampsOnAnotherClock)
{
    const GrecLayout &l = m_written.layout;

    struct Run {
        std::string name;
        std::size_t fromPicture; // pictures from this one on, with the sound behind them
        std::int64_t byUs;
        bool index;           // the index entries of the moved key frames too
        std::int64_t shiftUs; // where the pictures are then
    };

    const Run runs[] = {
            {"three hours on from the middle", 60, 3 * kHourUs, false, 0},
            {"three hours on from the middle, index too", 60, 3 * kHourUs, true, 0},
            {"three hours on from a key frame", 50, 3 * kHourUs, true, 0},
            {"all an hour back", 0, -kHourUs, false, -kHourUs},
            {"all an hour back, index too", 0, -kHourUs, true, -kHourUs},
    };
    for (const Run &run : runs) {
        if (run.index && !GetParam()) {
            continue;
        }
        SCOPED_TRACE(run.name);
        std::vector<std::uint8_t> bytes = m_written.bytes;
        const std::size_t firstChunk = m_pictureChunks.at(run.fromPicture);
        for (std::size_t i = firstChunk; i < m_rec.chunks.size(); ++i) {
            const ChunkKind kind = m_rec.chunks[i].kind;
            std::uint64_t at = 0;
            if (kind == ChunkKind::Key || kind == ChunkKind::Video) {
                at = l.chunkOffsets[i] + 16;
            } else if (kind == ChunkKind::Audio || kind == ChunkKind::AudioWb) {
                at = l.chunkOffsets[i] + 8;
            } else {
                continue;
            }
            putLe(bytes, at, 8, getLe(bytes, at, 8) + static_cast<std::uint64_t>(run.byUs));
        }
        if (run.index) {
            for (std::size_t e = 0; e < l.indexedChunks.size(); ++e) {
                if (l.indexedChunks[e] >= firstChunk) {
                    const std::uint64_t at = l.indexEntryOffsets[e] + 8;
                    putLe(bytes, at, 8, getLe(bytes, at, 8) + static_cast<std::uint64_t>(run.byUs));
                }
            }
        }
        expectPictures(readFile(bytes, std::to_string(m_cases++)), run.shiftUs);
    }
}

// A file that begins with three pictures of a group whose key frame it does not hold, under a
// header whose start lies 50 s before them: it begins with its first key frame, is listed there,
// and a seek to its begin lands on that key frame.
TEST_P(PictureTimes, AFileBeginsWithItsFirstKeyPicture)
{
    GrecRecording rec = m_rec;
    const std::size_t firstKept = m_pictureChunks.at(22);
    rec.chunks.erase(rec.chunks.begin(),
                     rec.chunks.begin() + static_cast<std::ptrdiff_t>(firstKept));
    ASSERT_EQ(rec.chunks.front().kind, ChunkKind::Video);
    rec.header.minute = 48;
    rec.header.second = 39;
    const std::int64_t keyUs = m_rec.chunks[m_pictureChunks[25]].stampUs;
    const Reading r = readFile(buildGrec(rec).bytes, "late");
    EXPECT_EQ(std::int64_t{r.info.llBegin}, keyUs);
    EXPECT_EQ(std::int64_t{r.info.llEnd}, std::int64_t{m_good.info.llEnd});
    EXPECT_EQ(r.info.stStart.wMinute, 49);
    EXPECT_EQ(r.info.stStart.wSecond, 30);
    ASSERT_EQ(r.pictures.size(), static_cast<std::size_t>(kPictures - 25));
    EXPECT_EQ(r.pictures.front().kind, QUILLON_FRAME_KEY);
    EXPECT_EQ(r.pictures.front().payload, m_good.pictures[25].payload);
    for (std::size_t i = 0; i < r.pictures.size(); ++i) {
        EXPECT_EQ(r.pictures[i].stampUs, m_good.pictures[25 + i].stampUs) << i;
    }
    for (const CopiedFrame &f : r.sound) {
        EXPECT_GE(f.stampUs, keyUs);
    }
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups.front().nDuration, kPicturesMs - 25 * 40);
    EXPECT_EQ(r.groups.front().stStart.wSecond, 30);
}

INSTANTIATE_TEST_SUITE_P(Grec, PictureTimes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return p.param ? "WithIndex" : "WithoutIndex";
                         });

} // namespace
} // namespace tsr::test::brisca
