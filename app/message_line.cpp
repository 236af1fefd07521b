/*
 * Shows a message in the prompt label, or in a box for an error, and lets a line too wide for the
 * label be scrolled. message_window_show splits the text into at most two parts, fits the label to
 * the strip and keeps the parts in the shared lines record. message_scroll moves the position in
 * that record and redraws the label from it, and prompt_label_clear empties both. Callers reach
 * these functions through the service table once message_line_install has run, which also puts
 * show_to_hook in front of the output hook found there.
 */
#include "app/message_line.h"

#include <algorithm>
#include <cstring>

#include "app/message_window_services.h"
#include "app/prefs_access.h"
#include "app/window_framework.h"
#include "output/window_slots.h"
#include "platform/message_box.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "messages/window.h"

int message_target_slot = 0;

namespace {

constexpr int pref_no_error_boxes = 73;

// Both texts are kept whole, so scrolling back needs no copy of the message elsewhere.
struct message_lines {
    std::string first, second;
    int position = 0;  // characters hidden at the left of both lines
} lines;

// Null until message_line_install finds an earlier hook to keep.
void (*chained_hook)(int, const char*) = nullptr;

int text_width(const std::string& s)
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    const plat_hdc dc = plat_get_dc(label);
    plat_hgdiobj old = 0;
    // A fresh device context does not carry the label's font, so without this the width would be
    // measured in another one. The old font goes back before the release.
    if (frame_state.variable_font) old = plat_select_object(dc, frame_state.variable_font);
    int w = 0, h = 0;
    plat_get_text_extent(dc, s.c_str(), int(s.size()), &w, &h);
    if (old) plat_select_object(dc, old);
    plat_release_dc(label, dc);
    return w;
}

// Width the label may use: the strip's width right of the label's left edge.
int available_width(int margin)
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    const plat_hwnd strip = plat_get_parent(label);
    plat_rect strip_rect, label_rect;
    // If either rectangle cannot be read the width is 0, and the callers then treat any visible
    // text as too wide.
    if (!plat_get_client_rect(strip, &strip_rect) || !plat_get_window_rect(label, &label_rect))
        return 0;
    // The label's rectangle is in screen coordinates and must be converted before it is compared
    // with the strip's. With a strip 600 wide, the label starting at 80 and a margin of 12, 508
    // remain.
    plat_point origin{label_rect.left, label_rect.top};
    plat_screen_to_client(strip, &origin);
    return std::max(0, strip_rect.width() - origin.x - margin);
}

// The top left corner stays where it is; only the width and the height, one font height for each
// line, change.
void label_place(plat_hwnd label, int width, int line_count)
{
    plat_rect r;
    plat_get_window_rect(label, &r);
    plat_point origin{r.left, r.top};
    plat_screen_to_client(plat_get_parent(label), &origin);
    plat_move_window(label, origin.x, origin.y, width, line_count * frame_state.variable_height,
                     true);
}

// With "abcdef" over "xy" and position 3 the result is "def": the second line is used up, so its
// newline goes too.
std::string shown_from_position()
{
    const std::size_t p = std::size_t(lines.position);
    std::string s = p < lines.first.size() ? lines.first.substr(p) : "";
    if (lines.second.size() > p) s += "\n" + lines.second.substr(p);
    return s;
}

void show_to_hook(int msg_class, const char* text)
{
    // Classes above 2 are shown as errors.
    const int answer = message_window_show(msg_class >= 2 ? 2 : msg_class, text);
    // the console's own hook prints what the line shows (a box has been shown already)
    if (chained_hook && answer == 0) chained_hook(msg_class, text);
}

}  // namespace

