// The pictures are the truth: a ".264" recording whose times are damaged (one picture's stamp,
// a summary or index time, a run of stamps jumping three hours on, a recorder clock an hour
// behind) still hands out every picture of each channel, in the file's order, on one steady
// line of time inside the span the reader reports; that span stays within 2 s of the
// recording's pictures (where the whole clock is off, its length does), seeks and key-picture
// steps use the same times, and the search lists the group no longer than its pictures.

#include "NyssaRecordingWriter.h"
#include "PluginHarness.h"
#include "TempDir.h"
#include "byte_fields.h"
#include "nyssa_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace nyssa_test;
using namespace tsr::test;
namespace ny = tsr::test::nyssa;

namespace {

constexpr std::int64_t kSecondUs = 1000000;
constexpr std::int64_t kHourUs = 3600 * kSecondUs;
// 50 pictures a channel at 25 a second.
constexpr int kPictures = 50;
constexpr std::int64_t kLengthUs = 2 * kSecondUs;
constexpr std::int64_t kSlackUs = 2 * kSecondUs;
constexpr std::int64_t kPictureUs = 40000;
// Key pictures every 10 pictures: 400 ms apart.
constexpr int kGop = 10;
constexpr std::int64_t kGopUs = kGop * kPictureUs;

const ny::PlannedRecording &subject()
{
    static const ny::PlannedRecording planned = [] {
        ny::Plan plan;
        plan.channels = {0, 1};
        plan.frames = kPictures;
        plan.gopFrames = kGop;
        plan.sideDataEvery = 5;
        return ny::makeRecording(plan);
    }();
    return planned;
}

// The recording as written: with every frame in its index, or with its pictures left out of it
// (read from the frames alone).
ny::Recording recordingOf(bool picturesIndexed)
{
    ny::Recording r = subject().recording;
    for (ny::Frame &f : r.frames) {
        f.indexed = picturesIndexed || (f.tag != "i..i" && f.tag != "p..p");
    }
    return r;
}

void patchLe(const std::string &path, std::uint64_t at, int bytes, std::uint64_t value)
{
    ny::patchFile(path, at, leBytes(value, bytes));
}

// Where a frame's stamp lies in the file, and where its index entry's does.
std::uint64_t frameStampAt(const ny::WrittenLayout &layout, std::size_t frame)
{
    return layout.frameOffsets[frame] + 8;
}

std::uint64_t entryStampAt(const ny::WrittenLayout &layout, std::size_t frame)
{
    return ny::kIndexOffset + layout.indexOfFrame[frame] * 32 + 8;
}

// The frame number (in the recording's description) of channel 0's n-th picture.
std::size_t pictureOfChannel0(int n)
{
    const std::vector<ny::Frame> &frames = subject().recording.frames;
    int seen = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if ((frames[i].tag == "i..i" || frames[i].tag == "p..p") && frames[i].channel == 0 &&
            seen++ == n) {
            return i;
        }
    }
    ADD_FAILURE() << "no picture " << n;
    return 0;
}

using Damage = std::function<void(const std::string &path, const ny::WrittenLayout &layout)>;

struct Case {
    std::string name;
    Damage damage;
    // Where the recording's pictures begin: its start, or an hour before it where its whole
    // clock runs an hour behind its summary and name.
    std::int64_t beginUs = kStartUs;
};

