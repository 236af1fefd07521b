// The display front end on an X server: windows, pixels, the wait for input and the cursor.
// Event translation is in display_x11_input.cpp, the selections in display_x11_selection.cpp.
#include "platform/display_x11.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clipboard.h"
#include "platform/cursor.h"
#include "platform/display_x11_internal.h"
#include "platform/file_dialog.h"
#include "platform/font_dialog.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/popup_menu.h"

namespace display_x11_internal {

x_state& xs()
{
    static x_state s;
    return s;
}

shown_window* shown_of(plat_hwnd hwnd)
{
    for (auto& w : xs().windows)
        if (w->hwnd == hwnd) return w.get();
    return nullptr;
}

shown_window* shown_of_x(Window xid)
{
    for (auto& w : xs().windows)
        if (w->xid == xid) return w.get();
    return nullptr;
}

}  // namespace display_x11_internal

using namespace display_x11_internal;

namespace {

int last_x_error = 0;

// Errors of requests are not fatal here: a window the window manager destroyed, a refused
// shared-memory attach. The code is kept for the attach check.
int note_x_error(Display*, XErrorEvent* e)
{
    last_x_error = e->error_code;
    return 0;
}

// A pipe that a signal handler writes one byte into, so that the program asleep in the poll on
// the X connection wakes and runs the wake handler; and the handler of a lost connection.
int wake_pipe[2] = {-1, -1};
void (*wake_handler)() = nullptr;
void (*lost_handler)() = nullptr;

// Whether a wake came since the last look (the pipe is emptied).
bool wake_taken()
{
    if (wake_pipe[0] < 0) return false;
    char bytes[64];
    bool any = false;
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
}

// The server has gone (the session ended, the server was killed): the lost handler runs at
// once, the first time it is seen, before anything (a question box's loop ending) can act
// on it; nothing may ask the server for anything after.
void connection_lost_now()
{
    xs().connection_lost = true;
    if (void (*const handler)() = lost_handler) {
        lost_handler = nullptr;
        handler();
    }
}

// Xlib's view of it: Xlib ends the program once this returns.
int connection_gone(Display*)
{
    connection_lost_now();
    return 0;
}

int shift_of(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int bits_of(unsigned long mask)
{
    int n = 0;
    for (; mask; mask >>= 1) n += int(mask & 1);
    return n;
}

void release_image(shown_window& w)
{
    if (!w.image) return;
    if (w.shm_attached) {
        XShmDetach(xs().dpy, &w.shm);
        XSync(xs().dpy, False);
        shmdt(w.shm.shmaddr);
        w.shm_attached = false;
        w.image->data = nullptr;
    }
    XDestroyImage(w.image);  // frees the data of a plain image
    w.image = nullptr;
}

// The client image of a window: shared with the server when possible, else plain memory.
bool make_image(shown_window& w, int width, int height)
{
    auto& s = xs();
    release_image(w);
    if (s.shm_available) {
        XImage* img = XShmCreateImage(s.dpy, s.visual, unsigned(s.depth), ZPixmap, nullptr, &w.shm,
                                      unsigned(width), unsigned(height));
        if (img) {
            const std::size_t bytes = std::size_t(img->bytes_per_line) * std::size_t(height);
            w.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (w.shm.shmid >= 0) {
                w.shm.shmaddr = img->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
                w.shm.readOnly = False;
                last_x_error = 0;
                const bool attached =
                    w.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(s.dpy, &w.shm);
                XSync(s.dpy, False);
                shmctl(w.shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
                if (attached && last_x_error == 0) {
                    w.shm_attached = true;
                    w.image = img;
                    return true;
                }
                if (w.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(w.shm.shmaddr);
            }
            img->data = nullptr;
            XDestroyImage(img);
            s.shm_available = false;  // a remote server: plain images from now on
        }
    }
    char* data = static_cast<char*>(std::calloc(std::size_t(width) * std::size_t(height), 4));
    if (!data) return false;
    w.image = XCreateImage(s.dpy, s.visual, unsigned(s.depth), ZPixmap, 0, data, unsigned(width),
                           unsigned(height), 32, 0);
    if (!w.image) {
        std::free(data);
        return false;
    }
    return true;
}

// Converts a block of the raster into the image's pixel format.
void convert_block(shown_window& w, const plat_raster& r, int x0, int y0, int x1, int y1)
{
    const auto& s = xs();
    XImage* img = w.image;
    const bool bgrx = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                      s.red_mask == 0xFF0000 && s.green_mask == 0xFF00 && s.blue_mask == 0xFF;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = r.rgb.data() + (std::size_t(y) * std::size_t(r.width) + x0) * 3;
        if (bgrx) {
            auto* dst = reinterpret_cast<std::uint8_t*>(img->data) +
                        std::size_t(y) * std::size_t(img->bytes_per_line) + std::size_t(x0) * 4;
            for (int x = x0; x < x1; ++x, src += 3, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = 0;
            }
        } else {
            for (int x = x0; x < x1; ++x, src += 3) {
                const unsigned long p =
                    ((unsigned long)(src[0] >> (8 - s.red_bits)) << s.red_shift) |
                    ((unsigned long)(src[1] >> (8 - s.green_bits)) << s.green_shift) |
                    ((unsigned long)(src[2] >> (8 - s.blue_bits)) << s.blue_shift);
                XPutPixel(img, x, y, p);
            }
        }
    }
}

void put_block(shown_window& w, int x, int y, int width, int height)
{
    auto& s = xs();
    if (!w.image || width <= 0 || height <= 0) return;
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = std::min(width, w.image->width - x);
    height = std::min(height, w.image->height - y);
    if (width <= 0 || height <= 0) return;
    if (w.shm_attached) {
        XShmPutImage(s.dpy, w.xid, s.gc, w.image, x, y, x, y, unsigned(width), unsigned(height),
                     False);
        s.shm_put_pending = true;
    } else {
        XPutImage(s.dpy, w.xid, s.gc, w.image, x, y, x, y, unsigned(width), unsigned(height));
    }
}

// The changed rectangles of a new composition against the pixels shown: each run of rows that
// differs gives one rectangle spanning its changed columns.
long put_changes(shown_window& w, plat_raster&& next)
{
    if (next.width <= 0 || next.height <= 0) return 0;
    const bool full =
        !w.image || w.shown.width != next.width || w.shown.height != next.height || w.full_repaint;
    if (!w.image || w.image->width != next.width || w.image->height != next.height)
        if (!make_image(w, next.width, next.height)) return 0;
    long pixels = 0;
    const std::size_t row = std::size_t(next.width) * 3;
    auto differs = [&](int y) {
        return full || std::memcmp(next.rgb.data() + row * std::size_t(y),
                                   w.shown.rgb.data() + row * std::size_t(y), row) != 0;
    };
    for (int y = 0; y < next.height;) {
        if (!differs(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < next.height && differs(y)) ++y;
        int left = 0, right = next.width;
        if (!full) {
            left = next.width;
            right = 0;
            for (int yy = top; yy < y; ++yy) {
                const std::uint8_t* a = next.rgb.data() + row * std::size_t(yy);
                const std::uint8_t* b = w.shown.rgb.data() + row * std::size_t(yy);
                int l = 0, r = next.width;
                while (l < r && std::memcmp(a + l * 3, b + l * 3, 3) == 0) ++l;
                while (r > l && std::memcmp(a + (r - 1) * 3, b + (r - 1) * 3, 3) == 0) --r;
                left = std::min(left, l);
                right = std::max(right, r);
            }
        }
        if (right > left) {
            convert_block(w, next, left, top, right, y);
            put_block(w, left, top, right - left, y - top);
            pixels += long(right - left) * long(y - top);
        }
    }
    w.shown = std::move(next);
    w.full_repaint = false;
    return pixels;
}

void set_title(shown_window& w, const std::string& title)
{
    auto& s = xs();
    w.title = title;
    // the layer's text is Latin-1: the legacy name as it is, the modern name in UTF-8
    XChangeProperty(s.dpy, w.xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    const std::string utf8 = latin1_to_utf8(title);
    XChangeProperty(s.dpy, w.xid, s.net_wm_name, s.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
}

plat_point client_origin(plat_hwnd hwnd)
{
    plat_point p{0, 0};
    plat_client_to_screen(hwnd, &p);
    return p;
}

void size_hints(shown_window& w, const plat_point& at, int width, int height)
{
    XSizeHints hints{};
    hints.flags = PPosition | USPosition | PSize;
    hints.x = at.x;
    hints.y = at.y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(xs().dpy, w.xid, &hints);
}

shown_window* create_shown(plat_hwnd hwnd)
{
    auto& s = xs();
    plat_rect client;
    plat_get_client_rect(hwnd, &client);
    const int band = band_height_of(hwnd);
    const int width = std::max(client.width(), 1), height = std::max(client.height(), 1) + band;
    plat_point at = client_origin(hwnd);
    at.y -= band;
    XSetWindowAttributes a{};
    a.background_pixmap = None;  // the pixels come from the raster only
    a.border_pixel = 0;
    a.colormap = s.colormap;
    a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                   ButtonReleaseMask | PointerMotionMask | FocusChangeMask | StructureNotifyMask;
    const std::uint32_t style = std::uint32_t(plat_get_window_long(hwnd, PLAT_GWL_STYLE));
    // popups without a caption (the splash, drop-down lists) are placed by us alone
    const bool bare = (style & PLAT_WS_POPUP) && (style & PLAT_WS_CAPTION) != PLAT_WS_CAPTION;
    a.override_redirect = bare ? True : False;
    auto w = std::make_unique<shown_window>();
    w->hwnd = hwnd;
    w->xid = XCreateWindow(
        s.dpy, s.root, at.x, at.y, unsigned(width), unsigned(height), 0, s.depth, InputOutput,
        s.visual, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect, &a);
    if (!w->xid) return nullptr;
    w->width = width;
    w->height = height;
    w->band = band;
    w->caption = caption_height_of(hwnd);
    plat_get_window_rect(hwnd, &w->rect);
    XSetWMProtocols(s.dpy, w->xid, &s.wm_delete_window, 1);
    XClassHint cls{};
    char res_name[] = "veskapp", res_class[] = "Vesk";
    cls.res_name = res_name;
    cls.res_class = res_class;
    XSetClassHint(s.dpy, w->xid, &cls);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(s.dpy, w->xid, &wm);
    size_hints(*w, at, width, height);
    const plat_hwnd owner = plat_get_window(hwnd, PLAT_GW_OWNER);
    if (const shown_window* o = owner ? shown_of(owner) : nullptr)
        XSetTransientForHint(s.dpy, w->xid, o->xid);
    set_title(*w, plat_get_window_text(hwnd));
    w->full_repaint = true;
    s.windows.push_back(std::move(w));
    return s.windows.back().get();
}

void destroy_shown(shown_window& w)
{
    release_image(w);
    if (w.xid) XDestroyWindow(xs().dpy, w.xid);
    w.xid = 0;
}

// The shape shown over a window: the program's override cursor, else the class cursor of the
// window under the pointer.
void update_cursor(shown_window& w)
{
    auto& s = xs();
    int shape = int(plat_get_cursor());
    if (!shape) shape = w.pointer_shape ? w.pointer_shape : PLAT_CURSOR_ARROW;
    if (shape == w.cursor_shape || shape < 1 || shape >= int(std::size(s.cursors))) return;
    w.cursor_shape = shape;
    XDefineCursor(s.dpy, w.xid, s.cursors[shape]);
}

// A window of the layer is visible but not yet shown on the server.
bool window_waiting_to_show()
{
    for (const plat_hwnd h : plat_child_windows(0)) {
        if (!plat_is_window_visible(h) || plat_is_iconic(h)) continue;
        const shown_window* w = shown_of(h);
        if (!w || !w->mapped) return true;
    }
    return false;
}

// Sleeps until X input or the next timer; returns true when messages were posted, false
// when a timer is due (or the connection is gone): the queue then fires it.
bool wait_for_input()
{
    auto& s = xs();
    for (;;) {
        if (wake_taken() && wake_handler) {
            wake_handler();
            return true;
        }
        // Input waiting is taken first: the screen is brought up to date once the program has
        // caught up with it, not once for every key of a line typed ahead. A window that has
        // just come is shown before, so that keys typed before it came are known as such.
        if (window_waiting_to_show()) display_x11_sync();
        if (XPending(s.dpy) && display_x11_pump(0)) return true;
        display_x11_sync();
        if (display_x11_pump(0)) return true;
        const int timeout = plat_next_timer_wait();
        if (timeout == 0) return false;
        pollfd fds[2] = {{ConnectionNumber(s.dpy), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const pollfd& p = fds[0];
        const int rc = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout);
        if (rc == 0) return false;               // the timer's time has come
        if (rc < 0 || fds[1].revents) continue;  // a signal, or a wake
        if (p.revents & (POLLHUP | POLLERR)) {
            connection_lost_now();
            return false;
        }
        if (display_x11_pump(0)) return true;
    }
}

void cursor_changed(plat_hcursor)
{
    for (auto& w : xs().windows)
        if (w->mapped) update_cursor(*w);
    XFlush(xs().dpy);
}

bool idle_hook()
{
    if (!xs().dpy || xs().connection_lost) return false;
    return wait_for_input();
}

void install_hooks()
{
    // the layer initialises itself at its first use, which would drop hooks set before
    plat_get_system_metric(PLAT_SM_CXSCREEN);
    plat_set_idle_hook(idle_hook);
    plat_set_key_character_source(key_character_of);
    plat_set_display_present(true);
    plat_set_message_box_policy(plat_message_box_window_policy, nullptr);
    plat_set_popup_menu_policy(plat_popup_menu_window_policy, nullptr);
    plat_set_file_dialog_policy(plat_file_dialog_window_policy, nullptr);
    plat_set_font_dialog_policy(plat_font_dialog_window_policy, nullptr);
    plat_set_clipboard_services(&xs().clipboard_services);
    plat_set_cursor_observer(cursor_changed);
    plat_set_menu_bar_observer(band_mark_dirty);
    plat_set_menu_bar_tracker(band_track);
    plat_set_beep_sound([] {
        if (xs().dpy && !xs().connection_lost) {
            XBell(xs().dpy, 0);
            XFlush(xs().dpy);
        }
    });
    plat_set_screen_size(DisplayWidth(xs().dpy, xs().screen), DisplayHeight(xs().dpy, xs().screen));
}

}  // namespace

bool display_x11_open(const char* display_name)
{
    auto& s = xs();
    if (s.dpy) return install_hooks(), true;
    const char* name = display_name ? display_name : std::getenv("DISPLAY");
    if (!name || !*name) return false;
    s.dpy = XOpenDisplay(name);
    if (!s.dpy) return false;
    XSetErrorHandler(note_x_error);
    XSetIOErrorHandler(connection_gone);
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    s.screen = DefaultScreen(s.dpy);
    s.root = RootWindow(s.dpy, s.screen);
    XVisualInfo want{};
    want.screen = s.screen;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(s.dpy, VisualScreenMask | VisualClassMask, &want, &count);
    XVisualInfo* best = nullptr;
    for (int k = 0; k < count; ++k)
        if (found[k].depth >= 24 && (!best || found[k].visual == DefaultVisual(s.dpy, s.screen)))
            best = &found[k];
    if (!best && count > 0) best = &found[0];
    if (!best) {
        if (found) XFree(found);
        XCloseDisplay(s.dpy);
        s = x_state{};
        return false;  // no true-colour visual: the console serves better than wrong colours
    }
    s.visual = best->visual;
    s.depth = best->depth;
    s.red_mask = best->red_mask;
    s.green_mask = best->green_mask;
    s.blue_mask = best->blue_mask;
    XFree(found);
    s.red_shift = shift_of(s.red_mask);
    s.green_shift = shift_of(s.green_mask);
    s.blue_shift = shift_of(s.blue_mask);
    s.red_bits = std::min(bits_of(s.red_mask), 8);
    s.green_bits = std::min(bits_of(s.green_mask), 8);
    s.blue_bits = std::min(bits_of(s.blue_mask), 8);
    s.colormap = s.visual == DefaultVisual(s.dpy, s.screen)
                     ? DefaultColormap(s.dpy, s.screen)
                     : XCreateColormap(s.dpy, s.root, s.visual, AllocNone);
    s.gc = nullptr;
    s.shm_available = XShmQueryExtension(s.dpy) && !std::getenv("VK_NO_XSHM");
    // a window manager owns the selection of its screen: it shows the windows' titles
    const std::string manager_selection = "WM_S" + std::to_string(s.screen);
    s.window_manager =
        XGetSelectionOwner(s.dpy, XInternAtom(s.dpy, manager_selection.c_str(), False)) != None;
    s.wm_protocols = XInternAtom(s.dpy, "WM_PROTOCOLS", False);
    s.wm_delete_window = XInternAtom(s.dpy, "WM_DELETE_WINDOW", False);
    s.net_wm_name = XInternAtom(s.dpy, "_NET_WM_NAME", False);
    s.utf8_string = XInternAtom(s.dpy, "UTF8_STRING", False);
    s.clipboard = XInternAtom(s.dpy, "CLIPBOARD", False);
    s.targets = XInternAtom(s.dpy, "TARGETS", False);
    s.text = XInternAtom(s.dpy, "TEXT", False);
    s.incr = XInternAtom(s.dpy, "INCR", False);
    s.transfer = XInternAtom(s.dpy, "VESK_SELECTION", False);
    s.cursors[PLAT_CURSOR_ARROW] = XCreateFontCursor(s.dpy, XC_left_ptr);
    s.cursors[PLAT_CURSOR_WAIT] = XCreateFontCursor(s.dpy, XC_watch);
    s.cursors[PLAT_CURSOR_CROSS] = XCreateFontCursor(s.dpy, XC_crosshair);
    s.cursors[PLAT_CURSOR_SIZE] = XCreateFontCursor(s.dpy, XC_fleur);
    s.cursors[PLAT_CURSOR_IBEAM] = XCreateFontCursor(s.dpy, XC_xterm);
    // an unmapped window owns the selections and receives their transfers
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    a.colormap = s.colormap;
    a.border_pixel = 0;
    s.selection_window = XCreateWindow(s.dpy, s.root, -10, -10, 1, 1, 0, s.depth, InputOutput,
                                       s.visual, CWEventMask | CWColormap | CWBorderPixel, &a);
    s.gc = XCreateGC(s.dpy, s.selection_window, 0, nullptr);
    selection_services_fill(s.clipboard_services);
    install_hooks();
    return true;
}

bool display_x11_reinstall()
{
    if (!xs().dpy) return false;
    install_hooks();
    return true;
}

void display_x11_close()
{
    auto& s = xs();
    if (!s.dpy) return;
    for (auto& w : s.windows) destroy_shown(*w);
    s.windows.clear();
    for (Cursor c : s.cursors)
        if (c) XFreeCursor(s.dpy, c);
    if (s.gc) XFreeGC(s.dpy, s.gc);
    if (s.selection_window) XDestroyWindow(s.dpy, s.selection_window);
    XCloseDisplay(s.dpy);
    XSetIOErrorHandler(nullptr);
    s = x_state{};
    wake_handler = lost_handler = nullptr;
    plat_set_idle_hook(nullptr);
    plat_set_key_character_source(nullptr);
    plat_set_display_present(false);
    plat_set_message_box_policy(nullptr, nullptr);
    plat_set_popup_menu_policy(nullptr, nullptr);
    plat_set_file_dialog_policy(nullptr, nullptr);
    plat_set_font_dialog_policy(nullptr, nullptr);
    plat_set_clipboard_services(nullptr);
    plat_set_cursor_observer(nullptr);
    plat_set_menu_bar_observer(nullptr);
    plat_set_menu_bar_tracker(nullptr);
    plat_set_beep_sound(nullptr);
}

void display_x11_wake()
{
    // only write(2): this runs in signal handlers
    if (wake_pipe[1] < 0) return;
    const char byte = 1;
    if (write(wake_pipe[1], &byte, 1) < 0) {
        // a full pipe has a wake waiting already
    }
}

void display_x11_set_wake_handler(void (*handler)()) { wake_handler = handler; }
void display_x11_set_lost_handler(void (*handler)()) { lost_handler = handler; }

bool display_x11_is_open() { return xs().dpy != nullptr; }

long display_x11_sync()
{
    auto& s = xs();
    if (!s.dpy) return 0;
    long pixels = 0;
    // windows the layer destroyed go first
    for (auto it = s.windows.begin(); it != s.windows.end();) {
        if (!plat_is_window((*it)->hwnd)) {
            destroy_shown(**it);
            it = s.windows.erase(it);
        } else {
            ++it;
        }
    }
    const auto span = plat_child_windows(0);
    const std::vector<plat_hwnd> tops(span.begin(), span.end());
    // back to front, so that the stacking of new windows follows the layer's order
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        const plat_hwnd h = *it;
        const bool visible = plat_is_window_visible(h) && !plat_is_iconic(h);
        shown_window* w = shown_of(h);
        if (!w) {
            if (!visible) continue;
            w = create_shown(h);
            if (!w) continue;
        }
        const std::string title = plat_get_window_text(h);
        if (title != w->title) set_title(*w, title);
        plat_rect rect, client;
        plat_get_window_rect(h, &rect);
        plat_get_client_rect(h, &client);
        const int band = band_height_of(h);
        const bool moved = rect.left != w->rect.left || rect.top != w->rect.top || band != w->band;
        w->band = band;
        w->caption = caption_height_of(h);
        const int cw = std::max(client.width(), 1), ch = std::max(client.height(), 1) + band;
        if (cw != w->width || ch != w->height || moved) {
            plat_point at = client_origin(h);
            at.y -= band;
            size_hints(*w, at, cw, ch);
            if (moved) XMoveResizeWindow(s.dpy, w->xid, at.x, at.y, unsigned(cw), unsigned(ch));
            else XResizeWindow(s.dpy, w->xid, unsigned(cw), unsigned(ch));
            w->width = cw;
            w->height = ch;
        }
        w->rect = rect;
        if (visible && !w->mapped) {
            XMapRaised(s.dpy, w->xid);
            w->mapped = true;
            w->full_repaint = true;
            // a box or dialog of the program that takes the keyboard as it comes
            const plat_hwnd focus = plat_get_focus();
            if (plat_get_window(h, PLAT_GW_OWNER) && h != plat_popup_menu_window() && focus &&
                (focus == h || plat_is_child(h, focus)))
                hold_keys_typed_before(h);
        } else if (!visible && w->mapped) {
            XUnmapWindow(s.dpy, w->xid);
            w->mapped = false;
        }
        if (visible) {
            pixels += put_changes(*w, with_band(*w, plat_compose_window(h)));
            update_cursor(*w);
        }
    }
    // the window the layer brings to the front comes to the front of the screen
    plat_hwnd front = 0;
    for (const plat_hwnd h : tops)
        if (const shown_window* w = shown_of(h); w && w->mapped) {
            front = h;
            break;
        }
    if (front && front != s.front) XRaiseWindow(s.dpy, shown_of(front)->xid);
    s.front = front;
    // Pixels sent are waited for: shared ones must be read before they change again, and the
    // program must not run ahead of a slow server with a queue of whole frames.
    if (s.shm_put_pending || pixels > 0) XSync(s.dpy, False);
    else XFlush(s.dpy);
    s.shm_put_pending = false;
    return pixels;
}

unsigned long display_x11_window_of(plat_hwnd top_level)
{
    const shown_window* w = shown_of(top_level);
    return w ? w->xid : 0;
}

bool display_x11_read_back(plat_hwnd top_level, int x, int y, int width, int height,
                           plat_raster* out)
{
    auto& s = xs();
    const shown_window* w = shown_of(top_level);
    if (!s.dpy || !w || !out || width <= 0 || height <= 0) return false;
    XSync(s.dpy, False);
    last_x_error = 0;
    XImage* img =
        XGetImage(s.dpy, w->xid, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return false;
    out->width = width;
    out->height = height;
    out->rgb.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) {
            const unsigned long p = XGetPixel(img, xx, yy);
            auto channel = [](unsigned long v, int shift, int bits) {
                const unsigned c = unsigned((v >> shift) & ((1u << bits) - 1));
                return std::uint8_t(bits >= 8 ? c : c << (8 - bits));
            };
            std::uint8_t* d = out->rgb.data() + (std::size_t(yy) * std::size_t(width) + xx) * 3;
            d[0] = channel(p, s.red_shift, s.red_bits);
            d[1] = channel(p, s.green_shift, s.green_bits);
            d[2] = channel(p, s.blue_shift, s.blue_bits);
        }
    XDestroyImage(img);
    return true;
}

bool display_x11_uses_shared_memory()
{
    for (const auto& w : xs().windows)
        if (w->shm_attached) return true;
    return xs().shm_available;
}

namespace display_x11_internal {

void expose(shown_window& w, int x, int y, int width, int height)
{
    put_block(w, x, y, width, height);
}

void pointer_shape_at(shown_window& w, int shape)
{
    w.pointer_shape = shape;
    update_cursor(w);
}

}  // namespace display_x11_internal
