// Console front end.
#include "app/console_frontend.h"

#include "app/abort_poll.h"
#include "app/dde_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <ctime>
#include <histedit.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/command_line.h"
#include "app/console_lines.h"
#include "app/command_dialog_window.h"
#include "app/file_chooser.h"
#include "app/menus.h"
#include "app/status_bar.h"
#include "app/history.h"
#include "app/main_loop.h"
#include "app/prefs_store.h"
#include "app/spreadsheet_levels.h"
#include "app/startup.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "lensfile/file_commands.h"
#include "output/sheet_cells.h"
#include "platform/file_dialog.h"
#include "platform/font_dialog.h"
#include "platform/message_box.h"
#include "platform/popup_menu.h"
#include "platform/window_unseen.h"
#include "output/text_window.h"
#include "runtime/arguments.h"
#include "runtime/lists.h"
#include "runtime/message_table.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/name_index.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_calls.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/app.h"

namespace {

constexpr int key_escape = 27;
constexpr long double_press_ms = 1000;  // a second Ctrl-C within this ends the program

std::FILE* input = stdin;
std::FILE* output = stdout;
std::FILE* errors = stderr;
bool input_ended = false;
int exit_requests = 0;
output_sink console_sink;
bool prompts_shown = false;  // the console front end is installed: prompts go to its errors
bool sheets_shown = false;   // its output is installed: a filled sheet is printed

// ---- Signals: the handlers only set these flags ------------------------------------------

volatile std::sig_atomic_t interrupt_pending = 0;  // Ctrl-C not yet taken by anyone
volatile std::sig_atomic_t interrupt_polled = 1;   // the last Ctrl-C was taken by a poll
volatile std::sig_atomic_t exit_signalled = 0;     // SIGTERM, SIGHUP or Ctrl-C twice
volatile std::sig_atomic_t end_signal = 0;         // the SIGTERM or SIGHUP that came
volatile std::sig_atomic_t terminal_resized = 0;   // SIGWINCH while the editor is open
bool interrupt_ended = false;   // Ctrl-C twice ended the program: its status is 128 + SIGINT
bool exit_at_terminal = false;  // the exit that Ctrl-C twice asked for runs, asking there
long last_interrupt_ms = -double_press_ms;  // written by the handler only

long monotonic_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // async-signal-safe
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void on_interrupt(int)
{
    const long now = monotonic_ms();
    // a second press that nothing polled in between: the user wants out
    if (!interrupt_polled && now - last_interrupt_ms < double_press_ms) exit_signalled = 1;
    last_interrupt_ms = now;
    interrupt_polled = 0;
    interrupt_pending = 1;
}

void on_terminate(int sig)
{
    end_signal = sig;
    exit_signalled = 1;
    interrupt_pending = 1;  // a running loop stops at its next poll
}

// A signal the program was started with ignored (nohup, a background job) stays ignored.
void signal_catch(int sig, void (*handler)(int))
{
    struct sigaction sa {
    }, old{};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns so the flags are seen
    sa.sa_handler = handler;
    if (sigaction(sig, &sa, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
}

void signals_install()
{
    signal_catch(SIGINT, on_interrupt);
    signal_catch(SIGTERM, on_terminate);
    signal_catch(SIGHUP, on_terminate);
}

void on_resize(int) { terminal_resized = 1; }

// The console's part of the abort poll: a Ctrl-C (or a signal that ends the program) since
// the last poll, reported as it is taken.
int console_interrupt_taken()
{
    if (!interrupt_pending) return abort_interrupt::none;
    interrupt_pending = 0;
    interrupt_polled = 1;
    if (const char* text = message_text(msg_interrupted)) {
        std::fprintf(errors, "%s\n", text);
        std::fflush(errors);
    }
    if (!end_signal) return abort_interrupt::interrupt;
    // By SIGTERM or SIGHUP nothing waits for an answer, from the stop on: the run that polled
    // ends, and a question it or the exit asks takes the answer for nobody.
    plat_message_box_nobody_answers("the program was told to end");
    return abort_interrupt::ends_program;
}

// ---- Line editing on a terminal ----------------------------------------------------------

EditLine* editor = nullptr;
std::string prompt_line;  // the argument prompt as the editor shows it

const char* editor_prompt(EditLine*)
{
    static std::string shown;
    shown = command_prompt_state > 0 && !prompt_line.empty() ? prompt_line : "VESK> ";
    return shown.c_str();
}

// Waits until a key can be read, or a signal has set its flag: the signals are let in only
// while waiting, so that one arriving just before the wait is not missed. True for a key.
bool wait_for_key()
{
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, sig);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    bool key = false;
    for (;;) {
        if (interrupt_pending || exit_signalled) break;
        if (terminal_resized) {
            terminal_resized = 0;
            el_resize(editor);
        }
        // The exchange server's peers are served while the terminal is waited for.
        std::vector<pollfd> fds = dde_wait_descriptors();
        fds.insert(fds.begin(), pollfd{fileno(input), POLLIN, 0});
        const int wait_ms = dde_wait_timeout_ms();
        const timespec wait{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
        const int r = ppoll(fds.data(), fds.size(), wait_ms < 0 ? nullptr : &wait, &previous);
        if (r > 0 && fds[0].revents) {
            key = true;
            break;
        }
        if (r >= 0) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            dde_serve_ready(std::vector<pollfd>(fds.begin() + 1, fds.end()));
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            continue;
        }
        if (r < 0 && errno != EINTR) break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return key;
}

// Reads one character for the editor; a signal ends the read so that its flag is seen.
int editor_read_char(EditLine*, wchar_t* out)
{
    static std::mbstate_t state{};
    for (;;) {
        if (!wait_for_key()) return -1;
        char byte;
        const ssize_t n = read(fileno(input), &byte, 1);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno != EINTR) return -1;
            continue;
        }
        wchar_t wide;
        const size_t r = std::mbrtowc(&wide, &byte, 1, &state);
        if (r == size_t(-2)) continue;  // more bytes of this character follow
        if (r == size_t(-1)) {
            state = std::mbstate_t{};
            wide = wchar_t(static_cast<unsigned char>(byte));
        }
        *out = wide;
        return 1;
    }
}

// Up and Down walk the program's own history ring: the editor's line is put into the
// command box, the history key runs there, and the box's text becomes the editor's line.
unsigned char editor_history_key(EditLine* e, bool older)
{
    const plat_hwnd box = frame_state.command_box;
    if (!box) return CC_NORM;
    const LineInfo* line = el_line(e);
    const std::string typed(line->buffer, size_t(line->lastchar - line->buffer));
    // the editor moves and deletes by characters, which may be several bytes each
    const LineInfoW* wide = el_wline(e);
    const int characters = int(wide->lastchar - wide->buffer);
    const int after_cursor = int(wide->lastchar - wide->cursor);
    plat_set_window_text(box, typed.c_str());  // keeps the browsing position
    if (older) history_previous();
    else history_next();
    const std::string shown = command_box_text();
    if (shown == typed) return CC_NORM;
    el_cursor(e, after_cursor);
    el_deletestr(e, characters);
    if (!shown.empty()) el_insertstr(e, shown.c_str());
    return CC_REDISPLAY;
}

unsigned char editor_older(EditLine* e, int) { return editor_history_key(e, true); }
unsigned char editor_newer(EditLine* e, int) { return editor_history_key(e, false); }

void editor_open()
{
    if (editor) return;
    std::setlocale(LC_CTYPE, "");  // the terminal's character set for the editor
    editor = el_init("veskapp", input, errors, errors);
    if (!editor) return;
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_PROMPT, editor_prompt);
    el_set(editor, EL_GETCFN, editor_read_char);
    // the wide form keeps the names as given (the narrow one copies them and never frees)
    el_wset(editor, EL_ADDFN, L"vk-older", L"previous line of the command history", editor_older);
    el_wset(editor, EL_ADDFN, L"vk-newer", L"next line of the command history", editor_newer);
    for (const char* key : {"^[[A", "^[OA", "^P"})
        el_set(editor, EL_BIND, key, "vk-older", nullptr);
    for (const char* key : {"^[[B", "^[OB", "^N"})
        el_set(editor, EL_BIND, key, "vk-newer", nullptr);
    // the editor follows the terminal's width from the next key on; restarted calls, so
    // that a resize interrupts nothing
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_resize;
    sigaction(SIGWINCH, &sa, nullptr);
}

