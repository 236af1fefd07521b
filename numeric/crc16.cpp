#include "numeric/crc16.h"

uint16_t crc16_update(uint16_t crc, unsigned char byte)
{
    unsigned v = crc ^ (unsigned(byte) << 8);
    for (int k = 0; k < 8; k++) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
    return static_cast<uint16_t>(v & 0xFFFF);
}
