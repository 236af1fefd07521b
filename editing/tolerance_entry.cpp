// Tolerance data typed or read from a lens file: the tolerances of the current surface, the
// default tolerance rows and their distributions, and the user group tolerances. Every write
// marks the cached results of the tolerancing engines stale.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "editing/entry_common.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/tolerance_sheets.h"
#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/global_variable_services.h"
#include "lens/lens_data.h"
#include "lens/tolerance_services.h"
#include "numeric/memory.h"
#include "runtime/command_place.h"
#include "runtime/dispatch.h"
#include "runtime/message_table.h"
#include "runtime/name_index.h"
#include "runtime/text_output.h"
#include "tolerance/data/tolerance_items.h"
#include "tolerance/data/tolerance_records.h"
#include "messages/lens_entry_3.h"
#include "messages/runtime_tables.h"
#include "defs/lens_entry_3.h"

// Carries out the tolerance commands, taking the command number and arguments from the dispatcher.
// Each handler readies the lens, finds its command in a table, reads the arguments into a normal
// form and writes them to a surface record, a row of the default block or the user tolerance
// table. It then sets the stale mark for the image-quality engine, and surface and user tolerances
// also clear their stored change entries and sensitivities. Input that does not come from a sheet
// is echoed with the values as stored. The current surface comes from cursnbr, the next free user
// item from numugt.
extern int cursnbr;

namespace {

// A decentre below this size counts as left out when the x value is filled in from y.
constexpr double tiny = 1e-40;

// The item a tolerance command sets, and the partner it also sets while txyc is on.
struct item_command {
    int command;
    int field;
    int partner;  // -1 none
};
// Pairing works in one direction: dct also sets dxt, but dxt sets only itself, so the partner can
// be changed on its own afterwards.
constexpr item_command item_commands[] = {
    {cmd::tht, tol_field::tht, -1},
    {cmd::dct, tol_field::dct, tol_field::dxt},
    {cmd::spt, tol_field::spt, -1},
    {cmd::irt, tol_field::irt, -1},
    {cmd::rdt, tol_field::rdt, -1},
    {cmd::rnt, tol_field::rnt, -1},
    {cmd::tlt, tol_field::tlt, tol_field::tbt},
    {cmd::cct, tol_field::cct, -1},
    {cmd::dzt, tol_field::dzt, -1},
    {cmd::vnt, tol_field::vnt, -1},
    {cmd::dxt, tol_field::dxt, -1},
    {cmd::tbt, tol_field::tbt, -1},
    {cmd::tct, tol_field::tct, -1},
    {cmd::cdx, tol_field::cdx, -1},
    {cmd::cdy, tol_field::cdy, tol_field::cdx},
    {cmd::cca, tol_field::cca, tol_field::ccb},
    {cmd::ccb, tol_field::ccb, -1},
    {cmd::caa, tol_field::caa, tol_field::cab},
    {cmd::cab, tol_field::cab, -1},
};

const char* hold_text() { return msg_text(msg_hld, nullptr); }

// The whole word has to be a number: "0.5" passes, "0.5x" and an empty word fail and leave the
// output untouched.
bool parse_number(const std::string& word, double* out)
{
    char* end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (word.empty() || end == word.c_str() || *end != '\0') return false;
    *out = x;
    return true;
}

bool word_is_hold(const std::string& word)
{
    std::string w = word;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w == "HLD";
}

// The values of a command whose first argument may be the word "HLD": the mode (2 held,
// 1 set) and the values that follow, left-out ones as 0.
struct held_values {
    int mode;
    std::vector<double> values;
};

// Returns exactly count values, so callers can index them without a check. For count 4, "HLD 1 3
// 0.1" gives mode 2 and 1, 3, 0.1, 0; the same line without HLD gives mode 1 and the same values.
held_values read_held_values(int count)
{
    held_values h{1, {}};
    const std::string word = arg_string(0);
    double first = 0.0;
    // A first word that is neither HLD nor a number adds no value; the values then start at
    // argument 1 with mode 1.
    if (word_is_hold(word)) h.mode = 2;
    else if (parse_number(word, &first)) h.values.push_back(first);
    for (int i = 1; static_cast<int>(h.values.size()) < count; ++i) {
        if (i >= dispatcher.arg_count) {
            h.values.push_back(0.0);
            continue;
        }
        h.values.push_back(arg_given(i) ? arg_double(i) : 0.0);
    }
    return h;
}

void echo_upper_short_name(int command)
{
    std::string s = command_short_name(command);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    print_formatted("%s ", s.c_str());
}

const item_command* item_command_of(int command)
{
    for (const item_command& ic : item_commands)
        if (ic.command == command) return &ic;
    return nullptr;
}

}  // namespace

