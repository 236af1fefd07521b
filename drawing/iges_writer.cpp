// The IGES device: the Start and Global sections, the entities of the point store and the
// Terminate line. The entities are planned first (type, form, matrix, level, status and their
// Parameter texts), so that the Directory and the Parameter sections agree by construction.
#include "drawing/iges_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/iges_curves.h"
#include "drawing/point_store.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"
#include "raytrace/geometry/global_coords.h"
#include "raytrace/geometry/sag_normal.h"

std::string iges_file_name;

namespace {

// The default behind iges_local_time. On false the contents of *out must not be used.
bool clock_local_time(std::tm* out)
{
    const std::time_t now = std::time(nullptr);
    return now != std::time_t(-1) && localtime_r(&now, out) != nullptr;
}

// Records of the polyline points stored while the records of the store hold faces.
struct polyline_list {
    // Indexed by the same row numbers as the point store, whose points still supply the
    // coordinates. Allocated on first use and owned by side_list until iges_polyline_list_free.
    point_record* records = nullptr;
    int first_row = -1;  // the first row stored in it; -1 while empty
};
polyline_list side_list;

// Decides both where polyline records are stored and where the end of the file looks for them, so
// the view type must not cross this limit while a file is being built.
bool faces_in_store() { return drawing.view_type >= view_kind::unprojected; }

// One 80-column record: the text in columns 1 to 72 (blank-padded, cut at 72), the section
// letter and the sequence number.
void put_record(std::string_view text, char section, int number)
{
    // Cutting and padding to exactly 72 keeps the section letter in column 73; the seven digits
    // after it end the record at column 80.
    std::string line(text.substr(0, std::min<std::size_t>(text.size(), 72)));
    line.resize(72, ' ');
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%07d", section, number);
    line += tail;
    cad_write_line(line.c_str());
}

// Removes trailing blanks only; text must not be null.
std::string trimmed(const char* text)
{
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A text blank-padded or cut to n characters.
std::string fixed_width(std::string s, std::size_t n)
{
    s.resize(n, ' ');
    return s;
}

std::string field8(int v)
{
    char t[16];
    std::snprintf(t, sizeof t, "%8d", v);
    return t;
}

// An entity waiting to be written. matrix is the directory number of its 124 entity, or 0 for
// none, and the number of texts in params is also its Parameter line count.
struct entity {
    int type = 0, form = 0, matrix = 0, level = 0;
    const char* status = "00000000";
    std::vector<std::string> params;
};

// Each entity fills two Directory lines, so the numbers run 1, 3, 5 and follow from the position
// in the list. Other entities store these numbers, so nothing may be reordered or removed once it
// has been added.
struct entity_plan {
    std::vector<entity> list;
    int next_d() const { return 2 * int(list.size()) + 1; }
    int add(entity e)
    {
        const int d = next_d();
        list.push_back(std::move(e));
        return d;
    }
};

// The tolerance is absolute and applies to each coordinate separately, whatever the size of the
// lens.
bool same_point(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) <= 1e-12 && std::fabs(a[1] - b[1]) <= 1e-12 &&
           std::fabs(a[2] - b[2]) <= 1e-12;
}

// The returned directory number goes into the member list of the composite. The status marks the
// line as physically dependent on it.
int add_line(entity_plan& plan, const double* a, const double* b, int level)
{
    entity e;
    e.type = 110;
    e.level = level;
    e.status = "00010000";
    iges_value_lines(e.params, "110,", {a[0], a[1], a[2], b[0], b[1], b[2]}, 3);
    return plan.add(std::move(e));
}

void add_composite(entity_plan& plan, const std::vector<int>& members, int level)
{
    entity e;
    e.type = 102;
    e.level = level;
    e.status = "00000001";
    std::string text = "102," + std::to_string(members.size()) + ",";
    for (int d : members) {
        text += std::to_string(d) + ",";
        // A line is closed once it exceeds 57 characters: up to 57, another member of seven digits
        // and its comma still fit into 65 columns.
        if (text.size() > 57) {
            e.params.push_back(text);
            text.clear();
        }
    }
    if (!text.empty()) e.params.push_back(text);
    // Every line so far ends in a comma, and the last one must end the entity instead. Members 1,
    // 3, 5 give "102,3,1,3,5;".
    e.params.back().back() = ';';
    plan.add(std::move(e));
}

// The lines and composites of the polyline points among rows first .. end - 1. A line of
// zero length is not written, and a polyline left without lines gets no composite.
void plan_polylines(entity_plan& plan, const point_record* records, int first, int end,
                    void (*profile)(entity_plan&, int row))
{
    // Coordinates come from the point store even when records is the side list, since both use the
    // same row numbers.
    const point_store_record& ps = point_store;
    int previous = -1;
    std::vector<int> members;
    for (int i = first; i < end; ++i) {
        const point_record& r = records[i];
        // A reserved row is passed over without breaking the polyline, while any other negative
        // kind below ends it.
        if (r.w[1] == point_kind::reserved) continue;
        if (r.w[1] < 0) {
            if (profile) profile(plan, i);
            previous = -1;
            continue;
        }
        if (r.w[0] == i) {  // the start of a polyline
            previous = i;
            members.clear();
            continue;
        }
        if (previous >= 0 && !same_point(ps.points[previous], ps.points[i]))
            members.push_back(add_line(plan, ps.points[previous], ps.points[i], r.w[3]));
        // Moves on even when the line was dropped; the next line then starts at the later of the
        // two coinciding points.
        previous = i;
        if (r.w[0] == -1) {
            if (!members.empty()) add_composite(plan, members, r.w[3]);
            members.clear();
            previous = -1;
        }
    }
}

// The matrix and the curves of a profile record.
void plan_profile(entity_plan& plan, int row)
{
    const point_record& r = point_store.records[row];
    const double* p = point_store.points[row];
    // For a profile record the point row holds no position: p[0] and p[1] are the edge heights of
    // the two halves, and p[2] >= 0 asks for both.
    const int kind = r.w[1], s = r.w[2];
    // The surface number is checked before it indexes surfaces; imsnbr itself is still valid.
    if (kind < point_kind::spline_xz || s < 0 || s > lens.imsnbr) return;
    const surface_record& sr = surfaces[s];
    // Curves are collected before anything enters the plan, so a spline surface without usable
    // data leaves no matrix behind that nothing refers to.
    std::vector<entity> curves;
    for (profile_half half : profile_halves(kind, p[2] >= 0)) {
        const double h = half == profile_half::positive ? p[0] : p[1];
        entity e;
        e.level = r.w[3];
        e.status = "00000001";
        if (kind == point_kind::sphere_yz || kind == point_kind::sphere_xz) {
            e.type = 100;
            e.params = iges_arc_lines(sr.cv, h, half);
        } else if (kind == point_kind::conic_yz || kind == point_kind::conic_xz) {
            e.type = 104;
            e.params = iges_conic_lines(sr.cv, sr.cc, h, half, &e.form);
        } else {
            e.type = 112;
            e.params = iges_spline_lines(sr, kind, h, half);
        }
        if (!e.params.empty()) curves.push_back(std::move(e));
    }
    if (curves.empty()) return;
    entity m;
    m.type = 124;
    m.level = r.w[3];
    m.status = "00010000";
    m.params = iges_matrix_lines(sr, kind);
    // The matrix goes in first because its directory number must be known to the curves that are
    // placed by it.
    const int d = plan.add(std::move(m));
    for (entity& e : curves) {
        e.matrix = d;
        plan.add(std::move(e));
    }
}

// Per face a matrix (the identity) and a closed curve through its corners back to the first.
void plan_faces(entity_plan& plan)
{
    const point_store_record& ps = point_store;
    // In this mode the first face_count records are faces, whose w[0] to w[3] are the point rows
    // of the corners. The rows can carry a sign, which is dropped before indexing.
    for (int k = 0; k < ps.face_count; ++k) {
        const point_record& f = ps.records[k];
        entity m;
        m.type = 124;
        m.level = device.dxf_layer;
        // the rows (R11 R12 R13 T1) ... over four lines: three values, then four, four, one
        const std::string one = iges_number(1), zero = iges_number(0);
        m.params = {"124," + one + "," + zero + "," + zero + ",",
                    zero + "," + zero + "," + one + "," + zero + ",",
                    zero + "," + zero + "," + zero + "," + one + ",", zero + ";"};
        const int d = plan.add(std::move(m));
        // A triangle repeats its third corner as the fourth.
        const bool triangle = std::abs(f.w[2]) == std::abs(f.w[3]);
        const int corners = triangle ? 3 : 4;
        std::vector<double> values;
        // The modulo brings the first corner back at the end, so a triangle yields 4 points and a
        // quadrilateral 5.
        for (int c = 0; c <= corners; ++c) {
            const double* p = ps.points[std::abs(f.w[c % corners])];
            values.insert(values.end(), p, p + 3);
        }
        entity e;
        e.type = 106;
        e.form = 63;
        e.matrix = d;
        e.level = device.dxf_layer;
        // "106,2,N," and three values on the first line, then four a line
        std::vector<std::string> lines;
        // The first point shares a line with the head. The remaining 9 values of a triangle then
        // break as 4, 4, 1, and the 12 of a quadrilateral as 4, 4, 4.
        std::vector<double> first(values.begin(), values.begin() + 3),
            rest(values.begin() + 3, values.end());
        std::string head = "106,2," + std::to_string(corners + 1) + ",";
        for (double v : first) head += iges_number(v) + ",";
        e.params.push_back(head);
        iges_value_lines(e.params, "", rest, 4);
        plan.add(std::move(e));
    }
}

// The largest absolute coordinate of the stored rows and of the rims of spline surfaces.
double largest_coordinate()
{
    // Starting above zero keeps the result positive even when nothing finite is stored.
    double m = 1e-40;
    const point_store_record& ps = point_store;
    for (int i = 0; ps.points && i < ps.point_count; ++i)
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(ps.points[i][k])) m = std::max(m, std::fabs(ps.points[i][k]));
    // The stored row of a profile holds heights and not positions, so the rim of each spline
    // surface is worked out here: the point at height ap with its sag, taken to global
    // coordinates.
    for (int s = 0; surfaces && s <= lens.imsnbr; ++s) {
        const surface_record& r = surfaces[s];
        if (r.srftyp != surface_type::spline) continue;
        sag_normal_result sn{};
        surface_sag_normal(&r, 0, r.ap, &sn);
        const double local[3] = {0, r.ap, sn.z};
        double g[3];
        surface_point_to_global(local, &r, g);
        for (double v : g)
            if (std::isfinite(v)) m = std::max(m, std::fabs(v));
    }
    return m;
}

