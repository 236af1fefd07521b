// The BMP form of a raster: header fields, rows bottom-up in blue-green-red order, each
// padded to four bytes.
#include "platform/raster.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
}  // namespace

TEST(RasterBmp, HeaderRowsAndPadding)
{
    plat_raster r;
    r.width = 1;
    r.height = 2;
    r.rgb = {10, 20, 30,   // top row: red 10, green 20, blue 30
             40, 50, 60};  // bottom row
    const auto b = raster_encode_bmp(r);
    // a row of 3 bytes is padded to 4: 54 + 2 x 4
    ASSERT_EQ(b.size(), 62u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), 62u);
    EXPECT_EQ(u32(b, 10), 54u);
    EXPECT_EQ(u32(b, 18), 1u);
    EXPECT_EQ(u32(b, 22), 2u);
    EXPECT_EQ(b[28], 24);
    // the first row stored is the bottom one
    EXPECT_EQ(b[54], 60);
    EXPECT_EQ(b[55], 50);
    EXPECT_EQ(b[56], 40);
    EXPECT_EQ(b[58], 30);
    EXPECT_EQ(b[59], 20);
    EXPECT_EQ(b[60], 10);
}
