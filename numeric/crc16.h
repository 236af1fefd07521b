// The 16-bit CRC of the file checksums (polynomial 0x1021, no reflection, initial value 0 as
// the callers start it): "123456789" gives 0x31C3.
#pragma once

#include <cstdint>

uint16_t crc16_update(uint16_t crc, unsigned char byte);

// The CRC of a text followed by `bytes` zero bytes, from the CRC of the text alone, in
// log(bytes) steps. With no initial value and no final exclusive-or the CRC is linear, so the
// CRC of two texts one after the other is crc16_shift(crc(a), size(b)) ^ crc(b), and that of a
// piece of a text follows from the CRCs of the text up to either end of the piece.
uint16_t crc16_shift(uint16_t crc, uint64_t bytes);
