// The file checksum's CRC: a text's CRC follows from the CRCs of its pieces, which is how a
// reader checks the parts of a file that the writer summed apart.
#include <gtest/gtest.h>

#include <string>

#include "numeric/crc16.h"

namespace {

uint16_t crc_from(uint16_t crc, const std::string& text)
{
    for (unsigned char c : text) crc = crc16_update(crc, c);
    return crc;
}

TEST(Crc16, ShiftIsTheCrcOfZeroBytesAppended)
{
    for (const uint16_t start : {0x0000, 0x0001, 0x31C3, 0x8000, 0xFFFF}) {
        for (const uint64_t n : {0ull, 1ull, 2ull, 7ull, 255ull, 1000ull, 65537ull}) {
            SCOPED_TRACE(std::to_string(start) + " " + std::to_string(n));
            EXPECT_EQ(crc16_shift(start, n), crc_from(start, std::string(n, '\0')));
        }
    }
}

TEST(Crc16, TheCrcOfTwoTextsFollowsFromTheirOwn)
{
    // Independent: the published check value of CRC-16/XMODEM over "123456789" is 0x31C3.
    const std::string a = "12345", b = "6789";
    EXPECT_EQ(crc16_shift(crc_from(0, a), b.size()) ^ crc_from(0, b), 0x31C3);
    // and a piece of a text from the CRCs of the text up to either end of the piece
    const std::string text = "LEN NEW \"X\" 100 3\rEBR  5.0\rNXT  // SRF 1\rRD   25.4\r";
    for (size_t from = 0; from <= text.size(); from += 5)
        for (size_t to = from; to <= text.size(); to += 7) {
            SCOPED_TRACE(std::to_string(from) + " " + std::to_string(to));
            const uint16_t up_to_from = crc_from(0, text.substr(0, from));
            const uint16_t up_to_to = crc_from(0, text.substr(0, to));
            EXPECT_EQ(up_to_to ^ crc16_shift(up_to_from, to - from),
                      crc_from(0, text.substr(from, to - from)));
        }
}

}  // namespace
