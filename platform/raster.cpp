// RGB rasters and the PPM and PNG writers.
#include "platform/raster.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdio>
#include <memory>
#include <new>

std::uint32_t plat_raster::pixel(int x, int y) const
{
    if (!contains(x, y)) return 0;
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    return rgb[i] | (std::uint32_t(rgb[i + 1]) << 8) | (std::uint32_t(rgb[i + 2]) << 16);
}

void plat_raster::set_pixel(int x, int y, std::uint32_t colour)
{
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
    if (width > 0 && (long long)width * height > max_pixels) height = int(max_pixels / width);
    if (width == raster.width && height == raster.height) return;
    plat_raster next;
    next.width = width;
    next.height = height;
    try {
        next.rgb.resize(std::size_t(width) * height * 3);
    } catch (const std::bad_alloc&) {
        raster = plat_raster{};  // no memory: an empty raster, which every drawing skips
        return;
    }
    next.fill(colour);
    const int w = std::min(width, raster.width), h = std::min(height, raster.height);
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
    if (w <= 0 || h <= 0) return;
    const bool same = &dst == &src;
    const bool downward = same && dy > sy;  // copy bottom rows first so overlapping rows survive
    for (int i = 0; i < h; ++i) {
        const int row = downward ? h - 1 - i : i;
        const std::uint8_t* from = &src.rgb[(std::size_t(sy + row) * src.width + sx) * 3];
        std::uint8_t* to = &dst.rgb[(std::size_t(dy + row) * dst.width + dx) * 3];
        std::memmove(to, from, std::size_t(w) * 3);
    }
}

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               const std::vector<std::uint8_t>& data)
{
    put_u32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32_of(&out[start], out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> raster_encode_png(const plat_raster& raster)
{
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, std::uint32_t(raster.width));
    put_u32(header, std::uint32_t(raster.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    put_chunk(out, "IHDR", header);

    // Scan lines with filter byte 0, wrapped in a zlib stream of stored blocks.
    std::vector<std::uint8_t> raw;
    raw.reserve(std::size_t(raster.height) * (std::size_t(raster.width) * 3 + 1));
    for (int y = 0; y < raster.height; ++y) {
        raw.push_back(0);
        const auto* row = &raster.rgb[std::size_t(y) * raster.width * 3];
        raw.insert(raw.end(), row, row + std::size_t(raster.width) * 3);
    }
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(pos), raw.begin() + std::ptrdiff_t(pos + n));
        pos += n;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(z, (b << 16) | a);
    put_chunk(out, "IDAT", z);
    put_chunk(out, "IEND", {});
    return out;
}

int raster_write_png(const plat_raster& raster, const std::string& path)
{
    const auto bytes = raster_encode_png(raster);
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "wb"));
    if (!f) return -1;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return -1;
    return std::fflush(f.get()) == 0 ? 0 : -1;
}

int raster_write_ppm(const plat_raster& raster, const std::string& path)
{
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "wb"));
    if (!f) return -1;
    std::fprintf(f.get(), "P6\n%d %d\n255\n", raster.width, raster.height);
    if (std::fwrite(raster.rgb.data(), 1, raster.rgb.size(), f.get()) != raster.rgb.size())
        return -1;
    return std::fflush(f.get()) == 0 ? 0 : -1;
}
