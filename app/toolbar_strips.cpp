// Toolbar buttons on the strips and the command strip beside them.
#include "app/toolbar_strips.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>

#include "app/graphic_menu_flags.h"
#include "app/graphic_window_services.h"
#include "app/menu_services.h"
#include "app/toolbars.h"
#include "app/window_framework.h"
#include "numeric/memory.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "runtime/menu_items.h"
#include "runtime/service_tables.h"
#include "messages/runtime_tables.h"
#include "messages/window.h"

namespace {

// A toolbar number is the magnitude of a signed byte in the slot's list; the sign only says
// whether a new row starts.
constexpr int max_toolbars = 127;
constexpr int first_button_id = 20;

// Below 1: the next build reads the definitions again; counts the buttons made since.
int rebuild_counter = 0;
// The spreadsheet's groups of the last build.
int sheet_left = 0, sheet_right = 0;

// The pair decides: from 0 up it is an index into the tip pairs of the loaded definitions and the
// fixed text is not used.
struct tip_of_button {
    std::string text;  // fixed text
    int pair = -1;     // or an enabled/disabled pair
};
// Keyed by button window. The menu items' tooltip_remove hook takes an entry out again through
// destroy_tip.
std::map<plat_hwnd, tip_of_button> tips;

int row_extra(int slot)
{
    if (slot == SLOT_SHEET) return -1;
    if (slot == SLOT_TEXT_1 || slot == SLOT_TEXT_2) return 2;
    return 0;
}

int first_row_y(int slot) { return slot == SLOT_FRAME ? 3 : slot == SLOT_SHEET ? 2 : 1; }

bool has_toolbar_slot(int slot)
{
    return (slot >= SLOT_FRAME && slot <= SLOT_SHEET) ||
           (slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW);
}

// The sheet's left and right groups over the toolbar bytes before the first 0.
void sheet_groups(const std::int8_t bytes[8], int* left, int* right)
{
    *left = *right = 0;
    int l = 0, r = 0;
    bool in_right = false, any = false;
    // Keeps the widest group of each side over the rows. A row with 20 and 20 on the left and 30
    // on the right gives 40 and 34; a row without a right group adds no gap.
    auto close_row = [&] {
        *left = std::max(*left, l);
        *right = std::max(*right, r > 0 ? r + 4 : 0);
        l = r = 0;
        in_right = false;
    };
    for (int k = 0; k < 8 && bytes[k] != 0; ++k) {
        if (bytes[k] < 0 && any) close_row();
        for (const toolbar_def& d : toolbar_definition(std::abs(int(bytes[k])))) {
            // The first negative width opens the right group, and the later buttons of the row
            // belong to it whatever their sign.
            if (d.width < 0) in_right = true;
            (in_right ? r : l) += std::abs(d.width);
        }
        any = true;
    }
    close_row();
}

void destroy_tip(int, plat_hwnd button) { tips.erase(button); }

void clear_slot(int slot) { toolbar_set_button(-1, slot, 0, 0, nullptr, 0); }

// The order matters: the slots are cleared before the load, which deletes the bitmaps whose
// handles the buttons carry. The tooltip control is requested before new buttons want to register
// with it.
void rebuild_definitions()
{
    clear_slot(SLOT_FRAME);
    for (int s = 1; s <= SLOT_SHEET; ++s) clear_slot(s);
    for (int s = SLOT_GRAPHIC_FIRST; s <= SLOT_AUTODRAW; ++s)
        if (window_slots[s].window) clear_slot(s);
    tooltip_control();
    toolbar_definitions_load();
    // 0 is still below 1, so the definitions are read again by each following build until one has
    // made a button.
    rebuild_counter = 0;
}

}  // namespace

plat_hwnd tooltip_control()
{
    auto& fs = frame_state;
    // Without a frame nothing is remembered, so a later call tries again once the frame exists.
    if (fs.tooltips || !fs.frame) return fs.tooltips;
    fs.tooltips = plat_create_window(PLAT_WS_EX_TOPMOST, "tooltips_class32", "",
                                     PLAT_WS_POPUP | PLAT_TTS_ALWAYSTIP | PLAT_TTS_NOPREFIX, 0, 0,
                                     0, 0, fs.frame, 0, fs.instance, nullptr);
    if (!fs.tooltips) return 0;
    plat_send_message(fs.tooltips, PLAT_TTM_SETDELAYTIME, PLAT_TTDT_INITIAL, tooltip_initial_delay);
    plat_send_message(fs.tooltips, PLAT_TTM_SETDELAYTIME, PLAT_TTDT_AUTOPOP, tooltip_shown_delay);
    plat_send_message(fs.tooltips, PLAT_TTM_SETDELAYTIME, PLAT_TTDT_RESHOW, tooltip_reshow_delay);
    return fs.tooltips;
}

