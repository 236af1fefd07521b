// The gradient-index record of the current surface and its values: per-wavelength coefficient
// rows ("NR1 WV2 x"), coefficient lists ("GRA1 x"), the analytic parameters, the reference
// wavelength, the medium's own decentres and tilts, and the procedure of the user types.
#include "editing/grin_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editing/entry_common.h"
#include "lens/command_echo.h"
#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/arguments.h"
#include "runtime/command_place.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/grin.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "messages/run_limits.h"
#include "messages/runtime_tables.h"
#include "defs/grin.h"

extern int cursnbr;

namespace {

constexpr double degree = 0.017453292519943295;
// One byte less than the field, which leaves room for the terminating zero.
constexpr int name_length = 23;  // characters of the procedure name (24-byte block)

}  // namespace

const char* grin_type_name(int type)
{
    static const char* const texts[] = {"GDT ARG", "GDT WOD", "GDT AEG", "GDT SPH", "GDT MXF",
                                        "GDT LBG", "GDT USR", "GDT SNS", "GDT TAP", "GDT SEL",
                                        "GDT GRD", "GDT UGR", "GDT GRM"};
    // Types count from 1 and the table from 0, so type 7 reads entry 6, "GDT USR". A type outside
    // 1 to 13 gives an empty string.
    return type >= 1 && type <= 13 ? texts[type - 1] : "";
}

namespace {

void print_type(const grin_record& g)
{
    // The user type is printed with its coefficient count, because the length of its list is
    // chosen by the user and does not follow from the type.
    if (g.gdt == grin_kind::user)
        print_formatted("%s %d\n", grin_type_name(grin_kind::user), g.coefficient_count);
    else print_formatted("%s\n", grin_type_name(g.gdt));
}

}  // namespace

void grin_reset_placement(grin_record& g)
{
    g.placed = 0;
    g.gdx = g.gdy = g.gdz = g.gta = g.gtb = g.gtc = 0.0;
    g.gt = 1;
    // Entries 0, 4 and 8 become 1, which makes the 3 by 3 matrix the identity, in step with the
    // zero tilts above.
    for (int i = 0; i < 9; ++i) g.rotation[i] = i % 4 == 0 ? 1.0 : 0.0;
    g.rotation_kind = 0;
}

namespace {

// The per-wavelength table: eight rows of at least Max_wavelengths columns, all 0.
double** new_table(int columns)
{
    // The width is never below max_wavelengths(), so a wavelength row accepted by read_args fits
    // whatever column count was asked for.
    const int W = std::max(columns, max_wavelengths());
    auto** t = reinterpret_cast<double**>(mem_alloc_2d(8, W, sizeof(double)));
    // The fill treats the eight rows as one block that starts at t[0].
    if (t) std::fill(t[0], t[0] + 8 * W, 0.0);
    return t;
}

// Asks for a whole number with the symbol of argument i of command 913; fallback on failure.
int ask_number(int i, int fallback)
{
    value_record value{};
    char text[ARGUMENT_TEXT_SIZE] = "";
    if (prompt_command_argument(913, i, value, text) != 0) return fallback;
    if (value.kind == value_kind::integer) return value.int_value;
    // A real answer is cut towards zero, so 7.9 counts as 7.
    if (value.kind == value_kind::real) return static_cast<int>(value.real_value);
    return fallback;
}

// The arguments of a value command: the value x, the wavelength row w and the index k.
struct grin_args {
    double x = 0.0;
    int w = 0;
    int k = 0;
};

// 0, 1 for argument kinds that fit no form, or -9998 for a wavelength out of range.
int read_args(grin_args& a)
{
    // A second argument decides the form. With one argument it is the value, and both w and k stay
    // 0, meaning the first wavelength or entry 0. With two, the first selects the place and the
    // second is the value.
    const bool two = arg_given(1);
    if (!two) {
        if (arg_is_text(0)) {
            const std::string t = arg_string(0);
            char* end = nullptr;
            a.x = std::strtod(t.c_str(), &end);
            // The whole word must be a number: an empty word, one without leading digits, and one
            // with a tail such as "1.5x" all return 1, which grin_cmd turns into its message that
            // a value is needed.
            if (t.empty() || end == t.c_str() || *end != '\0') return 1;
        } else {
            a.x = arg_double(0);
        }
        return 0;
    }
    if (arg_is_text(0)) {
        const std::string t = arg_string(0);
        // The number is read from the third character on, at most two digits: "WV2" gives 2 and is
        // stored as row 1, and "WV12" gives row 11. A word of two characters or fewer has no such
        // part and is tried as a plain index.
        const std::string digits = t.size() > 2 ? t.substr(2, 2) : std::string();
        char* end = nullptr;
        const long n = std::strtol(digits.c_str(), &end, 10);
        // The empty case needs its own test, because converting an empty string also stops at a
        // terminating zero.
        if (digits.empty() || *end != '\0' || n < 1 || n > max_wavelengths()) {
            // A plain number typed in place of the wavelength is an index.
            char* e2 = nullptr;
            const long k = std::strtol(t.c_str(), &e2, 10);
            if (!t.empty() && *e2 == '\0') {
                a.k = static_cast<int>(k);
            } else {
                return fail(msg_wavelength_number, t.c_str());
            }
        } else {
            a.w = static_cast<int>(n) - 1;
        }
    } else {
        a.k = arg_integer(0);
    }
    a.x = arg_double(1);
    return 0;
}

bool type_in(int t, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), t) != types.end();
}

