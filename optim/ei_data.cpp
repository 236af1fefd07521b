/*
 * Manages the interferogram records that a field point can hold on its entrance and exit sides:
 * creating, deep-copying, rescaling and writing them out as command lines. One command handler
 * serves both sides; it finds the record's slot in the field point table, reads a file into it,
 * removes it or changes a setting. A file must have been read before settings are accepted, which
 * is why the written lines begin with the file. Outside lens file reading, a successful edit is
 * echoed and followed by a lens update.
 */
#include "optim/ei_data.h"
#include "paraxial/lens_scaling.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lens/special_data.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "optim/opt_tables.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/optimisation.h"
#include "messages/optimisation_sheets.h"
#include "messages/runtime_tables.h"
#include "defs/optimisation_sheets.h"

namespace {

// Settings this close to their default are not written out.
constexpr double tiny = 1e-40;

std::string real(double x) { return format_real(x, 2, 0); }

// The words of list 727 (the mirror settings).
const char* mirror_word(int m) { return m == 1 ? "X" : m == 2 ? "Y" : "NO"; }

}  // namespace

// Returns the table's own pointer by reference, so the caller works on the slot itself. Neither i
// nor the table is checked here.
ei_data_record*& ei_record_of(int i, bool exit)
{
    field_point_record& p = field_point_table[i];
    return exit ? p.xi_record : p.ei_record;
}

ei_data_record* ei_record_new()
{
    auto* r = static_cast<ei_data_record*>(mem_alloc_array(1, sizeof(ei_data_record)));
    if (!r) return nullptr;
    *r = ei_data_record{};
    // Both factors start neutral at 1; ei_section_lines leaves out an its of 1.
    r->data_scale = 1.0;
    r->its = 1.0;
    r->no_data = 32767;
    return r;
}

// Makes an independent copy with its own arrays. A null source is no error: it gives 0 and a null
// *to. On failure *to stays null too.
int ei_record_copy(const ei_data_record* from, ei_data_record** to)
{
    *to = nullptr;
    if (!from) return 0;
    auto* r = static_cast<ei_data_record*>(mem_alloc_array(1, sizeof(ei_data_record)));
    if (!r) return msg_no_memory;
    *r = *from;
    // The structure assignment copied the source's pointers. They are cleared before anything can
    // fail, or the clean-up would free the source's arrays.
    r->grid = nullptr;
    r->file_coefs = r->poly_coefs = nullptr;
    bool ok = true;
    // a grid is rows (counts[1]) by columns (counts[0]); Zernike data are counts[0]
    // coefficients and counts[1] derived terms
    const int columns = from->counts[0], rows = from->counts[1];
    if (from->grid && rows > 0 && columns > 0) {
        r->grid = reinterpret_cast<int32_t**>(mem_alloc_2d(rows, columns, sizeof(int32_t)));
        // One copy from the first row covers the whole grid, which relies on rows lying end to end
        // in memory.
        if (r->grid) std::memcpy(r->grid[0], from->grid[0], sizeof(int32_t) * rows * columns);
        else ok = false;
    }
    // Does nothing once an allocation has failed. A count of 0 still copies one element, so a
    // source array that is present must hold at least one.
    auto copy_doubles = [&ok](const double* a, int n, double*& out) {
        if (!a || !ok) return;
        out = static_cast<double*>(mem_alloc_array(n > 0 ? n : 1, sizeof(double)));
        if (out) std::memcpy(out, a, sizeof(double) * (n > 0 ? n : 1));
        else ok = false;
    };
    copy_doubles(from->file_coefs, columns, r->file_coefs);
    copy_doubles(from->poly_coefs, rows, r->poly_coefs);
    if (!ok) {
        interferogram_record_free(r);
        return msg_no_memory;
    }
    *to = r;
    return 0;
}

int ei_file_read(int i, bool exit, const char* name)
{
    // the lens file writes the name in double quotes
    if (name && std::strchr(name, '"')) return msg_file_name_quote;
    // Exactly one of the last two flags is 1, and it selects the side.
    return read_interferogram_file(name, i, 0, exit ? 0 : 1, exit ? 1 : 0);
}

double ei_pupil_radius(bool exit)
{
    return std::fabs(exit ? lens.exit_pupil_radius : lens.entrance_pupil_radius);
}