// Sheet cells carry the number of the command that sets them, so the command table also serves the
// sheets. A cell outside it gives -1.
int tol_cell_field(int cell)
{
    const item_command* ic = item_command_of(cell);
    return ic ? ic->field : -1;
}

// The answer -1 means either an unknown cell or an item without a partner. lens.txyc is not looked
// at here, so the caller has to do that.
int tol_cell_partner(int cell)
{
    const item_command* ic = item_command_of(cell);
    return ic ? ic->partner : -1;
}

int surface_tolerance_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    const int command = dispatcher.current_command;
    const int c = cursnbr;
    // The record of the current surface is created on first use; null is reported as lack of
    // memory.
    tolerance_record* r = tol_record_ensure(c);
    if (!r) return msg_no_memory;
    // The test wavelength belongs to the lens and is not in the item table, so it is handled
    // before the lookup.
    if (command == cmd::twl) {
        // Without an argument the present wavelength stays and is echoed.
        lens.twl = arg_double(0, lens.twl);
        // The fringe tolerances of every surface count at the test wavelength.
        for (int s = 1; s <= lens.imsnbr; ++s) {
            tol_change_entry_clear(tol_field::spt, s);
            tol_change_entry_clear(tol_field::irt, s);
            tol_sens_invalidate_surface(s);
        }
        lens.tolerance_change_marks[tol_stale::iq] = 1;
        echo_command_double("%s ", command, lens.twl);
        return 0;
    }
    const item_command* item = item_command_of(command);
    if (!item) return 0;
    // "HLD v", "v", or the mode flag and the value.
    int mode = 1;
    // "0.05" sets 0.05 with mode 1, "HLD 0.05" and "1 0.05" set it with mode 2, and "0 0.05" sets
    // it with mode 1.
    double value = 0.0;
    const std::string word = arg_string(0);
    double number = 0.0;
    if (word_is_hold(word)) {
        mode = 2;
        value = arg_double(1, 0.0);
    } else if (parse_number(word, &number)) {
        // A second argument turns the first number from the value into the mode flag.
        if (arg_given(1)) {
            mode = number != 0.0 ? 2 : 1;
            value = arg_double(1);
        } else {
            value = number;
        }
    } else {
        // An empty or unreadable first word leaves mode 1 and takes the value from the second
        // argument.
        value = arg_double(1, 0.0);
    }
    // With txyc on, dct writes the same value and mode to dxt; a partner of -1 is skipped.
    for (const int f : {item->field, lens.txyc ? item->partner : -1}) {
        if (f < 0) continue;
        // Every write reaches the image-quality engine, not only a tolerance coming into use.
        lens.tolerance_change_marks[tol_stale::iq] = 1;
        r->values[f] = value;
        r->modes[f] = static_cast<uint8_t>(mode);
        tol_change_entry_clear(f, c);
    }
    tol_sens_invalidate_surface(c);
    if (!from_sheet()) {
        echo_command_name("%s ", command);
        if (mode == 2) print_text(hold_text());
        print_formatted(" ");
        print_real(value);
        print_newline();
    }
    return 0;
}

// The commands of the default tolerance block's limits and of its distributions, in the order
// of its rows (tol_default_row).
constexpr int default_limit_commands[] = {cmd::tlrd, cmd::tlsp, cmd::tlir, cmd::tlcc,
                                          cmd::tlas, cmd::tlet, cmd::tlrn, cmd::tlvn,
                                          cmd::tlsd, cmd::tlst, cmd::tlcd, cmd::tlct};
