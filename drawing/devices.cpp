// The polyline primitives on the three devices and the number texts of the CAD files.
#include "drawing/devices.h"

#include <cerrno>
#include <cmath>

#include "drawing/drawing_state.h"
#include "drawing/dxf_writer.h"
#include "drawing/iges_writer.h"
#include "drawing/point_store.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/rotation.h"
#include "output/graphics_context.h"

// Sends the same begin, next, end sequence of points to a screen window, a DXF file or the IGES
// point store, picking the branch from drawing.device_kind at each call. A caller begins a
// polyline, adds points and ends it, while device keeps the open flag between calls. Screen and
// DXF points pass through device.device_point, projected where the view asks for it, but IGES
// points are stored as global coordinates in point_store. Text for the files is formatted here and
// written line by line by cad_write_line, which counts failures instead of stopping the export.
drawing_device_state device;

namespace {

// With no drawing conditions record the mode is 0, so DXF vertices then stay in global
// coordinates.
int projection_mode()
{
    const drawing_conditions_record* dc = lens.drawing_conditions;
    return dc ? dc->dlcv : 0;
}

void project(const double* p, double* out) { mat3_mul_vec(p, drawing.view_matrix, out); }

// The point a DXF vertex carries: global (mode 0) or rotated by the view (1, and 2 with z 0).
void dxf_point(const double* p)
{
    const int mode = projection_mode();
    if (mode == 0) {
        for (int k = 0; k < 3; ++k) device.device_point[k] = p[k];
    } else {
        project(p, device.device_point);
        if (mode == 2) device.device_point[2] = 0;
    }
}

void screen_point(const double* p, bool draw)
{
    if (drawing.view_type == view_kind::unprojected) {
        for (int k = 0; k < 3; ++k) device.device_point[k] = p[k];
    } else {
        project(p, device.device_point);
    }
    if (draw) gr_draw(device.device_point[0], device.device_point[1]);
    else gr_move(device.device_point[0], device.device_point[1]);
}

// Needs iges_room() to have been true, as the index is not checked here. A polyline starting at
// index 5 stores {5, 5, 0, layer} and its next point {0, 6, 0, layer}. The count advances only
// when the record exists, so a point without one is overwritten by the next.
void iges_store(const double* p, bool first)
{
    point_store_record& ps = point_store;
    const int i = ps.point_count;
    for (int k = 0; k < 3; ++k) ps.points[i][k] = p[k];
    point_record* r = iges_polyline_record(i);
    if (!r) return;
    *r = point_record{{first ? i : 0, i, 0, device.dxf_layer}};
    ++ps.point_count;
}

bool iges_room() { return point_store.points && point_store.point_count < point_store.point_limit; }

}  // namespace

void device_begin_polyline(const double* p)
{
    switch (drawing.device_kind) {
    case device_kind::dxf:
        if (device.polyline_open) dxf_device(dxf_op::close_polyline);
        dxf_point(p);
        dxf_polyline_start();
        device.polyline_open = true;
        device.vertex_count = 1;
        break;
    case device_kind::iges:
        // With no room the call does nothing, and device_next_point drops the points that follow
        // by the same test.
        if (!iges_room()) return;
        if (device.polyline_open) iges_polyline_close();
        iges_store(p, true);
        device.polyline_open = true;
        break;
    default: screen_point(p, false); break;
    }
}

void device_next_point(const double* p)
{
    switch (drawing.device_kind) {
    case device_kind::dxf:
        dxf_point(p);
        dxf_vertex();
        ++device.vertex_count;
        break;
    case device_kind::iges:
        if (iges_room()) iges_store(p, false);
        break;
    default: screen_point(p, true); break;
    }
}

void device_end_polyline()
{
    switch (drawing.device_kind) {
    case device_kind::dxf: dxf_device(dxf_op::close_polyline); break;
    case device_kind::iges: iges_polyline_close(); break;
    default: gr_update(0); break;
    }
}

void iges_polyline_close()
{
    // Both a new begin and an end come here, so a polyline already closed must not be marked
    // again.
    if (!device.polyline_open) return;
    if (point_store.records && point_store.point_count > 0)
        if (point_record* r = iges_polyline_record(point_store.point_count - 1)) r->w[0] = -1;
    device.polyline_open = false;
}

