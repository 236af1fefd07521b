// The lens array sheet of an array that starts at the current surface: the regular array's
// spacings, or the tabular array's channels with their switches; the number of channels,
// the end surface and the removal of the array.
#include <algorithm>
#include <cstdio>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "editing/special_sheets.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "lens/lens_file_services.h"
#include "lens/surface_extras.h"
#include "lens/update.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/lens.h"
#include "messages/lens_entry_3.h"
#include "messages/special_sheets.h"
#include "output/sheet_cells.h"

// Cells of the lens array sheet.
namespace array_cell {
// The callback tests these cells by their plain numbers, so a change here must be made there too.
constexpr int channel_count = 941;
constexpr int end_surface = 942;
constexpr int channel = 946;  // a channel's number, which selects its row
constexpr int remove_array = 953;
}  // namespace array_cell

namespace {

}  // namespace

// Only the suspended word is used here. The close event sets it, and lens_array_sheet_prepare
// reads it to decide whether a new snapshot is due.
special_sheet_words array_sheet;

namespace {

constexpr int snapshot_array = -1525;

// Both the mark and the record are required, so a surface that carries a record without the start
// mark does not open the sheet or keep it open.
bool array_start(int s) { return surfaces[s].array_mark == 1 && surfaces[s].lens_array; }

void real_cell(int item, int word, double v, bool off)
{
    print_value_cell(off ? item | SHEET_GREYED : item, word, v);
    print_text("@");
}

// k runs from 0 to 5 in the order of the columns and is not checked here; callers derive it as
// item - 947, so item 950 gives k = 3, ary_tla. channel_get must list the fields in the same
// order.
void channel_value(lens_array_channel& ch, int k, double v)
{
    double* f[6] = {&ch.ary_xc, &ch.ary_yc, &ch.ary_zc, &ch.ary_tla, &ch.ary_tlb, &ch.ary_tlc};
    *f[k] = v;
}

double channel_get(const lens_array_channel& ch, int k)
{
    const double f[6] = {ch.ary_xc, ch.ary_yc, ch.ary_zc, ch.ary_tla, ch.ary_tlb, ch.ary_tlc};
    return f[k];
}

// After an event: a failure at once while the array stands; the rows again; the level
// closes when the surface no longer starts an array.
int after_event(int s, int r)
{
    // A failure is passed on at once only while the array stands. When the array has gone, the
    // code runs on so that the sheet is closed in spite of the failure.
    if (array_start(s) && r != 0) return r;
    // A failed update replaces the event's result by the code for a message already in the buffer,
    // which was formatted with the surface concerned. The rows are still printed again.
    if (const int u = lens_update(nullptr); u != 0) {
        format_message(u, lens.update_surface);
        r = result_message_in_buffer;
    }
    // Asked again after the update, since the answer decides between closing the level and
    // printing rows from the record.
    if (!array_start(s)) {
        call_if(lens_sheet_service.close);
        return r;
    }
    call_if(lens_sheet_service.end_spreadsheet);
    lens_array_sheet_display();
    sheet_end_fill();
    return r;
}

}  // namespace

// Resizes the channel table and keeps the leading entries: going from 3 to 5 channels keeps three
// and adds two default ones, and going from 5 to 2 keeps the first two. The new table is complete
// before the old one is freed, so when memory runs out the array is left unchanged.
int lens_array_channels_set(int s, int n)
{
    lens_array_record* a = surfaces[s].lens_array;
    if (!a || n < 0) return 0;  // a negative count keeps the old table
    // A count of 0 still gets one default entry, so the table pointer is not null while ary_numchn
    // is 0.
    auto* table = static_cast<lens_array_channel*>(
        mem_alloc_array(std::max(n, 1), int(sizeof(lens_array_channel))));
    if (!table) return msg_lens_no_memory;
    const int kept = std::min(n, a->ary_numchn);
    for (int i = 0; i < std::max(n, 1); ++i)
        table[i] = i < kept && a->channels ? a->channels[i] : lens_array_channel{};
    mem_free(a->channels);
    a->channels = table;
    a->ary_numchn = n;
    lens.lens_changed = 1;
    return 0;
}

