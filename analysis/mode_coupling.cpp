/*
 * Computes how well the image field couples into a chosen mode. The command builds the complex
 * image field by a Fourier transform of the pupil, samples a Gaussian, step-index fibre or
 * user-defined mode on the same N x N grid, and forms their normalised overlap, whose squared
 * modulus is the reported efficiency. The field must come first because it fixes the sample
 * spacing the mode uses. While the field is built the lens's epxy setting may be changed for a
 * time, and the user mode exchanges values with the command language through shared built-in
 * variables.
 */
#include "analysis/mode_coupling.h"

#include "analysis/psf_commands.h"
#include "analysis/psf_fft.h"
#include "analysis/spot_points.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/global_table.h"
#include "lens/surface_record.h"
#include "numeric/fft.h"
#include "numeric/interpolate.h"
#include "numeric/memory.h"
#include "numeric/special.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "raytrace/evaluation/aiming.h"
#include "raytrace/ray_record.h"
#include "runtime/command_args.h"
#include "runtime/command_record.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/psf.h"
#include "defs/psf.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

int compute_image_field_fft(complex* field, double* spacing, int w, int N, int P,
                            double* amplitude_sum)
{
    const bool sdis = lens.spot_setup_record && lens.spot_setup_record->sdis;
    const uint8_t epxy = lens.epxy;
    // Forced to 1 only for the pupil calls below. Every path runs on to the end of the function,
    // where the old value is put back; a return added in between would leave the lens altered.
    if (sdis) lens.epxy = 1;
    double yc = 0.0, xc = 0.0, radius = 0.0, height = 0.0, width = 0.0;
    int status = psf_pupil_limits(w, &yc, &xc, &radius, &height, &width);
    const double D = std::max(height, width);
    const double lambda = psf_wavelength(w), n = psf_image_index(w), u = lens.uni;
    const double R = reference_ray.ref_radius;
    // P samples span the longer pupil side in a grid of N: P = 128, N = 256, lambda = 0.5, n = u =
    // 1, D = 10 and |R| = 100 give 0.0025. Raising N against P refines the image samples.
    double dx = P * lambda * 0.001 / (N * n * u * D);
    if (!lens.afo) dx *= std::fabs(R);
    *spacing = dx;
    *amplitude_sum = 0.0;
    if (status == 0) {
        double efficiency = 1.0;
        if (sdis) {
            // Putting dx in shows that this is D / P, the pupil step for which the transform's
            // sample spacing comes out as dx; D = 10 and P = 128 give 0.078.
            double step = lambda * 0.001 / (n * dx * N * u);
            if (!lens.afo) step *= std::fabs(R);
            int count = 0;
            status = psf_pupil_image_space(field, amplitude_sum, &efficiency, &count, step, yc, xc,
                                           radius, w, N);
        } else {
            const int nx = std::max(1, static_cast<int>(std::floor(P * width / D + 0.5)));
            const int ny = std::max(1, static_cast<int>(std::floor(P * height / D + 0.5)));
            status = psf_pupil_direct(field, amplitude_sum, &efficiency, w, N, nx, ny);
        }
    }
    if (status == 0) {
        // The checkerboard before and after the transform keeps the origin at index N/2 of both
        // grids, which the coordinates X and Y below rely on.
        fft_checkerboard(field, N);
        fft_2d(field, field, N, N, 0, trace_thread_count());
        fft_checkerboard(field, N);
        // The phase of the image plane: the reference sphere's curvature and the tilt of the
        // reference ray, and the half-sample shift of the grid.
        const double C = lens.afo || R == 0.0 ? 0.0 : u * n * M_PI * 1000.0 / (R * lambda);
        // C contains 1/R, so in 2 K R X the radius cancels and, up to units, a plain tilt 2 pi n K
        // X / lambda is left. With C = 0 curvature and tilt both drop out and only the grid term
        // remains.
        const double K = reference_ray.k, L = reference_ray.l;
        // The phase C (X^2 + 2 K R X + 2 L R Y + Y^2) - (c - N + r) pi / N is a sum of a
        // term of the column and one of the row: e^(i phi) is the product of two factors,
        // each taken once per column and once per row.
        std::vector<complex> by_column(static_cast<size_t>(N)), by_row(static_cast<size_t>(N));
        for (int k = 0; k < N; ++k) {
            // Rows run downwards, so Y falls as k grows. fmod keeps the arguments of sine and
            // cosine within one turn. The grid terms of row and column cancel at the centre, where
            // both indices are N/2.
            const double X = (k - N / 2) * dx, Y = (N / 2 - k) * dx;
            const double pc = std::fmod(C * (X * X + 2.0 * K * R * X) - k * M_PI / N, 2.0 * M_PI);
            const double pr =
                std::fmod(C * (Y * Y + 2.0 * L * R * Y) - (k - N) * M_PI / N, 2.0 * M_PI);
            by_column[static_cast<size_t>(k)] = {std::cos(pc), std::sin(pc)};
            by_row[static_cast<size_t>(k)] = {std::cos(pr), std::sin(pr)};
        }
        // Each row on its own: the rows are shared out over the trace threads.
        parallel_for(N, trace_thread_count(), [&](int r) {
            const complex er = by_row[static_cast<size_t>(r)];
            for (int c = 0; c < N; ++c) {
                const complex ec = by_column[static_cast<size_t>(c)];
                // conj((sin phi + i cos phi) z), e^(i phi) = ec er
                complex& z = field[static_cast<size_t>(r) * N + c];
                const double cs = ec.re * er.re - ec.im * er.im, sn = ec.re * er.im + ec.im * er.re;
                // This equals -i e^(i phi) conj(z). The constant -i turns the phase of the overlap
                // but does not change its modulus.
                z = {sn * z.re - cs * z.im, -(sn * z.im + cs * z.re)};
            }
        });
    }
    if (sdis) lens.epxy = epxy;
    return status;
}