std::vector<Case> cases(bool picturesIndexed)
{
    std::vector<Case> out;
    // One picture of channel 0: its own stamp, or its stamp and its index entry's.
    const std::pair<const char *, int> pictures[] = {{"the first picture", 0},
                                                     {"a key picture in the middle", 20},
                                                     {"a picture between", 25},
                                                     {"the last picture", kPictures - 1}};
    for (const auto &[what, n] : pictures) {
        const std::size_t frame = pictureOfChannel0(n);
        const std::uint64_t stamp = subject().recording.frames[frame].stampUs;
        for (const bool withEntry : {false, picturesIndexed}) {
            if (withEntry && !picturesIndexed) {
                continue;
            }
            for (const DamagedValue &v : damagedTimeValues(8, stamp, 1, 3600)) {
                out.push_back({std::string(what) + (withEntry ? " and its entry " : " ") + v.name,
                               [frame, withEntry, v](const std::string &path,
                                                     const ny::WrittenLayout &layout) {
                                   patchLe(path, frameStampAt(layout, frame), 8, v.bits);
                                   if (withEntry) {
                                       patchLe(path, entryStampAt(layout, frame), 8, v.bits);
                                   }
                               }});
            }
        }
    }
    // The summary's times (seconds) and index entries' times (microseconds).
    const ny::Info &info = subject().recording.info;

    struct Field {
        const char *name;
        std::uint64_t at;
        int bytes;
        std::int64_t unitUs;
        std::uint64_t value;
    };

    const std::size_t entries = subject().recording.frames.size();
    const auto entryField = [&](const char *name, std::size_t entry) {
        return Field{name, ny::kIndexOffset + entry * 32 + 8, 8, 1,
                     subject().recording.frames[entry].stampUs};
    };
    const Field fields[] = {
            {"summary duration", ny::kInfoOffset, 4, kSecondUs, info.durationSeconds},
            {"summary begin", ny::kInfoOffset + 64, 8, kSecondUs, info.beginSeconds},
            {"summary end", ny::kInfoOffset + 72, 8, kSecondUs, info.endSeconds},
            {"summary last update", ny::kInfoOffset + 80, 8, kSecondUs, info.lastUpdateSeconds},
            entryField("first index entry", 0),
            entryField("middle index entry", entries / 2),
            entryField("last index entry", entries - 1),
    };
    for (const Field &f : fields) {
        if (f.unitUs == 1 && !picturesIndexed) {
            continue; // the index lists no picture
        }
        for (const DamagedValue &v : damagedTimeValues(f.bytes, f.value, f.unitUs, 3600)) {
            out.push_back({std::string(f.name) + " " + v.name,
                           [f, v](const std::string &path, const ny::WrittenLayout &) {
                               patchLe(path, f.at, f.bytes, v.bits);
                           }});
        }
    }
    // The recorder's clock: every frame from the middle of the file on three hours on, or every
    // frame an hour behind the summary and the name (frames and index entries alike).
    const auto shift = [](std::size_t from, std::int64_t byUs) {
        return [from, byUs](const std::string &path, const ny::WrittenLayout &layout) {
            const std::vector<ny::Frame> &frames = subject().recording.frames;
            for (std::size_t i = from; i < frames.size(); ++i) {
                const std::uint64_t moved = frames[i].stampUs + static_cast<std::uint64_t>(byUs);
                patchLe(path, frameStampAt(layout, i), 8, moved);
                if (layout.indexOfFrame[i] != SIZE_MAX) {
                    patchLe(path, entryStampAt(layout, i), 8, moved);
                }
            }
        };
    };
    out.push_back({"three hours on from the middle",
                   shift(pictureOfChannel0(kPictures / 2), 3 * kHourUs)});
    out.push_back({"every time an hour back", shift(0, -kHourUs), kStartUs - kHourUs});
    return out;
}

std::int64_t epochUs(const SYSTEMTIME &t)
{
    return epochSeconds(t) * kSecondUs + t.wMilliseconds * 1000;
}

bool isPicture(const CopiedFrame &f)
{
    return f.kind == QUILLON_FRAME_KEY || f.kind == QUILLON_FRAME_VIDEO;
}

