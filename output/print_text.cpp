// Text windows printed to a file or through the text printer settings.
#include "output/print_text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "output/graphics_context.h"
#include "output/picture_export.h"
#include "output/print_page.h"
#include "output/print_settings.h"
#include "output/text_window.h"
#include "output/window_slots.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "platform/atomic_save.h"
#include "platform/window.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/file_chooser.h"
#include "messages/graphics.h"
#include "messages/print_files.h"

namespace {

// The edit window draws its lines with tab stops every four characters and a line of at most
// 252 characters.
constexpr int edit_tab_columns = 4, edit_line_limit = 252;

// The lines of the edit window's control, tabs turned into the blanks that reach their stops.
std::vector<std::string> edit_window_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, std::min<size_t>(end - at, edit_line_limit));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string shown;
        for (char ch : line) {
            if (ch != '\t') shown += ch;
            else shown.append(edit_tab_columns - shown.size() % edit_tab_columns, ' ');
        }
        lines.push_back(std::move(shown));
        at = end + 1;
    }
    return lines;
}

// The lines of text window `window` that range asks for; false when there is nothing to print.
bool text_window_lines(int window, int range, std::vector<std::string>& lines)
{
    const text_window_record& r = text_windows[window];
    if (r.line_count <= 0) return false;
    // line positions count from the oldest line; the view and the selection hold ring slots
    auto position = [&](int slot) {
        const int cap = std::max(r.capacity, 1);
        return ((slot - r.ring_start) % cap + cap) % cap;
    };
    int first = 0, last = r.line_count - 1;
    const bool has_selection = r.sel_anchor >= 0 && r.sel_end >= 0;
    if (window == txt_window && range != 0) {
        if ((range == 2 || range == 3) && has_selection) {
            const int a = position(r.sel_anchor), b = position(r.sel_end);
            first = std::min(a, b);
            last = std::max(a, b);
        } else if (range == 2) {
            return false;  // no selection: nothing to print
        } else if (range == 1 || text_page_mode) {
            first = position(r.top_line);
        }
    }
    last = std::min(last, r.line_count - 1);
    for (int i = first; i <= last; ++i) {
        const char* text = text_window_line(window, i);
        lines.emplace_back(text ? text : "");
    }
    return true;
}

}  // namespace

int print_text_window(int window, int to_file, int with_dialog, int range, const char* file_name)
{
    if (window == 0) window = txt_window;
    const bool edit = window == SLOT_EDIT;
    if (!edit && window != SLOT_TEXT_1 && window != SLOT_TEXT_2) return 0;
    if (!window_slots[window].window) return 0;
    std::vector<std::string> lines;
    if (edit) {
        const plat_hwnd control = window_slots[window].client_area;
        if (!control) return 0;
        lines = edit_window_lines(plat_get_window_text(control));
    } else if (!text_window_lines(window, range, lines)) {
        return 0;
    }
    if (to_file) {
        std::string name = file_name ? file_name : "";
        if (with_dialog || name.empty()) {
            if (name.empty()) name = current_print_settings.print_file;
            int type = 1;
            const int rc =
                print_file_service.choose
                    ? print_file_service.choose("Print to file", "text_file_types", &type, name)
                    : msg_print_name_needed;
            if (rc == msg_chooser_cancelled) {
                show_error(msg_printing_cancelled);
                return 0;
            }
            if (rc == msg_print_name_needed) return fail(msg_print_name_needed);
            if (rc != 0) return rc;
        }
        plat_save_file save;
        if (const int r = plat_save_begin(save, name); r != 0)
            return save_failure(r, name, msg_text_file_cannot_opened, true);
        for (const std::string& line : lines)
            if (std::fprintf(save.file, "%s\n", line.c_str()) < 0) save.failed = true;
        if (plat_save_finish(save) != 0) {
            return fail(msg_file_could_not_written_full, name.c_str());
        }
        std::snprintf(current_print_settings.print_file, sizeof current_print_settings.print_file,
                      "%s", name.c_str());
        current_print_settings.print_destination = 1;
        show_error(msg_text_window_been_written, window, name.c_str());
        return 0;
    }
    current_print_settings.print_destination = 0;
    plat_print_setup setup = printers.text;
    if (with_dialog && plat_print_dialog(PLAT_PRINT_DIALOG, &setup) != PLAT_IDOK) {
        show_error(msg_printing_cancelled);
        return 0;
    }
    // the edit control shows the fixed font of the first text window
    const text_window_record& r = text_windows[edit ? SLOT_TEXT_1 : window];
    const int line_height = r.line_height > 0   ? r.line_height
                            : r.char_height > 0 ? r.char_height
                                                : 16;
    const int rc = print_text_lines(setup, lines, line_height);
    if (rc == 0) {
        if (edit) show_error(msg_edit_window_printed);
        else show_error(msg_text_window_been_printed, window);
    }
    return rc;
}

