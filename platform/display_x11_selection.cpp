// The clipboard and the primary selection of the display front end as X selections: we own
// CLIPBOARD or PRIMARY while the layer holds our text and answer other programs' requests
// (TARGETS, UTF8_STRING, STRING, TEXT); reading asks the owner for UTF-8, then for STRING.
#include <poll.h>

#include <chrono>

#include "platform/display_x11_internal.h"

using namespace display_x11_internal;

namespace {

// Bounds one conversion; foreign_text may make two, so an owner that never answers holds the
// caller for about two seconds.
constexpr int kTransferWaitMs = 1000;

// Only ownership is announced here; no text travels until another program asks and
// selection_request fetches it. The flush matters because Xlib may otherwise keep the request in
// its output buffer.
void claim(bool primary)
{
    auto& s = xs();
    if (!s.dpy) return;
    XSetSelectionOwner(s.dpy, primary ? XA_PRIMARY : s.clipboard, s.selection_window, CurrentTime);
    XFlush(s.dpy);
}

// Waits for the owner's answer to a conversion; other events stay queued for the loop.
bool wait_notify(XSelectionEvent* out)
{
    auto& s = xs();
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kTransferWaitMs);
    // Each round looks for the answer first, then for requests to us, and checks the deadline only
    // when neither is queued, so an answer that has already arrived is still taken after the time
    // is up.
    for (;;) {
        XEvent e;
        if (XCheckTypedWindowEvent(s.dpy, s.selection_window, SelectionNotify, &e)) {
            *out = e.xselection;
            return true;
        }
        // requests for our own selections are answered meanwhile
        if (XCheckTypedEvent(s.dpy, SelectionRequest, &e)) {
            // The owner may itself be waiting for text of ours before it answers; leaving its
            // request queued would stall both sides until the timeout.
            selection_request(e.xselectionrequest);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(s.dpy), POLLIN, 0};
        // The result is not needed: after data, a timeout or a signal the next round checks the
        // queue and works out the remaining time afresh.
        poll(&p, 1, int(left));
        XEventsQueued(s.dpy, QueuedAfterReading);
    }
}

bool convert(Atom target, std::string* out)
{
    auto& s = xs();
    // Removes what an earlier conversion may have left, so the property read below can only hold
    // data stored after this point.
    XDeleteProperty(s.dpy, s.selection_window, s.transfer);
    XConvertSelection(s.dpy, s.clipboard, target, s.transfer, s.selection_window, CurrentTime);
    XFlush(s.dpy);
    XSelectionEvent n{};
    // A property of None is the owner's refusal of this target.
    if (!wait_notify(&n) || n.property == None) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so one call asks for the whole property, and True deletes it
    // once it has been read.
    if (XGetWindowProperty(s.dpy, s.selection_window, s.transfer, 0, 0x1FFFFFFF, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return false;
    const bool usable = data && format == 8 && type != s.incr;  // large transfers are refused
    // At format 8 count is a number of bytes; passing it keeps zero bytes inside the text.
    if (usable) out->assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (!usable) return false;
    // STRING is Latin-1 by definition, which is the form the result has here, so only the UTF-8
    // answer is converted.
    if (target == s.utf8_string) *out = utf8_to_latin1(*out);
    return true;
}

bool foreign_text(std::string* out)
{
    auto& s = xs();
    if (!s.dpy) return false;
    const Window owner = XGetSelectionOwner(s.dpy, s.clipboard);
    // With no owner there is nothing to ask, and when we are the owner the text is our own, not
    // foreign.
    if (owner == None || owner == s.selection_window) return false;
    // STRING is asked for only after UTF-8 was refused, timed out or came in an unusable form.
    return convert(s.utf8_string, out) || convert(XA_STRING, out);
}

}  // namespace

namespace display_x11_internal {

// Each byte is its own code point, so two output bytes are enough: 0xE9 gives 0xC0 | 3 = 0xC3 and
// 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(const std::string& text)
{
    std::string out;
    for (std::size_t k = 0; k < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        unsigned code = c;
        std::size_t len = 1;
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (len > 1) {
            // The mask strips the length bits of the lead byte: for C3 A9, len is 2, C3 & 0x1F is
            // 3, and (3 << 6) | 0x29 gives 0xE9. E2 82 AC gives 0x20AC, which becomes a single
            // '?'.
            code = c & (0x7F >> len);
            for (std::size_t j = 1; j < len && k + j < text.size(); ++j)
                code = (code << 6) | (static_cast<unsigned char>(text[k + j]) & 0x3F);
        } else if (c >= 0x80) {
            code = '?';  // a stray continuation byte
        }
        out += code < 0x100 ? char(code) : '?';  // characters beyond Latin-1 cannot be typed here
        k += len;
    }
    return out;
}

void selection_services_fill(plat_clipboard_services& services)
{
    services.claim = claim;
    services.foreign_text = foreign_text;
}

// A reply goes out on every path. Its property stays None, meaning refused, unless the data has
// been stored, so the requestor need not wait for a timeout.
void selection_request(const XSelectionRequestEvent& e)
{
    auto& s = xs();
    XSelectionEvent n{};
    n.type = SelectionNotify;
    n.display = e.display;
    n.requestor = e.requestor;
    n.selection = e.selection;
    n.target = e.target;
    n.time = e.time;
    n.property = None;
    const Atom property = e.property != None ? e.property : e.target;  // old clients
    std::string text;
    bool have = false;
    if (e.selection == XA_PRIMARY) {
        text = plat_selection_text();
        have = !text.empty();
    } else if (e.selection == s.clipboard) {
        have = plat_get_clipboard_text(&text);
    }
    if (have) {
        if (e.target == s.targets) {
            const Atom offered[] = {s.targets, s.utf8_string, XA_STRING, s.text};
            // Xlib takes format 32 data as an array of longs, which is what Atom is, not as 32-bit
            // integers; the count must match the array above.
            XChangeProperty(s.dpy, e.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            n.property = property;
        } else if (e.target == s.utf8_string || e.target == s.text || e.target == XA_STRING) {
            const bool utf8 = e.target != XA_STRING;
            // The size test below uses the encoded bytes, since letters from 0x80 up double in
            // UTF-8. XMaxRequestSize counts 4-byte units, and 64 bytes are kept back for the
            // request itself.
            const std::string bytes = utf8 ? latin1_to_utf8(text) : text;
            // one request carries it; longer texts are refused rather than cut
            if (bytes.size() < std::size_t(XMaxRequestSize(s.dpy)) * 4 - 64) {
                XChangeProperty(s.dpy, e.requestor, property, utf8 ? s.utf8_string : XA_STRING, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                int(bytes.size()));
                n.property = property;
            }
        }
    }
    XEvent out;
    out.xselection = n;
    // With an empty event mask the server delivers to the client that created the requestor
    // window. It is sent after the property change, so the data is there when the notice arrives.
    XSendEvent(s.dpy, e.requestor, False, 0, &out);
    XFlush(s.dpy);
}

void selection_clear(const XSelectionClearEvent& e)
{
    if (e.window != xs().selection_window) return;
    plat_clipboard_lost(e.selection == XA_PRIMARY);
}

}  // namespace display_x11_internal
