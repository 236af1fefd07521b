// Cursor shapes by name and the current override cursor.
#include "platform/cursor.h"

#include <strings.h>

namespace {

plat_hcursor current = 0;
void (*observer)(plat_hcursor) = nullptr;

}  // namespace

plat_hcursor plat_load_cursor(const char* name)
{
    struct named {
        const char* name;
        plat_cursor_shape shape;
    };
    static const named table[] = {
        {"arrow", PLAT_CURSOR_ARROW}, {"hourglass", PLAT_CURSOR_WAIT},
        {"wait", PLAT_CURSOR_WAIT},   {"crosshair", PLAT_CURSOR_CROSS},
        {"cross", PLAT_CURSOR_CROSS}, {"gwzoom", PLAT_CURSOR_CROSS},
        {"size", PLAT_CURSOR_SIZE},   {"ibeam", PLAT_CURSOR_IBEAM},
    };
    // Case is ignored, so "CrossHair" finds "crosshair". A null name skips the search and gets the
    // arrow, as an unknown one does.
    if (name)
        for (const auto& n : table)
            if (strcasecmp(n.name, name) == 0) return plat_hcursor(n.shape);
    return plat_hcursor(PLAT_CURSOR_ARROW);
}

plat_hcursor plat_set_cursor(plat_hcursor cursor)
{
    const plat_hcursor old = current;
    current = cursor;
    // The new cursor is stored before the observer runs, so plat_get_cursor already returns it
    // there. Setting the same cursor again is not reported, while removing it (0) is.
    if (observer && cursor != old) observer(cursor);
    return old;
}

plat_hcursor plat_get_cursor() { return current; }

void plat_set_cursor_observer(void (*notify)(plat_hcursor)) { observer = notify; }