// One channel of the damaged file, read, sought and stepped through the plug-in.
void playsItsPicturesInsideItsSpan(PluginHarness &plugin, const std::string &path, int channel,
                                   std::int64_t expectBeginUs, bool picturesIndexed)
{
    SCOPED_TRACE(::testing::Message() << "channel " << channel);
    auto file = plugin.open(path, channel);
    ASSERT_TRUE(file);
    QUILLON_FILEINFO info{};
    ASSERT_EQ(file->fileInfo(&info), 0);
    const std::int64_t begin = info.llBegin;
    const std::int64_t end = info.llEnd;
    EXPECT_NEAR(begin, expectBeginUs, kSlackUs);
    EXPECT_NEAR(end, expectBeginUs + kLengthUs, kSlackUs);
    EXPECT_LE(end - begin, kLengthUs) << "longer than its pictures";
    EXPECT_EQ(info.nDuration, (end - begin) / 1000);

    // Every picture, in the file's order, each after the one before, inside the span; sound and
    // side data likewise on their own lines.
    ASSERT_EQ(file->seekBegin(), 0);
    const std::vector<CopiedFrame> all = file->readAll(10000);
    const std::vector<std::vector<std::uint8_t>> &pictures =
            subject().video[static_cast<std::size_t>(channel)];
    const std::vector<CopiedFrame> video = videoOf(all);
    ASSERT_EQ(video.size(), pictures.size());
    int wrong = 0;
    std::map<std::int64_t, const CopiedFrame *> pictureAt;
    for (std::size_t f = 0; f < video.size(); ++f) {
        wrong += video[f].payload != pictures[f] ? 1 : 0;
        pictureAt[video[f].stampUs] = &video[f];
    }
    EXPECT_EQ(wrong, 0) << "pictures out of order";
    std::map<int, std::int64_t> lastOfKind;
    for (const CopiedFrame &f : all) {
        const int kind = isPicture(f) ? QUILLON_FRAME_KEY : f.kind;
        EXPECT_GE(f.stampUs, begin) << "kind " << f.kind;
        if (isPicture(f)) {
            EXPECT_LT(f.stampUs, end);
        } else {
            EXPECT_LE(f.stampUs, end) << "kind " << f.kind;
        }
        const auto before = lastOfKind.find(kind);
        if (before != lastOfKind.end()) {
            EXPECT_GT(f.stampUs, before->second) << "kind " << f.kind;
            if (kind == QUILLON_FRAME_KEY) {
                EXPECT_LE(f.stampUs - before->second, 2 * kPictureUs) << "a picture held";
            }
        }
        lastOfKind[kind] = f.stampUs;
    }

    // A seek lands on the key picture that the reading handed out at that time (where the
    // index lists key pictures to seek to).
    const std::int64_t target = begin + kSecondUs;
    if (!picturesIndexed) {
        EXPECT_EQ(file->seekIFrame(target), 0);
    } else {
        ASSERT_EQ(file->seekIFrame(target), 0);
        std::optional<CopiedFrame> landed;
        for (int i = 0; i < 20 && !landed; ++i) {
            const FrameRead r = file->read();
            ASSERT_EQ(r.answer, 0);
            if (r.frame && isPicture(*r.frame)) {
                landed = r.frame;
            }
        }
        ASSERT_TRUE(landed);
        EXPECT_EQ(landed->kind, QUILLON_FRAME_KEY);
        EXPECT_LE(landed->stampUs, target);
        EXPECT_GT(landed->stampUs, target - kGopUs);
        ASSERT_TRUE(pictureAt.count(landed->stampUs) == 1) << landed->stampUs - begin;
        EXPECT_EQ(landed->payload, pictureAt[landed->stampUs]->payload);
    }

    // Key-picture steps hand out the same pictures at the same times.
    ASSERT_EQ(file->seekBegin(), 0);
    int keys = 0;
    for (int i = 0; i < 20; ++i) {
        const FrameRead r = file->stepForward();
        if (r.answer != 0) {
            break;
        }
        ASSERT_TRUE(r.frame);
        ++keys;
        ASSERT_TRUE(pictureAt.count(r.frame->stampUs) == 1) << r.frame->stampUs - begin;
        EXPECT_EQ(r.frame->payload, pictureAt[r.frame->stampUs]->payload);
    }
    EXPECT_EQ(keys, kPictures / kGop);
}

class NyssaPictureTimes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_plugin.ok()) << m_plugin.error(); }

    void TearDown() override { EXPECT_TRUE(m_plugin.problems().empty()); }

    TempDir m_dir;
    PluginHarness m_plugin{pluginPath()};
};

