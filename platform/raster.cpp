// RGB rasters and the PPM and PNG files.
#include "platform/raster.h"
#include "platform/atomic_save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>

std::uint32_t plat_raster::pixel(int x, int y) const
{
    if (!contains(x, y)) return 0;
    // Rows follow each other without padding, three bytes a pixel: in a raster 10 wide, pixel (2,
    // 1) starts at byte 36.
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    return rgb[i] | (std::uint32_t(rgb[i + 1]) << 8) | (std::uint32_t(rgb[i + 2]) << 16);
}

void plat_raster::set_pixel(int x, int y, std::uint32_t colour)
{
    // Points outside are dropped, so drawing code may run over the edges.
    if (!contains(x, y)) return;
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    rgb[i] = std::uint8_t(colour);
    rgb[i + 1] = std::uint8_t(colour >> 8);
    rgb[i + 2] = std::uint8_t(colour >> 16);
}

void plat_raster::fill(std::uint32_t colour)
{
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        rgb[i] = std::uint8_t(colour);
        rgb[i + 1] = std::uint8_t(colour >> 8);
        rgb[i + 2] = std::uint8_t(colour >> 16);
    }
}

void raster_resize(plat_raster& raster, int width, int height, std::uint32_t colour)
{
    // At most 2^26 pixels (192 MiB): a larger request keeps the width and fewer rows.
    constexpr long long max_pixels = 1LL << 26;
    width = std::clamp(width, 0, int(max_pixels));
    height = std::max(height, 0);
    // For example, 10000 x 10000 is above the limit of 67108864 pixels, so the height becomes
    // 6710. The product is taken in long long because it can exceed an int.
    if (width > 0 && (long long)width * height > max_pixels) height = int(max_pixels / width);
    // An unchanged size returns at once, leaving the pixels alone and colour unused.
    if (width == raster.width && height == raster.height) return;
    plat_raster next;
    next.width = width;
    next.height = height;
    const std::size_t bytes = std::size_t(width) * height * 3;
    const auto r = std::uint8_t(colour), g = std::uint8_t(colour >> 8),
               b = std::uint8_t(colour >> 16);
    try {
        // a grey (the white of every new window) is one pass over the bytes
        if (r == g && g == b) next.rgb.assign(bytes, r);
        else next.rgb.resize(bytes);
    } catch (const std::bad_alloc&) {
        raster = plat_raster{};  // no memory: an empty raster, which every drawing skips
        return;
    }
    // The resize above left zero bytes, so a colour that is not grey is painted over the whole
    // raster before the old content is copied in.
    if (r != g || g != b) next.fill(colour);
    const int w = std::min(width, raster.width), h = std::min(height, raster.height);
    // Only the overlap of both sizes is copied. The test on w keeps an empty raster from being
    // indexed.
    for (int y = 0; w > 0 && y < h; ++y)
        std::copy_n(&raster.rgb[std::size_t(y) * raster.width * 3], std::size_t(w) * 3,
                    &next.rgb[std::size_t(y) * width * 3]);
    raster = std::move(next);
}

void raster_copy(plat_raster& dst, int dx, int dy, const plat_raster& src, int sx, int sy, int w,
                 int h)
{
    // clip against the source
    if (sx < 0) {
        // Cutting columns off the left moves the destination by the same amount: sx -3, dx 10, w
        // 20 become sx 0, dx 13, w 17.
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, src.width - sx);
    h = std::min(h, src.height - sy);
    // and against the destination
    if (dx < 0) {
        // The same cut seen from the other side: dx -5 moves sx right by 5 and takes 5 off w. It
        // only raises sx, so the source clipping above still holds.
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, dst.width - dx);
    h = std::min(h, dst.height - dy);
    // Blocks wholly outside end up with a zero or negative size here, before any index is formed.
    if (w <= 0 || h <= 0) return;
    const bool same = &dst == &src;
    const bool downward = same && dy > sy;  // copy bottom rows first so overlapping rows survive
    for (int i = 0; i < h; ++i) {
        const int row = downward ? h - 1 - i : i;
        const std::uint8_t* from = &src.rgb[(std::size_t(sy + row) * src.width + sx) * 3];
        std::uint8_t* to = &dst.rgb[(std::size_t(dy + row) * dst.width + dx) * 3];
        // Row order deals with vertical overlap; memmove deals with blocks that overlap within the
        // same row.
        std::memmove(to, from, std::size_t(w) * 3);
    }
}

namespace {

// Write callback for libpng: appends each piece to the vector handed to png_set_write_fn.
void append_bytes(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// A vector needs no flush, but passing null instead would make libpng fall back on its stdio
// flush, which takes the io pointer for a FILE.
void no_flush(png_structp) {}

struct png_reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos;
};

void read_bytes(png_structp png, png_bytep data, png_size_t n)
{
    auto* r = static_cast<png_reader*>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in raster_decode_png, so the copy below
    // never reads past the end.
    if (r->pos + n > r->bytes->size()) png_error(png, "truncated");
    std::memcpy(data, r->bytes->data() + r->pos, n);
    r->pos += n;
}

}  // namespace

