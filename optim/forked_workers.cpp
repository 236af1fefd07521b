#include "optim/forked_workers.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/futex.h"
#include "raytrace/batch_trace.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"

namespace {

// Shared blocks are kept for the next runs: mapping one, faulting its pages in and unmapping it
// again (which makes every thread of the process flush its TLB) can cost more than a short run
// itself. A block mapped while workers were stopped by an abort is not kept, since a worker
// forked just then could still take a task from it.
struct mapped_block {
    void* p;
    size_t size;
    bool keep;
};
std::vector<mapped_block> live_blocks, kept_blocks;
constexpr size_t kept_blocks_max = 8;
constexpr size_t kept_block_bytes_max = size_t{64} << 20;

// The lists belong to the process that mapped the blocks. Any forked copy of the program (a
// worker, or a benchmark's share-nothing process) shares the blocks with its parent, so it
// forgets the lists it inherited rather than clear and reuse a block that the parent or the
// parent's workers still use.
pid_t blocks_owner = 0;
void own_blocks()
{
    if (const pid_t me = getpid(); me != blocks_owner) {
        live_blocks.clear();
        kept_blocks.clear();
        blocks_owner = me;
    }
}

size_t mapped_size(size_t bytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (std::max<size_t>(bytes, 1) + page - 1) / page * page;
}

}  // namespace

