// A gradient-index record held by a test: its eight per-wavelength rows and its coefficient
// list live in the fixture, so a record can be made and changed without the lens memory.
#pragma once

#include <array>
#include <vector>

#include "lens/surface_record.h"

struct test_grin {
    std::array<std::array<double, 32>, 8> rows{};
    std::array<double*, 8> row_ptrs{};
    std::vector<double> list;
    grin_record g{};

    explicit test_grin(int type, int list_length = 0) : list(list_length > 0 ? list_length : 28)
    {
        for (int r = 0; r < 8; ++r) row_ptrs[r] = rows[r].data();
        g.gdt = static_cast<uint8_t>(type);
        g.wavelength_tables = row_ptrs.data();
        g.coefficients = list.data();
        g.coefficient_count = static_cast<int>(list.size());
        g.dth = 0.1;
        g.nrx = g.nry = 1.0;
        g.gt = 1;
        for (int i = 0; i < 9; ++i) g.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
    }
    test_grin(const test_grin&) = delete;
    test_grin& operator=(const test_grin&) = delete;

    // Row r (0-3 nr1..nr4, 4-7 nz1..nz4) at every wavelength.
    test_grin& set(int r, double v)
    {
        rows[r].fill(v);
        return *this;
    }
};
