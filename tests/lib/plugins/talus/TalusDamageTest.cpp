// Damaged data files and block index files: cut short, with lying length fields, broken
// markers and random byte flips. Each either reads what is intact or answers 1; nothing
// crashes, hangs or reads outside its buffers (the sanitizer build runs these too).

#include "talus_test_support.h"

#include <limits>
#include <random>

using namespace talus_test;

namespace {

// The undamaged description, its built bytes and where each record starts in them; each test
// damages copies of bytes and checks reading against data.
struct Damage {
    fx::DataFile data;
    fx::WrittenLayout layout;
    std::vector<std::uint8_t> bytes;
};

// A one-second file at 10 pictures a second; the tests cut, overwrite and flip copies of its bytes
// without rebuilding it.
Damage makeDamageFixture()
{
    Damage d;
    fx::DataFileOptions options;
    options.seconds = 1;
    options.frameRate = 10;
    options.gopFrames = 4;
    options.audioEvery = 3;
    d.data = fx::makeDataFile(options);
    d.bytes = fx::buildDataFile(d.data, &d.layout);
    return d;
}

// Far more reads or steps than any of these small files has records: a reader still
// answering after this many has lost its way.
constexpr int kMaxCalls = 100000;

// Opens the file (when it opens) and drives every read, seek and step of channel 1. With
// expectPrefix, whatever is read before the first failure must be the intact records in order.
void exercise(PluginHarness &plugin, const std::string &path, const fx::DataFile &data,
              bool expectPrefix)
{
    // Starts at -1 so that a failed open which never sets the answer still fails the check below.
    int answer = -1;
    auto file = plugin.open(path, 1, {}, 0, &answer);
    if (!file) {
        EXPECT_EQ(answer, 1);
        return;
    }
    QUILLON_FILEINFO info{};
    EXPECT_EQ(file->fileInfo(&info), 0);
    // The channel 1 records a reader should hand out, in file order, against which the prefix is
    // compared.
    const std::vector<const fx::Record *> wanted = deliveredRecords(data, 1);
    std::size_t next = 0;
    bool ended = false;
    // Bounded so that a reader that never ends fails the check after the loop instead of hanging
    // the test.
    for (int i = 0; i < kMaxCalls && !ended; ++i) {
        const tsr::test::FrameRead r = file->read();
        if (r.answer != 0) {
            EXPECT_EQ(r.answer, 1);
            ended = true;
            break;
        }
        // Without expectPrefix only the ending matters; a call that answers 0 with no frame is
        // skipped either way.
        if (!expectPrefix || !r.frame) {
            continue;
        }
        ASSERT_LT(next, wanted.size());
        const fx::Record &record = *wanted[next++];
        EXPECT_EQ(r.frame->stampUs, static_cast<std::int64_t>(record.stamp));
        // GPS records are checked by stamp only.
        if (record.stream != fx::kStreamGps) {
            EXPECT_EQ(r.frame->payload, record.payload);
        }
    }
    EXPECT_TRUE(ended) << "reading did not end within " << kMaxCalls << " reads";
    // Seeks to the start, half a second in, five seconds past the end, zero and -1; each may
    // answer 0 or 1, and the steps and read after it are made only to show they return.
    for (std::int64_t stamp : {info.llBegin, info.llBegin + 500000, info.llEnd + 5000000,
                               std::int64_t{0}, std::int64_t{-1}}) {
        const int seek = file->seekIFrame(stamp);
        EXPECT_TRUE(seek == 0 || seek == 1);
        file->stepForward();
        file->stepBack();
        file->read();
    }
    // From the beginning, key-frame steps forward must run out within kMaxCalls.
    EXPECT_EQ(file->seekBegin(), 0);
    bool stepsEnded = false;
    for (int i = 0; i < kMaxCalls && !stepsEnded; ++i) {
        stepsEnded = file->stepForward().answer != 0;
    }
    EXPECT_TRUE(stepsEnded) << "key-frame steps did not end within " << kMaxCalls << " steps";
}

TEST_F(TalusTest, CutAtEveryRecordBoundaryAndManyLengths)
{
    const Damage d = makeDamageFixture();
    // Fixed cuts near the start of the file, then a dozen cuts into each record, one at its start
    // and one just before it, and a cut every 53 bytes across the whole file.
    std::vector<std::size_t> lengths = {0, 1, 16, 41, 42, 43, 44, 45, 59, 60};
    for (std::size_t offset : d.layout.recordOffsets) {
        for (std::size_t delta : {1, 2, 3, 4, 8, 15, 16, 17, 20, 24, 27, 28}) {
            lengths.push_back(offset + delta);
        }
        lengths.push_back(offset);
        lengths.push_back(offset - 1);
    }
    for (std::size_t n = 0; n < d.bytes.size(); n += 53) {
        lengths.push_back(n);
    }
    const std::string path = dir.file(fx::dataFileName(0)).string();
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        ASSERT_LE(length, d.bytes.size());
        // Only the first length bytes are written, so every record before the cut is intact and
        // reading must hand exactly those out in order.
        tsr::test::writeFile(path, std::span(d.bytes.data(), length));
        exercise(plugin, path, d.data, true);
    }
}