// The commands of the coefficient rows and lists, each in the order of its rows.
constexpr int axial_terms[] = {cmd::nz1, cmd::nz2, cmd::nz3, cmd::nz4};
// A command's place in its array selects its storage. Radial terms use table rows 0 to 3 and axial
// terms rows 4 to 7, so the two groups share the eight rows without overlapping.
constexpr int radial_terms[] = {cmd::nr1, cmd::nr2, cmd::nr3, cmd::nr4};
// Each of these commands owns four consecutive entries of the coefficient list, so together they
// fill entries 0 to 15.
constexpr int dispersion_terms[] = {cmd::gra_, cmd::grb_, cmd::grc_, cmd::grd_};
// The order matters: places 0 to 2 are checked against the first term count and places 3 to 5
// against the second.
constexpr int sellmeier_terms[] = {cmd::ska_, cmd::skb_, cmd::skc_,
                                   cmd::sla_, cmd::slb_, cmd::slc_};
constexpr int user_values[] = {cmd::ug1, cmd::ug2, cmd::ug3, cmd::ug4,
                               cmd::ug5, cmd::ug6, cmd::ug7, cmd::ug8};

// Which types a command fits; the commands that fit any type are not listed.
bool command_fits(int command, int t)
{
    if (command_among(axial_terms, command))
        return type_in(t, {grin_kind::axial_radial, grin_kind::elliptical, grin_kind::sinusoidal,
                           grin_kind::tapered});
    // nr1 is tested apart from nr2 to nr4 because it also fits the Wood lens, Maxwell fisheye and
    // Luneburg types, which take no higher radial term.
    if (command == cmd::nr1)
        return type_in(t, {grin_kind::axial_radial, grin_kind::wood_lens, grin_kind::elliptical,
                           grin_kind::spherical, grin_kind::maxwell_fisheye, grin_kind::luneburg,
                           grin_kind::sinusoidal, grin_kind::tapered, grin_kind::selfoc});
    if (command_among({cmd::nr2, cmd::nr3, cmd::nr4}, command))
        return type_in(t, {grin_kind::axial_radial, grin_kind::elliptical, grin_kind::spherical,
                           grin_kind::sinusoidal, grin_kind::tapered, grin_kind::selfoc});
    if (command_among(dispersion_terms, command)) return t == grin_kind::grid;
    if (command == cmd::gwv || command == cmd::gnz_ || command == cmd::gmz || command == cmd::goz)
        return type_in(t, {grin_kind::grid, grin_kind::measured_profile});
    if (command == cmd::gds || command_among(sellmeier_terms, command))
        return t == grin_kind::measured_profile;
    if (command == cmd::nrx || command == cmd::nry) return t == grin_kind::elliptical;
    if (command == cmd::sgc)
        return type_in(t, {grin_kind::spherical, grin_kind::maxwell_fisheye, grin_kind::luneburg});
    if (command_among({cmd::sva, cmd::svp, cmd::svf}, command)) return t == grin_kind::sinusoidal;
    if (command == cmd::tas || command == cmd::tao) return t == grin_kind::tapered;
    if (command == cmd::ugc) return type_in(t, {grin_kind::user_per_wavelength, grin_kind::user});
    if (command_among(user_values, command)) return t == grin_kind::user_per_wavelength;
    if (command == cmd::ugr_) return t == grin_kind::user;
    // Commands that reach this point, such as the placement ones, work on parts of the record that
    // do not depend on the type.
    return true;
}

