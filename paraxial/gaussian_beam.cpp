// The paraxial Gaussian beam: input cases, propagation over a range of surfaces, and the
// surface table from the object to the image.
#include "paraxial/gaussian_beam.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/system_matrix.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/gaussian_beam.h"

namespace {

}  // namespace

// Completes a paraxial Gaussian beam from two known quantities, carries it through the lens with
// 2x2 matrices and prints it surface by surface. gaussian_beam_input_case picks the case and
// gaussian_beam_solve fills in the rest, which must happen before a beam is carried, since the
// carrying code starts from the waist radius and waist distance. One path goes straight from one
// end of the surface range to the other; the other returns to the object and steps through to the
// image for the table. Both read the shared settings and the paraxial index and thickness arrays
// after asking for a system matrix.
gaussian_beam_record gaussian_beam_records[2];
// Indexed by section, like the records.
gaussian_beam_solution gaussian_beam_solutions[2];
// Indexed by solution, not by section: 0 is the main beam and 1 the second beam that fits the same
// input.
gaussian_beam_solution gaussian_beam_output[2];

namespace {

constexpr double tiny = 1e-40;
constexpr double pi = 3.14159265358979323846;
constexpr double four_over_pi2 = 0.4052847345693511;
constexpr double one_over_pi2 = 0.10132118364233778;
// Thicknesses beyond this size are treated as an infinite object distance, whatever their sign.
constexpr double infinite_object = 9.9e7;

gaussian_beam_settings_record& settings = gaussian_beam_settings;

int beam_wavelength_row()
{
    // The setting is 1-based and the row 0-based. The inner maximum keeps the upper bound from
    // falling below the lower one when the lens has no wavelengths.
    return std::clamp(settings.wavelength - 1, 0, std::max(0, lens.numw - 1));
}

bool object_at_infinity() { return std::fabs(surfaces[0].th) > infinite_object; }

// A 2x2 matrix of the ray (y, w) with w the negative reduced slope.
struct abcd {
    // Starts as the identity. Transfers keep the determinant at 1, which the beam formulas below
    // rely on.
    double A = 1, B = 0, C = 0, D = 1;
    // Left product with a transfer of reduced length t.
    void transfer_after(double t)
    {
        // Because w is the negative slope, a transfer subtracts: y becomes y - t * w. From the
        // identity, t = 10 gives B = -10.
        A -= t * C;
        B -= t * D;
    }
    // Right product with a transfer of reduced length t.
    void transfer_before(double t)
    {
        // Acts on the incoming side, so it changes the second column where transfer_after changes
        // the first row.
        B -= t * A;
        D -= t * C;
    }
};

// Wavefront radius and beam radius of a beam (w0, z) in a medium of wavelength term k.
void complete_beam(double w0, double z, double k, double* R, double* w)
{
    // Stays 0 at the waist, where R = 0 stands for a plane wavefront and w is the waist radius
    // itself.
    double a = 0.0;
    *R = 0.0;
    if (std::fabs(z) >= tiny) {
        // The Rayleigh range over the distance. At z equal to the Rayleigh range a is 1, so R = 2z
        // and w = 1.414 w0.
        a = pi * w0 * w0 / (k * z);
        *R = (a * a + 1.0) * z;
    }
    *w = std::fabs(a) <= tiny ? w0 : std::sqrt((1.0 / (a * a) + 1.0) * w0 * w0);
}

// Forward through M: (w0, z) given in index n_in, result in index n_out.
void forward(const abcd& m, double zr, double n_in, double n_out, double w0, double z,
             double* w0_out, double* z_out)
{
    // Works on reduced lengths: z is divided by its index here and multiplied by the new one at
    // the end. A positive z means the waist lies ahead, so a transfer of 10 turns 30 into 20.
    const double zh = z / n_in;
    const double u = m.C * zh + m.D;
    // The beam is taken as the complex number zh + i zr and mapped by (A q + B) / (C q + D); den
    // is the squared size of the divisor. With A = D = 1, B = 0, C = 0.01, z = 0 and zr = 100, den
    // is 2, the waist shrinks by 1.414 and lies 50 ahead.
    const double den = u * u + zr * zr * m.C * m.C;
    if (den > 0.0) {
        *w0_out = std::sqrt(w0 * w0 / den);
        *z_out = n_out * (zr * zr * m.A * m.C + (m.A * zh + m.B) * u) / den;
    } else {
        *w0_out = *z_out = 0.0;
    }
}

// Backward through the inverse of M: (w0, z) given in index n_in (behind M), result in n_out.
void backward(const abcd& m, double zr, double n_in, double n_out, double w0, double z,
              double* w0_out, double* z_out)
{
    const double zh = z / n_in;
    // Uses the inverse matrix D, -B, -C, A, which holds for determinant 1. Undoing the forward
    // example with z = 50 and zr = 50 gives v = -0.5, den = 0.5 and z = 0, the starting beam.
    const double v = m.C * zh - m.A;
    const double den = v * v + zr * zr * m.C * m.C;
    if (den > 0.0) {
        *w0_out = std::sqrt(w0 * w0 / den);
        *z_out = n_out * ((m.B - m.D * zh) * v - zr * zr * m.C * m.D) / den;
    } else {
        *w0_out = *z_out = 0.0;
    }
}

double divergence(double w0, double k)
{
    // Half angle of the far field; a zero waist gives 0 instead of a division by zero.
    return std::fabs(w0) <= tiny ? 0.0 : std::atan(k / (pi * w0));
}
// The result is a length in the medium whose wavelength term is passed in; the carrying code uses
// k0 instead and so gets the reduced range.
double rayleigh(double w0, double k) { return pi * w0 * w0 / k; }

}  // namespace

