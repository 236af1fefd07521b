// Tip of the day.
#include "app/tip_of_day.h"

#include <cstdio>
#include <cstring>

#include "app/dialog_services.h"
#include "app/prefs_access.h"
#include "app/window_framework.h"
#include "runtime/message_table.h"
#include "runtime/preferences.h"
#include "runtime/table_files.h"
#include "runtime/service_tables.h"
#include "messages/menus.h"

tip_window_state tip_window;

namespace {

// The terminator takes one place, so one fgets call yields at most 8191 characters and a longer
// line goes on as the next tip.
constexpr size_t tip_line_size = 8192;

std::string text_or(int message, const char* fallback)
{
    const char* t = message_text(message);
    return t && *t ? t : fallback;
}

void show_on_console(const std::string& text)
{
    std::fprintf(stderr, "[%s] %s\n", text_or(msg_tip_title, "Tip of the day").c_str(),
                 text.c_str());
    std::fflush(stderr);
}

// The open message carries the start-up flag in w. The close message ends here, because the
// default procedure would go on to destroy the window.
plat_lresult tip_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    if (m == PLAT_WM_USER) {
        tip_window_open(w != 0);
        return 0;
    }
    if (m == PLAT_WM_CLOSE) {
        tip_window_close();
        return 0;
    }
    return plat_def_window_proc(h, m, w, l);
}

}  // namespace

std::string tips_file_path() { return root_directory + "/hlp/" + amo_prefix + "tips.txt"; }

int tips_read(const std::string& path, std::vector<std::string>& tips)
{
    tips.clear();
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return msg_no_tip;
    char line[tip_line_size];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        // The line feed goes first, so that a carriage return before it is then the last
        // character. A line of nothing but its line end is left with length 0 and is skipped.
        if (n && line[n - 1] == '\n') line[--n] = '\0';
        if (n && line[n - 1] == '\r') line[--n] = '\0';
        if (n) tips.emplace_back(line, n);
    }
    std::fclose(f);
    return tips.empty() ? msg_no_tip : 0;
}

int tip_pick(int count)
{
    if (count <= 0) return -1;
    const int current = tip_counter >= 0 && tip_counter < count ? tip_counter : 0;
    // With 5 tips and the counter at 4, tip 4 is shown and the counter wraps to 0 for the next
    // opening.
    tip_counter = tip_counter + 1 >= 0 && tip_counter + 1 < count ? tip_counter + 1 : 0;
    return current;
}

int tip_window_open(bool at_startup)
{
    tip_window = {};
    tip_window.at_startup = at_startup;
    // Both copies start equal, so closing writes the preference only after the box has been
    // changed.
    tip_window.checked = tip_window.checked_at_open = pref_flag(PREF_SHOW_TIPS) != 0;
    const int r = tips_read(tips_file_path(), tip_window.tips);
    // After a failed read the list is empty: the pick is -1 and the counter stays where it was.
    tip_window.current = tip_pick(int(tip_window.tips.size()));
    // the console shows the tip and closes the window at once; at start-up a missing tips
    // file says nothing
    if (r == 0) show_on_console(tip_window.tips[size_t(tip_window.current)]);
    else if (!at_startup) show_on_console(text_or(msg_no_tip, "No tip is available."));
    tip_window_close();
    return r;
}

void tip_window_next()
{
    const int count = int(tip_window.tips.size());
    if (count == 0) return;
    tip_window.current = tip_window.current + 1 < count ? tip_window.current + 1 : 0;
    // The counter moves in step with the tip shown and stays one ahead of it. With 3 tips, going
    // on from tip 2 shows tip 0 and leaves the counter at 1.
    tip_counter = tip_counter + 1 < count ? tip_counter + 1 : 0;
}

void tip_window_close()
{
    if (tip_window.checked != tip_window.checked_at_open)
        pref_set_flag(PREF_SHOW_TIPS, tip_window.checked ? 1 : 0);
    // A second close without another change then writes nothing.
    tip_window.checked_at_open = tip_window.checked;
}

void tip_of_day_install()
{
    // The command reaches an existing tip box as a message with wParam 0, so that it doesn't count
    // as a start-up opening. Without a box it opens the tip directly.
    fill_given(dialog_service, {.tip_of_day_proc = tip_proc, .tip_window_show = [] {
                                    if (frame_state.tip_box)
                                        plat_send_message(frame_state.tip_box, PLAT_WM_USER, 0, 0);
                                    else tip_window_open(false);
                                }});
}
