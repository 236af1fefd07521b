// The scaling meter of the benchmarks: the one-thread and N-thread runs, the share-nothing run
// in forked processes and the pool's ceiling loop.
#include "bench/scaling.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "numeric/thread_pool.h"

namespace {

// Under a microsecond of arithmetic that stays in registers: eight independent chains of
// multiplies and adds, so that it runs at the core's throughput rather than at one chain's
// latency.
double register_work(int seed)
{
    double a[8];
    for (int k = 0; k < 8; ++k) a[k] = seed + k;
    for (int i = 0; i < 300; ++i)
        for (double& x : a) x = x * 1.0000001 + 1e-9;
    double s = 0.0;
    for (const double x : a) s += x;
    return s;
}

// Reads exactly `size` bytes unless the other end closes first; false then.
bool read_all(int fd, void* to, size_t size)
{
    auto* p = static_cast<char*>(to);
    while (size > 0) {
        const ssize_t got = read(fd, p, size);
        if (got <= 0) return false;
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// What a process of the share-nothing run does: the work once to warm it, a byte to say it is
// ready, the wait for the release (the end of `go` closed by the parent), then the timed work
// `repeats` times, whose mean seconds it writes to `out`. It leaves by _exit, so that nothing of the parent's (its
// buffered output, its atexit work) is run twice.
[[noreturn]] void share_nothing_child(const scaling_work& work, int repeats, int ready, int go,
                                      int out)
{
    work(1);
    const char r = 'r';
    bool ok = write(ready, &r, 1) == 1;
    // closed at once, so that the parent sees the end of `ready` rather than waiting for ever
    // when a process dies before it is ready
    close(ready);
    char c;
    ok = ok && read(go, &c, 1) == 0;
    double s = 0.0;
    for (int k = 0; ok && k < repeats; ++k) s += work(1);
    s = ok ? s / repeats : -1.0;
    ok = ok && write(out, &s, sizeof s) == static_cast<ssize_t>(sizeof s);
    _exit(ok ? 0 : 1);
}

// Sets the mask of every thread of the process.
void set_every_thread(const cpu_set_t& mask)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        sched_setaffinity(0, sizeof mask, &mask);
        return;
    }
    while (const dirent* e = readdir(tasks)) {
        const int tid = std::atoi(e->d_name);
        if (tid > 0) sched_setaffinity(tid, sizeof mask, &mask);
    }
    closedir(tasks);
}

}  // namespace

pinned_cores::pinned_cores(int count)
{
    if (sched_getaffinity(0, sizeof before_, &before_) != 0 || CPU_COUNT(&before_) < count) return;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &before_)) {
            CPU_SET(cpu, &mask);
            ++taken;
        }
    set_every_thread(mask);
    pinned_ = true;
}

pinned_cores::~pinned_cores()
{
    if (pinned_) set_every_thread(before_);
}

double share_nothing_seconds(const scaling_work& work, int processes, int repeats)
{
    int ready[2], go[2], out[2];
    if (pipe(ready) != 0) return 0.0;
    if (pipe(go) != 0) {
        close(ready[0]);
        close(ready[1]);
        return 0.0;
    }
    if (pipe(out) != 0) {
        for (const int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
        return 0.0;
    }
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            close(out[0]);
            share_nothing_child(work, std::max(1, repeats), ready[1], go[0], out[1]);
        }
        if (pid < 0) break;
        children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    close(out[1]);
    // All ready (each has run the work once), then released at once by the end of `go`.
    bool ok = static_cast<int>(children.size()) == processes;
    for (size_t i = 0; ok && i < children.size(); ++i) {
        char r;
        ok = read_all(ready[0], &r, 1);
    }
    close(go[1]);
    std::vector<double> times;
    for (size_t i = 0; ok && i < children.size(); ++i) {
        double s = 0.0;
        ok = read_all(out[0], &s, sizeof s) && s >= 0.0;
        if (ok) times.push_back(s);
    }
    close(ready[0]);
    close(out[0]);
    for (const pid_t pid : children) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok || times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    const size_t m = times.size() / 2;
    return times.size() % 2 ? times[m] : 0.5 * (times[m - 1] + times[m]);
}

double pool_ceiling_loop_seconds(double seconds, int threads)
{
    static std::vector<double> out;
    const auto body = [](int i) { out[static_cast<size_t>(i)] = register_work(i); };
    // the iterations counted from one thread's rate on the loop's own road, once: the best of
    // three runs, the first of which also warms the core and the buffer
    static const double per = [&] {
        out.resize(4000);
        double best = 1e9;
        for (int k = 0; k < 3; ++k)
            best = std::min(best, seconds_of([&] { parallel_for(4000, 1, body); }) / 4000);
        return best;
    }();
    const int count = std::max(1, static_cast<int>(std::lround(seconds / per)));
    if (out.size() < static_cast<size_t>(count)) out.resize(static_cast<size_t>(count));
    return seconds_of([&] { parallel_for(count, threads, body); });
}

void scaling_meter::step(const scaling_work& work)
{
    // The first iteration warms the work first, so that its one-thread time, which chooses the
    // ceiling for all of them, is that of warm work as the later ones are.
    if (steps_ == 0) work(1);
    timing_ = true;
    const double one = work(1);
    const double many = work(threads_);
    timing_ = false;
    one_ += one;
    many_ += many;
    if (steps_++ == 0) {
        const bool short_work = one < scaling_short_work_seconds;
        pool_ceiling_ = reference_ == scaling_reference::both ||
                        (reference_ == scaling_reference::by_length && short_work);
        share_nothing_ = reference_ != scaling_reference::by_length || !short_work;
        // short work repeated in the processes until they overlap for long enough
        repeats_ = std::max(1, static_cast<int>(std::ceil(scaling_overlap_seconds / one)));
    }
    if (pool_ceiling_) {
        // one thread, then N right after, as the work itself was timed
        ceiling_one_ += pool_ceiling_loop_seconds(one, 1);
        ceiling_many_ += pool_ceiling_loop_seconds(one, threads_);
    }
    if (!share_nothing_) return;
    const double s = share_nothing_seconds(work, threads_, repeats_);
    if (s > 0.0) {
        processes_ += s;
        process_runs_++;
    }
    // The fork left the parent's pages shared with the processes: the first write to each
    // takes a fault. The work once more, untimed, takes them here rather than in the next
    // iteration's one-thread time.
    work(1);
}

void scaling_meter::report(benchmark::State& state, const std::string& prefix) const
{
    if (steps_ == 0) return;
    const auto set = [&](const char* name, double value) { state.counters[prefix + name] = value; };
    const double n = steps_;
    const double scaling = thread_scaling(one_, many_, threads_);
    set(scaling_counter::threads, threads_);
    set(scaling_counter::one_thread_ms, 1e3 * one_ / n);
    set(scaling_counter::threads_ms, 1e3 * many_ / n);
    if (many_ > 0.0) set(scaling_counter::speed_up, one_ / many_);
    set(scaling_counter::scaling, scaling);
    if (pool_ceiling_) {
        const double ceiling = thread_scaling(ceiling_one_, ceiling_many_, threads_);
        set(scaling_counter::pool_ceiling, ceiling);
        if (ceiling > 0.0) set(scaling_counter::scaling_of_pool_ceiling, scaling / ceiling);
    }
    if (process_runs_ > 0) {
        const double processes = processes_ / process_runs_;
        const double share_nothing = one_ / n / processes;
        set(scaling_counter::processes_ms, 1e3 * processes);
        set(scaling_counter::share_nothing, share_nothing);
        set(scaling_counter::scaling_of_share_nothing, scaling / share_nothing);
    }
}
