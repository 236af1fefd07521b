// Showing slots, captions and the effects of flag preferences.
#include "app/window_show.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/graphic_window_services.h"
#include "app/message_window_services.h"
#include "app/prefs_access.h"
#include "app/slider_services.h"
#include "app/spreadsheet_services.h"
#include "app/window_framework.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "platform/paths.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "messages/app.h"
#include "messages/runtime_keywords.h"
#include "messages/window.h"

// One byte per flag code, 0 or 1. pref_flag_apply writes codes 1 to FLAG_MIRROR_COUNT - 1; it
// rejects code 0, so byte 0 keeps its initial zero there.
unsigned char flag_mirrors[FLAG_MIRROR_COUNT] = {};
// While this is 0, showing a slot only records its state and position, caption requests are
// applied at once, and flag changes neither tick menus nor raise messages.
int frame_alive = 0;
// Pending caption text on the malloc heap, null when none is waiting. set_window_captions replaces
// it and apply_caption_requests frees it; edit_caption_request follows the same rule.
char* frame_caption_request = nullptr;
char* edit_caption_request = nullptr;
// The index of an entry is also the offset of its item in the system menus, so the order must stay
// that of system_menu_flags.
toggle_entry toggle_list[6] = {};
int toggle_count = 0;

namespace {

// Nonzero while toggle_list_flip is inside set_flag; it keeps pref_flag_apply from updating the
// entry that is already being flipped.
int flip_in_progress = 0;
// Shared scratch for the caption being built: a caption starts by emptying it, and append adds to
// what it holds.
char caption_buffer[512];
int saved_batch_limit = 0;
constexpr const char product_title[] = "VESK";

const char* text_of(int message)
{
    const char* t = message_text(message);
    return t ? t : "";
}

// Text that does not fit is cut off and the buffer stays terminated: with 500 characters in use 12
// bytes remain, so 11 more characters fit.
void append(const char* text)
{
    const size_t used = std::strlen(caption_buffer);
    std::snprintf(caption_buffer + used, sizeof caption_buffer - used, "%s", text);
}

// The caller owns the copy and releases it with std::free; null when the allocation failed.
char* copy_text(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (p) std::memcpy(p, text, n);
    return p;
}

// Ticks or unticks entry k in the system menu of both text windows, skipping a window that does
// not exist yet. Item ids start at 1023, so entry 2 is item 1025.
void check_system_menus(int k, int state)
{
    for (int slot : {SLOT_TEXT_1, SLOT_TEXT_2}) {
        const plat_hwnd w = window_slots[slot].outer_window;
        if (!w) continue;
        if (plat_hmenu menu = plat_get_system_menu(w, false))
            plat_check_menu_item(menu, unsigned(1023 + k),
                                 state ? PLAT_MF_CHECKED : PLAT_MF_UNCHECKED);
    }
}

// Log file name of the frame resolved: a name with a full path stays, any other goes into
// the data directory.
std::string log_file_path(const char* name)
{
    std::string path = plat_normalize_separators(name);
    // A leading slash or a colon anywhere counts as a full path, so "C:/run.log" stays while
    // "run.log" is joined to the data directory. An empty name stays empty.
    if (!path.empty() && path[0] != '/' && path.find(':') == std::string::npos)
        path = plat_path_join(data_directory, path);
    return path;
}

// Follows the log switch: a changed name closes the log in use; switching on opens the log
// (emptied) unless one is open. Switching off keeps the file open.
void output_log_follow(int on)
{
    const char* wanted = frame_state.log_path;
    if (std::strcmp(wanted, output_log_name) != 0) {
        if (output_log_file) std::fclose(output_log_file);
        output_log_file = nullptr;
        const size_t n = std::min(std::strlen(wanted), sizeof output_log_name - 1);
        std::memcpy(output_log_name, wanted, n);
        output_log_name[n] = '\0';
    }
    // A failed open leaves the file null, so the next call with the switch on tries again.
    if (on && wanted[0] && !output_log_file)
        output_log_file = std::fopen(log_file_path(wanted).c_str(), "w");
}

void window_slot_show_impl(int shown, int slot) { window_slot_show(shown, slot); }

}  // namespace

void window_show_install()
{
    fill_given(window_framework_service, {.window_slot_show = window_slot_show_impl,
                                          .window_slot_set_title = window_slot_set_title});
}

// Takes each state from the preferences as they stand, so they have to be loaded first; later
// changes reach the list through pref_flag_apply and toggle_list_flip. A negative count gives an
// empty list.
void toggle_list_init()
{
    toggle_count = system_menu_flag_count > 0 ? system_menu_flag_count : 0;
    for (int k = 0; k < toggle_count; ++k) {
        toggle_list[k].preference = system_menu_flags[k].preference;
        toggle_list[k].state = pref_flag(toggle_list[k].preference);
        std::snprintf(toggle_list[k].label, sizeof toggle_list[k].label, "%s",
                      system_menu_flags[k].text);
    }
}