int refuse(const grin_record& g)
{
    // The message is shown here and 0 is returned, so callers have nothing further to report.
    show_error(msg_type_mismatch, static_cast<int>(g.gdt));
    return 0;
}

// Stores x at wavelength row w of table row r and echoes "message k" and the value.
int store_row(grin_record& g, int r, const grin_args& a, int message, int k)
{
    // read_args keeps a.w inside the table's width, and the callers take r from a command's place
    // in an array of at most eight, so neither is tested again here.
    g.wavelength_tables[r][a.w] = a.x;
    print_message(message, k);
    echo_double_end(a.x);
    return 0;
}

// Stores x in list entry i and echoes "message k" and the value.
int store_list(grin_record& g, int i, double x, int message, int k)
{
    // The list length depends on the type and, for the user type, on the count given, so the bound
    // comes from the record. A record without a list is refused as well.
    if (i < 0 || i >= g.coefficient_count || !g.coefficients) return refuse(g);
    g.coefficients[i] = x;
    print_message(message, k);
    echo_double_end(x);
    return 0;
}

int set_counts(grin_record& g, int count1, int count2)
{
    if (const int r = grin_matrix_counts_set(g, count1, count2); r != 0) return r;
    echo_command_name("%s ", cmd::gds);
    // The counts are echoed from the record, so the line shows them as stored in 16 bits.
    print_formatted("%3d %3d\n", g.term_counts[0], g.term_counts[1]);
    return 0;
}

int set_procedure_name(grin_record& g, const std::string& text, int command)
{
    if (const int r = grin_procedure_name_set(g, text.c_str()); r != 0) return r;
    echo_command_name("%s ", command);
    // The stored name is echoed, so a name that was cut shows as it was kept.
    print_formatted("%s\n", g.proc_name);
    return 0;
}

