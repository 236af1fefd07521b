/*
 * Keeps the stack of open spreadsheets and carries each from registration to its close.
 * spreadsheet_begin prepares the record above the top and posts action 108; spreadsheet_open_level
 * later puts it on the stack and has its callback fill it. Events then go to the top level's
 * callback through spreadsheet_dispatch_event. spreadsheet_close_level sends the close event and
 * reopens the level below, which fills again. When a sheet edits a command's arguments, copies of
 * them live in sheet_prompt_args and dispatcher.prompt_state is negative.
 */
#include "app/spreadsheet_levels.h"

#include <algorithm>
#include <string>
#include <cstdio>
#include <cstring>

#include "app/catalog_view.h"
#include "app/command_line.h"
#include "app/console_frontend.h"
#include "app/command_dialog_window.h"
#include "app/dialog_services.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/output_popups.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "analysis/spot_sheets.h"
#include "editing/config_items.h"
#include "editing/lens_sheet.h"
#include "lens/surface_texts.h"
#include "optim/opt_sheet_frame.h"
#include "paraxial/paraxial_sheets.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/arguments.h"
#include "runtime/command_texts.h"
#include "runtime/dispatch.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_calls.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/sheet_labels.h"
#include "messages/spreadsheet.h"
#include "defs/program_slots.h"
#include "messages/shell.h"

// Records 0 to sheet_depth - 1 are the open levels, bottom first. The record at sheet_depth is the
// one being registered, so its contents count for nothing until the depth goes up.
spreadsheet_level spreadsheet_levels[SHEET_LEVEL_MAX];
int sheet_depth = 0;
// 0 when no fill is under way. Opening a level sets 1, a refill 2 and a cursor placed outside a
// fill 3; the value is handed to sheet_fill_finish when the block ends.
int sheet_fill_state = 0;
int sheet_edit_prompt = 0;
sheet_prompt_arguments sheet_prompt_args;

namespace {

// The level being registered (the record above the open ones), null when all 16 are open.
spreadsheet_level* registering()
{
    return sheet_depth < SHEET_LEVEL_MAX ? &spreadsheet_levels[sheet_depth] : nullptr;
}

spreadsheet_level* top()
{
    return sheet_depth > 0 ? &spreadsheet_levels[sheet_depth - 1] : nullptr;
}

void set_title(spreadsheet_level& level, const char* text)
{
    std::snprintf(level.title, sizeof level.title, "%s", text ? text : "");
}

void caption_changed() { window_slot_set_title(SLOT_SHEET, 0); }

// The first fill of a level, or a refill after the one above it closed.
void send_fill()
{
    // The callback runs inside this call. If it ended its block with spreadsheet_end_output_block,
    // the state is already 0 and the part below is skipped, so the fill is not finished twice.
    sheet_cell_event(SHEET_FILL);
    // a callback that did not end its block still gets its cursor
    if (sheet_fill_state != 0) {
        const int state = sheet_fill_state;
        sheet_fill_state = 0;
        sheet_open = 0;
        sheet_fill_finish(state);
        console_sheet_filled();  // the console prints the sheet
    }
}

// Goes back to -1 whenever a level opens in the spreadsheet window; a level in the catalog preview
// leaves it alone.
int help_topic = -1;

// A shown command dialog follows the levels: its extra buttons and its place beside the sheet.
void notify_dialogs(unsigned message)
{
    for (plat_hwnd w : {frame_state.dialog_box, frame_state.compiled_dialog_box})
        if (w && plat_is_window_visible(w)) plat_send_message(w, message, 0, 0);
}

}  // namespace

bool spreadsheet_in_preview()
{
    return sheet_depth > 0 && sheet_window_type == OUTPUT_CATALOG_SHEET;
}

