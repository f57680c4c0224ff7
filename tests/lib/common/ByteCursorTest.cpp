/*
 * Checks the bounds-checked byte reader and the fixed-size text helpers: reads in both byte
 * orders, a failure that stays once set and leaves the position alone, sub-cursors that cannot
 * read past their slice, and copies that refuse text too long for the field.
 */
#include "ByteCursor.h"
#include "text_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(ByteCursorTest, ReadsBothByteOrders)
{
    const std::array<std::uint8_t, 16> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                            0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
    tsr::ByteCursor c(data);
    EXPECT_EQ(c.u8(), 0x01);
    EXPECT_EQ(c.u16le(), 0x0302);
    EXPECT_EQ(c.u16be(), 0x0405);
    // Reads advance in sequence: 1 + 2 + 2 + 4 + 4 bytes bring the offset to 13, leaving 3 of the
    // 16.
    EXPECT_EQ(c.u32le(), 0x09080706u);
    EXPECT_EQ(c.u32be(), 0x0a0b0c0du);
    EXPECT_EQ(c.offset(), 13u);
    EXPECT_EQ(c.remaining(), 3u);
    EXPECT_TRUE(c.ok());
    tsr::ByteCursor d(data);
    EXPECT_EQ(d.u64le(), 0x0807060504030201ull);
}

TEST(ByteCursorTest, ReadPastTheEndIsStickyAndDoesNotMove)
{
    const std::array<std::uint8_t, 5> data{1, 2, 3, 4, 5};
    tsr::ByteCursor c(data);
    EXPECT_EQ(c.u32le(), 0x04030201u);
    EXPECT_EQ(c.u32le(), 0u); // only one byte left
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.offset(), 4u);
    EXPECT_EQ(c.u8(), 0u); // once failed, always failed
    EXPECT_TRUE(c.bytes(1).empty());
}

TEST(ByteCursorTest, SubCursorIsBounded)
{
    const std::array<std::uint8_t, 8> data{4, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd};
    tsr::ByteCursor c(data);
    const std::uint32_t len = c.u32le();
    ASSERT_LE(len, c.remaining());
    tsr::ByteCursor chunk = c.sub(len);
    EXPECT_EQ(chunk.u16le(), 0xbbaa);
    EXPECT_TRUE(chunk.skip(2));
    EXPECT_FALSE(chunk.skip(1));
    EXPECT_TRUE(c.ok());
    EXPECT_EQ(c.remaining(), 0u);
    // Asking for a sub-cursor longer than what is left fails and also puts the parent into the
    // failed state.
    EXPECT_FALSE(c.sub(1).ok());
    EXPECT_FALSE(c.ok());
    tsr::ByteCursor e(data);
    EXPECT_FALSE(e.skip(SIZE_MAX)); // a huge length never wraps
    tsr::ByteCursor f(data);
    EXPECT_TRUE(f.seek(8));
    EXPECT_FALSE(f.seek(9));
}

TEST(TextFieldsTest, CopyFixedRefusesWhatDoesNotFit)
{
    char field[8];
    EXPECT_TRUE(tsr::copyFixed(field, "1234567"));
    EXPECT_STREQ(field, "1234567");
    // Eight characters need nine bytes with the terminator, so the copy is refused and the field
    // is left as an empty string.
    EXPECT_FALSE(tsr::copyFixed(field, "12345678"));
    EXPECT_STREQ(field, "");
    EXPECT_TRUE(tsr::copyFixed(field, "ab"));
    EXPECT_EQ(field[7], '\0');
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(tsr::fixedText(unterminated), "abcd");
}

} // namespace