int value_command(int c, int command)
{
    // The caller makes sure that the record exists. The type is tested before the arguments are
    // read, so a command of the wrong type is refused whatever its arguments are.
    grin_record& g = *surfaces[c].grin;
    if (!command_fits(command, g.gdt)) return refuse(g);
    grin_args a;
    const int r = read_args(a);
    if (r != 0) return r;
    const double x = a.x;
    switch (command) {
    case cmd::dth:
        g.dth = std::fabs(x);
        echo_command_double("%s ", command, g.dth);
        return 0;
    case cmd::nz1:
    case cmd::nz2:
    case cmd::nz3:
    case cmd::nz4: {
        // Axial term 1 goes to row 4 and term 4 to row 7, after the radial rows.
        const int term = command_place(axial_terms, command);
        return store_row(g, 4 + term, a, msg_axial_term, term + 1);
    }
    case cmd::nr1:
    case cmd::nr2:
    case cmd::nr3:
    case cmd::nr4: {
        const int term = command_place(radial_terms, command);
        return store_row(g, term, a, msg_radial_term, term + 1);
    }
    case cmd::gra_:
    case cmd::grb_:
    case cmd::grc_:
    case cmd::grd_:
        if (a.k < 1 || a.k > 4) return refuse(g);
        // The index counts from 1 within a command's four entries: grb_ with index 3 writes entry
        // 4 * 1 + 3 - 1 = 6.
        return store_list(g, 4 * command_place(dispersion_terms, command) + a.k - 1, x,
                          msg_dispersion_term, a.k);
    case cmd::gwv:
        // Zero and negative values select the default of 0.58756, so the stored reference
        // wavelength is positive.
        g.gwv = x < 1e-40 ? 0.58756 : x;
        echo_command_double("%s ", command, g.gwv);
        return 0;
    case cmd::gnz_:
        if (a.k < 0 || a.k > 11) return refuse(g);
        // This index counts from 0 to 11. In the grid type the list begins with the 16 dispersion
        // entries, so index 0 lands on entry 16 and index 11 on entry 27, the last of 28; in the
        // measured type the same indices are entries 0 to 11.
        return store_list(g, (g.gdt == grin_kind::grid ? 16 : 0) + a.k, x, msg_axial_list_term,
                          a.k);
    case cmd::gmz: g.gmz = x; break;
    case cmd::goz: g.goz = x; break;
    case cmd::ska_:
    case cmd::skb_:
    case cmd::skc_:
    case cmd::sla_:
    case cmd::slb_:
    case cmd::slc_: {
        const int row = command_place(sellmeier_terms, command);
        // The numerator polynomials hold count 1 values, the denominators count 2.
        const int count = row < 3 ? g.term_counts[0] : g.term_counts[1];
        // With term counts 3 and 5, skb_ with index 3 is stored in row 1, column 2, and index 4 is
        // refused, while slb_ accepts indices up to 5.
        if (a.k < 1 || a.k > count) return refuse(g);
        g.wavelength_tables[row][a.k - 1] = x;
        // The message numbers fall by one from row to row, which is why the row is subtracted.
        print_message(msg_first_sellmeier_message - row, a.k);
        echo_double_end(x);
        return 0;
    }
    case cmd::gt:
        // Only the sign of the argument counts; zero is taken as 1.
        g.gt = x < 0.0 ? -1 : 1;
        g.placed = 1;
        echo_command_int("%s  ", command, g.gt);
        return 0;
    case cmd::gdx: g.gdx = x; break;
    case cmd::gdy: g.gdy = x; break;
    case cmd::gdz: g.gdz = x; break;
    case cmd::gta: g.gta = x; break;
    case cmd::gtb: g.gtb = x; break;
    case cmd::gtc: g.gtc = x; break;
    case cmd::nrx: g.nrx = x; break;
    case cmd::nry: g.nry = x; break;
    case cmd::sgc: g.sgc = x; break;
    case cmd::sva: g.sva = x; break;
    case cmd::svp:
        // The inverse is stored but the typed value is echoed. An input of 0 is stored as 0
        // instead of being divided.
        g.svp = entry_inverse(x);
        echo_command_double("%s ", command, x);
        return 0;
    case cmd::svf:
        // Degrees come in and radians are stored, so 90 is kept as about 1.5708, while the echo
        // shows 90.
        g.svf = x * degree;
        echo_command_double("%s ", command, x);
        return 0;
    case cmd::tas: g.tas = x; break;
    case cmd::tao: g.tao = x; break;
    case cmd::ug1:
    case cmd::ug2:
    case cmd::ug3:
    case cmd::ug4:
    case cmd::ug5:
    case cmd::ug6:
    case cmd::ug7:
    case cmd::ug8: {
        const int row = command_place(user_values, command);
        return store_row(g, row, a, msg_user_value, row + 1);
    }
    // The index counts from 0 here, so the form with a value alone writes the first coefficient.
    case cmd::ugr_: return store_list(g, a.k, x, msg_user_coefficient, a.k);
    default: return 0;
    }
    // Typing a decentre or tilt marks the medium as placed even if the value is 0;
    // grin_reset_placement clears the mark.
    if (command_among({cmd::gdx, cmd::gdy, cmd::gdz, cmd::gta, cmd::gtb, cmd::gtc}, command))
        g.placed = 1;
    echo_command_double("%s ", command, x);
    return 0;
}