void spreadsheet_end_preview_sheet()
{
    if (!spreadsheet_in_preview()) return;
    sheet_cells_reset();
    catalog_view_close();  // the sheet window is the spreadsheet's again, the preview hidden
    --sheet_depth;         // dropped without a close event of its own
    // The dropped sheet had its own cursor in current_cell, so the saved cursor of the level now
    // on top is put back.
    if (const spreadsheet_level* below = top()) {
        current_cell.item_code = int(below->cursor_cell);
        current_cell.value_field = int(below->cursor_row);
    }
    // States from -3 down count the levels stacked over a command's dialog, so dropping one gives
    // one step back: -4 becomes -3.
    if (dispatcher.prompt_state <= -3) ++dispatcher.prompt_state;
}

int spreadsheet_help_context() { return help_topic; }

void spreadsheet_help_context_set(int context) { help_topic = context; }

// Registers a sheet without opening it: the record is filled in, the level below saves its state,
// and action 108 asks for the opening. The spreadsheet_set_ calls for flag and buttons belong
// after this one, because it clears the record first.
int spreadsheet_begin(sheet_callback callback, int rows, int mode)
{
    // A line of a lens file opens no sheet: the sheet would take the input that follows
    // the reading (a script's next lines) as its own.
    if (flag_test(flag::reading_lens_file)) return fail(msg_no_sheet_in_lens_file);
    // a new sheet ends the one shown in the catalog preview
    spreadsheet_end_preview_sheet();
    spreadsheet_level* level = registering();
    // With the stack full the error is shown and 0 returned, but no level is registered and no
    // action posted.
    if (!level) {
        show_error(msg_sheet_levels_full, SHEET_LEVEL_MAX);
        return 0;
    }
    // Callbacks receive this pointer array as their argument list, so it must lead to the kept
    // records. It is set up while no sheet is open and then stays for the whole stack.
    if (sheet_depth == 0)
        for (int k = 0; k < SHEET_PROMPT_ARGS; ++k)
            sheet_prompt_args.pointers[k] = &sheet_prompt_args.records[k];
    if (dispatcher.prompt_state == -1) {
        // a command's dialog: its arguments are edited in the sheet; without the dialog box
        // they are shown as a level of their own
        const int count = std::min(dispatcher.arg_count, SHEET_PROMPT_ARGS);
        // All texts are measured before the first record is overwritten, so a text over 255
        // characters refuses the dialog and leaves the kept arguments as they were. strnlen stops
        // at count, as a text may lack its terminator.
        for (int k = 0; k < count; ++k) {
            const value_record from = dispatcher.arg_list && dispatcher.arg_list[k]
                                          ? *dispatcher.arg_list[k]
                                          : value_record{};
            if (from.kind == value_kind::text && from.count > 0 && from.second_dimension == 0 &&
                from.pointer && strnlen(static_cast<const char*>(from.pointer), from.count) > 255) {
                report_error(msg_cell_text_cut);
                return result_message_in_buffer;
            }
        }
        for (int k = 0; k < count; ++k) {
            value_record& to = sheet_prompt_args.records[k];
            to = dispatcher.arg_list && dispatcher.arg_list[k] ? *dispatcher.arg_list[k]
                                                               : value_record{};
            if (to.kind == value_kind::text && to.count > 0 && to.second_dimension == 0 &&
                to.pointer) {
                // The text moves into the record's own buffer, so editing does not touch the
                // caller's. The new count includes the terminator: "abc" gives 4.
                const char* text = static_cast<const char*>(to.pointer);
                const std::size_t length = strnlen(text, to.count);
                std::memcpy(sheet_prompt_args.texts[k], text, length);
                sheet_prompt_args.texts[k][length] = '\0';
                to.pointer = sheet_prompt_args.texts[k];
                to.count = std::uint16_t(length + 1);
            }
        }
        sheet_prompt_args.command = dispatcher.current_command;
        sheet_prompt_args.count = count;
        // From here on the kept copies are the arguments. With a dialog box its result is returned
        // at once, so no level is registered and action 108 is not posted.
        dispatcher.prompt_state = -2;
        // the dialog box shows the arguments instead of a level
        if (dialog_service.dialog_box_show) return dialog_service.dialog_box_show(callback);
    } else if (dispatcher.prompt_state < 0) {
        // Another sheet over a command's dialog goes one step further down, for example from -2 to
        // -3; closing it steps back up, so the dialog's own close can be told from this one.
        --dispatcher.prompt_state;
    }
    // The level about to be covered saves what its reopening needs: cursor, window size and
    // prompt. Two heading lines and 20 visible rows are stored as 21 rows.
    if (spreadsheet_level* open = top()) {
        open->cursor_cell = std::uint32_t(current_cell.item_code);
        open->cursor_row = std::uint32_t(current_cell.value_field);
        open->rows = std::int16_t(open->heading_lines + text_windows[3].visible_rows - 1);
        std::snprintf(open->prompt, sizeof open->prompt, "%s", current_prompt_text);
    }
    prompt_text_set(" ");
    *level = spreadsheet_level{};
    set_title(*level, " ");
    level->callback = callback;
    level->rows = std::int16_t(std::clamp(rows, 0, 200));
    level->mode = std::int16_t(mode);
    // Posted last, when the record is complete. Until the level opens, this code also tells the
    // cursor and title setters to write to the registering record instead of the top one.
    pending_action = 108;
    return 0;
}