gaussian_beam_record& gaussian_beam_current()
{
    // Returns the live record, so changes made through the reference stay. Section 0 has its own
    // entry and other values share entry 1.
    return gaussian_beam_records[settings.section == 0 ? 0 : 1];
}

void gaussian_beam_reset()
{
    for (gaussian_beam_record& r : gaussian_beam_records) r = gaussian_beam_record{};
    for (gaussian_beam_solution& s : gaussian_beam_solutions) s = gaussian_beam_solution{};
    settings.wavelength = 1;
    settings.offset = 0.0;
    settings.section = 1;
    settings.plot_destination = 1;
    settings.first_surface = 0;
    // Takes the image number at the time of the reset, so the lens must be in place;
    // gaussian_beam_to_last_surface clamps the value if the lens has become shorter since.
    settings.last_surface = lens.imsnbr;
}

double gaussian_beam_index(int s)
{
    // The image has no space behind it, so it takes the index of the surface before it: with image
    // 6, a request for 6 reads 5.
    s = std::clamp(s, 0, std::max(0, lens.imsnbr - 1));
    return surface_index_at(s, beam_wavelength_row());
}

double gaussian_beam_kappa0(const gaussian_beam_record& r)
{
    const double lambda = wavelengths[beam_wavelength_row()].wavelength;
    // M2 multiplies the wavelength, so a beam with M2 = 2 is handled as an ideal one of twice the
    // wavelength and the formulas need no further M2 term.
    return lambda * r.m2 * 0.001 / lens.uni;
}

double gaussian_beam_kappa(const gaussian_beam_record& r, int s)
{
    return gaussian_beam_kappa0(r) / gaussian_beam_index(s);
}