TEST_F(TalusTest, CutUnfinishedFilesEndWithTheirLastWholePicture)
{
    fx::DataFileOptions options;
    options.seconds = 3;
    options.frameRate = 5;
    options.unfinished = true;
    options.audioEvery = 0;
    const fx::DataFile data = fx::makeDataFile(options);
    fx::WrittenLayout layout;
    const std::vector<std::uint8_t> bytes = fx::buildDataFile(data, &layout);
    // Byte offsets of the marker records, taken from the layout by record index.
    std::vector<std::size_t> markers;
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        if (data.records[i].stream == fx::kStreamMarker) {
            markers.push_back(layout.recordOffsets[i]);
        }
    }
    ASSERT_EQ(markers.size(), 4u); // at 0, 1, 2 s and the closing one at 3 s
    const std::string path = dir.file(fx::dataFileName(0)).string();
    // Cutting at marker m, or 24 or 27 bytes into it, leaves m whole seconds; for m = 2 the
    // reported duration must be 2000 ms.
    for (std::size_t m = 1; m < markers.size(); ++m) {
        for (std::size_t cut : {std::size_t{0}, std::size_t{24}, std::size_t{27}}) {
            SCOPED_TRACE("marker " + std::to_string(m) + " cut after " + std::to_string(cut));
            tsr::test::writeFile(path, std::span(bytes.data(), markers[m] + cut));
            // The pictures of the seconds before marker m are whole.
            auto file = plugin.open(path, 0);
            ASSERT_TRUE(file);
            QUILLON_FILEINFO info{};
            file->fileInfo(&info);
            EXPECT_EQ(info.nDuration, static_cast<int>(m) * 1000);
        }
    }
}