// Works on the level being registered and so has no effect on one already open. The flag is read
// back through draw_flag once the level is on top.
void spreadsheet_set_flag()
{
    if (spreadsheet_level* level = registering()) level->draw_flag = 1;
}

// Like the draw flag, the buttons go to the registering record. Surplus buttons are dropped, and a
// null array gives 0 for each label or id.
void spreadsheet_set_buttons(int n, const int* labels, const int* ids)
{
    spreadsheet_level* level = registering();
    if (!level) return;
    n = std::clamp(n, 0, SHEET_BUTTON_MAX);
    level->button_count = std::int16_t(n);
    for (int k = 0; k < n; ++k) {
        level->button_labels[k] = labels ? labels[k] : 0;
        level->button_ids[k] = ids ? std::uint32_t(ids[k]) : 0;
    }
}

void spreadsheet_set_cursor(int cell, int row, int activate)
{
    // while a level fills, its own record; else the one being registered
    spreadsheet_level* level = pending_action == 108 ? registering() : top();
    if (!level) return;
    level->cursor_cell = std::uint32_t(cell);
    level->cursor_row = std::uint32_t(row);
    sheet_activate_start = activate;
    // Moving the cursor of an open sheet outside a fill starts state 3, so the next
    // spreadsheet_end_output_block finishes the block. A state already set is kept.
    if (pending_action != 108 && sheet_fill_state == 0) sheet_fill_state = 3;
}

void spreadsheet_set_title(const char* title)
{
    spreadsheet_level* level = pending_action == 108 ? registering() : top();
    if (!level) return;
    set_title(*level, title);
    // The caption is built from open levels alone, so the title of a level still registering
    // changes nothing on screen yet.
    if (level == top()) caption_changed();
}

// n counts the heading lines above the cells. The margin they take is removed from the window
// height to find how many rows remain, and the clamped n is returned.
int spreadsheet_set_columns(int n)
{
    n = std::clamp(n, 0, SHEET_HEAD_MAX);
    if (spreadsheet_level* level = top()) level->heading_lines = std::int16_t(n);
    text_window_record& r = text_windows[3];
    sheet_head_record.visible_rows = n;
    r.top_margin = n * r.line_height + 2;
    // Guards the division against a line height of 0. With n = 2, line height 16 and view height
    // 400 the margin is 34 and the rows are (400 - 34 + 4) / 16 + 1 = 24, then limited to the
    // capacity and to at least 1.
    const int lh = std::max(r.line_height, 1);
    const int rows = (r.view_height_px - r.top_margin + 4) / lh + 1;
    r.visible_rows = std::max(1, std::min(rows, r.capacity));
    return n;
}

