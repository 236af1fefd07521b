// The parameter texts of the matrix, arc, conic and spline entities of a surface profile.
#include "drawing/iges_curves.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lens/special_data.h"
#include "lens/surface_record.h"

namespace {

// Record kinds are negative, and an odd one marks a y-z profile: -5 gives 5 % 2 == 1. The sign is
// turned first because the remainder of a negative number is not positive in C++, so -5 % 2 would
// be -1.
bool odd_kind(int kind) { return (-kind) % 2 == 1; }

// The sag of height h on a sphere of curvature c; the centre's distance r beyond the hemisphere.
double sphere_sag(double c, double r, double h)
{
    // For c = 0.1 and h = 6, q is 0.64 and the sag 3.6 / 1.8 = 2. The form never divides by c, so
    // a plane (c = 0) simply gives 0.
    const double q = 1 - c * c * h * h;
    return q > 0 ? c * h * h / (1 + std::sqrt(q)) : r;
}

double conic_sag(double c, double k, double h)
{
    // k is 1 + cc. Where the root does not exist the result is the formula with the root taken as
    // 0, which keeps the end point finite.
    const double q = 1 - k * c * c * h * h;
    return q > 0 ? c * h * h / (1 + std::sqrt(q)) : c * h * h;
}

// The ends of an arc from the axis to the edge point (s, h): IGES arcs run counter-clockwise,
// so the order depends on the side of the centre and on the half.
void arc_ends(bool centre_positive, double s, double h, profile_half half, double* out)
{
    // Seen from a centre at (10, 0) the vertex lies at 180 degrees and the edge point (2, 6) at
    // about 143, so the counter-clockwise arc starts at the edge. Changing the half or the side of
    // the centre swaps the ends; changing both restores them.
    const bool edge_first = (half == profile_half::positive) == centre_positive;
    const double edge[2] = {s, h}, axis[2] = {0, 0};
    const double* a = edge_first ? edge : axis;
    const double* b = edge_first ? axis : edge;
    out[0] = a[0], out[1] = a[1], out[2] = b[0], out[3] = b[1];
}

}  // namespace

std::string iges_number(double v)
{
    // %E prints infinity and NaN without an exponent, and the search for 'E' below would then
    // return null.
    if (!std::isfinite(v)) v = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.6E", v);
    // the mantissa as the C library writes it, the exponent in three digits
    char* e = std::strchr(text, 'E');
    const int exponent = std::atoi(e + 1);
    // 25.4 becomes 2.540000E+001. A number so takes at most 14 characters, and four of them with
    // their separators (60) fit the 65 columns of parameter text on a line.
    std::snprintf(e, sizeof text - std::size_t(e - text), "E%c%03d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return text;
}

void iges_value_lines(std::vector<std::string>& lines, std::string head,
                      const std::vector<double>& values, int per_line)
{
    std::string line = std::move(head);
    int on_line = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += iges_number(values[i]);
        line += i + 1 == values.size() ? ";" : ",";
        if (++on_line == per_line || i + 1 == values.size()) {
            lines.push_back(line);
            line.clear();
            on_line = 0;
        }
    }
    // The loop flushes after the last value, so text is left here only when values is empty; the
    // head then goes out as it stands, without a ";".
    if (!line.empty()) lines.push_back(line);
}

std::vector<profile_half> profile_halves(int kind, bool both)
{
    if (both) return {profile_half::positive, profile_half::negative};
    return {odd_kind(kind) ? profile_half::negative : profile_half::positive};
}