void editor_close()
{
    if (editor) el_end(editor);
    editor = nullptr;
}

// ---- Reading lines -----------------------------------------------------------------------

enum class read_status { line, end, cancel, interrupted };

console_line_reader plain_reader;

read_status read_plain(std::string& line)
{
    for (;;) {
        switch (console_line_read(input, plain_reader, line)) {
        case console_line_status::line: return read_status::line;
        case console_line_status::end: return read_status::end;
        case console_line_status::interrupted: return read_status::interrupted;
        case console_line_status::nul_byte:
            // no command can carry the byte, and cutting the line there would join what
            // follows it to the next line: the line is refused alone
            show_error(msg_input_line_nul, plain_reader.number);
            break;
        }
    }
}

read_status read_edited(std::string& line)
{
    int count = 0;
    const char* text = el_gets(editor, &count);
    if (text && count > 0) {
        line = text;
        return read_status::line;
    }
    if (interrupt_pending || exit_signalled) {
        el_reset(editor);
        std::fputc('\n', errors);
        return read_status::interrupted;
    }
    // Ctrl-D: at an argument prompt it cancels the prompt; at the command prompt it ends
    std::fputc('\n', errors);
    std::fflush(errors);
    return command_prompt_state > 0 ? read_status::cancel : read_status::end;
}

