/*
 * Tests tsr::ReadOnlyFile and tsr::openRegularFile against files made in a fresh TempDir. They
 * cover reads at offsets that come up short only at the end of the file, and offsets a file offset
 * cannot hold. They also check that a null path, a missing file, a directory and a FIFO are
 * refused, and the flags of the descriptor openRegularFile returns. counting() makes each byte
 * differ from its neighbours, so a read at a wrong offset fails the comparison.
 */
#include "ReadOnlyFile.h"
#include "TempDir.h"
#include "file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Byte i is i * 7 + 1 kept to eight bits: 0 gives 1, 1 gives 8, and 37 gives 260 mod 256 = 4.
std::vector<std::uint8_t> counting(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

TEST(ReadOnlyFile, ReadsAtOffsetsAndShortOnlyAtTheEnd)
{
    tsr::test::TempDir dir;
    const std::vector<std::uint8_t> data = counting(1000);
    tsr::test::writeFile(dir.file("r.bin"), data);

    tsr::ReadOnlyFile file;
    ASSERT_TRUE(file.open(dir.file("r.bin").c_str()));
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), 1000u);

    std::uint8_t got[16] = {};
    ASSERT_EQ(file.readAt(500, got, sizeof got), sizeof got);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 16),
              std::vector<std::uint8_t>(data.begin() + 500, data.begin() + 516));
    EXPECT_TRUE(file.readExact(984, got, 16));
    // Ten bytes remain after 990, so readAt returns a short count of 10 while readExact of the
    // same 16 bytes fails; at 1000 nothing is left.
    EXPECT_EQ(file.readAt(990, got, sizeof got), 10u);
    EXPECT_FALSE(file.readExact(990, got, sizeof got));
    EXPECT_EQ(file.readAt(1000, got, sizeof got), 0u);
    // Offsets a file offset cannot hold, and ranges that would pass its end, read nothing.
    const auto maxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    EXPECT_EQ(file.readAt(maxOffset + 1, got, sizeof got), 0u);
    EXPECT_EQ(file.readAt(std::numeric_limits<std::uint64_t>::max(), got, sizeof got), 0u);
    // maxOffset - 4 fits an off_t, but 16 bytes from it would pass the largest offset, so nothing
    // is read.
    EXPECT_EQ(file.readAt(maxOffset - 4, got, sizeof got), 0u);

    file.close();
    EXPECT_FALSE(file.isOpen());
    // close resets the size to 0, and later reads return 0.
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(file.readAt(0, got, sizeof got), 0u);
}

TEST(ReadOnlyFile, RefusesWhatIsNoRegularFile)
{
    tsr::test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.avi").c_str(), 0600), 0);

    tsr::ReadOnlyFile file;
    EXPECT_FALSE(file.open(nullptr));
    EXPECT_FALSE(file.open(dir.file("missing.avi").c_str()));
    EXPECT_FALSE(file.open(dir.path().c_str()));
    // A FIFO without a writer would block a plain open for ever.
    EXPECT_FALSE(file.open(dir.file("pipe.avi").c_str()));
    EXPECT_FALSE(file.isOpen());
}

TEST(ReadOnlyFile, OpenRegularFileTellsMissingFromUnusable)
{
    tsr::test::TempDir dir;
    tsr::test::writeFile(dir.file("r.bin"), counting(10));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);

    std::uint64_t size = 0;
    // The size of the opened file comes back through the third argument.
    const int fd = tsr::openRegularFile(dir.file("r.bin").c_str(), O_RDWR, &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 10u);
    // Reads on the descriptor block again, and it is not inherited by child programs.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDWR);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(tsr::readFileAt(fd, 9, &byte, 1), 1u);
    EXPECT_EQ(byte, counting(10)[9]);
    ::close(fd);

    errno = 0;
    EXPECT_EQ(tsr::openRegularFile(dir.file("missing").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    // A FIFO and a directory both fail with errno set to something other than ENOENT. A caller can
    // thus tell a missing path from one that exists but is no regular file.
    for (const auto &path : {dir.file("pipe"), dir.path()}) {
        SCOPED_TRACE(path.string());
        errno = 0;
        EXPECT_EQ(tsr::openRegularFile(path.c_str(), O_RDONLY), -1);
        EXPECT_NE(errno, ENOENT);
        EXPECT_NE(errno, 0);
    }
}

} // namespace
