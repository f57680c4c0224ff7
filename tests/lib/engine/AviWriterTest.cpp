// The conversion's AVI writer: the header at its offsets, provisional and final, chunks with their
// padding and index, the layout the recorders' AVI reader expects, and failures.

#include "AviWriter.h"
#include "H264Generator.h"
#include "OmbraRecordingWriter.h"
#include "TempDir.h"
#include "convert_test_support.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using convert_test::fileBytes;
using convert_test::FileSizeLimit;
using convert_test::fourccAt;
using convert_test::u32At;
using tsr::AviWriter;
namespace ombra = tsr::test::ombra;

// Deterministic test bytes: byte i is seed + 7·i, wrapping modulo 256 through the cast, so seed 1
// gives 1, 8, 15, 22 and so on. Different seeds make neighbouring chunks differ, so the byte
// comparisons catch a chunk written in the wrong place.
std::vector<std::uint8_t> payload(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Opens path and describes a 704×576 picture stream at rate, a 60-second range and one sound
// track. It uses EXPECT rather than ASSERT because the function returns a value, so a failed open
// yields null and each caller follows with ASSERT_TRUE.
std::unique_ptr<AviWriter> openDescribed(const std::string &path, double rate = 25.0)
{
    auto writer = AviWriter::Open(path.c_str());
    EXPECT_TRUE(writer);
    if (writer) {
        // The range ends 60 seconds after its start; FinalHeaderAtItsOffsets reads both ends back
        // at offsets 80 and 84.
        writer->SetRange(1420800569, 1420800569 + 60);
        EXPECT_EQ(writer->SetVideo(704, 576, rate, "h264"), 0);
        EXPECT_EQ(writer->SetAudio(1, 8000, 16, 1, 128, 2000, 5, 3), 0);
    }
    return writer;
}

TEST(AviWriter, FinalHeaderAtItsOffsets)
{
    tsr::test::TempDir dir;
    const std::string path = dir.file("final.avi").string();
    auto writer = openDescribed(path);
    ASSERT_TRUE(writer);
    // 1500 pictures of 10, 11 or 12 bytes, with a key picture every 25th; the sizes move only the
    // data end, not the header fields checked below.
    for (int i = 0; i < 1500; ++i) {
        const std::vector<std::uint8_t> frame = payload(10 + i % 3, static_cast<std::uint8_t>(i));
        ASSERT_EQ(writer->WriteFrame(frame.data(), static_cast<int>(frame.size()), i % 25 == 0), 0);
    }
    const std::vector<std::uint8_t> sound = payload(640, 1);
    ASSERT_EQ(writer->WriteAudio(sound.data(), 640), 0);
    ASSERT_EQ(writer->WriteAudio(sound.data(), 640), 0);
    // Taken before Close: the data ends where the index will begin, so the idx1 chunk is expected
    // exactly here.
    const std::uint64_t dataEnd = writer->Position();
    ASSERT_EQ(writer->Close(), 0);

    const std::vector<std::uint8_t> b = fileBytes(path);
    // One index entry per chunk: 1500 pictures plus the 2 sound chunks.
    const std::size_t entries = 1502;
    // The file is the data, the 8-byte idx1 chunk header and 16 bytes per entry; with 1502 entries
    // the index adds 24040 bytes.
    ASSERT_EQ(b.size(), dataEnd + 8 + 16 * entries);

    struct Field {
        std::size_t offset;
        std::uint32_t value;
    };

    // Each size field counts from the end of its own field. The hdrl list at 12 runs to 312, where
    // the INFO list starts, giving 292. INFO at 312 holds 76 bytes up to 396. JUNK at 396 fills
    // 1632 bytes up to 2036, where the movi list begins. The movi size counts from its fourcc at
    // 2044 to the data end. The frame totals at 48 and 140 count pictures only, and 32 is 1000000
    // / 25 microseconds per picture.
    const Field fields[] = {
            {4, static_cast<std::uint32_t>(b.size() - 8)},
            {16, 312 - 20},
            {28, 56},
            {32, 40000},
            {36, 0},
            {40, 0},
            {44, 0x110},
            {48, 1500},
            {52, 0},
            {56, 2},
            {60, 0},
            {64, 704},
            {68, 576},
            {72, 0},
            {76, 25},
            {80, 1420800569},
            {84, 1420800629},
            {92, 116},
            {104, 56},
            {116, 0},
            {128, 1000000},
            {132, 25000000},
            {136, 0},
            {140, 1500},
            {148, 0xFFFFFFFF},
            {168, 40},
            {172, 40},
            {176, 704},
            {180, 576},
            {184, 0x00180001}, // planes 1, 24 bits
            {192, 704 * 576 * 3},
            // The audio stream list at 212: the source's description in the header's slots.
            {216, 92},
            {228, 56},
            {236, 5},
            {240, 3},
            {244, 2000},
            {252, 1},
            {256, 8000},
            {260, 1},
            {264, 4 * 1280 / 4},
            {272, 0xFFFFFFFF},
            {276, 1},
            {292, 16},
            {296, 0x00010001}, // format tag 1, 1 channel
            {300, 8000},
            {304, 16},
            {308, 0x00100001}, // block alignment 1, 16 bits
            {316, 76},
            {328, 64},
            {400, 2028 - 396},
            {2040, static_cast<std::uint32_t>(dataEnd - 2044)},
    };
    // EXPECT, not ASSERT, so one run reports every wrong offset instead of stopping at the first.
    for (const Field &f : fields) {
        EXPECT_EQ(u32At(b, f.offset), f.value) << "offset " << f.offset;
    }

    struct Text {
        std::size_t offset;
        const char *text;
    };

    // These fourccs fix the layout: the video stream list at 88, the sound stream list at 212,
    // INFO at 312, JUNK at 396, the movi list at 2036 and idx1 at the data end.
    for (const Text &t :
         {Text{0, "RIFF"},   Text{8, "AVI "},    Text{12, "LIST"},   Text{20, "hdrl"},
          Text{24, "avih"},  Text{88, "LIST"},   Text{96, "strl"},   Text{100, "strh"},
          Text{108, "vids"}, Text{112, "h264"},  Text{164, "strf"},  Text{188, "h264"},
          Text{212, "LIST"}, Text{220, "strl"},  Text{224, "strh"},  Text{232, "auds"},
          Text{288, "strf"}, Text{312, "LIST"},  Text{320, "INFO"},  Text{324, "ISFT"},
          Text{396, "JUNK"}, Text{2036, "LIST"}, Text{2044, "movi"}, Text{dataEnd, "idx1"}}) {
        EXPECT_EQ(fourccAt(b, t.offset), t.text) << "offset " << t.offset;
    }
    // The idx1 size counts its entries only, 16 bytes each, without its own 8-byte header.
    EXPECT_EQ(u32At(b, dataEnd + 4), 16 * entries);
}

TEST(AviWriter, ProvisionalHeaderWhileWriting)
{
    tsr::test::TempDir dir;
    const std::string path = dir.file("open.avi").string();
    // 12.5 pictures a second makes the per-picture time 80000 microseconds and the millionths rate
    // 12500000, both checked below.
    auto writer = openDescribed(path, 12.5);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> sound = payload(1000, 3);
    // The sound is written before any picture, so the provisional header already counts 1000 sound
    // bytes while its picture total is still 0.
    ASSERT_EQ(writer->WriteAudio(sound.data(), 1000), 0);
    // A track added after data was written: the provisional header is rewritten with three
    // streams, and the new stream list follows the first one's 100 bytes later.
    ASSERT_EQ(writer->SetAudio(2, 44100, 16, 1, 128, 8192, 4, 2), 0); // a second track
    const std::vector<std::uint8_t> b = fileBytes(path);
    // Each sound stream list takes 100 bytes (an 8-byte LIST header plus 92), so with two of them
    // JUNK starts at 412 instead of 312.
    const std::size_t e = 212 + 2 * 100;

    struct Field {
        std::size_t offset;
        std::uint32_t value;
    };

    // Read while the writer is still open. The RIFF size at 4 and the movi size at 2040 hold the
    // same value, not real sizes, and the range at 80 and 84 is still 0. The JUNK size 2028 - e
    // (1616 here) keeps the movi list at 2036 with either number of stream lists.
    const Field fields[] = {
            {4, 0xFEFFF003},
            {16, static_cast<std::uint32_t>(e - 20)},
            {32, 80000},
            {44, 0x110},
            {48, 0},
            {56, 3},
            {72, 0},
            {76, 0},
            {80, 0},
            {84, 0},
            {132, 12500000},
            {140, 0},
            {252, 1},
            {256, 16000}, // scale s / 4, rate 128 kbit/s in bytes
            {260, 0},
            {264, 4 * 1000 / 4},
            {304, 16000},
            {352, 1}, // second track: s = 4, 0 bytes so far
            {364, 0},
            {404, 16000},
            {e, 0x4B4E554A}, // "JUNK" right after the stream lists
            {e + 4, static_cast<std::uint32_t>(2028 - e)},
            {2040, 0xFEFFF003},
    };
    for (const Field &f : fields) {
        EXPECT_EQ(u32At(b, f.offset), f.value) << "offset " << f.offset;
    }
    // The movi list stands where it does in the final file, so the first chunk lands at 2048 here
    // too.
    EXPECT_EQ(fourccAt(b, 2044), "movi");
    EXPECT_EQ(writer->Close(), 0);
}

TEST(AviWriter, SameBytesAsTheReferenceLayout)
{
    // The reference writer of the recorders' layout describes the same file.
    tsr::test::TempDir dir;
    const std::string path = dir.file("same.avi").string();
    // Described like openDescribed, but with a 176×144 picture and a six-second range, to match
    // the reference recording's header below.
    auto writer = AviWriter::Open(path.c_str());
    ASSERT_TRUE(writer);
    writer->SetRange(1420800569, 1420800575);
    ASSERT_EQ(writer->SetVideo(176, 144, 25.0, "h264"), 0);
    ASSERT_EQ(writer->SetAudio(1, 8000, 16, 1, 128, 2000, 5, 3), 0);

    ombra::Recording reference;
    reference.layout = ombra::HeaderLayout::Converted;
    reference.header = ombra::convertedHeader(25, 1420800569, 1420800575);
    reference.width = 176;
    reference.height = 144;
    reference.audio = ombra::AudioStream{}; // 1 channel, 8000 Hz, 16 bits, type 5, 3, 2000
    reference.sideDataStream = true;
    // Interleaves 40 pictures (a key every 10th), a 320-byte sound chunk every 4th picture and a
    // 432-byte side-data record every 7th. Each chunk is appended to the reference in the same
    // order, because the offsets and the index depend on that order.
    for (int i = 0; i < 40; ++i) {
        const std::vector<std::uint8_t> frame = payload(100 + i, static_cast<std::uint8_t>(i));
        ASSERT_EQ(writer->WriteFrame(frame.data(), static_cast<int>(frame.size()), i % 10 == 0), 0);
        reference.chunks.push_back(ombra::videoChunk(frame, i % 10 == 0));
        if (i % 4 == 0) {
            const std::vector<std::uint8_t> sound = payload(320, static_cast<std::uint8_t>(i));
            ASSERT_EQ(writer->WriteAudio(sound.data(), 320), 0);
            reference.chunks.push_back(ombra::audioChunk(sound));
        }
        if (i % 7 == 0) {
            const std::vector<std::uint8_t> text = payload(432, static_cast<std::uint8_t>(i));
            ASSERT_EQ(writer->WriteText(text.data(), 432), 0);
            reference.chunks.push_back(ombra::sideDataChunk(text, 2));
        }
    }
    ASSERT_EQ(writer->Close(), 0);
    const std::vector<std::uint8_t> ours = fileBytes(path);
    const std::vector<std::uint8_t> theirs = ombra::buildRecording(reference).bytes;
    // The sizes are asserted equal first, so std::mismatch, which walks theirs as far as ours,
    // cannot read past its end; the message gives the offset of the first differing byte.
    ASSERT_EQ(ours.size(), theirs.size());
    const auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    EXPECT_TRUE(differ.first == ours.end())
            << "first difference at offset " << differ.first - ours.begin();
}

// The side-data records are a stream of their own, numbered after the sound streams the file
// declares in the end: a sound track that stayed empty and is left out renumbers the records
// already written, in the file and in the index. Players see as many pictures as were written.
TEST(AviWriter, SideDataIsAStreamOfItsOwn)
{
    // streams is the count expected at offset 56 once the file is closed; recordId is the chunk id
    // the side-data records must carry in the data and in the index.
    struct Case {
        const char *name;
        bool declareSound;
        bool writeSound;
        std::uint32_t streams;
        const char *recordId;
    };

    tsr::test::H264Options video;
    video.frameCount = 50;
    const std::vector<tsr::test::H264AccessUnit> pictures = tsr::test::generateH264(video);
    ASSERT_EQ(pictures.size(), 50u);
    // With sound written there are three streams and the records are stream 2; an empty or absent
    // sound track leaves two, making the records stream 1.
    for (const Case &c : {Case{"sound", true, true, 3, "02tx"},
                          Case{"sound declared, none written", true, false, 2, "01tx"},
                          Case{"no sound", false, false, 2, "01tx"}}) {
        SCOPED_TRACE(c.name);
        tsr::test::TempDir dir;
        const std::string path = dir.file("side.avi").string();
        auto writer = AviWriter::Open(path.c_str());
        ASSERT_TRUE(writer);
        writer->SetRange(1420800569, 1420800569 + 2);
        ASSERT_EQ(writer->SetVideo(176, 144, 25.0, "h264"), 0);
        if (c.declareSound) {
            ASSERT_EQ(writer->SetPcmAudio(1, 8000, 2000, 0x50), 0);
        }
        std::vector<std::uint64_t> recordOffsets;
        for (int i = 0; i < 50; ++i) {
            const tsr::test::H264AccessUnit &unit = pictures[static_cast<std::size_t>(i)];
            ASSERT_EQ(writer->WriteFrame(unit.bytes.data(), static_cast<int>(unit.bytes.size()),
                                         unit.key),
                      0);
            // Sound is written only at pictures 0 and 25: two 16000-byte chunks.
            if (i % 25 == 0 && c.writeSound) {
                const std::vector<std::uint8_t> sound = payload(16000, 1);
                ASSERT_EQ(writer->WriteAudio(sound.data(), 16000), 0);
            }
            // Pictures 9, 19, 29, 39 and 49 each take a record, five in all. The position taken
            // before WriteText is where the record's chunk header starts, and the index offsets
            // are compared against it as absolute file positions.
            if (i % 10 == 9) {
                recordOffsets.push_back(writer->Position());
                const std::vector<std::uint8_t> text = payload(432, static_cast<std::uint8_t>(i));
                ASSERT_EQ(writer->WriteText(text.data(), 432), 0);
            }
        }
        // In the declared-but-unwritten case, the records already written must read 01tx after
        // this call; with no sound declared, there is no track to drop.
        if (!c.writeSound) {
            writer->DropEmptyAudioTracks();
        }
        const std::uint64_t dataEnd = writer->Position();
        ASSERT_EQ(writer->Close(), 0);

        const std::vector<std::uint8_t> b = fileBytes(path);
        EXPECT_EQ(u32At(b, 56), c.streams);
        // The data stream's list follows the last sound stream's.
        const std::size_t t = 212 + 100 * (c.streams - 2);
        // The data stream list takes 88 bytes, so the hdrl list (data from 20) ends at t + 88,
        // where INFO starts; with three streams t is 312 and the size is 380.
        EXPECT_EQ(u32At(b, 16), t + 88 - 20);
        EXPECT_EQ(fourccAt(b, t), "LIST");
        EXPECT_EQ(fourccAt(b, t + 8), "strl");
        EXPECT_EQ(fourccAt(b, t + 12), "strh");
        EXPECT_EQ(fourccAt(b, t + 20), "dats");
        EXPECT_EQ(u32At(b, t + 52), 5u); // records
        // Five records over the two seconds of pictures.
        EXPECT_EQ(u32At(b, t + 40), 400000u);
        // A scale of 400000 over a rate of 1000000 is 2.5 records a second, five over the two
        // seconds that 50 pictures at 25 a second last.
        EXPECT_EQ(u32At(b, t + 44), 1000000u);
        EXPECT_EQ(fourccAt(b, t + 76), "strf");
        EXPECT_EQ(fourccAt(b, t + 88), "LIST");
        EXPECT_EQ(fourccAt(b, t + 96), "INFO");
        // Each remembered position must now hold the final record id, which checks the renumbering
        // in the data itself.
        for (const std::uint64_t at : recordOffsets) {
            EXPECT_EQ(fourccAt(b, at), c.recordId) << "record at " << at;
        }
        std::size_t indexed = 0;
        // Walks the 16-byte idx1 entries after the 8-byte header. An id ending in tx marks a
        // record, and its offset must equal the recorded positions in order.
        for (std::size_t at = dataEnd + 8; at + 16 <= b.size(); at += 16) {
            if (fourccAt(b, at).substr(2) == "tx") {
                EXPECT_EQ(fourccAt(b, at), c.recordId);
                EXPECT_EQ(u32At(b, at + 8), recordOffsets[indexed]);
                ++indexed;
            }
        }
        EXPECT_EQ(indexed, recordOffsets.size());

        // ffprobe counts the packets of each stream and prints one codec_type,count line per
        // stream, in stream order.
        const tsr::test::ToolResult probe =
                tsr::test::runTool({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                    "stream=codec_type,nb_read_packets", "-of", "csv=p=0", path});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        // Players split the sound into packets of their own size; pictures and records stay.
        const std::string out = probe.outText();
        // rfind from position 0 tests that the output starts with the picture line.
        EXPECT_EQ(out.rfind("video,50\n", 0), 0u) << out;
        EXPECT_EQ(out.find("audio,") != std::string::npos, c.writeSound) << out;
        // The record line is 7 characters long, so this holds only when data,5 is the last line of
        // the output.
        EXPECT_EQ(out.size() - out.rfind("data,5\n"), 7u) << out;
    }
}

TEST(AviWriter, OddChunksArePaddedAndIndexed)
{
    tsr::test::TempDir dir;
    const std::string path = dir.file("pad.avi").string();
    auto writer = openDescribed(path);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> odd = payload(5, 9);
    // 5 bytes with the key flag at 2048, the first chunk position; the chunk is 8 + 5 + 1 pad
    // byte, so the next one starts at 2062.
    ASSERT_EQ(writer->WriteFrame(odd.data(), 5, 1), 0);
    // A zero-length picture takes only its 8-byte chunk header, which puts the sound chunk at
    // 2070.
    ASSERT_EQ(writer->WriteFrame(nullptr, 0, 0), 0); // an empty picture still counts
    ASSERT_EQ(writer->WriteAudio(odd.data(), 5), 0);
    // 2070 + 8 header + 5 payload + 1 pad = 2084.
    const std::uint64_t end = writer->Position();
    ASSERT_EQ(writer->Close(), 0);

    const std::vector<std::uint8_t> b = fileBytes(path);
    EXPECT_EQ(fourccAt(b, 2048), "00dc");
    EXPECT_EQ(u32At(b, 2052), 5u);
    EXPECT_EQ(b[2056 + 5], 0); // the pad byte
    EXPECT_EQ(fourccAt(b, 2062), "00dc");
    EXPECT_EQ(u32At(b, 2066), 0u);
    EXPECT_EQ(fourccAt(b, 2070), "01wb");
    EXPECT_EQ(end, 2070u + 8 + 6);

    struct Entry {
        const char *id;
        std::uint32_t flags, offset, length;
    };

    // Index lengths are the unpadded payload sizes and offsets are absolute file positions; only
    // the key picture carries flag 0x10.
    const Entry expected[] = {{"00dc", 0x10, 2048, 5}, {"00dc", 0, 2062, 0}, {"01wb", 0, 2070, 5}};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = end + 8 + 16 * i;
        EXPECT_EQ(fourccAt(b, at), expected[i].id);
        EXPECT_EQ(u32At(b, at + 4), expected[i].flags);
        EXPECT_EQ(u32At(b, at + 8), expected[i].offset);
        EXPECT_EQ(u32At(b, at + 12), expected[i].length);
    }
    // Both pictures count, the empty one included; the sound chunk does not.
    EXPECT_EQ(u32At(b, 48), 2u);
}

