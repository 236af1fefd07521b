/*
 * Turns glass commands into text listings of the catalogs and hands private-glass input on to the
 * private catalog code. The command handlers read their arguments by position from the dispatcher,
 * convert the user's 1-based numbers to 0-based ranges and call the listing functions, which print
 * straight to the text output. The data text of a glass is instead built as a string and shown in
 * a box. Handlers that record themselves set the current command first, write the history entry
 * and then run the plain handler on the same arguments.
 */
#include "lens/glass_listing.h"

#include "lens/glass_catalog.h"
#include "lens/glass_env.h"
#include "lens/glass_private.h"
#include "lens/media_used_glass.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/command_record.h"
#include "runtime/result_codes.h"
#include "messages/glass.h"
#include "defs/lens_entry.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

bool valid_catalog(int c) { return c >= 0 && c < glass_catalog_count; }

// The first ten characters of a name, blank-padded and upper case.
void command_glass_name(char out[glass_name_length + 1], const char* text)
{
    pad_glass_name(out, text);
    // The cast matters because toupper is undefined for negative char values; the loop stops
    // before the terminator.
    for (int k = 0; k < glass_name_length; ++k) out[k] = (char)std::toupper((unsigned char)out[k]);
}

void catalog_heading(int c)
{
    std::string label = glass_catalog_label(c);
    for (char& ch : label) ch = (char)std::toupper((unsigned char)ch);
    const message_arg args[2] = {message_arg(label), message_arg(glass_catalogs[c].count)};
    print_message_args(msg_glass_catalog_glasses, args);
    print_newline();
}

void echo_double(double v)
{
    print_text(" ");
    print_real(v);
}

// Label and coefficients of a glass's formula, on the current line.
void print_formula(const used_glass_record& d)
{
    const double* a = d.coefficients;
    // Kinds not listed here print nothing, so the line then ends after the glass name.
    switch (d.formula_kind) {
    case formula_unit: print_formatted(" %s", message_text(msg_no_formula)); break;
    case formula_schott:
        print_formatted(" %s", message_text(msg_schott));
        for (int k = 0; k < 6; ++k) echo_double(a[k]);
        break;
    case formula_sellmeier:
        print_formatted(" %s", message_text(msg_sellmeier));
        for (int k = 0; k < 6; ++k) echo_double(a[k]);
        break;
    case formula_conrady:
        print_formatted(" %s", message_text(msg_conrady));
        for (int k = 0; k < 3; ++k) echo_double(a[k]);
        break;
    default: break;
    }
}

}  // namespace

void list_catalog_names(int c)
{
    if (!valid_catalog(c)) return;
    catalog_heading(c);
    const glass_catalog_block& b = glass_catalogs[c];
    for (int i = 0; i < b.count; ++i) {
        print_formatted("%s ", b.records[i].name);
        // One condition covers both breaks, so 14 names break after the 7th and the 14th without
        // an extra blank line.
        if ((i + 1) % 7 == 0 || i == b.count - 1) print_newline();
    }
}

int list_catalog_formulas(int c, int first_index, int last)
{
    if (!valid_catalog(c)) return 0;
    catalog_heading(c);
    const glass_catalog_block& b = glass_catalogs[c];
    if (first_index < 0) first_index = 0;
    if (last > b.count) last = b.count;
    // An empty range returns first_index itself, since the loop never changes the number.
    int number = first_index;
    for (int i = first_index; i < last; ++i) {
        number = i + 1;
        print_formatted("%3d %s", number, b.records[i].name);
        // Zeroed afresh for each glass, so no coefficient of the previous one can carry over.
        used_glass_record d{};
        read_glass_details(b.records[i].position, c, d);
        print_formula(d);
        print_newline();
    }
    return number;
}

int list_glass_formula(char* name)
{
    int c = 0;
    // The search also sets c, which both the heading and the detail read need; a miss returns
    // before anything is printed.
    int p = find_glass(name, &c);
    if (p < 0) return msg_glass_not_found;
    catalog_heading(c);
    used_glass_record d{};
    read_glass_details(p, c, d);
    print_formatted(" %s", name);
    print_formula(d);
    print_newline();
    return 0;
}

