// A crew of worker processes forked once and kept for the passes of a run (the derivative
// passes of a damped least squares run), where forking for every pass would cost more than a
// pass's share of the work: a fork copies the page tables, and each worker then faults in a
// private copy of every page it writes before its first task is done.
//
// Each worker holds its own copy of the program, as it stood when the crew was forked. Before
// each pass the calling process publishes in shared memory what the pass starts from, and each
// worker that takes a task of the pass first brings its copy there (ready()); the workers take
// the pass's tasks from a shared counter, each task computed once, in whichever worker takes it,
// and only as many workers wake as the pass has tasks, while the calling thread waits: its own copy stays as it was, whatever a task does to the worker's. A task's result
// goes to shared memory by its index, so that it must not depend on which worker computed it
// nor on the tasks that worker computed before.
#pragma once

#include <cstdint>
#include <functional>

struct forked_crew;

// What a worker does: ready() before the first task it takes in a pass, task(i) for each task
// it takes (returning the task's state, never 0).
struct forked_crew_work {
    std::function<void()> ready;
    std::function<uint8_t(int)> task;
};

// Forks `workers` processes for passes of up to `max_tasks` tasks (fewer when not all could be
// forked); null when none could be, no shared memory was mapped, or max_tasks is above a million.
forked_crew* forked_crew_start(int workers, int max_tasks, const forked_crew_work& work);

// One pass of n tasks (n <= max_tasks): calls publish() (which writes what the pass starts
// from), then waits while the workers compute the tasks. True when every task was done; false when a worker died: the crew's
// workers are then ended and the crew broken (its later passes return false at once), and the
// tasks' states tell which were done.
bool forked_crew_pass(forked_crew* crew, int n, const std::function<void()>& publish);

// The same in two halves, so that the calling thread can work while the workers compute: begin
// publishes and starts the pass (false: no pass started, as above), end waits for it (false as
// above). A crew ended with a pass under way waits for it first.
bool forked_crew_pass_begin(forked_crew* crew, int n, const std::function<void()>& publish);
bool forked_crew_pass_end(forked_crew* crew);

// The state task i of the last pass ended with, 0 when it was not done.
uint8_t forked_crew_state(const forked_crew* crew, int i);

// Holds the workers where they are (each stopped, using no processor, whether in a task or
// asleep between passes), or lets them go on: while the user is asked whether to stop the run
// that the crew serves, its pass under way waits for the answer.
void forked_crew_hold(forked_crew* crew, bool hold);

// The workers the crew computes with (0 once broken).
int forked_crew_workers(const forked_crew* crew);

// Ends the workers (after the pass under way, when one is) and frees the crew; null: nothing.
void forked_crew_end(forked_crew* crew);
