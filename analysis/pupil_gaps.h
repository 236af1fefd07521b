// The gap test of a traced pupil grid: whether the rays that reached the image leave a hole in
// the pupil. Works on any point type with `row`, `grid_y` (grid units) and `first_column`.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The rows of a point list: spans[r] .. spans[r + 1] are the points of the r-th row present,
// rise[r] the largest step up of grid_y from one point of the row to the next (0 on the square
// grid, where grid_y is the row's).
struct pupil_rows {
    std::vector<int> spans, rise;
};

template <typename Point, typename Allocator>
void find_pupil_rows(const std::vector<Point, Allocator>& p, pupil_rows& rows)
{
    rows.spans.clear();
    rows.rise.clear();
    for (size_t i = 0; i < p.size(); ++i) {
        if (i == 0 || p[i].row != p[i - 1].row) {
            rows.spans.push_back(static_cast<int>(i));
            rows.rise.push_back(0);
        } else {
            rows.rise.back() = std::max(rows.rise.back(), p[i].grid_y - p[i - 1].grid_y);
        }
    }
    rows.spans.push_back(static_cast<int>(p.size()));
}

// Whether the rays of the first n points that reached the image (reached[i] non-zero) leave a
// gap: a row whose rays stop and start again (with the half pupil, also one whose first column
// fails before others arrive), or a step of more than one row (2 s grid units) between two rays
// recorded one after the other. A row whose rays all arrived is taken whole.
template <typename Point, typename Allocator>
bool pupil_gap(const std::vector<Point, Allocator>& points, const pupil_rows& rows,
               const uint8_t* reached, int n, int s, bool half_pupil)
{
    int state = 0, last_y = 0;  // state: 0 nothing yet, 1 arriving, 2 stopped, -1 gap
    bool recorded = false;
    for (size_t r = 0; r + 1 < rows.spans.size(); ++r) {
        const int begin = rows.spans[r], end = std::min(rows.spans[r + 1], n);
        if (begin >= end) break;
        if (state == -1) return true;
        state = 0;
        if (end == rows.spans[r + 1] &&
            !std::memchr(reached + begin, 0, static_cast<size_t>(end - begin))) {
            if (recorded && points[static_cast<size_t>(begin)].grid_y > last_y + 2 * s) return true;
            if (rows.rise[r] > 2 * s) return true;
            recorded = true;
            last_y = points[static_cast<size_t>(end - 1)].grid_y;
            state = 1;
            continue;
        }
        for (int i = begin; i < end; ++i) {
            const Point& p = points[static_cast<size_t>(i)];
            if (!reached[i]) {
                if (state == 1 || (half_pupil && p.first_column)) state = 2;
                continue;
            }
            if (state == 0) state = 1;
            else if (state == 2) state = -1;
            if (recorded && p.grid_y > last_y + 2 * s) return true;
            recorded = true;
            last_y = p.grid_y;
        }
    }
    return state == -1;
}