// Shows or hides a slot's window and keeps its state, stored position and place in front in step.
// An index out of range is ignored.
void window_slot_show(int shown, int slot)
{
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    window_slot& s = window_slots[slot];
    const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
    const plat_hwnd edit_control = window_slots[SLOT_EDIT].client_area;
    // Already as asked: a hidden slot is left alone, while a shown one is still raised, and the
    // edit window also takes the focus again.
    if (int(s.state) == (shown ? 1 : 0)) {
        if (s.state) {
            bring_slot_to_top(slot);
            if (slot == SLOT_EDIT && edit_control) {
                plat_set_focus(edit_control);
                set_focus_target(edit_control);
            }
        }
        return;
    }
    if (shown) {
        s.state = 1;
        if (slot == SLOT_EDIT) {
            flag_set(flag::edit_window_shown);
            if (edit_control) {
                plat_set_focus(edit_control);
                set_focus_target(edit_control);
            }
        }
        // Before the frame is alive only the state is recorded here; the window itself is not yet
        // shown.
        if (frame_alive && w) {
            plat_show_window(w, PLAT_SW_SHOWNORMAL);
            plat_update_window(w);
        }
        slot_store_position(slot, 1);
        bring_slot_to_top(slot);
        return;
    }
    call_if(message_window_service.prompt_label_clear, slot);
    if (slot == SLOT_EDIT) flag_clear(flag::edit_window_shown);
    // A maximized child is restored before it is hidden, while the MDI client can still act on it
    // as a visible window.
    if (slot >= SLOT_GRAPHIC_FIRST && slot <= SLOT_AUTODRAW && w && plat_is_zoomed(w))
        plat_send_message(frame_state.mdi_client, PLAT_WM_MDIRESTORE, plat_wparam(w), 0);
    // The active child hands activation to the next one first, so that a hidden window does not
    // remain the active one.
    if (w && frame_state.mdi_client &&
        plat_hwnd(plat_send_message(frame_state.mdi_client, PLAT_WM_MDIGETACTIVE, 0, 0)) == w)
        plat_send_message(frame_state.mdi_client, PLAT_WM_MDINEXT, plat_wparam(w), 0);
    // Hiding only shrinks this window, and the return comes before the state is cleared: the slot
    // still counts as shown, and a further hide request runs this branch again.
    if (slot == SLOT_SHEET) {
        // the spreadsheet keeps its caption and command strip
        if (w)
            plat_set_window_pos(
                w, 0, 0, 0, frame_state.sheet_client_width,
                plat_get_system_metric(PLAT_SM_CYCAPTION) + frame_state.command_strip_height + 7,
                PLAT_SWP_NOMOVE | PLAT_SWP_NOZORDER);
        if (frame_state.command_box) plat_set_focus(frame_state.command_box);
        return;
    }
    s.state = 0;
    if (w) plat_show_window(w, PLAT_SW_HIDE);
    // -1 stands for no slot in front; without this the hidden slot would still be recorded as the
    // top one.
    if (top_slot == slot) top_slot = -1;
    slot_store_position(slot, 0);
}

