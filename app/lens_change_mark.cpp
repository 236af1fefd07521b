// The changed-lens mark of the caption and the status bar.
#include "app/lens_change_mark.h"

#include <cstdio>

#include "app/status_bar.h"
#include "app/window_show.h"
#include "lens/surface_record.h"
#include "lensfile/change_check.h"
#include "runtime/flags.h"
#include "runtime/preferences.h"

namespace {

bool marked = false;
// Starts true, so the first lens_change_mark_follow outside a lens entry compares without a
// request.
bool compare_due = true;

const char* lens_file() { return preference_text(PREF_LENS_FILE); }

}  // namespace

std::string lens_file_title(const char* path)
{
    // Either separator ends a folder, so "a/b\c" gives "c", and a path ending in one gives an
    // empty name; null counts as empty.
    const char* p = path ? path : "";
    for (const char* c = p; *c; ++c)
        if (*c == '/' || *c == '\\') p = c + 1;
    return std::string(p).substr(0, 259);
}

std::string lens_file_caption(const char* file)
{
    char caption[600];
    std::snprintf(caption, sizeof caption, "%s [%s%s]", lens.lens_title, marked ? "*" : "",
                  lens_file_title(file).c_str());
    return caption;
}

void lens_change_mark_request() { compare_due = true; }

void lens_change_mark_follow()
{
    // a lens being typed in is compared once its entry has ended
    if (!compare_due || flag_test(flag::lens_entry)) return;
    // Cleared only here, so a request made during a lens entry waits for its end.
    compare_due = false;
    const char* file = lens_file();
    const bool named = file && *file;
    // Without a file name nothing is compared, and a mark still shown is removed.
    const bool changed = named && lens_changed_since_saved();
    if (changed == marked) return;
    // Must come before lens_file_caption, which reads marked to place the star.
    marked = changed;
    if (named) set_window_captions(lens_file_caption(file).c_str(), nullptr);
    status_bar_set_mark(marked ? "*" + lens_file_title(file) : std::string());
}
