/*
 * Appends points to the drawing's path buffer, growing it by whole blocks, and frees its rows.
 * Nothing is recorded while the global buffer pointer is null; the caller keeps the row count.
 */
#include "raytrace/media/grin_path_points.h"

#include <cstring>

#include "numeric/memory.h"

grin_path_buffer* grin_path_points = nullptr;

namespace {
constexpr int block_rows = 502;
}

bool grin_path_record(int count, const double p[3])
{
    grin_path_buffer* b = grin_path_points;
    if (!b) return false;
    if (count >= b->capacity) {
        // One block more than now: capacity 0 becomes 502, and 502 becomes 1004.
        const int grown = (b->capacity / block_rows + 1) * block_rows;
        auto* rows = static_cast<double(*)[3]>(mem_alloc_array(grown, 3 * sizeof(double)));
        if (!rows) return false;  // the old buffer stays
        if (b->rows) std::memcpy(rows, b->rows, sizeof(double[3]) * b->capacity);
        mem_free(b->rows);
        b->rows = rows;
        b->capacity = grown;
    }
    if (count >= b->capacity) return false;
    b->rows[count][0] = p[0];
    b->rows[count][1] = p[1];
    b->rows[count][2] = p[2];
    return true;
}

void grin_path_release(grin_path_buffer* b)
{
    if (!b) return;
    mem_free(b->rows);
    b->rows = nullptr;
    b->capacity = 0;
}
