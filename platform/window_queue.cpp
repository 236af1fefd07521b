// The message queue: posted and sent messages, paint and timer messages generated when the
// queue is read, registered message names, the layer's clock and the keyboard state.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>

#include "platform/window_internal.h"

using namespace plat_internal;

namespace {

// Produces the program's messages from one shared queue state. Posted messages are stored, while
// quit, paint and timer messages are made at the moment the queue is read, from a flag, the
// windows' invalid areas and the timers' due times. Peeking and getting both go through
// next_message; getting also runs the idle hook and sleeps until the earliest timer when nothing
// is ready. Sending bypasses the queue and calls the window procedure at once. Time stamps and
// timers share the clock of now_ms, which can be advanced or frozen.
struct timer_rec {
    plat_hwnd hwnd = 0;
    std::uintptr_t id = 0;
    unsigned interval = 0;
    std::uint64_t due = 0;
    plat_timerproc proc = nullptr;
};

struct queue_state {
    std::deque<plat_msg> posted;
    bool quit = false;
    int quit_code = 0;
    std::vector<timer_rec> timers;
    std::uintptr_t next_timer_id = 0x7F00;
    std::map<std::string, unsigned> registered;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    // Milliseconds added to the clock by plat_advance_clock, on top of the real or the frozen
    // time.
    std::uint64_t offset = 0;
    bool frozen = false;  // the clock moves only by plat_advance_clock
    std::uint64_t frozen_at = 0;
    // Returns true when the queue should be read again before waiting.
    bool (*idle_hook)() = nullptr;
    // Returns the character for a key-down, 0 for none, or a negative value to leave it to the
    // built-in mapping.
    int (*key_character)(const plat_msg*) = nullptr;
    bool display_present = false;
    bool keys[256] = {};
};

queue_state& q()
{
    static queue_state s;
    return s;
}

// Counts from origin, so the clock starts near 0 after a reset. While frozen, only offset can
// change the result.
std::uint64_t now_ms()
{
    if (q().frozen) return q().frozen_at + q().offset;
    const auto d = std::chrono::steady_clock::now() - q().origin;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) +
           q().offset;
}

// A range of 0 to 0 means no restriction; otherwise both ends are included.
bool in_range(unsigned msg, unsigned first, unsigned last)
{
    return (first == 0 && last == 0) || (msg >= first && msg <= last);
}

bool matches(const plat_msg& m, plat_hwnd filter, unsigned first, unsigned last)
{
    return (filter == 0 || m.hwnd == filter) && in_range(m.message, first, last);
}

// The next message in the system's order: posted, then quit, then paint, then timers.
bool next_message(plat_msg* out, plat_hwnd filter, unsigned first, unsigned last, bool remove)
{
    auto& s = q();
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
        if (!matches(*it, filter, first, last)) continue;
        *out = *it;
        // The message has been copied out, and the erase invalidates the iterator, so the loop
        // must be left at once.
        if (remove) s.posted.erase(it);
        return true;
    }
    // Quit belongs to no window, so the window filter is not applied, only the message range.
    // Being a flag, it waits behind whatever is posted, even later than the quit request.
    if (s.quit && in_range(PLAT_WM_QUIT, first, last)) {
        *out = plat_msg{0, PLAT_WM_QUIT, plat_wparam(s.quit_code), 0, std::uint32_t(now_ms()), {}};
        if (remove) s.quit = false;
        return true;
    }
    if (in_range(PLAT_WM_PAINT, first, last)) {
        // Unseen windows yield no paint message: their invalid areas become owed and the search
        // goes on to the timers.
        if (windows_unseen) owe_paints(filter);
        else if (const plat_hwnd h = next_window_to_paint(filter)) {
            *out = plat_msg{h, PLAT_WM_PAINT, 0, 0, std::uint32_t(now_ms()), {}};
            return true;
        }
    }
    if (in_range(PLAT_WM_TIMER, first, last)) {
        const std::uint64_t t = now_ms();
        for (auto& tr : s.timers) {
            if (tr.due > t || (filter && tr.hwnd != filter)) continue;
            *out = plat_msg{tr.hwnd,
                            PLAT_WM_TIMER,
                            tr.id,
                            plat_lparam(reinterpret_cast<std::intptr_t>(tr.proc)),
                            std::uint32_t(t),
                            {}};
            // The next period runs from the time of reading, so missed periods are not made up: a
            // 100 ms timer due at 1000 and read at 1350 fires once and is next due at 1450. The
            // minimum of 1 keeps a zero interval from being due again within the same millisecond.
            // A peek without removal leaves the timer due.
            if (remove) tr.due = t + std::max(tr.interval, 1u);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace plat_internal {

void reset_queue()
{
    auto& s = q();
    s.posted.clear();
    s.quit = false;
    s.quit_code = 0;
    s.timers.clear();
    s.next_timer_id = 0x7F00;
    s.registered.clear();
    s.origin = std::chrono::steady_clock::now();
    s.offset = 0;
    s.frozen = false;
    s.frozen_at = 0;
    s.idle_hook = nullptr;
    s.key_character = nullptr;
    s.display_present = false;
    std::fill(std::begin(s.keys), std::end(s.keys), false);
}

// Without this, messages and timers would still be delivered for a handle that no longer names a
// window.
void queue_window_destroyed(plat_hwnd hwnd)
{
    auto& s = q();
    s.posted.erase(std::remove_if(s.posted.begin(), s.posted.end(),
                                  [&](const plat_msg& m) { return m.hwnd == hwnd; }),
                   s.posted.end());
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                  [&](const timer_rec& t) { return t.hwnd == hwnd; }),
                   s.timers.end());
}

}  // namespace plat_internal