void write_entities(const entity_plan& plan)
{
    // The first Parameter line of the entity at hand. Entities with 2 and 1 lines get the pointers
    // 1 and 3.
    int p = 1;
    for (std::size_t k = 0; k < plan.list.size(); ++k) {
        const entity& e = plan.list[k];
        const int d = int(2 * k + 1);
        std::string first = field8(e.type) + field8(p) + field8(0) + field8(1) + field8(e.level) +
                            std::string(8, ' ') +
                            (e.matrix ? field8(e.matrix) : std::string(8, ' ')) +
                            std::string(8, ' ') + e.status;
        put_record(first, 'D', d);
        std::string second = field8(e.type) + std::string(16, ' ') + field8(int(e.params.size())) +
                             (e.form ? field8(e.form) : std::string(8, ' '));
        put_record(second, 'D', d + 1);
        p += int(e.params.size());
    }
    // The second pass starts again at 1 and takes the same order, which is what makes the line
    // numbers match the pointers written above.
    p = 1;
    for (std::size_t k = 0; k < plan.list.size(); ++k) {
        const int d = int(2 * k + 1);
        for (const std::string& text : plan.list[k].params) {
            char tail[24];
            // The text fills columns 1 to 65, the entity's directory number 66 to 72, and the
            // section letter with its number 73 to 80. Longer text would be cut, so the planners
            // have to break their lines in time.
            std::snprintf(tail, sizeof tail, "%7dP%07d", d, p++);
            cad_write_line((fixed_width(text, 65) + tail).c_str());
        }
    }
    char terminate[96];
    // The counts for S and G are fixed at five, so adding or removing a Start or Global line means
    // changing them here. p is one past the last Parameter line by now. The 40 blanks bring the T
    // to column 73.
    std::snprintf(terminate, sizeof terminate, "S0000005G0000005D%07dP%07d%40sT0000001",
                  int(2 * plan.list.size()), p - 1, "");
    cad_write_line(terminate);
}