TEST(AviWriter, DeclaredRateIsTheOneGiven)
{
    struct Case {
        double rate;
        std::uint32_t micros, rateMillions, whole;
    };

    // micros is 1000000 / rate rounded to nearest (24.983 gives 40027.2, so 40027; 29.97 gives
    // 33366.7, so 33367). rateMillions is rate × 1000000, and whole drops the fraction (29.97
    // gives 29). The 0.0005 case leaves all three at 0.
    for (const Case &c : {Case{25.0, 40000, 25000000, 25}, Case{24.983, 40027, 24983000, 24},
                          Case{29.97, 33367, 29970000, 29}, Case{0.0005, 0, 0, 0}}) {
        SCOPED_TRACE(c.rate);
        tsr::test::TempDir dir;
        const std::string path = dir.file("rate.avi").string();
        auto writer = openDescribed(path);
        ASSERT_TRUE(writer);
        // Set after openDescribed, so it replaces the 25 given to SetVideo.
        writer->SetFrameRate(c.rate);
        // Closing with no chunks still writes the final header, which is what the checks read.
        ASSERT_EQ(writer->Close(), 0);
        const std::vector<std::uint8_t> b = fileBytes(path);
        EXPECT_EQ(u32At(b, 32), c.micros);
        EXPECT_EQ(u32At(b, 132), c.rateMillions);
        EXPECT_EQ(u32At(b, 76), c.whole);
    }
}