// Resizes the top level; a level still being registered keeps the rows given to spreadsheet_begin.
void spreadsheet_set_rows(int n)
{
    spreadsheet_level* level = top();
    if (!level) return;
    level->rows = std::int16_t(std::max(n, 0));
    sheet_window_size(n, level->mode);
}

// Posts the close and returns; the level stays on the stack, and its callback can still run, until
// spreadsheet_close_level is called.
void spreadsheet_close() { pending_action = 109; }

int spreadsheet_close_levels(int n)
{
    // Asking for more levels than are open closes them all: n = 5 at depth 2 posts 118. n = 0
    // posts the plain close 109, the same as spreadsheet_close.
    n = std::clamp(n, 0, sheet_depth);
    pending_action = n == 0 ? 109 : 116 + n;
    return 0;
}

// Starts a refill of the top sheet by resetting its text; spreadsheet_end_output_block is the
// matching end. Called during the first fill, it keeps state 1, so the opening is not mistaken for
// a refill.
void end_spreadsheet()
{
    if (sheet_depth == 0) return;
    if (sheet_fill_state == 0) sheet_fill_state = 2;
    sheet_open = 1;
    text_window_reset(sheet_window_type, 1);
}

// Ends a fill or refill and returns output to the active text window. It may be called with no
// fill under way; then just the output slot and the overflow report are handled.
int spreadsheet_end_output_block()
{
    if (sheet_fill_state != 0) {
        // Output still waiting is brought in before the sheet is finished. The state is cleared
        // ahead of sheet_fill_finish, so calls made from there find no fill under way.
        output_sync();
        const int state = sheet_fill_state;
        sheet_fill_state = 0;
        sheet_open = 0;
        sheet_fill_finish(state);
        console_sheet_filled();  // the console prints the sheet
    }
    output_slot = active_text_window;
    // The overflow mark is cleared as it is reported, so one overflow gives one message.
    if (output_overflow) {
        output_overflow = 0;
        return msg_edit_window_cannot_take_much;
    }
    return 0;
}

// Puts the registered record on the stack and fills it. It serves new sheets and also the level
// below a closed one, which spreadsheet_close_level first turns back into the registering record.
int spreadsheet_open_level()
{
    spreadsheet_level* level = registering();
    if (!level || !level->callback) return 0;
    current_cell.item_code = 0;
    if (catalog_view_sheet_active()) {
        // shown in the catalog preview's sheet area, which takes the input; the help context
        // is the one the preview was opened with
        sheet_window_type = OUTPUT_CATALOG_SHEET;
        input_mode = 4;
    } else {
        sheet_window_type = OUTPUT_SPREADSHEET;
        help_topic = -1;
        text_window_record& r = text_windows[3];
        sheet_head_record.visible_rows = level->heading_lines;
        r.top_margin = level->heading_lines * r.line_height + 2;
        // A window already on screen is resized in place; otherwise it is shown first.
        if (flag_test(flag::spreadsheet_shown)) sheet_window_size(level->rows, level->mode);
        else sheet_window_show(level->rows, level->mode);
        input_mode = 3;  // the command box's keys go to the sheet
    }
    text_window_reset(sheet_window_type, 0);
    // The depth goes up before the fill, because events are dispatched to the top level and the
    // callback would otherwise not be reached.
    ++sheet_depth;
    sheet_fill_state = 1;
    sheet_open = 1;
    // Cleared before the fill: with 108 still set, a title or cursor given by the callback would
    // land in the record above this one. It also lets the callback post an action of its own.
    pending_action = 0;
    if (spreadsheet_level* next = registering()) next->title[0] = '\0';
    caption_changed();
    send_fill();
    // The caption is refreshed again, since the fill may have set the title or help context.
    caption_changed();
    notify_dialogs(dialog_message::sheet_opened);
    return 0;
}