void* shared_block_alloc(size_t bytes)
{
    own_blocks();
    const size_t size = mapped_size(bytes);
    auto best = kept_blocks.end();
    for (auto k = kept_blocks.begin(); k != kept_blocks.end(); ++k)
        if (k->size >= size && (best == kept_blocks.end() || k->size < best->size)) best = k;
    if (best != kept_blocks.end()) {
        // The workers of the run that used it last have done their tasks, but one that is
        // still ending has yet to take its last look at the task counter.
        forked_workers_reap(true);
        const mapped_block b{best->p, best->size, true};
        kept_blocks.erase(best);
        std::memset(b.p, 0, size);
        live_blocks.push_back(b);
        return b.p;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    live_blocks.push_back({p, size, true});
    return p;
}

void shared_block_free(void* block, size_t)
{
    if (!block) return;
    own_blocks();
    const auto b = std::find_if(live_blocks.begin(), live_blocks.end(),
                                [block](const mapped_block& m) { return m.p == block; });
    if (b == live_blocks.end()) return;
    const mapped_block m = *b;
    live_blocks.erase(b);
    if (m.keep && m.size <= kept_block_bytes_max && kept_blocks.size() < kept_blocks_max)
        kept_blocks.push_back(m);
    else munmap(m.p, m.size);
}

namespace {

// The four times of each worker in forked_tasks::worker_times.
enum worker_time : int { forked_at, began_at, computing_at, first_done_at, worker_time_count };

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t>& worker_time_of(const forked_tasks& t, int worker, worker_time k)
{
    return t.worker_times[worker * worker_time_count + k];
}

}  // namespace

forked_start_costs forked_costs;

bool forked_tasks_alloc(forked_tasks& t, int n)
{
    t = forked_tasks{};
    // The counter and the planned count on cache lines of their own, the worker processes, their
    // times and the tasks' after them, the states last.
    constexpr size_t line = 64;
    const size_t tasks = static_cast<size_t>(std::max(n, 0));
    const size_t pid_bytes = 2 * sizeof(std::atomic<int>) * forked_workers_max;
    const size_t times = static_cast<size_t>(forked_workers_max) * worker_time_count;
    const size_t time_bytes = sizeof(std::atomic<int64_t>) * (times + tasks);
    const size_t bytes = 2 * line + pid_bytes + time_bytes + tasks;
    auto* p = static_cast<uint8_t*>(shared_block_alloc(bytes));
    if (!p) return false;
    t.n = n;
    t.block = p;
    t.bytes = bytes;
    t.next = new (p) std::atomic<int>(0);
    t.planned = new (p + line) std::atomic<int>(0);
    t.forking = new (p + line + sizeof(std::atomic<int>)) std::atomic<int>(1);
    t.hold = new (p + line + 2 * sizeof(std::atomic<int>)) std::atomic<uint32_t>(0);
    t.pids = reinterpret_cast<std::atomic<int>*>(p + 2 * line);
    t.living = t.pids + forked_workers_max;
    for (int w = 0; w < 2 * forked_workers_max; ++w) new (t.pids + w) std::atomic<int>(0);
    t.worker_times = reinterpret_cast<std::atomic<int64_t>*>(p + 2 * line + pid_bytes);
    for (size_t k = 0; k < times + tasks; ++k) new (t.worker_times + k) std::atomic<int64_t>(0);
    t.taken = t.worker_times + times;
    t.state = p + 2 * line + pid_bytes + time_bytes;
    return true;
}

void forked_tasks_free(forked_tasks& t)
{
    shared_block_free(t.block, t.bytes);
    t = forked_tasks{};
}

uint8_t forked_task_state(const forked_tasks& t, int i)
{
    return std::atomic_ref<uint8_t>(t.state[i]).load(std::memory_order_acquire);
}

namespace {

void run_one(forked_tasks& t, const std::function<uint8_t(int)>& task, int i)
{
    const uint8_t s = task(i);
    std::atomic_ref<uint8_t>(t.state[i]).store(s ? s : 1, std::memory_order_release);
}

int leading_done(const forked_tasks& t, int from)
{
    while (from < t.n && forked_task_state(t, from) != 0) ++from;
    return from;
}

// Sends sig to every worker of the run that lives.
void signal_workers(const forked_tasks& t, int sig)
{
    for (int w = 1; w < forked_workers_max; ++w)
        if (const pid_t pid = t.living[w].load(); pid > 0) kill(pid, sig);
}

// Polls the stop. When the user asks for one, the workers hold (stopped) while the question is
// up, and `done` becomes the leading tasks done by then. True when the run stops: no task is
// handed out any more and the workers are ended; false when they go on.
bool stop_requested(forked_tasks& t, const forked_stop& stop, int& done)
{
    if (!stop.asked || !stop.asked()) return false;
    t.hold->store(1);
    signal_workers(t, SIGSTOP);
    done = leading_done(t, done);
    const bool stops = !stop.confirmed || stop.confirmed();
    if (stops) {
        t.next->store(t.n);  // a worker forked meanwhile finds nothing left
        for (mapped_block& b : live_blocks) b.keep = false;
        signal_workers(t, SIGKILL);
    }
    // the workers that began while they were held wait no longer
    t.hold->store(0);
    plat_futex_wake(*t.hold, futex_reach::shared);
    if (!stops) signal_workers(t, SIGCONT);
    return stops;
}

int run_here(forked_tasks& t, int from, const std::function<uint8_t(int)>& task,
             const std::function<void(int)>& progress, const forked_stop& stop)
{
    t.workers_used = 1;
    for (int i = from; i < t.n; ++i) {
        progress(i);
        run_one(t, task, i);
        if (int done = i + 1; stop_requested(t, stop, done)) return done;
    }
    return t.n;
}

// The workers of earlier runs not yet reaped: the parent's own children only.
std::vector<pid_t> unreaped_workers;

// Where the workers of a run start: worker w on processor w of the run's list, which begins
// with the one the command thread is on. A forked process starts on its parent's processor,
// and the scheduler can leave two workers sharing one for the whole run while another stays
// idle; so the process that forks a worker moves it to its own processor before it runs, and
// the worker then widens its mask again so that the scheduler may still move it off a
// processor that other work holds. Empty when the workers outnumber the processors.
struct worker_placement {
    cpu_set_t allowed;
    int count = 0;
    int cpus[forked_workers_max];
};
worker_placement placement;

// `ids` processes of the tree, of which the caller (id 0) computes only when `caller_computes`;
// when it does not, the last worker shares the caller's processor.
void plan_placement(int ids, bool caller_computes)
{
    placement.count = 0;
    if (sched_getaffinity(0, sizeof placement.allowed, &placement.allowed) != 0) return;
    std::vector<int> list;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &placement.allowed)) list.push_back(c);
    if (list.empty() || ids - (caller_computes ? 0 : 1) > static_cast<int>(list.size())) return;
    const auto here = std::find(list.begin(), list.end(), sched_getcpu());
    if (here != list.end()) std::rotate(list.begin(), here, list.end());
    for (int w = 0; w < ids; ++w) placement.cpus[w] = list[static_cast<size_t>(w) % list.size()];
    placement.count = ids;
}

