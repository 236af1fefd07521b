// The abort poll: the one function that long computations call (through the run time's
// poll_abort_key) to offer the user a stop. It answers -9999 when a stop was asked since the
// last poll: the release of Esc in the message queue (the window front ends) or an interrupt
// of the console (Ctrl-C, and the signals that end the program). On a display it also keeps
// the program alive while a command runs: what the screen exposes is repainted, what the
// command has drawn and printed is shown, the pointer and the message line say that the
// program is busy, and Esc is taken; other input (keys typed ahead, the mouse, the window
// manager, the close button) waits until the command has ended.
//
// Only the thread and the process that installed it poll: a computation's helper threads
// and forked workers get 0 and touch neither the windows nor the display.
#pragma once

// The poll itself: 0, or -9999 for a stop.
int abort_poll();

// Makes abort_poll the run time's poll_abort_key, owned by the calling thread and process.
void abort_poll_install();

// What an interrupt source answers: nothing came since its last call, an interrupt (Ctrl-C),
// or a signal that ends the program (after which every stop ends its run without a question).
namespace abort_interrupt {
enum : int { none = 0, interrupt = 1, ends_program = 2 };
}
// The front end's part: a function that answers what came since its last call (and reports
// it); null for none.
void abort_poll_set_interrupt_source(int (*source)());

// A command line begins and ends in the main loop: the busy state is shown once the command
// has run a while, and taken down at its end; the drawing areas whose paints waited are
// painted. When Esc stopped some of its work, the end says so in the text window and on the
// message line.
void abort_poll_command_begin();
void abort_poll_command_end();
// Whether Esc has stopped work of the command line that runs now, and the graphic window whose
// window command it stopped (0 none).
bool abort_poll_esc_stopped();
int abort_poll_stopped_window();

// Whether the message line shows the busy text now, and whether a command line of the main
// loop runs (for tests, from any thread).
bool abort_poll_busy_shown();
bool abort_poll_command_running();
