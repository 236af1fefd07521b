// Console front end.
#include "app/console_frontend.h"

#include <cstring>
#include <string>
#include <unistd.h>

#include "app/command_line.h"
#include "app/history.h"
#include "app/window_framework.h"
#include "app/window_show.h"
#include "output/text_window.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"

namespace {

std::FILE* input = stdin;
std::FILE* output = stdout;
std::FILE* errors = stderr;
bool input_ended = false;
int exit_requests = 0;
output_sink console_sink;

// Types a line into the command box and presses Enter on it: the line then takes the same
// road as a typed one (key filter, Enter, pending line or prompt answer).
void type_line(const std::string& line)
{
    const plat_hwnd box = frame_state.command_box;
    if (!box) return;
    set_focus_target(box);
    command_line_set_text(line.c_str());
    plat_post_message(plat_combo_edit(box), PLAT_WM_CHAR, '\r', 0);
}

// The message queue is empty: take the next line of input.
bool console_idle()
{
    if (!frame_state.command_box) return false;
    if (input_ended) {
        // after the end of input only the exit can follow; a prompt is cancelled
        if (command_prompt_state > 0) {
            plat_post_message(plat_combo_edit(frame_state.command_box), PLAT_WM_CHAR, 27, 0);
            return true;
        }
        if (++exit_requests > 3) frame_alive = 0;  // the exit was refused: end all the same
        return false;
    }
    std::string line;
    for (;;) {
        // an empty line queues nothing: the next one is read (a prompt takes it as its answer)
        line.clear();
        char chunk[1024];
        bool got = false;
        while (std::fgets(chunk, sizeof chunk, input)) {
            got = true;
            line += chunk;
            if (!line.empty() && line.back() == '\n') break;
        }
        if (!got) {
            input_ended = true;
            if (command_prompt_state > 0) {
                plat_post_message(plat_combo_edit(frame_state.command_box), PLAT_WM_CHAR, 27, 0);
                return true;
            }
            plat_post_quit_message(0);
            return true;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty() || command_prompt_state != 0) break;
    }
    // a prompt's answer read from a file or pipe is shown after the prompt, as typing would
    if (command_prompt_state > 0 && !isatty(fileno(input))) {
        std::fprintf(errors, "%s\n", line.c_str());
        std::fflush(errors);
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

// The prompt, with the choices of its value list (the console's list window) before it.
void prompt_to_stderr(const char* text)
{
    if (current_list_count > 0) {
        std::string choices;
        const int first =
            list_item_names.size() && list_item_names[0] && list_item_names[0][0] == '@' ? 1 : 0;
        for (int i = first; i < current_list_count && i < int(list_item_names.size()); ++i) {
            const char* value =
                i < int(list_item_values.size()) ? list_item_values[size_t(i)] : nullptr;
            if ((value && value[0] == '$') || !list_item_names[size_t(i)]) continue;
            if (!choices.empty()) choices += ", ";
            choices += list_item_names[size_t(i)];
        }
        std::fprintf(errors, "(%s)\n", choices.c_str());
    }
    std::fprintf(errors, "%s ", text ? text : "");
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
    plat_set_idle_hook(console_idle);
    message_window_hook = message_to_stderr;
    prompt_show_hook = prompt_to_stderr;
}

void console_output_install()
{
    // the window layer may have been reset since the front end was installed
    plat_set_idle_hook(console_idle);
    console_sink = output_sink{};
    text_window_fill_sink(console_sink);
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
}
