// The aspheric kind of the current surface and its coefficients, by index or by the order
// of the term, with the slot arithmetic of each kind's coefficient layout.
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry_2.h"
#include "defs/lens_entry_2.h"

namespace {

}  // namespace

// Number of the current surface. asphere_type_cmd reads it once and hands it down as c, so the
// helpers never read it themselves.
extern int cursnbr;

namespace {

// Kinds count from 1 and the table from 0, so kind 3 gives texts[2], "ASP ISR". A kind outside 1
// to 12 gives an empty text, never null, so the result can go straight to print_text.
const char* kind_text(int kind)
{
    static const char* const texts[] = {"ASP ASR", "ASP ASX", "ASP ISR", "ASP TRX",
                                        "ASP TRY", "ASP BIC", "ASP CNR", "ASP CNX",
                                        "ASP ZSR", "ASP ZSX", "ASP ARA", "ASP AXA"};
    return kind >= 1 && kind <= 12 ? texts[kind - 1] : "";
}

// Stores v in slot i, or zeroes every coefficient while the curvature is picked up (the
// coefficients then come with the picked-up curvature).
void store(surface_record& s, int i, double v)
{
    // Neither the record nor i is checked here. Callers must have found an asphere record and a
    // slot in 0 to user_count - 1.
    asphere_record& a = *s.asphere;
    if (s.cvpksn != 0) {
        for (int k = 0; k < a.user_count; ++k) a.user[k] = 0.0;
    } else {
        a.user[i] = v;
    }
    // Set on both paths, because zeroing the coefficients changes the record just as storing one
    // does.
    a.refresh = 1;
}

// Checks the kind before anything is touched, so a bad number costs the surface nothing. A surface
// with a spline profile gives it up first, after a question; any answer but 0 ends the command
// with result 0 and the surface as it was.
int make_kind(int c)
{
    surface_record& s = surfaces[c];
    const int kind = arg_integer(0, -1);
    if (!((kind >= 1 && kind <= 12) || kind == asphere_kind::numbered)) {
        return fail(msg_asphere_kind_range, kind);
    }
    if (s.spline) {
        if (ask_question(msg_replace_profile, c) != 0) return 0;
        surface_free_profile(c);
    }
    const int r = surface_make_asphere(c, kind, arg_integer(1));
    if (r != 0) return r;
    print_text(kind_text(kind));
    // The second argument is echoed only when the surface holds a record after the call, since
    // success alone does not promise one.
    if (s.asphere) print_formatted("%3d", arg_integer(1));
    print_newline();
    return 0;
}

// Serves the kinds whose coefficients are addressed by plain slot number. Kinds 3 to 8 are refused
// because their slots follow the order of the term, and a surface without a record counts as kind
// -1.
int coefficient_by_index(int c, int i, double v)
{
    surface_record& s = surfaces[c];
    const int kind = s.asphere ? s.asphere->asp : -1;
    if (kind < 0 || (kind >= 3 && kind <= 8)) {
        return fail(msg_no_fitting_record, c);
    }
    const int m = s.asphere->user_count;
    if (i < 0 || i >= m) {
        return fail(msg_index_range, m - 1);
    }
    store(s, i, v);
    print_message(msg_as, i);
    // Pads a one-digit index so that the values line up with those of two-digit ones.
    if (i < 10) print_text(" ");
    echo_double_end(v);
    return 0;
}

// One row maps a command on one kind to a slot. In kind 6 the X and Y terms alternate: asc_ order
// 3 goes to 2*3-6 = 0, asd_ order 3 to 1, asa_ order 4 to 2 and asb_ order 4 to 3.
struct order_rule {
    int command;
    int kind;
    int parity;  // 0 even, 1 odd, -1 any
    int lowest;
    int factor;  // slot = factor k + offset
    int offset;
    int range_message;
    int report_message;
};

// Each pair of command and kind occurs once, so the search finds at most one row. The offsets of
// kinds 7 and 8 leave the front slots to conic_coefficient: order 3 lands in slot 1 for kind 7 and
// in slot 3 for kind 8. A changed offset needs the matching change in highest_order.
constexpr order_rule order_rules[] = {
    {cmd::asa_, 3, -1, 3, 1, -3, msg_asa_order_range, msg_asa},
    {cmd::asa_, 101, -1, 3, 1, -3, msg_asa_order_range, msg_asa},
    {cmd::asa_, 7, -1, 3, 1, -2, msg_asa_order_range, msg_asa},
    {cmd::asa_, 4, 0, 4, 1, -3, msg_asa_even_order_range, msg_asa},
    {cmd::asa_, 6, 0, 4, 2, -6, msg_asa_even_order_range, msg_asa},
    {cmd::asa_, 8, 0, 4, 2, -3, msg_asa_even_order_range, msg_asa},
    {cmd::asb_, 5, 0, 4, 1, -3, msg_asb_even_order_range, msg_asb},
    {cmd::asb_, 6, 0, 4, 2, -5, msg_asb_even_order_range, msg_asb},
    {cmd::asb_, 8, 0, 4, 2, -2, msg_asb_even_order_range, msg_asb},
    {cmd::asc_, 4, 1, 3, 1, -3, msg_asc_odd_order_range, msg_asc},
    {cmd::asc_, 6, 1, 3, 2, -6, msg_asc_odd_order_range, msg_asc},
    {cmd::asc_, 8, 1, 3, 2, -3, msg_asc_odd_order_range, msg_asc},
    {cmd::asd_, 5, 1, 3, 1, -3, msg_asd_odd_order_range, msg_asd},
    {cmd::asd_, 6, 1, 3, 2, -5, msg_asd_odd_order_range, msg_asd},
    {cmd::asd_, 8, 1, 3, 2, -2, msg_asd_odd_order_range, msg_asd},
};

// The highest order a record of the kind holds with m user coefficients.
int highest_order(int kind, int m)
{
    // Inverts the slot formulas for the last slot, m - 1. Kinds 6 and 8 spend two slots on an
    // order: kind 6 with m = 8 gives (8-4)/2+4 = 6, and asb_ order 6 fills slot 2*6-5 = 7.
    switch (kind) {
    case 7: return m + 1;
    case 6: return (m - 4) / 2 + 4;
    case 8: return (m - 7) / 2 + 4;
    default: return m + 2;
    }
}

int coefficient_by_order(int c, int command, int k, double v)
{
    surface_record& s = surfaces[c];
    const order_rule* rule = nullptr;
    if (s.asphere)
        for (const order_rule& r : order_rules)
            if (r.command == command && r.kind == s.asphere->asp) rule = &r;
    // Also reached when the surface has no asphere record, so the dereference below is covered.
    if (!rule) {
        return fail(msg_no_fitting_record, c);
    }
    const int m = s.asphere->user_count;
    const int top = highest_order(rule->kind, m);
    // The added 2 brings the remainder of a negative odd order from -1 to 1, so parity is judged
    // alike on both sides of zero.
    const bool parity_ok = rule->parity < 0 || (k % 2 + 2) % 2 == rule->parity;
    const int slot = rule->factor * k + rule->offset;
    // The slot test is needed beside the order limits: kind 6 with m = 3 has top 4, yet asb_ order
    // 4 would fall in slot 3, past the end.
    if (!parity_ok || k < rule->lowest || k > top || slot < 0 || slot >= m) {
        return fail(rule->range_message, rule->lowest, top);
    }
    store(s, slot, v);
    print_message(rule->report_message, k);
    print_text(k < 10 ? "  " : " ");
    echo_double_end(v);
    return 0;
}

// 973, 1044, 1045: the first coefficients of the kinds without a base surface.
int conic_coefficient(int c, int command, double v)
{
    surface_record& s = surfaces[c];
    const int kind = s.asphere ? s.asphere->asp : -1;
    const int slot = command == cmd::cns ? 0 : command == cmd::cnx ? 1 : 2;
    // Slot 0 exists in kinds 7 and 8, slots 1 and 2 only in kind 8. Without a record kind is -1,
    // fits is false, and the next test stops before it reads s.asphere.
    const bool fits = (command == cmd::cns && (kind == 7 || kind == 8)) || kind == 8;
    if (!fits || slot >= s.asphere->user_count) {
        return fail(msg_no_fitting_record, c);
    }
    store(s, slot, v);
    echo_command_double("%s ", command, v);
    return 0;
}

// Succeeds, and still marks the entry as changed, when there is no record to remove.
int remove_record(int c, int command)
{
    surface_record& s = surfaces[c];
    if (s.asphere) {
        const int kind = s.asphere->asp;
        mem_free(s.asphere);
        // The other functions here take a non-null pointer as the sign of a record, so it must not
        // outlive the memory.
        s.asphere = nullptr;
        // These three kinds go together with the second curvature and the toric kind of the
        // surface, which are therefore reset too.
        if (kind == 4 || kind == 5 || kind == 6) {
            s.cvx = s.ccx = 0.0;
            s.toric = toric_kind::none;
        }
    }
    entry_changed();
    echo_command_name("%s\n", command);
    return 0;
}

}  // namespace

int asphere_type_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    if (!surface_index_valid(c)) return 0;
    const int command = dispatcher.current_command;
    int r = 0;
    {
        // The inner block ends the output scope before entry_finish runs, so the echoes fall
        // inside the scope and the finishing does not.
        sheet_output_scope output;
        switch (command) {
        case cmd::asp: r = make_kind(c); break;
        case cmd::as_: r = coefficient_by_index(c, arg_integer(0), arg_double(1)); break;
        case cmd::asp_clear: r = remove_record(c, command); break;
        case cmd::asa_:
        case cmd::asb_:
        case cmd::asc_:
        case cmd::asd_: r = coefficient_by_order(c, command, arg_integer(0), arg_double(1)); break;
        case cmd::cns:
        case cmd::cnx:
        case cmd::cny: r = conic_coefficient(c, command, arg_double(0)); break;
        default: break;
        }
    }
    return entry_finish(r);
}
