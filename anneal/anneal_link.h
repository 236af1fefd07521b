// The main program's side of the link to the background annealing program: starting it with
// two pipes, the reader thread that receives its messages, the commands that drive it, and the
// in-process annealing run.
#pragma once

#include <string>
#include <vector>

// The condition flag that is set while the background program is connected.
constexpr int flag_anneal_connected = 56;

// Starts the program of argv (argv[0] a path) as the background program with its standard
// input and output on two pipes; the main program's own standard handles are not touched.
// 0 or a message number.
int anneal_link_start(const std::vector<std::string>& argv);
// The background program: the root directory's "anneal", with "-verbose" when asked.
std::vector<std::string> anneal_link_default_command(bool verbose);
// True while connected (the link flag).
bool anneal_link_up();
// Process id of the child (0 when none).
int anneal_link_child();

// Sends the start message for this lens file (normalised and checked for room) and number of
// runs; 0 or a message number.
int anneal_link_run(const std::string& name, int runs);
// Stop (word 3) and quit (word 2): 0, or -3633 without a link or when the write fails.
int anneal_link_stop();
int anneal_link_quit();

// Hands what the reader thread received to this (the GUI) thread: prints the texts, shows the
// reports of a closed link and takes the link down then. True when anything was handled.
bool anneal_link_poll();
// Waits up to ms milliseconds for the reader thread to receive something, then polls.
bool anneal_link_wait(int ms);
// The last report of a closed link (for the status line and tests); empty when none.
const std::string& anneal_link_last_report();

// The lens file name the background run receives: '/' paths, relative ones joined to the
// current directory, ".len" or ".vkl" appended when the name does not end in either.
std::string anneal_normalise_name(const std::string& name, const std::string& directory,
                                  bool vkl_extension);
// True when a file title leaves room for the version digits of `runs` solutions on a file
// system whose names have at most name_max characters.
bool anneal_name_has_room(const std::string& path, int runs);
// The file system's name length limit for a path. A test seam, not a service: the program
// keeps the default, a test puts a short limit here.
extern long (*anneal_name_max)(const std::string& directory);
