#include "numeric/thread_pool.h"

#include <sched.h>

#include <algorithm>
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
// sleeps: waking a sleeping thread costs 100-200 microseconds on a virtual machine. A loop asks
// its workers to stay ready either briefly, or through a series of loops (pool_series_scope). The first part of a window spins; the rest yields the processor between looks,
// so that on a busy machine other work runs meanwhile. Beyond its window the thread sleeps.
constexpr std::chrono::microseconds spin_window{50};
constexpr std::chrono::microseconds series_window{2000};

enum class pool_linger : unsigned char { brief, series };

std::chrono::microseconds window_of(pool_linger linger)
{
    return linger == pool_linger::series ? series_window : spin_window;
}

thread_local int series_depth = 0;

constexpr int runs_per_thread = 8;

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls ready() for up to window; true as soon as it holds.
template <class Ready>
bool poll_briefly(Ready ready, std::chrono::microseconds window)
{
    if (ready()) return true;
    const auto start = std::chrono::steady_clock::now();
    const auto spin_until = start + spin_window, until = start + window;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            cpu_relax();
            if (ready()) return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        if (now >= spin_until) sched_yield();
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

    void run(int count, int threads, const std::function<void(int)>& body, pool_linger linger)
    {
        std::lock_guard<std::mutex> one_loop(loop_mutex_);
        while (static_cast<int>(workers_.size()) < threads - 1)
            workers_.emplace_back([this] { work(); });
        body_ = &body;
        count_ = count;
        // Short iterations (a ray each) are handed out in runs, so that the shared counter is
        // touched a few times per thread and not once per ray; eight runs per thread still
        // balance iterations of unequal cost.
        grain_ = std::max(1, count / (threads * runs_per_thread));
        next_.store(0, std::memory_order_relaxed);
        linger_.store(linger);
        wanted_.store(threads - 1);
        round_.fetch_add(1);
        // Sleeping workers are woken; polling ones see the new round by themselves.
        if (sleepers_.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_all();
        }
        inside_pool = true;
        take_iterations(body, count, grain_);
        inside_pool = false;
        // Workers that did not join this round yet must not join it late.
        wanted_.store(0);
        if (!poll_briefly([this] { return running_.load() == 0; }, spin_window)) {
            std::unique_lock<std::mutex> lock(mutex_);
            caller_waiting_.store(true);
            done_.wait(lock, [this] { return running_.load() == 0; });
            caller_waiting_.store(false);
        }
        body_ = nullptr;
    }

private:
    void take_iterations(const std::function<void(int)>& body, int count, int grain)
    {
        for (int first = next_.fetch_add(grain); first < count; first = next_.fetch_add(grain)) {
            const int last = std::min(count, first + grain);
            for (int i = first; i < last; ++i) body(i);
        }
    }

    void work()
    {
        unsigned seen = round_.load();
        for (;;) {
            const auto published = [&] { return stopping_.load() || round_.load() != seen; };
            if (!poll_briefly(published, window_of(linger_.load()))) {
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
                take_iterations(*body, count_, grain_);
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
    int count_ = 0, grain_ = 1;
    std::atomic<int> next_{0}, wanted_{0}, running_{0}, sleepers_{0};
    std::atomic<unsigned> round_{0};
    std::atomic<bool> stopping_{false}, caller_waiting_{false};
    std::atomic<pool_linger> linger_{pool_linger::brief};
};

thread_local bool worker_pool::inside_pool = false;

worker_pool& pool()
{
    static worker_pool p;
    return p;
}

}  // namespace

pool_series_scope::pool_series_scope() { ++series_depth; }

pool_series_scope::~pool_series_scope() { --series_depth; }

void parallel_for(int count, int threads, const std::function<void(int)>& body)
{
    if (count <= 0) return;
    if (threads > count) threads = count;
    if (threads < 2 || worker_pool::inside_pool) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    pool().run(count, threads, body, series_depth > 0 ? pool_linger::series : pool_linger::brief);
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