// Writes only the first two Global lines. The others wait for the end of the file, because the
// largest coordinate is not known before the points are stored.
void write_start_and_global()
{
    const std::string title = trimmed(lens.lens_title);
    put_record("VESK Optical Design Program IGES Output, Version 6.03", 'S', 1);
    put_record("Lens ID: ", 'S', 2);
    put_record(title, 'S', 3);
    put_record("Designer:  " + trimmed(lens.designer_name), 'S', 4);
    put_record("mm per LENS UNIT (1=mm, 25.4=inches, etc.):  " + real_to_text(lens.uni), 'S', 5);
    const std::string name = iges_file_name.size() > 20
                                 ? iges_file_name.substr(iges_file_name.size() - 20)
                                 : iges_file_name;
    // The count before H must match the characters that follow, so the title is padded or cut to
    // exactly 40, and the file name below to 20.
    const std::string title40 = fixed_width(title, 40);
    put_record(",,40H" + title40 + ",20H" + fixed_width(name, 20) + ",", 'G', 1);
    put_record("17HQUENLOR VESK-6.05,9HVESK-6.05,32,38,6,99,15, ", 'G', 2);
}

// Global lines 3 and 4. Line 3 ends after the field that still fits into 72 columns; what
// does not fit (with the units that are named, "3,5HLENSM,") opens line 4 before the date.
void write_global_3_4(const std::string& g3)
{
    std::string line3 = g3, carried;
    if (line3.size() > 72) {
        const std::size_t cut = line3.rfind(',', 71);
        carried = line3.substr(cut + 1);
        line3.resize(cut + 1);
    }
    put_record(line3, 'G', 3);
    std::tm t{};
    // A null hook or a failing clock passes null on, which selects the fixed date text.
    const std::string date = iges_date_text(iges_local_time && iges_local_time(&t) ? &t : nullptr);
    put_record(carried + date + "1.0D-08," + real_to_text(largest_coordinate()) + ",", 'G', 4);
}

