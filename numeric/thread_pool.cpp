#include "numeric/thread_pool.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How long an idle worker, or the caller waiting for the last iterations, keeps polling before it
// sleeps. Analyses run several loops in a row with short serial steps between them; waking a
// sleeping thread costs tens of microseconds here (more on a virtual machine), which a loop of a
// few hundred microseconds cannot afford. Beyond this window the thread sleeps, so a busy machine
// loses at most this much processor time per loop and thread.
constexpr std::chrono::microseconds poll_window{50};

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls ready() for up to poll_window; true as soon as it holds.
template <class Ready>
bool poll_briefly(Ready ready)
{
    if (ready()) return true;
    const auto until = std::chrono::steady_clock::now() + poll_window;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            cpu_relax();
            if (ready()) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

// One loop at a time: the pool keeps its workers between loops and grows to the largest thread
// count asked for. A loop is published by bumping round_; a worker joins it by claiming one of
// the wanted_ places, and running_ counts the workers that may still touch the loop.
class worker_pool {
public:
    ~worker_pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_.store(true);
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void run(int count, int threads, const std::function<void(int)>& body)
    {
        std::lock_guard<std::mutex> one_loop(loop_mutex_);
        while (static_cast<int>(workers_.size()) < threads - 1)
            workers_.emplace_back([this] { work(); });
        body_ = &body;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        wanted_.store(threads - 1);
        round_.fetch_add(1);
        // Sleeping workers are woken; polling ones see the new round by themselves.
        if (sleepers_.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_all();
        }
        inside_pool = true;
        take_iterations(body, count);
        inside_pool = false;
        // Workers that did not join this round yet must not join it late.
        wanted_.store(0);
        if (!poll_briefly([this] { return running_.load() == 0; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            caller_waiting_.store(true);
            done_.wait(lock, [this] { return running_.load() == 0; });
            caller_waiting_.store(false);
        }
        body_ = nullptr;
    }

private:
    void take_iterations(const std::function<void(int)>& body, int count)
    {
        for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) body(i);
    }

    void work()
    {
        unsigned seen = round_.load();
        for (;;) {
            const auto published = [&] { return stopping_.load() || round_.load() != seen; };
            if (!poll_briefly(published)) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleepers_.fetch_add(1);
                wake_.wait(lock, published);
                sleepers_.fetch_sub(1);
            }
            if (stopping_.load()) return;
            seen = round_.load();
            // Counted before the claim, so that the caller waits for us until we have either
            // failed to claim a place or finished our iterations.
            running_.fetch_add(1);
            if (wanted_.fetch_sub(1) > 0) {
                const std::function<void(int)>* body = body_;
                inside_pool = true;
                take_iterations(*body, count_);
                inside_pool = false;
            }
            if (running_.fetch_sub(1) == 1 && caller_waiting_.load()) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_all();
            }
        }
    }

public:
    static thread_local bool inside_pool;

private:
    std::mutex loop_mutex_, mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)>* body_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0}, wanted_{0}, running_{0}, sleepers_{0};
    std::atomic<unsigned> round_{0};
    std::atomic<bool> stopping_{false}, caller_waiting_{false};
};

thread_local bool worker_pool::inside_pool = false;

worker_pool& pool()
{
    static worker_pool p;
    return p;
}

}  // namespace

void parallel_for(int count, int threads, const std::function<void(int)>& body)
{
    if (count <= 0) return;
    if (threads > count) threads = count;
    if (threads < 2 || worker_pool::inside_pool) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    pool().run(count, threads, body);
}

int processor_core_count()
{
    // The cores this process may run on, so that a container's or taskset's limit is kept.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

int thread_count_from_text(const char* text, int fallback)
{
    if (!text || !*text) return fallback;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end == text || !end || *end != '\0' || errno != 0 || v < 1 || v > max_thread_count)
        return -1;
    return static_cast<int>(v);
}

int default_thread_count()
{
    static const int count = [] {
        const int cores = processor_core_count();
        const char* text = std::getenv("VESK_THREADS");
        const int n = thread_count_from_text(text, cores);
        if (n > 0) return n;
        std::fprintf(stderr, "VESK_THREADS=%s is not a number from 1 to %d; %d threads are used\n",
                     text, max_thread_count, cores);
        return cores;
    }();
    return count;
}