// Closes the top level and then takes one of three ways: open a sheet that the close callback
// registered, reopen the level below, or leave spreadsheet input altogether when none remains.
void spreadsheet_close_level()
{
    if (sheet_depth == 0) return;
    flag_clear(flag::row_range_mode);
    const int kind = pending_action == 110 ? SHEET_CLOSE_ABANDONED : SHEET_CLOSED;
    command_line_clear();
    sheet_cells_reset();
    // These are taken before the close event, which can change all three: the depth falls, the
    // preview test depends on the depth, and the callback may write a new prompt. The prompt is
    // therefore copied, not pointed to.
    const int depth_before = sheet_depth;
    const bool in_preview = spreadsheet_in_preview();
    const std::string prompt_before = current_prompt_text;
    sheet_cell_event(0x1000 + kind + 1);
    if (sheet_depth == depth_before) --sheet_depth;  // the close event always drops the level
    notify_dialogs(dialog_message::sheet_closed);
    if (in_preview) catalog_view_close();
    // The closing callback began another sheet. That one opens directly over the level below,
    // which is not refilled in between.
    if (pending_action == 108) {
        spreadsheet_open_level();
        return;
    }
    if (sheet_depth > 0) {
        // The level below is taken off so that spreadsheet_open_level can put it back and fill it
        // anew. Closing the third of three levels: the event leaves depth 2, this makes it 1, and
        // the opening restores 2.
        --sheet_depth;
        // the level below asks for what it asked before the closed one covered it
        if (const spreadsheet_level* below = registering(); below && below->prompt[0])
            prompt_text_set(below->prompt);
        spreadsheet_open_level();
        return;
    }
    current_cell.item_code = 0;
    input_mode = 0;
    // the box is empty whatever the close asked and answered (a cell's value the sheet put
    // there for editing would otherwise run as a command at the next Enter)
    command_line_clear();
    // the last sheet's prompt goes with it, unless its close said something of its own: the
    // label asks for a command again
    if (prompt_before == current_prompt_text) status_message(msg_enter_a_command);
    // a sheet of the preview alone never showed the spreadsheet window
    if (!in_preview) sheet_window_hide();
    caption_changed();
}

