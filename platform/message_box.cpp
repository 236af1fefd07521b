#include "platform/message_box.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

plat_message_box_policy current_policy = nullptr;
void* current_user = nullptr;
const char* nobody_answers = nullptr;  // why nobody can answer, when a terminal still could
bool taken_for_nobody = false;         // the last box's answer was the one for nobody

// The answers of a button set in button order.
int buttons_of(int style, int out[3])
{
    switch (style & PLAT_MB_BUTTONS) {
    case PLAT_MB_OKCANCEL:
        out[0] = PLAT_IDOK;
        out[1] = PLAT_IDCANCEL;
        return 2;
    case PLAT_MB_YESNOCANCEL:
        out[0] = PLAT_IDYES;
        out[1] = PLAT_IDNO;
        out[2] = PLAT_IDCANCEL;
        return 3;
    case PLAT_MB_YESNO:
        out[0] = PLAT_IDYES;
        out[1] = PLAT_IDNO;
        return 2;
    default: out[0] = PLAT_IDOK; return 1;
    }
}

// Whether a reply names a button: a beginning of its word ("y", "ye", "yes"), any case.
bool reply_names(const std::string& reply, const char* word)
{
    if (reply.empty() || reply.size() > std::strlen(word)) return false;
    for (std::size_t i = 0; i < reply.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(reply[i])) != word[i]) return false;
    return true;
}

void report_taken(int answer, const char* why)
{
    taken_for_nobody = true;
    std::fprintf(stderr, "The answer taken is %s: %s.\n", plat_message_box_answer_word(answer),
                 why);
    std::fflush(stderr);
}

// Console policy: the box goes to standard error; a question is answered on the terminal
// when there is one, by a button's word or its beginning. Only an explicit answer there writes
// a file: Enter gives the default answer, the one for nobody, which is the default button
// unless that writes a file. The end of input and a run without a terminal take the default
// answer too, and the program says which answer it took.
int console_policy(const char* caption, const char* text, int style, void*)
{
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    int buttons[3];
    const int n = buttons_of(style, buttons);
    const int fallback = plat_message_box_default_answer(style);
    if (n < 2) return fallback;
    if (!isatty(STDIN_FILENO) || nobody_answers) {
        report_taken(fallback, nobody_answers
                                   ? nobody_answers
                                   : "standard input is not a terminal, nobody can answer");
        return fallback;
    }
    for (;;) {
        std::fprintf(stderr, "(");
        for (int i = 0; i < n; ++i)
            std::fprintf(stderr, "%s%s", i ? "/" : "", plat_message_box_answer_word(buttons[i]));
        std::fprintf(stderr, ") [%s] ", plat_message_box_answer_word(fallback));
        std::fflush(stderr);
        char line[64];
        errno = 0;
        if (!std::fgets(line, sizeof line, stdin)) {
            // Ctrl-D, a terminal that has gone or Ctrl-C: the next reader starts afresh
            const bool interrupted = errno == EINTR;
            std::clearerr(stdin);
            std::fputc('\n', stderr);
            report_taken(fallback,
                         interrupted ? "the question was interrupted" : "the input has ended");
            return fallback;
        }
        std::string reply = line;
        if (reply.find('\n') == std::string::npos) {
            // a longer line is no answer: the rest of it is read and dropped
            int c;
            while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
            }
        }
        while (!reply.empty() && std::isspace(static_cast<unsigned char>(reply.back())))
            reply.pop_back();
        const std::size_t first = reply.find_first_not_of(" \t");
        reply = first == std::string::npos ? "" : reply.substr(first);
        if (reply.empty()) return fallback;
        for (int i = 0; i < n; ++i)
            if (reply_names(reply, plat_message_box_answer_word(buttons[i]))) return buttons[i];
    }
}

}  // namespace

void plat_set_message_box_policy(plat_message_box_policy policy, void* user)
{
    current_policy = policy;
    current_user = user;
}

void plat_message_box_nobody_answers(const char* why) { nobody_answers = why; }

bool plat_message_box_taken_for_nobody() { return taken_for_nobody; }

void plat_message_box_note_taken_for_nobody() { taken_for_nobody = true; }

int plat_message_box_default_button(int style)
{
    int buttons[3];
    int n = buttons_of(style, buttons);
    if ((style & PLAT_MB_DEFBUTTON3) && n > 2) return buttons[2];
    return (style & PLAT_MB_DEFBUTTON2) && n > 1 ? buttons[1] : buttons[0];
}

int plat_message_box_default_answer(int style)
{
    int buttons[3];
    int n = buttons_of(style, buttons);
    if ((style & PLAT_MB_UNATTENDED3) && n > 2) return buttons[2];
    if ((style & PLAT_MB_UNATTENDED2) && n > 1) return buttons[1];
    return plat_message_box_default_button(style);
}

const char* plat_message_box_answer_word(int answer)
{
    switch (answer) {
    case PLAT_IDOK: return "ok";
    case PLAT_IDCANCEL: return "cancel";
    case PLAT_IDYES: return "yes";
    case PLAT_IDNO: return "no";
    default: return "";
    }
}

int plat_message_box(const char* caption, const char* text, int style)
{
    if (!caption) caption = "";
    if (!text) text = "";
    plat_message_box_policy policy = current_policy ? current_policy : console_policy;
    taken_for_nobody = false;
    return policy(caption, text, style, current_policy ? current_user : nullptr);
}

namespace {
void (*beep_sound)() = nullptr;
}  // namespace

void plat_set_beep_sound(void (*sound)()) { beep_sound = sound; }

void plat_message_beep()
{
    if (beep_sound) {
        beep_sound();
    } else if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}