TEST_F(TalusTest, LyingLengthFields)
{
    const Damage d = makeDamageFixture();
    const std::string path = dir.file(fx::dataFileName(0)).string();
    for (std::size_t r = 0; r < d.layout.recordOffsets.size(); ++r) {
        const std::size_t at = d.layout.recordOffsets[r];
        // The record's own length, read little-endian from its bytes 4 to 7.
        const std::uint32_t own = d.bytes[at + 4] | d.bytes[at + 5] << 8 | d.bytes[at + 6] << 16 |
                                  static_cast<std::uint32_t>(d.bytes[at + 7]) << 24;
        // Zero, one, two fixed sizes, the largest value, the own length one either side, and
        // exactly the bytes left to the end of the file.
        const std::uint32_t lengths[] = {0,
                                         1,
                                         511999,
                                         512000,
                                         std::numeric_limits<std::uint32_t>::max(),
                                         own + 1,
                                         own - 1,
                                         static_cast<std::uint32_t>(d.bytes.size() - at)};
        for (std::uint32_t length : lengths) {
            SCOPED_TRACE("record " + std::to_string(r) + " length " + std::to_string(length));
            std::vector<std::uint8_t> bytes = d.bytes;
            for (int i = 0; i < 4; ++i) {
                bytes[at + 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
            }
            tsr::test::writeFile(path, bytes);
            // The stored records may no longer match what is read, so only the ending and the
            // bounds of reading are checked.
            exercise(plugin, path, d.data, false);
        }
    }
}

TEST_F(TalusTest, BrokenMarkerFields)
{
    fx::DataFileOptions options;
    options.seconds = 2;
    options.frameRate = 5;
    options.unfinished = true;
    const fx::DataFile data = fx::makeDataFile(options);
    fx::WrittenLayout layout;
    const std::vector<std::uint8_t> bytes = fx::buildDataFile(data, &layout);
    const std::string path = dir.file(fx::dataFileName(0)).string();
    // Zero, one, two small fixed values, the largest signed and unsigned values and the file's own
    // size.
    const std::uint32_t values[] = {
            0, 1, 44, 60, 0x7fffffffu, 0xffffffffu, static_cast<std::uint32_t>(bytes.size())};
    for (std::size_t i = 0; i < data.records.size(); ++i) {
        if (data.records[i].stream != fx::kStreamMarker) {
            continue;
        }
        // The four-byte fields at these offsets in each marker record are overwritten
        // little-endian with each value.
        for (std::size_t field :
             {std::size_t{8}, std::size_t{12}, std::size_t{20}, std::size_t{24}}) {
            for (std::uint32_t value : values) {
                SCOPED_TRACE("marker " + std::to_string(i) + " field " + std::to_string(field) +
                             " value " + std::to_string(value));
                std::vector<std::uint8_t> broken = bytes;
                for (int b = 0; b < 4; ++b) {
                    broken[layout.recordOffsets[i] + field + b] =
                            static_cast<std::uint8_t>(value >> (8 * b));
                }
                tsr::test::writeFile(path, broken);
                exercise(plugin, path, data, false);
            }
        }
    }
}

TEST_F(TalusTest, RandomByteFlips)
{
    const Damage d = makeDamageFixture();
    const std::string path = dir.file(fx::dataFileName(0)).string();
    // A fixed seed, so every run flips the same bits.
    std::mt19937 random(1420800569);
    std::uniform_int_distribution<std::size_t> anyByte(0, d.bytes.size() - 1);
    std::uniform_int_distribution<std::size_t> headerByte(0, fx::kHeaderBytes - 1);
    std::uniform_int_distribution<int> bit(0, 7);
    std::uniform_int_distribution<int> count(1, 8);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::uint8_t> bytes = d.bytes;
        const int flips = count(random);
        for (int i = 0; i < flips; ++i) {
            // Every fifth round flips only header bytes, so the header is damaged in a fifth of
            // the rounds rather than only by chance.
            const std::size_t at = round % 5 == 0 ? headerByte(random) : anyByte(random);
            // Each flip toggles a single random bit of the chosen byte.
            bytes[at] ^= static_cast<std::uint8_t>(1u << bit(random));
        }
        tsr::test::writeFile(path, bytes);
        exercise(plugin, path, d.data, false);
    }
}

TEST_F(TalusTest, DamagedBlockIndexFiles)
{
    // One data file and a block index of two header records, the second with a different magic,
    // written and read back as the bytes to damage.
    const std::string card = folder("card");
    std::filesystem::create_directories(card);
    fx::writeDataFile(card + fx::dataFileName(1), smallDataFile(4, 1));
    fx::BlockIndex index;
    index.records = {fx::Header{}, fx::Header{}};
    index.records[1]->magic = "DVSMEDIADATA0008";
    fx::writeBlockIndex(card + "MEDIADDATABLOCKINFO", index);
    const std::vector<std::uint8_t> bytes = tsr::test::readFile(card + "MEDIADDATABLOCKINFO");
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> anyByte(0, bytes.size() - 1);
    std::vector<std::vector<std::uint8_t>> variants;
    // Every 11-byte prefix, the empty file included, then 50 copies with six bytes XORed with
    // 0x5a; a byte hit twice is left as it was.
    for (std::size_t length = 0; length <= bytes.size(); length += 11) {
        variants.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(length));
    }
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> flipped = bytes;
        for (int i = 0; i < 6; ++i) {
            flipped[anyByte(random)] ^= 0x5a;
        }
        variants.push_back(std::move(flipped));
    }
    for (std::size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE(v);
        tsr::test::writeFile(card + "MEDIADDATABLOCKINFO", variants[v]);
        // Whatever the index holds, the folder check and the search answer 0, and the search lists
        // at most the one data file's group.
        const PluginHarness::FolderCheck check = plugin.checkFolder(card);
        EXPECT_EQ(check.answer, 0);
        const PluginHarness::FileSearch search = plugin.searchFile(card);
        EXPECT_EQ(search.answer, 0);
        EXPECT_LE(search.groups.size(), 1u);
    }
}

} // namespace

