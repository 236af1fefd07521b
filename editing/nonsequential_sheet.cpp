// The non-sequential action sheet of a member surface of a non-sequential group: eli and,
// for the ORD and REF cases, the action, its condition, the target surface (kept relative to
// the group's first surface) and the hit number.
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/update.h"
#include "runtime/arguments.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/lens_entry.h"
#include "messages/special_sheets.h"

namespace {

}  // namespace

// Shows and edits the non-sequential data of the surface at cursnbr. The sheet's events arrive at
// nonsequential_sheet_callback: a fill saves a snapshot and draws the cells, while a typed value
// or a finished choice is written straight into the surface record and the sheet is then drawn
// again. The ORD and REF cases share one code path because fields_of hands out pointers to the
// fields of either. The suspended word links a close to the next fill, so that a sheet that was
// only covered keeps its snapshot.
special_sheet_words nonsequential_sheet;

namespace {

constexpr int snapshot_nonsequential = -1517;
// These numbers also go into the cell codes when the sheet is drawn, and the callback compares
// them with e.item_code, so both sides must use the same pair.
constexpr int case_ord = 2, case_ref = 1;  // the items of the two cases

// The pointers lead into the surface record itself, so a write through them changes the lens data
// at once.
struct case_fields {
    uint8_t *action, *condition, *target, *hits;
};

// Any item other than case_ord yields the REF fields, so the callback checks the item code before
// it calls this.
case_fields fields_of(surface_record& r, int item)
{
    if (item == case_ord) return {&r.nsq_act_ord, &r.nsq_con_ord, &r.nsq_gsn_ord, &r.nsq_hnb_ord};
    return {&r.nsq_act_ref, &r.nsq_con_ref, &r.nsq_gsn_ref, &r.nsq_hnb_ref};
}

// The hit number shown: 0 stands for the default, 2 under condition 3 and 1 otherwise.
int hit_number(const case_fields& f)
{
    // The default is worked out for display and not stored, so a stored 0 follows the condition:
    // it shows 1 under condition 4 and 2 after a change to condition 3.
    if (*f.hits != 0) return *f.hits;
    return *f.condition == 3 ? 2 : 1;
}

// The entry and the exit surface of a group show every cell disabled.
bool disabled(const surface_record& r)
{
    return r.grpcode == group_position::enters || r.grpcode == group_position::leaves;
}

// The word given here is the number that the callback later tests as first_row: 1 action, 2
// condition, 3 target, 4 hit number.
void int_cell(int code, int word, int v, bool off)
{
    set_line_attribute(off ? (code & SHEET_ITEM_MASK) | SHEET_GREYED : code, word);
    print_formatted(" %3d ", v);
    print_text("@");
}

// The whole sheet is drawn again because the action and the condition decide which cells exist. It
// draws directly and not through SHEET_FILL, so no new snapshot is saved here.
void rebuild()
{
    call_if(lens_sheet_service.end_spreadsheet);
    nonsequential_sheet_display();
    sheet_end_fill();
}

// Asks for argument k of the choice command with the current value as its default. A non-zero
// result is passed on and leaves *out untouched.
int prompt_value(int k, int current, int* out)
{
    const int symbol = command_arg_symbol(nonsequential_choice_command, k);
    value_record v{};
    v.kind = value_kind::integer;
    v.int_value = current;
    argument_set_default(symbol, v);
    char text[ARGUMENT_TEXT_SIZE] = {};
    if (const int r = prompt_argument(symbol, v, text); r != 0) return r;
    *out = value_integer(v);
    return 0;
}

}  // namespace

void nonsequential_sheet_display()
{
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    const bool off = disabled(r);
    const int first = group_first_surface(s);
    set_sheet_context(1016, msg_non_sequential_actions);
    print_surface_heading();
    print_text("\n");
    print_text("\n");
    if (off) set_line_attribute(SHEET_GREYED, 0);
    print_message(msg_eli_value_0_99);
    int_cell(63, 0, off ? 0 : r.eli, off);
    print_text("\n");
    for (int item : {case_ord, case_ref}) {
        const case_fields f = fields_of(r, item);
        // Taking the action as 0 on a disabled surface also keeps the target and hit number cells
        // from being drawn, whatever the record holds.
        const int action = off ? 0 : *f.action;
        print_text("\n");
        if (off) set_line_attribute(SHEET_GREYED, 0);
        print_message(item == case_ord ? msg_ord_case : msg_ref_case);
        if (off) set_line_attribute(SHEET_GREYED, 0);
        print_message(msg_action);
        int_cell(0x7000 | item, 1, action, off);
        if (action == 1) {
            print_message(msg_target_surface);
            // The stored target is an offset from the group's first surface: with first 5 and a
            // stored 2 the cell shows 7.
            int_cell(item, 3, first + *f.target, off);
        }
        print_text("\n");
        if (off) set_line_attribute(SHEET_GREYED, 0);
        print_message(msg_condition);
        if (action != 0) {
            int_cell(0x7000 | item, 2, *f.condition, off);
            if (*f.condition == 3 || *f.condition == 4) {
                print_message(msg_hit_number);
                int_cell(item, 4, hit_number(f), off);
            }
        } else {
            // Without an action the condition keeps its place as a greyed blank.
            set_line_attribute(item | SHEET_GREYED, 2);
            print_text("                 @");
        }
        print_text("\n");
    }
}

