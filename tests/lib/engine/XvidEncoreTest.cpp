// The MPEG-4 encoder's set-up and its refusals.

#include "CXvidEncore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(XvidEncore, PresetFourFlags)
{
    // The encoder's fixed motion and frame flags, compared as raw numbers.
    EXPECT_EQ(CXvidEncore::MotionFlags(), 0x3053);
    EXPECT_EQ(CXvidEncore::FrameFlags(), 0x6);
}

TEST(XvidEncore, RefusedSizesLeaveNoEncoder)
{
    // Zero and negative sizes are each refused with no encoder made; Encode then returns 0 and
    // leaves key and length at 7 and 9.
    for (const auto &[width, height] : {std::pair{0, 0}, std::pair{-16, 16}, std::pair{16, -16}}) {
        CXvidEncore encoder;
        EXPECT_EQ(encoder.Create(width, height), 0);
        EXPECT_FALSE(encoder.IsCreated());
        std::vector<BYTE> out(64);
        int key = 7;
        int length = 9;
        EXPECT_EQ(encoder.Encode(out.data(), width, out.data(), 64, &key, &length), 0);
        EXPECT_EQ(key, 7); // untouched
        EXPECT_EQ(length, 9);
        EXPECT_EQ(encoder.Destroy(), 0);
    }
}

TEST(XvidEncore, KeyFramesAtMostTwoHundredFiftyApart)
{
    const int width = 64;
    const int height = 48;
    CXvidEncore encoder;
    ASSERT_EQ(encoder.Create(width, height), 1);
    // A second Create while one encoder exists is refused.
    EXPECT_EQ(encoder.Create(width, height), 0); // one exists
    std::vector<BYTE> picture(width * height * 3 / 2, 128);
    std::vector<BYTE> out(width * height * 6);
    int lastKey = -1;
    for (int n = 0; n < 600; ++n) {
        // One byte changes with each picture, so no two pictures are the same.
        picture[static_cast<std::size_t>(n % (width * height))] = static_cast<BYTE>(n);
        int key = 0;
        int length = 0;
        ASSERT_EQ(encoder.Encode(picture.data(), width, out.data(), static_cast<int>(out.size()),
                                 &key, &length),
                  1);
        EXPECT_GT(length, 0); // no B-frames: every picture comes out at once
        if (n == 0) {
            EXPECT_EQ(key, 1);
        }
        if (key) {
            // No more than 250 pictures between one key frame and the next.
            EXPECT_LE(n - lastKey, 250) << n;
            lastKey = n;
        }
    }
    // 600 pictures with keys at most 250 apart must put a key frame past picture 250.
    EXPECT_GT(lastKey, 250);
    EXPECT_EQ(encoder.Destroy(), 1);
    EXPECT_FALSE(encoder.IsCreated());
}

} // namespace
