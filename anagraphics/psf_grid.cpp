// Point spread function grids of the spread-function windows.
#include "anagraphics/psf_grid.h"

#include <algorithm>
#include <cmath>

#include "anagraphics/floating_horizon.h"
#include "anagraphics/page_curves.h"
#include "anagraphics/plot_helpers.h"
#include "analysis/psf_fft.h"
#include "analysis/spot_points.h"
#include "lens/lens_data.h"
#include "numeric/thread_pool.h"
#include "output/graphics_context.h"
#include "raytrace/ray_record.h"
#include "messages/runtime_tables.h"

// Fills point spread grids in two ways, by FFT of the pupil or by summing spot rays at every
// point, and draws an n x n grid as a map or a relief. For the FFT, fft_psf_rules comes first,
// since it sets the sizes by which fft_psf_compute allocates and fills the grid; narrowing and the
// search for the largest value then read that result. The direct sum writes into rows owned by the
// caller and takes this thread count when its own argument is not positive.
int spot_psf_threads = 0;

void fft_psf_rules(fft_psf_grid& g, int all_wavelengths, int number, int samples, int pupil,
                   int shown)
{
    const int numw = std::max(lens.numw, 1);
    g.all = all_wavelengths == 1 && numw >= 2;
    g.w = !g.all && number >= 1 && number <= numw ? number - 1 : reference_ray.wvn;
    g.N = fft_grid_size(samples);
    g.P = pupil >= 1 && pupil < g.N ? pupil : g.N / 2;
    g.k = shown >= 1 && shown < g.N ? shown : g.N - 1;
    // An odd k puts sample N/2 in the middle with k/2 samples on each side: N = 64 and k = 63 show
    // samples 1 to 63.
    if (g.k % 2 == 0) --g.k;
}

int fft_psf_compute(fft_psf_grid& g)
{
    try {
        // not cleared here: compute_psf_fft clears the grid before it adds into it
        g.cells = std::make_unique_for_overwrite<double[]>(std::size_t(g.N) * g.N);
        g.rows.resize(std::size_t(g.N));
    } catch (...) {
        return msg_no_memory;
    }
    // The row pointers address the single block in cells, so they hold only while that block
    // lives.
    for (int r = 0; r < g.N; ++r) g.rows[std::size_t(r)] = &g.cells[std::size_t(r) * g.N];
    g.efficiency = 1;
    return compute_psf_fft(g.rows.data(), &g.spacing, &g.efficiency, g.all ? 1 : 0, g.w, g.N, g.P);
}

int fft_psf_narrowed(const fft_psf_grid& g, double width)
{
    int k = g.k;
    if (width > 1e-40 && std::fabs(g.spacing) > 1e-40) {
        // A width of w intervals needs w + 1 samples: width 10 at spacing 0.5 gives 21, while 10.5
        // gives 22, lowered to 21.
        k = std::min(k, int(std::floor(std::fabs(width / g.spacing) + 0.5)) + 1);
        if (k % 2 == 0) --k;
    }
    return k;
}

double fft_psf_largest(const fft_psf_grid& g, int k)
{
    // The whole grid is a separate case because, for an even N, N/2 + k/2 with k = N would be one
    // past the last row.
    const int lo = k >= g.N ? 0 : g.N / 2 - k / 2, hi = k >= g.N ? g.N - 1 : g.N / 2 + k / 2;
    double top = 0;
    for (int r = lo; r <= hi; ++r)
        for (int c = lo; c <= hi; ++c) top = std::max(top, g.rows[std::size_t(r)][c]);
    return top;
}

void spot_psf_grid(double** rows, int n, int w, double h, double rx, double ry, double f,
                   int threads)
{
    // The points run from -1 to 1 - 2/n, so for n = 4 they lie at -1, -0.5, 0 and 0.5, and index
    // n/2 falls on the centre.
    const double s = 2.0 / n;
    if (threads <= 0) threads = spot_psf_threads > 0 ? spot_psf_threads : default_thread_count();
    // Each task writes only its own row j, so the rows need no lock but must not overlap.
    parallel_for(n, threads, [&](int j) {
        for (int i = 0; i < n; ++i)
            rows[j][i] = spot_point_intensity(w, 0, rx + h * (-1 + i * s), ry + h * (-1 + j * s), f,
                                              nullptr);
    });
}

int psf_grid_picture(int display, int order, int n, double** grid, double top, int digits)
{
    int result = 0;
    if (display == 0 || display == 1) {
        set_aspect_world_window(-1.2, 1.2, -1.1, 1.4, 1);
        result = false_colour_map({.order = order, .palette = display, .n = n, .lo = 0, .hi = top},
                                  grid);
    } else if (display == 2) {
        set_aspect_world_window(-1500, 32220, -2500, 24000, 0);
        result = isometric_grid_plot(order, n, 0, grid, 0, top, top / 3, 1.0, 1);
    }
    if (result == 0 && display >= 0 && display <= 2 && graphics_pref_on("Graphics_axes"))
        psf_orientation_marks(display, order, 0.25 * top, digits);
    gr_update(0);
    return result;
}
