// The pupil's lattice counted directly: the points (i s, j s), i and j odd, that lie inside the
// rim of 16200 grid units, with no rows, columns or first coordinate of a grid layout. The
// tests of the grids laid out from a division count compare against it.
#pragma once

struct pupil_lattice {
    int points = 0;   // all points inside the rim
    int half = 0;     // those with i > 0
    int highest = 0;  // the largest odd m with a point (m s, s) inside the rim
};

inline pupil_lattice pupil_lattice_of(int s)
{
    constexpr long long rim2 = 16200LL * 16200;
    pupil_lattice l;
    for (long long i = 1; i * s <= 16200; i += 2) {
        for (long long j = 1; j * s <= 16200; j += 2) {
            if ((i * i + j * j) * s * s > rim2) break;
            l.points += 4;  // the four quadrants
            l.half += 2;
            if (j == 1) l.highest = static_cast<int>(i);
        }
    }
    return l;
}
