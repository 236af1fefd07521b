#include "analysis/psf_commands.h"

#include "analysis/mode_coupling.h"
#include "analysis/psf_fft.h"
#include "analysis/psf_measures.h"
#include "analysis/spot_energy.h"
#include "analysis/spot_compute.h"
#include "analysis/spot_data.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/fft.h"
#include "raytrace/batch_trace.h"
#include "numeric/memory.h"
#include "output/spline_curve.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/command_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/psf.h"
#include "messages/runtime_tables.h"
#include "messages/spot_energy.h"
#include "messages/spot_reports.h"
#include "messages/transfer_function.h"
#include "defs/psf.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

// The grid of the last command up to this size is kept for the next one (the fields of a run),
// so that its pages stay mapped: a fresh grid costs a page fault per page on its first use.
constexpr int kept_grid_size = 2048;
struct kept_grid_record {
    double** rows = nullptr;
    int N = 0;
    bool lent = false;
};
kept_grid_record kept_grid;

// An N x N grid of doubles (row pointers), freed with its owner (the kept one given back).
struct grid_deleter {
    void operator()(double** g) const
    {
        if (g && g == kept_grid.rows) kept_grid.lent = false;
        else mem_free_2d(g);
    }
};
using grid_ptr = std::unique_ptr<double*[], grid_deleter>;
grid_ptr new_grid(int N)
{
    const auto fresh = [](int n) {
        return reinterpret_cast<double**>(mem_alloc_2d(n, n, sizeof(double)));
    };
    if (N > kept_grid_size || kept_grid.lent) return grid_ptr(fresh(N));
    if (kept_grid.N != N) {
        mem_free_2d(kept_grid.rows);
        kept_grid.rows = fresh(N);
        kept_grid.N = kept_grid.rows ? N : 0;
        if (!kept_grid.rows) return nullptr;
    }
    kept_grid.lent = true;
    return grid_ptr(kept_grid.rows);
}

// The reference ray, traced when the lens has changed.
int lens_ready() { return flag_test(flag::reference_ray_valid) ? 0 : retrace_stored_ray(); }

// The grid size of a request, and the pupil samples: P below N.
int pupil_samples(int P, int N) { return P >= N || P < 1 ? N / 2 : P; }

// The title line of a wavelength choice.
void print_wavelength_line(bool poly, int w)
{
    if (poly) print_message(msg_polychromatic);
    else print_message(msg_intensity_scan_wavelength, w + 1);
    print_newline();
    echo_config_number();
}

// A number recorded in the output ring and printed in a fixed format.
void print_recorded(const char* format, double v)
{
    outbuf_record(v);
    print_formatted(format, v);
}

}  // namespace

int psf_command_wavelength(int number)
{
    return number >= 1 && number <= lens.numw ? number - 1 : reference_ray.wvn;
}