int gaussian_beam_solve(int input_case, gaussian_beam_record& r, gaussian_beam_solution& second)
{
    // Cleared before the checks, so a failed case leaves no old second beam behind.
    second = gaussian_beam_solution{};
    // The known quantities are understood in the medium behind the first surface of the range.
    const double k = gaussian_beam_kappa(r, settings.first_surface);
    // These are references into r: the given values are read and the missing ones written through
    // them.
    double& w = r.beam_radius;
    double& w0 = r.waist_radius;
    double& z = r.waist_distance;
    double& R = r.wavefront_radius;
    switch (input_case) {
    case 1: {
        if (w0 == 0.0) return msg_beam_not_real;
        // Distance over Rayleigh range. At a = 1 the beam is 1.414 times the waist and R is 2z.
        const double a = k * z / (pi * w0 * w0);
        w = w0 * std::sqrt(a * a + 1.0);
        R = std::fabs(z) <= tiny ? 0.0 : (1.0 / (a * a) + 1.0) * z;
        return 0;
    }
    case 2: {
        if (w == 0.0) return msg_beam_not_real;
        // The same relations solved from the other end: a = 1 gives z = R / 2 and w0 = w / 1.414,
        // matching the first case.
        const double a = k * R / (pi * w * w);
        z = R / (a * a + 1.0);
        w0 = std::fabs(R) <= tiny ? w : w / std::sqrt(1.0 / (a * a) + 1.0);
        return 0;
    }
    case 3: {
        // A beam cannot be narrower than its own waist.
        if (std::fabs(w0) > std::fabs(w)) return msg_beam_not_real;
        // The two radii fix the size of z but not its sign, so the second beam is the mirror image
        // with -z and -R.
        z = (pi * w0 / k) * std::sqrt(w * w - w0 * w0);
        second.beam_radius = w;
        second.waist_radius = w0;
        second.waist_distance = -z;
        if (std::fabs(z) > tiny) {
            const double a = pi * w0 * w0 / (k * z);
            R = (a * a + 1.0) * z;
            second.wavefront_radius = -R;
        } else {
            R = 0.0;
        }
        return 0;
    }
    case 4: {
        if (w == 0.0) return msg_beam_not_real;
        // Discriminant of the quadratic for the squared waist, whose roots multiply to (k z / pi)
        // squared. With w squared 5 and k z / pi = 2 it is 25 - 16 = 9, giving squared waists 4
        // and 1. A negative value means the waist is too far away for this beam radius.
        const double s2 = w * w * w * w - four_over_pi2 * z * z * k * k;
        if (s2 < 0.0) return msg_beam_not_real;
        const double s = std::sqrt(s2);
        w0 = std::sqrt((w * w + s) / 2.0);
        second.beam_radius = w;
        second.waist_distance = z;
        // The smaller root goes to the second beam; at z = 0 it vanishes and the flag below is
        // cleared, leaving one solution.
        second.waist_radius = w * w - s > tiny ? std::sqrt((w * w - s) / 2.0) : 0.0;
        auto radius = [&](double waist) {
            if (std::fabs(z) <= tiny) return 0.0;
            const double a = pi * waist * waist / (k * z);
            return (a * a + 1.0) * z;
        };
        R = radius(w0);
        second.wavefront_radius = radius(second.waist_radius);
        // Works because gaussian_beam_input_case sets the flag before it calls this function.
        if (second.waist_radius == 0.0) settings.two_solutions = 0;
        return 0;
    }
    case 5: {
        if (w0 == 0.0) return msg_beam_not_real;
        second.waist_radius = w0;
        second.wavefront_radius = R;
        // A plane wavefront puts the beam at its waist, so the radius equals the waist radius.
        if (R == 0.0) {
            w = second.beam_radius = w0;
        } else {
            const double b = pi * w0 / (k * R);
            const double c = b * w0;
            // Here c is the Rayleigh range over R. The wavefront radius is never shorter than
            // twice the Rayleigh range, so c above 0.5 in size has no real beam.
            const double q = 1.0 - 4.0 * c * c;
            if (q < 0.0) return msg_beam_not_real;
            const double s = std::sqrt(q);
            // For c = 0.4, q is 0.36 and s is 0.6, so the squared beam radii are 5 and 1.25 times
            // the squared waist. The wider beam is the main solution.
            w = std::sqrt((1.0 + s) / (2.0 * b * b));
            const double rad2 = (1.0 - s) / (2.0 * b * b);
            second.beam_radius = rad2 > tiny ? std::sqrt(rad2) : 0.0;
        }
        auto distance = [&](double radius) {
            if (std::fabs(R) <= tiny) return 0.0;
            const double a = k * R / (pi * radius * radius);
            return R / (a * a + 1.0);
        };
        z = distance(w);
        // A vanished second radius is kept out of the division and gets distance 0.
        second.waist_distance = second.beam_radius > tiny ? distance(second.beam_radius) : 0.0;
        if (second.beam_radius == 0.0) settings.two_solutions = 0;
        return 0;
    }
    case 6: {
        // Equals the squared Rayleigh range, so R must have the sign of z and be longer. For z =
        // 20 and R = 100 it is 1600, a range of 40.
        const double p = (R - z) * z;
        if (p <= 0.0) return msg_beam_not_real;
        w0 = std::pow(k * k * one_over_pi2 * p, 0.25);
        if (std::fabs(w0) > tiny) {
            const double a = k * z / (pi * w0 * w0);
            w = std::sqrt((a * a + 1.0) * w0 * w0);
        }
        return 0;
    }
    default: return msg_beam_not_real;
    }
}

