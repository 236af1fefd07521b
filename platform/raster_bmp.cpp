// 8-bit BMP files of rasters: the colour table of a picture and the plain and run-length
// encoded (RLE8) forms of its pixels.
#include <algorithm>
#include <unordered_map>

#include "platform/raster.h"

namespace {

std::uint32_t colour_at(const plat_raster& r, std::size_t i)
{
    return std::uint32_t(r.rgb[i]) | std::uint32_t(r.rgb[i + 1]) << 8 |
           std::uint32_t(r.rgb[i + 2]) << 16;
}

int distance(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int k = int((a >> shift) & 255) - int((b >> shift) & 255);
        d += k * k;
    }
    return d;
}

// The runs of one row of indices, RLE8: a run of 2..255 equal indices as (count, index); a
// stretch of 3..255 indices that do not repeat as (0, count, indices..., a pad byte to an even
// length); the row ends with (0, 0).
void encode_row(const std::uint8_t* row, int w, std::vector<std::uint8_t>& out)
{
    int x = 0;
    while (x < w) {
        int run = 1;
        while (x + run < w && run < 255 && row[x + run] == row[x]) ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        // a literal stretch up to the next pair of equal indices
        int n = 1;
        while (x + n < w && n < 255 && !(x + n + 1 < w && row[x + n] == row[x + n + 1])) ++n;
        if (n < 3) {
            for (int k = 0; k < n; ++k) {
                out.push_back(1);
                out.push_back(row[x + k]);
            }
        } else {
            out.push_back(0);
            out.push_back(std::uint8_t(n));
            out.insert(out.end(), row + x, row + x + n);
            if (n % 2) out.push_back(0);
        }
        x += n;
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

raster_colour_table raster_colours(const plat_raster& raster)
{
    raster_colour_table t;
    std::unordered_map<std::uint32_t, std::size_t> counts;
    std::vector<std::uint32_t> order;
    const std::size_t n = std::min(
        std::size_t(std::max(raster.width, 0)) * std::size_t(std::max(raster.height, 0)) * 3,
        raster.rgb.size());
    for (std::size_t i = 0; i + 3 <= n; i += 3) {
        const std::uint32_t c = colour_at(raster, i);
        if (counts[c]++ == 0) order.push_back(c);
    }
    if (order.size() > 256) {
        t.exact = false;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
        });
        order.resize(256);
    }
    t.count = int(order.size());
    std::copy(order.begin(), order.end(), t.colours);
    return t;
}

std::vector<std::uint8_t> raster_encode_bmp8(const plat_raster& raster,
                                             const raster_colour_table& table, bool rle,
                                             std::uint32_t pixels_per_metre)
{
    const int w = std::max(raster.width, 0), h = std::max(raster.height, 0);
    const std::size_t row_bytes = (std::size_t(w) + 3) & ~std::size_t(3);
    // the index of each pixel: its own entry, or the nearest one
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    for (int k = table.count - 1; k >= 0; --k) index[table.colours[k]] = std::uint8_t(k);
    std::vector<std::uint8_t> bits;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    for (int y = h - 1; y >= 0; --y) {  // bottom-up
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colour_at(raster, (std::size_t(y) * std::size_t(w) + x) * 3);
            auto found = index.find(c);
            if (found == index.end()) {
                int best = 0;
                for (int k = 1; k < table.count; ++k)
                    if (distance(c, table.colours[k]) < distance(c, table.colours[best])) best = k;
                found = index.emplace(c, std::uint8_t(best)).first;
            }
            row[std::size_t(x)] = found->second;
        }
        if (rle) {
            encode_row(row.data(), w, bits);
        } else {
            bits.insert(bits.end(), row.begin(), row.end());
            bits.resize(bits.size() + row_bytes - std::size_t(w), 0);
        }
    }
    if (rle) {
        // the last row's end mark becomes the end of the bitmap
        if (!bits.empty()) bits.back() = 1;
        else bits = {0, 1};
    }
    constexpr std::uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<std::uint8_t> out(offset, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, offset + std::uint32_t(bits.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, std::uint32_t(w));
    put32(22, std::uint32_t(h));
    out[26] = 1;             // planes
    out[28] = 8;             // bits per pixel
    put32(30, rle ? 1 : 0);  // BI_RLE8 or BI_RGB
    put32(34, std::uint32_t(bits.size()));
    put32(38, pixels_per_metre);
    put32(42, pixels_per_metre);
    put32(46, 256);  // colours used
    for (int k = 0; k < 256; ++k) {
        const std::uint32_t c = k < table.count ? table.colours[k] : 0;
        std::uint8_t* e = &out[54 + 4 * std::size_t(k)];
        e[0] = std::uint8_t(c >> 16);  // blue, green, red, 0
        e[1] = std::uint8_t(c >> 8);
        e[2] = std::uint8_t(c);
    }
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}
