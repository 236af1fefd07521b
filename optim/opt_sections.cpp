#include "optim/opt_sections.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "lens/interferogram_file.h"
#include "optim/ei_data.h"
#include "optim/operand_language.h"
#include "optim/opt_tables.h"
#include "runtime/text_output.h"

namespace {

constexpr double tiny = 1e-40;
constexpr int empty_spot_set = -10000;

std::string real(double x) { return std::string(" ") + format_real(x, 2, 0); }

// Appends the text in double quotes, each double quote and backslash escaped.
void append_quoted(std::string& out, std::string_view t)
{
    out += '"';
    size_t run = 0;  // the start of the plain characters not yet appended
    for (size_t at = 0; at < t.size(); at++) {
        if (t[at] != '"' && t[at] != '\\') continue;
        out.append(t, run, at - run);
        out += '\\';
        run = at;
    }
    out.append(t, run, t.size() - run);
    out += '"';
}

bool default_field_point(const field_point_record& p, double fby)
{
    auto near = [](double a, double b) { return std::fabs(a - b) < tiny; };
    return near(p.fby, fby) && near(p.fbx, 0) && near(p.fbz, 0) && near(p.fxrf, 0) &&
           near(p.fyrf, 0) && near(p.pupil_x_min, -1) && near(p.pupil_x_max, 1) &&
           near(p.pupil_y_min, -1) && near(p.pupil_y_max, 1) && near(p.weight, 1) &&
           p.configuration == 0 && p.field_tag == 0 && !p.ei_record && !p.xi_record;
}

// The numbers rows get in the file: blank field points and rays, empty spot-diagram sets and
// undefined operands are left out and the rows after them move up, so every reference to a
// row is written with its new number. A blank field point or ray that something refers to
// is written as it is, so that the reference still names it.
struct written_numbers {
    std::vector<int> field_point, ray, spot_set, operand;  // -1: left out
    std::vector<bool> point_used, ray_used;

    static std::vector<int> numbering(int count, auto&& kept)
    {
        std::vector<int> v(static_cast<size_t>(std::max(count, 0)), -1);
        int k = 0;
        for (int i = 0; i < count; i++)
            if (kept(i)) v[static_cast<size_t>(i)] = k++;
        return v;
    }
    // The new number of row i, or i itself for a row that is left out or not in the table.
    static int16_t moved(const std::vector<int>& v, int16_t i)
    {
        if (i < 0 || static_cast<size_t>(i) >= v.size() || v[i] < 0) return i;
        return static_cast<int16_t>(v[i]);
    }
    static void mark(std::vector<bool>& used, int i)
    {
        if (i >= 0 && static_cast<size_t>(i) < used.size()) used[i] = true;
    }
    written_numbers()
    {
        const int points = field_point_table ? fptmax : 0, rays = ray_table ? raymax : 0;
        point_used.assign(static_cast<size_t>(std::max(points, 0)), false);
        ray_used.assign(static_cast<size_t>(std::max(rays, 0)), false);
        for (int c = 0; component_table && c < 2 * oprmax; c++)
            if (component_table[c].kind == component_kind::ray) {
                mark(point_used, component_table[c].field_point);
                mark(ray_used, component_table[c].ray);
            }
        for (int i = 0; spot_set_table && i <= spot_set_last; i++)
            if (spot_set_table[i].field_point != empty_spot_set)
                mark(point_used, spot_set_table[i].field_point);
        field_point = numbering(points, [&](int i) {
            return field_point_table[i].fby != undefined_value || point_used[i];
        });
        ray = numbering(rays,
                        [&](int i) { return ray_table[i].fy != undefined_value || ray_used[i]; });
        spot_set = numbering(spot_set_table ? spot_set_last + 1 : 0,
                             [](int i) { return spot_set_table[i].field_point != empty_spot_set; });
        operand = numbering(component_table ? oprmax : 0, [](int i) {
            return component_table[2 * i].kind != component_kind::empty;
        });
    }
    // The definition of operand i with the numbers of the rows it names as written.
    std::string definition(int i) const
    {
        operand_component c[2] = {component_table[2 * i], component_table[2 * i + 1]};
        for (operand_component& x : c) {
            if (x.kind == component_kind::ray) {
                x.field_point = moved(field_point, x.field_point);
                x.ray = moved(ray, x.ray);
            } else if (x.kind == component_kind::spot_set) {
                x.field_point = moved(spot_set, x.field_point);
            } else if (x.kind == component_kind::reference) {
                x.subcode = moved(operand, x.subcode);
            }
        }
        return operand_def_text(c[0], c[1]);
    }
};

}  // namespace

