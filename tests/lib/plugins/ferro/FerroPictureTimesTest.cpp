// Damaged times in ".hdt" recordings, through the plug-in: one picture's time, a header or index
// time, a run of pictures jumping hours on and a whole clock an hour back. Every picture is still
// handed out in order, on a steady line inside the span the file reports; that span stays where
// the pictures are, and the search lists the recording no longer than its pictures.
#include "byte_fields.h"
#include "ferro_test_support.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace ferro_test;

namespace {

constexpr int kPictures = 125; // five seconds at the name's 25 pictures a second
constexpr std::int64_t kPictureUs = 40000;
constexpr std::int64_t kPicturesMs = kPictures * kPictureUs / 1000;
constexpr std::int64_t kSlackUs = 2000000;
constexpr std::uint32_t kHourMs = 3600000;

struct TimeDamage {
    std::string name;
    std::function<void(fx::Recording &)> apply;
    // The whole clock moved: only the length must stay.
    bool clockMoved = false;
};

// The damaged values of a four-byte time field that holds value, counting unitMs a unit.
std::vector<tsr::test::DamagedValue> damagedValues(std::uint32_t value, std::int64_t unitMs)
{
    return tsr::test::damagedTimeValues(4, value, unitMs * 1000, 3601);
}

fx::Frame &picture(fx::Recording &r, int n)
{
    int seen = 0;
    for (fx::Frame &f : r.frames) {
        if (f.type == 1 && seen++ == n) {
            return f;
        }
    }
    throw std::out_of_range("no such picture");
}

std::vector<TimeDamage> damages()
{
    std::vector<TimeDamage> out;
    // Single pictures: the first, a key picture in the middle, one between, the last.
    const std::pair<const char *, int> pictures[] = {{"first picture", 0},
                                                     {"key picture 50", 50},
                                                     {"picture 62", 62},
                                                     {"last picture", 124}};
    for (const auto &[what, n] : pictures) {
        const std::uint32_t stamp = kStartMs + static_cast<std::uint32_t>(n) * 40;
        for (const auto &[value, bits] : damagedValues(stamp, 1)) {
            out.push_back({std::string(what) + " " + value,
                           [n = n, bits = static_cast<std::uint32_t>(bits)](fx::Recording &r) {
                               picture(r, n).timeMs = bits;
                           }});
        }
    }
    // The header's start (ms) and duration (s), the index's first and last seconds.
    for (const auto &[value, bits] : damagedValues(kStartMs, 1)) {
        out.push_back({"header start " + value, [bits = static_cast<std::uint32_t>(bits)](
                                                        fx::Recording &r) { r.startMs = bits; }});
    }
    for (const auto &[value, bits] : damagedValues(5, 1000)) {
        out.push_back({"header duration " + value,
                       [bits = static_cast<std::uint32_t>(bits)](fx::Recording &r) {
                           r.headerDurationSeconds = bits;
                       }});
    }
    for (const bool last : {false, true}) {
        const std::uint32_t seconds = last ? 4 : 0;
        for (const auto &[value, bits] : damagedValues(seconds, 1000)) {
            out.push_back(
                    {std::string(last ? "last" : "first") + " index second " + value,
                     [last = last, bits = static_cast<std::uint32_t>(bits)](fx::Recording &r) {
                         r.index = fx::defaultIndex(r);
                         (last ? r.index->back() : r.index->front()).seconds = bits;
                     }});
        }
    }
    // Runs: the second half of the pictures three hours on; the whole clock an hour back.
    out.push_back({"pictures from the middle three hours on", [](fx::Recording &r) {
                       r.index = fx::defaultIndex(r);
                       for (int n = 62; n < kPictures; ++n) {
                           picture(r, n).timeMs += 3 * kHourMs;
                       }
                   }});
    out.push_back({"every frame an hour back",
                   [](fx::Recording &r) {
                       r.index = fx::defaultIndex(r);
                       for (fx::Frame &f : r.frames) {
                           f.timeMs -= kHourMs;
                       }
                   },
                   true});
    return out;
}

} // namespace