int gaussian_beam_input_case(gaussian_beam_record& r, gaussian_beam_solution& second)
{
    const bool w = r.state[0], w0 = r.state[1], z = r.state[2], R = r.state[3];
    int c = 0;
    // The order of these tests settles input with more than two known values: waist radius and
    // waist distance win over the other pairs.
    if (w0 && z) c = 1;
    else if (w && R) c = 2;
    else if (w && w0) c = 3;
    else if (w && z) c = 4;
    else if (w0 && R) c = 5;
    else if (z && R) c = 6;
    if (c == 0) {
        settings.two_solutions = 0;
        return msg_beam_not_real;
    }
    // Three of the cases can have two beams. The flag is set before solving because the solver
    // clears it when the second beam vanishes.
    settings.two_solutions = (c == 3 || c == 4 || c == 5) ? 1 : 0;
    const int result = gaussian_beam_solve(c, r, second);
    if (result != 0) settings.two_solutions = 0;
    return result;
}

int gaussian_beam_to_last_surface(int two_solutions, const gaussian_beam_record& r,
                                  const gaussian_beam_solution& second)
{
    // Emptied first, so a run with one solution does not show the second beam of an earlier run.
    gaussian_beam_output[1] = gaussian_beam_solution{};
    const int image = lens.imsnbr;
    const int first = std::clamp(settings.first_surface, 0, image);
    const int last = std::clamp(settings.last_surface, 0, image);
    const int section = settings.section == 0 ? 0 : 1;
    const int wave = beam_wavelength_row();
    const double d = settings.offset;
    const double k0 = gaussian_beam_kappa0(r);
    const double d0 = surfaces[0].th;
    abcd m;
    const bool ahead = first <= last;
    // The surfaces between the two ends of the range, the image surface standing for the last
    // surface in front of it.
    const int low = std::min(first, last), high = std::max(first, last);
    // Covers the surfaces after the lower end up to the upper end: a range from 2 to 5 takes 3 to
    // 5. The spaces at both ends are added below as transfers.
    if (const int e = paraxial_system_matrix(
            section, wave, low + 1, high == image ? image - 1 : high, &m.A, &m.B, &m.C, &m.D);
        e != 0)
        return e;
    const double* N = paraxial_index_array;
    const double* T = paraxial_thickness_array;
    const double n1 = gaussian_beam_index(low), n2 = gaussian_beam_index(high);
    if (ahead) {
        // The offset is a real length and is divided by the index; the thickness array already
        // holds reduced lengths.
        double t_out = d / N[std::min(last, image - 1)];
        if (last == image && first < image) t_out += T[image - 1];
        double t_in = 0.0;
        if (first == 0)
            t_in = (object_at_infinity() || last == 0) ? 0.0 : d0 / gaussian_beam_index(0);
        else if (first < image - 1 && first != last) t_in = T[first];
        m.transfer_after(t_out);
        m.transfer_before(t_in);
    } else {
        // Carried back through the inverse: the transfers stand where the forward trip has them.
        double t_in;
        // The offset is taken off the first space, so undoing the matrix ends at distance d behind
        // the last surface rather than on it.
        if (last == 0) t_in = (object_at_infinity() ? -d : d0 - d) / gaussian_beam_index(0);
        else if (last == image - 1) t_in = -d / N[last];
        else t_in = T[last] - d / N[last];
        m.transfer_after(first == image ? T[image - 1] : 0.0);
        m.transfer_before(t_in);
    }
    const double n_out = ahead ? n2 : n1;
    auto carry = [&](double w0, double z, gaussian_beam_solution& out) {
        // Built with the vacuum term k0, which makes it a reduced range that fits the reduced
        // matrix.
        const double zr = pi * w0 * w0 / k0;
        // The matrix is set up from low to high, so the index of the given beam is n1 going ahead
        // and n2 going back.
        if (ahead) forward(m, zr, n1, n2, w0, z, &out.waist_radius, &out.waist_distance);
        else backward(m, zr, n2, n1, w0, z, &out.waist_radius, &out.waist_distance);
        complete_beam(out.waist_radius, out.waist_distance, k0 / n_out, &out.wavefront_radius,
                      &out.beam_radius);
    };
    carry(r.waist_radius, r.waist_distance, gaussian_beam_output[0]);
    if (two_solutions) carry(second.waist_radius, second.waist_distance, gaussian_beam_output[1]);
    return 0;
}

