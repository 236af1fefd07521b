// The display front end where the X libraries are not built in: no display ever opens, and
// the program keeps its console front end.
#include "platform/display_x11.h"

bool display_x11_open(const char*) { return false; }
bool display_x11_reinstall() { return false; }
void display_x11_close() {}
bool display_x11_is_open() { return false; }
void display_x11_wake() {}
void display_x11_set_wake_handler(void (*)()) {}
void display_x11_set_lost_handler(void (*)()) {}
long display_x11_sync() { return 0; }
bool display_x11_pump(int) { return false; }
unsigned long display_x11_window_of(plat_hwnd) { return 0; }
bool display_x11_read_back(plat_hwnd, int, int, int, int, plat_raster*) { return false; }
bool display_x11_uses_shared_memory() { return false; }
