// A damaged time in a data file, through the plug-in: one picture's stamp (the first, a key
// picture in the middle, a picture between, the last), the header's start and end and the
// markers' times, each set to 0, all ones, the largest and the smallest signed value, 2^31 s on,
// one, six and 23 hours on, a day on and an hour back; and runs of pictures jumping three hours
// on from the middle, or all an hour back. Every picture of the channel is still handed out, in
// order, inside the span the file reports; that span stays within two seconds of the undamaged
// file's (the whole clock an hour off: its length does); a seek and a step back find a key
// picture at the time reading gives it; and the search lists the group from its first picture,
// no longer than its pictures, whatever the block index's record says. Each on a short file and
// on a long one, whose end alone does not tell where its middle lies.

#include "byte_fields.h"
#include "talus_test_support.h"

#include <ctime>
#include <fstream>
#include <functional>

using namespace talus_test;
using tsr::test::damagedTimeValues;
using tsr::test::DamagedValue;
using tsr::test::epochSeconds;
using tsr::test::putLe;

namespace {

constexpr int kSeconds = 3;
constexpr int kChannel = 1;
constexpr std::int64_t kPictureUs = 40000;
constexpr std::int64_t kPicturesUs = std::int64_t{kSeconds} * 1000000;
constexpr std::int64_t kSlackUs = 2000000;
constexpr std::int64_t kHourUs = 3600LL * 1000000;

struct Damaged {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // The whole clock is off: only the span's length is held against the undamaged file's.
    bool clockOff = false;
};

// A short file, or a long one: megabytes of records of no stream the reader knows after the
// middle picture, so that the end of the file alone no longer holds the middle.
class TalusPictureTimes : public TalusTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TalusTest::SetUp();
        data = smallDataFile(4, kSeconds, 25);
        if (GetParam()) {
            const std::size_t middle = channelPictures()[37];
            fx::Record filler;
            filler.stream = 0x3F;
            filler.payload.assign(400000, 0);
            data.records.insert(data.records.begin() + static_cast<long>(middle) + 1, 8, filler);
        }
        bytes = fx::buildDataFile(data, &layout);
    }

    // The description indices of the channel's pictures, in file order.
    std::vector<std::size_t> channelPictures() const
    {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < data.records.size(); ++i) {
            if (data.records[i].stream == fx::kStreamVideo + kChannel) {
                out.push_back(i);
            }
        }
        return out;
    }

    std::vector<std::size_t> ofStream(std::uint8_t stream) const
    {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < data.records.size(); ++i) {
            if (data.records[i].stream == stream) {
                out.push_back(i);
            }
        }
        return out;
    }

    std::size_t stampAt(std::size_t record) const { return layout.recordOffsets[record] + 8; }

    // Every damaged variant of one field.
    void addField(std::vector<Damaged> *out, const std::string &name, std::size_t at, int width,
                  std::int64_t unitUs, std::uint64_t value) const
    {
        for (const DamagedValue &v : damagedTimeValues(width, value, unitUs, 3601)) {
            Damaged d{name + " " + v.name, bytes};
            putLe(d.bytes, at, width, v.bits);
            out->push_back(std::move(d));
        }
    }

    // Shifts the stamps of the records of the given streams from the description index on.
    Damaged shifted(const std::string &name, std::size_t from, std::int64_t byUs,
                    const std::function<bool(std::uint8_t)> &streams) const
    {
        Damaged d{name, bytes};
        for (std::size_t i = from; i < data.records.size(); ++i) {
            if (streams(data.records[i].stream)) {
                putLe(d.bytes, stampAt(i), 8,
                      data.records[i].stamp + static_cast<std::uint64_t>(byUs));
            }
        }
        return d;
    }

    fx::DataFile data;
    fx::WrittenLayout layout;
    std::vector<std::uint8_t> bytes;
};

bool isPicture(std::uint8_t stream)
{
    return (stream & 0xF0) == fx::kStreamVideo;
}

