// A stop asked for by the user during a long computation whose work is spread over threads:
// only the thread that made the record (the command thread) polls the Esc key and asks the
// stop question; every thread reads the shared flag.
#pragma once

#include <atomic>
#include <thread>

// What a computation stopped by the user gives back to its command (which then returns 0).
constexpr int result_stopped_by_user = 101;

class user_stop {
public:
    // Armed when the preference "Check_escape" is on.
    user_stop();
    // True once the user has confirmed a stop. On the owning thread it first polls the Esc
    // key and, when it was pressed, asks the standard stop question.
    bool requested();
    // Whether a stop was confirmed, without polling.
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

private:
    std::thread::id owner_;
    bool armed_;
    std::atomic<bool> stopped_{false};
};