void place_worker(pid_t pid, int id)
{
    if (id >= placement.count) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(placement.cpus[id], &one);
    sched_setaffinity(pid, sizeof one, &one);
}

// How often a worker that began while the run holds its workers looks at the hold again, and at
// whether the process that runs them is still there.
constexpr long held_look_ns = 100'000'000;
pid_t run_owner = 0;  // the process that runs the tasks, as its workers inherit it

// The end of worker `id`: it no longer takes signals meant for the run's workers.
[[noreturn]] void worker_end(forked_tasks& t, int id)
{
    t.living[id].store(0);
    _exit(0);
}

// Worker `id` of the tree: forks the next worker id not yet forked while it is below the planned
// count, so that every id is made once and the workers that begin first fork the most (with
// equal starts, as a tree that doubles: worker 1 forks 2, 3, 5, 9, worker 2 forks 4, 6, 10, ...).
// Then it takes tasks until none is left, waits for the workers it forked and ends.
[[noreturn]] void worker_main(forked_tasks& t, int id, const std::function<uint8_t(int)>& task)
{
    // First the worker says where it lives, then it looks at the hold: a run that holds its
    // workers sets the hold before it looks at where they live, so that it either stops this
    // one or this one sees the hold (both sides in sequentially consistent order).
    t.living[id].store(getpid());
    for (uint32_t held; (held = t.hold->load()) != 0;) {
        plat_futex_wait(*t.hold, held, futex_reach::shared, held_look_ns);
        if (kill(run_owner, 0) != 0 && errno == ESRCH) worker_end(t, id);
    }
    worker_time_of(t, id, began_at).store(now_ns(), std::memory_order_relaxed);
    // Its own single-threaded traces (the trace pool's threads stayed with the parent), no
    // text output, no windows.
    set_trace_thread_count(1);
    preference_set_flag(PREF_OUTPUT_SWITCH, 0);
    // Widened only once the forking process has moved this one (it stores the pid after that),
    // or the move would pin it for the whole run. A forking worker killed by an abort in between
    // never stores it, but the abort leaves no task either.
    if (placement.count > 0) {
        while (t.pids[id].load(std::memory_order_acquire) == 0 && t.next->load() < t.n)
            sched_yield();
        sched_setaffinity(0, sizeof placement.allowed, &placement.allowed);
    }
    // The parent's children and blocks, not this process's.
    unreaped_workers.clear();
    live_blocks.clear();
    kept_blocks.clear();
    int planned;
    while ((planned = t.planned->load(std::memory_order_acquire)) == 0) sched_yield();
    // A first worker forked before the run chose its road: not needed when it stays on the caller.
    if (id >= planned) worker_end(t, id);
    pid_t children[32];
    int forked = 0;
    while (forked < 32) {
        const int child = t.forking->fetch_add(1);
        if (child >= planned) break;
        worker_time_of(t, child, forked_at).store(now_ns(), std::memory_order_relaxed);
        const pid_t pid = fork();
        if (pid == 0) worker_main(t, child, task);
        if (pid < 0) break;
        place_worker(pid, child);
        t.pids[child].store(pid, std::memory_order_release);
        children[forked++] = pid;
    }
    worker_time_of(t, id, computing_at).store(now_ns(), std::memory_order_relaxed);
    for (int i = t.next->fetch_add(1); i < t.n; i = t.next->fetch_add(1)) {
        t.taken[i].store(now_ns(), std::memory_order_relaxed);
        run_one(t, task, i);
        std::atomic<int64_t>& first = worker_time_of(t, id, first_done_at);
        if (first.load(std::memory_order_relaxed) == 0)
            first.store(now_ns(), std::memory_order_relaxed);
    }
    for (int k = 0; k < forked; ++k) waitpid(children[k], nullptr, 0);
    worker_end(t, id);
}

}  // namespace

void forked_workers_reap(bool wait)
{
    std::erase_if(unreaped_workers, [wait](pid_t pid) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, wait ? 0 : WNOHANG);
        return r == pid || r < 0;
    });
}