TEST_P(TalusPictureTimes, EveryPictureIsHandedOutInOrderInsideTheReportedSpan)
{
    const std::vector<std::size_t> pictures = channelPictures();
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kSeconds * 25));
    const std::size_t middleKey = pictures[25];
    ASSERT_EQ(data.records[middleKey].pictureType, 1);
    const std::size_t between = pictures[37];
    ASSERT_EQ(data.records[between].pictureType, 0);
    const std::vector<std::size_t> markers = ofStream(fx::kStreamMarker);

    std::vector<Damaged> cases;

    const struct {
        const char *name;
        std::size_t record;
    } single[] = {{"first picture", pictures.front()},
                  {"middle key picture", middleKey},
                  {"picture between", between},
                  {"last picture", pictures.back()}};

    for (const auto &s : single) {
        addField(&cases, s.name, stampAt(s.record), 8, 1, data.records[s.record].stamp);
    }
    addField(&cases, "header start", 28, 4, 1000000, data.header.startSeconds);
    addField(&cases, "header end", 32, 4, 1000000, data.header.endSeconds);
    addField(&cases, "first marker", stampAt(markers.front()), 8, 1000000,
             data.records[markers.front()].stamp);
    addField(&cases, "last marker", stampAt(markers.back()), 8, 1000000,
             data.records[markers.back()].stamp);
    {
        // The header's start and end and the first marker all two hours on.
        Damaged d{"header start, end and first marker two hours on", bytes};
        putLe(d.bytes, 28, 4, data.header.startSeconds + 7200);
        putLe(d.bytes, 32, 4, data.header.endSeconds + 7200);
        putLe(d.bytes, stampAt(markers.front()), 8, data.records[markers.front()].stamp + 7200);
        cases.push_back(std::move(d));
    }
    {
        Damaged d{"header start 50 s early", bytes};
        putLe(d.bytes, 28, 4, data.header.startSeconds - 50);
        cases.push_back(std::move(d));
    }
    cases.push_back(shifted("channel's pictures three hours on from the middle", between,
                            3 * kHourUs,
                            [](std::uint8_t s) { return s == fx::kStreamVideo + kChannel; }));
    cases.push_back(shifted("all pictures three hours on from the middle", between, 3 * kHourUs,
                            isPicture));
    {
        Damaged d = shifted("all pictures and sound an hour back", 0, -kHourUs,
                            [](std::uint8_t s) { return s != fx::kStreamMarker; });
        d.clockOff = true;
        cases.push_back(std::move(d));
    }

    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Damaged &c = cases[n];
        SCOPED_TRACE(c.name);
        const std::string card = folder("card" + std::to_string(n));
        std::filesystem::create_directories(card);
        const std::string path = card + fx::dataFileName(0);
        tsr::test::writeFile(path, c.bytes);

        auto file = plugin.open(path, kChannel);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(file->fileInfo(&info), 0);
        const std::int64_t begin = info.llBegin;
        const std::int64_t end = info.llEnd;
        if (c.clockOff) {
            EXPECT_NEAR(static_cast<double>(end - begin), static_cast<double>(kPicturesUs),
                        static_cast<double>(kSlackUs));
        } else {
            EXPECT_NEAR(static_cast<double>(begin), static_cast<double>(kBeginUs),
                        static_cast<double>(kSlackUs));
            EXPECT_NEAR(static_cast<double>(end), static_cast<double>(kBeginUs + kPicturesUs),
                        static_cast<double>(kSlackUs));
        }
        EXPECT_LE(info.nDuration, kPicturesUs / 1000 + kPictureUs / 1000);

        // Every picture in order, each stream's times never going back and inside the span.
        const std::vector<CopiedFrame> all = file->readAll();
        const std::vector<CopiedFrame> video = tsr::test::videoOf(all);
        ASSERT_EQ(video.size(), pictures.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].payload, data.records[pictures[i]].payload) << "picture " << i;
        }
        for (const int kind : {QUILLON_FRAME_KEY, QUILLON_FRAME_AUDIO, QUILLON_FRAME_SIDEDATA}) {
            const std::vector<CopiedFrame> frames =
                    kind == QUILLON_FRAME_KEY ? video : tsr::test::ofKinds(all, {kind});
            EXPECT_FALSE(frames.empty());
            std::int64_t previous = begin;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                EXPECT_GE(frames[i].stampUs, previous) << "kind " << kind << " frame " << i;
                EXPECT_LE(frames[i].stampUs, end) << "kind " << kind << " frame " << i;
                previous = frames[i].stampUs;
            }
        }

        // A seek to the time reading gave the middle key picture finds that picture.
        const std::int64_t middleTime = video[25].stampUs;
        ASSERT_EQ(file->seekIFrame(middleTime), 0);
        const std::vector<CopiedFrame> afterSeek = tsr::test::videoOf(file->readAll());
        ASSERT_FALSE(afterSeek.empty());
        EXPECT_EQ(afterSeek.front().payload, video[25].payload);
        EXPECT_EQ(afterSeek.front().stampUs, middleTime);
        // A step back from the last key picture gives the one before at the same time too.
        ASSERT_EQ(file->seekIFrame(video[50].stampUs), 0);
        const tsr::test::FrameRead back = file->stepBack();
        ASSERT_EQ(back.answer, 0);
        ASSERT_TRUE(back.frame);
        EXPECT_EQ(back.frame->payload, video[25].payload);
        EXPECT_EQ(back.frame->stampUs, middleTime);
        file->close();

        // The search lists the group no longer than its pictures.
        EXPECT_EQ(plugin.checkFolder(card).answer, 0);
        const PluginHarness::FileSearch search = plugin.searchFile(card);
        ASSERT_EQ(search.groups.size(), 1u);
        EXPECT_GT(search.groups[0].nDuration, 0);
        EXPECT_LE(search.groups[0].nDuration, kPicturesUs / 1000 + kPictureUs / 1000);
        if (!c.clockOff) {
            EXPECT_NEAR(static_cast<double>(epochSeconds(search.groups[0].stStart)),
                        static_cast<double>(kStartSeconds), 2.0);
        }
        std::filesystem::remove_all(card);
    }
}

