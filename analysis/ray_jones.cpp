#include "analysis/ray_jones.h"

#include "analysis/psf_fft.h"

#include "analysis/spot_data.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "numeric/thread_pool.h"
#include "raytrace/batch_trace.h"
#include "polar/trace/polarization_state.h"
#include "polar/trace/surface_jones.h"
#include "raytrace/ray_record.h"
#include "raytrace/ray_start.h"
#include "raytrace/surface_step.h"
#include "messages/runtime_tables.h"

#include <algorithm>
#include <cmath>
#include <new>

exit_field_row* ray_exit_fields = nullptr;
std::size_t ray_exit_field_rows = 0;

int ray_exit_fields_alloc(std::size_t rows)
{
    ray_exit_fields_free();
    if (rows == 0) return 0;
    ray_exit_fields = new (std::nothrow) exit_field_row[rows]();
    if (!ray_exit_fields) return msg_no_memory;
    ray_exit_field_rows = rows;
    return 0;
}

void ray_exit_fields_free()
{
    delete[] ray_exit_fields;
    ray_exit_fields = nullptr;
    ray_exit_field_rows = 0;
}

bool pupil_polarization_on() { return lens.polarization_params && lens.polarization_params->pzrt; }

polarization_weights pupil_polarization_weights()
{
    polarization_weights w;
    const double P = std::clamp(spot.degree_of_polarization, 0.0, 1.0);
    w.degree = P;
    if (P == 1.0) return w;
    // The exit fields carry the state weights already (intensities (1 + P) : (1 - P), or 1/2
    // each at P = 0): the two incoherent states add as they stand. Weighting them again by
    // (1 + P) / 2P and (1 - P) / 2P would give the ratio (1 + P)^2 : (1 - P)^2.
    w.components = 6;
    w.first = w.second = 1.0;
    return w;
}

int pupil_polarization_setup(polarization_state& st) { return polarization_trace_setup(st); }

namespace {

// A global vector in the frame of surface s: the transpose of its rotation.
void global_to_surface(double v[3], int s)
{
    if (s < 0 || s > lens.imsnbr || !surfaces[s].frame_rotated) return;
    const auto& f = surfaces[s].global_frame;
    const double g[3] = {v[0], v[1], v[2]};
    for (int i = 0; i < 3; ++i) v[i] = f[0][i] * g[0] + f[1][i] * g[1] + f[2][i] * g[2];
}

// The field (ex, ey) on the ray's entrance frame through J onto the exit frame (bx, by): its
// three components.
void exit_field(const jones_matrix& J, const double bx[3], const double by[3], cplx ex, cplx ey,
                complex* out)
{
    const cplx x = J.e[0][0] * ex + J.e[0][1] * ey, y = J.e[1][0] * ex + J.e[1][1] * ey;
    for (int k = 0; k < 3; ++k) {
        const cplx v = bx[k] * x + by[k] * y;
        out[k] = {v.real(), v.imag()};
    }
}

polarization_state command_state;

}  // namespace

int ray_jones_amplitude_to(polarization_state& st, exit_field_row& row, double fy, double fx, int w,
                           int last)
{
    ray_record ray = reference_field_ray_start(w, fy, fx, trace_mode::auxiliary);
    double ax = 0, phx = 0, ay = 0, phy = 0;
    if (const int r = polarization_ray_start_amplitudes(st, &ray, &ax, &phx, &ay, &phy); r != 0)
        return r;
    const uint8_t absorption = lens.polarization_params ? lens.polarization_params->pzit : 0;
    while (ray.err == 0 && ray.sfc < last) {
        trace_to_next_surface(&ray, nullptr);
        if (ray.err != 0) break;
        surface_jones_matrix(st, &ray, absorption);
        if (ray.err != 0) break;
    }
    // The frame the trace left, turned from the global frame into that of the last surface.
    double bx[3] = {st.ray_x[0], st.ray_x[1], st.ray_x[2]};
    double by[3] = {st.ray_y[0], st.ray_y[1], st.ray_y[2]};
    global_to_surface(bx, last);
    global_to_surface(by, last);
    std::copy(bx, bx + 3, st.ray_x);
    std::copy(by, by + 3, st.ray_y);

    const double P = std::clamp(spot.degree_of_polarization, 0.0, 1.0);
    constexpr double root_half = 0.7071067811865476;
    double a1x = ax, a1y = ay, p1x = phx, p1y = phy;
    if (P == 0.0) {
        a1x = root_half, a1y = 0.0, p1x = p1y = 0.0;
    } else if (P < 1.0) {
        const double t1 = std::sqrt((P + 1.0) * 0.5 / P);
        a1x *= t1, a1y *= t1;
    }
    exit_field(st.jones_acc, bx, by, std::polar(a1x, p1x), std::polar(a1y, p1y), row.e);
    if (P == 1.0) {
        std::fill(row.e + 3, row.e + 6, complex{0.0, 0.0});
    } else if (P == 0.0) {
        exit_field(st.jones_acc, bx, by, 0.0, root_half, row.e + 3);
    } else {
        // t2 (ay e^(i phx), -ax e^(i phy)), orthogonal to the first state.
        const double t2 = std::sqrt((1.0 - P) * 0.5 / P);
        exit_field(st.jones_acc, bx, by, std::polar(t2 * ay, phx), -std::polar(t2 * ax, phy),
                   row.e + 3);
    }
    return 0;
}

int pupil_polarization_setup_command() { return pupil_polarization_setup(command_state); }

int ray_jones_amplitude(int row, double pupil_y, double pupil_x, int wavelength)
{
    if (row < 0 || static_cast<std::size_t>(row) >= ray_exit_field_rows || !ray_exit_fields)
        return 0;
    return ray_jones_amplitude_to(command_state, ray_exit_fields[row], pupil_y, pupil_x, wavelength,
                                  lens.imsnbr);
}

void ray_jones_amplitudes(int count, int w, int last, const std::function<jones_point(int)>& point)
{
    constexpr int chunk = 64;
    const int chunks = (count + chunk - 1) / chunk;
    parallel_for(chunks, single_ray_thread_count(), [&](int k) {
        polarization_state st = command_state;
        for (int i = k * chunk; i < std::min(count, (k + 1) * chunk); ++i) {
            const jones_point p = point(i);
            if (!p.row) continue;
            if (ray_jones_amplitude_to(st, *p.row, p.fy, p.fx, w, last) != 0) *p.row = {};
        }
    });
}
