// RGB rasters: the pixels every window and memory bitmap draws into, and our own small
// writers of binary PPM and PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct plat_raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width x height x 3 bytes, rows top-down

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Colour as 0x00bbggrr; 0 outside the raster.
    std::uint32_t pixel(int x, int y) const;
    void set_pixel(int x, int y, std::uint32_t colour);
    void fill(std::uint32_t colour);
};

// Resizes keeping the top-left content; new pixels get `colour`.
void raster_resize(plat_raster& raster, int width, int height, std::uint32_t colour);
// Copies a w x h block from src (sx, sy) to dst (dx, dy), clipped to both rasters; the two may
// be the same raster with overlapping blocks.
void raster_copy(plat_raster& dst, int dx, int dy, const plat_raster& src, int sx, int sy, int w,
                 int h);

// File writers: 0 on success, -1 when the file cannot be written.
int raster_write_ppm(const plat_raster& raster, const std::string& path);
int raster_write_png(const plat_raster& raster, const std::string& path);
// The PNG byte stream of a raster (also used by the clipboard and tests).
std::vector<std::uint8_t> raster_encode_png(const plat_raster& raster);
// The raster as a 24-bit uncompressed BMP file (rows bottom-up, each padded to 4 bytes), with
// its resolution in pixels per metre (2835: 72 per inch).
std::vector<std::uint8_t> raster_encode_bmp(const plat_raster& raster,
                                            std::uint32_t pixels_per_metre = 2835);
// The colour table of an 8-bit BMP for a raster: its own colours, in order of first
// appearance, when it has at most 256 (then `exact`), else its 256 most frequent ones (ties to
// the lower colour value); the entries left over are black. 0x00bbggrr values.
struct raster_colour_table {
    std::uint32_t colours[256] = {};
    int count = 0;
    bool exact = true;
};
raster_colour_table raster_colours(const plat_raster& raster);
// The raster as an 8-bit BMP file: 256 colour entries, then the bits at offset 1078, each pixel
// the index of the nearest colour of the table; with rle the rows are run-length encoded
// (RLE8: runs of one index, literal stretches, an end mark per row and at the end).
std::vector<std::uint8_t> raster_encode_bmp8(const plat_raster& raster,
                                             const raster_colour_table& table, bool rle,
                                             std::uint32_t pixels_per_metre);
// Reads PNG bytes into a raster (any bit depth and colour type, as 8-bit RGB). 0 or -1.
int raster_decode_png(const std::vector<std::uint8_t>& bytes, plat_raster* raster);