TEST_F(FerroTest, EveryPictureIsHandedOutInOrderInsideTheSpanWhateverTimeIsDamaged)
{
    const fx::Recording intact = smallRecording(kPictures, 25);
    QUILLON_FILEINFO intactInfo{};
    {
        auto file = plugin.open(write(intact, kName, "intact"), 0);
        ASSERT_TRUE(file);
        file->fileInfo(&intactInfo);
        ASSERT_EQ(intactInfo.nDuration, kPicturesMs);
    }
    const std::vector<const fx::Frame *> expected = videoFrames(intact);

    int n = 0;
    for (const TimeDamage &d : damages()) {
        SCOPED_TRACE(d.name);
        fx::Recording damaged = intact;
        d.apply(damaged);
        const std::string folderName = std::to_string(n++);
        auto file = plugin.open(write(damaged, kName, folderName), 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        file->fileInfo(&info);
        const std::int64_t begin = info.llBegin;
        const std::int64_t end = info.llEnd;
        if (d.clockMoved) {
            EXPECT_NEAR(end - begin, intactInfo.llEnd - intactInfo.llBegin, kSlackUs);
        } else {
            EXPECT_NEAR(begin, static_cast<std::int64_t>(intactInfo.llBegin), kSlackUs);
            EXPECT_NEAR(end, static_cast<std::int64_t>(intactInfo.llEnd), kSlackUs);
        }

        // Every picture, in the file's order, on a line that never goes back, inside the span.
        file->seekBegin();
        const std::vector<tsr::test::CopiedFrame> frames = file->readAll();
        std::vector<std::int64_t> pictureUs;
        std::size_t next = 0;
        for (const tsr::test::CopiedFrame &f : frames) {
            EXPECT_GE(f.stampUs, begin);
            EXPECT_LE(f.stampUs, end);
            if (f.kind != QUILLON_FRAME_KEY && f.kind != QUILLON_FRAME_VIDEO) {
                continue;
            }
            ASSERT_LT(next, expected.size());
            EXPECT_EQ(f.payload, expected[next]->payload) << "picture " << next;
            EXPECT_TRUE(pictureUs.empty() || f.stampUs >= pictureUs.back()) << "picture " << next;
            pictureUs.push_back(f.stampUs);
            ++next;
        }
        EXPECT_EQ(next, expected.size());

        // A seek hands out the key picture with the time the reading gave it.
        EXPECT_EQ(file->seekIFrame(begin + 3000000), 0);
        for (tsr::test::FrameRead r = file->read(); r.answer == 0 && r.frame; r = file->read()) {
            if (r.frame->kind == QUILLON_FRAME_AUDIO) {
                continue;
            }
            const auto it = std::find_if(expected.begin(), expected.end(), [&](const fx::Frame *f) {
                return f->payload == r.frame->payload;
            });
            ASSERT_NE(it, expected.end());
            EXPECT_EQ(r.frame->stampUs, pictureUs[static_cast<std::size_t>(it - expected.begin())]);
            break;
        }
        file->close();

        // The search lists the recording no longer than its pictures.
        const PluginHarness::FileSearch search = plugin.searchFile(folder(folderName));
        ASSERT_EQ(search.groups.size(), 1u);
        EXPECT_GT(search.groups[0].nDuration, 0);
        EXPECT_LE(search.groups[0].nDuration, kPicturesMs);
    }
}

TEST_F(FerroTest, ARecordingNamedAnHourOffIsListedWhereItsPicturesAre)
{
    // Four channels whose names say 11:49:29 while header and pictures say 10:49:29.
    const fx::Recording recording = smallRecording(kPictures, 25);
    for (int channel = 1; channel <= 4; ++channel) {
        write(recording, fx::recordingName(2015, 1, 9, 11, 49, 29),
              "card/Channel00" + std::to_string(channel));
    }
    const PluginHarness::FileSearch search = plugin.searchFile(folder("card"));
    ASSERT_EQ(search.groups.size(), 1u);
    const QUILLON_FILEGROUP &group = search.groups[0];
    EXPECT_EQ(group.nCount, 4);
    EXPECT_EQ(group.stStart.wDay, 9);
    EXPECT_EQ(group.stStart.wHour, 10);
    EXPECT_EQ(group.stStart.wMinute, 49);
    EXPECT_EQ(group.stStart.wSecond, 29);
    EXPECT_EQ(group.nDuration, kPicturesMs);
}