// Delivers an event to the top level's callback and returns its answer. Before that, an edited
// argument is stored and a close takes the level off the stack; a failed argument conversion
// returns its code and the callback is not called.
int spreadsheet_dispatch_event(sheet_event* event)
{
    if (!event || sheet_depth == 0) return 0;
    // The reference is taken before the depth can fall, so a closed level still receives its own
    // close event below.
    spreadsheet_level& level = spreadsheet_levels[sheet_depth - 1];
    interp_reset();
    dispatcher.arg_list = sheet_prompt_args.pointers;
    if (dispatcher.prompt_state < 0) {
        // Restored for each event while a command's dialog is active, since other commands may
        // have run since the last one and changed the dispatcher.
        dispatcher.current_command = sheet_prompt_args.command;
        dispatcher.arg_count = sheet_prompt_args.count;
        if (event->event_code == SHEET_VALUE_CHANGED && event->argument_index >= 0 &&
            event->argument_index < sheet_prompt_args.count) {
            // an edited argument cell: the value goes into its argument with its checks
            const int k = event->argument_index;
            value_record input;
            char text[ARGUMENT_TEXT_SIZE];
            if (event->value_kind == VALUE_INT) {
                input.kind = value_kind::integer;
                input.int_value = event->value.i;
            } else if (event->value_kind == VALUE_DOUBLE) {
                input.kind = value_kind::real;
                input.real_value = event->value.d;
            } else {
                input.kind = value_kind::text;
                std::snprintf(text, sizeof text, "%s", event->value.text ? event->value.text : "");
                input.pointer = text;
                // The count includes the terminator, so the text "12" has count 3.
                input.count = std::uint16_t(std::strlen(text) + 1);
            }
            value_record& to = sheet_prompt_args.records[k];
            // The argument's own conversion decides what is stored, so a number typed for a text
            // argument, or the reverse, is judged by the command's rules.
            const int rc = convert_call_argument(dispatcher.current_command, k, input, to,
                                                 sheet_prompt_args.texts[k]);
            if (rc) return rc;
            // The converted text lies in the record's buffer, whose length may have changed, so
            // pointer and count are set again.
            if (to.kind == value_kind::text && input.kind == value_kind::text) {
                to.pointer = sheet_prompt_args.texts[k];
                to.count = std::uint16_t(std::strlen(sheet_prompt_args.texts[k]) + 1);
            }
        }
    }
    // A close with SHEET_COVERED means another sheet goes on top, so the level keeps its place on
    // the stack.
    if (event->event_code == SHEET_CLOSE && event->sub_code != SHEET_COVERED) {
        --sheet_depth;
        // At -3 or below a sheet over the dialog closed and the dialog goes on. At -1 or -2 the
        // dialog itself ends: SHEET_CLOSED queues the command, another kind of close drops it, and
        // both end in state 0.
        if (dispatcher.prompt_state <= -3) {
            ++dispatcher.prompt_state;
        } else if (dispatcher.prompt_state == -1 || dispatcher.prompt_state == -2) {
            if (event->sub_code == SHEET_CLOSED) {
                // confirmed: the callback sees the command's regeneration text, then the
                // command runs with its edited arguments
                const char* text = nullptr;
                if (read_command_record(dispatcher.current_command) >= 0)
                    text = command_record_find(94, 92);
                if (text && level.callback) {
                    // The confirmation uses a copy, so the original event still carries its close
                    // code when the callback gets it afterwards.
                    sheet_event confirm = *event;
                    confirm.event_code = SHEET_PROMPTED_CLOSE;
                    confirm.value.text = text;
                    level.callback(&confirm);
                    text = confirm.value.text;  // the callback may change or drop it
                }
                record_prompted_command(text);
            }
            dispatcher.prompt_state = 0;
        }
    }
    if (!level.callback) return 0;
    // Nonzero just while the callback handles SHEET_HAND_BACK; it is reset whatever the callback
    // returns.
    sheet_edit_prompt = event->event_code == SHEET_HAND_BACK;
    const int rc = level.callback(event);
    sheet_edit_prompt = 0;
    // a sheet popup's point was kept for the command of the event
    if (output_popup.sheet) output_popup = output_popup_state{};
    return rc;
}

void record_prompted_command(const char*)
{
    std::string line;
    format_command_line(line, 0);
    // The command is queued, not run here, so it starts after the event that closed its dialog.
    // The box is then cleared of leftover input.
    queue_command_line(line.c_str());
    command_line_clear();
}

// Copies the current cell's value into the argument it shows, without a callback or conversion.
// Nothing happens unless a command's dialog is active and a cell is current.
void spreadsheet_cell_to_argument()
{
    if (dispatcher.prompt_state >= 0 || current_cell.item_code == 0) return;
    // The field number sits above the low 10 bits, and fields from 16 up are arguments. A
    // value_field of 17 * 1024 + 5 gives field 17, which is argument 1.
    const int field = current_cell.value_field >> 10;
    if (field < 16) return;
    const int k = field - 16;
    if (k >= sheet_prompt_args.count) return;
    value_record& to = sheet_prompt_args.records[k];
    // The number alone is replaced; the record keeps its kind. A text is cut to the size of its
    // buffer.
    if (current_cell.value_kind == VALUE_INT) to.int_value = current_cell.cell_value.i;
    else if (current_cell.value_kind == VALUE_DOUBLE) to.real_value = current_cell.cell_value.d;
    else {
        std::snprintf(sheet_prompt_args.texts[k], sizeof sheet_prompt_args.texts[k], "%s",
                      sheet_edit_text);
        to.pointer = sheet_prompt_args.texts[k];
        to.count = std::uint16_t(std::strlen(sheet_prompt_args.texts[k]) + 1);
    }
}

