/*
 * Runs the annealing program as a child process and talks to it over two pipes. A reader thread
 * turns its replies into queued events, and anneal_link_poll, on the GUI thread, prints the texts
 * and takes the link down when a closing event turns up. Because the link goes down only in a
 * poll, start, run, stop and quit all poll first. The last three only send; replies come back
 * through the queue.
 */
#include "anneal/anneal_link.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "anneal/anneal_protocol.h"
#include "optim/asa_engine.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "platform/message_box.h"
#include "app/startup.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "messages/anneal.h"

extern char** environ;

namespace {

// What the reader thread hands to the GUI thread: a text to print, or the report with which
// the link closed.
struct link_event {
    bool closed = false;
    std::string text;
};

// The lock guards events; the reader otherwise uses only read_fd, which is set before it starts
// and closed after it has been joined.
struct link_state {
    std::atomic<bool> up{false};
    int read_fd = -1, write_fd = -1;
    pid_t child = 0;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<link_event> events;
    std::string last_report;
} lk;

void push_event(link_event e)
{
    {
        std::lock_guard<std::mutex> g(lk.lock);
        lk.events.push_back(std::move(e));
    }
    lk.arrived.notify_all();
}

void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One reply of the background program; false when the link has closed.
bool read_reply()
{
    int32_t word = 0;
    if (!anneal_read_word(lk.read_fd, word)) {
        push_event({true, "Communication error.\nClosing connection to ASA process."});
        return false;
    }
    if (word == 4) {
        std::string text;
        unsigned char block[anneal_text_block];
        if (!anneal_read_all(lk.read_fd, block, sizeof block)) {
            push_event({true, "Communication error.\nClosing connection to ASA process."});
            return false;
        }
        // The whole block has been read by now, so the next word starts in the right place and a
        // block that cannot be unpacked need not close the link.
        if (!anneal_get_text(block, text)) {
            push_event({false, asa_message(msg_anneal_bad_block, nullptr)});
            return true;
        }
        push_event({false, text});
        return true;
    }
    if (word == 2) {
        push_event({true, "Stopped background ASA application."});
        return false;
    }
    push_event({true,
                "Unrecognized data type received from ASA process.\nStopping background ASA "
                "application."});
    return false;
}

void reader_thread()
{
    while (read_reply()) {
    }
}

// Takes the link down after the reader has ended: handles closed, child reaped.
void link_down()
{
    // Joining first keeps the reader from using a closed handle. The wait is short, as queuing the
    // closing event is the reader's last act.
    if (lk.reader.joinable()) lk.reader.join();
    close_fd(lk.read_fd);
    close_fd(lk.write_fd);
    if (lk.child > 0) {
        int status = 0;
        // the child ends by itself after word 2 or a failure; a live one is asked by the quit
        for (int i = 0; i < 200 && ::waitpid(lk.child, &status, WNOHANG) == 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop allows about two seconds. Once it has reaped the child, waitpid gives -1 here
        // rather than 0, so no signal goes to a process number that may be in use again.
        if (::waitpid(lk.child, &status, WNOHANG) == 0) {
            ::kill(lk.child, SIGKILL);
            ::waitpid(lk.child, &status, 0);
        }
    }
    lk.child = 0;
    lk.up = false;
    flag_clear(flag_anneal_connected);
}

constexpr int pref_vkl_extension = 103;

long system_name_max(const std::string& directory)
{
    // pathconf gives -1 on failure and also where there is no fixed limit; 255 stands in for both.
    const long n = ::pathconf(directory.empty() ? "/" : directory.c_str(), _PC_NAME_MAX);
    return n > 0 ? n : 255;
}

// At the end of the program a connected child is asked to quit; its reader ends with the pipe.
void shutdown_at_exit()
{
    if (lk.up && lk.write_fd >= 0) anneal_send_word(lk.write_fd, anneal_word::quit);
    close_fd(lk.write_fd);
    // Destroying lk with a joinable thread would call std::terminate, so the join must happen
    // before the program's static objects go.
    if (lk.reader.joinable()) lk.reader.join();
    close_fd(lk.read_fd);
    if (lk.child > 0) ::waitpid(lk.child, nullptr, 0);
    lk.child = 0;
    lk.up = false;
}

}  // namespace

long (*anneal_name_max)(const std::string& directory) = system_name_max;

std::vector<std::string> anneal_link_default_command(bool verbose)
{
    std::vector<std::string> argv{std::string(root_dir) + "/anneal"};
    if (verbose) argv.push_back("-verbose");
    return argv;
}

int anneal_link_start(const std::vector<std::string>& argv)
{
    // This joins the reader of a link that has closed; assigning a new thread over a joinable one
    // would end the program.
    anneal_link_poll();
    if (lk.up) {
        return msg_anneal_already_started;
    }
    // a write to a child that has gone must fail, not end this program
    ::signal(SIGPIPE, SIG_IGN);
    static const bool registered = std::atexit(shutdown_at_exit) == 0;
    (void)registered;
    int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1};  // child's output, child's input
    // Close-on-exec keeps the raw pipe ends out of the child, while the copies on 0 and 1 stay
    // open. A child holding the write end of its own input would never see end of file.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0) {
        for (int fd : {out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1]})
            if (fd >= 0) ::close(fd);
        return msg_anneal_no_pipes;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = argv.empty() ? -1
                                : ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                                args.data(), environ);
    // The child's ends are then closed on this side too; otherwise the reader would get no end of
    // file when the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(in_pipe[0]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(in_pipe[1]);
        return msg_anneal_not_started;
    }
    lk.child = pid;
    lk.read_fd = out_pipe[0];
    lk.write_fd = in_pipe[1];
    lk.last_report.clear();
    lk.up = true;
    lk.reader = std::thread(reader_thread);
    flag_set(flag_anneal_connected);
    return 0;
}