int grin_command(int c, int command)
{
    surface_record& s = surfaces[c];
    if (command == cmd::gdt) {
        const int type = arg_integer(0, -1);
        // The default of -1 shows that no type was given; the command then ends without touching
        // the record. A typed -1 goes on and becomes the axial-radial type, like other numbers out
        // of range.
        if (type == -1 && !arg_given(0)) return 0;
        surface_make_grin(c,
                          type >= grin_kind::axial_radial && type <= grin_kind::measured_profile
                              ? type
                              : grin_kind::axial_radial,
                          arg_integer(1));
        // surface_make_grin returns nothing, so whether it worked is read from the presence of the
        // record.
        return s.grin ? 0 : msg_no_memory;
    }
    if (!s.grin) {
        // Type 0 makes surface_make_grin ask for the type. The gdt branch above replaces a typed 0
        // by a valid type, so the question is not reached from there.
        surface_make_grin(c, 0, 0);
        if (!s.grin) return msg_no_memory;
    }
    grin_record& g = *s.grin;
    switch (command) {
    case cmd::gdt_del:
        grin_record_free(s.grin);
        echo_command_name("%s\n", command);
        return 0;
    case cmd::gds:
        if (!command_fits(command, g.gdt)) return refuse(g);
        return set_counts(g, arg_integer(0), arg_integer(1));
    case cmd::gt_reset:
        grin_reset_placement(g);
        echo_command_name("%s\n", command);
        return 0;
    case cmd::ugc:
        if (!command_fits(command, g.gdt)) return refuse(g);
        return set_procedure_name(g, arg_string(0), command);
    default: return value_command(c, command);
    }
}

}  // namespace

int grin_matrix_counts_set(grin_record& g, int count1, int count2)
{
    // Both counts are narrowed before the width is worked out, so the table is sized by the very
    // numbers that the record will hold.
    const int16_t c1 = static_cast<int16_t>(count1), c2 = static_cast<int16_t>(count2);
    double** t = new_table(std::max<int>({c1, c2, 0}));
    if (!t) return msg_no_memory;
    // The old table is released only after the new one exists, so running out of memory leaves the
    // record as it was. On success the values in the old table are gone and the new one starts at
    // 0.
    mem_free_2d(g.wavelength_tables);
    g.wavelength_tables = t;
    g.term_counts[0] = c1;
    g.term_counts[1] = c2;
    return 0;
}

// Cut to its field; a library part in brackets may not name a path.
int grin_procedure_name_set(grin_record& g, const char* text)
{
    const std::string t = text ? text : "";
    const std::string::size_type open = t.find('[');
    if (open != std::string::npos) {
        const std::string lib = t.substr(open + 1);
        // The test covers what follows the first bracket: "proc[lib]" passes and "proc[../lib]" is
        // refused. A refusal returns before the field is cleared, so the earlier name stays.
        if (lib.find('/') != std::string::npos || lib.find('\\') != std::string::npos ||
            lib.find("..") != std::string::npos) {
            return fail(msg_grin_commands_library_path, t.c_str());
        }
    }
    std::memset(g.proc_name, 0, sizeof g.proc_name);
    // The field was zeroed just before and at most 23 characters are copied, so the name stays
    // terminated; one of 30 characters keeps its first 23.
    std::strncpy(g.proc_name, t.c_str(), name_length);
    return 0;
}