// Asks the top level's callback about closing and returns its answer, 0 without a sheet. The level
// is not removed here. The argument index -1 marks the event as belonging to no argument.
int spreadsheet_close_request()
{
    if (sheet_depth == 0) return 0;
    sheet_event e{};
    e.event_code = SHEET_CLOSE_REQUEST;
    e.argument_index = -1;
    return spreadsheet_dispatch_event(&e);
}

// Levels count from 1 at the bottom, so level 1 is record 0; a number outside the open levels
// gives an empty text.
const char* spreadsheet_level_title(int level)
{
    if (level < 1 || level > sheet_depth) return "";
    return spreadsheet_levels[level - 1].title;
}

std::string spreadsheet_caption()
{
    std::string s;
    // Runs from the top down, so sheets A, B and C opened in that order read "C < B < A".
    for (int k = sheet_depth; k >= 1; --k) {
        if (k < sheet_depth) s += " < ";
        s += spreadsheet_levels[k - 1].title;
    }
    return s;
}

void spreadsheet_fill_sink(output_sink& sink)
{
    sink.sheet_help_topic = [] { return help_topic; };
    sink.sheet_set_context = [](int topic, const char* title) {
        help_topic = topic;
        // A null or empty title changes the help topic and leaves the title as it was.
        if (title && *title) spreadsheet_set_title(title);
    };
}

namespace {

// The calls of a sheet table that names them as the surface sheet's does.
template <class T>
void fill_level_calls(T& table)
{
    // The designated initializers tie T to these member names in this order; a table that declares
    // them otherwise does not compile here and needs its own list, as the ones below have.
    fill_given(table, T{.begin = spreadsheet_begin,
                        .set_flag = spreadsheet_set_flag,
                        .set_cursor = spreadsheet_set_cursor,
                        .set_columns = spreadsheet_set_columns,
                        .close = spreadsheet_close,
                        .end_spreadsheet = end_spreadsheet,
                        .end_output_block = spreadsheet_end_output_block,
                        // the commands of a typed line that change lens data mark it
                        .refresh_word = [] { return command_effect_word; }});
}

// The sheets of the subsystems below open, fill and close their levels here.
void sheet_tables_fill()
{
    fill_given(paraxial_sheet_service, {.begin = spreadsheet_begin,
                                        .set_flag = spreadsheet_set_flag,
                                        .close = spreadsheet_close,
                                        .end_spreadsheet = end_spreadsheet,
                                        .end_output_block = spreadsheet_end_output_block});
    // The configuration editor's begin has no mode, so 0 is passed. Its refill pair maps to
    // end_spreadsheet, which starts the refill, and spreadsheet_end_output_block, which ends it.
    fill_given(config_editor_sheet_service,
               {.begin = [](sheet_callback callback,
                            int rows) { return spreadsheet_begin(callback, rows, 0); },
                .set_columns = spreadsheet_set_columns,
                .refill_begin = end_spreadsheet,
                .refill_end = spreadsheet_end_output_block});
    fill_level_calls(lens_sheet_service);
    // a level registered by the running line opens when the main loop comes to it
    fill_given(lens_sheet_service,
               {.level_count = [] { return sheet_depth + (pending_action == 108 ? 1 : 0); }});
    fill_level_calls(opt_sheet_service);
    fill_given(analysis_sheet_service, {.begin = spreadsheet_begin,
                                        .set_flag = spreadsheet_set_flag,
                                        .clear = end_spreadsheet,
                                        .end_block = spreadsheet_end_output_block});
    fill_given(sheet_command_service,
               {.post = sheet_command,
                // a refresh asked for without a selection goes the same deferred way to the
                // main loop
                .request_update = [](int code, int argument) {
                    sheet_command(code, argument);
                    return 0;
                }});
}

}  // namespace