// 8-bit RGB, no interlace, filter none and stored (uncompressed) deflate blocks in one IDAT
// chunk, so the same raster always gives the same bytes.
std::vector<std::uint8_t> raster_encode_png(const plat_raster& raster)
{
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    // Any later libpng error comes back here with a nonzero setjmp, so failures at every stage
    // share this clean-up and give an empty vector.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    const std::size_t row_bytes = std::size_t(raster.width) * 3;
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, png_uint_32(raster.width), png_uint_32(raster.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 0);
    // libpng ends an IDAT chunk whenever this buffer fills, so it is sized from the filtered
    // image: a filter byte plus the pixels for each row, and 1024 for the deflate overhead. A 100
    // x 50 raster gives 50 * 301 + 1024 = 16074 bytes.
    png_set_compression_buffer_size(
        png, std::max<std::size_t>(8192, std::size_t(raster.height) * (row_bytes + 1) + 1024));
    png_write_info(png, info);
    for (int y = 0; y < raster.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&raster.rgb[std::size_t(y) * row_bytes]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

int raster_decode_png(const std::vector<std::uint8_t>& bytes, plat_raster* raster)
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    // Decoding goes into a local raster that is moved out only at the end, so a failure leaves the
    // caller's raster unchanged. It is declared ahead of the setjmp so that a jump back does not
    // skip its construction.
    plat_raster result;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return -1;
    }
    png_reader reader{&bytes, 0};
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    // Together these four turn palette, grey, 16-bit and alpha images into plain 8-bit RGB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    // Makes the info structure describe the converted rows; the row size checked below depends on
    // it.
    png_read_update_info(png, info);
    result.width = int(png_get_image_width(png, info));
    result.height = int(png_get_image_height(png, info));
    // Rows are read straight into rgb, so a row longer than three bytes a pixel would overrun its
    // place.
    if (png_get_rowbytes(png, info) != std::size_t(result.width) * 3) png_error(png, "layout");
    result.rgb.resize(std::size_t(result.width) * result.height * 3);
    for (int y = 0; y < result.height; ++y)
        png_read_row(png, &result.rgb[std::size_t(y) * result.width * 3], nullptr);
    // Reads on to the end chunk, so a stream cut off after its pixels still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *raster = std::move(result);
    return 0;
}

int raster_write_png(const plat_raster& raster, const std::string& path)
{
    const auto bytes = raster_encode_png(raster);
    // Empty means the encoder failed, which includes a raster of zero width or height, as libpng
    // refuses such a header.
    if (bytes.empty()) return -1;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return plat_save_whole(path, text) == 0 ? 0 : -1;
}

int raster_write_ppm(const plat_raster& raster, const std::string& path)
{
    plat_save_file save;
    if (plat_save_begin(save, path) != 0) return -1;
    if (std::fprintf(save.file, "P6\n%d %d\n255\n", raster.width, raster.height) < 0 ||
        std::fwrite(raster.rgb.data(), 1, raster.rgb.size(), save.file) != raster.rgb.size())
        save.failed = true;
    return plat_save_finish(save) == 0 ? 0 : -1;
}

std::vector<std::uint8_t> raster_encode_bmp(const plat_raster& raster,
                                            std::uint32_t pixels_per_metre)
{
    const std::uint32_t w = std::uint32_t(std::max(0, raster.width));
    const std::uint32_t h = std::uint32_t(std::max(0, raster.height));
    // Rounds up to a multiple of 4: 5 pixels are 15 bytes and take 16.
    const std::uint32_t row = (w * 3 + 3) & ~3u;
    // The pixels start after a 14-byte file header and a 40-byte info header.
    const std::uint32_t size = 54 + row * h;
    std::vector<std::uint8_t> out(size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        // BMP numbers are little-endian, so the low byte goes first whatever the host's byte
        // order.
        for (int k = 0; k < 4; ++k) out[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // A positive height tells readers that rows run bottom-up.
    put32(22, h);
    out[26] = 1;   // planes
    out[28] = 24;  // bits per pixel
    put32(34, row * h);
    put32(38, pixels_per_metre);
    put32(42, pixels_per_metre);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The top row, y 0, lands last in the file. Padding bytes keep the zero they were created
        // with.
        std::uint8_t* dst = out.data() + 54 + std::size_t(h - 1 - y) * row;
        const std::uint8_t* src = raster.rgb.data() + std::size_t(y) * w * 3;
        for (std::uint32_t x = 0; x < w; ++x) {
            dst[3 * x] = src[3 * x + 2];  // blue, green, red
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return out;
}