// Presses a key in the command box: Enter takes the box's text, Esc cancels.
void press(int key)
{
    plat_post_message(plat_combo_edit(frame_state.command_box), PLAT_WM_CHAR, plat_wparam(key), 0);
}

// Types a line into the command box and presses Enter on it: the line then takes the same
// road as a typed one (key filter, Enter, pending line or prompt answer).
void type_line(const std::string& line)
{
    const plat_hwnd box = frame_state.command_box;
    if (!box) return;
    set_focus_target(box);
    command_line_set_text(line.c_str());
    press('\r');
}

// ---- Console lines for the spreadsheet: "\show", "\key", "\click", "\dialog" ----------

bool modifiers_held = false;

void release_modifiers()
{
    if (!modifiers_held) return;
    plat_set_key_state(PLAT_VK_SHIFT, false);
    plat_set_key_state(PLAT_VK_CONTROL, false);
    plat_set_key_state(PLAT_VK_MENU, false);
    modifiers_held = false;
}

void show_sheet()
{
    if (sheet_depth == 0) return;
    std::fputs(sheet_render().c_str(), output);
    // a sheet of the catalog preview goes with the preview's list, its marked line flagged
    if (spreadsheet_in_preview())
        for (int k = 0; k < text_windows[OUTPUT_CATALOG_LIST].line_count; ++k)
            if (const char* line = text_window_line(OUTPUT_CATALOG_LIST, k))
                std::fprintf(output, "%c %s\n", k == marked_line ? '>' : ' ', line);
    std::fflush(output);
}

