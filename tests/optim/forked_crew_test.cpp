// The crew of forked workers kept for the passes of a run: each pass's tasks are computed once,
// in the workers, after each has readied its own copy from what the pass published; a worker that
// dies breaks the crew without leaving the caller waiting; the end leaves no worker behind.
#include "optim/forked_crew.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "optim/forked_workers.h"

namespace {

constexpr int max_tasks = 64;

// What the tests' tasks share with the caller: the pass's parameter as published, and per task
// the process that computed it, the parameter it saw and its result.
struct crew_board {
    int parameter;
    int die_at;   // a task index whose worker dies, -1 none
    int slow_ms;  // what each task takes, beside its work
    int readies;  // the workers that readied their copies, counted over the passes
    pid_t pid[max_tasks];
    int seen[max_tasks];
    long result[max_tasks];
};
crew_board* board = nullptr;

// The worker's own copy of the parameter, set only by ready(): a task that read the board
// directly would not show that ready() ran first.
int readied_parameter = 0;

const forked_crew_work work{[] {
                                readied_parameter = board->parameter;
                                std::atomic_ref<int>(board->readies).fetch_add(1);
                            },
                            [](int i) -> uint8_t {
                                if (i == board->die_at) raise(SIGKILL);
                                if (board->slow_ms > 0) usleep(1000u * board->slow_ms);
                                board->pid[i] = getpid();
                                board->seen[i] = readied_parameter;
                                board->result[i] = static_cast<long>(i) * i + readied_parameter;
                                return static_cast<uint8_t>(1 + i % 3);
                            }};

class ForkedCrew : public ::testing::Test {
protected:
    void SetUp() override
    {
        board = static_cast<crew_board*>(shared_block_alloc(sizeof(crew_board)));
        ASSERT_NE(board, nullptr);
        board->die_at = -1;
        board->slow_ms = 0;
        board->readies = 0;
    }
    void TearDown() override { shared_block_free(board, sizeof(crew_board)); }
};

}  // namespace