plat_lresult plat_send_message(plat_hwnd hwnd, unsigned message, plat_wparam wparam,
                               plat_lparam lparam)
{
    window_rec* w = find(hwnd);
    if (!w) return 0;
    // Runs the procedure before returning; neither the queue nor its order is involved.
    return plat_call_window_proc(w->proc, hwnd, message, wparam, lparam);
}

bool plat_post_message(plat_hwnd hwnd, unsigned message, plat_wparam wparam, plat_lparam lparam)
{
    // Handle 0 is accepted and posts a message for no window; a nonzero handle must exist.
    if (hwnd && !find(hwnd)) return false;
    q().posted.push_back(plat_msg{hwnd, message, wparam, lparam, std::uint32_t(now_ms()), {}});
    return true;
}

void plat_post_quit_message(int exit_code)
{
    q().quit = true;
    q().quit_code = exit_code;
}

bool plat_peek_message(plat_msg* msg, plat_hwnd filter, unsigned first, unsigned last,
                       unsigned remove)
{
    plat_msg m;
    if (!next_message(&m, filter, first, last, (remove & PLAT_PM_REMOVE) != 0)) return false;
    // The message may be discarded by passing null; with the remove flag it is still taken from
    // the queue.
    if (msg) *msg = m;
    return true;
}

bool plat_get_message(plat_msg* msg, plat_hwnd filter, unsigned first, unsigned last)
{
    plat_msg m;
    for (;;) {
        if (next_message(&m, filter, first, last, true)) break;
        auto& s = q();
        // The hook runs only when nothing is ready. If it returns true the queue is read again
        // without sleeping.
        if (s.idle_hook && s.idle_hook()) continue;
        if (!s.timers.empty()) {
            std::uint64_t due = s.timers.front().due;
            // The earliest due time bounds the sleep, after which the loop rereads the queue and
            // lets next_message produce the timer message.
            for (const auto& t : s.timers) due = std::min(due, t.due);
            const std::uint64_t t = now_ms();
            if (due > t) std::this_thread::sleep_for(std::chrono::milliseconds(due - t));
            continue;
        }
        // Nothing can arrive any more: end the loop as if the program had quit.
        m = plat_msg{0, PLAT_WM_QUIT, 0, 0, std::uint32_t(now_ms()), {}};
        break;
    }
    if (msg) *msg = m;
    // False means quit, whether requested or made up above; msg is filled in either case.
    return m.message != PLAT_WM_QUIT;
}