struct key_name {
    const char* name;
    int vk;
};
constexpr key_name key_names[] = {
    {"up", PLAT_VK_UP},
    {"down", PLAT_VK_DOWN},
    {"left", PLAT_VK_LEFT},
    {"right", PLAT_VK_RIGHT},
    {"tab", PLAT_VK_TAB},
    {"pageup", PLAT_VK_PRIOR},
    {"pagedown", PLAT_VK_NEXT},
    {"enter", PLAT_VK_RETURN},
    {"esc", PLAT_VK_ESCAPE},
    {"delete", PLAT_VK_DELETE},
    {"space", ' '},
};

std::string lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One key with its modifiers as the key filter gets it from the keyboard: the key-down
// message into the command box (Enter and Esc without modifiers as the characters that
// typing gives). The modifiers stay down until the queue has been worked off.
bool post_key(const std::string& spec)
{
    std::string rest = lower(spec);
    bool shift = false, ctrl = false, alt = false;
    for (;;) {
        if (rest.rfind("shift+", 0) == 0) {
            shift = true;
            rest.erase(0, 6);
        } else if (rest.rfind("ctrl+", 0) == 0) {
            ctrl = true;
            rest.erase(0, 5);
        } else if (rest.rfind("alt+", 0) == 0) {
            alt = true;
            rest.erase(0, 4);
        } else {
            break;
        }
    }
    int vk = 0;
    for (const key_name& k : key_names)
        if (rest == k.name) vk = k.vk;
    // the function keys F1..F24, and a letter (with a modifier, for the menu keys)
    if (!vk && rest.size() >= 2 && rest[0] == 'f' &&
        std::isdigit(static_cast<unsigned char>(rest[1]))) {
        const int n = std::atoi(rest.c_str() + 1);
        if (n >= 1 && n <= 24 && std::to_string(n) == rest.substr(1)) vk = PLAT_VK_F1 + n - 1;
    }
    if (!vk && rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z' && (ctrl || alt))
        vk = std::toupper(static_cast<unsigned char>(rest[0]));
    if (!vk) return false;
    const plat_hwnd box = plat_combo_edit(frame_state.command_box);
    set_focus_target(frame_state.command_box);
    if (shift) plat_set_key_state(PLAT_VK_SHIFT, true);
    if (ctrl) plat_set_key_state(PLAT_VK_CONTROL, true);
    if (alt) plat_set_key_state(PLAT_VK_MENU, true);
    modifiers_held = shift || ctrl || alt;
    if (!shift && !ctrl && !alt && (vk == PLAT_VK_RETURN || vk == PLAT_VK_ESCAPE))
        plat_post_message(box, PLAT_WM_CHAR, plat_wparam(vk == PLAT_VK_RETURN ? '\r' : 27), 0);
    else plat_post_message(box, alt ? PLAT_WM_SYSKEYDOWN : PLAT_WM_KEYDOWN, plat_wparam(vk), 0);
    return true;
}

// A console line that starts with "\": true when it was one of ours.
bool console_sheet_line(const std::string& line)
{
    const std::size_t space = line.find(' ');
    const std::string word =
        lower(line.substr(1, space == std::string::npos ? std::string::npos : space - 1));
    const std::string args = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "show") {
        if (lower(args) == "status") {
            // the texts the status bar shows now, as the last idle turn made them
            std::fprintf(output, "%s\n", status_bar_line().c_str());
            std::fflush(output);
            return true;
        }
        show_sheet();
        return true;
    }
    if (word == "key") {
        std::size_t at = 0;
        while (at < args.size()) {
            const std::size_t end = std::min(args.find(' ', at), args.size());
            const std::string name = args.substr(at, end - at);
            at = end + 1;
            if (name.empty()) continue;
            if (!post_key(name)) {
                std::fprintf(errors, "\\key: %s is not a key\n", name.c_str());
                std::fflush(errors);
            }
            if (modifiers_held) break;  // the modifiers must stay down for this key alone
        }
        return true;
    }
    if (word == "click") {
        int row = -1, column = -1;
        char how[16] = {};
        const int n = std::sscanf(args.c_str(), "%d %d %15s", &row, &column, how);
        if (n < 2) {
            std::fputs("\\click ROW COLUMN [shift|ctrl|right]\n", errors);
            std::fflush(errors);
            return true;
        }
        const std::string h = lower(how);
        sheet_click_at(row, column, (h == "shift" || h == "ctrl") ? 1 : 0, h == "right");
        // a message of no meaning gives the main loop its turn for what the click asked
        plat_post_message(frame_state.command_box, PLAT_WM_NULL, 0, 0);
        return true;
    }
    if (word == "menu") {
        // the labels from the menu bar down; a label with blanks is given in double quotes
        std::vector<std::string> labels;
        for (std::size_t at = 0; at < args.size();) {
            if (args[at] == ' ') {
                ++at;
                continue;
            }
            const bool quoted = args[at] == '"';
            const std::size_t start = quoted ? at + 1 : at;
            const std::size_t end = std::min(args.find(quoted ? '"' : ' ', start), args.size());
            labels.push_back(args.substr(start, end - start));
            at = end + 1;
        }
        if (!menu_click(labels)) {
            std::fprintf(errors, "\\menu: %s is no menu item that can be chosen\n", args.c_str());
            std::fflush(errors);
        }
        // a message of no meaning gives the main loop its turn for the queued line
        plat_post_message(frame_state.command_box, PLAT_WM_NULL, 0, 0);
        return true;
    }
    if (word == "dialog") {
        dispatcher.dialog_request = 1;
        type_line(args);
        return true;
    }
    return false;
}

