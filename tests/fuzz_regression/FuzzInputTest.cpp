// The decoders that turn fuzz inputs into files: what the seed writer encodes must come back
// as the same file, names must stay below the searched folder, and any bytes at all must decode
// in one pass.

#include "fuzz_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tsr::fuzz::decodeFolder;
using tsr::fuzz::decodeSparse;
using tsr::fuzz::encodeFolder;
using tsr::fuzz::encodeSparse;
using tsr::fuzz::EntryKind;
using tsr::fuzz::FolderImage;
using Bytes = std::vector<std::uint8_t>;

// The file a sparse image describes, holes as zeros.
Bytes materialise(const tsr::fuzz::SparseImage &image)
{
    Bytes file(image.sizeBytes, 0);
    for (const auto &segment : image.segments) {
        std::copy(segment.bytes.begin(), segment.bytes.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(segment.offset));
    }
    return file;
}

TEST(FuzzInput, SparseImagesGiveBackTheFile)
{
    Bytes withHoles(5000, 0);
    withHoles[10] = 1;
    withHoles[4000] = 2;
    Bytes endsInHole(300, 0);
    endsInHole[0] = 7;

    const struct {
        const char *name;
        Bytes file;
        std::size_t maxEncodedBytes;
    } cases[] = {
            {"holes inside", withHoles, 200},
            {"ends in a hole", endsInHole, 40},
            {"no hole", Bytes(100, 9), 120},
            {"only zeros", Bytes(1000, 0), 20},
            {"empty", {}, 0},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes encoded = encodeSparse(c.file);
        EXPECT_LE(encoded.size(), c.maxEncodedBytes);
        EXPECT_EQ(materialise(decodeSparse(encoded, 1 << 20)), c.file);
    }
}

TEST(FuzzInput, SparseSegmentsBeyondTheCapAreDropped)
{
    Bytes input;
    tsr::fuzz::putU32(&input, 100);
    tsr::fuzz::putU32(&input, 4);
    input.insert(input.end(), {1, 2, 3, 4});
    tsr::fuzz::putU32(&input, 0xfffffffe);
    tsr::fuzz::putU32(&input, 4);
    input.insert(input.end(), {5, 6, 7, 8});
    // A length beyond the input takes what is left.
    tsr::fuzz::putU32(&input, 0);
    tsr::fuzz::putU32(&input, 1000);
    input.push_back(9);
    const auto image = decodeSparse(input, 4096);
    ASSERT_EQ(image.segments.size(), 2u);
    EXPECT_EQ(image.sizeBytes, 104u);
    EXPECT_EQ(image.segments[1].bytes, Bytes{9});
}

TEST(FuzzInput, FolderNamesStayBelowTheRoot)
{
    FolderImage image;
    image.options = 0x25;

    const struct {
        std::string raw;
        std::string cleaned;
    } names[] = {
            {"2015-01-09/a.grec", "2015-01-09/a.grec"},
            {"../../etc/passwd", "etc/passwd"},
            {"/abs//x/./y", "abs/x/y"},
            {"..", ""},
            {std::string("a\0b", 3), "ab"},
    };

    for (const auto &n : names) {
        image.entries.push_back({EntryKind::RawFile, n.raw, {1, 2}});
    }
    const FolderImage decoded = decodeFolder(encodeFolder(image));
    EXPECT_EQ(decoded.options, 0x25);
    std::vector<std::string> got;
    for (const auto &entry : decoded.entries) {
        got.push_back(entry.name);
        EXPECT_EQ(entry.content, (Bytes{1, 2}));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"2015-01-09/a.grec", "etc/passwd", "abs/x/y", "ab"}));
}

TEST(FuzzInput, AnyBytesDecodeInOnePass)
{
    // Cut entries and lengths past the end once kept the decoder going round for ever.
    for (std::size_t size = 0; size < 64; ++size) {
        Bytes input(size, 0xff);
        for (std::size_t i = 0; i < size; ++i) {
            input[i] = static_cast<std::uint8_t>(i * 37 + size);
        }
        EXPECT_LE(decodeFolder(input).entries.size(), tsr::fuzz::kMaxFolderEntries);
        EXPECT_LE(decodeSparse(input, 1 << 20).segments.size(), size / 8 + 1);
    }
}

} // namespace
