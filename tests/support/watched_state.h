// What a watch inside the program's loop saw, for a display test's user thread: the watch
// stores each new look under the lock, the user's thread takes copies of it and waits for
// one that satisfies it.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "tests/support/x_server.h"

template <class State>
class watched_state {
public:
    // Replaces what was seen (the watch, on the program's thread).
    void store(State s)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        state_ = std::move(s);
    }
    // Forgets what was seen, before the program runs.
    void clear() { store(State{}); }
    // A copy of what was seen last.
    State now() const
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return state_;
    }
    // Polls until what was seen satisfies done or the time is up.
    bool wait(const std::function<bool(const State&)>& done, int ms = 20000) const
    {
        return test_x_server::wait_until([&] { return done(now()); }, ms);
    }
    // Runs f on what was seen under the lock, for requests that share it with the watch.
    template <class F>
    auto with(F&& f)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return f(state_);
    }

private:
    mutable std::mutex lock_;
    State state_{};
};