plat_lresult plat_dispatch_message(const plat_msg* msg)
{
    if (!msg) return 0;
    // A timer with a procedure carries it in lparam. It is called directly, ahead of the handle
    // check below, so timers without a window work too.
    if (msg->message == PLAT_WM_TIMER && msg->lparam) {
        auto proc = reinterpret_cast<plat_timerproc>(msg->lparam);
        proc(msg->hwnd, PLAT_WM_TIMER, msg->wparam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    const plat_lresult r = plat_send_message(msg->hwnd, msg->message, msg->wparam, msg->lparam);
    // A paint handler that does not validate must not make the queue spin.
    if (msg->message == PLAT_WM_PAINT) plat_validate_rect(msg->hwnd, nullptr);
    return r;
}

bool plat_translate_message(const plat_msg* msg)
{
    if (msg && msg->message == PLAT_WM_SYSKEYDOWN) {
        // a letter or digit typed with Alt: the character of the menu item it marks
        const int vk = int(msg->wparam);
        // Bit 29 of a key message's lparam tells that Alt was down.
        const bool alt = (msg->lparam & (std::intptr_t(1) << 29)) != 0;
        if (!alt || !((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) return false;
        // Letters go out in lower case whatever Shift says: 'A' is 65 and becomes 97, 'a'. Digits
        // have codes below 'A' and pass unchanged.
        plat_post_message(msg->hwnd, PLAT_WM_SYSCHAR, plat_wparam(vk >= 'A' ? vk + 32 : vk),
                          msg->lparam);
        return true;
    }
    if (!msg || msg->message != PLAT_WM_KEYDOWN) return false;
    const int vk = int(msg->wparam);
    int ch = 0;
    if (q().key_character) {
        ch = q().key_character(msg);
        if (ch == 0) return false;
        if (ch > 0) {
            plat_post_message(msg->hwnd, PLAT_WM_CHAR, plat_wparam(ch), msg->lparam);
            return true;
        }
        // A negative answer falls through to the built-in mapping, which needs ch back at 0 to
        // tell that no character was found.
        ch = 0;
    }
    const bool shift = (plat_get_key_state(PLAT_VK_SHIFT) & 0x8000) != 0;
    if (vk >= 'A' && vk <= 'Z') ch = shift ? vk : vk + 32;
    else if ((vk >= '0' && vk <= '9') || vk == ' ') ch = vk;
    else if (vk == PLAT_VK_RETURN || vk == PLAT_VK_BACK || vk == PLAT_VK_TAB ||
             vk == PLAT_VK_ESCAPE)
        ch = vk;
    if (!ch) return false;
    plat_post_message(msg->hwnd, PLAT_WM_CHAR, plat_wparam(ch), msg->lparam);
    return true;
}

void plat_set_idle_hook(bool (*hook)()) { q().idle_hook = hook; }

void plat_set_key_character_source(int (*character_of)(const plat_msg*))
{
    q().key_character = character_of;
}

void plat_set_display_present(bool present) { q().display_present = present; }

bool plat_display_present() { return q().display_present; }

unsigned plat_register_window_message(const char* name)
{
    if (!name || !*name) return 0;
    auto& reg = q().registered;
    // Names differing only in case share one number.
    const std::string key = lower(name);
    auto it = reg.find(key);
    if (it != reg.end()) return it->second;
    // Entries are removed only by a reset of the queue, so the table size is a number not yet
    // given out: the third name gets the first value plus 2.
    const unsigned id = PLAT_WM_REGISTERED_FIRST + unsigned(reg.size());
    reg[key] = id;
    return id;
}

std::uintptr_t plat_set_timer(plat_hwnd hwnd, std::uintptr_t id, unsigned elapse_ms,
                              plat_timerproc proc)
{
    if (hwnd && !find(hwnd)) return 0;
    auto& s = q();
    // A timer without a window gets a generated id, which the caller needs to kill it.
    if (!hwnd && id == 0) id = s.next_timer_id++;
    if (!hwnd && id == 0) return 0;
    for (auto& t : s.timers) {
        if (t.hwnd == hwnd && t.id == id) {  // same timer again: restarted with the new period
            t.interval = elapse_ms;
            t.due = now_ms() + elapse_ms;
            t.proc = proc;
            return hwnd ? 1 : id;
        }
    }
    s.timers.push_back(timer_rec{hwnd, id, elapse_ms, now_ms() + elapse_ms, proc});
    return hwnd ? (id ? id : 1) : id;
}

bool plat_kill_timer(plat_hwnd hwnd, std::uintptr_t id)
{
    auto& t = q().timers;
    const auto before = t.size();
    t.erase(std::remove_if(t.begin(), t.end(),
                           [&](const timer_rec& r) { return r.hwnd == hwnd && r.id == id; }),
            t.end());
    // a pending WM_TIMER of the killed timer is dropped as well
    auto& p = q().posted;
    p.erase(std::remove_if(p.begin(), p.end(),
                           [&](const plat_msg& m) {
                               return m.message == PLAT_WM_TIMER && m.hwnd == hwnd &&
                                      m.wparam == id;
                           }),
            p.end());
    // True only if a timer was removed; dropping a posted message alone does not count.
    return t.size() != before;
}

bool plat_timer_exists(plat_hwnd hwnd, std::uintptr_t id)
{
    for (const auto& t : q().timers)
        if (t.hwnd == hwnd && t.id == id) return true;
    return false;
}

// Gives -1 without timers and 0 when one is already due. Longer waits are capped at 1 << 30 ms so
// that they fit an int.
int plat_next_timer_wait()
{
    const auto& timers = q().timers;
    if (timers.empty()) return -1;
    std::uint64_t due = timers.front().due;
    for (const auto& t : timers) due = std::min(due, t.due);
    const std::uint64_t t = now_ms();
    return due <= t ? 0 : int(std::min<std::uint64_t>(due - t, 1u << 30));
}

// Cut to 32 bits, so it wraps to 0 after about 49.7 days; timers compare the full 64-bit time.
std::uint32_t plat_get_tick_count() { return std::uint32_t(now_ms()); }

void plat_advance_clock(unsigned ms) { q().offset += ms; }

void plat_freeze_clock(bool frozen)
{
    auto& s = q();
    if (frozen == s.frozen) return;
    // Read before the flag changes, as now_ms depends on it.
    const std::uint64_t now = now_ms();
    s.frozen = frozen;
    if (frozen) {
        s.frozen_at = now;
        // frozen_at already includes the offset; keeping it would count it twice. With 5000 ms
        // elapsed and an offset of 200, the clock freezes at 5200.
        s.offset = 0;
    } else {
        // the running clock continues from the frozen time
        const auto d = std::chrono::steady_clock::now() - s.origin;
        const std::uint64_t real =
            std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        s.offset = now > real ? now - real : 0;
    }
}

short plat_get_key_state(int vk)
{
    // The down state is the top bit, so a pressed key gives a negative short. Codes outside 0 to
    // 255 read as up.
    return (vk >= 0 && vk < 256 && q().keys[vk]) ? short(0x8000) : short(0);
}

void plat_set_key_state(int vk, bool down)
{
    if (vk >= 0 && vk < 256) q().keys[vk] = down;
}
