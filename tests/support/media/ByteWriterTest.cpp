/*
 * Checks ByteWriter's output byte for byte, along with its patching, its refusals and take. It
 * also checks two other test helpers: that a TempDir is an owner-only directory removed with its
 * contents, and how runTool reports exit codes, output and programs that cannot start. The runTool
 * test needs an ffprobe that can be run.
 */
#include "ByteWriter.h"
#include "TempDir.h"
#include "file_io.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tsr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteWriterTest, WritesEachWidthInItsByteOrder)
{
    struct Case {
        const char *name;
        std::function<void(ByteWriter &)> write;
        Bytes expected;
    };

    // Signed values are written as their two's complement bits: -2 gives FE FF FF FF and -32768
    // gives 00 80. A text exactly filling its field gets no terminator.
    const Case cases[] = {
            {"u8", [](ByteWriter &w) { w.u8(0xA5); }, {0xA5}},
            {"u16le", [](ByteWriter &w) { w.u16le(0x1234); }, {0x34, 0x12}},
            {"u32le", [](ByteWriter &w) { w.u32le(0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
            {"u64le",
             [](ByteWriter &w) { w.u64le(0x0102030405060708ULL); },
             {8, 7, 6, 5, 4, 3, 2, 1}},
            {"s32le", [](ByteWriter &w) { w.s32le(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
            {"s16le", [](ByteWriter &w) { w.s16le(-32768); }, {0x00, 0x80}},
            {"f64le", [](ByteWriter &w) { w.f64le(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
            {"u16be", [](ByteWriter &w) { w.u16be(0x1234); }, {0x12, 0x34}},
            {"u32be", [](ByteWriter &w) { w.u32be(0x12345678); }, {0x12, 0x34, 0x56, 0x78}},
            {"fourcc", [](ByteWriter &w) { w.fourcc("avih"); }, {'a', 'v', 'i', 'h'}},
            {"text padded", [](ByteWriter &w) { w.text("AB", 5); }, {'A', 'B', 0, 0, 0}},
            {"text filling its field",
             [](ByteWriter &w) { w.text("ABCD", 4); },
             {'A', 'B', 'C', 'D'}},
            {"bytes",
             [](ByteWriter &w) {
                 w.bytes(Bytes{1, 2, 3});
             },
             {1, 2, 3}},
            {"zeros then align",
             [](ByteWriter &w) {
                 w.u8(9);
                 // One written byte needs three zeros to reach a multiple of 4.
                 w.align(4);
             },
             {9, 0, 0, 0}},
            {"aligned stays",
             [](ByteWriter &w) {
                 w.u32le(0);
                 w.align(4);
             },
             {0, 0, 0, 0}},
    };
    // Each case runs on a fresh writer, and offset() must equal the expected length as well.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter w;
        c.write(w);
        EXPECT_EQ(w.data(), c.expected);
        EXPECT_EQ(w.offset(), c.expected.size());
    }
}

TEST(ByteWriterTest, PatchesSizesWrittenLater)
{
    ByteWriter w;
    w.fourcc("RIFF");
    const std::size_t sizeAt = w.offset();
    w.u32le(0);
    w.u16be(0);
    w.zeros(6);
    // At this point offset() is 4 + 4 + 2 + 6 = 16, so the RIFF size field gets 16 - 8 = 8. The
    // big-endian placeholder at offset 8 then becomes BE EF.
    w.patchU32le(sizeAt, static_cast<std::uint32_t>(w.offset() - 8));
    w.patchU16be(8, 0xBEEF);
    EXPECT_EQ(w.data(), (Bytes{'R', 'I', 'F', 'F', 8, 0, 0, 0, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0}));

    // A patch that would reach past the data is a bug in the fixture writer.
    EXPECT_THROW(w.patchU32le(13, 1), std::out_of_range);
    // Offset SIZE_MAX - 3 would wrap an offset + count check around to a small value, and it must
    // still throw.
    EXPECT_THROW(w.patchU64le(static_cast<std::size_t>(-4), 1), std::out_of_range);
    // Bytes 12 to 15 end exactly at the end of the 16 written, which is allowed.
    EXPECT_NO_THROW(w.patchU32le(12, 1));

    const Bytes taken = w.take();
    EXPECT_EQ(taken.size(), 16u);
    EXPECT_EQ(w.offset(), 0u);
}

TEST(ByteWriterTest, RefusesFieldsThatDoNotFit)
{
    ByteWriter w;
    EXPECT_THROW(w.text("toolong", 6), std::invalid_argument);
    EXPECT_THROW(w.fourcc("abc"), std::invalid_argument);
    EXPECT_THROW(w.fourcc("abcde"), std::invalid_argument);
    // The refused calls must leave nothing behind.
    EXPECT_EQ(w.offset(), 0u);
}

TEST(TempDirTest, IsPrivateAndRemovedWithItsFiles)
{
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();

        struct stat info {};

        ASSERT_EQ(stat(kept.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Only the owner may read, write and enter the directory.
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        const Bytes data = {0, 1, 2, 0xFF};
        writeFile(dir.file("a.bin"), data);
        // Appending the same four bytes must give them twice, not replace them.
        appendFile(dir.file("a.bin"), data);
        Bytes twice = data;
        twice.insert(twice.end(), data.begin(), data.end());
        EXPECT_EQ(readFile(dir.file("a.bin")), twice);
        std::filesystem::create_directory(dir.file("sub"));
        writeFile(dir.file("sub") / "b.txt", std::string_view("text"));
    }
    // Once the TempDir is destroyed, its directory must be gone, together with the file and the
    // non-empty subdirectory in it.
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(RunToolTest, ReportsExitCodeAndOutput)
{
    const ToolResult ok = runTool({"ffprobe", "-version"});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_NE(ok.outText().find("ffprobe version"), std::string::npos);

    const ToolResult failed = runTool({"ffprobe", "-v", "error", "/nonexistent/file.h264"});
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.err.find("No such file"), std::string::npos);

    const ToolResult missing = runTool({"/nonexistent/program"});
    // A program that cannot be started is expected to give exit code -1 rather than throw, while
    // an empty command line throws.
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_THROW(runTool({}), std::invalid_argument);
}

} // namespace
} // namespace tsr::test