bool anneal_link_up() { return lk.up; }
int anneal_link_child() { return lk.child; }

bool anneal_link_poll()
{
    std::deque<link_event> events;
    {
        // Taking the whole queue in one swap lets the reader go on adding events while texts are
        // printed or the box is open.
        std::lock_guard<std::mutex> g(lk.lock);
        events.swap(lk.events);
    }
    for (const link_event& e : events) {
        if (!e.closed) {
            asa_print(e.text.c_str());
            continue;
        }
        lk.last_report = e.text;
        link_down();
        plat_message_box(program_title, e.text.c_str(), PLAT_MB_OK);
    }
    return !events.empty();
}

bool anneal_link_wait(int ms)
{
    {
        std::unique_lock<std::mutex> g(lk.lock);
        // The condition also catches events queued before the call, whose notification is already
        // past.
        lk.arrived.wait_for(g, std::chrono::milliseconds(ms), [] { return !lk.events.empty(); });
    }
    return anneal_link_poll();
}

const std::string& anneal_link_last_report() { return lk.last_report; }

std::string anneal_normalise_name(const std::string& name, const std::string& directory,
                                  bool vkl_extension)
{
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        std::string dir = directory;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        path = dir + "/" + path;
    }
    auto ends = [&](const char* ext) {
        return path.size() >= 4 && path.compare(path.size() - 4, 4, ext) == 0;
    };
    // Either ending is accepted whatever the flag: b.vkl stays as it is, while a in /tmp becomes
    // /tmp/a.len, or /tmp/a.vkl with vkl_extension set.
    if (name.size() < 4 || !(ends(".len") || ends(".vkl"))) path += vkl_extension ? ".vkl" : ".len";
    return path;
}

bool anneal_name_has_room(const std::string& path, int runs)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
    const long max = anneal_name_max(dir);
    // A limit above 12 skips the check. At a limit of 12, a title of 11 characters, extension
    // included, passes with 10 runs and is refused with 11.
    if (max > 12) return true;
    const long title =
        static_cast<long>(path.size() - (slash == std::string::npos ? 0 : slash + 1));
    return !(title == max || (title == max - 1 && runs > 10) || (title == max - 2 && runs > 100) ||
             (title == max - 3 && runs > 1000));
}

int anneal_link_run(const std::string& name, int runs)
{
    anneal_link_poll();
    if (!lk.up) {
        return msg_anneal_not_connected;
    }
    const char* dir = preference_text(PREF_CURRENT_DIRECTORY);
    const std::string path =
        anneal_normalise_name(name, dir ? dir : ".", preference_flag(pref_vkl_extension) != 0);
    if (!anneal_name_has_room(path, runs)) {
        return msg_solution_name_no_room;
    }
    const opt_conditions_record* o = lens.opt_conditions;
    const double rate = o && o->opar > 0.0 ? o->opar : 0.01;
    const double tol = o && o->opat > 0.0 ? o->opat : 0.01;
    if (!anneal_send_start(lk.write_fd, path.c_str(), rate, tol, runs))
        return msg_anneal_not_connected;
    return 0;
}

int anneal_link_stop()
{
    anneal_link_poll();
    return lk.up && anneal_send_word(lk.write_fd, anneal_word::stop) ? 0 : msg_anneal_not_connected;
}

int anneal_link_quit()
{
    // This only asks for the end; the handles stay open until the reader has queued its closing
    // event and a later poll takes the link down.
    anneal_link_poll();
    return lk.up && anneal_send_word(lk.write_fd, anneal_word::quit) ? 0 : msg_anneal_not_connected;
}
