// Oblique stacks of curves with hidden parts removed by a floating horizon: each curve is drawn
// only where it rises above everything drawn before it, column by column.
#pragma once

#include <cstdint>
#include <vector>

// The horizon of a stack: one 16-bit height per column, starting at -10000.
struct floating_horizon {
    std::vector<std::int16_t> heights;
    // the heights of a curve's points and of the horizon under them, for each column
    std::vector<double> point_heights, horizon_heights;
    explicit floating_horizon(int columns)
        : heights(std::size_t(columns > 0 ? columns : 0), -10000),
          point_heights(heights.size()),
          horizon_heights(heights.size())
    {
    }
};

// How a curve starts: visible whatever its first point, as its first point lies, or hidden
// (the pen only moves to the first point).
enum class curve_start { visible, first_point, hidden };

// Draws one curve of n points at x = (first + j) dx, y = base + 10000 v[j] against the horizon
// from column `first`, after a move to (first dx, base). A point is visible above the horizon;
// where the visibility changes the pen moves to, or draws to, the crossing of the segment with
// the horizon (both interpolated linearly). A visible point raises its column to its height,
// rounded, unless that is above 32767. Columns beyond the horizon are skipped.
void horizon_curve(floating_horizon& horizon, int first, int n, const double* v, double dx,
                   double base, curve_start start);

// An arrow from (x0, y0) to (x1, y1) with head strokes (hx, +-hy) from its tip when along_x,
// (+-hx, hy) otherwise.
void plot_arrow(double x0, double y0, double x1, double y1, double hx, double hy, bool along_x);
// A text by message -2255 at (x, y) with the alignment code.
void plot_label(double x, double y, int align, const char* text);

// The height bar of a stack: (x - 200, 0)-(x - 100, 0), up to top, (x - 200, top)-(x, top) and
// its value by message -2271 at (x - 200, top / 2), vertical.
void stack_height_bar(double x, double top, double value, int digits);

// The marks of a relief in the world window (-1500 .. 32220, -2500 .. 24000): its height bar
// at the left with the value by message -2271, and an arrow 2000 long from (arrow_x, -1000)
// with the letter of the direction at its tip. Pen 1.
void relief_marks(double arrow_x, double height, int digits, const char* letter);

// The orientation marks of a point-spread map (display 0 or 1) or relief (2) drawn by
// false_colour_map or isometric_grid_plot with the grid order: the height bar of the relief
// with its value, and the arrows with the letters of the two grid directions. Pen 1.
void psf_orientation_marks(int display, int order, double height, int digits);
