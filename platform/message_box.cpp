#include "platform/message_box.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

plat_message_box_policy current_policy = nullptr;
void* current_user = nullptr;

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

const char* button_word(int answer)
{
    switch (answer) {
    case PLAT_IDOK: return "ok";
    case PLAT_IDCANCEL: return "cancel";
    case PLAT_IDYES: return "yes";
    case PLAT_IDNO: return "no";
    default: return "";
    }
}

// Console policy: the box goes to standard error; a question is answered on the terminal
// when there is one (first letter of a button word), else by the default button.
int console_policy(const char* caption, const char* text, int style, void*)
{
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    int buttons[3];
    int n = buttons_of(style, buttons);
    int answer = plat_message_box_default_answer(style);
    if (n < 2 || !isatty(STDIN_FILENO)) return answer;
    for (;;) {
        std::fprintf(stderr, "(");
        for (int i = 0; i < n; ++i)
            std::fprintf(stderr, "%s%s", i ? "/" : "", button_word(buttons[i]));
        std::fprintf(stderr, ") ");
        char reply[64];
        if (!std::fgets(reply, sizeof reply, stdin)) return answer;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(reply[0])));
        if (c == '\n' || c == '\0') return answer;
        for (int i = 0; i < n; ++i)
            if (button_word(buttons[i])[0] == c) return buttons[i];
    }
}

}  // namespace

void plat_set_message_box_policy(plat_message_box_policy policy, void* user)
{
    current_policy = policy;
    current_user = user;
}

int plat_message_box_default_answer(int style)
{
    int buttons[3];
    int n = buttons_of(style, buttons);
    return (style & PLAT_MB_DEFBUTTON2) && n > 1 ? buttons[1] : buttons[0];
}

int plat_message_box(const char* caption, const char* text, int style)
{
    if (!caption) caption = "";
    if (!text) text = "";
    plat_message_box_policy policy = current_policy ? current_policy : console_policy;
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