double forked_run_estimate(int processes, bool caller_computes, int tasks, double per_task,
                           const forked_start_costs& costs, double head_start)
{
    const double work = std::max(tasks, 0) * per_task;
    if (tasks <= 0 || processes < 1 || (processes == 1 && caller_computes)) return work;
    // When each process can begin its tasks: a child begins `begin` after its parent called
    // fork(), each fork holds the forking process for `fork`, and a worker starts on the tasks
    // once it has forked its own children, its first task taking `first` longer.
    const int root = caller_computes ? 1 : 0;
    const int ids = processes + (caller_computes ? 0 : 1);
    std::vector<double> begin(static_cast<size_t>(ids), 0.0), ready;
    if (caller_computes) {
        const bool forked = head_start >= 0.0;
        ready.push_back(forked ? 0.0 : costs.fork);
        begin[1] = forked ? std::max(0.0, costs.begin - head_start) : costs.begin;
    }
    for (int id = root; id < ids; ++id) {
        int step = 1, forks = 0;
        while (step <= id - root) step <<= 1;
        for (; id + step < ids; step <<= 1, ++forks)
            begin[static_cast<size_t>(id + step)] =
                begin[static_cast<size_t>(id)] + forks * costs.fork + costs.begin;
        if (id > 0)
            ready.push_back(begin[static_cast<size_t>(id)] + forks * costs.fork + costs.first);
    }
    // The processes share the work from the times they are ready, so that all end together: the
    // end T with sum over the ready ones of (T - ready) = work; half a task more for the last.
    std::sort(ready.begin(), ready.end());
    double sum = 0.0, end = 0.0;
    for (size_t k = 0; k < ready.size(); ++k) {
        sum += ready[k];
        end = (work + sum) / static_cast<double>(k + 1);
        if (k + 1 == ready.size() || end <= ready[k + 1]) break;
    }
    return end + 0.5 * per_task;
}

int forked_fitted_processes(int least, int workers, bool caller_computes, int tasks,
                            double per_task, const forked_start_costs& costs, double head_start)
{
    least = std::max(least, 1);
    workers = std::max(workers, least);
    std::vector<double> end(static_cast<size_t>(workers) + 1, 0.0);
    int soonest = least;
    for (int w = least; w <= workers; ++w) {
        end[static_cast<size_t>(w)] =
            forked_run_estimate(w, caller_computes, tasks, per_task, costs, head_start);
        if (end[static_cast<size_t>(w)] < end[static_cast<size_t>(soonest)]) soonest = w;
    }
    if (soonest == 1) return 1;
    int chosen = soonest;
    for (int w = soonest + 1; w <= workers; ++w)
        if (end[static_cast<size_t>(w)] <=
                (1.0 + forked_fit_margin) * end[static_cast<size_t>(soonest)] &&
            (least > 1 || end[static_cast<size_t>(w)] < end[1]))
            chosen = w;
    return chosen;
}

namespace {

double median_of(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
    const double upper = v[m];
    if (v.size() % 2 != 0) return upper;
    return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m)));
}

// Moves the start costs halfway to what the workers of the run that ended at `end` measured
// (times in steady-clock nanoseconds; a worker not yet begun, or still on its first task, counts
// with what it had taken by then). per_task 0: the first tasks' extra is not measured.
void learn_start_costs(const forked_tasks& t, int ids, const std::vector<double>& forks,
                       double per_task, int64_t end)
{
    std::vector<double> begins, firsts;
    for (int w = 1; w < ids; ++w) {
        const int64_t forked = worker_time_of(t, w, forked_at).load(std::memory_order_relaxed);
        if (forked == 0) continue;
        const int64_t b = worker_time_of(t, w, began_at).load(std::memory_order_relaxed);
        begins.push_back(1e-9 * static_cast<double>((b != 0 ? b : end) - forked));
        const int64_t c = worker_time_of(t, w, computing_at).load(std::memory_order_relaxed);
        const int64_t d = worker_time_of(t, w, first_done_at).load(std::memory_order_relaxed);
        if (c == 0 || per_task <= 0.0) continue;
        firsts.push_back(
            std::max(0.0, 1e-9 * static_cast<double>((d != 0 ? d : end) - c) - per_task));
    }
    auto halfway = [](double& cost, const std::vector<double>& measured) {
        if (!measured.empty()) cost = 0.5 * (cost + median_of(measured));
    };
    halfway(forked_costs.fork, forks);
    halfway(forked_costs.begin, begins);
    halfway(forked_costs.first, firsts);
}