std::vector<std::string> iges_matrix_lines(const surface_record& s, int kind)
{
    double m[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = s.frame_rotated || j == 3 ? s.global_frame[i][j] : double(i == j);
    const bool spline = kind == -5 || kind == -6;
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        double row[4];
        // Spline points are given in the surface's own x, y, z. Arcs and conics have the sag as
        // first and the height as second coordinate, so their columns become (z, y, -x) or (z, x,
        // y), both right-handed. With an identity frame the y-z point (2, 6) lands at y = 6, z =
        // 2.
        if (spline) row[0] = m[i][0], row[1] = m[i][1], row[2] = m[i][2];
        else if (odd_kind(kind)) row[0] = m[i][2], row[1] = m[i][1], row[2] = -m[i][0];
        else row[0] = m[i][2], row[1] = m[i][0], row[2] = m[i][1];
        row[3] = m[i][3];
        std::string line = i == 0 ? "124," : "";
        for (int k = 0; k < 4; ++k) line += iges_number(row[k]) + (i == 2 && k == 3 ? ";" : ",");
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> iges_arc_lines(double c, double h, profile_half half)
{
    double r = 0;
    // A plane is written as an arc of huge radius, since an arc needs a finite centre; the sign
    // still decides the order of the ends.
    if (std::fabs(c) < 1e-40) r = c >= 0 ? 1e40 : -1e40;
    else r = 1 / c;
    double ends[4];
    arc_ends(r >= 0, sphere_sag(c, r, h), h, half, ends);
    return {"100," + iges_number(0) + ",", iges_number(r) + "," + iges_number(0) + ",",
            iges_number(ends[0]) + "," + iges_number(ends[1]) + ",",
            iges_number(ends[2]) + "," + iges_number(ends[3]) + ";"};
}

int iges_conic_form(double cc)
{
    // Next to -1 doubles lie far wider apart than 1e-40, so only cc equal to -1 counts as a
    // parabola.
    if (std::fabs(cc + 1) < 1e-40) return 3;
    return cc >= -1 ? 1 : 2;
}

std::vector<std::string> iges_conic_lines(double c, double cc, double h, profile_half half,
                                          int* form)
{
    const double k = 1 + cc;
    *form = iges_conic_form(cc);
    double ends[4];
    arc_ends(c >= 0, conic_sag(c, k, h), h, half, ends);
    const std::string n0 = iges_number(0);
    // The coefficients state k c s^2 + c h^2 - 2 s = 0 for sag s and height h. With k = 1 and c =
    // 0.1 the point (2, 6) gives 0.4 + 3.6 - 4 = 0.
    return {"104," + iges_number(k * c) + "," + n0 + "," + iges_number(c) + ",",
            iges_number(-2) + "," + n0 + "," + n0 + "," + n0 + ",",
            iges_number(ends[0]) + "," + iges_number(ends[1]) + ",",
            iges_number(ends[2]) + "," + iges_number(ends[3]) + ";"};
}

int iges_spline_segments(const double* x, int n, double h)
{
    const double a = std::fabs(h);
    if (n < 2) return 0;
    // Knots 0, 5, 10, 15 and h = 7 give 2 segments, so the curve runs on to the knot at 10 and
    // does not stop at h. A height of 0, or one at or beyond the last knot, yields all n - 1
    // segments.
    if (a < x[n - 1])
        for (int k = n - 1; k >= 1; --k)
            if (x[k - 1] < a && a <= x[k]) return k;
    return n - 1;
}

// The mirror half runs along the same increasing breakpoints with the moving coordinate
// negated: IGES asks for increasing breakpoints.
std::vector<std::string> iges_spline_lines(const surface_record& s, int kind, double h,
                                           profile_half half)
{
    const spline_record* sp = s.spline;
    // An empty result makes the caller leave this curve out.
    if (!sp || sp->point_count < 2 || !sp->sh || !sp->ss || !sp->curvature || !sp->sag) return {};
    const int n = sp->point_count;
    const double *x = sp->sh, *y = sp->sag, *slope = sp->ss, *M = sp->curvature;
    const int N = iges_spline_segments(x, n, h);
    const double sign = half == profile_half::positive ? 1 : -1;
    const bool moving_x = !odd_kind(kind);
    std::vector<std::string> lines = {"112,3,2,3," + std::to_string(N) + ","};
    std::vector<double> breaks(x, x + N + 1);
    // the breakpoint lines: four values each, the last one closing with "," as well
    std::string line;
    for (int i = 0; i <= N; ++i) {
        line += iges_number(breaks[std::size_t(i)]) + ",";
        if (i % 4 == 3 || i == N) {
            lines.push_back(line);
            line.clear();
        }
    }
    // The cubic term of segment i, from second derivatives M that change linearly between knots;
    // coinciding knots give 0 instead of a division by zero.
    auto D = [&](int i) {
        const double hi = x[i + 1] - x[i];
        return std::fabs(hi) < 1e-40 ? 0.0 : (M[i + 1] - M[i]) / (6 * hi);
    };
    auto three = [&](const double moving[4], const double z[4], bool last) {
        const double zero[4] = {0, 0, 0, 0};
        const double* rows[3] = {moving_x ? moving : zero, moving_x ? zero : moving, z};
        for (int r = 0; r < 3; ++r) {
            std::string t;
            for (int k = 0; k < 4; ++k)
                t += iges_number(rows[r][k]) + (last && r == 2 && k == 3 ? ";" : ",");
            lines.push_back(t);
        }
    };
    for (int i = 0; i < N; ++i) {
        const double hi = x[i + 1] - x[i];
        // The slope at the left knot, taken back from the one at the right knot by the integral of
        // M over the segment. With slope 0.5, M of 0.1 and 0.3 and hi = 2, B is 0.5 - 0.4 = 0.1.
        const double B = slope[i + 1] - (M[i + 1] + M[i]) * hi / 2;
        const double moving[4] = {sign * x[i], sign, 0, 0};
        const double z[4] = {y[i], B, M[i] / 2, D(i)};
        three(moving, z, false);
    }
    // After the segments the entity ends with the values at the last breakpoint: position, slope,
    // half the second derivative and a sixth of the third. The third is constant on a segment, so
    // D(N - 1) serves again.
    const double moving[4] = {sign * x[N], sign, 0, 0};
    const double z[4] = {y[N], slope[N], M[N] / 2, N > 0 ? D(N - 1) : 0.0};
    three(moving, z, true);
    return lines;
}