TEST_F(ForkedCrew, EveryPassIsComputedOnceInTheWorkersFromWhatItPublished)
{
    forked_crew* crew = forked_crew_start(3, max_tasks, work);
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(forked_crew_workers(crew), 3);
    // passes of different lengths, each with a parameter of its own
    const int lengths[] = {11, 1, 64, 0, 7};
    for (int p = 0; p < static_cast<int>(std::size(lengths)); p++) {
        const int n = lengths[p];
        for (int i = 0; i < max_tasks; i++) board->pid[i] = 0;
        ASSERT_TRUE(forked_crew_pass(crew, n, [&] { board->parameter = 1000 * (p + 1); }));
        for (int i = 0; i < n; i++) {
            EXPECT_NE(board->pid[i], 0) << "pass " << p << " task " << i;
            EXPECT_NE(board->pid[i], getpid()) << "the caller computed task " << i;
            EXPECT_EQ(board->seen[i], 1000 * (p + 1)) << "pass " << p << " task " << i;
            EXPECT_EQ(board->result[i], static_cast<long>(i) * i + 1000 * (p + 1));
            EXPECT_EQ(forked_crew_state(crew, i), 1 + i % 3);
        }
        // a task of another pass is not counted as done in this one
        for (int i = n; i < max_tasks; i++) EXPECT_EQ(board->pid[i], 0) << "pass " << p;
    }
    EXPECT_FALSE(forked_crew_pass(crew, max_tasks + 1, [] {}));
    std::vector<pid_t> workers;
    for (int i = 0; i < 64; i++) workers.push_back(board->pid[i]);
    forked_crew_end(crew);
    // every worker has ended and been reaped
    for (const pid_t pid : workers) {
        if (pid == 0) continue;
        errno = 0;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

// A worker readies its copy only for a pass in which it takes a task: a pass of fewer tasks than
// workers costs the others nothing, and a pass of none readies no copy.
TEST_F(ForkedCrew, OnlyTheWorkersThatTakeATaskReadyTheirCopies)
{
    forked_crew* crew = forked_crew_start(4, max_tasks, work);
    ASSERT_NE(crew, nullptr);
    board->slow_ms = 5;  // long enough for every worker to wake, were it woken
    const int lengths[] = {1, 2, 0, 3, 1};
    for (int p = 0; p < static_cast<int>(std::size(lengths)); p++) {
        SCOPED_TRACE(p);
        const int n = lengths[p];
        board->readies = 0;
        ASSERT_TRUE(forked_crew_pass(crew, n, [&] { board->parameter = p; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(board->readies, n);
        EXPECT_GE(board->readies, n > 0 ? 1 : 0);
        for (int i = 0; i < n; i++) EXPECT_EQ(board->seen[i], p) << i;
    }
    forked_crew_end(crew);
}

TEST_F(ForkedCrew, AWorkerThatDiesBreaksTheCrewAndTheCallerGoesOn)
{
    forked_crew* crew = forked_crew_start(2, max_tasks, work);
    ASSERT_NE(crew, nullptr);
    ASSERT_TRUE(forked_crew_pass(crew, 8, [] { board->parameter = 1; }));
    board->die_at = 5;
    EXPECT_FALSE(forked_crew_pass(crew, 8, [] { board->parameter = 2; }));
    EXPECT_EQ(forked_crew_state(crew, 5), 0);  // the task its worker died in is not done
    EXPECT_EQ(forked_crew_workers(crew), 0);
    // a broken crew computes nothing more, at once
    board->die_at = -1;
    EXPECT_FALSE(forked_crew_pass(crew, 8, [] {}));
    forked_crew_end(crew);
}

// The calling thread runs on one processor while the crew lives (the late workers' own, so that
// it never shares a worker's), and on every processor it had before once the crew has ended,
// also after a worker died and broke the crew: a thread left held would run every later analysis
// of the program's pool beside it on that one processor.
TEST_F(ForkedCrew, TheCallerIsHeldToItsProcessorWhileTheCrewLivesAndFreedAtItsEnd)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor: nothing to hold the caller to";
    for (const int die_at : {-1, 3}) {
        forked_crew* crew = forked_crew_start(2, max_tasks, work);
        ASSERT_NE(crew, nullptr);
        cpu_set_t held;
        ASSERT_EQ(sched_getaffinity(0, sizeof held, &held), 0);
        EXPECT_EQ(CPU_COUNT(&held), 1);
        EXPECT_TRUE(CPU_ISSET(sched_getcpu(), &held));
        board->die_at = die_at;
        EXPECT_EQ(forked_crew_pass(crew, 8, [] { board->parameter = 1; }), die_at < 0);
        board->die_at = -1;
        forked_crew_end(crew);
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &before)) << "worker dying at " << die_at;
    }
}

TEST_F(ForkedCrew, NoWorkersNoCrew)
{
    EXPECT_EQ(forked_crew_start(0, max_tasks, work), nullptr);
    EXPECT_EQ(forked_crew_start(2, 0, work), nullptr);
    forked_crew_end(nullptr);
    EXPECT_FALSE(forked_crew_pass(nullptr, 1, [] {}));
    EXPECT_EQ(forked_crew_state(nullptr, 0), 0);
}

namespace {

// The state letter of each child of this process as /proc shows it ('T' stopped).
std::vector<char> child_states()
{
    std::vector<char> states;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid; children >> pid;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(") ");  // the name may hold blanks
            if (close != std::string::npos && close + 2 < line.size())
                states.push_back(line[close + 2]);
        }
    }
    return states;
}

int tasks_done(int n)
{
    int done = 0;
    for (int i = 0; i < n; i++) done += board->pid[i] != 0;
    return done;
}

}  // namespace

// A held crew computes nothing: every worker is stopped and no task of the pass under way ends
// until it is let go; then the pass ends with every task done once.
TEST_F(ForkedCrew, AHeldCrewComputesNothingUntilItIsLetGo)
{
    forked_crew* crew = forked_crew_start(2, max_tasks, work);
    ASSERT_NE(crew, nullptr);
    board->slow_ms = 20;
    for (int i = 0; i < max_tasks; i++) board->pid[i] = 0;
    ASSERT_TRUE(forked_crew_pass_begin(crew, 20, [] { board->parameter = 7; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    forked_crew_hold(crew, true);
    // a stop reaches a process a moment after it is sent
    std::vector<char> states;
    for (int k = 0; k < 400; k++) {
        states = child_states();
        if (std::count(states.begin(), states.end(), 'T') == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(std::count(states.begin(), states.end(), 'T'), 2)
        << std::string(states.begin(), states.end());
    const int held = tasks_done(20);
    // far longer than the whole pass takes when the workers run
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(tasks_done(20), held);
    EXPECT_LT(held, 20);
    forked_crew_hold(crew, false);
    ASSERT_TRUE(forked_crew_pass_end(crew));
    for (int i = 0; i < 20; i++) {
        EXPECT_NE(board->pid[i], 0) << i;
        EXPECT_EQ(board->seen[i], 7) << i;
    }
    forked_crew_end(crew);
}