namespace {

bool holds_picture(int n)
{
    const graphic_context& c = graphics.contexts[n];
    return c.created && !c.list.empty() && c.list_write > 0;
}

// Prints or writes the picture of graphic window n with the graphics printer settings, or to
// the named file by its extension.
int print_graphic_window(int n, int to_file, int with_dialog, const char* name)
{
    if (!holds_picture(n)) {
        return fail(msg_graphic_window_holds_no_picture, n);
    }
    const int previous = graphics.current_n;
    gr_select_window(n);
    const int rc = export_graphics(to_file, with_dialog, name);
    gr_select_window(previous);
    return rc;
}

// print_window (window, to file, dialog, range, file): window 0 is the graphic window in
// front of the other graphic windows when it holds a picture, whatever window has the
// keyboard or lies above it, else the current text window; a window's slot number names it
// directly.
int print_window(const char* name)
{
    int window = arg_int_if_given(0);
    if (window == 0) {
        const int front = front_output_slot(true);
        if (front >= SLOT_GRAPHIC_FIRST && holds_picture(front - SLOT_GRAPHIC_FIRST + 1))
            window = front;
    }
    if (window < 0 || window >= WINDOW_SLOT_COUNT) {
        return fail(msg_seek_failed, window);
    }
    if (window >= SLOT_GRAPHIC_FIRST)
        return print_graphic_window(window - SLOT_GRAPHIC_FIRST + 1, arg_int_if_given(1),
                                    arg_int_if_given(2), name);
    const int text = window == 0 ? txt_window : window;
    if (text == SLOT_EDIT && window_slots[text].window)
        return print_text_window(window, arg_int_if_given(1), arg_int_if_given(2), 0, name);
    if ((text != SLOT_TEXT_1 && text != SLOT_TEXT_2) || !window_slots[text].window ||
        text_windows[text].line_count <= 0) {
        return fail(msg_close_failed, text);
    }
    return print_text_window(window, arg_int_if_given(1), arg_int_if_given(2), arg_int_if_given(3),
                             name);
}

// On a display the message line holds a message only until the next one: what a print
// tells (its outcome, or the failure with the file's name and cause) is written to the text
// window as well, which keeps it as the console's error stream does.
void (*outer_sink)(int msg_class, const char* text) = nullptr;
void report_and_keep(int msg_class, const char* text)
{
    outer_sink(msg_class, text);
    if (text && *text) {
        print_text_plain(text);
        print_newline();
    }
}

}  // namespace

int cmd_print_window()
{
    const char* name = arg_text_if_given(4);
    if (!plat_display_present()) return print_window(name);
    const auto outer = report_error_sink;
    if (outer != report_and_keep) {  // a print within a print keeps the outermost sink
        outer_sink = outer;
        report_error_sink = report_and_keep;
    }
    const int rc = print_window(name);
    report_error_sink = outer;
    if (rc == result_message_in_buffer) {
        print_text_plain(message_buffer);
        print_newline();
    }
    return rc;
}