// The block index's record of the file, its start or its end damaged: the group is listed from
// the file's first picture and no longer than its pictures.
TEST_P(TalusPictureTimes, AnIndexRecordNeverStretchesTheGroup)
{
    struct Field {
        const char *name;
        std::uint32_t fx::Header::*seconds;
    };

    for (const Field field : {Field{"record start", &fx::Header::startSeconds},
                              Field{"record end", &fx::Header::endSeconds}}) {
        for (const DamagedValue &v :
             damagedTimeValues(4, data.header.*(field.seconds), 1000000, 3601)) {
            SCOPED_TRACE(std::string(field.name) + " " + v.name);
            const std::string card = folder(std::string(field.name) + " " + v.name);
            std::filesystem::create_directories(card);
            tsr::test::writeFile(card + fx::dataFileName(0), bytes);
            fx::BlockIndex index;
            index.records = {data.header};
            index.records[0].value().*(field.seconds) = static_cast<std::uint32_t>(v.bits);
            fx::writeBlockIndex(card + "MEDIADDATABLOCKINFO", index);

            EXPECT_EQ(plugin.checkFolder(card).answer, 0);
            const PluginHarness::FileSearch search = plugin.searchFile(card);
            ASSERT_EQ(search.groups.size(), 1u);
            const QUILLON_FILEGROUP &g = search.groups[0];
            EXPECT_GT(g.nDuration, 0);
            EXPECT_LE(g.nDuration, kPicturesUs / 1000 + kPictureUs / 1000);
            EXPECT_EQ(epochSeconds(g.stStart), kStartSeconds);
        }
    }
}

// An unfinished data file of gigabytes (a hole of zeros between its first two seconds and its
// last): it opens at once, as long as its pictures, its last ones found from its end.
TEST_F(TalusTest, AHugeUnfinishedFileOpensAsLongAsItsPictures)
{
    fx::DataFileOptions options;
    options.seconds = kSeconds;
    options.unfinished = true;
    const fx::DataFile data = fx::makeDataFile(options);
    fx::WrittenLayout layout;
    const std::vector<std::uint8_t> bytes = fx::buildDataFile(data, &layout);
    std::size_t lastSecond = 0;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        if (data.records[i].stream == fx::kStreamMarker &&
            data.records[i].stamp == kStartSeconds + kSeconds - 1) {
            lastSecond = layout.recordOffsets[i];
        }
    }
    ASSERT_NE(lastSecond, 0u);
    const std::string card = folder("huge");
    std::filesystem::create_directories(card);
    const std::string path = card + fx::dataFileName(0);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(lastSecond));
        out.seekp(static_cast<std::streamoff>(16) << 30);
        out.write(reinterpret_cast<const char *>(bytes.data() + lastSecond),
                  static_cast<std::streamsize>(bytes.size() - lastSecond));
        ASSERT_TRUE(out.good());
    }

    auto file = plugin.open(path, kChannel);
    ASSERT_TRUE(file);
    QUILLON_FILEINFO info{};
    ASSERT_EQ(file->fileInfo(&info), 0);
    EXPECT_EQ(std::int64_t{info.llBegin}, kBeginUs);
    EXPECT_EQ(std::int64_t{info.llEnd}, kBeginUs + kPicturesUs);
    file->close();
    EXPECT_EQ(plugin.checkFolder(card).answer, 0);
    const PluginHarness::FileSearch search = plugin.searchFile(card);
    ASSERT_EQ(search.groups.size(), 1u);
    EXPECT_EQ(search.groups[0].nDuration, kPicturesUs / 1000);
}

INSTANTIATE_TEST_SUITE_P(Files, TalusPictureTimes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &p) {
                             return p.param ? "long" : "short";
                         });

} // namespace