namespace {

// A polychromatic choice (selector 1 with two or more wavelengths) or one wavelength.
void choose_wavelength(int selector, int number, bool* poly, int* w)
{
    *poly = selector == 1 && lens.numw >= 2;
    *w = *poly ? reference_ray.wvn : psf_command_wavelength(number);
}

// The width of the image of wavelength index w (all wavelengths when poly) about the reference
// ray: the spot diagram's rays with five Airy radii of diffraction; 0 without a spot.
double psf_image_width(bool poly, int w)
{
    if (!flag_test(flag::spot_diagram_valid) && ensure_spot_diagram() != 0) return 0.0;
    int k = poly ? spot.wavelength_capacity : w;
    if (!poly && !spot_wavelength_has_rays(k)) k = spot.reference_wavelength;
    if (!poly && !spot_wavelength_has_rays(k)) return 0.0;
    return spot_energy_diameter(k, 0.0, 0.0, 0.0);
}

// The Airy radius of the lens's F-number at wavelength index w, or the largest of those of
// every wavelength with rays when poly; 0 without a spot.
double psf_airy_radius(bool poly, int w)
{
    if (!flag_test(flag::spot_diagram_valid) && ensure_spot_diagram() != 0) return 0.0;
    if (!poly) {
        if (!spot_wavelength_has_rays(w)) w = spot.reference_wavelength;
        return spot_wavelength_has_rays(w) ? spot.airy_radius[w] : 0.0;
    }
    double airy = 0.0;
    for (int k = 0; k < spot.wavelength_capacity; k++)
        if (spot_wavelength_has_rays(k)) airy = std::max(airy, spot.airy_radius[k]);
    return airy;
}

// The largest grid fft_grid_size gives, and the most pupil samples the sizes below put on it:
// a grid keeps at least twice as many samples as the pupil, whose intensity it would sample
// too coarsely otherwise.
constexpr int psf_grid_most = 4096, psf_pupil_most = psf_grid_most / 2;

// The pupil samples and grid whose array spans `needed`: the array spans a width proportional
// to the pupil samples, and the grid keeps twice as many samples as the pupil; beyond the
// largest grid, its sizes. False when the array of P samples, `span` wide, spans it already.
// `widest` (when given) is the span of the largest grid's sizes.
bool psf_sizes_to_span(double needed, int P, double span, int* P_wanted, int* N_wanted,
                       double* widest = nullptr)
{
    if (!(needed > 0.0) || !(span > 0.0) || span >= needed) return false;
    const double p = std::ceil(P * needed / span);
    *P_wanted = static_cast<int>(std::min(p, double(psf_pupil_most)));
    int N = 16;
    while (N <= 2 * *P_wanted - 1 && N < psf_grid_most) N *= 2;
    *N_wanted = N;
    if (widest) *widest = span * psf_pupil_most / P;
    return true;
}

// The PSF of a command's sizes; sizes left to their defaults are made to hold the image, up to
// a grid of `limit`: the array is computed at the defaults, and again at the sizes that would
// hold the image when it is wider. What the array cannot hold is told in `wraps`, with the
// sizes that would. With airy_spans set, the defaults also span that many Airy radii of the
// lens's F-number, so that a sharp image's diffraction rings are held as well as its core.
struct psf_sizes {
    int N = 0, P = 0;
    bool wraps = false;
    int P_wanted = 0, N_wanted = 0;
    double width = 0.0;
    double airy_spans = 0.0;
    double widest = 0.0;  // the span of the largest grid, when the array wraps
    // Whether the array of `span` wraps the image, and the sizes that would hold it.
    void judge(double span)
    {
        wraps = psf_sizes_to_span(wrap_margin * width, P, span, &P_wanted, &N_wanted, &widest);
    }
    // The image and a fifth: an array that wide holds it.
    static constexpr double wrap_margin = 1.2;
};
int psf_fft_sized(grid_ptr& grid, double* spacing, double* efficiency, bool poly, int wavelength,
                  bool by_default, int limit, psf_sizes& s)
{
    s.width = psf_image_width(poly, wavelength);
    const double rings = s.airy_spans * psf_airy_radius(poly, wavelength);
    int P_default = 0, N_default = 0;
    // the grid of the sizes s holds, whether its picture wraps (an array a fifth wider than
    // the image holds it) and whether the defaults would take a wider one
    bool widen = false;
    const auto compute = [&] {
        grid.reset();  // a grid computed before is given back first, so that it can be kept
        grid = new_grid(s.N);
        if (!grid) return int(msg_no_memory);
        const int r = compute_psf_fft(grid.get(), spacing, efficiency, poly, wavelength, s.N, s.P);
        if (r == 0) {
            const double span = s.N * *spacing;
            s.judge(span);
            widen = psf_sizes_to_span(std::max(psf_sizes::wrap_margin * s.width, rings), s.P, span,
                                      &P_default, &N_default);
        }
        return r;
    };
    if (const int r = compute(); r != 0 || !widen || !by_default) return r;
    s.N = std::min(N_default, limit);
    s.P = std::min(P_default, s.N / 2);
    return compute();
}

// The notice of an array that wraps the image: the sizes that would hold it, or, when the
// largest grid's array is still too narrow, that none does and by how much it falls short.
std::string wrap_text(const psf_sizes& s, double spacing)
{
    if (!s.wraps) return std::string();
    const double needed = psf_sizes::wrap_margin * s.width;
    if (s.widest >= needed)
        return message_string(msg_psf_wraps, s.width, s.N * spacing, s.P_wanted, s.N_wanted);
    return message_string(msg_psf_wraps_every_grid, s.width, s.N * spacing, psf_pupil_most,
                          psf_grid_most, s.widest, needed - s.widest, needed);
}

// An image wider than the array wraps round it into every value of the array: said before
// what is listed of it.
void print_wrap_note(const psf_sizes& s, double spacing)
{
    if (s.wraps) print_sampling_notice(wrap_text(s, spacing));
}

int diffraction_energy_body()
{
    bool poly = false;
    int wavelength = 0;
    choose_wavelength(int_argument(0, 0), int_argument(1, 0), &poly, &wavelength);
    psf_sizes sizes;
    sizes.N = fft_grid_size(int_argument(2, 0));
    sizes.P = pupil_samples(int_argument(3, 0), sizes.N);
    // The Airy rings beyond the array fold back over it and raise every fraction inside: an
    // array eight times the Airy pattern's 95 % radius wide (3.2106 Airy radii each) leaves
    // the 90 % radius of a perfect image within 1 % and the 95 % within 2 %.
    sizes.airy_spans = 8.0 * 3.2106;
    const bool sized_by_default = int_argument(2, 0) == 0 && int_argument(3, 0) == 0;
    const bool radius_table = int_argument(5, 0) != 0;
    // A table left to its defaults lists the fractions 0, 0.1 .. 0.9, or eleven radii across
    // the window; a fraction step of its own fills the fractions below 1.
    double step = spot_real_argument(6, 0.0);
    if (!radius_table && !(step >= 1e-40)) step = 0.1;
    if (!radius_table && step >= 1.0) return fail(msg_fraction_step, step);
    int rows = int_argument(8, 0);
    if (rows < 2) {
        rows = radius_table ? 11
                            : static_cast<int>(std::min<double>(
                                  std::floor(0.95 / step + 1e-9) + 1.0, max_psf_energy_rows));
        rows = std::max(rows, 2);
    }
    if (rows > max_psf_energy_rows) return fail(msg_table_rows, max_psf_energy_rows);
    if (const int r = lens_ready(); r != 0) return r;
    grid_ptr grid;
    std::vector<double> out(static_cast<size_t>(rows));
    double spacing = 0.0, efficiency = 1.0;
    // the energies are sums over the array: the default one holds the image, up to a grid
    // whose FFT stays quick
    constexpr int default_grid_limit = 1024;
    if (const int r = psf_fft_sized(grid, &spacing, &efficiency, poly, wavelength, sized_by_default,
                                    default_grid_limit, sizes);
        r != 0)
        return r;
    const int N = sizes.N;
    const int w = psf_window(int_argument(4, 0), N);
    // the centroid is found in the energy's first pass over the grid, and the parts of the
    // moments about it are summed beside the energy's sums over the pool
    double mx[5], my[5], centre[2] = {0.0, 0.0};
    psf_moment_sums sums;
    const std::function<void(int)> moments = [&](int part) {
        psf_moment_sums_part(grid.get(), N, w, centre[0], centre[1], part, sums);
    };
    const bool encircled = dispatcher.current_command == cmd_diffraction_encircled_fft;
    if (radius_table) {
        const double given = spot_real_argument(7, 0.0);
        step = given >= 1e-40 && spacing > 0.0 ? given / spacing
                                               : static_cast<double>(w - 1) / (rows - 1);
        if (given < 1e-40 && encircled) step /= 2.0;
    }
    const psf_energy_request request{.out = out.data(),
                                     .count = rows,
                                     .step = step,
                                     .fraction_mode = radius_table ? 0 : 1,
                                     .efficiency = efficiency,
                                     .beside = &moments,
                                     .beside_parts = psf_moment_parts,
                                     .centroid = centre};
    const int r = encircled ? psf_encircled_energy(request, grid.get(), 0.0, 0.0, N, w)
                            : psf_ensquared_energy(request, grid.get(), 0.0, 0.0, N, w);
    if (r != 0) return r;
    psf_moments_from_sums(sums, mx, my, centre[0], centre[1]);

    print_message(encircled ? msg_encircled_title : msg_ensquared_title);
    print_newline();
    print_wavelength_line(poly, wavelength);
    print_wrap_note(sizes, spacing);
    const int size_head = encircled ? msg_psf_commands_radius : msg_full_width;
    if (!radius_table) {
        print_blanks(1);
        print_message(msg_fraction);
        print_blanks(encircled ? 6 : 2);
        print_message(size_head);
    } else {
        print_blanks(encircled ? 7 : 2);
        print_message(size_head);
        print_blanks(encircled ? 5 : 2);
        print_message(msg_fraction);
        step *= spacing;
    }
    print_newline();
    for (int k = 0; k < rows; ++k) {
        print_blanks(3);
        print_real(k * step);
        print_blanks(6);
        print_real(radius_table ? std::min(out[k], 1.0) : out[k] * spacing);
        print_newline();
    }
    double power = spacing;
    for (int i = 0; i < 4; ++i, power *= spacing) {
        mx[i] *= power;
        my[i] *= power;
    }
    mx[4] *= spacing;
    my[4] *= spacing;
    auto pair = [](int message, double y, double x) {
        print_message(message);
        print_real(y);
        print_blanks(2);
        print_real(x);
    };
    auto skew = [](const double* m) { return m[1] > 0.0 ? m[2] / std::pow(m[1], 1.5) : 0.0; };
    auto kurtosis = [](const double* m) { return m[1] > 0.0 ? m[3] / (m[1] * m[1]) - 3.0 : 0.0; };
    print_message(msg_moments);
    pair(msg_centroid, my[0], mx[0]);
    pair(msg_psf_commands_mean_deviation, my[4], mx[4]);
    pair(msg_variance, my[1], mx[1]);
    pair(msg_rms_width, std::sqrt(std::max(my[1], 0.0)), std::sqrt(std::max(mx[1], 0.0)));
    pair(msg_third, my[2], mx[2]);
    pair(msg_psf_commands_skewness, skew(my), skew(mx));
    pair(msg_fourth, my[3], mx[3]);
    pair(msg_psf_commands_kurtosis, kurtosis(my), kurtosis(mx));
    print_newline();
    const psf_peak_widths p = psf_peak_and_widths(grid.get(), spacing, N, w);
    pair(msg_peak_at, p.peak_y, p.peak_x);
    print_message(msg_peak_value);
    print_real(p.peak_value);
    pair(msg_width_e2, p.width_e2_y, p.width_e2_x);
    pair(msg_fwhm, p.fwhm_y, p.fwhm_x);
    print_newline();
    return 0;
}

// The rows of a line-spread table: 2 blanks, the position, 3 blanks, the LSF, 3 blanks, the KED.
void print_lsf_rows(const std::vector<double>& pos, const std::vector<double>& lsf,
                    const std::vector<double>& ked)
{
    print_message(lens.afo ? msg_lsf_head_afocal : msg_lsf_head);
    print_newline();
    for (size_t k = 0; k < pos.size(); ++k) {
        print_blanks(2);
        print_real(std::fabs(pos[k]) < 1e-12 ? 0.0 : pos[k]);
        print_blanks(3);
        print_real(lsf[k]);
        print_blanks(3);
        print_real(ked[k]);
        print_newline();
    }
}

int lsf_rows(int given, int* rows)
{
    *rows = std::max(1, given);
    return *rows > max_lsf_rows ? fail(msg_lsf_rows, max_lsf_rows) : 0;
}

int geometric_lsf_body()
{
    const int direction = int_argument(0, 0);
    int rows = 0;
    if (const int r = lsf_rows(int_argument(3, 0), &rows); r != 0) return r;
    const int bins = int_argument(6, 0);
    if (bins > max_lsf_bins) return fail(msg_lsf_bins, max_lsf_bins);
    if (!flag_test(flag::spot_diagram_valid))
        if (const int r = ensure_spot_diagram(); r != 0) return r;
    std::vector<double> pos(static_cast<size_t>(rows)), lsf(pos.size()), ked(pos.size());
    const double focus = spot_real_argument(5, 0.0);
    double peak = 0.0;
    const lsf_ked_request request{.pos = pos.data(),
                                  .lsf = lsf.data(),
                                  .ked = ked.data(),
                                  .peak = &peak,
                                  .lo = spot_real_argument(1, 0.0),
                                  .hi = spot_real_argument(2, 0.0),
                                  .count = rows,
                                  .direction = direction};
    if (const int r = geometric_lsf_ked(request, focus, spot_real_argument(4, 0.0), bins); r != 0)
        return r;
    print_message(msg_geometric_lsf);
    print_formatted("%s", direction == 0 ? "Y\n" : "X\n");
    echo_config_number();
    print_lsf_rows(pos, lsf, ked);
    if (std::fabs(focus) > 1e-40 && !lens.afo) {
        print_message(msg_psf_commands_focus_shift);
        echo_double_end(focus);
    }
    return 0;
}

int diffraction_lsf_body()
{
    const int direction = int_argument(0, 0);
    const int N = fft_grid_size(int_argument(6, 0));
    const int P = pupil_samples(int_argument(7, 0), N);
    int rows = 0;
    if (const int r = lsf_rows(int_argument(5, 0), &rows); r != 0) return r;
    if (const int r = lens_ready(); r != 0) return r;
    bool poly = false;
    int wavelength = 0;
    choose_wavelength(int_argument(1, 0), int_argument(2, 0), &poly, &wavelength);
    const int w = psf_window(int_argument(8, 0), N);
    grid_ptr grid = new_grid(N);
    if (!grid) return msg_no_memory;
    double spacing = 0.0, efficiency = 1.0;
    if (const int r = compute_psf_fft(grid.get(), &spacing, &efficiency, poly, wavelength, N, P);
        r != 0)
        return r;
    double lo = spot_real_argument(3, 0.0), hi = spot_real_argument(4, 0.0);
    if (std::fabs(lo) < 1e-40 && std::fabs(hi) < 1e-40) {
        hi = (w / 2) * spacing;
        lo = -hi;
    }
    if (hi < lo) std::swap(lo, hi);
    double cx = 0.0, cy = 0.0;
    psf_centroid(grid.get(), &cx, &cy, N, w);
    std::vector<double> pos(static_cast<size_t>(rows)), lsf(pos.size()), ked(pos.size());
    double peak = 0.0;
    const lsf_ked_request request{.pos = pos.data(),
                                  .lsf = lsf.data(),
                                  .ked = ked.data(),
                                  .peak = &peak,
                                  .lo = lo,
                                  .hi = hi,
                                  .count = rows,
                                  .direction = direction};
    const int r = psf_lsf_ked(request, grid.get(), spacing, cx, cy, N, w);
    if (r != 0) return r;
    print_message(msg_diffraction_lsf);
    print_formatted("%s", direction == 0 ? "Y - " : "X - ");
    print_wavelength_line(poly, wavelength);
    print_lsf_rows(pos, lsf, ked);
    return 0;
}

// The phase of a transfer-function value with the linear phase of a shift, in -180 .. 180.
double otf_phase(double re, double im, bool shown, double f, double shift)
{
    double phi = shown ? std::atan2(im, re) * 180.0 / M_PI : 0.0;
    const double turns = f * shift;
    phi += 360.0 * (turns - std::trunc(turns));
    if (phi > 180.0) phi -= 360.0;
    if (phi < -180.0) phi += 360.0;
    return std::fabs(phi) < 1e-10 ? 0.0 : phi;
}

// A value of the transfer-function table: recorded, printed in its format, or as the dashes
// of an exact zero when zeros are marked.
void print_otf_value(double v, const char* format, const char* dashes, bool mark_zero)
{
    outbuf_record(v);
    if (mark_zero && v == 0.0) print_text(dashes);
    else print_formatted(format, v);
}

int fft_otf_body()
{
    const bool poly_flag = int_argument(0, 0) != 0 && lens.numw >= 2;
    const int wavelength =
        poly_flag ? reference_ray.wvn : psf_command_wavelength(int_argument(1, 0));
    const int N = fft_grid_size(int_argument(2, 0));
    const int P = pupil_samples(int_argument(3, 0), N);
    double fmax = spot_real_argument(4, 0.0), df = spot_real_argument(5, 0.0);
    if (fmax < 1e-40) fmax = 100.0;
    if (df < 1e-40) df = fmax * 0.1;
    const double rows_d = std::floor(fmax / df + 0.5) + 1.0;
    if (!(rows_d <= max_fft_otf_rows)) return fail(msg_otf_rows, max_fft_otf_rows);
    const int M = static_cast<int>(rows_d);
    if (const int r = lens_ready(); r != 0) return r;
    const bool weighted = lens.spot_setup_record && lens.spot_setup_record->sdde;
    const bool mark_zero = !output_prefs.print_zero;
    grid_ptr grid = new_grid(N);
    if (!grid) return msg_no_memory;
    double s = 0.0, e = 1.0;
    if (const int r = compute_psf_fft(grid.get(), &s, &e, poly_flag, wavelength, N, P); r != 0)
        return r;
    std::vector<complex> a(static_cast<size_t>(N) * N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) a[static_cast<size_t>(r) * N + c] = {grid[r][c], 0.0};
    double cx = 0.0, cy = 0.0;
    psf_centroid(grid.get(), &cx, &cy, N, N - 1);
    double ox = cx * s, oy = cy * s;
    if (std::fabs(ox) < 1e-12) ox = 0.0;
    if (std::fabs(oy) < 1e-12) oy = 0.0;
    grid.reset();
    fft_2d(a.data(), a.data(), N, N, 0, trace_thread_count());
    fft_checkerboard(a.data(), N);
    const double a0 = cplx_abs(a[0]);
    const double h = a0 < 1e-40 ? 1.0 : 1.0 / a0;
    if (!lens.afo) s *= lens.uni;
    const double dnu = 1.0 / (N * s), cutoff = P * dnu;
    auto at = [&](int r, int c) { return a[static_cast<size_t>(r) * N + c]; };
    // The four azimuths: y, x and the two diagonals, sampled at k = 0 .. P.
    const int K = P + 1;
    std::vector<double> freq[4], re[4], im[4], re2[4], im2[4];
    int result = 0;
    for (int z = 0; z < 4; ++z) {
        freq[z].resize(K), re[z].resize(K), im[z].resize(K), re2[z].resize(K), im2[z].resize(K);
        const double scale = z >= 2 ? std::sqrt(2.0) : 1.0;
        for (int k = 0; k < K; ++k) {
            complex v = at(0, 0);
            if (k > 0) {
                if (z == 0) v = at(N - k, 0);
                else if (z == 1) v = at(0, k);
                else if (z == 2) v = at(N - k, k);
                else v = at(k, k);
            }
            freq[z][k] = k * dnu * scale;
            re[z][k] = v.re;
            im[z][k] = v.im;
        }
        if (const int r = spline_setup(freq[z].data(), re[z].data(), K, SPLINE_NATURAL_END,
                                       SPLINE_NATURAL_END, re2[z].data());
            r != 0)
            return r;
        if (const int r = spline_setup(freq[z].data(), im[z].data(), K, SPLINE_NATURAL_END,
                                       SPLINE_NATURAL_END, im2[z].data());
            r != 0)
            return r;
    }
    print_message(msg_otf_title);
    print_newline();
    if (poly_flag) print_message(msg_polychromatic);
    else echo_message_n(wavelength + 1);
    print_newline();
    echo_config_number();
    print_message(msg_otf_centroid_y);
    print_real(oy);
    print_message(msg_otf_centroid_x);
    print_real(ox);
    print_newline();
    print_message(msg_otf_head);
    print_newline();
    double ty = -oy, tx = -ox;
    if (!lens.afo) ty *= lens.uni, tx *= lens.uni;
    const double shifts[4] = {ty, tx, (tx + ty) / std::sqrt(2.0), (tx - ty) / std::sqrt(2.0)};
    for (int j = 0; j < M; ++j) {
        const double f = j * df;
        print_int(j + 1);
        print_blanks(1);
        print_otf_value(f, "%7.2f", "    -- ", mark_zero);
        for (int z = 0; z < 4; ++z) {
            double vr = 0.0, vi = 0.0;
            result = spline_eval(freq[z].data(), re[z].data(), re2[z].data(), K, f, &vr);
            result = spline_eval(freq[z].data(), im[z].data(), im2[z].data(), K, f, &vi);
            if (weighted && j > 0) vr *= e, vi *= e;
            const bool inside = f <= cutoff;
            const double m = inside ? cplx_abs(vr, vi) * h : 0.0;
            const double phi = otf_phase(vr, vi, inside && m >= 1e-40, f, shifts[z]);
            print_blanks(2);
            print_otf_value(m, "%6.4f", "  --  ", mark_zero);
            print_blanks(1);
            print_otf_value(phi, "% 8.3f", "    --  ", mark_zero);
        }
        print_newline();
    }
    print_message(msg_cutoff);
    echo_double_end(cutoff);
    return result;
}

// The header of the array listings up to the spacing line.
void print_array_header(bool poly, int wavelength, int N, int P, double spacing)
{
    print_message(msg_array_title);
    print_newline();
    print_wavelength_line(poly, wavelength);
    print_message(msg_psf_commands_grid);
    print_recorded("%4.0f", N);
    print_message(msg_samples);
    print_recorded("%4.0f", P);
    print_newline();
    print_message(msg_psf_commands_spacing);
    print_real(spacing);
    print_newline();
}

void print_peak_place(int row, int column)
{
    print_message(msg_row);
    print_recorded("%4.0f", row);
    print_message(msg_column);
    print_recorded("%4.0f", column);
    print_newline();
}

int psf_array_body()
{
    const bool poly = int_argument(0, 0) == 1 && lens.numw >= 2;
    const int wavelength = poly ? reference_ray.wvn : psf_command_wavelength(int_argument(1, 0));
    psf_sizes sizes;
    sizes.N = fft_grid_size(int_argument(2, 0));
    sizes.P = pupil_samples(int_argument(3, 0), sizes.N);
    const bool sized_by_default = int_argument(2, 0) == 0 && int_argument(3, 0) == 0;
    if (const int r = lens_ready(); r != 0) return r;
    grid_ptr grid;
    double spacing = 0.0, e = 1.0;
    // The default array is made to hold the image, up to the 128 x 128 values a default
    // listing takes; an array asked for is listed as it is. Either has a note when the image
    // wraps round it.
    constexpr int default_grid_limit = 128;
    if (const int r = psf_fft_sized(grid, &spacing, &e, poly, wavelength, sized_by_default,
                                    default_grid_limit, sizes);
        r != 0)
        return r;
    const int N = sizes.N, P = sizes.P;
    double peak = -1.0;
    int pr = 0, pc = 0;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c)
            if (grid[r][c] > peak) peak = grid[r][c], pr = r, pc = c;
    print_array_header(poly, wavelength, N, P, spacing);
    print_wrap_note(sizes, spacing);
    print_message(msg_peak);
    print_real(peak);
    print_peak_place(pr, pc);
    for (int first = 0; first < N; first += 10) {
        const int last = std::min(N, first + 10);
        print_newline();
        print_blanks(2);
        for (int c = first; c < last; ++c) {
            print_blanks(8);
            print_formatted("%4d", c);
        }
        print_newline();
        for (int r = 0; r < N; ++r) {
            if (const int stop = abort_key_poll(); stop != 0) return stop;
            print_formatted("%4d ", r);
            for (int c = first; c < last; ++c) echo_double(grid[r][c]);
            print_newline();
        }
    }
    return 0;
}