toolbar_layout toolbar_layout_of(int slot, const std::int8_t bytes[8], int strip_width)
{
    toolbar_layout out;
    const bool sheet = slot == SLOT_SHEET;
    // The group widths are needed before any button is placed, because the right group's start is
    // measured back from the strip's end.
    if (sheet) sheet_groups(bytes, &out.left_width, &out.right_width);
    int top = first_row_y(slot), row_start = 0;
    int x = 0;
    bool in_right = false;
    auto row_height = [&](size_t from) {
        int h = 0;
        for (size_t i = from; i < out.buttons.size(); ++i) h = std::max(h, out.buttons[i].height);
        return h;
    };
    // bottom-aligns the buttons of the row that ends
    auto close_row = [&] {
        // With top 1 and heights 20 and 14, the buttons get y 1 and y 7, and both end at 21. An
        // empty row has height 0.
        const int h = row_height(size_t(row_start));
        for (size_t i = size_t(row_start); i < out.buttons.size(); ++i)
            out.buttons[i].y = top + h - out.buttons[i].height;
        return h;
    };
    for (int k = 0; k < 8; ++k) {
        const int b = bytes[k];
        if (b == 0) continue;
        if (b < 0) {
            // The old row must be closed before row_start moves on, since its height and the new y
            // values come from the buttons from row_start to the end of the list.
            top += close_row() + row_extra(slot);
            row_start = int(out.buttons.size());
            x = 0;
            in_right = false;
        }
        const std::vector<toolbar_def>& defs = toolbar_definition(std::abs(b));
        for (size_t i = 0; i < defs.size(); ++i) {
            const toolbar_def& d = defs[i];
            const int w = std::abs(d.width);
            if (d.width < 0 && !in_right) {
                in_right = true;
                // On a 400-pixel strip with a right width of 34 (30 of buttons and the gap of 4),
                // the group starts at 362 and ends at 392. In the other slots the group simply
                // follows at the current x.
                if (sheet) x = strip_width - out.right_width - 4;
            }
            // The y given here is provisional; close_row replaces it when the row's height is
            // known. The toolbar number and index let toolbar_build find the definition again.
            out.buttons.push_back({std::abs(b), int(i), x, top, w, d.height});
            x += w + (d.height < 15 ? 1 : 0);
        }
    }
    const int bottom = top + close_row();
    // A frame with one row of 24-pixel buttons gets 3 + 24 + 1 + 1 = 29. Outside the sheet, a
    // first byte of 0 gives height 0, to which the frame still adds its 1.
    if (sheet) out.strip_height = bottom + 3;
    else out.strip_height = bytes[0] == 0 ? 0 : bottom + 1;
    if (slot == SLOT_FRAME) out.strip_height += 1;
    return out;
}

// The absolute value keeps a second request from turning the counter positive again. A counter of
// 0 stays 0, which also calls for a rebuild.
void toolbar_rebuild_request() { rebuild_counter = -std::abs(rebuild_counter); }

// Right-hand buttons have negative widths, hence the absolute value. Both results are 0 when no
// definitions are loaded.
void toolbar_largest_button(int* width, int* height)
{
    *width = *height = 0;
    for (int n = 1; n <= max_toolbars; ++n)
        for (const toolbar_def& d : toolbar_definition(n)) {
            *width = std::max(*width, std::abs(d.width));
            *height = std::max(*height, d.height);
        }
}