// The end of input or an exit request: a prompt is cancelled, then the program quits.
bool end_of_input()
{
    input_ended = true;
    // told to end (SIGTERM, SIGHUP, Ctrl-C twice): the exit's questions do not wait
    if (exit_signalled) plat_message_box_nobody_answers("the program was told to end");
    // ended by a signal: what the exit's question does not save goes to a recovery copy
    if (end_signal) exit_lens_keep_recovery(true);
    file_chooser_withdraw();
    if (command_prompt_state > 0) press(key_escape);
    else plat_post_quit_message(0);
    return true;
}

// Told to end. By SIGTERM or SIGHUP nothing waits for an answer. By Ctrl-C twice (a reflex
// when a long run seems stuck) the program ends through the exit too, with the status of an
// interrupt; at a terminal the exit's questions are asked there, and a cancel keeps the
// program running. Either way a changed lens whose question nobody could answer goes to a
// recovery copy.
bool told_to_end()
{
    if (!end_signal) interrupt_ended = true;
    exit_lens_keep_recovery(true);
    if (end_signal || !editor) return end_of_input();
    interrupt_pending = 0;  // the press that ended the program stops nothing of the exit
    if (command_prompt_state > 0) {
        press(key_escape);  // the exit follows once the prompt has gone
        return true;
    }
    exit_signalled = 0;
    exit_at_terminal = true;
    plat_post_quit_message(0);
    return true;
}

// The exit that Ctrl-C asked for was refused (cancelled at its question, or a save failed):
// the run goes on as before the presses.
void exit_refused_at_terminal()
{
    exit_at_terminal = false;
    interrupt_ended = false;
    exit_lens_keep_recovery(false);
}

// Turns of the main loop given in a row before the next line (console_idle).
int loop_turns_given = 0;

// Without a terminal the lines after a prompt are the script's own: a line that the prompt
// could not take as its answer is given back and runs as the next command.
std::string answer_line;  // the last line read as a prompt's answer
std::string given_back;   // the line to run before the next one is read

bool give_back_answer()
{
    if (editor || isatty(fileno(input)) || answer_line.empty()) return false;
    given_back = answer_line;
    answer_line.clear();
    return true;
}

