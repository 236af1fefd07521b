/*
 * Keeps a fixed table of sliders and turns scroll-bar moves into numbers passed to callbacks.
 * slider_add fills a record, slider_set_range works out how bar positions map to values, and
 * slider_window_layout shows the rows. A move enters at slider_scroll, which stores the new
 * position, computes the value, runs the callback and then redraws bar and labels from the record.
 * slider_busy is set during that run; it blocks nested moves and makes slider_set_range skip its
 * first clamping. Records work without a window, since drawing is skipped when a row has no
 * handles.
 */
#include "app/sliders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/slider_services.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "paraxial/paraxial_sheets.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/user_database_commands.h"
#include "runtime/result_codes.h"
#include "messages/sliders.h"
#include "defs/database.h"
#include "defs/program_slots.h"

// The index into this table is the common key: slider_row, value_callbacks and the stored command
// texts use the same one.
slider_record sliders[SLIDER_COUNT];

namespace {

bool valid(int index) { return index >= 0 && index < SLIDER_COUNT && sliders[index].id != 0; }

int index_of(int id)
{
    // Free records carry id 0, so searching for 0 would find an unused one. With duplicate ids the
    // lowest index wins.
    if (id == 0) return -1;
    for (int k = 0; k < SLIDER_COUNT; ++k)
        if (sliders[k].id == id) return k;
    return -1;
}

// Halves away from zero.
double round_half_away(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

const slider_row_handles* row_of(int index)
{
    const slider_row_handles* r = slider_row(index);
    return r && r->strip ? r : nullptr;
}

void bar_update(int index)
{
    if (const slider_row_handles* r = row_of(index)) {
        plat_set_scroll_range(r->value_bar, PLAT_SB_CTL, 0, sliders[index].range_max, false);
        plat_set_scroll_pos(r->value_bar, PLAT_SB_CTL, sliders[index].position, true);
    }
}

// The database command that names the database and column of the column list.
constexpr int DB_SELECT_COMMAND = cmd::db_select;

// The values of column `column` of the user database `source` (the database commands' own
// list of a column), with the names that command uses for its database kept around it.
int database_column_texts(const char* source, int column, std::vector<std::string>& out)
{
    // The two database commands run as nested commands, so the names and the dispatcher state they
    // use are saved here and put back before the result is examined; a failure restores them too.
    const std::string saved_database = command_argument_database.str();
    const int32_t saved_column = database_argument_column;
    // A writable copy with its terminating zero; a null source becomes an empty name.
    std::vector<char> name(std::string(source ? source : "").size() + 1, '\0');
    if (source) std::memcpy(name.data(), source, name.size() - 1);
    value_record records[2];
    records[0].kind = value_kind::text;
    records[0].pointer = name.data();
    records[0].count = static_cast<uint16_t>(std::min<size_t>(name.size(), 65535));
    records[0].given = 1;
    records[1].kind = value_kind::integer;
    records[1].int_value = column;
    records[1].given = 1;
    value_record* pointers[2] = {&records[0], &records[1]};
    value_record** saved_list = dispatcher.arg_list;
    const int saved_count = dispatcher.arg_count, saved_command = dispatcher.current_command;
    // The dispatcher now points at records on this stack frame, so arg_list must be restored
    // before returning.
    dispatcher.arg_list = pointers;
    dispatcher.arg_count = 2;
    dispatcher.current_command = DB_SELECT_COMMAND;
    int rc = command_table_call(slot::db_select_command);
    if (rc == 0) {
        // The listing call takes no arguments: it works on the column that the first call
        // selected.
        dispatcher.arg_count = 0;
        rc = command_table_call(slot::db_list_column_command);
    }
    dispatcher.arg_list = saved_list;
    dispatcher.arg_count = saved_count;
    dispatcher.current_command = saved_command;
    command_argument_database = saved_database;
    database_argument_column = saved_column;
    if (rc != 0) return rc;
    out.clear();
    // Bounded by both the count and the vector's size; a null name becomes an empty text so that
    // entry numbers stay aligned.
    for (int k = 0; k < current_list_count && k < int(list_item_names.size()); ++k)
        out.emplace_back(list_item_names[size_t(k)] ? list_item_names[size_t(k)] : "");
    return 0;
}

bool slider_window_shown()
{
    const window_slot& s = window_slots[SLOT_SLIDER];
    return s.state != 0 && s.window;
}

}  // namespace

double slider_value(int index)
{
    if (index < 0 || index >= SLIDER_COUNT) return 0.0;
    const slider_record& s = sliders[index];
    // With position 60, offset -50, step 0.05 and base 2.5 this gives 10 x 0.05 + 2.5 = 3.0.
    return (s.position + s.offset) * s.step + s.base;
}

void slider_set_range(int index, int kind, double lo, double hi, double value)
{
    if (index < 0 || index >= SLIDER_COUNT) return;
    slider_record& s = sliders[index];
    // The step bar's call passes 0 for both ends while slider_busy is set; clamping there would
    // turn the value into 0.
    if (!slider_busy) {
        if (lo > hi) std::swap(lo, hi);
        value = std::clamp(value, lo, hi);
    }
    // Whole numbers keep base 0 and step 1, so position + offset is the value itself. For 1.5 ..
    // 41.2 at 10.4 the ends become 2 and 41, range_max 39, offset 2 and position 8, which reads
    // back as 10.
    if (kind == SLIDER_INTEGER || kind == SLIDER_LIST) {
        lo = round_half_away(lo);
        hi = round_half_away(hi);
        value = round_half_away(value);
        if (lo == hi) hi = lo + 1;
        // The first clamp is skipped while slider_busy is set, so this one keeps the position
        // within 0 .. range_max.
        value = std::clamp(value, lo, hi);
        // At least 1, or a page click on a range shorter than 20 would not move the bar.
        s.page = std::max(1, static_cast<int>((hi - lo) / 20));
        s.range_max = static_cast<int>(hi - lo);
        s.base = 0.0;
        s.offset = static_cast<int>(lo);
        s.position = static_cast<int>(value - lo);
        s.step = 1.0;
    } else if (!slider_busy) {
        if (lo == hi) hi = lo + 1;  // an empty range would give no step
        const int n = s.steps > 0 ? s.steps : 200;
        s.page = 10;
        // For 0 .. 10 at 2.5 with 200 steps the position is 50, the offset -50 and the step 2.5 /
        // 50 = 0.05. The offset cancels the starting position, so the slider reads exactly base
        // there, and position 0 gives lo.
        s.position = static_cast<int>(n * (value - lo) / (hi - lo));
        s.offset = -s.position;
        // A start at lo has position 0 and cannot be divided by; the step is then the range over
        // n, 10 / 200 = 0.05 for 0 .. 10.
        s.step = s.position != 0 ? (value - lo) / s.position : (hi - lo) / n;
        s.range_max = n;
        s.base = value;
    } else {
        // a callback or the step bar moves it: no clamping, a real slider is re-centred
        if (kind == SLIDER_REAL) {
            s.position = 100;
            s.offset = -100;
        }
        s.base = value;
    }
    bar_update(index);
    slider_show_value(index);
}

// Rebuilds the texts in the record first and copies them to the row's labels only if the row
// exists.
void slider_show_value(int index)
{
    if (index < 0 || index >= SLIDER_COUNT) return;
    slider_record& s = sliders[index];
    const double v = slider_value(index);
    char text[64];
    // Only a real slider fills this again, so other kinds show no step.
    s.step_text.clear();
    switch (s.kind) {
    case SLIDER_INTEGER:
        std::snprintf(text, sizeof text, "%d", s.position + s.offset);
        s.value_text = text;
        break;
    case SLIDER_LIST: {
        const int entry = s.position + s.offset;  // counted from 1
        s.value_text = entry >= 1 && entry <= int(s.list.size()) ? s.list[size_t(entry - 1)] : "";
        break;
    }
    default:
        s.value_text = format_real(v, 0, 0);
        if (s.kind == SLIDER_REAL) s.step_text = std::string("Step ") + format_real(s.step, 5, 0);
        break;
    }
    if (const slider_row_handles* r = row_of(index)) {
        plat_set_window_text(r->value_label, s.value_text.c_str());
        plat_set_window_text(r->third_label, s.step_text.c_str());
        plat_invalidate_rect(r->strip, nullptr, true);
    }
}

int slider_add(int kind, int track, int id, const char* label, slider_callback callback, double lo,
               double hi, double value, int steps, const char* source)
{
    // Sliders added while the window is hidden collect until slider_window_layout shows it; the
    // next add after that starts a new set. This must precede the search, which can then use the
    // emptied records.
    if (slider_window_shown()) slider_clear_all();
    int index = -1;
    for (int k = 0; k < SLIDER_COUNT && index < 0; ++k)
        if (sliders[k].id == 0) index = k;
    if (index < 0) return msg_no_free_slider;
    std::vector<std::string> list;
    if (kind == SLIDER_LIST) {
        // The list is read before the record is touched, so a database error leaves that record
        // free.
        if (const int rc = database_column_texts(source, steps, list); rc != 0) return rc;
        lo = 1;
        hi = double(list.size());
    }
    slider_record& s = sliders[index];
    s = slider_record{};
    s.label = label ? label : "";
    s.kind = kind;
    // A negative count becomes 0, which slider_set_range takes as 200.
    s.steps = kind == SLIDER_STEPS ? std::max(0, steps) : 0;
    if (kind == SLIDER_LIST) {
        // The size must be taken before the list is moved away.
        s.steps = int(list.size());
        s.list = std::move(list);
    }
    if (const slider_row_handles* r = row_of(index)) {
        plat_set_window_text(r->name_label, s.label.c_str());
        plat_show_window(r->updown, kind == SLIDER_REAL ? PLAT_SW_SHOW : PLAT_SW_HIDE);
    }
    // Kind, steps and list must be in the record by now: slider_set_range reads the steps, and
    // slider_show_value reads the kind and the list.
    slider_set_range(index, kind, lo, hi, value);
    // Until the id is written the record counts as free, and slider_scroll ignores it.
    s.id = id;
    s.track = track ? 1 : 0;
    s.callback = callback;
    return index;
}

namespace {

// Callbacks that want only the value, kept by slider index; value_callback adapts them to the
// slider_callback signature.
int (*value_callbacks[SLIDER_COUNT])(double value) = {};

int value_callback(int index, int, double value)
{
    const auto callback = index >= 0 && index < SLIDER_COUNT ? value_callbacks[index] : nullptr;
    return callback ? callback(value) : 0;
}

}  // namespace

int slider_add_value_slider(int id, const char* label, double lo, double hi,
                            int (*callback)(double value))
{
    const int index = slider_add(SLIDER_REAL, 1, id, label, value_callback, lo, hi, lo, 0, nullptr);
    if (index < 0) return index;
    // The index is known only now. Storing the callback this late works because slider_add does
    // not call it.
    value_callbacks[index] = callback;
    return 0;
}

int slider_set(int id, int kind, double lo, double hi, double value)
{
    const int index = index_of(id);
    if (index < 0) return msg_no_such_slider;
    // This moves the bar and the labels but does not run the slider's callback.
    slider_set_range(index, kind, lo, hi, value);
    return 0;
}

int slider_get_value(int id, double* value)
{
    const int index = index_of(id);
    if (index < 0) return msg_no_such_slider;
    *value = slider_value(index);
    return 0;
}

void slider_scroll(int index, int code, int pos, int step_change)
{
    // The busy test stops a callback that lets window messages through from starting another move
    // inside itself.
    if (slider_busy || !valid(index) || dispatcher.prompt_state != 0) return;
    slider_record& s = sliders[index];
    if (step_change != 0) {
        if (s.kind != SLIDER_REAL) return;
        // The value is read before the step changes, because it is computed from the step.
        const double v = slider_value(index);
        s.step = step_change > 0 ? s.step * 10 : s.step / 10;
        slider_busy = 1;
        // Re-centres the bar on the same value with the new step. At 2.5, going from step 0.05 to
        // 0.5 puts the bar at 100 of 200, and it then reaches from -47.5 to 52.5.
        slider_set_range(index, s.kind, 0, 0, v);
        slider_busy = 0;
        return;
    }
    int p = s.position;
    switch (code) {
    case 0: p = std::max(0, p - 1); break;
    case 1: p = std::min(s.range_max, p + 1); break;
    case 2: p = std::max(0, p - s.page); break;
    case 3: p = std::min(s.range_max, p + s.page); break;
    case 4:
    case 5: p = std::clamp(pos, 0, s.range_max); break;
    default: break;
    }
    // A bar already at its end, or a release where the last drag left it, runs nothing. Without
    // track, drags are dropped and the release does the work.
    if (p == s.position || (code == 5 && !s.track)) return;
    slider_busy = 1;
    // slider_value reads the record, so the position must be stored first.
    s.position = p;
    const double v = slider_value(index);
    // The callback's drawing is recorded silently; each window it drew into is shown once.
    const int previous_window = graphics.current_n;
    gr_defer_begin();
    interp_reset();
    const int rc = s.callback ? s.callback(index, s.id, v) : 0;
    gr_show_marked_windows(previous_window);
    // The bar and labels are refreshed after the callback, since it may have set this slider's
    // range or value again.
    bar_update(index);
    slider_show_value(index);
    // result_silent_abort means the error has been reported already, as slider_command_callback
    // does for its command.
    if (rc != 0 && rc != result_silent_abort) report_error(rc);
    // Cleared last, so moves arriving during the redraw or the error report are ignored too.
    slider_busy = 0;
}

void slider_window_layout()
{
    const window_slot& w = window_slots[SLOT_SLIDER];
    int y = 0, used = 0;
    plat_rect client{};
    if (w.window) plat_get_client_rect(w.window, &client);
    // Free records take no space, so the strips in use stack without gaps in index order.
    for (int k = 0; k < SLIDER_COUNT; ++k) {
        if (!sliders[k].id) continue;
        ++used;
        if (const slider_row_handles* r = row_of(k)) {
            plat_rect rc{};
            plat_get_window_rect(r->strip, &rc);
            plat_move_window(r->strip, 0, y, client.width(), rc.height(), true);
            plat_show_window(r->strip, PLAT_SW_SHOW);
            y += rc.height();
        }
    }
    if (!used || !w.window) return;
    // The summed strip heights are the wanted client height; adding caption and border gives the
    // outer height. Three strips of 30 pixels ask for a client area 90 high, while the window
    // keeps its present width.
    plat_rect outer{0, 0, client.width(), y};
    plat_adjust_window_rect_ex(&outer, PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_THICKFRAME, false,
                               0);
    plat_rect now{};
    plat_get_window_rect(w.window, &now);
    plat_set_window_pos(w.window, 0, 0, 0, now.width(), outer.height(),
                        PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    // Shown last, so the window appears at its final size.
    window_slot_show(1, SLOT_SLIDER);
}

void slider_clear_all()
{
    if (slider_window_shown()) window_slot_show(0, SLOT_SLIDER);
    for (int k = 0; k < SLIDER_COUNT; ++k) {
        // The id tells which strips are showing, so hiding must come before the record is reset.
        if (sliders[k].id)
            if (const slider_row_handles* r = row_of(k)) plat_show_window(r->strip, PLAT_SW_HIDE);
        sliders[k] = slider_record{};
    }
}

void sliders_install()
{
    fill_given(
        slider_service,
        {.scroll = slider_scroll, .show_value = slider_show_value, .clear_all = slider_clear_all});
    // the run time asks whether the slider window is open (condition flag 6 of the menus) and
    // whether a slider's callback runs (commands marked for slider callbacks are names then)
    fill_given(dispatch_service,
               {.slider_window_open = [] { return slider_window_shown() ? 1 : 0; },
                .slider_busy = [] { return slider_busy; }});
    // the paraxial sheets' value sliders
    fill_given(paraxial_sheet_service, {.slider_add = slider_add_value_slider,
                                        .slider_layout = slider_window_layout,
                                        .sliders_clear = slider_clear_all});
}