int field_array_body()
{
    const int wavelength = psf_command_wavelength(int_argument(0, 0));
    const int N = fft_grid_size(int_argument(1, 0));
    const int P = pupil_samples(int_argument(2, 0), N);
    if (const int r = lens_ready(); r != 0) return r;
    std::vector<complex> field(static_cast<size_t>(N) * N);
    double spacing = 0.0, sum = 0.0;
    if (const int r = compute_image_field_fft(field.data(), &spacing, wavelength, N, P, &sum);
        r != 0)
        return r;
    const double g = std::fabs(sum) < 1e-40 ? 1.0 : 1.0 / std::fabs(sum);
    double peak = -1.0;
    int pr = 0, pc = 0;
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            complex& z = field[static_cast<size_t>(r) * N + c];
            const double amplitude = cplx_abs(z) * g;
            const double phase = std::fabs(z.re) < 1e-40 && std::fabs(z.im) < 1e-40
                                     ? 0.0
                                     : std::atan2(z.im, z.re) * 180.0 / M_PI;
            z = {amplitude, phase};
            if (amplitude > peak) peak = amplitude, pr = r, pc = c;
        }
    print_array_header(false, wavelength, N, P, spacing);
    print_message(msg_peak_amplitude);
    print_real(peak);
    print_peak_place(pr, pc);
    for (int first = 0; first < N; first += 5) {
        const int last = std::min(N, first + 5);
        print_newline();
        print_blanks(4);
        for (int c = first; c < last; ++c) {
            print_blanks(4);
            print_formatted("%4d", c);
            print_message(msg_amplitude_head);
            print_blanks(4);
            print_formatted("%4d", c);
            print_message(msg_phase_head);
        }
        print_newline();
        for (int r = 0; r < N; ++r) {
            if (const int stop = abort_key_poll(); stop != 0) return stop;
            print_formatted("%4d ", r);
            for (int c = first; c < last; ++c) {
                const complex& z = field[static_cast<size_t>(r) * N + c];
                echo_double(z.re);
                echo_double(z.im);
            }
            print_newline();
        }
    }
    return 0;
}

}  // namespace