int gaussian_beam_steps(int solution, gaussian_beam_step* steps, int capacity, int* count)
{
    *count = 0;
    const gaussian_beam_record& r = gaussian_beam_current();
    const gaussian_beam_solution& second = gaussian_beam_solutions[settings.section == 0 ? 0 : 1];
    const int image = lens.imsnbr;
    const int section = settings.section == 0 ? 0 : 1;
    const int wave = beam_wavelength_row();
    const double d = settings.offset;
    const double k0 = gaussian_beam_kappa0(r);
    const double d0 = surfaces[0].th;
    const bool infinite = object_at_infinity();
    const double n0 = gaussian_beam_index(0);

    double w0 = solution == 0 ? r.waist_radius : second.waist_radius;
    double z = solution == 0 ? r.waist_distance : second.waist_distance;
    const int f = settings.first_surface;
    abcd m;
    // Matrix from surface 1 to the surface where the beam is given; an image number is cut to the
    // surface before it and the last gap added by hand.
    if (const int e = paraxial_system_matrix(section, wave, 1, std::min(f, image - 1), &m.A, &m.B,
                                             &m.C, &m.D);
        e != 0)
        return e;
    const double* N = paraxial_index_array;
    const double* P = paraxial_power_array;
    const double* T = paraxial_thickness_array;
    // The beam given at surface f, carried back to the object plane.
    if (f > 0) {
        if (f >= image) m.transfer_after(d / N[image - 1] + T[image - 1]);
        // An infinite object distance cannot be undone, so the beam then stays referred to the
        // first surface.
        if (!infinite) m.transfer_before(d0 / n0);
        const double zr = pi * w0 * w0 / k0;
        double w0b, zb;
        backward(m, zr, gaussian_beam_index(f), n0, w0, z, &w0b, &zb);
        w0 = w0b;
        z = zb;
    }
    auto push = [&](int s, double w0s, double zs, double n, double R_in) {
        // Rows beyond the capacity are dropped without an error; the table passes room for object
        // to image inclusive.
        if (*count >= capacity) return;
        gaussian_beam_step& st = steps[(*count)++];
        st.surface = s;
        st.w0 = w0s;
        st.z = zs;
        st.index = n;
        st.R_in = R_in;
        complete_beam(w0s, zs, k0 / n, &st.R, &st.w);
    };
    // Incident radius at a plane t beyond a beam (w0s, zs) in index n.
    auto incident = [&](double w0s, double zs, double n, double t) {
        // Distance left to the waist after travelling t. With Rayleigh range 40, z = 50 and t = 30
        // it is 20, b is 2 and the radius 100. At the waist itself 0 stands for a plane wavefront.
        const double dz = zs - t;
        if (std::fabs(dz) <= tiny) return 0.0;
        const double b = pi * w0s * w0s / ((k0 / n) * dz);
        return (b * b + 1.0) * dz;
    };
    double R_object = 0.0, w_object = 0.0;
    complete_beam(w0, z, k0 / n0, &R_object, &w_object);
    push(0, w0, z, n0, R_object);
    // With an infinite object the object row and surface 1 share one reference plane, so the
    // radius is carried over unchanged.
    double R_in = infinite ? R_object : incident(w0, z, n0, d0);

    abcd run;
    if (!infinite) run.transfer_before(d0 / n0);
    // Fixed for the whole loop: each row is worked out from the object beam with the matrix
    // gathered so far, not from the row before.
    const double zr = pi * w0 * w0 / k0;
    paraxial_transfer_state transfer;
    for (int s = 1; s <= image; s++) {
        // The jump can pass the image, hence the second test before the arrays are read.
        s = follow_skip_links(s);
        if (s > image) break;
        double n;
        if (s < image) {
            // Refraction adds power times height to w, so the first matrix row is added into the
            // second. It comes before the beam is evaluated, which gives the beam behind the
            // surface.
            run.C += run.A * P[s];
            run.D += run.B * P[s];
            n = gaussian_beam_index(s);
        } else {
            run.transfer_after(d / N[image - 1] + T[image - 1]);
            n = gaussian_beam_index(image - 1);
        }
        double w0s, zs;
        forward(run, zr, n0, n, w0, z, &w0s, &zs);
        push(s, w0s, zs, n, R_in);
        if (s < image) {
            // Turns the reduced thickness back into a real length, as the incident radius works
            // with real distances.
            double t = T[s] * N[s];
            // The image row lies at the offset plane, so the offset belongs to the last gap here
            // as well.
            if (s == image - 1) t += d;
            // A negative length in a space of negative index is taken by its size.
            if (t < 0.0 && N[s] < 0.0) t = -t;
            R_in = incident(w0s, zs, n, t);
        }
        // The last gap is left out because the image step adds it together with the offset;
        // counting it here would apply it twice.
        if (s < image - 1)
            paraxial_transfer_step(section, wave, s, transfer, run.A, run.B, run.C, run.D);
    }
    return 0;
}

