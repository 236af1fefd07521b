// Metafiles of graphic windows' pictures: the display list replayed into the records of a
// Windows metafile (with or without the 22-byte placeable header) or of an enhanced metafile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int { METAFILE_PLAIN = 0, METAFILE_PLACEABLE = 1, METAFILE_ENHANCED = 2 };

// Writes the current graphic window's picture as a metafile of the kind to name; a null name
// copies the picture to the clipboard. An OpenGL picture is held as the window's pixels,
// stretched over the whole picture. 0, or -9998 with the message prepared.
int graphics_to_metafile(const char* name, int kind);

// The bytes of the current window's picture as a metafile of the kind (tests, the writer).
std::vector<std::uint8_t> metafile_bytes(int kind);

// The 22-byte placeable header of a picture W2 x H2 units large: key, bounding box in
// 1440ths of an inch (trunc(W2 x 2540 / 1440), trunc(H2 x 2540 / 1440)) and the checksum.
std::vector<std::uint8_t> metafile_placeable_header(int w2, int h2);