// The position in either list is the row index, so tdir, the third, writes row 2. The assertion
// below checks the lengths only; the order has to be kept by hand.
constexpr int default_distribution_commands[] = {cmd::tdrd, cmd::tdsp, cmd::tdir, cmd::tdcc,
                                                 cmd::tdas, cmd::tdet, cmd::tdrn, cmd::tdvn,
                                                 cmd::tdsd, cmd::tdst, cmd::tdcd, cmd::tdct};
static_assert(std::size(default_limit_commands) == tol_default_row::count &&
              std::size(default_distribution_commands) == tol_default_row::count);

// Replaces a whole row of limits: columns that are not given do not keep their old numbers.
int tol_default_row_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    const int command = dispatcher.current_command;
    const int row = command_place(default_limit_commands, command);
    if (row < 0) return 0;
    // The block is created on demand, so it has to come before the write through
    // lens.tol_default_block.
    if (const int r = tol_default_block_init(); r != 0) return r;
    double v[5] = {0, 0, 0, 0, 0};
    int given = 0;
    for (int i = 0; i < 5; ++i) given += arg_given(i) ? 1 : 0;
    // With fewer than three arguments the row becomes all zeros. The input 0.2 0.1 0.5 0.4 0.3 is
    // stored as 0.1, 0.2, 0.1, 0.3, 0.4: both pairs are sorted and the step is cut to the range.
    if (given >= 3) {
        const double a = arg_double(0), b = arg_double(1);
        v[0] = std::min(a, b);
        v[1] = std::max(a, b);
        v[2] = std::min(arg_double(2), v[1] - v[0]);
        const double d = arg_double(3), e = arg_double(4);
        v[3] = std::min(d, e);
        v[4] = std::max(d, e);
    }
    std::copy(v, v + 5, lens.tol_default_block->rows[row].limits);
    lens.tolerance_change_marks[tol_stale::iq] = 1;
    if (!from_sheet()) {
        echo_command_name("%-15s", command);
        for (int i = 0; i < 4; ++i) echo_double(v[i]);
        echo_double_end(v[4]);
    }
    return 0;
}

int tol_default_flag_cmd()
{
    entry_lens_ready();
    sheet_output_scope output;
    const int command = dispatcher.current_command;
    const int row = command_place(default_distribution_commands, command);
    if (row < 0) return 0;
    if (const int r = tol_default_block_init(); r != 0) return r;
    const int given = arg_integer(0, 0);
    // A number outside 0 to 2 is stored as 0, so the row never holds a flag without a message.
    const uint8_t flag = given >= 0 && given <= 2 ? static_cast<uint8_t>(given) : 0;
    lens.tol_default_block->rows[row].distribution = flag;
    lens.tolerance_change_marks[tol_stale::iq] = 1;
    if (!from_sheet()) {
        echo_command_name("%-15s ", command);
        // The flag is added to msg_unf, so the three distribution messages must be consecutive and
        // in flag order.
        print_text(msg_text(msg_unf + flag, nullptr));
        print_newline();
    }
    return 0;
}

