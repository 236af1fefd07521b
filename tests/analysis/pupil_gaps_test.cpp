// The gap test of a traced pupil grid, on small grids written out by hand: each row a string of
// arrived (1) and failed (0) rays.
#include "analysis/pupil_gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct point {
    int row, grid_y;
    bool first_column;
};

struct gap_case {
    const char* name;
    std::vector<std::string> rows;  // arrived rays per row
    std::vector<int> row_y;         // grid_y of each row; empty: 2 r (s = 1)
    bool half_pupil;
    int n;  // points taken; -1 all
    bool gap;
};

TEST(PupilGaps, RowsThatStopAndStartAgainAreGaps)
{
    const gap_case cases[] = {
        {"every ray arrives", {"111", "11111", "111"}, {}, false, -1, false},
        {"a hole inside a row", {"111", "11011", "111"}, {}, false, -1, true},
        {"two rays fail inside a row", {"111", "10001", "111"}, {}, false, -1, true},
        {"the edges of a row fail", {"111", "01110", "111"}, {}, false, -1, false},
        {"the first rows fail", {"000", "11111", "111"}, {}, false, -1, false},
        {"the last rows fail", {"111", "11111", "000"}, {}, false, -1, false},
        {"a whole row fails between two", {"111", "00000", "111"}, {}, false, -1, true},
        {"half pupil: the first column fails", {"111", "01111", "111"}, {}, true, -1, true},
        {"half pupil: the last column fails", {"111", "11110", "111"}, {}, true, -1, false},
        {"a row missing from the grid", {"111", "111", "111"}, {0, 2, 6}, false, -1, true},
        {"rows one step apart", {"111", "111", "111"}, {0, 2, 4}, false, -1, false},
        {"taken up to the hole", {"111", "11011"}, {}, false, 6, false},
        {"taken up to just after the hole", {"111", "11011"}, {}, false, 7, true},
        {"none taken", {"111", "11011"}, {}, false, 0, false},
    };
    for (const gap_case& c : cases) {
        std::vector<point> points;
        std::vector<uint8_t> reached;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const int y = c.row_y.empty() ? 2 * static_cast<int>(r) : c.row_y[r];
            for (size_t i = 0; i < c.rows[r].size(); ++i) {
                points.push_back({static_cast<int>(r), y, i == 0});
                reached.push_back(c.rows[r][i] == '1');
            }
        }
        pupil_rows rows;
        find_pupil_rows(points, rows);
        const int n = c.n < 0 ? static_cast<int>(points.size()) : c.n;
        EXPECT_EQ(pupil_gap(points, rows, reached.data(), n, 1, c.half_pupil), c.gap) << c.name;
    }
}

TEST(PupilGaps, RingsStepUpAtMostOneRowBetweenRecordedRays)
{
    // Rings: grid_y varies along a ring; a step up of more than 2 s from one recorded ray to the
    // next is a gap even when every ray arrives, and a failed ray may open one.
    struct ring_case {
        const char* name;
        std::vector<int> y;
        std::string arrived;
        bool gap;
    } cases[] = {
        {"small steps", {0, 1, 3, 2, 0}, "11111", false},
        {"a step of three", {0, 1, 4, 2}, "1111", true},
        {"the last ray of a ring fails", {0, 1, 2}, "110", false},
        {"down steps of any size", {5, 0, -3}, "111", false},
    };
    for (const ring_case& c : cases) {
        std::vector<point> points;
        std::vector<uint8_t> reached;
        for (size_t i = 0; i < c.y.size(); ++i) {
            points.push_back({0, c.y[i], i == 0});
            reached.push_back(c.arrived[i] == '1');
        }
        pupil_rows rows;
        find_pupil_rows(points, rows);
        EXPECT_EQ(
            pupil_gap(points, rows, reached.data(), static_cast<int>(points.size()), 1, false),
            c.gap)
            << c.name;
    }
}

}  // namespace
