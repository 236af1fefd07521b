// The display front end of the platform layer: the layer's top-level windows (the frame,
// popups, dialogs, message boxes) shown as windows of an X server. The layer composes each
// window with its children into one raster as always; the front end copies the rectangles
// that changed to the X window (through shared memory where the server offers it), repaints
// exposed parts from the same pixels, and turns X events into the layer's messages: keys
// through the server's keyboard mapping, mouse buttons, double clicks, motion and the wheel,
// focus, resizing and the window manager's close button. While the program waits for input
// it sleeps in one poll on the X connection bounded by the next timer. The clipboard and the
// primary selection go through X selections, cursor shapes through X cursors.
//
// Built only where the X libraries are found; elsewhere display_x11_open always fails and the
// program keeps its console front end.
#pragma once

#include <cstdint>

#include "platform/raster.h"
#include "platform/window.h"

// Opens the display (null: the DISPLAY environment variable) and installs the front end:
// the queue's idle hook, the keyboard mapping, the message box policy and the clipboard
// services. False, silently, when there is no display name or the server does not answer.
bool display_x11_open(const char* display_name = nullptr);
// Installs the hooks again (after the window layer has been reset); false when not open.
bool display_x11_reinstall();
// Closes the X windows and the connection and removes the hooks.
void display_x11_close();
bool display_x11_is_open();

// Told to end while the program may sleep in the poll: display_x11_wake (safe in a signal
// handler) wakes it, and the wake handler then runs in the main loop, outside the signal.
void display_x11_wake();
void display_x11_set_wake_handler(void (*handler)());
// Run once when the connection to the server is lost, just before the program ends (Xlib
// ends it): the handler must not draw, nor ask anything of the server.
void display_x11_set_lost_handler(void (*handler)());

// Brings the X windows up to date with the layer: creates, maps, unmaps, moves, resizes and
// titles them, and copies the changed pixels. Returns the number of pixels copied.
long display_x11_sync();
// Takes the X events waiting (or arriving within timeout_ms; 0 does not wait) up to the first
// one that posts a message, so that the key state follows the messages as they are handled;
// true when a message was posted.
bool display_x11_pump(int timeout_ms);

// The X events waiting while a command runs (never waits): exposed parts are repainted from
// the pixels shown, Esc is posted as always (the abort poll looks for it), the selections are
// answered; the other keys (typed ahead), the mouse, focus, the window manager's moves and
// sizes and the close button wait, in their order, until display_x11_pump takes them after
// the command. True when a key message was posted.
bool display_x11_pump_busy();

// The X window showing a top-level window of the layer (0 when it has none).
unsigned long display_x11_window_of(plat_hwnd top_level);
// The height of the menu band above the client area in a shown window's X window (0 when
// the window has no menu bar): a client point (x, y) is (x, y + band) in the X window.
int display_x11_band_height(plat_hwnd top_level);
// Pixels as the X server holds them: a block of a shown window read back from the server.
bool display_x11_read_back(plat_hwnd top_level, int x, int y, int width, int height,
                           plat_raster* out);
// Whether pixels go through shared memory.
bool display_x11_uses_shared_memory();