// k is the number as typed, counted from 1. For k = 3, a record with its = 2 and itm = 1 gives an
// EIF 3 line with the quoted name, then EIS 3 with the value, then EIM 3 X; zero settings give no
// line.
void ei_section_lines(const field_point_record& p, int k, std::vector<std::string>& out)
{
    const std::string n = std::to_string(k);
    for (const ei_data_record* r : {p.ei_record, p.xi_record}) {
        if (!r) continue;
        const std::string side = r == p.ei_record ? "EI" : "XI";
        out.push_back(side + "F " + n + " \"" + r->file_name + "\"");
        if (std::fabs(r->its - 1.0) > tiny) out.push_back(side + "S " + n + " " + real(r->its));
        if (r->itm == 1 || r->itm == 2) out.push_back(side + "M " + n + " " + mirror_word(r->itm));
        const struct {
            const char* key;
            double value;
        } values[] = {{"A ", r->ita}, {"R ", r->itr}, {"X ", r->itx}, {"Y ", r->ity}};
        for (const auto& v : values)
            if (std::fabs(v.value) > tiny) out.push_back(side + v.key + n + " " + real(v.value));
    }
}

int ei_xi_command()
{
    const int command = dispatcher.current_command;
    // The exit commands are the same codes shifted by xi_offset; taking the shift off lets one
    // switch handle both sides.
    const bool exit = command >= ei_code::file + ei_code::xi_offset;
    const int code = exit ? command - ei_code::xi_offset : command;
    const int n = arg_integer(0, 0);
    if (!field_point_table || n < 1 || n > fptmax) return msg_field_point_number;
    const int i = n - 1;
    ei_data_record*& record = ei_record_of(i, exit);
    int result = 0;
    switch (code) {
    case ei_code::file: {
        const std::string name = arg_string(1);
        result = ei_file_read(i, exit, name.c_str());
        // A failed read ends the command before the echo and the lens update.
        if (result != 0) return result;
        if (!lens.lens_file_reading) {
            echo_command_name("%s  ", command);
            print_int(n);
            print_formatted("  %s\n", name.c_str());
        }
        break;
    }
    case ei_code::remove:
        field_point_record_free(record);
        if (!lens.lens_file_reading) {
            echo_command_name("%s  ", command);
            print_int(n);
            print_newline();
        }
        break;
    default: {
        if (code < ei_code::scale || code > ei_code::y_offset) return 0;
        if (!record) {
            return fail(msg_no_interferogram_data, n);
        }
        const double v = arg_double(1, 0.0);
        // Infinities and NaN are refused before they reach the record. The mirror setting is
        // exempt because it is read again as an integer.
        if (code != ei_code::mirror && !std::isfinite(v)) return msg_field_point_number;
        switch (code) {
        case ei_code::scale: record->its = v; break;
        case ei_code::mirror: {
            const int m = arg_integer(1, 0);
            record->itm = m == 1 || m == 2 ? m : 0;
            break;
        }
        case ei_code::rotation: record->ita = v; break;
        // Zero or a negative radius means the pupil radius at this moment. It is stored as a
        // number, so it does not follow later changes of the pupil.
        case ei_code::radius: record->itr = v <= 0.0 ? ei_pupil_radius(exit) : v; break;
        case ei_code::x_offset: record->itx = v; break;
        default: record->ity = v; break;
        }
        if (!lens.lens_file_reading) {
            echo_command_name("%s  ", command);
            print_int(n);
            print_blanks(2);
            if (code == ei_code::mirror) print_formatted("%s\n", mirror_word(record->itm));
            else {
                // Echoes what was stored rather than typed, so a radius given as 0 shows the pupil
                // radius used.
                const double stored = code == ei_code::scale      ? record->its
                                      : code == ei_code::rotation ? record->ita
                                      : code == ei_code::radius   ? record->itr
                                      : code == ei_code::x_offset ? record->itx
                                                                  : record->ity;
                print_real(stored);
                print_newline();
            }
        }
        break;
    }
    }
    if (!lens.lens_file_reading) {
        // A failed update is reported with its surface, but the edit stays in the record.
        if (const int u = lens_update(nullptr); u != 0) {
            return fail(u, lens.update_surface);
        }
    }
    return 0;
}

// Lengths scale with f, while the radius takes |f| to keep its sign: f = -2 turns itr 5 into 10
// and itx 1 into -2. The factor its and the rotation ita are left alone. Without a table nothing
// happens.
void ei_records_scale(double f)
{
    for (int i = 0; field_point_table && i < fptmax; ++i)
        for (ei_data_record* r : {field_point_table[i].ei_record, field_point_table[i].xi_record})
            if (r) {
                r->itr *= std::fabs(f);
                r->itx *= f;
                r->ity *= f;
            }
}

void ei_data_install()
{
    command_table_install(slot::ei_xi_command, ei_xi_command);
    // Lens scaling reaches the records through this service entry.
    fill_given(scaling_service, {.scale_field_points = ei_records_scale});
}
