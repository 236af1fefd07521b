#include "app/window_regeneration.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "app/abort_poll.h"
#include "app/graphic_output_windows.h"
#include "app/history.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lensfile/lens_file_io.h"
#include "output/graphic_mouse.h"
#include "output/graphics_context.h"
#include "output/window_slots.h"
#include "runtime/preferences.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/shell.h"
#include "messages/window_regeneration.h"
#include "messages/picture_notes.h"

namespace {

// The line of the window command whose chosen graphic handler is drawing (empty: none).
std::string window_command_line;

bool has_text(int n)
{
    return n >= 1 && n <= GR_WINDOWS && graphics.contexts[n].created &&
           !graphics.contexts[n].command.command_text.empty();
}

// Runs window n's text in it; the window has one.
int run_text(int n)
{
    const std::string text = graphics.contexts[n].command.command_text;
    const int slot = select_output_window(n, 0, 0, 0, 0);
    if (slot < 0) return slot;
    const bool replaying = flag_test(flag::output_suppressed);
    flag_set(flag::output_suppressed);
    bring_slot_to_top(n + SLOT_GRAPHIC_FIRST - 1);
    // the values the run records go to the output ring's rows it started at: drawing a window
    // again does not push the user's values along the ring
    outbuf_mark(0);
    const int rc = execute_command_string(text.c_str(), 0);
    if (!replaying) flag_clear(flag::output_suppressed);
    outbuf_mark(1);
    return rc;
}

// The lens a picture was drawn for: its new-lens count, the hash of what pictures are drawn
// from (the lens section without its variables and tolerances: a variable or a tolerance
// set changes no picture), its file and title.
struct lens_identity {
    unsigned long news = 0;
    std::uint64_t hash = 0;
    std::string file, title;
};

lens_identity lens_now()
{
    lens_checksums_compute();
    lens_identity l{lens_new_count, lens_picture_text_hash, {}, {}};
    const char* file = preference_text(PREF_LENS_FILE);
    l.file = file ? file : "";
    l.title = lens.lens_title;
    while (!l.title.empty() && l.title.back() == ' ') l.title.pop_back();
    return l;
}

bool same_lens(const lens_identity& a, const lens_identity& b) { return a.hash == b.hash; }

// What the framework knows of a graphic window's picture.
struct picture_record {
    std::uint32_t pictures = 0;  // the window's picture count when it was last looked at
    bool known = false;          // `drawn` is the lens of that picture
    lens_identity drawn;
    int note = 0;             // 0, msg_picture_drawn_for or msg_picture_drawn_before_edit
    std::string noted_text;   // the last note written on the picture
    bool unfinished = false;  // Esc stopped its drawing
    bool previous = false;    // ... before it began: the window shows its previous picture
};
picture_record records[GR_WINDOWS + 1];
std::uint32_t pictures_at_line_start[GR_WINDOWS + 1];

bool is_open(int n) { return window_slots[n + SLOT_GRAPHIC_FIRST - 1].state != 0; }

void caption(int n)
{
    const int slot = n + SLOT_GRAPHIC_FIRST - 1;
    if (window_slots[slot].window) window_slot_set_title(slot, n == gr_output_window);
}

// The name a note gives the lens a picture was drawn for: its file's name, else its title.
std::string lens_name(const lens_identity& l)
{
    const std::size_t slash = l.file.find_last_of('/');
    std::string name = slash == std::string::npos ? l.file : l.file.substr(slash + 1);
    if (name.empty()) name = l.title;
    if (name.empty()) name = message_string(msg_picture_earlier_lens);
    return name;
}

// The picture of window n is the lens `now`'s: its notes go.
void stamp(int n, const lens_identity& now)
{
    picture_record& r = records[n];
    const bool noted = r.note != 0;
    r.pictures = graphics.contexts[n].pictures;
    r.known = true;
    r.drawn = now;
    r.note = 0;
    r.noted_text.clear();
    if (noted) caption(n);
}

// Window n shows another lens than the one in memory: its caption and its picture say which
// lens it was drawn for (a note changed since is added below the one on the picture). True
// when the note was drawn: drawing raised the window.
bool mark(int n, int note)
{
    picture_record& r = records[n];
    const std::string text = message_string(note, lens_name(r.drawn));
    if (r.note != note) {
        r.note = note;
        caption(n);
    }
    if (r.noted_text == text) return false;
    r.noted_text = text;
    const int previous = graphics.current_n;
    gr_select_window(n);
    // the lens a picture was drawn for is the last word on it
    gr_window_note(text.c_str(), true);
    gr_select_window(previous);
    return true;
}

bool holds_command(int n) { return has_text(n); }

// Each window that holds a stored command and shows another lens than the one in memory:
// after a new lens drawn again unless it is locked or the line was stopped, otherwise marked.
void follow_lens(bool stopped)
{
    bool any = false;
    for (int n = 1; n <= 33; ++n) any = any || (graphics.contexts[n].created && holds_command(n));
    if (!any) return;
    const lens_identity now = lens_now();
    const int previous = graphics.current_n;
    bool drew = false;
    for (int n = 1; n <= 33; ++n) {
        graphic_context& c = graphics.contexts[n];
        picture_record& r = records[n];
        if (!c.created || !holds_command(n)) {
            r.known = false;
            r.note = 0;
            continue;
        }
        if (!r.known || c.pictures != r.pictures) {
            stamp(n, now);
            continue;
        }
        if (same_lens(r.drawn, now)) {
            // the lens is the picture's again (an edit undone): a note on the picture goes with a
            // new drawing; a locked window keeps both its picture and what it says
            if (r.note && !r.noted_text.empty() && !c.command.locked && !stopped && is_open(n)) {
                run_text(n);
                drew = true;
                stopped = abort_poll_esc_stopped();
                if (c.pictures != r.pictures) {
                    r.unfinished = stopped;
                    r.previous = false;
                }
                stamp(n, now);
                caption(n);
            } else if (r.note && r.noted_text.empty()) {
                stamp(n, now);
            }
            continue;
        }
        const bool other_lens = r.drawn.news != now.news;
        if (other_lens && !c.command.locked && !stopped && is_open(n)) {
            const int rc = run_text(n);
            drew = true;
            stopped = abort_poll_esc_stopped();
            if (c.pictures != r.pictures) {
                // what was drawn is of the lens now, whole or not
                r.unfinished = stopped || rc < 0;
                r.previous = false;
                stamp(n, now);
                caption(n);
                continue;
            }
        }
        drew = mark(n, other_lens ? msg_picture_drawn_for : msg_picture_drawn_before_edit) || drew;
    }
    // each window drawn or marked came to the top: the window that was current is current
    // and in front again
    if (drew && previous >= 1 && previous <= GR_WINDOWS) {
        const int slot = select_output_window(previous, 0, 0, 0, 0);
        if (slot > 0) bring_slot_to_top(slot);
    }
}

// After a window was drawn again outside a command line (the popup, a double click).
void stamp_if_drawn(int n)
{
    if (n >= 1 && n <= 33 && records[n].known &&
        graphics.contexts[n].pictures != records[n].pictures)
        stamp(n, lens_now());
}

}  // namespace

