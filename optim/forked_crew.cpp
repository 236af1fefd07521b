#include "optim/forked_crew.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <new>
#include <vector>

#include "optim/forked_workers.h"
#include "optim/shared_futex.h"
#include "raytrace/batch_trace.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

namespace {

// The words the calling process and its workers share. `pass` counts the passes published (the
// workers sleep on it); `take` holds the pass in its upper half and the next task of that pass in
// its lower, so that a worker still looking at an ended pass takes no task of the next one.
struct crew_control {
    std::atomic<uint32_t> pass{0};
    std::atomic<uint32_t> quit{0};
    std::atomic<uint32_t> tasks{0};
    std::atomic<uint32_t> done{0};  // tasks of the pass ended; the calling thread sleeps on it
    std::atomic<uint32_t> left{0};  // workers that have taken their last task of the pass
    std::atomic<uint64_t> take{0};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

constexpr long idle_look_ns = 200'000'000;  // a worker asleep looks at its parent this often
constexpr long pass_look_ns = 1'000'000;    // the calling thread looks at its workers this often
// Yields before the calling thread sleeps while the workers leave a pass (which they do at once
// as its last task ends); while they compute it sleeps at once, leaving them the processors.
constexpr int leave_spins = 2000;

}  // namespace

struct forked_crew {
    forked_crew_work work;
    int max_tasks = 0;
    void* block = nullptr;
    size_t bytes = 0;
    crew_control* control = nullptr;
    uint8_t* states = nullptr;
    std::vector<pid_t> workers;
    bool broken = false;
    bool under_way = false;  // a pass begun and not yet ended
};

namespace {

// Takes and runs the tasks of `pass` until none is left; each ended task counts in `done`, and
// the last one wakes the calling thread.
void take_tasks(forked_crew& crew, uint32_t pass)
{
    crew_control& c = *crew.control;
    const uint32_t n = c.tasks.load(std::memory_order_acquire);
    uint64_t word = c.take.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<uint32_t>(word >> 32) != pass) return;
        const uint32_t i = static_cast<uint32_t>(word);
        if (i >= n) return;
        if (!c.take.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) continue;
        const uint8_t s = crew.work.task(static_cast<int>(i));
        std::atomic_ref<uint8_t>(crew.states[i]).store(s ? s : 1, std::memory_order_release);
        if (c.done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) shared_futex_wake(c.done);
        word = c.take.load(std::memory_order_acquire);
    }
}

[[noreturn]] void worker_main(forked_crew& crew, pid_t parent)
{
    // A worker outlives no parent; it traces on its own thread (the pool's threads stayed with
    // the parent) and shows nothing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    set_trace_thread_count(1);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    crew_control& c = *crew.control;
    uint32_t seen = 0;
    for (;;) {
        uint32_t pass = c.pass.load(std::memory_order_acquire);
        while (pass == seen && c.quit.load(std::memory_order_acquire) == 0) {
            shared_futex_wait(c.pass, seen, idle_look_ns);
            if (getppid() != parent) _exit(0);
            pass = c.pass.load(std::memory_order_acquire);
        }
        if (c.quit.load(std::memory_order_acquire) != 0) _exit(0);
        seen = pass;
        crew.work.ready();
        take_tasks(crew, pass);
        c.left.fetch_add(1, std::memory_order_acq_rel);
        shared_futex_wake(c.left);
    }
}

// Ends the workers at once and waits for them; the crew computes on the calling thread alone.
void break_crew(forked_crew& crew)
{
    for (const pid_t pid : crew.workers) kill(pid, SIGKILL);
    for (const pid_t pid : crew.workers) waitpid(pid, nullptr, 0);
    crew.workers.clear();
    crew.broken = true;
}

// True while every worker lives. A worker found ended is reaped and dropped from the list, so
// that no signal is sent later to a process that may by then have its number.
bool workers_alive(forked_crew& crew)
{
    const size_t before = crew.workers.size();
    std::erase_if(crew.workers, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
    return crew.workers.size() == before;
}

// Waits until `word` reaches `target`, first yielding the processor `spins` times, then
// asleep; false when a worker died meanwhile.
bool wait_for(forked_crew& crew, std::atomic<uint32_t>& word, uint32_t target, int spins)
{
    for (int k = 0; k < spins; ++k) {
        if (word.load(std::memory_order_acquire) >= target) return true;
        sched_yield();
    }
    for (;;) {
        const uint32_t now = word.load(std::memory_order_acquire);
        if (now >= target) return true;
        shared_futex_wait(word, now, pass_look_ns);
        if (word.load(std::memory_order_acquire) < target && !workers_alive(crew)) return false;
    }
}

}  // namespace

