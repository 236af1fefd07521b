#include "optim/forked_crew.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "optim/forked_workers.h"
#include "platform/futex.h"
#include "raytrace/batch_trace.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

namespace {

// The words the calling process and its workers share. `pass` counts the passes published (the
// workers sleep on it); `take` holds, in one word, the pass (its lower bits), the pass's number
// of tasks and the next task to take, so that a worker still looking at an ended pass takes no
// task of the next one, and one that takes a task knows the pass it belongs to.
struct crew_control {
    std::atomic<uint32_t> pass{0};
    // the pass as the workers on the calling thread's processor see it: they are woken for it
    // only once that thread waits for the pass to end
    std::atomic<uint32_t> late_pass{0};
    std::atomic<uint32_t> quit{0};
    std::atomic<uint32_t> done{0};  // tasks of the pass ended; the calling thread sleeps on it
    std::atomic<uint64_t> take{0};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

constexpr int task_bits = 20, pass_bits = 64 - 2 * task_bits;
constexpr uint64_t task_mask = (uint64_t{1} << task_bits) - 1;
constexpr uint64_t pass_mask = (uint64_t{1} << pass_bits) - 1;
constexpr int most_tasks = static_cast<int>(task_mask);

constexpr uint64_t take_word(uint32_t pass, uint32_t tasks)
{
    return (pass & pass_mask) << (2 * task_bits) | static_cast<uint64_t>(tasks) << task_bits;
}
constexpr uint32_t word_pass(uint64_t word)
{
    return static_cast<uint32_t>(word >> (2 * task_bits));
}
constexpr uint32_t word_tasks(uint64_t word)
{
    return static_cast<uint32_t>(word >> task_bits & task_mask);
}
constexpr uint32_t word_next(uint64_t word) { return static_cast<uint32_t>(word & task_mask); }

constexpr long idle_look_ns = 200'000'000;  // a worker asleep looks at its parent this often
constexpr long pass_look_ns = 1'000'000;    // the calling thread looks at its workers this often

// A thread's wall clock and processor time, which tell whether it had its processor while it
// computed: a thread held to one processor that had it for less than 60 % of some milliseconds
// (other work holds that processor) may run on any of them from then on, where the scheduler can
// move it to one that is free.
struct processor_clock {
    double wall = now(CLOCK_MONOTONIC), cpu = now(CLOCK_THREAD_CPUTIME_ID);
    bool starved_since() const
    {
        const double w = now(CLOCK_MONOTONIC) - wall, c = now(CLOCK_THREAD_CPUTIME_ID) - cpu;
        return w > 2e-3 && c < 0.6 * w;
    }
    static double now(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};

}  // namespace

struct forked_crew {
    forked_crew_work work;
    int max_tasks = 0;
    void* block = nullptr;
    size_t bytes = 0;
    crew_control* control = nullptr;
    uint8_t* states = nullptr;
    std::vector<pid_t> workers;
    int late_workers = 0;  // of them, those on the calling thread's processor
    bool broken = false;
    bool under_way = false;  // a pass begun and not yet ended
    // the calling thread is held to its processor while the crew lives (what it may run on
    // before, which it gets back at the crew's end)
    bool caller_held = false;
    cpu_set_t caller_allowed{};
    processor_clock caller_since;  // since the calling thread last computed
};

namespace {

// The processors the workers may run on: those the calling process could use when it forked
// them. A worker starts held to one of them.
cpu_set_t crew_allowed;
bool crew_allowed_known = false;
bool worker_widened = false;

// While one lives, it times the worker's tasks of a pass, and widens a worker starved meanwhile.
class processor_share {
public:
    processor_share() = default;
    ~processor_share()
    {
        if (worker_widened || !crew_allowed_known || !since_.starved_since()) return;
        sched_setaffinity(0, sizeof crew_allowed, &crew_allowed);
        worker_widened = true;
    }
    processor_share(const processor_share&) = delete;
    processor_share& operator=(const processor_share&) = delete;

private:
    processor_clock since_;
};

// Takes and runs the tasks of `pass` until none is left; each ended task counts in `done`, and
// the last one wakes the calling thread. A worker readies its copy only once it holds a task:
// one that finds none left reads nothing that the pass published. So the calling process can
// publish the next pass as soon as every task is done: no worker reads what it writes then.
void take_tasks(forked_crew& crew, uint32_t pass)
{
    crew_control& c = *crew.control;
    uint64_t word = c.take.load(std::memory_order_acquire);
    bool readied = false;
    const processor_share share;
    for (;;) {
        if (word_pass(word) != (pass & pass_mask)) return;
        const uint32_t n = word_tasks(word), i = word_next(word);
        if (i >= n) return;
        if (!c.take.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) continue;
        if (!readied) crew.work.ready();
        readied = true;
        const uint8_t s = crew.work.task(static_cast<int>(i));
        std::atomic_ref<uint8_t>(crew.states[i]).store(s ? s : 1, std::memory_order_release);
        if (c.done.fetch_add(1, std::memory_order_acq_rel) + 1 == n)
            plat_futex_wake(c.done, futex_reach::shared);
        word = c.take.load(std::memory_order_acquire);
    }
}

// A worker `late` shares the calling thread's processor: it sleeps on the late pass.
[[noreturn]] void worker_main(forked_crew& crew, pid_t parent, bool late)
{
    // A worker outlives no parent; it traces on its own thread (the pool's threads stayed with
    // the parent) and shows nothing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    set_trace_thread_count(1);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    crew_control& c = *crew.control;
    std::atomic<uint32_t>& bell = late ? c.late_pass : c.pass;
    uint32_t seen = 0;
    for (;;) {
        uint32_t pass = bell.load(std::memory_order_acquire);
        while (pass == seen && c.quit.load(std::memory_order_acquire) == 0) {
            plat_futex_wait(bell, seen, futex_reach::shared, idle_look_ns);
            if (getppid() != parent) _exit(0);
            pass = bell.load(std::memory_order_acquire);
        }
        if (c.quit.load(std::memory_order_acquire) != 0) _exit(0);
        seen = pass;
        take_tasks(crew, pass);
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

// Waits asleep until `word` reaches `target`, leaving the workers the processors; false when a
// worker died meanwhile.
bool wait_for(forked_crew& crew, std::atomic<uint32_t>& word, uint32_t target)
{
    for (;;) {
        const uint32_t now = word.load(std::memory_order_acquire);
        if (now >= target) return true;
        plat_futex_wait(word, now, futex_reach::shared, pass_look_ns);
        if (word.load(std::memory_order_acquire) < target && !workers_alive(crew)) return false;
    }
}

// The calling thread may run on any processor again: at the crew's end, or when it was starved
// while it computed since caller_since.
void release_caller(forked_crew& crew, bool starved_only)
{
    if (!crew.caller_held || (starved_only && !crew.caller_since.starved_since())) return;
    sched_setaffinity(0, sizeof crew.caller_allowed, &crew.caller_allowed);
    crew.caller_held = false;
}

// The processors the workers are placed on, one each in turn: those the process may use,
// beginning after the one the calling thread is on (which comes last).
std::vector<int> worker_processors()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    std::vector<int> list;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) list.push_back(c);
    const auto here = std::find(list.begin(), list.end(), sched_getcpu());
    if (here != list.end()) std::rotate(list.begin(), here + 1, list.end());
    return list;
}

}  // namespace

forked_crew* forked_crew_start(int workers, int max_tasks, const forked_crew_work& work)
{
    if (workers < 1 || max_tasks < 1 || max_tasks > most_tasks) return nullptr;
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
    output_sync();
    std::fflush(nullptr);
    const pid_t parent = getpid();
    crew_allowed_known = sched_getaffinity(0, sizeof crew_allowed, &crew_allowed) == 0;
    const std::vector<int> cpus = worker_processors();
    const int here = sched_getcpu();
    for (int w = 0; w < workers; ++w) {
        const int cpu = cpus.empty() ? -1 : cpus[static_cast<size_t>(w) % cpus.size()];
        const bool late = cpu >= 0 && cpu == here;
        const pid_t pid = fork();
        if (pid == 0) worker_main(*crew, parent, late);
        if (pid < 0) break;
        if (cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(pid, sizeof one, &one);
        }
        crew->workers.push_back(pid);
        crew->late_workers += late ? 1 : 0;
    }
    if (crew->workers.empty()) {
        shared_block_free(crew->block, crew->bytes);
        delete crew;
        return nullptr;
    }
    // Each worker holds a processor of its own: a calling thread that the scheduler moved onto
    // one of theirs would share it with that worker, both at half speed, while its own
    // processor (the late workers') stood idle until it waits.
    if (here >= 0 && crew_allowed_known) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(here, &one);
        crew->caller_allowed = crew_allowed;
        crew->caller_held = sched_setaffinity(0, sizeof one, &one) == 0;
        crew->caller_since = {};
    }
    return crew;
}

bool forked_crew_pass_begin(forked_crew* crew, int n, const std::function<void()>& publish)
{
    if (!crew || crew->broken || crew->under_way || n < 0 || n > crew->max_tasks) return false;
    crew_control& c = *crew->control;
    release_caller(*crew, true);
    // the last pass has ended (every task done): no worker reads what is published now
    publish();
    for (int i = 0; i < n; ++i) std::atomic_ref<uint8_t>(crew->states[i]).store(0);
    const uint32_t pass = c.pass.load(std::memory_order_relaxed) + 1;
    c.done.store(0, std::memory_order_relaxed);
    c.take.store(take_word(pass, static_cast<uint32_t>(n)), std::memory_order_release);
    c.pass.store(pass, std::memory_order_release);
    // only as many workers as there are tasks wake: the others have none to take
    const int on_time = static_cast<int>(crew->workers.size()) - crew->late_workers;
    if (on_time > 0) plat_futex_wake(c.pass, futex_reach::shared, std::min(n, on_time));
    crew->under_way = true;
    crew->caller_since = {};
    return true;
}

bool forked_crew_pass_end(forked_crew* crew)
{
    if (!crew || crew->broken || !crew->under_way) return false;
    crew->under_way = false;
    crew_control& c = *crew->control;
    release_caller(*crew, true);
    // the workers on this processor take what is left now that this thread waits
    const uint64_t word = c.take.load(std::memory_order_acquire);
    if (crew->late_workers > 0 && word_next(word) < word_tasks(word)) {
        c.late_pass.store(c.pass.load(std::memory_order_relaxed), std::memory_order_release);
        plat_futex_wake(c.late_pass, futex_reach::shared);
    }
    if (!wait_for(*crew, c.done, word_tasks(c.take.load(std::memory_order_relaxed)))) {
        break_crew(*crew);
        return false;
    }
    crew->caller_since = {};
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
        plat_futex_wake(crew->control->pass, futex_reach::shared);
        plat_futex_wake(crew->control->late_pass, futex_reach::shared);
        for (const pid_t pid : crew->workers) waitpid(pid, nullptr, 0);
    }
    release_caller(*crew, false);
    shared_block_free(crew->block, crew->bytes);
    delete crew;
}