// Records where the slot's window stands, in coordinates that depend on its kind: those of the MDI
// client's area for a child, those of the screen otherwise. The index is not checked here, so
// callers pass a valid one; showing matters only for SLOT_LIST.
void slot_store_position(int slot, int showing)
{
    window_slot& s = window_slots[slot];
    const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
    if (!w) return;
    plat_rect r;
    plat_get_window_rect(w, &r);
    const plat_hwnd parent = plat_get_parent(w);
    // The window rectangle is in screen coordinates, but an MDI child is placed relative to the
    // client, so its corner is converted before it is stored.
    if (parent && parent == frame_state.mdi_client) {
        plat_point p{r.left, r.top};
        plat_screen_to_client(frame_state.mdi_client, &p);
        s.x = p.x;
        s.y = p.y;
        return;
    }
    // When shown, the list is placed with its top left corner at the bottom left of the command
    // box and its stored position is left as it was; otherwise its present position is stored.
    if (slot == SLOT_LIST) {
        if (showing && frame_state.command_box) {
            plat_rect box;
            plat_get_window_rect(frame_state.command_box, &box);
            plat_set_window_pos(w, 0, box.left, box.bottom, 0, 0,
                                PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        } else {
            s.x = r.left;
            s.y = r.top;
        }
        return;
    }
    const int sw = plat_get_system_metric(PLAT_SM_CXSCREEN),
              sh = plat_get_system_metric(PLAT_SM_CYSCREEN);
    // A window whose corner is off the screen, or within 20 pixels of its right or bottom edge,
    // goes back to the origin so that it can be reached. On a screen 1920 wide a left edge of 1901
    // is moved and 1900 is kept.
    if (r.left < 0 || r.top < 0 || r.left > sw - 20 || r.top > sh - 20) {
        s.x = s.y = 0;
        plat_set_window_pos(w, 0, 0, 0, 0, 0,
                            PLAT_SWP_NOSIZE | PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
    } else {
        s.x = r.left;
        s.y = r.top;
    }
}

// Builds the caption in a fixed order: base text, the slot's own title, the locked text, the
// picture note, then " *" when mark is set. It is rebuilt whole each time, so a caller only has to
// call again after one of these changed.
void window_slot_set_title(int slot, int mark)
{
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT || slot == SLOT_AUTODRAW) return;
    // Graphic captions are left as they are while a slider is busy.
    if (slot >= SLOT_GRAPHIC_FIRST && slot <= 38 && slider_busy) return;
    window_slot& s = window_slots[slot];
    char number[16];
    if (slot == SLOT_FRAME) {
        caption_buffer[0] = '\0';
        // The capability byte decides the order: with it set the requested text comes before the
        // product title, otherwise after it.
        if (runtime_platform.capability[0]) {
            if (frame_caption_request) {
                append(frame_caption_request);
                append(" - ");
            }
            append(product_title);
        } else {
            append(product_title);
            if (frame_caption_request) {
                append(" - ");
                append(frame_caption_request);
            }
        }
    } else if (slot == SLOT_EDIT) {
        caption_buffer[0] = '\0';
        append(text_of(msg_edit_window));
        if (edit_caption_request) {
            append(" - ");
            append(edit_caption_request);
        }
    } else if (slot == SLOT_SHEET) {
        caption_buffer[0] = '\0';
        const int levels = call_or(spreadsheet_service.level_count, 0);
        if (levels > 0) append(call_or(spreadsheet_service.level_title, "", levels));
        // The deepest level comes first and its parents follow: three levels give "level 3 < level
        // 2 < level 1". With no levels the caption is empty.
        for (int k = levels - 1; k >= 1; --k) {
            append(" < ");
            append(call_or(spreadsheet_service.level_title, "", k));
        }
    } else if (slot >= SLOT_GRAPHIC_FIRST && slot <= 38) {
        caption_buffer[0] = '\0';
        append(text_of(call_or(graphic_window_service.has_command, 0, slot) ? msg_redraw
                                                                            : msg_graphic));
        // The number shown is that of the graphic window, not of the slot: slot 10 reads 4.
        std::snprintf(number, sizeof number, " %d", slot - 6);
        append(number);
    } else if (slot == SLOT_TEXT_1 || slot == SLOT_TEXT_2) {
        caption_buffer[0] = '\0';
        append(text_of(msg_text_runtime_keywords));
        std::snprintf(number, sizeof number, " %d", slot);
        append(number);
    }
    // slots 4, 6 and 40 have no base text of their own
    const bool titled = slot == 1 || slot == 2 || (slot >= SLOT_GRAPHIC_FIRST && slot <= 38);
    if (titled && s.title[0]) {
        // A title starting with '@' replaces the base text and its number, without the '@'; any
        // other is added after " - ". The locked text and the picture note still follow either
        // kind, but the " *" below is left out for '@'.
        if (s.title[0] == '@') {
            caption_buffer[0] = '\0';
            append(s.title + 1);
        } else {
            append(" - ");
            append(s.title);
        }
    }
    if (slot >= SLOT_GRAPHIC_FIRST && slot <= 38 && call_or(graphic_window_service.locked, 0, slot))
        append(text_of(msg_locked));
    if (slot >= SLOT_GRAPHIC_FIRST && slot <= 38 && graphic_window_service.picture_note) {
        // a picture that is not whole, or not of the lens in memory, says so
        const std::string note = graphic_window_service.picture_note(slot);
        if (!note.empty()) {
            append(" - ");
            append(note.c_str());
        }
    }
    if (mark && s.title[0] != '@' && slot != SLOT_FRAME && slot != SLOT_SHEET) append(" *");
    const plat_hwnd w = s.outer_window ? s.outer_window : s.window;
    if (w) plat_set_window_text(w, caption_buffer);
    // the frame's caption is also shown where it is always seen: above the command box (a
    // display without a window manager shows no caption of the frame)
    if (slot == SLOT_FRAME && frame_state.caption_label)
        plat_set_window_text(frame_state.caption_label, caption_buffer);
}

// Null leaves that caption alone, and a text for a window that does not exist yet is dropped. A
// newer request replaces a waiting one. Once the frame is alive the requests only wait here until
// apply_caption_requests is called.
void set_window_captions(const char* frame_text, const char* edit_text)
{
    if (frame_text && frame_state.frame) {
        std::free(frame_caption_request);
        frame_caption_request = copy_text(frame_text);
    }
    if (edit_text && window_slots[SLOT_EDIT].outer_window) {
        std::free(edit_caption_request);
        edit_caption_request = copy_text(edit_text);
    }
    if (!frame_alive) apply_caption_requests();
}

void apply_caption_requests()
{
    if (frame_caption_request) {
        // The title is built from the pending request, so the request may be freed only after this
        // call.
        window_slot_set_title(SLOT_FRAME, 0);
        std::free(frame_caption_request);
        frame_caption_request = nullptr;
    }
    if (edit_caption_request) {
        window_slot_set_title(SLOT_EDIT, 0);
        std::free(edit_caption_request);
        edit_caption_request = nullptr;
    }
}

// Carries a changed flag preference to what depends on it: the toggle list and menu ticks by
// preference, then the mirror byte and the program's own switch by code.
void pref_flag_apply(int preference, int code, int value)
{
    if (!flip_in_progress) {
        for (int k = 0; k < toggle_count; ++k) {
            if (toggle_list[k].preference != preference) continue;
            toggle_list[k].state = value;
            if (frame_alive) check_system_menus(k, value);
        }
    }
    // A code without a mirror byte ends here, after the toggle list has already taken the value.
    if (code <= 0 || code >= FLAG_MIRROR_COUNT) return;
    // Any nonzero value becomes 1, so the mirror and the switches hold just 0 or 1.
    const int v = value != 0;
    flag_mirrors[code] = static_cast<unsigned char>(v);
    switch (code) {
    case 1: output_prefs.output_switch = v; break;
    case 2:
        output_prefs.output_log = v;
        output_log_follow(v);
        break;
    case 3: output_prefs.output_echo = v; break;
    case 4:
        debug_mode = v;
        if (v) {
            saved_batch_limit = 20;
            call_if(graphic_window_service.batch_limit, 1);
        } else if (saved_batch_limit) {
            call_if(graphic_window_service.batch_limit, saved_batch_limit);
        }
        break;
    case 5:
        text_page_mode = v;
        // Only switching on asks for a new page; switching off leaves a pending one as it is.
        if (v) new_page_pending = 1;
        break;
    case 6:
        frame_switches.show_menubar = v;
        if (frame_alive) show_error(msg_change_takes_effect_when_program);
        break;
    case 7: frame_switches.frame_toolbar_armed = v; break;
    case 8:
        frame_switches.graphics_white_bkgnd = v;
        if (frame_alive) palette_build();
        break;
    // No separate switch is set for this code: the mirror byte written above carries it, and a
    // running program only adds the message.
    case 10:
        if (frame_alive) show_error(msg_black_white_drawing_applies_pictures);
        break;
    case 12: output_prefs.print_zero = v; break;
    case 15: output_prefs.output_text = v; break;
    case 16: output_prefs.trim_numeric = v; break;
    case 18: output_prefs.five_place = v; break;
    case 20:
        // before the main loop runs the switch itself changes (the frame's windows are
        // built from it); afterwards it waits for the next start
        if (!frame_alive) frame_switches.show_graphics_toolbar = v;
        else show_error(msg_change_takes_effect_when_program);
        break;
    case 21:
        frame_switches.show_status_bar = v;
        if (frame_state.status_bar) {
            plat_show_window(frame_state.status_bar, v ? PLAT_SW_SHOW : PLAT_SW_HIDE);
            if (frame_state.frame) {
                plat_rect c;
                plat_get_client_rect(frame_state.frame, &c);
                // Showing or hiding the bar does not change the frame's own size, so a size
                // message with the present client area is sent to make the frame lay out its
                // contents again.
                plat_send_message(frame_state.frame, PLAT_WM_SIZE, 0,
                                  plat_make_lparam(c.width(), c.height()));
            }
        }
        break;
    case 23: frame_switches.slow_mouse_wheel = v; break;
    default: break;  // the mirror byte is the switch
    }
}

// Flips entry k from the user's side: the list changes first, then the preference is set from it.
// An index outside the list is ignored.
void toggle_list_flip(int k)
{
    if (k < 0 || k >= toggle_count) return;
    toggle_list[k].state = !toggle_list[k].state;
    if (dispatch_service.set_flag) {
        // The guard covers just this call: a pref_flag_apply reached through set_flag still
        // updates the mirror and the switch but leaves the list alone, and the tick is set once
        // below.
        flip_in_progress = 1;
        dispatch_service.set_flag(toggle_list[k].preference, toggle_list[k].state);
        flip_in_progress = 0;
    }
    if (frame_alive) check_system_menus(k, toggle_list[k].state);
}