TEST(AviWriter, OpenFailures)
{
    tsr::test::TempDir dir;
    // The parent folder does not exist, so the file cannot be created.
    EXPECT_FALSE(AviWriter::Open((dir.path() / "missing/x.avi").c_str()));
    EXPECT_EQ(AviWriter::LastError(), tsr::kAviCannotOpen);
    // A null path is refused too; LastError is not checked for it.
    EXPECT_FALSE(AviWriter::Open(nullptr));
    // Only a file is written: a device, a pipe or a link under the name is refused at once.
    EXPECT_FALSE(AviWriter::Open("/dev/full"));
    EXPECT_EQ(AviWriter::LastError(), tsr::kAviCannotOpen);
    const fs::path elsewhere = dir.file("elsewhere.avi");
    // The link's target gets 4 bytes; its size is checked afterwards to show that the refused open
    // left it as it was.
    std::ofstream(elsewhere) << "kept";
    fs::create_symlink(elsewhere, dir.file("link.avi"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.avi").c_str(), 0600), 0);
    for (const char *name : {"link.avi", "pipe.avi"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(AviWriter::Open(dir.file(name).c_str()));
        EXPECT_EQ(AviWriter::LastError(), tsr::kAviCannotOpen);
    }
    EXPECT_EQ(fs::file_size(elsewhere), 4u);
    // A file that cannot take the header (the process's file size limit stands for a full disk).
    {
        // 1024 bytes is less than the 2048-byte header, so Open itself fails, reporting a write
        // error rather than an open error.
        const FileSizeLimit limit(1024);
        EXPECT_FALSE(AviWriter::Open(dir.file("limited.avi").c_str()));
        EXPECT_EQ(AviWriter::LastError(), tsr::kAviWriteFailed);
    }

    // An existing file is reused and cut to the new length.
    const std::string path = dir.file("old.avi").string();
    {
        std::vector<std::uint8_t> old(100000, 0xAB);
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    }
    auto writer = openDescribed(path);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->Close(), 0);
    // Nothing was written: the 2048 header bytes plus an empty 8-byte idx1 remain, and none of the
    // old 100000 bytes.
    EXPECT_EQ(fileBytes(path).size(), 2048u + 8);
    // A second Close on the closed writer returns -1.
    EXPECT_EQ(writer->Close(), -1);
}

TEST(AviWriter, FailedChunkLeavesNoIndexEntry)
{
    tsr::test::TempDir dir;
    const std::string path = dir.file("full.avi").string();
    auto writer = openDescribed(path);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> small = payload(100, 1);
    const std::vector<std::uint8_t> large = payload(60000, 2);
    // The first chunk spans 2048 to 2156: 8 header bytes and 100 payload bytes, an even size with
    // no pad.
    ASSERT_EQ(writer->WriteFrame(small.data(), 100, 1), 0);
    {
        // 32768 bytes admits part of the 60008-byte chunk starting at 2156, but not all of it.
        FileSizeLimit limit(32768);
        EXPECT_EQ(writer->WriteFrame(large.data(), 60000, 0), -1);
        EXPECT_EQ(AviWriter::LastError(), tsr::kAviWriteFailed);
    }
    // The next chunk takes the failed one's place; the file stays closable and readable.
    ASSERT_EQ(writer->WriteFrame(small.data(), 100, 0), 0);
    // The failed picture is not counted.
    EXPECT_EQ(writer->VideoFrames(), 2);
    const std::uint64_t end = writer->Position();
    ASSERT_EQ(writer->Close(), 0);
    const std::vector<std::uint8_t> b = fileBytes(path);
    // Two 108-byte chunks after the header: the second begins at 2156, where the failed chunk had
    // started.
    EXPECT_EQ(end, 2048u + 2 * 108);
    EXPECT_EQ(u32At(b, end + 4), 32u); // two entries
    // The second entry's offset field, 16 bytes past the first entry, holds 2156.
    EXPECT_EQ(u32At(b, end + 8 + 16 + 8), 2048u + 108);
    EXPECT_EQ(u32At(b, 48), 2u);
}

TEST(AviWriter, FailedCloseIsReported)
{
    tsr::test::TempDir dir;
    const std::string path = dir.file("noindex.avi").string();
    auto writer = openDescribed(path);
    ASSERT_TRUE(writer);
    const std::vector<std::uint8_t> frame = payload(4000, 1);
    for (int i = 0; i < 8; ++i) {
        // Eight 4000-byte pictures, the first of them a key picture.
        ASSERT_EQ(writer->WriteFrame(frame.data(), 4000, i == 0), 0);
    }
    {
        // Room for the data but not for the index.
        FileSizeLimit limit(writer->Position() + 8);
        // The limit allows the 8-byte idx1 header but none of the eight 16-byte entries, so
        // writing the index fails and Close returns -1.
        EXPECT_EQ(writer->Close(), -1);
        EXPECT_EQ(AviWriter::LastError(), tsr::kAviIndexFailed);
    }
    const std::vector<std::uint8_t> b = fileBytes(path);
    // With the index lost, the flags read 0x100 instead of the 0x110 of a complete file, yet the
    // header still records all 8 pictures.
    EXPECT_EQ(u32At(b, 44), 0x100u); // no index
    EXPECT_EQ(u32At(b, 48), 8u);
}

} // namespace