void lens_array_sheet_display()
{
    const int s = cursnbr;
    const lens_array_record* a = surfaces[s].lens_array;
    if (!a) return;
    // Type 2 alone is printed as tabular; every other value gets the regular layout with its
    // spacings.
    const bool tabular = a->ary_typ == 2;
    call_if(lens_sheet_service.set_columns, tabular ? 5 : 0);
    set_sheet_context(1015, msg_lens_array);
    print_formatted("Surface %-3d", s);
    print_text("\\49@");
    set_line_attribute(CELL_BUTTON | array_cell::remove_array, 0);
    print_message(msg_remove_array);
    print_text("\n\n");
    print_text("Array type:  ");
    if (!tabular) {
        print_text(" Regular        ");
    } else {
        print_text("Tabular   Number of channels: ");
        set_line_attribute(CELL_NUMBER | array_cell::channel_count, 0);
        print_formatted("%3d", a->ary_numchn);
        print_text("@  ");
    }
    print_message(msg_draw_all_channels);
    // The values 1 and 0 of the two choices come back as first_row and are stored in ary_dac, so
    // the order in which they are printed does not matter.
    print_choice_item(901, 1, a->ary_dac == 1 ? 1 : 0, msg_on_lens_entry_3);
    print_text("  ");
    print_choice_item(901, 0, a->ary_dac == 0 ? 1 : 0, msg_off_lens_entry_3);
    print_text("\n");
    print_text("End surface: ");
    set_line_attribute(CELL_NUMBER | array_cell::end_surface, 0);
    print_formatted("%3d", array_end_surface(s));
    print_text("@\n");
    if (!tabular) {
        print_text("X spacing:   ");
        real_cell(943, 0, a->ary_xspac, false);
        print_text("\nY spacing:   ");
        real_cell(944, 0, a->ary_yspac, false);
        print_text("\nY offset:    ");
        real_cell(945, 0, a->ary_yoff, false);
        print_text("\n");
        return;
    }
    print_message(msg_no_y_z_tilt);
    for (int i = 0; i < a->ary_numchn && a->channels; ++i) {
        const lens_array_channel& ch = a->channels[i];
        print_text(" ");
        // The cell carries the index from 0 while the text shows it from 1: a click on channel 4
        // arrives as first_row 3.
        set_line_attribute(CELL_LABEL | array_cell::channel, i);
        print_formatted(" %3d ", i + 1);
        print_text("@ |");
        for (int k = 0; k < 6; ++k) {
            // Channels that are switched off stay visible but greyed, and the callback ignores
            // values typed into them.
            real_cell(947 + k, i, channel_get(ch, k), ch.on <= 0);
            print_text("|");
        }
        print_text("\n");
    }
}