int gaussian_beam_table()
{
    const gaussian_beam_record& r = gaussian_beam_current();
    const double k0 = gaussian_beam_kappa0(r);
    const bool infinite = object_at_infinity();
    const int solutions = settings.two_solutions ? 2 : 1;
    // Surfaces 0 to the image give imsnbr + 1 rows, the most that one solution can fill.
    std::vector<gaussian_beam_step> steps(static_cast<size_t>(lens.imsnbr) + 1);

    print_message(settings.section == 0 ? msg_gaussian_beam_section : msg_gaussian_beam_y_section);
    print_message(msg_gaussian_beam_wavelength);
    print_real(wavelengths[beam_wavelength_row()].wavelength);
    print_message(msg_gaussian_beam_m2);
    print_real(r.m2);
    print_newline();
    if (solutions == 2) print_message(msg_two_beams_fit_input);
    print_message(msg_srf_beam_rad_divergence);
    for (int sol = 0; sol < solutions; sol++) {
        int count = 0;
        // An error ends the command after the heading has been printed.
        if (const int e =
                gaussian_beam_steps(sol, steps.data(), static_cast<int>(steps.size()), &count);
            e != 0)
            return e;
        if (sol == 1) {
            print_message(msg_gaussian_beam_second_beam);
            print_message(msg_srf_beam_rad_divergence);
        }
        for (int i = 0; i < count; i++) {
            const gaussian_beam_step& st = steps[i];
            const double k = k0 / st.index;
            if (i == 0) {
                // The object row: its incident radius is the beam's own.
                if (infinite) print_message(msg_inf);
                else print_formatted("%3d ", 0);
            } else {
                // A new element after air starts with a blank line.
                const surface_record& prev = surfaces[st.surface - 1];
                // Looks at the surface numbered one lower, even if that one was skipped in the
                // table; a surface without index data counts as air.
                if (prev.rn ? prev.rn[0] == 1.0 : true) print_newline();
                print_formatted("%3d ", st.surface);
            }
            // The order of these calls is the column order of the heading: beam radius,
            // divergence, waist, distance, the two wavefront radii and the Rayleigh range.
            echo_double(st.w);
            echo_double(divergence(st.w0, k));
            echo_double(st.w0);
            echo_double(st.z);
            echo_double(i == 0 ? st.R : st.R_in);
            echo_double(st.R);
            echo_double_end(rayleigh(st.w0, k));
        }
        // Inside the loop, so with two solutions the note follows both tables.
        if (std::fabs(settings.offset) > tiny) {
            print_message(msg_offset_behind_last_surface);
            print_real(settings.offset);
            print_newline();
        }
    }
    return 0;
}
