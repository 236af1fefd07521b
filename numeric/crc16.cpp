#include "numeric/crc16.h"

#include <array>

namespace {

// The CRC of each byte value shifted through the eight steps of the polynomial at once, so that
// a byte costs one table read instead of eight conditional shifts; the values are those of the
// bit-by-bit rule.
constexpr std::array<uint16_t, 256> byte_table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; b++) {
        unsigned v = b << 8;
        for (int k = 0; k < 8; k++) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        t[b] = static_cast<uint16_t>(v & 0xFFFF);
    }
    return t;
}();

}  // namespace

uint16_t crc16_update(uint16_t crc, unsigned char byte)
{
    return static_cast<uint16_t>((crc << 8) ^ byte_table[((crc >> 8) ^ byte) & 0xFF]);
}
