// A private X server for display tests: Xvfb on a display number it picks itself, stopped by
// its process id when the test ends, and a client connection of the test's own with
// synthetic input (the XTest extension) and window lookups.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class test_x_server {
public:
    // Starts Xvfb; false (with the reason) when it is not installed or does not come up.
    bool start(std::string* why, int width = 1280, int height = 1024)
    {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            *why = "Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) return false;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts connections
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            *why = "Xvfb did not start";
            stop();
            return false;
        }
        name_ = ":" + number;
        // windows of the program come and go while the test looks at them: no error is fatal
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        dpy_ = XOpenDisplay(name_.c_str());
        if (!dpy_) {
            *why = "the new server does not answer";
            stop();
            return false;
        }
        int ev, err, major, minor;
        if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
            *why = "the server has no XTest extension";
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    ~test_x_server() { stop(); }

    const std::string& name() const { return name_; }
    Display* dpy() const { return dpy_; }

    // Polls until the condition holds or the time is up.
    static bool wait_until(const std::function<bool()>& done, int ms = 5000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    std::string title_of(Window w) const
    {
        char* name = nullptr;
        std::string out;
        if (XFetchName(dpy_, w, &name) && name) out = name;
        if (name) XFree(name);
        return out;
    }

    bool viewable(Window w) const
    {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
    }

    // The mapped top-level windows whose title contains the text (any title for "").
    std::vector<Window> windows_titled(const std::string& part) const
    {
        std::vector<Window> out;
        Window root_return, parent;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent, &children, &n))
            return out;
        for (unsigned k = 0; k < n; ++k) {
            if (!viewable(children[k])) continue;
            const std::string t = title_of(children[k]);
            if ((part.empty() && !t.empty()) ||
                (!part.empty() && t.find(part) != std::string::npos))
                out.push_back(children[k]);
        }
        if (children) XFree(children);
        return out;
    }

    Window wait_window(const std::string& part, int ms = 5000) const
    {
        Window found = 0;
        wait_until(
            [&] {
                const auto w = windows_titled(part);
                found = w.empty() ? 0 : w.front();
                return found != 0;
            },
            ms);
        return found;
    }

    void focus(Window w)
    {
        XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
        XSync(dpy_, False);
    }

    // Presses and releases the key of a key symbol, with Shift when the symbol needs it.
    void key(KeySym sym, bool shift = false)
    {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        if (!code) return;
        int per = 0;
        KeySym* map = XGetKeyboardMapping(dpy_, code, 1, &per);
        if (map && per > 1 && map[0] != sym && map[1] == sym) shift = true;
        if (map) XFree(map);
        const KeyCode shift_code = XKeysymToKeycode(dpy_, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(dpy_, shift_code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(dpy_, shift_code, False, CurrentTime);
        XSync(dpy_, False);
    }

    // A key pressed while a modifier key (XK_Control_L, XK_Alt_L) is held.
    void chord(KeySym modifier, KeySym sym)
    {
        const KeyCode held = XKeysymToKeycode(dpy_, modifier);
        XTestFakeKeyEvent(dpy_, held, True, CurrentTime);
        key(sym);
        XTestFakeKeyEvent(dpy_, held, False, CurrentTime);
        XSync(dpy_, False);
    }

    // Types plain ASCII text, '\n' as Return.
    void type(const std::string& text)
    {
        for (char c : text) key(c == '\n' ? XK_Return : KeySym(static_cast<unsigned char>(c)));
    }

    // Moves the pointer to a point of a window and clicks a button there.
    void click(Window w, int x, int y, unsigned button = 1)
    {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
        XSync(dpy_, False);
    }

    // Presses the left button at a point of a window, moves the pointer by (dx, dy) in steps
    // and releases it there.
    void drag(Window w, int x, int y, int dx, int dy, int steps = 8)
    {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XSync(dpy_, False);
        for (int k = 1; k <= steps; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx + dx * k / steps,
                                 ry + dy * k / steps, CurrentTime);
            XSync(dpy_, False);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XSync(dpy_, False);
    }

    // The window manager's close button: WM_DELETE_WINDOW sent to the window.
    void close_button(Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, w, False, NoEventMask, &e);
        XSync(dpy_, False);
    }

    // Reads a selection as another program would: UTF-8 text, or "" when nobody answers.
    std::string read_selection(const char* selection, const char* target = "UTF8_STRING")
    {
        const Atom sel = XInternAtom(dpy_, selection, False);
        const Atom tgt = XInternAtom(dpy_, target, False);
        const Atom prop = XInternAtom(dpy_, "TEST_TRANSFER", False);
        const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(dpy_, sel, tgt, prop, w, CurrentTime);
        XSync(dpy_, False);
        std::string out;
        XEvent e;
        const bool got = wait_until(
            [&] { return XCheckTypedWindowEvent(dpy_, w, SelectionNotify, &e) == True; }, 10000);
        if (got && e.xselection.property != None) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy_, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success &&
                data) {
                out.assign(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
        }
        XDestroyWindow(dpy_, w);
        return out;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* dpy_ = nullptr;
};
