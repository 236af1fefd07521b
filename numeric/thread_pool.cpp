#include "numeric/thread_pool.h"

#include <sched.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One loop at a time: the pool keeps its workers between loops and grows to the largest thread
// count asked for.
class worker_pool {
public:
    ~worker_pool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void run(int count, int threads, const std::function<void(int)>& body)
    {
        std::lock_guard<std::mutex> one_loop(loop_mutex_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (static_cast<int>(workers_.size()) < threads - 1)
                workers_.emplace_back([this] { work(); });
            body_ = &body;
            count_ = count;
            next_.store(0);
            wanted_ = threads - 1;
            running_ = 0;
            ++round_;
        }
        // Only as many workers as the loop takes are woken; the others sleep on.
        for (int i = 0; i < threads - 1; ++i) wake_.notify_one();
        inside_pool = true;
        take_iterations(body, count);
        inside_pool = false;
        std::unique_lock<std::mutex> lock(mutex_);
        // Workers that did not join this round yet must not join it late.
        wanted_ = 0;
        done_.wait(lock, [this] { return running_ == 0; });
        body_ = nullptr;
    }

private:
    void take_iterations(const std::function<void(int)>& body, int count)
    {
        for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) body(i);
    }

    void work()
    {
        unsigned seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // An idle worker sleeps on the condition: spinning for the next loop costs a busy
            // machine more processor time than the wake-up it would save.
            wake_.wait(lock, [&] { return stopping_ || (round_ != seen && wanted_ > 0); });
            if (stopping_) return;
            seen = round_;
            --wanted_;
            ++running_;
            const std::function<void(int)>* body = body_;
            const int count = count_;
            lock.unlock();
            inside_pool = true;
            take_iterations(*body, count);
            inside_pool = false;
            lock.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

public:
    static thread_local bool inside_pool;

private:
    std::mutex loop_mutex_, mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)>* body_ = nullptr;
    std::atomic<int> next_{0};
    int count_ = 0, wanted_ = 0, running_ = 0;
    unsigned round_ = 0;
    bool stopping_ = false;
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