// Row 0 and column 0 are left out because they have no partner on the other side of N/2: for N =
// 64 the indices 1 to 63 span -31 to 31. Dividing by the root of both powers bounds the modulus by
// 1 and removes scale, so B = 3 A gives 1; a product of powers below 1e-40 skips the division.
complex overlap_integral(const complex* A, const complex* B, int count, int N)
{
    double sr = 0.0, si = 0.0, a = 0.0, b = 0.0;
    for (int i = N; i < count; ++i) {
        if (i % N == 0) continue;
        const complex x = A[i], y = B[i];
        // x conj(y)
        sr += x.re * y.re + x.im * y.im;
        si += x.im * y.re - x.re * y.im;
        a += x.re * x.re + x.im * x.im;
        b += y.re * y.re + y.im * y.im;
    }
    const double f = a * b < 1e-40 ? 1.0 : 1.0 / std::sqrt(a * b);
    return {sr * f, si * f};
}

namespace {

// The common frame of the samplers: sample coordinates about the mode centre and the tilt.
struct mode_grid {
    double dx, y0, x0;
    double k = 0.0, sin_a = 0.0, cos_a_sin_b = 0.0;
    bool tilted = false;
    mode_grid(double dx_, double y0_, double x0_, double alpha, double beta, int w)
        : dx(dx_), y0(y0_), x0(x0_)
    {
        tilted = std::fabs(alpha) > 1e-40 || std::fabs(beta) > 1e-40;
        const double a = alpha * M_PI / 180.0, b = beta * M_PI / 180.0;
        k = 2.0 * M_PI * 1000.0 * psf_image_index(w) / psf_wavelength(w);
        sin_a = std::sin(a);
        cos_a_sin_b = std::cos(a) * std::sin(b);
    }
    double X(int c, int N) const { return (c - N / 2) * dx - x0; }
    double Y(int r, int N) const { return (N / 2 - r) * dx - y0; }
    // Takes coordinates relative to the mode centre, so the phase is 0 there and the tilt pivots
    // about it. With lambda 0.5 and index 1, k is 12566, and alpha = 1 degree at X = 0.001 gives a
    // phase of -0.219. The modulus of v is kept.
    complex tilt(complex v, double X, double Y) const
    {
        if (!tilted) return v;
        const double phi = std::fmod(k * (-X * sin_a + Y * cos_a_sin_b), 2.0 * M_PI);
        return cplx_mul(v, complex{std::cos(phi), std::sin(phi)});
    }
};

// The rows are sampled on the trace threads, each element on its own.
template <class F>
void sample_mode(complex* field, const mode_grid& g, int N, F value)
{
    // The function value is called from several threads at once, so it must not write to shared
    // data.
    parallel_for(N, trace_thread_count(), [&](int r) {
        for (int c = 0; c < N; ++c) {
            const double X = g.X(c, N), Y = g.Y(r, N);
            field[static_cast<size_t>(r) * N + c] = g.tilt(complex{value(X, Y), 0.0}, X, Y);
        }
    });
}

// The storage of a double built-in variable of the command language; null when it has none.
double* builtin_double(int number)
{
    return static_cast<double*>(globaldata_table[number].address);
}

double read_double(const double* p) { return p ? *p : 0.0; }

void write_double(double* p, double v)
{
    if (p) *p = v;
}

}  // namespace