forked_crew* forked_crew_start(int workers, int max_tasks, const forked_crew_work& work)
{
    if (workers < 1 || max_tasks < 1) return nullptr;
    auto* crew = new forked_crew;
    crew->work = work;
    crew->max_tasks = max_tasks;
    crew->bytes = sizeof(crew_control) + static_cast<size_t>(max_tasks);
    crew->block = shared_block_alloc(crew->bytes);
    if (!crew->block) {
        delete crew;
        return nullptr;
    }
    crew->control = new (crew->block) crew_control;
    crew->states = static_cast<uint8_t*>(crew->block) + sizeof(crew_control);
    // Every worker has left the pass before the first, which no worker has seen.
    crew->control->left.store(static_cast<uint32_t>(workers));
    output_sync();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    for (int w = 0; w < workers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) worker_main(*crew, parent);
        if (pid < 0) break;
        crew->workers.push_back(pid);
    }
    const int forked = static_cast<int>(crew->workers.size());
    if (forked == 0) {
        shared_block_free(crew->block, crew->bytes);
        delete crew;
        return nullptr;
    }
    // the workers that could not be forked have no pass to leave
    crew->control->left.store(static_cast<uint32_t>(forked));
    return crew;
}

bool forked_crew_pass_begin(forked_crew* crew, int n, const std::function<void()>& publish)
{
    if (!crew || crew->broken || crew->under_way || n < 0 || n > crew->max_tasks) return false;
    crew_control& c = *crew->control;
    const auto workers = static_cast<uint32_t>(crew->workers.size());
    // A worker may still be on the last pass (readying itself after its tasks were all taken):
    // nothing it reads is written before it has left.
    if (!wait_for(*crew, c.left, workers, leave_spins)) {
        break_crew(*crew);
        return false;
    }
    publish();
    for (int i = 0; i < n; ++i) std::atomic_ref<uint8_t>(crew->states[i]).store(0);
    const uint32_t pass = c.pass.load(std::memory_order_relaxed) + 1;
    c.tasks.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
    c.done.store(0, std::memory_order_relaxed);
    c.left.store(0, std::memory_order_relaxed);
    c.take.store(static_cast<uint64_t>(pass) << 32, std::memory_order_release);
    c.pass.store(pass, std::memory_order_release);
    shared_futex_wake(c.pass);
    crew->under_way = true;
    return true;
}

bool forked_crew_pass_end(forked_crew* crew)
{
    if (!crew || crew->broken || !crew->under_way) return false;
    crew->under_way = false;
    crew_control& c = *crew->control;
    if (!wait_for(*crew, c.done, c.tasks.load(std::memory_order_relaxed), 0)) {
        break_crew(*crew);
        return false;
    }
    return true;
}

bool forked_crew_pass(forked_crew* crew, int n, const std::function<void()>& publish)
{
    return forked_crew_pass_begin(crew, n, publish) && forked_crew_pass_end(crew);
}

uint8_t forked_crew_state(const forked_crew* crew, int i)
{
    if (!crew || i < 0 || i >= crew->max_tasks) return 0;
    return std::atomic_ref<uint8_t>(crew->states[i]).load(std::memory_order_acquire);
}

void forked_crew_hold(forked_crew* crew, bool hold)
{
    if (!crew) return;
    // the crew's workers are this process's children, reaped only here: no number is stale
    for (const pid_t pid : crew->workers) kill(pid, hold ? SIGSTOP : SIGCONT);
}

int forked_crew_workers(const forked_crew* crew)
{
    return crew ? static_cast<int>(crew->workers.size()) : 0;
}

void forked_crew_end(forked_crew* crew)
{
    if (!crew) return;
    if (crew->under_way) forked_crew_pass_end(crew);
    if (!crew->workers.empty()) {
        crew->control->quit.store(1, std::memory_order_release);
        shared_futex_wake(crew->control->pass);
        for (const pid_t pid : crew->workers) waitpid(pid, nullptr, 0);
    }
    shared_block_free(crew->block, crew->bytes);
    delete crew;
}