// Moves the start costs a quarter of the way back to the defaults: a run kept on the calling
// thread measures none, and costs measured while the machine was briefly overloaded would else
// keep every later run there.
void relax_start_costs()
{
    const forked_start_costs d;
    forked_costs.fork += 0.25 * (d.fork - forked_costs.fork);
    forked_costs.begin += 0.25 * (d.begin - forked_costs.begin);
    forked_costs.first += 0.25 * (d.first - forked_costs.first);
}

// A task that a worker has held longer than `after` seconds while the caller has none left to
// take: the one held longest, or -1.
int stalled_task(const forked_tasks& t, int from, double after)
{
    const int64_t now = now_ns(), limit = static_cast<int64_t>(after * 1e9);
    int found = -1;
    int64_t oldest = now - limit;
    for (int i = from; i < t.n; ++i) {
        if (forked_task_state(t, i) != 0) continue;
        const int64_t taken = t.taken[i].load(std::memory_order_relaxed);
        if (taken != 0 && taken <= oldest) {
            oldest = taken;
            found = i;
        }
    }
    return found;
}

}  // namespace

namespace {

// One run of forked_tasks_run: what it was given, and the workers it forked.
struct forked_run {
    forked_tasks& t;
    const std::function<uint8_t(int)>& task;
    const std::function<void(int)>& progress;
    const forked_stop& stop;
    const forked_handover* handover;
    bool fit;
    bool leaves;            // the caller computes no task once it has forked its workers
    int own;                // 1 when the caller leaves: the tree has one worker more
    int workers;            // the computing processes
    int ids = 0;            // the ids of the tree, the caller's 0 among them
    double per_task = 0.0;  // what task 0 took, when the run timed it
    std::vector<pid_t> children{};
    std::vector<double> forks{};  // what each fork took here, in seconds
};

// Forks the next worker not yet forked, when its id is below `count`.
bool fork_worker(forked_run& run, int count)
{
    forked_tasks& t = run.t;
    const int id = t.forking->fetch_add(1);
    if (id >= count) return false;
    worker_time_of(t, id, forked_at).store(now_ns(), std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) worker_main(t, id, run.task);
    if (pid < 0) {
        // With no worker yet to have taken a later id, the id is free again.
        if (run.children.empty()) {
            worker_time_of(t, id, forked_at).store(0, std::memory_order_relaxed);
            t.forking->store(id);
        }
        return false;
    }
    run.forks.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    place_worker(pid, id);
    t.pids[id].store(pid, std::memory_order_release);
    run.children.push_back(pid);
    return true;
}

// The workers still waiting for the count when the run stays on the calling thread end.
int stay_here(forked_run& run, int from)
{
    run.t.planned->store(1, std::memory_order_release);
    unreaped_workers.insert(unreaped_workers.end(), run.children.begin(), run.children.end());
    return run_here(run.t, from, run.task, run.progress, run.stop);
}

// A computing caller whose tasks are expected to pay for workers forks the first one before
// task 0, which it then times while the worker starts.
void fork_first_worker_early(forked_run& run)
{
    const forked_tasks& t = run.t;
    const bool early = run.fit && !run.leaves && t.expected_task_seconds > 0.0 &&
                       forked_fitted_processes(1, run.workers, true, t.n - 1,
                                               t.expected_task_seconds, forked_costs) > 1;
    if (!early) return;
    output_sync();
    std::fflush(nullptr);
    plan_placement(run.workers, true);
    fork_worker(run, 2);
}

// A fitted run: task 0 on the calling thread, timed, and the workers fitted to its time. The
// run's result when it ends here (a stop, or the rest on the calling thread), else none.
std::optional<int> fit_workers_to_first_task(forked_run& run)
{
    forked_tasks& t = run.t;
    const auto start = std::chrono::steady_clock::now();
    run.progress(0);
    run_one(t, run.task, 0);
    // (a first worker forked early holds too while the question is up)
    if (int done = 1; stop_requested(t, run.stop, done)) {
        stay_here(run, t.n);
        return done;
    }
    run.per_task = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.next->store(1);
    if (run.children.empty()) {
        run.workers = forked_fitted_processes(1, run.workers, !run.leaves, t.n - 1, run.per_task,
                                              forked_costs);
    } else {
        // Task 0 ran beside a worker that shares the caller's pages, and paid the faults of
        // the pages it wrote as a worker's first task does: the others take what task 0 took
        // beyond those, but no less than the run expected, unless task 0 itself took less.
        run.per_task = std::max(run.per_task - forked_costs.first,
                                std::min(t.expected_task_seconds, run.per_task));
        // The first worker's fork is paid and its start under way (or past).
        forked_start_costs measured = forked_costs;
        measured.fork = run.forks.back();
        double ahead =
            1e-9 * static_cast<double>(now_ns() - worker_time_of(t, 1, forked_at).load());
        if (worker_time_of(t, 1, began_at).load(std::memory_order_relaxed) != 0)
            ahead = std::max(ahead, measured.begin);
        run.workers =
            forked_fitted_processes(1, run.workers, true, t.n - 1, run.per_task, measured, ahead);
    }
    if (run.workers <= 1) {
        relax_start_costs();
        return stay_here(run, 1);
    }
    return std::nullopt;
}

// Plans the tree's ids and forks the workers the calling thread forks itself: the tree's first
// (a computing caller), or one per round of the tree (a caller that leaves).
void fork_the_tree(forked_run& run)
{
    forked_tasks& t = run.t;
    run.ids = run.workers + run.own;
    if (!run.fit) t.planned->store(run.ids, std::memory_order_release);
    if (!run.children.empty()) {
        t.planned->store(run.ids, std::memory_order_release);
        return;
    }
    // The first worker is forked before the count is settled: with `fit` the count is
    // planned again with the time that fork took, since on a loaded machine a fork alone
    // can take as long as many short tasks.
    output_sync();
    std::fflush(nullptr);
    plan_placement(run.ids, !run.leaves);
    for (int step = 1; step < run.ids; step <<= 1) {
        if (!fork_worker(run, run.ids)) break;
        if (step == 1 && run.fit) {
            forked_start_costs measured = forked_costs;
            measured.fork = run.forks.back();
            run.workers = forked_fitted_processes(std::min(2, run.workers), run.workers,
                                                  !run.leaves, t.n - 1, run.per_task, measured);
            run.ids = run.workers + run.own;
            t.planned->store(run.ids, std::memory_order_release);
        }
        if (!run.leaves) break;
    }
}

// What the calling thread saw while the workers computed.
struct caller_watch {
    bool left = false;         // it handed over and computes no task
    double own_seconds = 0.0;  // the caller's own tasks time the tasks when the first one did not
    int own_tasks = 0;
    int completed = 0, shown = -1;
    bool stopped = false, exhausted = false;
    int stopped_at = 0;  // after a stop: the leading tasks done when it was asked for
};

// The caller takes the next task, when one is left.
void caller_take_task(forked_run& run, caller_watch& w)
{
    const int i = run.t.next->fetch_add(1);
    if (i >= run.t.n) {
        w.exhausted = true;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    run_one(run.t, run.task, i);
    w.own_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++w.own_tasks;
}

// The caller's children still running; those that ended are reaped. A worker ends only after
// the workers it forked.
int running_children(forked_run& run)
{
    int running = 0;
    for (pid_t& pid : run.children) {
        if (pid <= 0) continue;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // one that died unannounced must not be signalled under a number since reused
            for (int w = 1; w < forked_workers_max; ++w) {
                int was = pid;
                run.t.living[w].compare_exchange_strong(was, 0);
            }
            pid = 0;
        } else {
            ++running;
        }
    }
    return running;
}

// The calling thread computes beside the workers (unless it left), shows the progress, runs
// again a task that a worker holds too long, and polls the stop, until every task is done or
// the workers are gone.
caller_watch watch_workers(forked_run& run)
{
    forked_tasks& t = run.t;
    caller_watch w;
    if (run.leaves) {
        run.handover->leave();
        w.left = true;
    }
    w.exhausted = w.left;
    for (;;) {
        if (!w.stopped && !w.exhausted) caller_take_task(run, w);
        w.completed = leading_done(t, w.completed);
        if (!w.stopped && w.completed > w.shown) {
            w.shown = w.completed;
            run.progress(std::min(w.completed, t.n - 1));
        }
        // Every task done: the workers end by themselves and are reaped later.
        if (w.completed == t.n) break;
        // A task held by a worker for twice what a task takes here is run here again.
        if (w.exhausted && !w.stopped && !w.left && t.repeatable) {
            const double typical = w.own_tasks > 0 ? w.own_seconds / w.own_tasks : run.per_task;
            if (const int i = typical > 0.0 ? stalled_task(t, w.completed, 2.0 * typical) : -1;
                i >= 0) {
                run_one(t, run.task, i);
                continue;
            }
        }
        if (running_children(run) == 0 && (w.exhausted || w.stopped)) break;
        if (!w.stopped) {
            w.stopped_at = w.completed;
            w.stopped = stop_requested(t, run.stop, w.stopped_at);
        }
        // A caller that runs stalled tasks again waits at most for a few tasks: it stays on its
        // processor, since on a loaded machine a sleep can last many tasks. Any other waits
        // for the workers asleep.
        if (w.exhausted && !w.stopped && !w.left && t.repeatable) sched_yield();
        else if (w.exhausted || w.stopped)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return w;
}

// After the workers: the start costs learnt, the workers counted and left to be reaped, and the
// tasks a dead worker left undone run here (or by the rejoined caller). The leading tasks done.
int finish_run(forked_run& run, const caller_watch& w)
{
    forked_tasks& t = run.t;
    if (!w.stopped)
        learn_start_costs(t, run.ids, run.forks,
                          run.per_task > 0.0 ? run.per_task
                          : w.own_tasks > 0  ? w.own_seconds / w.own_tasks
                                             : 0.0,
                          now_ns());
    t.workers_used = w.left ? 0 : 1;
    for (int k = 1; k < run.ids; ++k)
        if (t.pids[k].load(std::memory_order_acquire) > 0) ++t.workers_used;
    for (const pid_t pid : run.children)
        if (pid > 0) unreaped_workers.push_back(pid);
    forked_workers_reap(false);
    if (w.stopped) return w.stopped_at;
    int completed = leading_done(t, 0);
    if (completed < t.n) {
        // A worker died: those it forked may live on, orphaned. They take no further task, and
        // no later run is given a block they might still write to.
        t.next->store(t.n);
        for (mapped_block& b : live_blocks) b.keep = false;
        if (w.left && run.handover->rejoin && run.handover->rejoin() != 0) return completed;
        for (int i = completed; i < t.n; ++i)
            if (forked_task_state(t, i) == 0) run_one(t, run.task, i);
        completed = t.n;
    }
    return completed;
}

}  // namespace

int forked_tasks_run(forked_tasks& t, int workers, bool fit,
                     const std::function<uint8_t(int)>& task,
                     const std::function<void(int)>& progress, const forked_stop& stop,
                     const forked_handover* handover)
{
    forked_workers_reap(false);
    run_owner = getpid();
    const bool leaves = handover && handover->leave;
    // The processes that compute: the workers, and the caller too unless it leaves.
    workers = std::clamp(std::min(workers, t.n), 0, forked_workers_max - (leaves ? 1 : 0));
    if (workers <= 1) return run_here(t, 0, task, progress, stop);
    // The calling thread is worker 0; it computes too unless it leaves, and then the tree has one
    // worker more and the caller heads it. A caller that computes forks only worker 1, which
    // heads the tree of the others.
    forked_run run{t, task, progress, stop, handover, fit, leaves, leaves ? 1 : 0, workers};
    fork_first_worker_early(run);
    if (fit)
        if (const std::optional<int> ended = fit_workers_to_first_task(run)) return *ended;
    fork_the_tree(run);
    if (run.children.empty()) return stay_here(run, t.next->load());
    return finish_run(run, watch_workers(run));
}