std::string window_command_line_set(std::string line)
{
    return std::exchange(window_command_line, std::move(line));
}

bool window_regeneration_line(std::string& out)
{
    out.clear();
    if (flag_test(flag::output_suppressed)) return false;
    if (flag_test(flag::window_handler_running)) {
        if (window_command_line.empty()) return false;
        out = window_command_line;
        return true;
    }
    format_command_line(out, 0);
    return true;
}

int gr_window_regenerate(int n)
{
    if (!has_text(n)) {
        show_error(msg_window_nothing_to_regenerate, n);
        return 0;
    }
    if (graphics.contexts[n].command.locked) return msg_window_locked;
    const int rc = run_text(n);
    stamp_if_drawn(n);
    return rc;
}

int gr_window_regenerate_all()
{
    const int previous = graphics.current_n;
    int rc = 0;
    bool any = false;
    for (int n = 1; n <= 33; ++n) {
        if (!has_text(n) || graphics.contexts[n].command.locked) continue;
        any = true;
        rc = run_text(n);
        stamp_if_drawn(n);
    }
    if (!any) show_error(msg_no_window_to_regenerate);
    if (previous >= 1 && previous <= GR_WINDOWS) {
        const int slot = select_output_window(previous, 0, 0, 0, 0);
        if (slot > 0) bring_slot_to_top(slot);
    }
    return rc;
}

void graphic_windows_line_begin()
{
    for (int n = 1; n <= GR_WINDOWS; ++n) pictures_at_line_start[n] = graphics.contexts[n].pictures;
}

void graphic_windows_line_end(bool stopped, int stopped_window)
{
    for (int n = 1; n <= 33; ++n) {
        const graphic_context& c = graphics.contexts[n];
        picture_record& r = records[n];
        const bool begun = c.pictures != pictures_at_line_start[n];
        const bool drawn = begun || n == stopped_window;
        const bool unfinished = c.created && is_open(n) && (drawn ? stopped : r.unfinished);
        // stopped before its new picture began, the window still shows its previous one whole
        // (a window that holds none, opened afresh or again after a close, is blank)
        const bool previous = unfinished && (drawn ? !begun && c.list_write > 0 : r.previous);
        if (unfinished == r.unfinished && previous == r.previous) continue;
        r.unfinished = unfinished;
        r.previous = previous;
        caption(n);
    }
    follow_lens(stopped);
}

void gr_window_picture_forget(int n)
{
    if (n < 1 || n > 33) return;
    records[n] = picture_record{};
    records[n].pictures = graphics.contexts[n].pictures;
    caption(n);
}

std::string gr_window_picture_note(int n)
{
    if (n < 1 || n > 33) return {};
    const picture_record& r = records[n];
    if (r.unfinished)
        return message_string(r.previous ? msg_picture_stopped_previous : msg_picture_unfinished);
    if (r.note) return message_string(r.note, lens_name(r.drawn));
    return {};
}