std::string psf_wrap_notice(bool poly, int w, int N, int P, double spacing)
{
    psf_sizes s;
    s.N = N;
    s.P = P;
    s.width = psf_image_width(poly, w);
    s.judge(s.N * spacing);
    return wrap_text(s, spacing);
}

// Rewrites the argument list to the arguments `from` of the old list, in order.
void select_command_arguments(std::initializer_list<int> from)
{
    value_record* picked[24] = {};
    int n = 0;
    for (int i : from)
        picked[n++] =
            i < dispatcher.arg_count && dispatcher.arg_list ? dispatcher.arg_list[i] : nullptr;
    // A left-out argument keeps a record of its own that says so.
    static value_record missing[24];
    for (int i = 0; i < n; ++i) {
        if (!picked[i]) {
            missing[i] = value_record{};
            picked[i] = &missing[i];
        }
        dispatcher.arg_list[i] = picked[i];
    }
    dispatcher.arg_count = n;
}

int diffraction_energy_cmd() { return with_memory_guard(diffraction_energy_body); }
int geometric_lsf_cmd() { return with_memory_guard(geometric_lsf_body); }
int diffraction_lsf_cmd() { return with_memory_guard(diffraction_lsf_body); }
int fft_otf_listing_cmd() { return with_memory_guard(fft_otf_body); }
int psf_array_listing_cmd() { return with_memory_guard(psf_array_body); }
int field_array_listing_cmd() { return with_memory_guard(field_array_body); }

int array_listing_dispatch()
{
    if (!dispatcher.arg_list) return 0;
    const int form = int_argument(0, -1);
    if (form == 0) {
        select_command_arguments({1, 2, 3, 4});
        dispatcher.current_command = cmd_psf_array_listing;
        history_record_current_command();
        return psf_array_listing_cmd();
    }
    if (form == 1) {
        select_command_arguments({2, 3, 4});
        dispatcher.current_command = cmd_field_array_listing;
        history_record_current_command();
        return field_array_listing_cmd();
    }
    return 0;
}

void psf_commands_install()
{
    command_table_install(slot::diffraction_energy_cmd, diffraction_energy_cmd);
    command_table_install(slot::geometric_lsf_cmd, geometric_lsf_cmd);
    command_table_install(slot::diffraction_lsf_cmd, diffraction_lsf_cmd);
    command_table_install(slot::fft_otf_listing_cmd, fft_otf_listing_cmd);
    command_table_install(slot::psf_array_listing_cmd, psf_array_listing_cmd);
    command_table_install(slot::field_array_listing_cmd, field_array_listing_cmd);
    command_table_install(slot::array_listing_dispatch, array_listing_dispatch);
}