// A start or end that cannot be right, in the data file's header or in its block index record,
// never makes the recording longer than its pictures nor moves it: the markers tell when it
// started and how far it got.
TEST_F(TalusTest, AnImpossibleTimeNeverMakesTheRecordingLongerThanItsPictures)
{
    struct Case {
        const char *name;
        std::uint32_t value; // the end, or the start where the name says so
        bool inHeader;
        bool inBlockIndex;
    };

    // Values that cannot be the file's times: top-bit and all-ones values, a day and a second past
    // the start, noise, and starts of 1 or with a wrong high word.
    const Case cases[] = {
            {"header end 0x80000000", 0x80000000u, true, false},
            {"header end 0x7fffffff", 0x7fffffffu, true, false},
            {"header end 0xffffffff", 0xffffffffu, true, false},
            {"header end a day and a second on", kStartSeconds + 86401, true, false},
            {"record end 0x7fffffff", 0x7fffffffu, false, true},
            {"record end noise", 0xd3a17c5bu, false, true},
            {"both ends 0x80000000", 0x80000000u, true, true},
            {"header start 1", 1, true, false},
            {"header start 0x80000000", 0x80000000u, true, false},
            {"header start with its high word 1", 0x10000u | (kStartSeconds & 0xffffu), true,
             false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, named after it, so one case's block index never meets
        // another's data file.
        const std::string card = folder(c.name);
        std::filesystem::create_directories(card);
        fx::DataFile data = smallDataFile(4, 3);
        fx::BlockIndex index;
        index.records = {data.header};
        // Which header field a case damages follows from its name containing start; the block
        // index only ever has its end overwritten.
        const bool start = std::string(c.name).find("start") != std::string::npos;
        if (c.inHeader) {
            (start ? data.header.startSeconds : data.header.endSeconds) = c.value;
        }
        if (c.inBlockIndex) {
            index.records[0]->endSeconds = c.value;
        }
        fx::writeDataFile(card + fx::dataFileName(0), data);
        fx::writeBlockIndex(card + "MEDIADDATABLOCKINFO", index);

        auto file = plugin.open(card + fx::dataFileName(0), 0);
        ASSERT_TRUE(file);
        QUILLON_FILEINFO info{};
        ASSERT_EQ(file->fileInfo(&info), 0);
        // Begin stays at kBeginUs and the duration, in ms, stays at most 3000; llEnd is in µs, so
        // for 3000 ms it is kBeginUs + 3000000.
        EXPECT_EQ(std::int64_t{info.llBegin}, kBeginUs);
        EXPECT_GT(info.nDuration, 0);
        EXPECT_LE(info.nDuration, 3000);
        EXPECT_EQ(std::int64_t{info.llEnd}, kBeginUs + std::int64_t{info.nDuration} * 1000);
        file->close();

        // The search, reading the same damaged header and index record, still lists one group of a
        // positive length no longer than 3000 ms.
        EXPECT_EQ(plugin.checkFolder(card).answer, 0);
        const PluginHarness::FileSearch search = plugin.searchFile(card);
        ASSERT_EQ(search.groups.size(), 1u);
        EXPECT_GT(search.groups[0].nDuration, 0);
        EXPECT_LE(search.groups[0].nDuration, 3000);
    }
}
