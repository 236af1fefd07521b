// The 16-bit CRC of the file checksums (polynomial 0x1021, no reflection, initial value 0 as
// the callers start it): "123456789" gives 0x31C3.
#pragma once

#include <cstdint>

uint16_t crc16_update(uint16_t crc, unsigned char byte);