// The message queue is empty: take the next line of input.
bool console_idle()
{
    if (!frame_state.command_box) return false;
    // What the last line left for the main loop (a queued command line, a pending action)
    // runs before the next line is read: a message of no meaning gives the loop its turn, as
    // the paints of a display (which no one sees here) would have. Not while a command runs
    // (its prompts wait for the next line), and a few turns at most.
    if (!command_executing && (pending_line || pending_action) && ++loop_turns_given <= 8) {
        plat_post_message(frame_state.command_box, PLAT_WM_NULL, 0, 0);
        return true;
    }
    loop_turns_given = 0;
    if (exit_at_terminal && frame_alive) exit_refused_at_terminal();
    if (exit_signalled && !input_ended) return told_to_end();
    if (input_ended) {
        // after the end of input only the exit can follow; a prompt is cancelled
        if (command_prompt_state > 0) {
            press(key_escape);
            return true;
        }
        if (++exit_requests > 3) frame_alive = 0;  // the exit was refused: end all the same
        return false;
    }
    // a Ctrl-C typed while nothing polled has found nothing to stop
    interrupt_pending = 0;
    release_modifiers();
    std::string line;
    for (;;) {
        line.clear();
        read_status got = read_status::line;
        if (!given_back.empty()) line.swap(given_back);
        else got = editor ? read_edited(line) : read_plain(line);
        if (exit_signalled) return told_to_end();
        if (got == read_status::end) return end_of_input();
        if (got == read_status::interrupted) {
            interrupt_pending = 0;
            // Ctrl-C at a prompt cancels it; at the command prompt it offers the exit
            if (command_prompt_state > 0) {
                press(key_escape);
                return true;
            }
            if (editor)
                if (const char* text = message_text(msg_interrupt_again))
                    std::fprintf(errors, "%s\n", text);
            continue;
        }
        if (got == read_status::cancel) {
            press(key_escape);
            return true;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // an open command dialog takes the lines until it is closed
        if (command_dialog_console_line(line)) return true;
        // a line of a single "." is the console's Esc
        if (line == ".") {
            if (command_prompt_state > 0) {
                if (!editor) {
                    std::fputs(".\n", errors);  // shown after the prompt, as typed
                    std::fflush(errors);
                }
                press(key_escape);
                return true;
            }
            continue;
        }
        if (!line.empty()) break;
        // an empty line at a prompt takes the default text shown in the box
        if (command_prompt_state > 0) {
            if (!editor) {
                std::fputc('\n', errors);
                std::fflush(errors);
            }
            set_focus_target(frame_state.command_box);
            press('\r');
            return true;
        }
    }
    if (command_prompt_state > 0) answer_line = line;
    else answer_line.clear();
    // a prompt's answer read from a file or pipe is shown after the prompt, as typing would
    if (command_prompt_state > 0 && !editor && !isatty(fileno(input))) {
        std::fprintf(errors, "%s\n", line.c_str());
        std::fflush(errors);
    }
    if (line[0] == '\\' && console_sheet_line(line)) return true;
    // the command line holds HISTORY_LINE - 1 characters: the rest of a longer line would be
    // dropped, and what ran would be another line (an expression cut short, a block unclosed)
    if (command_prompt_state <= 0 && line.size() >= size_t(HISTORY_LINE)) {
        show_error(msg_input_line_too_long, int(line.size()), HISTORY_LINE - 1);
        return true;
    }
    type_line(line);
    return true;
}

void message_to_stderr(int, const char* text)
{
    if (!text) return;
    std::fputs(text, errors);
    if (!*text || text[std::strlen(text) - 1] != '\n') std::fputc('\n', errors);
    std::fflush(errors);
}

// The prompt, with the choices of its value list (the console's list window) before it and
// the default text that Enter takes in brackets. On a terminal the editor shows the prompt
// and the preselected choice is marked with a star.
void prompt_to_stderr(const char* text, const char* default_text)
{
    const std::string given = default_text ? default_text : "";
    if (current_list_count > 0) {
        // the item the default stands for, as the list window preselects it
        int preselected = -1;
        if (!given.empty()) list_match_word(given.c_str(), &preselected);
        std::string choices;
        const int first =
            list_item_names.size() && list_item_names[0] && list_item_names[0][0] == '@' ? 1 : 0;
        for (int i = first; i < current_list_count && i < int(list_item_names.size()); ++i) {
            const char* value =
                i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
            const char* name = list_item_names[size_t(i)];
            if ((value && value[0] == '$') || !name) continue;
            if (!choices.empty()) choices += ", ";
            if (editor && i == preselected) choices += '*';
            choices += name;
        }
        std::fprintf(errors, "(%s)\n", choices.c_str());
    }
    std::string shown = text ? text : "";
    if (!given.empty()) shown += " [" + given + "]";
    shown += ": ";
    if (editor) prompt_line = shown;
    else std::fputs(shown.c_str(), errors);
    std::fflush(errors);
}

}  // namespace