int lens_array_sheet_callback(sheet_event* event)
{
    const sheet_event& e = *event;
    const int s = cursnbr;
    lens_array_record* a = surfaces[s].lens_array;
    switch (e.event_code) {
    case SHEET_FILL:
        flag_set(flag::editor_drives_entry);
        push_call_context('L');
        // No snapshot is taken here, because lens_array_sheet_prepare saves it before the sheet is
        // opened.
        lens_array_sheet_display();
        return sheet_end_fill();
    case SHEET_CLOSE_REQUEST:
        return call_or(lens_file_service.snapshot_unchanged, 1, snapshot_array);
    case SHEET_CLOSE:
        // While suspended is 1, the restore below is skipped and the next preparation takes no new
        // snapshot, so the first saved state stays the one to return to.
        array_sheet.suspended = e.sub_code == SHEET_COVERED ? 1 : 0;
        if (!array_sheet.suspended && lens_file_service.snapshot_restore)
            lens_file_service.snapshot_restore(snapshot_array,
                                               e.sub_code == SHEET_CLOSE_ABANDONED ? 1 : 0);
        return 0;
    case SHEET_CELL_CURRENT: {
        char* out = sheet_event_text(event);
        if (!out || !a) return 0;
        const int i = e.first_row;
        if (e.item_code == 941) std::snprintf(out, 256, "%d", a->ary_numchn);
        else if (e.item_code == 942) std::snprintf(out, 256, "%d", array_end_surface(s));
        else if (e.item_code >= 943 && e.item_code <= 945) {
            const double v[3] = {a->ary_xspac, a->ary_yspac, a->ary_yoff};
            std::snprintf(out, 256, "%s", format_real(v[e.item_code - 943], 2, 0));
        } else if (e.item_code >= 947 && e.item_code <= 952 && a->channels && i >= 0 &&
                   i < a->ary_numchn)
            std::snprintf(out, 256, "%s",
                          format_real(channel_get(a->channels[i], e.item_code - 947), 2, 0));
        return 0;
    }
    case SHEET_HAND_BACK: {
        int r = 0;
        // Without a record the surface starts no array, so after_event closes the sheet.
        if (!a) return after_event(s, 0);
        if (e.item_code == 946 && a->channels && e.first_row >= 0 && e.first_row < a->ary_numchn) {
            lens_array_channel& ch = a->channels[e.first_row];
            // Flips the switch between 1 and 0; the coordinates of the channel are kept for when
            // it is switched on again.
            ch.on = 1 - ch.on;
        } else if (e.item_code == 953) {
            // The command may take away the record that a points to, so nothing after it reads a.
            // after_event looks at the surface afresh instead.
            r = execute_command_string("ARD", 0);
        } else if (e.item_code == 901) {
            a->ary_dac = e.first_row != 0 ? 1 : 0;
        }
        lens.lens_changed = 1;
        return after_event(s, r);
    }
    case SHEET_VALUE_CHANGED: {
        int r = 0;
        if (!a) return after_event(s, 0);
        const int i = e.first_row;
        // The two counts need an integer and the other cells a real number. A value of the wrong
        // kind changes no field, and after_event prints the old value again.
        if (e.item_code == 941 && e.value_kind == VALUE_INT) {
            r = lens_array_channels_set(s, e.value.i);
        } else if (e.item_code == 942 && e.value_kind == VALUE_INT) {
            r = array_end_set(e.value.i);
        } else if (e.value_kind == VALUE_DOUBLE) {
            const double v = e.value.d;
            if (e.item_code == 943) a->ary_xspac = v;
            else if (e.item_code == 944) a->ary_yspac = v;
            else if (e.item_code == 945) a->ary_yoff = v;
            else if (e.item_code >= 947 && e.item_code <= 952 && a->channels && i >= 0 &&
                     i < a->ary_numchn && a->channels[i].on > 0)
                channel_value(a->channels[i], e.item_code - 947, v);
        }
        lens.lens_changed = 1;
        return after_event(s, r);
    }
    case SHEET_COMMAND_LINE: {
        const int r = execute_command_string(e.value.text ? e.value.text : "", 1);
        // A refresh word of 0 hands back the command's result at once, without the lens update and
        // the reprinting in after_event.
        if (lens_sheet_service.refresh_word && lens_sheet_service.refresh_word() == 0) return r;
        return after_event(s, r);
    }
    default: return 0;
    }
}

// The launcher's preparation for an array that starts at s: the snapshot; a surface that
// starts no array opens nothing.
int lens_array_sheet_prepare(int, int s)
{
    // The nonzero result tells the launcher not to open the sheet, and it is given before a
    // snapshot is saved.
    if (!array_start(s)) return 1;
    if (!array_sheet.suspended && lens_file_service.snapshot_save)
        lens_file_service.snapshot_save(snapshot_array);
    return 0;
}