// Answer 0 lets the command line go on; any other answer gives the silent abort code.
int confirm_cmd() { return ask_question(msg_confirm) == 0 ? 0 : result_silent_abort; }

// Connects the sheet code to the tables through which other subsystems call it.
void spreadsheet_levels_install()
{
    command_table_install(slot::confirm_cmd, confirm_cmd);
    // In this table dispatch_event is the close request, which takes no event; the general
    // dispatcher goes into sheet_level_service below. An edit counts as in progress when a level
    // is open and a cell is current.
    fill_given(
        spreadsheet_service,
        {.level_count = [] { return sheet_depth; },
         .level_title = spreadsheet_level_title,
         .open_level = spreadsheet_open_level,
         .close_level = spreadsheet_close_level,
         .dispatch_event = spreadsheet_close_request,
         .cell_event = sheet_cell_event,
         .command = sheet_command,
         .edit_in_progress = [] { return sheet_depth > 0 && current_cell.item_code != 0 ? 1 : 0; },
         .edit_state = [] { return sheet_depth > 0 ? sheet_edit_state : -1; },
         .edit_mode = sheet_edit_mode,
         .cell_editing = [] { return sheet_edit_state > 0 ? 1 : 0; },
         .cell_edit_cancel =
             [] {
                 // A negative edit state has nothing to cancel and is left alone.
                 if (sheet_edit_state >= 0) sheet_edit_mode(-1);
             },
         .arrow_key = sheet_arrow_key,
         .mouse = sheet_mouse});
    fill_given(sheet_level_service,
               {.dispatch_event = spreadsheet_dispatch_event,
                .level_cursor =
                    [](int* cell, int* row) {
                        // Gives the cursor saved in the record, which can differ from current_cell
                        // while the user moves about; without a level both values are 0.
                        const spreadsheet_level* level =
                            sheet_depth > 0 ? &spreadsheet_levels[sheet_depth - 1] : nullptr;
                        *cell = level ? int(level->cursor_cell) : 0;
                        *row = level ? int(level->cursor_row) : 0;
                    },
                .post_action = [](int code) { pending_action = code; },
                .pending_action = [] { return pending_action; },
                .cell_to_argument = spreadsheet_cell_to_argument,
                .argument_text =
                    [](int k, char* out, int size) {
                        if (!out || size <= 0) return;
                        // The buffer is emptied first, so an argument number out of range gives an
                        // empty text instead of old contents. A text is cut to size.
                        out[0] = '\0';
                        if (k < 0 || k >= sheet_prompt_args.count) return;
                        const value_record& v = sheet_prompt_args.records[k];
                        if (v.kind == value_kind::integer)
                            std::snprintf(out, std::size_t(size), "%d", v.int_value);
                        else if (v.kind == value_kind::real)
                            std::snprintf(out, std::size_t(size), "%s",
                                          format_real(v.real_value, 2, 0));
                        else if (v.count > 0 && v.pointer)
                            std::snprintf(out, std::size_t(size), "%s",
                                          static_cast<const char*>(v.pointer));
                        else std::snprintf(out, std::size_t(size), "%d", v.int_value & 0xFF);
                    },
                .set_command_text = [](const char* text) { command_line_set_text(text); }});
    // the open level asks for cell frames
    fill_given(sheet_level_service, {.draw_flag = [] {
                   return sheet_depth > 0 ? int(spreadsheet_levels[sheet_depth - 1].draw_flag) : 0;
               }});
    sheet_calls_install();
    sheet_tables_fill();
}

// Empties the stack directly: no close events are sent, so callbacks are not told and a pending
// command is not queued. The pending action and the kept arguments are not touched.
void spreadsheet_levels_reset()
{
    for (spreadsheet_level& level : spreadsheet_levels) level = spreadsheet_level{};
    sheet_depth = 0;
    sheet_fill_state = 0;
    sheet_edit_prompt = 0;
    help_topic = -1;
    sheet_cells_reset();
}