void console_frontend_install(std::FILE* in, std::FILE* out, std::FILE* err)
{
    input = in;
    output = out;
    errors = err;
    input_ended = false;
    exit_requests = 0;
    plain_reader = console_line_reader{};
    plat_message_box_nobody_answers(nullptr);
    abort_stop_ends_program = false;
    // no one sees the windows: nothing is painted until something reads their pixels
    plat_set_windows_unseen(true);
    interrupt_pending = 0;
    exit_signalled = 0;
    end_signal = 0;
    interrupt_ended = false;
    exit_at_terminal = false;
    exit_lens_keep_recovery(false);
    signals_install();
    plat_set_idle_hook(console_idle);
    answer_line.clear();
    given_back.clear();
    fill_given(argument_prompt_service, {.answer_unusable = give_back_answer});
    fill_given(message_output_service, {.message_window = message_to_stderr});
    prompts_shown = true;
    // an open command dialog shows its controls on the error stream
    command_dialog_stream = err;
    // a chooser lists its items on the error stream and takes the next input line
    plat_file_dialog_console_streams(in, err);
    plat_font_dialog_console_streams(in, err);
    plat_set_popup_menu_policy(
        [](plat_hmenu menu, void*) { return plat_popup_menu_console(menu, input, errors); },
        nullptr);
}

void console_output_install()
{
    // the window layer may have been reset since the front end was installed
    plat_set_idle_hook(console_idle);
    plat_set_windows_unseen(true);
    // the abort poll also sees Ctrl-C (installed after the program's hooks)
    abort_poll_set_interrupt_source(console_interrupt_taken);
    abort_poll_install();
    console_sink = output_sink{};
    text_window_fill_sink(console_sink);
    spreadsheet_fill_sink(console_sink);
    // the typed line being run, for its echo before the first output
    console_sink.running_command_line = frame_output_sink.running_command_line;
    console_sink.add_line = [](int slot, int bytes, const char* line,
                               const unsigned char* attributes) {
        text_window_add_line(slot, bytes, line, attributes);
        if ((slot == OUTPUT_TEXT_1 || slot == OUTPUT_TEXT_2) && line) {
            std::fputs(line, output);
            std::fputc('\n', output);
            std::fflush(output);
        }
    };
    output_set_sink(&console_sink);
    sheets_shown = true;
    if (isatty(fileno(input)) && isatty(fileno(errors))) {
        editor_open();
        std::fprintf(errors, "%s %s - help for help, . cancels a prompt\n", product_name,
                     program_version);
        std::fflush(errors);
    }
}

void console_frontend_close() { editor_close(); }

int console_end_signal() { return end_signal ? int(end_signal) : interrupt_ended ? SIGINT : 0; }

void console_prompt_show(const char* text, const char* default_text)
{
    if (prompts_shown) prompt_to_stderr(text, default_text);
}

void console_sheet_filled()
{
    if (sheets_shown) show_sheet();
}
