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

namespace {

// The product of two polynomials of degree below 16 over GF(2), modulo x^16 + 0x1021.
uint16_t multiply_modulo(uint16_t a, uint16_t b)
{
    unsigned product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product = (product & 0x8000) ? ((product << 1) ^ 0x1021) & 0xFFFF : product << 1;
        if (b & (1u << bit)) product ^= a;
    }
    return static_cast<uint16_t>(product);
}

}  // namespace

uint16_t crc16_shift(uint16_t crc, uint64_t bytes)
{
    // a zero byte multiplies the CRC by x^8: the factor x^(8 bytes) by repeated squaring
    uint16_t factor = 1, power = 0x100;
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1) factor = multiply_modulo(factor, power);
        power = multiply_modulo(power, power);
    }
    return multiply_modulo(crc, factor);
}