TEST_F(NyssaPictureTimes, EveryPictureIsHandedOutInOrderInsideTheSpanItsFileReports)
{
    const std::string path = m_dir.file(standardName(0x03)).string();
    for (const bool picturesIndexed : {true, false}) {
        const ny::Recording recording = recordingOf(picturesIndexed);
        for (const Case &c : cases(picturesIndexed)) {
            SCOPED_TRACE(c.name + (picturesIndexed ? "" : ", pictures not in the index"));
            const ny::WrittenLayout layout = ny::writeRecording(path, recording);
            c.damage(path, layout);
            for (int channel : {0, 1}) {
                playsItsPicturesInsideItsSpan(m_plugin, path, channel, c.beginUs, picturesIndexed);
            }
            // Listed where its pictures are, no longer than they last.
            const auto found = m_plugin.searchFile(m_dir.path().string() + "/");
            ASSERT_EQ(found.groups.size(), 1u);
            const QUILLON_FILEGROUP &g = found.groups[0];
            EXPECT_GT(g.nDuration, 0);
            EXPECT_LE(g.nDuration, kLengthUs / 1000);
            EXPECT_NEAR(epochUs(g.stStart), c.beginUs, kSlackUs);
        }
    }
}

} // namespace

// A key picture's index entry that points outside the file, into the fixed areas, at another
// frame or into the middle of its own is left out, never its channel or its pictures: every
// reader still starts at the recording's first picture and hands out all of its own.
TEST_F(NyssaPictureTimes, AKeyPictureEntryThatPointsElsewhereCostsNoPicture)
{
    const std::vector<ny::Frame> &frames = subject().recording.frames;
    // Channel 1 (written first at each moment) leads the seeks; its first key picture opens
    // the file.
    std::size_t firstOfChannel1 = 0;
    while (frames[firstOfChannel1].tag != "i..i" || frames[firstOfChannel1].channel != 1) {
        ++firstOfChannel1;
    }
    const std::pair<const char *, std::size_t> keys[] = {
            {"channel 1's first key picture", firstOfChannel1},
            {"channel 0's first key picture", pictureOfChannel0(0)},
            {"channel 0's key picture in the middle", pictureOfChannel0(20)}};
    const std::string path = m_dir.file(standardName(0x03)).string();
    for (const auto &[what, frame] : keys) {
        const ny::WrittenLayout probe = ny::writeRecording(path, subject().recording);
        const std::uint64_t offset = probe.frameOffsets[frame];
        const std::pair<const char *, std::uint64_t> targets[] = {
                {"into the index", ny::kIndexOffset},
                {"past the end", 0xffffffffu},
                {"at the frame after it", probe.frameOffsets[frame + 1]},
                {"into its own payload", offset + 30}};
        for (const auto &[where, to] : targets) {
            SCOPED_TRACE(std::string(what) + " " + where);
            const ny::WrittenLayout layout = ny::writeRecording(path, subject().recording);
            ny::patchU32(path, ny::kIndexOffset + layout.indexOfFrame[frame] * 32 + 16,
                         static_cast<std::uint32_t>(to));
            for (int channel : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << "channel " << channel);
                auto file = m_plugin.open(path, channel);
                ASSERT_TRUE(file);
                QUILLON_FILEINFO info{};
                file->fileInfo(&info);
                EXPECT_EQ(std::int64_t{info.llBegin}, kStartUs);
                EXPECT_EQ(info.nDuration, kLengthUs / 1000);
                ASSERT_EQ(file->seekBegin(), 0);
                const std::vector<CopiedFrame> video = videoOf(file->readAll(10000));
                ASSERT_EQ(video.size(), static_cast<std::size_t>(kPictures));
                EXPECT_EQ(video.front().stampUs, kStartUs);
                EXPECT_EQ(video.front().payload,
                          subject().video[static_cast<std::size_t>(channel)].front());
            }
        }
    }
}
