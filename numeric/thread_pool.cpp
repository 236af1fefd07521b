#include "numeric/thread_pool.h"

#include <atomic>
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
            published_round_.store(round_, std::memory_order_release);
        }
        wake_.notify_all();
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
            // Loops often follow each other closely: look for the next one for a short while
            // before sleeping, since waking a sleeping thread takes longer than a short loop.
            lock.unlock();
            for (int spin = 0; spin < spin_checks; ++spin) {
                if (published_round_.load(std::memory_order_acquire) != seen) break;
                std::this_thread::yield();
            }
            lock.lock();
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
    std::atomic<unsigned> published_round_{0};
    static constexpr int spin_checks = 2000;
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
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}