int opt_data_is_default()
{
    for (int i = 0; ray_table && i < raymax; i++)
        if (ray_table[i].fy != undefined_value) return 0;
    for (int i = 0; spot_set_table && i <= spot_set_last; i++)
        if (spot_set_table[i].field_point != empty_spot_set) return 0;
    for (int i = 0; component_table && i < oprmax; i++)
        if (component_table[2 * i].kind != component_kind::empty) return 0;
    // no field point at all is not the default (a new lens has three)
    if (field_point_table) {
        int defined = 0;
        for (int i = 0; i < fptmax; i++)
            if (field_point_table[i].fby != undefined_value) defined++;
        if (defined != 3) return 0;
        static const double fby[3] = {0.0, 0.7, 1.0};
        for (int i = 0; i < 3 && i < fptmax; i++)
            if (!default_field_point(field_point_table[i], fby[i])) return 0;
    }
    return 1;
}

std::vector<std::string> opt_section_lines()
{
    std::vector<std::string> out;
    if (opt_data_is_default()) return out;
    const written_numbers numbers;
    bool ray_set = false;
    for (int i = 0; field_point_table && i < fptmax; i++)
        ray_set = ray_set || field_point_table[i].fby != undefined_value;
    for (int i = 0; ray_table && i < raymax; i++)
        ray_set = ray_set || ray_table[i].fy != undefined_value;
    // An empty ray set is written as an empty block: a file without one reads as the three
    // default field points, which would not be the lens that was saved.
    if (!ray_set) {
        out.push_back("RST NEW");
        out.push_back("END");
    }
    if (ray_set) {
        out.push_back("RST NEW");
        for (int i = 0; i < fptmax; i++) {
            const field_point_record& p = field_point_table[i];
            if (numbers.field_point[i] < 0) continue;
            std::string line = "F " + std::to_string(numbers.field_point[i] + 1);
            for (double x : {p.fby, p.fbx, p.fbz, p.fyrf, p.fxrf, p.pupil_y_min, p.pupil_y_max,
                             p.pupil_x_min, p.pupil_x_max, p.weight})
                line += real(x);
            line += " " + std::to_string(p.configuration) + " " + std::to_string(p.field_tag);
            out.push_back(line);
            ei_section_lines(p, numbers.field_point[i] + 1, out);
        }
        for (int i = 0; i < raymax; i++) {
            const rayset_ray_record& r = ray_table[i];
            if (numbers.ray[i] < 0) continue;
            out.push_back("R " + std::to_string(numbers.ray[i] + 1) +
                          (r.ray_kind == 1 ? " REF" : "") + real(r.fy) + real(r.fx) +
                          real(r.weight));
        }
        out.push_back("END");
    }
    bool sets = false;
    for (int i = 0; spot_set_table && i <= spot_set_last; i++)
        sets = sets || spot_set_table[i].field_point != empty_spot_set;
    if (sets) {
        out.push_back("SDS NEW");
        int k = 0;
        for (int i = 0; i <= spot_set_last; i++) {
            const spot_set_record& s = spot_set_table[i];
            if (s.field_point == empty_spot_set) continue;
            const int point = written_numbers::moved(numbers.field_point, s.field_point);
            // action 0: the line replaces or appends its set, read from the file or typed
            out.push_back("S " + std::to_string(++k) + " 0 " + std::to_string(point + 1) +
                          real(s.grid_size) + " " + std::to_string(s.wavelength + 1) + " " +
                          std::to_string(s.wavelength_count));
        }
        out.push_back("END");
    }
    bool operands = false;
    for (int i = 0; component_table && i < oprmax; i++)
        operands = operands || component_table[2 * i].kind != component_kind::empty;
    if (operands) {
        out.push_back("OPE NEW");
        int k = 0;
        for (int i = 0; i < oprmax; i++) {
            if (component_table[2 * i].kind == component_kind::empty) continue;
            const operand_record& o = operand_table[i];
            // (thousands of lines in a generated error function: each is built in one string)
            std::string line;
            line.reserve(96);
            line += "O ";
            line += std::to_string(++k);
            line += ' ';
            append_quoted(line, numbers.definition(i));
            if (o.mode != 0) line += " CON";
            line += ' ';
            line += format_real(o.mode == 0 ? o.weight : o.constraint_value, 2, 0);
            line += ' ';
            append_quoted(line, o.name);
            out.push_back(std::move(line));
        }
        out.push_back("END");
    }
    return out;
}