int message_window_show(int kind, const char* text)
{
    if (!text) text = "";
    // A slot out of range or without a window state falls back to slot 0.
    if (message_target_slot < 0 || message_target_slot >= WINDOW_SLOT_COUNT ||
        !window_slots[message_target_slot].state)
        message_target_slot = 0;
    if (output_prefs.output_echo && *text) call_if(message_line_service.echo_lines, text, 0);
    window_slot& target = window_slots[message_target_slot];
    // prompt_label_clear does nothing for a slot unless this mark is set.
    target.prompt_active = 1;
    // information and errors sound, whether the text goes to a box or stays in the line
    if (kind == 1 || kind == 2) plat_message_beep();
    // without a display (the console) errors stay in the line, which the console prints
    if (kind == 2 && !pref_flag(pref_no_error_boxes) && plat_display_present()) {
        int cls = 0;
        const char* title = msg_text(msg_error_box_title, &cls);
        const int answer = plat_message_box(title ? title : "", text,
                                            PLAT_MB_OK | PLAT_MB_TASKMODAL | PLAT_MB_ICONWARNING);
        // Each way out resets the target, so a slot chosen for one message does not receive the
        // next.
        message_target_slot = 0;
        return answer;
    }
    const plat_hwnd label =
        target.prompt_label ? target.prompt_label : window_slots[SLOT_FRAME].prompt_label;
    if (!label) {
        message_target_slot = 0;
        return 0;
    }
    const char* newline = std::strchr(text, '\n');
    // "a\nb" makes two lines but "a\n" only one. Only the first newline splits, so further ones
    // stay inside the second text.
    const bool two = newline && newline[1] != '\0';
    if (two) {
        const std::size_t first = std::max<std::size_t>(1, std::size_t(newline - text));
        lines.first.assign(text, first);
        lines.second.assign(text + std::min(std::strlen(text), first + 1));
    } else {
        lines.first = text;
        if (newline) lines.first.pop_back();  // the final newline is not a second line
        lines.second.clear();
    }
    int width = available_width(12);
    const bool wide = text_width(lines.first) > width || text_width(lines.second) > width;
    // The scroll bar needs room beside the label. With arrows 17 wide, 500 becomes 500 - (5 + 34)
    // = 461; in a narrow strip the result can be negative, hence the clamp in the next call.
    if (wide) width -= 5 + 2 * plat_get_system_metric(PLAT_SM_CXHSCROLL);
    label_place(label, std::max(width, 0), two ? 2 : 1);
    plat_set_window_text(label,
                         two ? (lines.first + "\n" + lines.second).c_str() : lines.first.c_str());
    if (frame_state.message_scroll)
        plat_show_window(frame_state.message_scroll, wide ? PLAT_SW_SHOW : PLAT_SW_HIDE);
    lines.position = 0;
    message_target_slot = 0;
    return 0;
}

// One step hides or uncovers one character of both lines together. Codes other than the two line
// steps leave the label alone.
void message_scroll(int code)
{
    const plat_hwnd label = window_slots[SLOT_FRAME].prompt_label;
    if (code == int(PLAT_SB_LINELEFT)) {
        if (lines.position > 0) --lines.position;
    } else if (code == int(PLAT_SB_LINERIGHT)) {
        const int width = available_width(15 + 2 * plat_get_system_metric(PLAT_SM_CXHSCROLL));
        const std::size_t p = std::size_t(lines.position);
        // substr throws when it starts beyond the end, which happens once the shorter line has
        // been scrolled past.
        const std::string a = p < lines.first.size() ? lines.first.substr(p) : "";
        const std::string b = p < lines.second.size() ? lines.second.substr(p) : "";
        // The position grows only while the rest of either line is still too wide, so scrolling
        // right stops by itself.
        if (text_width(a) > width || text_width(b) > width) ++lines.position;
    } else {
        return;
    }
    if (label) plat_set_window_text(label, shown_from_position().c_str());
}

void prompt_label_clear(int slot)
{
    if (slot < 0 || slot >= WINDOW_SLOT_COUNT) return;
    window_slot& s = window_slots[slot];
    // Without a message or prompt active for the slot, the label and the stored lines stay as they
    // are.
    if (!s.prompt_active) return;
    s.prompt_active = 0;
    const plat_hwnd label = s.prompt_label ? s.prompt_label : window_slots[SLOT_FRAME].prompt_label;
    if (label) plat_set_window_text(label, " ");
    lines = message_lines{};
    if (frame_state.message_scroll) plat_show_window(frame_state.message_scroll, PLAT_SW_HIDE);
}

const std::string& message_first_line() { return lines.first; }
const std::string& message_second_line() { return lines.second; }
int message_scroll_position() { return lines.position; }

void message_line_install()
{
    fill_given(message_window_service, {.show = message_window_show,
                                        .prompt_label_clear = prompt_label_clear,
                                        .scroll = message_scroll});
    // the front end's own message window (the console's) still sees what the line shows
    if (message_output_service.message_window != show_to_hook) {
        // The old hook must be saved before the table entry is replaced. The test above keeps a
        // second install from chaining show_to_hook to itself, which would recurse without end.
        chained_hook = message_output_service.message_window;
        fill_given(message_output_service, {.message_window = show_to_hook});
    }
}
