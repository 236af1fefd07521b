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

#include "platform/futex.h"

namespace {

// How long an idle worker, or the caller waiting for the last iterations, keeps polling before it
// sleeps: waking a sleeping thread costs 100-200 microseconds on a virtual machine. A loop asks its
// workers to stay ready either briefly, or through a series of loops (pool_series_scope). The first
// part of a window spins; the rest yields the processor between looks, so that on a busy machine
// other work runs meanwhile. Beyond its window the thread sleeps.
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

// Sleeps while `word` still reads `seen`, in the kernel at once. It may return early; the caller
// looks again.
void sleep_while(std::atomic<unsigned>& word, unsigned seen)
{
    plat_futex_wait(word, seen, futex_reach::process);
}

// Wakes every thread asleep in sleep_while on `word`, all in one call.
void wake_all(std::atomic<unsigned>& word) { plat_futex_wake(word, futex_reach::process); }

// One loop at a time: the pool keeps its workers between loops and grows to the largest thread
// count asked for. A loop is published by bumping round_; the calling thread has place 0 and
// worker k place k, a worker joins while the loop is open_ and its place is below the loop's
// thread count, and each worker marks itself busy while it may still touch the loop.
class worker_pool {
public:
    ~worker_pool()
    {
        stopping_.store(true);
        round_.fetch_add(1);
        wake_all(round_);
        for (std::thread& t : workers_) t.join();
    }

    void run(int count, int threads, const std::function<void(int)>& body, pool_linger linger)
    {
        std::lock_guard<std::mutex> one_loop(loop_mutex_);
        // A new worker starts from the round before this one, so that it joins this loop
        // however late its thread starts.
        while (static_cast<int>(workers_.size()) < threads - 1) {
            const int place = static_cast<int>(workers_.size()) + 1;
            const unsigned before = round_.load();
            workers_.emplace_back([this, place, before] { work(place, before); });
        }
        body_ = &body;
        count_ = count;
        threads_ = threads;
        // Short iterations (a ray each) are handed out in runs, so that a counter is touched a
        // few times per thread and not once per ray; eight runs per thread still balance
        // iterations of unequal cost when the shares are stolen from.
        grain_ = std::max(1, count / (threads * runs_per_thread));
        for (int t = 0; t < threads; ++t) {
            shares_[t].next.store(share_begin(t), std::memory_order_relaxed);
            shares_[t].end = share_begin(t + 1);
        }
        linger_.store(linger);
        open_.store(true);
        round_.fetch_add(1);
        // Sleeping workers are woken, all at once; polling ones see the new round by themselves.
        if (sleepers_.load() > 0) wake_all(round_);
        inside_pool = true;
        take_iterations(0);
        inside_pool = false;
        // Workers that did not join this round yet must not join it late.
        open_.store(false);
        const auto idle = [this] { return all_workers_idle(); };
        if (!poll_briefly(idle, spin_window)) {
            std::unique_lock<std::mutex> lock(mutex_);
            caller_waiting_.store(true);
            done_.wait(lock, idle);
            caller_waiting_.store(false);
        }
        body_ = nullptr;
    }

private:
    // The first iteration of place t's share: the shares are contiguous and as equal as whole
    // iterations allow.
    int share_begin(int t) const
    {
        return static_cast<int>(static_cast<long long>(count_) * t / threads_);
    }

    // Runs the iterations of one share that nobody has claimed yet.
    void drain_share(int t)
    {
        const std::function<void(int)>& body = *body_;
        share& s = shares_[t];
        const int end = s.end, grain = grain_;
        // A look before each claim: a share already taken is passed by with a read, so that the
        // threads that finish do not all write to every other thread's cache line.
        while (s.next.load(std::memory_order_relaxed) < end) {
            const int first = s.next.fetch_add(grain);
            if (first >= end) break;
            const int last = std::min(end, first + grain);
            for (int i = first; i < last; ++i) body(i);
        }
    }

    // No worker is inside a loop: each says so on a cache line of its own, so that finishing
    // costs a worker one write there rather than its turn at a counter that all of them share.
    bool all_workers_idle() const
    {
        const int n = static_cast<int>(workers_.size());
        for (int place = 1; place <= n; ++place)
            if (busy_[place].inside.load()) return false;
        return true;
    }

    // The thread at `place` runs its own share first, then takes what is left of the others,
    // the next places first. Each place keeps its share from loop to loop, so that a thread
    // works on the same part of the data (the same lines of a result table) every time and
    // finds it in its own cache.
    void take_iterations(int place)
    {
        const int threads = threads_;
        for (int k = 0; k < threads; ++k) drain_share((place + k) % threads);
    }

    void work(int place, unsigned seen)
    {
        for (;;) {
            const auto published = [&] { return stopping_.load() || round_.load() != seen; };
            if (!poll_briefly(published, window_of(linger_.load()))) {
                // Asleep on the round itself rather than on a condition: a condition's sleepers
                // wake one after another, each when the one before has let go of its lock, so
                // that fourteen of them took turns at it before the last could start. The count
                // of sleepers goes up before the last look at the round, and the caller bumps the
                // round before it reads the count, so one of the two sees the other.
                sleepers_.fetch_add(1);
                while (!published()) sleep_while(round_, seen);
                sleepers_.fetch_sub(1);
            }
            if (stopping_.load()) return;
            seen = round_.load();
            // Marked inside before the look at the loop, so that a caller that closes the loop
            // after that look finds the mark and waits until we have finished our iterations.
            busy_[place].inside.store(true);
            if (open_.load() && place < threads_) {
                inside_pool = true;
                take_iterations(place);
                inside_pool = false;
            }
            busy_[place].inside.store(false);
            if (caller_waiting_.load()) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_all();
            }
        }
    }

public:
    static thread_local bool inside_pool;

private:
    std::mutex loop_mutex_, mutex_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)>* body_ = nullptr;
    int count_ = 0, threads_ = 1, grain_ = 1;
    // The unclaimed part [next, end) of each place's share, a cache line each so that the
    // threads' claims do not contend.
    struct alignas(64) share {
        std::atomic<int> next{0};
        int end = 0;
    };
    share shares_[max_thread_count];
    // Whether the worker at each place is inside a loop (place 0, the caller, unused).
    struct alignas(64) busy_mark {
        std::atomic<bool> inside{false};
    };
    busy_mark busy_[max_thread_count];
    std::atomic<int> sleepers_{0};
    std::atomic<unsigned> round_{0};
    std::atomic<bool> open_{false}, stopping_{false}, caller_waiting_{false};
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