// Adds one user item for a group of surfaces, or deletes one, then clears the cached results of
// all user items.
int user_group_tolerance_cmd()
{
    entry_lens_ready();
    // Room is made before the reference into the table is taken, as the new item is written at
    // index numugt.
    if (numugt >= user_tolerance_capacity)
        if (const int r = tol_items_grow(); r != 0) return r;
    sheet_output_scope output;
    const int command = dispatcher.current_command;
    // At least 1, because std::clamp needs its upper bound not to be below the lower one.
    const int last = std::max(lens.imsnbr, 1);
    if (const int kind = command_place({cmd::udc, cmd::ush, cmd::utl, cmd::ubr}, command);
        kind >= 0) {
        // Indexed by the order of the command list above: utl is third, kind 2, and reads 8
        // values.
        static const int value_counts[4] = {4, 3, 8, 7};
        const held_values h = read_held_values(value_counts[kind]);
        const std::vector<double>& v = h.values;
        // The record is reset first, since the switch below fills only the fields of its own type.
        tol_item_reset(numugt);
        user_tolerance_record& u = user_tolerance_table[numugt];
        u.mode = h.mode;
        auto surface = [](double x) {
            // Converting a double beyond the int range is undefined, so huge numbers are replaced:
            // 1e12 becomes 2000000000 and -1e12 becomes -1, which the clamps then bring into the
            // lens.
            return std::fabs(x) < 2e9 ? static_cast<int>(x) : (x < 0 ? -1 : 2000000000);
        };
        const int a = surface(v[0]), b = surface(v[1]);
        // The surfaces may come in either order: 7 and 3 in a lens with last surface 5 give the
        // group 3 to 5.
        u.ugt_fsn = std::clamp(std::min(a, b), 1, last);
        u.ugt_lsn = std::clamp(std::max(a, b), 1, last);
        // While a lens file is read, the x value is not filled in from y, so a zero in the file
        // stays zero.
        const bool pair_rule = !lens.lens_file_reading && lens.txyc;
        auto pivot = [&](double x) {
            const int t = surface(x);
            // A pivot surface that is left out reads as 0 and so becomes the first surface of the
            // group.
            return t < 1 || t > lens.imsnbr ? u.ugt_fsn : t;
        };
        switch (command) {
        case cmd::udc:
            u.ugt_type = 1;
            u.ugt_dcy = v[2];
            u.ugt_dcx = v[3];
            if (pair_rule && std::fabs(u.ugt_dcx) < tiny) u.ugt_dcx = u.ugt_dcy;
            break;
        case cmd::ush:
            u.ugt_type = 2;
            u.ugt_dcz = v[2];
            break;
        case cmd::utl:
            u.ugt_type = 3;
            u.ugt_tla = v[2];
            u.ugt_tlb = v[3];
            u.ugt_tosn = pivot(v[4]);
            u.ugt_toy = v[5];
            u.ugt_tox = v[6];
            u.ugt_toz = v[7];
            // When typed with txyc on, an explicit 0 for the second tilt is the same as leaving it
            // out: it takes the first.
            if (pair_rule && u.ugt_tlb == 0.0) u.ugt_tlb = u.ugt_tla;
            break;
        default:
            u.ugt_type = 4;
            u.ugt_tlc = v[2];
            u.ugt_tosn = pivot(v[3]);
            u.ugt_toy = v[4];
            u.ugt_tox = v[5];
            u.ugt_toz = v[6];
            break;
        }
        // The item counts only once it is filled, and before the loop below, which therefore
        // covers it too.
        ++numugt;
        if (!from_sheet()) {
            echo_upper_short_name(command);
            if (u.mode == 2) print_formatted("%s ", hold_text());
            print_formatted("%3d %3d", u.ugt_fsn, u.ugt_lsn);
            switch (u.ugt_type) {
            case 1: echo_double(u.ugt_dcy), echo_double_end(u.ugt_dcx); break;
            case 2: echo_double_end(u.ugt_dcz); break;
            case 3:
                echo_double(u.ugt_tla), echo_double(u.ugt_tlb);
                print_formatted(" %3d", u.ugt_tosn);
                echo_double(u.ugt_toy), echo_double(u.ugt_tox), echo_double_end(u.ugt_toz);
                break;
            default:
                echo_double(u.ugt_tlc);
                print_formatted(" %3d", u.ugt_tosn);
                echo_double(u.ugt_toy), echo_double(u.ugt_tox), echo_double_end(u.ugt_toz);
                break;
            }
        }
    } else if (command == cmd::user_tolerance_delete) {
        const int k = arg_integer(0, 0);
        // Users count items from 1, the table from 0: 3 deletes index 2.
        tol_item_delete(k - 1);
        if (!from_sheet()) {
            echo_upper_short_name(command);
            print_formatted("%3d\n", k);
        }
    }
    globaldata_resize();
    for (int i = 0; i < numugt; ++i) {
        // Each user item has six columns of change entries, starting at tol_change_user_column and
        // filed under its index.
        for (int col = 0; col < 6; ++col) tol_change_entry_clear(tol_change_user_column + col, i);
        tol_sens_invalidate_surface(i);
    }
    lens.tolerance_change_marks[tol_stale::iq] = 1;
    return 0;
}