std::string global_3_text()
{
    return "40H" + fixed_width(trimmed(lens.lens_title), 40) + ",1.0," + iges_units_text(lens.uni) +
           "32767,3.2767D1,";
}

}  // namespace

// Can be replaced to supply another time, or set to null for the fixed date text.
bool (*iges_local_time)(std::tm* out) = clock_local_time;

std::string iges_date_text(const std::tm* t)
{
    if (t) {
        char text[64];
        const std::size_t n = std::strftime(text, sizeof text, "13H%y%m%d.%H%M%S,", t);
        // 17 is "13H", the 13 characters it announces and the comma; any other length would break
        // the count, so the fixed text is used instead.
        if (n == 17) return text;
    }
    return "13H900101.000000,";
}

// u is the number of millimetres per lens unit and is compared exactly, so a value slightly off
// 25.4 is written as a named unit and not as inches.
const char* iges_units_text(double u)
{
    if (u == 1) return "2,2HMM,";
    if (u == 10) return "10,2HCM,";
    if (u == 25.4) return "1,4HINCH,";
    if (u == 1000) return "6,1HM,";
    return "3,5HLENSM,";
}

void iges_polyline_list_free()
{
    mem_free(side_list.records);
    // The reset clears the pointer and puts first_row back to -1, so the next file starts with an
    // empty list.
    side_list = polyline_list{};
}

// Gives the record in which a polyline row is to be stored, or null when there is no memory for
// it. The row is not checked: it must lie between 0 and point_limit.
point_record* iges_polyline_record(int row)
{
    point_store_record& ps = point_store;
    if (!faces_in_store()) return ps.records ? &ps.records[row] : nullptr;
    if (!side_list.records) {
        side_list.records =
            static_cast<point_record*>(mem_alloc_array(ps.point_limit + 1, sizeof(point_record)));
        if (!side_list.records) return nullptr;
    }
    // Keeps the lowest row used, because planning starts there; the records before it were never
    // filled by a polyline.
    if (side_list.first_row < 0 || row < side_list.first_row) side_list.first_row = row;
    return &side_list.records[row];
}

void iges_device(int operation)
{
    switch (operation) {
    case iges_op::header:
        iges_polyline_list_free();
        device.polyline_open = false;
        write_start_and_global();
        // Clearing the counts makes the rows start at 0 again, so the header must come before any
        // point of the file is stored.
        point_store.point_count = point_store.face_count = 0;
        break;
    case iges_op::close_polyline: iges_polyline_close(); break;
    case iges_op::end_file: {
        // The order from here on is fixed: the rest of the Global section, then the Directory,
        // Parameter and Terminate records, all from points that must be complete by now.
        const std::string g3 = global_3_text();
        write_global_3_4(g3);
        put_record("4HVESK,13HPelleth, Inc.,6,0;", 'G', 5);
        entity_plan plan;
        if (faces_in_store()) {
            // Faces come first, then the polylines from the side list. No profile function is
            // passed, so profile rows are left out in this mode.
            plan_faces(plan);
            if (side_list.records && side_list.first_row >= 0)
                plan_polylines(plan, side_list.records, side_list.first_row,
                               point_store.point_count, nullptr);
        } else if (point_store.records) {
            plan_polylines(plan, point_store.records, 0, point_store.point_count, plan_profile);
        }
        write_entities(plan);
        iges_polyline_list_free();
        break;
    }
    default: break;
    }
}