int nonsequential_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    surface_record& r = surfaces[s];
    switch (e.event_code) {
    case SHEET_FILL:
        // A sheet that returns after being covered still has its earlier snapshot. Saving again
        // would make the edits done before the covering part of the state to go back to.
        if (!nonsequential_sheet.suspended && lens_file_service.snapshot_save)
            lens_file_service.snapshot_save(snapshot_nonsequential);
        nonsequential_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_nonsequential);
    case SHEET_CLOSE:
        // an action without a condition is dropped
        if (r.nsq_con_ord == 0) r.nsq_act_ord = 0;
        if (r.nsq_con_ref == 0) r.nsq_act_ref = 0;
        // Covering leaves the snapshot in place for the next fill; any other close hands it back,
        // with 1 only when the edit was abandoned.
        nonsequential_sheet.suspended = e.sub_code == SHEET_COVERED ? 1 : 0;
        if (!nonsequential_sheet.suspended && lens_file_service.snapshot_restore)
            lens_file_service.snapshot_restore(snapshot_nonsequential,
                                               e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out) return 0;
        if (e.item_code == 63) {
            std::snprintf(out, 256, "%d", r.eli);
        } else if (e.item_code == case_ord || e.item_code == case_ref) {
            const case_fields f = fields_of(r, e.item_code);
            if (e.first_row == 3) std::snprintf(out, 256, "%d", group_first_surface(s) + *f.target);
            else if (e.first_row == 4) std::snprintf(out, 256, "%d", hit_number(f));
        }
        return 0;
    }
    case SHEET_HAND_BACK: {
        if (disabled(r) || (e.item_code != case_ord && e.item_code != case_ref)) return 0;
        const case_fields f = fields_of(r, e.item_code);
        const bool action = e.first_row == 1;
        int v = 0;
        // Argument 0 is the ORD action, 1 the REF action, and 2 the condition, which both cases
        // share.
        const int k = action ? (e.item_code == case_ord ? 0 : 1) : 2;
        if (const int p = prompt_value(k, action ? *f.action : *f.condition, &v); p != 0) return p;
        // A choice outside 0 to 4 is dropped without a message and the field keeps its value.
        if (v < 0 || v > 4) return 0;
        (action ? *f.action : *f.condition) = static_cast<uint8_t>(v);
        rebuild();
        return 0;
    }
    case SHEET_VALUE_CHANGED: {
        if (disabled(r) || e.value_kind != VALUE_INT) return 0;
        int v = e.value.i;
        if (e.item_code == 63) {
            if (v < 0 || v > 99) return msg_eli_value_must_lie_from;
            r.eli = static_cast<uint8_t>(v);
        } else if (e.item_code == case_ord || e.item_code == case_ref) {
            const case_fields f = fields_of(r, e.item_code);
            if (e.first_row == 3) {
                // On surface 7 an entry of -2 means surface 5; if the group starts at 4, the
                // offset stored is 1.
                if (v < 0) v += s;  // counted back from the surface
                const int first = group_first_surface(s), last = group_last_surface(s);
                if (v < first || v > last) {
                    return fail(msg_surface_group_surface_number_must, s);
                }
                *f.target = static_cast<uint8_t>(v - first);
            } else if (e.first_row == 4) {
                // The lower limit matches the default that hit_number shows. A typed 0 is refused,
                // so this cell cannot bring back the stored 0 that stands for the default.
                const int lower = *f.condition == 3 ? 2 : 1;
                if (v < lower || v > 99) {
                    return fail(msg_hit_number_must_lie_from, lower);
                }
                *f.hits = static_cast<uint8_t>(v);
            }
        }
        rebuild();
        return 0;
    }
    case SHEET_COMMAND_LINE: {
        const int rc = execute_command_string(e.value.text ? e.value.text : "", 1);
        if (rc != 0) return rc;
        // The command may have changed the lens, so the lens is brought up to date before the
        // redraw. sheet_lens_update runs when the refresh service is not installed or returns
        // non-zero; if it fails too, the sheet is not redrawn.
        if (!lens_sheet_service.refresh_word || lens_sheet_service.refresh_word() != 0) {
            if (sheet_lens_update() != 0) return result_message_in_buffer;
        }
        rebuild();
        return 0;
    }
    default: return 0;
    }
}