int gaussian_mode_field(complex* field, double dx, double w0, double y0, double x0, double alpha,
                        double beta, int w, int N)
{
    const mode_grid g(dx, y0, x0, alpha, beta, w);
    if (g.tilted) {
        sample_mode(field, g, N, [&](double X, double Y) {
            const double q = -(X * X + Y * Y) / (w0 * w0);
            return q < -200.0 ? 0.0 : std::exp(q);
        });
        return 0;
    }
    // Untilted the Gaussian is a product of a factor of the column and one of the row.
    std::vector<double> qx(static_cast<size_t>(N)), qy(qx.size()), ex(qx.size()), ey(qx.size());
    // Only 2 N exponentials are needed instead of N squared. The floor of -400 stops underflow and
    // cannot alter a used value: both exponents are 0 or less, so a sum of at least -200 has
    // neither below -200. At X = w0, Y = 0 the amplitude is 1/e.
    for (int k = 0; k < N; ++k) {
        const double X = g.X(k, N), Y = g.Y(k, N);
        qx[static_cast<size_t>(k)] = -(X * X) / (w0 * w0);
        qy[static_cast<size_t>(k)] = -(Y * Y) / (w0 * w0);
        ex[static_cast<size_t>(k)] = std::exp(std::max(qx[static_cast<size_t>(k)], -400.0));
        ey[static_cast<size_t>(k)] = std::exp(std::max(qy[static_cast<size_t>(k)], -400.0));
    }
    parallel_for(N, trace_thread_count(), [&](int r) {
        const double qr = qy[static_cast<size_t>(r)], er = ey[static_cast<size_t>(r)];
        complex* row = field + static_cast<size_t>(r) * N;
        for (int c = 0; c < N; ++c)
            row[c] = {
                qx[static_cast<size_t>(c)] + qr < -200.0 ? 0.0 : ex[static_cast<size_t>(c)] * er,
                0.0};
    });
    return 0;
}

// The core index must not be below the cladding index, or V is not a number; coupling_body sees to
// that. U comes from a closed-form approximation, so no mode equation is solved: V = 2.4 gives U =
// 1.670 and W = 1.724. U tends to V as V goes to 0, and the floor at 0 absorbs rounding there.
fibre_numbers fibre_mode_numbers(double n_core, double n_clad, double a, double lambda_um)
{
    fibre_numbers f{};
    f.V = 2.0 * M_PI * 1000.0 / lambda_um * std::sqrt(n_core * n_core - n_clad * n_clad) * a;
    f.U = (1.0 + std::sqrt(2.0)) * f.V / (1.0 + std::pow(4.0 + std::pow(f.V, 4), 0.25));
    f.W = std::sqrt(std::max(f.V * f.V - f.U * f.U, 0.0));
    return f;
}

int fibre_mode_field(complex* field, double dx, double n_core, double n_clad, double a, double y0,
                     double x0, double alpha, double beta, int w, int N)
{
    const fibre_numbers f = fibre_mode_numbers(n_core, n_clad, a, psf_wavelength(w));
    const double j0 = std::cyl_bessel_j(0.0, f.U);
    const double k0 = f.W > 0.0 ? bessel_k0(f.W) : 0.0;
    // A vanishing value is used as it stands instead of its reciprocal.
    const double core = std::fabs(j0) <= 1e-40 ? j0 : 1.0 / j0;
    const double cladding = std::fabs(k0) <= 1e-40 ? k0 : 1.0 / k0;
    const mode_grid g(dx, y0, x0, alpha, beta, w);
    // J0 in the core and K0 in the cladding are each scaled to 1 at rho = a, so the profile is
    // continuous at the boundary.
    sample_mode(field, g, N, [&](double X, double Y) {
        const double rho = std::sqrt(X * X + Y * Y);
        if (rho <= a) return std::cyl_bessel_j(0.0, f.U * rho / a) * core;
        return f.W > 0.0 ? bessel_k0(f.W * rho / a) * cladding : 0.0;
    });
    return 0;
}

int user_mode_field(complex* field, const char* name, double dx, double y0, double x0, double alpha,
                    double beta, int w, int N)
{
    double* gx = builtin_double(gv_ufm_x);
    double* gy = builtin_double(gv_ufm_y);
    const double* gre = builtin_double(gv_ufm_re);
    const double* gim = builtin_double(gv_ufm_im);
    write_double(gx, 0.0);
    write_double(gy, 0.0);
    const mode_grid g(dx, y0, x0, alpha, beta, w);
    int result = 0;
    // Runs in sequence, unlike sample_mode, since each evaluation passes its position and result
    // through the same four variables. The function sees coordinates about the mode centre; the
    // tilt is applied to what it returns. N = 64 means 4096 command runs.
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double X = g.X(c, N), Y = g.Y(r, N);
            write_double(gx, X);
            write_double(gy, Y);
            result = execute_command_string(name, 0);
            field[static_cast<size_t>(r) * N + c] =
                g.tilt(complex{read_double(gre), read_double(gim)}, X, Y);
        }
    return result;
}