std::string glass_data_text(int i, int c)
{
    if (!valid_catalog(c) || i < 0 || i >= glass_catalogs[c].count) return {};
    const glass_record& r = glass_catalogs[c].records[i];
    double n = 0.0, v = 0.0;
    catalog_glass_nv(i, c, &n, &v);
    char name[glass_name_length + 1];
    std::memcpy(name, r.name, sizeof name);
    // Names are blank-padded, so the local copy is cut at the first blank and the catalog record
    // stays as it is.
    if (char* blank = std::strchr(name, ' ')) *blank = '\0';

    char part[96];
    std::string text;
    // V rests on three wavelengths, so with fewer in use only n is shown.
    if (glass_lens_conditions().count < 3) std::snprintf(part, sizeof part, "%s; n=%.6f;", name, n);
    else std::snprintf(part, sizeof part, "%s; n=%.6f; V=%.2f;", name, n, v);
    text += part;
    // Exactly 0 counts as "not given" and yields the placeholder text.
    auto real_field = [&](double value, const char* format, const char* missing) {
        if (value != 0.0) {
            std::snprintf(part, sizeof part, format, value);
            text += part;
        } else {
            text += missing;
        }
    };
    real_field(r.dens, " dens=%.2f;", " dens= - ;");
    real_field(r.hard, " hard=%.0f;", " hard= - ;");
    if (r.chem != 0) {
        // Both branches end with the newline that splits the text into its two lines.
        std::snprintf(part, sizeof part, " chem=%d;\n", r.chem);
        text += part;
    } else {
        text += " chem= - ;\n";
    }
    real_field(r.dndT, " dndT=%.1f;", " dndT= - ;");
    real_field(r.TCE, " TCE=%.0f;", " TCE= - ;");
    if (r.bub[0]) {
        std::snprintf(part, sizeof part, " bub=%s;", r.bub);
        text += part;
    } else {
        text += " bub= - ;";
    }
    real_field(r.trans, " trans=%.3f;", " trans= - ;");
    real_field(r.cost, " cost=%.2f;", " cost= * ;");
    if (r.avail) {
        std::snprintf(part, sizeof part, " avail=%c", r.avail);
        text += part;
    } else {
        text += " avail= -";
    }
    return text;
}

void glass_print_data(int i, int c)
{
    std::string text = glass_data_text(i, c);
    if (!text.empty()) glass_info_box(text.c_str());
}

int glass_catalog_list_cmd()
{
    int mode = arg_int(0);
    int c = arg_int(1);
    if (mode == 0) {
        list_catalog_names(c);
    } else if (mode == 1) {
        if (!valid_catalog(c)) return 0;
        int count = glass_catalogs[c].count;
        int first = arg_int(2), last = arg_int(3);
        // The user's range is 1-based and inclusive, the listing's 0-based and half-open: 3 to 5
        // becomes 2 and 5, printing glasses 3, 4 and 5. A reversed or too large range runs to the
        // end of the catalog; a first number beyond the count leaves just the heading.
        if (first < 1) first = 1;
        if (!(first <= last && last <= count)) last = count;
        list_catalog_formulas(c, first - 1, last);
    } else if (mode == 2) {
        char name[glass_name_length + 1];
        command_glass_name(name, arg_text(4));
        int r = list_glass_formula(name);
        if (r != 0) {
            // The text goes into the shared buffer, and the result code tells the caller to fetch
            // it there.
            glass_format_message(r, name);
            return result_message_in_buffer;
        }
    }
    return 0;
}

int glass_catalog_list_recorded()
{
    dispatcher.current_command = cmd::glass_catalog;
    history_record_current_command();
    return glass_catalog_list_cmd();
}

int private_glass_cmd()
{
    // Arguments 3 to 8 are the formula numbers, 9 the TCE and 10 to 15 the thermal values.
    private_glass_data data{};
    data.formula_mode = arg_int(1);
    for (int k = 0; k < 6; ++k) data.numbers[k] = arg_real(3 + k);
    data.tce = arg_real(9);
    for (int k = 0; k < 6; ++k) data.thermal[k] = arg_real(10 + k);
    return private_glass_command(arg_int(0), arg_text(2), data);
}

// Takes the name before the formula mode, the reverse of private_glass_cmd, and so rewrites the
// two argument records in place before passing on.
int private_glass_cmd_named()
{
    static char name[glass_name_length + 1];
    if (dispatcher.arg_count < 3 || !dispatcher.arg_list || !dispatcher.arg_list[1] ||
        !dispatcher.arg_list[2])
        return 0;
    value_record& a1 = *dispatcher.arg_list[1];
    value_record& a2 = *dispatcher.arg_list[2];
    // Both values are read out before either record is overwritten. The name buffer is static
    // because the argument record still points to it after the return; the next call overwrites
    // it.
    std::snprintf(name, sizeof name, "%s", arg_text(1));
    int formula_mode = arg_int(2);
    a2.kind = value_kind::text;
    a2.pointer = name;
    a2.count = sizeof name;
    a1.kind = value_kind::integer;
    a1.int_value = formula_mode;
    a1.count = a1.second_dimension = 0;  // a scalar now, no longer the name's text
    // The given marks travel with their values to the new positions.
    std::swap(a1.given, a2.given);
    dispatcher.current_command = cmd::private_glass;
    // This must follow the swap, which would otherwise exchange the two marks set here.
    if (arg_int(0) == 1) {
        dispatcher.arg_count = 3;
        a1.given = -1;
        a2.given = 0;
    }
    // Recorded after the rearrangement, so the history entry has the argument order that
    // private_glass_cmd reads.
    history_record_current_command();
    return private_glass_cmd();
}

// The handlers share one signature, so the compiler would not notice a handler put into the wrong
// slot.
void glass_commands_install()
{
    command_table_install(slot::glass_catalog_list_cmd, glass_catalog_list_cmd);
    command_table_install(slot::glass_catalog_list_recorded, glass_catalog_list_recorded);
    command_table_install(slot::private_glass_cmd, private_glass_cmd);
    command_table_install(slot::private_glass_cmd_named, private_glass_cmd_named);
}