// A slot that takes no toolbar, or has no strip yet, counts as success. An error return in the
// button loop leaves the buttons made so far and the strip's old height.
int toolbar_build(int slot)
{
    if (!has_toolbar_slot(slot)) return 0;
    try {
        if (rebuild_counter < 1) rebuild_definitions();
        clear_slot(slot);
        window_slot& s = window_slots[slot];
        if (!s.strip) return 0;
        auto& fs = frame_state;
        plat_rect strip_rect{};
        plat_get_client_rect(s.strip, &strip_rect);
        const toolbar_layout layout = toolbar_layout_of(slot, s.toolbars, strip_rect.width());
        if (slot == SLOT_SHEET) {
            // command_strip_place reads these two widths, so they are stored before it is called.
            sheet_left = layout.left_width;
            sheet_right = layout.right_width;
            command_strip_place();
        }
        for (const toolbar_place& p : layout.buttons) {
            const toolbar_def& d = toolbar_definition(p.toolbar)[size_t(p.index)];
            const int id = toolbar_button_count(slot) + first_button_id;
            const plat_hwnd button = plat_create_window(
                0, "BUTTON", "", PLAT_WS_CHILD | PLAT_WS_VISIBLE | PLAT_BS_OWNERDRAW, p.x, p.y,
                p.width, p.height, s.strip, std::uintptr_t(id), fs.instance, nullptr);
            if (!button) return msg_window_not_created;
            // The button only borrows the bitmap. The definitions own it and delete it at the next
            // load.
            plat_set_window_long(button, PLAT_GWL_USERDATA, std::intptr_t(d.bitmap_handle));
            tips[button] = {d.tooltip, d.tip_pair};
            // The text of a pair depends on the button's state, so no fixed text is registered for
            // it; toolbar_tooltip_text chooses the half when asked.
            if (fs.tooltips)
                plat_send_message(fs.tooltips, PLAT_TTM_ADDTOOL, 0,
                                  plat_lparam(d.tip_pair < 0 ? d.tooltip.c_str() : nullptr));
            if (const int rc = toolbar_set_button(rebuild_counter, slot, button, s.strip,
                                                  d.command.c_str(), d.tip_pair);
                rc != 0)
                return rc;
            ++rebuild_counter;
            // the enable condition's state shows at once
            plat_enable_window(
                button, toolbar_button_at(slot, toolbar_button_count(slot) - 1)->enabled != 0);
        }
        // The spreadsheet's strip also holds the command strip and must not become lower than
        // that.
        const int height = slot == SLOT_SHEET
                               ? std::max(layout.strip_height, fs.command_strip_height)
                               : layout.strip_height;
        s.strip_height = height;
        const plat_hwnd owner = slot == SLOT_FRAME ? fs.frame : s.window;
        plat_rect c{};
        if (owner) plat_get_client_rect(owner, &c);
        // Without an owner, or with an owner of no width, the strip keeps the width it had.
        plat_move_window(s.strip, 0, 0, c.width() > 0 ? c.width() : strip_rect.width(), height,
                         true);
        // The owner gets its own unchanged client size, after strip_height has taken the new
        // value.
        if (owner)
            plat_send_message(owner, PLAT_WM_SIZE, PLAT_SIZE_RESTORED,
                              plat_make_lparam(c.width(), c.height()));
    } catch (const std::bad_alloc&) {
        return msg_no_memory;
    }
    return 0;
}

void command_strip_place()
{
    auto& fs = frame_state;
    const window_slot& sheet = window_slots[SLOT_SHEET];
    if (!sheet.strip || !fs.command_box) return;
    const int bw = fs.button_width, bh = fs.button_height;
    for (int i = 0; i < 3; ++i)
        if (fs.command_buttons[i])
            plat_move_window(fs.command_buttons[i], sheet_left, 2 + bh * i, bw, bh, true);
    const int box_x = bw + 2 + sheet_left;
    // A smallest width of 640 with buttons of 60 and groups of 40 and 34 leaves 640 - 60 - 34 - 40
    // - 12 = 494 for the box. The clamp keeps a narrow sheet from giving a negative width.
    const int box_w = std::max(sheet.min_track_width - bw - sheet_right - sheet_left - 12, 0);
    const int vh = fs.variable_height;
    if (fs.caption_label) plat_move_window(fs.caption_label, box_x, 1, box_w, vh, true);
    plat_move_window(fs.command_box, box_x, 1 + vh, box_w, fs.one_line_height, true);
    const int label_y = 1 + vh + fs.one_line_height;
    const int bar_w = 2 * plat_get_system_metric(PLAT_SM_CXHSCROLL);
    const bool bar_shown = fs.message_scroll && plat_is_window_visible(fs.message_scroll);
    // A visible scroll bar takes its width and 5 pixels from the prompt label; while it is hidden
    // the label has the whole box width.
    const int label_w = std::max(box_w - (bar_shown ? bar_w + 5 : 0), 0);
    if (const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label)
        plat_move_window(label, box_x, label_y, label_w, 2 * vh, true);
    // The bar is moved even while hidden, so that it stands right when it is shown.
    if (fs.message_scroll)
        plat_move_window(fs.message_scroll, box_x + box_w - bar_w, label_y, bar_w,
                         plat_get_system_metric(PLAT_SM_CYHSCROLL), true);
}

std::string toolbar_tooltip_text(plat_hwnd button)
{
    const auto it = tips.find(button);
    if (it == tips.end()) return "";
    if (it->second.pair < 0) return it->second.text;
    // The button's state is read at the time of the call, so the text follows enabling and
    // disabling without a new registration.
    const char* t = toolbar_tip_text(it->second.pair, plat_is_window_enabled(button) ? 1 : 0);
    return t ? t : "";
}

void toolbar_strips_install()
{
    // a button that ran its command after its query marks the strip: the command's prompts
    // open at the button
    fill_given(menu_item_service, {.tooltip_remove = destroy_tip, .strip_sheet_mark = [](int mark) {
                                       frame_state.command_from_sheet = mark;
                                   }});
    // the toolbar buttons on the strips follow the condition flags of the current graphic
    // window
    fill_given(menu_service, {.toolbar_build = toolbar_build});
    fill_given(graphic_window_service, {.menu_flags_update = gr_menu_flags_update});
}

// Only the bookkeeping is cleared; no window is destroyed here. The counter of 0 makes the next
// build load the definitions.
void toolbar_strips_reset()
{
    rebuild_counter = 0;
    sheet_left = sheet_right = 0;
    tips.clear();
}
