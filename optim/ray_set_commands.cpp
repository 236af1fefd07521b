// The ray-set commands: the ray-set block, one field-point line, one ray line and the
// listing.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lens/command_echo.h"
#include "lens/config_select.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "lens/special_data.h"
#include "optim/opt_blocks.h"
#include "optim/opt_tables.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/optimisation.h"
#include "messages/optimisation_sheets.h"
#include "messages/special_listing.h"
#include "defs/optimisation.h"
#include "defs/program_slots.h"

namespace {

constexpr int pref_show_all_configurations = 65;
// What the word REF of a ray line reads as (the constant "ref" of the command tables).
constexpr double ref_marker = 1e299;

void configuration_text(int c)
{
    outbuf_record(c);
    if (c == 0 && !preference_flag(pref_show_all_configurations)) print_message(msg_all);
    else print_formatted("%3.0f", static_cast<double>(c));
}

// The interferogram data of a field point in the detailed listing: the file, the kind and form
// of the data, then the settings.
void interferogram_lines(const ei_data_record& r, const char* side)
{
    print_formatted("  %sF %s\n", side, r.file_name);
    if (r.note[0]) print_formatted("  %s\n", r.note);
    print_message(msg_interferogram_data);
    print_message(r.data_meaning == 1   ? msg_interferogram_wavefront
                  : r.data_meaning == 2 ? msg_interferogram_intensity
                                        : msg_interferogram_surface);
    print_message(msg_interferogram_format);
    switch (r.data_kind) {
    case 1:
        print_message(r.counts[0] == 1 ? msg_interferogram_one_column : msg_interferogram_one_row,
                      r.counts[0] == 1 ? r.counts[1] : r.counts[0]);
        break;
    case 2: print_message(msg_interferogram_radial_zernike, r.counts[0]); break;
    case 3: print_message(msg_interferogram_fringe_zernike, r.counts[0]); break;
    case 4: print_message(msg_interferogram_standard_zernike, r.counts[0]); break;
    default: print_message(msg_interferogram_grid, r.counts[0]); break;
    }
    print_newline();
    const struct {
        const char* key;
        double value;
    } values[] = {{"S", r.its}, {"R", r.itr}, {"X", r.itx}, {"Y", r.ity}};
    for (const auto& v : values) {
        print_formatted("  %s%s ", side, v.key);
        print_real(v.value);
    }
    print_newline();
    print_formatted("  %sM %s ", side, r.itm == 1 ? "  X" : r.itm == 2 ? "  Y" : " NO");
    print_formatted("  %sA ", side);
    print_real(r.ita);
    print_newline();
}

void field_point_list_line(int i, bool detail)
{
    const field_point_record& p = field_point_table[i];
    print_message(msg_point_n, i + 1);
    for (double x : {p.fby, p.fbx, p.fbz, p.fyrf}) {
        print_real(x);
        print_blanks(2);
    }
    print_real(p.fxrf);
    print_blanks(3);
    configuration_text(p.configuration);
    print_newline();
    if (!p.ei_record && !p.xi_record) print_blanks(6);
    else {
        print_message(msg_data);
        print_message(p.ei_record && p.xi_record ? msg_data_both
                      : p.ei_record              ? msg_data_ei
                                                 : msg_data_xi);
    }
    for (double x : {p.pupil_y_min, p.pupil_y_max, p.pupil_x_min, p.pupil_x_max}) {
        print_real(x);
        print_blanks(2);
    }
    print_real(p.weight);
    print_blanks(3);
    configuration_text(p.field_tag);
    print_newline();
    if (!detail) return;
    if (p.ei_record) interferogram_lines(*p.ei_record, "EI");
    if (p.xi_record) interferogram_lines(*p.xi_record, "XI");
}

void ray_list_line(int i)
{
    const rayset_ray_record& r = ray_table[i];
    print_message(msg_ray_n, i + 1);
    print_formatted("   %-9s ", r.ray_kind == 1 ? "REF" : "");
    echo_double(r.fy);
    print_blanks(2);
    echo_double(r.fx);
    print_blanks(2);
    echo_double_end(r.weight);
}

void rayset_list()
{
    print_message(msg_ray_set_commands_title);
    const int what = arg_integer(1, 0);
    if (what != 2) {
        if (fptmax > 0) {
            print_message(msg_ray_set_commands_points);
            int first = 0, last = fptmax - 1;
            list_range_from_args(2, fptmax - 1, &first, &last);
            for (int i = first; i <= last; i++) field_point_list_line(i, what == 4);
        } else if (what == 1) {
            print_message(msg_no_points);
            return;
        }
    }
    if (what == 1 || what == 4) return;
    if (raymax == 0) {
        print_message(msg_no_rays);
        return;
    }
    print_message(msg_ray_set_commands_rays);
    int first = 0, last = raymax - 1;
    list_range_from_args(2, raymax - 1, &first, &last);
    for (int i = first; i <= last; i++) ray_list_line(i);
}

// A new ray set is refused while operands or spot-diagram sets refer to the present rows.
int new_ray_set_refusal()
{
    if (component_table && (raymax > 0 || fptmax > 0))
        for (int c = 0; c < 2 * oprmax; c++) {
            const operand_component& o = component_table[c];
            if (o.kind != component_kind::ray) continue;
            if (o.ray >= 0 && o.ray < raymax) {
                return fail(msg_ray_used, o.ray + 1);
            }
            if (o.field_point >= 0 && o.field_point < fptmax) {
                return fail(msg_uses_point, o.field_point + 1);
            }
        }
    if (spot_set_table && fptmax > 0)
        for (int s = 0; s <= spot_set_last; s++)
            if (spot_set_table[s].field_point >= 0 && spot_set_table[s].field_point < fptmax) {
                return fail(msg_set_uses_point, s + 1);
            }
    return 0;
}

void open_block()
{
    operand_plan_stale = 0;
    opt_block_open(opt_flag::ray_set_block, 'R');
}

int rayset_command()
{
    const bool closing = dispatcher.current_command == opt_close_code::ray_sets;
    const int mode = closing ? 0 : arg_integer(0, 0);
    int r = alloc_opt_tables(opt_table_code::rays_and_field_points);
    if (r != 0) return closing || mode == -1 ? r : opt_block_refused(r);
    if (closing) {
        opt_block_close(opt_close_code::ray_sets, 1);
        return 0;
    }
    if (mode == -1) {
        rayset_list();
        return 0;
    }
    if (mode == 1) {
        r = new_ray_set_refusal();
        if (r != 0) return opt_block_refused(r);
        opt_field_point_records_free();
        fptnbr = raynbr = 1;
        fptmax = raymax = 0;
        print_message(msg_ray_set_commands_new);
    } else {
        print_message(msg_ray_set_commands_continued);
    }
    open_block();
    status_message(msg_ray_set_commands_status);
    return 0;
}

// Makes the row for number n (i = n - 1) that a line defines: a row past the end is appended,
// and so is one that action 3 inserts before the row of its number. 0 or the refusal; a number
// below 1 names no row.
int row_for(int kind, int action, int i, int count)
{
    if (i < 0) return kind == rayset_kind::ray ? msg_ray_number : msg_field_point_number;
    if (i < count && action != line_action::insert) return 0;
    const int r = opt_rayset_insert(kind, i);
    if (r == 0 && i < count) print_message(msg_inserted);
    return r;
}

// Deletes row i of a line with action 1 and says so.
int delete_row(int kind, int i)
{
    const bool ray = kind == rayset_kind::ray;
    if (i < 0 || i >= (ray ? raymax : fptmax)) return ray ? msg_ray_number : msg_field_point_number;
    if (const int r = opt_rayset_delete(kind, i); r != 0) return r;
    print_message(ray ? msg_ray_n : msg_point_n, i + 1);
    print_message(msg_operand_commands_deleted);
    return 0;
}

// A field-point line: number n, the action, then from argument `first` on fby, fbx, fbz, fyrf,
// fxrf, the pupil range, the weight, the configuration and the field tag.
int field_point_line(int action, int first)
{
    const int i = arg_integer(0, 0) - 1;
    if (action == line_action::remove) return delete_row(rayset_kind::field_point, i);
    double v[10];
    for (int k = 0; k < 10; k++) {
        v[k] = arg_double(first + k, k == 9 ? 1.0 : 0.0);
        if (!std::isfinite(v[k])) return msg_field_point_number;
    }
    // the pupil range defaults are -1 to 1 when left out
    if (!arg_given(first + 5)) v[5] = -1.0;
    if (!arg_given(first + 6)) v[6] = 1.0;
    if (!arg_given(first + 7)) v[7] = -1.0;
    if (!arg_given(first + 8)) v[8] = 1.0;
    const int configuration = arg_integer(first + 10, 0);
    if (configuration < 0 || configuration > config_number_limit) {
        return fail(msg_ray_set_commands_configuration, configuration, config_number_limit);
    }
    const int r = row_for(rayset_kind::field_point, action, i, fptmax);
    if (r != 0) return r;
    field_point_record& p = field_point_table[i];
    p.fby = v[0];
    p.fbx = v[1];
    p.fbz = v[2];
    p.fyrf = v[3];
    p.fxrf = v[4];
    p.pupil_y_min = v[5];
    p.pupil_y_max = v[6];
    p.pupil_x_min = v[7];
    p.pupil_x_max = v[8];
    p.weight = v[9];
    p.configuration = configuration;
    p.field_tag = arg_integer(first + 11, 0);
    if (p.configuration > lens.maxcfg) {
        lens.maxcfg = p.configuration;
        call_if(opt_block_service.ensure_config_weights);
    }
    if (!lens.lens_file_reading) field_point_list_line(i, false);
    return 0;
}

// Sets ray i from its kind and values, after its row has been made.
int ray_define(int action, int i, int kind, const double (&v)[3])
{
    const int r = row_for(rayset_kind::ray, action, i, raymax);
    if (r != 0) return r;
    rayset_ray_record& ray = ray_table[i];
    ray.ray_kind = kind;
    ray.fy = v[0];
    ray.fx = v[1];
    ray.weight = v[2];
    if (!lens.lens_file_reading) ray_list_line(i);
    return 0;
}

// The ray values from argument `first` on: fy, fx and the weight; false for a value that is
// not a number.
bool ray_values(int first, double (&v)[3])
{
    v[0] = v[1] = 0.0;
    v[2] = 1.0;
    for (int k = 0; k < 3; k++) {
        const int a = first + k;
        if (!arg_given(a)) continue;
        v[k] = arg_double(a);
        if (!std::isfinite(v[k]) || v[k] == ref_marker) return false;
    }
    return true;
}

// An "R" line: number, the optional word REF, then fy, fx and the weight.
int ray_file_line()
{
    const int i = arg_integer(0, 0) - 1;
    int kind = 0;
    int first = 1;
    if (arg_given(1) && arg_double(1) == ref_marker) {
        kind = 1;
        first = 2;
    }
    double v[3];
    if (!ray_values(first, v)) return msg_ray_number;
    return ray_define(line_action::replace_or_append, i, kind, v);
}

// A ray line with its action: number, action, ray kind (0 from the current object point, 1
// relative to its field point), fy, fx, weight; the delete command gives the number alone.
int ray_action_line()
{
    const int i = arg_integer(0, 0) - 1;
    const int action =
        dispatcher.current_command == cmd::ray_delete ? line_action::remove : arg_integer(1, 0);
    if (action == line_action::remove) return delete_row(rayset_kind::ray, i);
    const int kind = arg_integer(2, 0);
    if (kind != 0 && kind != 1) return fail(msg_ray_kind_range, kind);
    double v[3];
    if (!ray_values(3, v)) return msg_ray_number;
    return ray_define(action, i, kind, v);
}

// An "F" line: number, then the fields from argument 1 on.
int field_point_file_line() { return field_point_line(line_action::replace_or_append, 1); }

// A field-point line with its action; the delete command gives the number alone.
int field_point_action_line()
{
    if (dispatcher.current_command == cmd::field_point_delete)
        return field_point_line(line_action::remove, 1);
    return field_point_line(arg_integer(1, 0), 2);
}

template <int (*Line)()>
int standalone()
{
    return opt_line_in_block(opt_table_code::rays_and_field_points, opt_flag::ray_set_block, 'R',
                             opt_close_code::ray_sets, Line, open_block);
}

}  // namespace

void ray_sets_install()
{
    command_table_install(slot::rayset_command, rayset_command);
    command_table_install(slot::field_point_line_command, standalone<field_point_action_line>);
    command_table_install(slot::ray_line_command, standalone<ray_action_line>);
    command_table_install(slot::field_point_standalone, standalone<field_point_file_line>);
    command_table_install(slot::ray_standalone, standalone<ray_file_line>);
}
