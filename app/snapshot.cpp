// Window snapshots.
#include "app/snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>

#include "app/prefs_access.h"
#include "output/window_slots.h"
#include "platform/gdi.h"
#include "platform/raster.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/table_files.h"
#include "messages/sheet_labels.h"

namespace {

// Raised only after a successful write, so a failed snapshot leaves its number to the next one.
int last_number = 0;  // the last snapshot of this run

// The number of a name "NNNN.png" (four digits or more), else 0.
int number_of(const std::string& name)
{
    if (name.size() < 8 || name.compare(name.size() - 4, 4, ".png") != 0) return 0;
    const std::string digits = name.substr(0, name.size() - 4);
    // Nine digits at most keep atoi within int: 999999999 still fits, while longer names count as
    // no snapshot.
    if (digits.size() > 9) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    return std::atoi(digits.c_str());
}

}  // namespace

std::string snapshot_name(const std::string& folder, int n)
{
    char name[32];
    // Four digits are a minimum, not a limit: 12 gives 0012.png and 12345 gives 12345.png.
    std::snprintf(name, sizeof name, "%04d.png", n);
    return folder.empty() ? name : folder + "/" + name;
}

int snapshot_next_number(const std::string& folder)
{
    // Starting from this run's last number keeps a number from being reused after its file is
    // deleted. With 0001.png and 0007.png present and last_number 3, the result is 8. A folder
    // that cannot be opened gives last_number + 1.
    int highest = last_number;
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* d = readdir(dir)) {
            const int n = number_of(d->d_name);
            if (n > highest) highest = n;
        }
        closedir(dir);
    }
    return highest + 1;
}

int window_snapshot(plat_hwnd window, bool framed, const std::string& folder, std::string* out)
{
    if (!window || !plat_window_raster(window)) {
        show_error(msg_snapshot_copy_failed, 1);
        return msg_snapshot_copy_failed;
    }
    plat_raster picture = plat_compose_window(window);
    if (framed) {
        // the area grown by 2 pixels on every side, a black frame around the copy
        plat_raster grown;
        // Two pixels on both sides make 4: an 800 x 600 picture becomes 804 x 604, with the copy
        // starting at (2, 2).
        raster_resize(grown, picture.width + 4, picture.height + 4, 0x000000);
        grown.fill(0x000000);
        raster_copy(grown, 2, 2, picture, 0, 0, picture.width, picture.height);
        picture = std::move(grown);
    }
    const int n = snapshot_next_number(folder);
    const std::string path = snapshot_name(folder, n);
    if (raster_write_png(picture, path) != 0) {
        show_error(-7, path.c_str());
        return -7;
    }
    last_number = n;
    if (out) *out = path;
    return 0;
}

int window_bitmap_dump(int whole)
{
    const window_slot& s = window_slots[SLOT_SHEET];
    const plat_hwnd w = whole ? s.window : s.client_area;
    return window_snapshot(w, !whole, data_directory, nullptr);
}

void snapshot_key(const plat_msg& msg)
{
    // A negative key state means the key is down, so this passes only system keys pressed together
    // with Alt.
    if (msg.message != PLAT_WM_SYSKEYDOWN || plat_get_key_state(PLAT_VK_MENU) >= 0) return;
    const int key = int(msg.wparam);
    if (key != PLAT_VK_F1 + 10 && key != PLAT_VK_F1 + 11) return;
    const plat_hwnd sheet = window_slots[SLOT_SHEET].window;
    if (!pref_flag(PREF_OUTPUT_LOG) || !sheet || !plat_is_window_visible(sheet)) return;
    // F12 takes the whole window, F11 the framed sheet area.
    window_bitmap_dump(key == PLAT_VK_F1 + 11 ? 1 : 0);
}
