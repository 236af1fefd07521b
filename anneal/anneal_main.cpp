// The background annealing program: it receives its commands as messages on its standard
// input, answers with text messages on its standard output, reads the lens from a lens file,
// anneals on a run thread and stores each solution as a lens file next to the input lens. It
// shows its progress in a small window of its own and runs at idle priority.
//
// Threads: the GUI thread (start-up, then the window), the command thread (reads messages),
// the run thread (the engine). The run state is the engine's, under its one lock; each reply
// is written whole under a second lock. Window calls stay on the GUI thread: the other two
// leave the texts of the status lines in a model that the GUI thread shows.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "anneal/anneal_protocol.h"
#include "anneal/asa_status.h"
#include "app/program_services.h"
#include "app/startup.h"
#include "lens/lens_data.h"
#include "lens/optimisation_services.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "optim/asa_engine.h"
#include "platform/anneal_status_window.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "runtime/message_table.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/startup.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"

namespace {

constexpr int exit_failure = 1;
constexpr const char* stopped_line = "Filename: [none] (ASA stopped)";

int command_fd = -1, reply_fd = -1;
std::mutex send_lock;
std::thread run_thread;
std::atomic<bool> refresh{false};

// The status lines the GUI thread shows.
struct status_model {
    std::mutex lock;
    asa_status_view view;
    bool changed = false;
} model;

void model_set(const asa_status_view& v)
{
    std::lock_guard<std::mutex> g(model.lock);
    for (int k = 0; k < 9; k++)
        if (v.set[k]) {
            model.view.line[k] = v.line[k];
            model.view.set[k] = true;
        }
    if (v.progress_set) {
        model.view.progress = v.progress;
        model.view.progress_set = true;
    }
    model.changed = true;
}

void set_file_line(const char* text)
{
    asa_status_view v;
    v.line[0] = text;
    v.set[0] = true;
    model_set(v);
}

void model_show()
{
    asa_status_view v;
    {
        std::lock_guard<std::mutex> g(model.lock);
        if (!model.changed) return;
        v = model.view;
        model.view = asa_status_view{};
        model.changed = false;
    }
    for (int k = 0; k < 9; k++)
        if (v.set[k]) anneal_status_set_line(k, v.line[k].c_str());
    if (v.progress_set) anneal_status_set_progress(v.progress);
}

void send_text(const char* text)
{
    std::lock_guard<std::mutex> g(send_lock);
    anneal_send_text(reply_fd, text);
}

void send_word(int32_t word)
{
    std::lock_guard<std::mutex> g(send_lock);
    anneal_send_word(reply_fd, word);
}

[[noreturn]] void end_program(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

[[noreturn]] void communication_error()
{
    plat_message_box("ASA", "Communication error.\nTerminating ASA program.", PLAT_MB_OK);
    end_program(exit_failure);
}

void status_update()
{
    asa_status_view v;
    asa_status_format(asa_get_state(), v);
    model_set(v);
    refresh = false;
}

void run_body()
{
    if (asa_get_state() == asa_state::stopped) {
        set_file_line(stopped_line);
        return;
    }
    do {
        if (asa_get_state() == asa_state::initialise) {
            asa.version++;
            status_update();
        }
        auto last = std::chrono::steady_clock::now();
        while (asa_get_state() != asa_state::finished && asa_get_state() != asa_state::stopped) {
            asa_run_steps();
            const auto now = std::chrono::steady_clock::now();
            if (now - last >= std::chrono::seconds(1)) {
                last = now;
                refresh = true;
            }
            if (refresh) status_update();
        }
        status_update();
        if (asa_get_state() == asa_state::finished) {
            asa_store_solution();
            asa_transition(asa_state::finished, asa.runs == 0 || asa.version < asa.runs
                                                    ? asa_state::initialise
                                                    : asa_state::stopped);
        }
    } while (asa_get_state() != asa_state::stopped);
    set_file_line(stopped_line);
}

// The text of a failed lens-file call: the formatted message, else "Unknown error.".
std::string failure_text(int r)
{
    if (r == result_message_in_buffer) return std::string(message_buffer) + "\n";
    if (r < 0) {
        const char* t = message_text(r);
        if (t && t[0]) return std::string(t) + "\n";
    }
    return "Unknown error.\n";
}

void start_run()
{
    unsigned char payload[anneal_start_payload];
    if (!anneal_read_all(command_fd, payload, sizeof payload)) communication_error();
    if (asa_get_state() != asa_state::stopped) {
        send_text("Can't start ASA run; ASA is already running.\n");
        return;
    }
    // the last run's thread ends at its next step after a stop; the lens is then free
    if (run_thread.joinable()) run_thread.join();
    // a name without its NUL is taken as its first 255 characters
    std::string name;
    anneal_get_text(payload, name);
    asa.base_name = name;
    asa.s = anneal_get_double(payload + anneal_text_block);
    asa.tol = anneal_get_double(payload + anneal_text_block + 8);
    asa.runs = anneal_get_word(payload + anneal_text_block + 16);
    asa.version = 0;
    asa_reseed();
    int r = lens_file_open_read(name.c_str());
    if (r != 0) {
        send_text(("Error opening lens file " + name + ":\n").c_str());
        send_text(failure_text(r).c_str());
        return;
    }
    lens_file_close_read();
    r = read_lens_file_named(name.c_str(), nullptr);
    if (r != 0) {
        send_text("Error loading lens:\n");
        send_text(failure_text(r).c_str());
        return;
    }
    if (!variable_table || variable_last < 0) {
        send_text("anneal: error -- no variables defined.\n");
        return;
    }
    if (!operand_table || oprmax == 0) {
        send_text("anneal: error -- no operands defined.\n");
        return;
    }
    if (asa_curvature_before_stop(false)) {
        send_text("Warning: some curvature variables are in front of the aperture stop.\n");
        send_text("         Reconfiguration with a floating stop is recommended.\n");
    }
    asa_set_state(asa_state::initialise);
    run_thread = std::thread(run_body);
}

// One command; false when the program is to end.
void command_thread()
{
    for (;;) {
        int32_t word = 0;
        if (!anneal_read_word(command_fd, word)) communication_error();
        switch (word) {
        case anneal_word::start: start_run(); break;
        case anneal_word::quit: send_word(anneal_word::ended); end_program(0);
        case anneal_word::stop:
            if (asa_get_state() == asa_state::stopped) {
                send_text("ASA is not running.\n");
            } else {
                asa_set_state(asa_state::stopped);
                set_file_line(stopped_line);
                send_text("Stopping ASA run.\n");
            }
            break;
        case anneal_word::text: {
            unsigned char block[anneal_text_block];
            if (!anneal_read_all(command_fd, block, sizeof block)) communication_error();
            break;
        }
        default: {
            char text[96];
            std::snprintf(text, sizeof text, "Communication error %d.\nTerminating ASA program",
                          static_cast<int>(word));
            plat_message_box("ASA", text, PLAT_MB_OK);
            send_word(anneal_word::ended);
            end_program(exit_failure);
        }
        }
    }
}

[[noreturn]] void startup_failed(const char* text)
{
    plat_message_box("ASA", text, PLAT_MB_OK | PLAT_MB_TASKMODAL);
    send_word(anneal_word::ended);
    end_program(exit_failure);
}

// The protocol keeps the process's standard input and output; everything else that the
// shared code would read or print goes to /dev/null and the error stream instead.
void take_standard_handles()
{
    command_fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    reply_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (command_fd < 0 || reply_fd < 0) end_program(exit_failure);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::close(null_fd);
    }
    ::dup2(2, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    bool verbose = false;
    std::string command_line;
    for (int k = 1; k < argc; k++) {
        if (std::strstr(argv[k], "verbose")) verbose = true;
        if (k > 1) command_line += ' ';
        command_line += argv[k];
    }
    take_standard_handles();
    asa.verbose = verbose ? 1 : 0;
    fill_given(asa_service, {.print = send_text, .write_lens_file = [](const char* name) {
                                 return write_lens_file_named(name, nullptr);
                             }});

    // the shared start-up without a frame window
    std::snprintf(root_dir, sizeof root_dir, "%s", plat_program_dir().c_str());
    std::string data = std::string(root_dir) + "/private";
    if (const char* given = std::getenv("VKDATA"); given && given[0]) data = given;
    std::snprintf(data_dir, sizeof data_dir, "%s", data.c_str());
    program_title = "ASA";
    program_services_install();
    fill_given(asa_service, {.print = send_text});
    // every question of the shared code is answered no
    plat_set_message_box_policy(
        [](const char*, const char* text, int style, void*) -> int {
            std::fprintf(stderr, "%s\n", text ? text : "");
            const int buttons = style & PLAT_MB_BUTTONS;
            return buttons == PLAT_MB_YESNO || buttons == PLAT_MB_YESNOCANCEL ? PLAT_IDNO
                   : buttons == PLAT_MB_OK                                    ? PLAT_IDOK
                                                                              : PLAT_IDCANCEL;
        },
        nullptr);
    std::thread commands;
    if (runtime_startup(command_line.c_str(), nullptr, 0) != 0)
        startup_failed("Initialization error 2.");
    if (app_initialise(1, argc, argv) != 0) startup_failed("Initialization error 3.");
    preference_set_flag(PREF_OUTPUT_TEXT, 0);
    // nobody is there to answer: every question of the shared code is cancelled
    fill_given(message_output_service,
               {.question_box = [](int, const char*) { return result_silent_abort; }});

    static const char* const texts[] = {
        "Filename: [none]", "Version:", "Lowest RMS error:", "# iterations:", "beta:",
        "boost:",           "fBar:",    "sigmaF:",           "aBar:"};
    plat_logfont lf;
    const bool font = asa_fixed_font(lf);
    anneal_status_create(
        {"anneal", "ASA application", verbose ? 9 : 4, texts, 100, 100, font ? &lf : nullptr, 0});
    anneal_status_show();
    ::setpriority(PRIO_PROCESS, 0, 19);
    commands = std::thread(command_thread);
    commands.detach();
    // the window: its messages, the lines the other threads left, and the close box
    for (;;) {
        plat_msg msg;
        while (plat_peek_message(&msg, 0, 0, 0, PLAT_PM_REMOVE)) {
            plat_translate_message(&msg);
            plat_dispatch_message(&msg);
        }
        model_show();
        if (anneal_status_close_requested()) {
            send_word(anneal_word::ended);
            end_program(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