void device_arrow(const double* to, const double* from, double size)
{
    if (drawing.device_kind >= device_kind::dxf || drawing.view_type == view_kind::unprojected)
        return;
    double t[3], f[3];
    project(to, t);
    project(from, f);
    for (int k = 0; k < 3; ++k) device.device_point[k] = t[k];
    const double dx = t[0] - f[0], dy = t[1] - f[1];
    if (!(std::fabs(dx) > 1e-6 && std::fabs(dy) > 1e-6)) return;
    const double mx = (t[0] + f[0]) / 2, my = (t[1] + f[1]) / 2;
    // Adding pi turns the direction back towards from, and the barbs lie 30 degrees to either
    // side. From (0,0) to (10,10) the angle is 225 degrees, so the barbs leave the middle (5,5) at
    // 195 and 255 degrees.
    const double a = std::atan2(dy, dx) + M_PI;
    for (double side : {-M_PI / 6, M_PI / 6}) {
        gr_move(mx + size * std::cos(a + side), my + size * std::sin(a + side));
        gr_draw(mx, my);
    }
    // Puts the pen back on the end of the segment; without it the next gr_draw of the ray would
    // start at the arrow's middle.
    gr_move(t[0], t[1]);
}

void cad_write_line(const char* text)
{
    if (!device.cad_file) return;
    // The || skips the CR LF once the text has failed, so a lost line counts once.
    if (std::fputs(text, device.cad_file) < 0 || std::fputs("\r\n", device.cad_file) < 0) {
        if (device.write_errors++ == 0) device.write_errno = errno;
    }
}

void dxf_int_field(int v) { cad_write_line(int_to_text(v).c_str()); }

void dxf_real_field(double v)
{
    cad_write_line(std::fabs(v) < 1e-40 || !std::isfinite(v) ? "0.0" : real_to_text(v).c_str());
}

void dxf_comment(const char* text)
{
    cad_write_line("999");
    cad_write_line(text);
}

std::string int_to_text(int v) { return std::to_string(v); }

// Adds half a unit of the k-th decimal, so that cutting the digits off afterwards rounds: k 12
// adds 5e-13. A k outside 0..18 leaves x as it is.
double add_rounding_term(double x, int k)
{
    if (k < 0 || k > 18) return x;
    return x + 0.5 * std::pow(10.0, -k);
}

std::string real_to_text(double v)
{
    if (!std::isfinite(v)) v = 0;  // nothing that is not a number reaches a file
    if (std::fabs(v) < 1e-40) v = 0;
    std::string out(1, v < 0 ? '-' : ' ');
    // The six powers below can reach an exponent of 63 at most; the cap at 1e40 stays well inside
    // that and keeps the exponent at two digits.
    const double a = std::min(std::fabs(v), 1e40);
    // decimal exponent and mantissa, one power of ten at a time
    double m = a;
    int e = 0;
    // Builds e bit by bit, doubling it before each test. 1234.5 passes 1e2 and 1e1, so e goes 1,
    // 2, 3 and m ends at 1.2345; 0.002 is multiplied by the same two and gives -3 and 2.
    for (double p : {1e32, 1e16, 1e8, 1e4, 1e2, 1e1}) {
        e *= 2;
        if (a > 0 && a < 1) {
            if (m * p < 10) {
                m *= p;
                --e;
            }
        } else if (m >= p) {
            m /= p;
            ++e;
        }
    }
    // Returns the remainder already scaled for the next digit, so a second call carries on behind
    // the point. The clamp keeps a carry or a rounding error from producing a character that is no
    // digit.
    auto digits = [&out](double x, int count) {
        for (int i = 0; i < count; ++i) {
            int d = int(x);
            if (d > 9) d = 9;
            if (d < 0) d = 0;
            out += char('0' + d);
            x = (x - d) * 10;
        }
        return x;
    };
    const bool fixed = e >= -3 && e <= 4;
    if (fixed) {
        // From 1 up, e + 1 digits stand before the point and 12 - e behind it, 13 together: 1234.5
        // has e 3, hence 4 and 9. Below 1 the digits come from a itself, with one 0 before the
        // point.
        const int f = 12 - std::max(e, 0);
        double x = add_rounding_term(a > 0 && a < 1 ? a : m, 12);
        if (int(x) > 9 && e < 4) {
            ++e;
            x *= 0.1;
        }
        x = digits(x, std::max(e, 0) + 1);
        out += '.';
        digits(x, f);
    } else {
        double x = add_rounding_term(m, 12);
        if (int(x) > 9) {
            x *= 0.1;
            ++e;
        }
        x = digits(x, 1);
        out += '.';
        digits(x, 12);
    }
    while (out.back() == '0') out.pop_back();
    // The point has stopped the stripping of zeros, so 100 keeps its own and loses just the point
    // here.
    if (out.back() == '.') out.pop_back();
    if (!fixed) {
        char tail[16];  // room for any int exponent, which keeps the compiler's check quiet
        // 1.5e-7 ends as a blank and 1.5E-07.
        std::snprintf(tail, sizeof tail, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
        out += tail;
    }
    return out;
}
