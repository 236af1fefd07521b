// Helpers that turn a square grid of values into a picture, or compute such a grid for a
// point-spread panel: the false-colour (or grey, or fringe) map of filled cells, the oblique
// relief with hidden lines removed, and the point spread function summed directly over the
// spot rays. A grid is rows offset .. offset + n - 1 of a row-pointer array; 1e20 marks a cell
// without data. The drawing helpers draw in the world window the caller has set.
#pragma once

// Pens of the pictures: base lines and missing data, the colour ramp (high values at its
// first pen) and the grey ramp (low values at its first pen).
constexpr int pen_base = 32;
constexpr int pen_colour_high = 138, pen_colour_low = 185;
constexpr int pen_grey_low = 9, pen_grey_high = 41;

// What a false-colour map draws: n x n cells of a grid's rows from offset, its values from lo
// to hi over the pens of the palette, or fringes.
struct false_colour_request {
    int order = 0;    // nonzero: grid[k][i] is column i, row k; 0: grid[i][k]
    int palette = 0;  // 0 the colour ramp, else grey
    int n = 0;        // cells per side
    int offset = 0;   // the map's first row in the grid
    double lo = 0.0, hi = 0.0;
    double period = 0.0;  // the fringe period: 1e-8 or more draws fringes, with the tilts
    double tilt_column = 0.0, tilt_row = 0.0;
    double aspect = 1.0;  // the cells are compressed along x below 1, along y above 1
};

// The map over -1.075 .. 1.075 (compressed by the aspect). A cell whose value is 1e20 or not
// finite is skipped. 0 or -10.
int false_colour_map(const false_colour_request& map, double** grid);

// The oblique relief of the grid, framed (layout 0) or bare (1), heights scaled by scale and
// coloured between lo and hi; a sample not below 1e20 or not finite is missing. 0, -9998 (no
// memory, message in the buffer), -10, or the last failure of a row's resampling.
int isometric_grid_plot(int order, int n, int offset, double** grid, double lo, double hi,
                        double scale, double aspect, int layout);

// One point-spread panel of a report page: what it asks and what its function gives back.
struct page_psf_panel {
    int offset = 0;         // the panel's first row in the grids
    int mode = 0;           // 1 the polychromatic function
    int wavelength = 1;     // its number from 1 (another: the reference ray's)
    int samples = 0;        // the grid's sample count
    int pupil_samples = 0;  // by FFT: the samples across the pupil
    double size = 0.0;      // in, the full width (0: chosen); out, the width used
    int window_count = 0;   // by FFT: in, the central window asked; out, its samples
    // given back: the peak, the widths at half the peak and the centroid
    double peak = 0.0, width_1 = 0.0, width_2 = 0.0, centroid_x = 0.0, centroid_y = 0.0;
};

// The point spread function of the spot rays on a grid of n x n cells (the sample count made
// even) into the output rows from the panel's offset; mode 1 the polychromatic function. size:
// in, the full width (0: five Airy radii rounded); out, the width used. Peak, the widths at half
// the peak and the centroid (in samples times the sample step) come back too. 0, a failure of
// the spot diagram, or -9998.
int page_psf_direct(page_psf_panel& panel, double** out);
// The point spread function by FFT on the N x N grid of the requested sample count into the
// rows from the panel's offset of psf, and its central odd window (window_count samples; outside
// 1 .. N-1 N - 1; narrowed to size / spacing + 1 when a size is given) into out, rows reversed.
// pupil samples outside 1 .. N-1 take N/2; mode 1 the polychromatic function (with two
// wavelengths or more). size out: the window's width; peak: the whole grid's largest value. 0,
// -220 (locked window), or the failure of the reference ray or of the FFT.
int page_psf_fft(page_psf_panel& panel, double** psf, double** out);