namespace {

// A number recorded at full precision and printed to four significant digits.
void print_rounded(double v)
{
    outbuf_record(v);
    print_real_styled(round_significant(v, 4), 0, 0, 0);
}

int coupling_body()
{
    if (lens.afo) return fail(msg_coupling_afocal);
    const int w = psf_command_wavelength(int_argument(0, 0));
    const int kind = int_argument(1, 0);
    double w0 = spot_real_argument(2, 0.0);
    if (w0 < 1e-40) w0 = 0.01;
    double n_core = spot_real_argument(3, 0.0);
    if (n_core < 1.0) n_core = 1.5;
    double n_clad = spot_real_argument(4, 0.0);
    // Keeps V real: a core index of 1.5 with a cladding index of 1.5 or more gives 1.485.
    if (n_clad >= n_core) n_clad = 0.99 * n_core;
    double a = spot_real_argument(5, 0.0);
    if (a < 1e-40) a = 0.01;
    const std::string name = kind == 2 ? arg_string(6) : std::string();
    if (kind == 2 && symbol_find_word(name.c_str()) < 0x1fff)
        return fail(msg_not_a_function, name.c_str());
    const int N = fft_grid_size(int_argument(7, 0));
    int P = int_argument(8, 0);
    // P outside 1 to N - 1 falls back to N/2, so that the longer pupil side fills half the grid.
    if (P >= N || P < 1) P = N / 2;
    const double y0 = spot_real_argument(9, 0.0), x0 = spot_real_argument(10, 0.0);
    const double alpha = spot_real_argument(11, 0.0), beta = spot_real_argument(12, 0.0);
    // compute_image_field_fft reads the radius and direction of the reference ray, so the ray must
    // be valid before that call.
    if (!flag_test(flag::reference_ray_valid))
        if (const int r = retrace_stored_ray(); r != 0) return r;
    std::vector<complex> A(static_cast<size_t>(N) * N);
    double dx = 0.0, sum = 0.0;
    if (const int r = compute_image_field_fft(A.data(), &dx, w, N, P, &sum); r != 0) return r;
    std::vector<complex> B(A.size());
    int sampled = 0;
    if (kind == 1)
        sampled = fibre_mode_field(B.data(), dx, n_core, n_clad, a, y0, x0, alpha, beta, w, N);
    else if (kind == 2)
        sampled = user_mode_field(B.data(), name.c_str(), dx, y0, x0, alpha, beta, w, N);
    else sampled = gaussian_mode_field(B.data(), dx, w0, y0, x0, alpha, beta, w, N);
    const complex c = overlap_integral(A.data(), B.data(), N * N, N);
    const double eta = c.re * c.re + c.im * c.im;

    print_message(msg_mode_coupling_title);
    print_newline();
    print_message(msg_intensity_scan_wavelength, w + 1);
    print_newline();
    echo_config_number();
    if (kind == 1) {
        print_message(msg_fibre);
        print_message(msg_core_index);
        print_real(n_core);
        print_message(msg_clad_index);
        print_real(n_clad);
        print_message(msg_core_radius);
        print_real(a);
    } else if (kind == 2) {
        print_message(msg_user_mode, name.c_str());
    } else {
        print_message(msg_mode_coupling_gaussian);
        print_real(w0);
    }
    print_newline();
    print_message(msg_centre_y);
    print_real(y0);
    print_message(msg_centre_x);
    print_real(x0);
    print_newline();
    print_message(msg_tilt_a);
    print_real(alpha);
    print_message(msg_tilt_b);
    print_real(beta);
    print_newline();
    // No return lies between here and the restoration below; one added there would leave the
    // preference changed.
    const int trim = output_prefs.trim_numeric;
    output_prefs.trim_numeric = 1;
    print_message(msg_efficiency);
    print_rounded(eta);
    print_message(msg_before_db);
    // An efficiency of 0.5 prints as -3.01; log10 has no finite value at 0, hence the guard.
    print_rounded(eta < 1e-40 ? 0.0 : 10.0 * std::log10(eta));
    print_message(msg_db);
    print_newline();
    print_message(msg_amplitude);
    print_rounded(c.re);
    print_message(msg_imaginary);
    print_rounded(c.im);
    print_newline();
    output_prefs.trim_numeric = trim;
    return sampled;
}

}  // namespace

int coupling_cmd() { return with_memory_guard(coupling_body); }

int coupling_cmd_logged()
{
    // Must be set before the history call, which records the current command.
    dispatcher.current_command = cmd_coupling_logged;
    history_record_current_command();
    return coupling_cmd();
}

void mode_coupling_install()
{
    command_table_install(slot::coupling_cmd, coupling_cmd);
    command_table_install(slot::coupling_cmd_logged, coupling_cmd_logged);
}