void surface_make_grin(int s, int type, int count)
{
    if (!surface_index_valid(s)) return;
    surface_record& sr = surfaces[s];
    // Giving the user type to a record that already has it only changes the length of the list, so
    // coefficients that still fit survive. Any other request replaces the whole record.
    if (sr.grin && sr.grin->gdt == grin_kind::user && type == grin_kind::user) {
        if (const int r = grin_user_coef_resize(s, count); r != 0) report_error(r);
        return;
    }
    grin_record_free(sr.grin);
    if (type == 0) {
        type = ask_number(0, 1);
        if (type < grin_kind::axial_radial || type > grin_kind::measured_profile)
            type = grin_kind::axial_radial;
        if (type == grin_kind::user) count = ask_number(1, 10);
    }
    // The grid list holds 16 dispersion and 12 axial entries, the measured list the 12 axial ones.
    // The user type keeps the count asked for, and the remaining types have no list.
    if (type == grin_kind::grid) count = 28;
    else if (type == grin_kind::measured_profile) count = 12;
    else if (type != grin_kind::user) count = 0;
    count = std::max(count, 0);

    auto* g = static_cast<grin_record*>(mem_alloc_array(1, sizeof(grin_record)));
    double** table = g ? new_table(0) : nullptr;
    double* list = nullptr;
    if (table && count > 0) {
        list = static_cast<double*>(mem_alloc_array(count, sizeof(double)));
        if (list) std::fill(list, list + count, 0.0);
    }
    // A missing list is a failure only if a count was asked for. The list is allocated last, so
    // when this branch is taken there is none to free.
    if (!g || !table || (count > 0 && !list)) {
        mem_free(g);
        mem_free_2d(table);
        show_error(msg_lens_no_memory);
        return;
    }
    *g = grin_record{};
    g->gdt = static_cast<uint8_t>(type);
    g->wavelength_tables = table;
    g->coefficients = list;
    g->coefficient_count = count;
    g->dth = 0.1;
    g->nrx = g->nry = 1.0;
    g->gwv = type == grin_kind::grid || type == grin_kind::measured_profile ? 0.58756 : 0.0;
    grin_reset_placement(*g);
    // The record is attached once it is complete, so the surface does not point to a half-filled
    // one.
    sr.grin = g;
    print_type(*g);
}

int grin_user_coef_resize(int s, int n)
{
    if (!surface_index_valid(s) || !surfaces[s].grin || surfaces[s].grin->gdt != grin_kind::user)
        return 0;
    grin_record& g = *surfaces[s].grin;
    if (n < 1) {
        mem_free(g.coefficients);
        g.coefficients = nullptr;
        g.coefficient_count = 0;
    } else {
        auto* grown = static_cast<double*>(mem_realloc(g.coefficients, n, sizeof(double)));
        // The record is changed only after this test, so its count does not grow without the
        // memory for it.
        if (!grown) return msg_no_memory;
        // Only added entries are cleared: growing from 10 to 12 sets entries 10 and 11 to 0, and
        // shrinking from 5 to 3 clears nothing.
        for (int i = std::max(g.coefficient_count, 0); i < n; ++i) grown[i] = 0.0;
        g.coefficients = grown;
        g.coefficient_count = n;
    }
    if (!from_sheet())
        print_formatted("%s %d\n", grin_type_name(grin_kind::user), g.coefficient_count);
    return 0;
}

int grin_cmd()
{
    // This comes before cursnbr is read and checked, so a program without a lens has its surfaces
    // by then.
    entry_lens_ready();
    const int c = cursnbr;
    if (!surface_index_valid(c)) return 0;
    if (c < 1) {
        show_error(msg_object_surface, c);
        return 0;
    }
    int r;
    {
        // The inner block ends the scope before the common ending, so the update and its messages
        // run with the output switch as it was.
        sheet_output_scope output;
        r = grin_command(c, dispatcher.current_command);
    }
    // arguments that fit neither form (none given, or a word that is no number)
    if (r == 1) return msg_grin_value_needed;
    // The change is marked before entry_finish, which may run the lens update at once.
    if (r == 0) entry_changed(true);
    return entry_finish(r);
}

void grin_commands_install() { command_table_install(slot::grin_cmd, grin_cmd); }
