// The prompt dialog.
#include "app/prompt_dialog.h"

#include <cstdio>
#include <cstring>

#include "app/command_dialog_window.h"
#include "app/dialog_services.h"
#include "app/window_framework.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "messages/runtime_keywords.h"

namespace {

// Counts the terminating zero, so the buffer given to prompt_dialog_ask must have room for 256
// bytes.
constexpr int answer_size = 256;
const char* const class_name = "ZizUvu_prompt";

// There is one record, hence one prompt at a time. A nonzero window means a prompt is open, and
// out is the caller's buffer, borrowed until prompt_dialog_ask returns.
struct prompt_state_record {
    plat_hwnd window = 0, answer = 0;
    plat_wndproc old_edit = nullptr;
    int result = -1;  // -1 while asking, 1 OK, 0 Cancel
    char* out = nullptr;
} asking;

void end(int result)
{
    // The first answer wins: a second click or key before the loop notices changes nothing.
    if (asking.result != -1) return;
    // The text is read now, while the edit control still exists. Cancel leaves the caller's buffer
    // untouched.
    if (result == 1 && asking.out)
        std::snprintf(asking.out, answer_size, "%s", plat_get_window_text(asking.answer).c_str());
    asking.result = result;
}

plat_lresult answer_subclass(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    // The message loop only translates and dispatches, with no dialog key handling, so Enter and
    // Escape must be caught in the edit control, which has the focus.
    if (m == PLAT_WM_KEYDOWN && (w == PLAT_VK_RETURN || w == PLAT_VK_ESCAPE)) {
        end(w == PLAT_VK_RETURN ? 1 : 0);
        return 0;
    }
    // The same key press also yields a character and a key-up message; both are swallowed so that
    // the edit control does not act on them.
    if ((m == PLAT_WM_CHAR || m == PLAT_WM_KEYUP) && (w == '\r' || w == 27)) return 0;
    return plat_call_window_proc(asking.old_edit, h, m, w, l);
}

plat_lresult prompt_dialog_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    if (m == PLAT_WM_COMMAND && plat_hiword(w) == PLAT_BN_CLICKED) {
        if (plat_loword(w) == prompt_dialog_control::ok) end(1);
        else if (plat_loword(w) == prompt_dialog_control::cancel) end(0);
        return 0;
    }
    if (m == PLAT_WM_CLOSE) {
        // Closing only records Cancel. The window is destroyed by prompt_dialog_ask once its loop
        // has ended.
        end(0);
        return 0;
    }
    return plat_def_window_proc(h, m, w, l);
}

bool class_ready()
{
    plat_wndclass c;
    // The class is registered by the first prompt and found here by later ones.
    if (plat_get_class_info(class_name, &c)) return true;
    c.proc = prompt_dialog_proc;
    c.class_name = class_name;
    c.cursor = "arrow";
    c.background = PLAT_COLOR_BTNFACE + 1;
    return plat_register_class(c) != 0;
}

plat_hwnd child(plat_hwnd parent, const char* cls, const char* text, std::uint32_t style, int x,
                int y, int w, int h, int id)
{
    const plat_hwnd c = plat_create_window(0, cls, text, PLAT_WS_CHILD | PLAT_WS_VISIBLE | style, x,
                                           y, w, h, parent, std::uintptr_t(id), 0, nullptr);
    if (c) plat_send_message(c, PLAT_WM_SETFONT, plat_get_stock_object(PLAT_DEFAULT_GUI_FONT), 0);
    return c;
}

}  // namespace

// Blocks until answered and returns 1 for OK. Cancel, a prompt already open and a window that
// cannot be created all give 0.
int prompt_dialog_ask(const char* prompt, const char* default_text, char* answer)
{
    if (asking.window || !class_ready()) return 0;
    const plat_hwnd w = plat_create_window(PLAT_WS_EX_DLGMODALFRAME, class_name,
                                           program_title ? program_title : "VESK",
                                           PLAT_WS_POPUP | PLAT_WS_CAPTION | PLAT_WS_SYSMENU, 100,
                                           100, 320, 120, frame_state.frame, 0, 0, nullptr);
    if (!w) return 0;
    asking = prompt_state_record{};
    asking.window = w;
    asking.out = answer;
    child(w, "STATIC", prompt ? prompt : "", PLAT_SS_LEFTNOWORDWRAP | PLAT_SS_NOPREFIX, 10, 8, 290,
          16, prompt_dialog_control::prompt);
    asking.answer = child(w, "EDIT", default_text ? default_text : "", PLAT_WS_BORDER, 10, 30, 290,
                          20, prompt_dialog_control::answer);
    const plat_hwnd ok =
        child(w, "BUTTON",
              message_text(msg_ok_runtime_keywords) ? message_text(msg_ok_runtime_keywords) : "OK",
              DIALOG_BS_DEFPUSHBUTTON, 60, 60, 80, 24, prompt_dialog_control::ok);
    const plat_hwnd cancel =
        child(w, "BUTTON", message_text(msg_cancel) ? message_text(msg_cancel) : "Cancel", 0, 170,
              60, 80, 24, prompt_dialog_control::cancel);
    if (!asking.answer || !ok || !cancel) {
        // Destroying the parent takes the children with it, and clearing the record lets a later
        // prompt open.
        plat_destroy_window(w);
        asking = prompt_state_record{};
        return 0;
    }
    plat_send_message(asking.answer, PLAT_EM_LIMITTEXT, answer_size, 0);
    plat_set_window_text(asking.answer, default_text ? default_text : "");
    // With the whole default selected, the first typed character replaces it, and so does the
    // first console "\type" text.
    plat_send_message(asking.answer, PLAT_EM_SETSEL, 0, -1);
    // The former procedure is kept because answer_subclass hands it every message it does not
    // handle itself.
    asking.old_edit = reinterpret_cast<plat_wndproc>(plat_set_window_long(
        asking.answer, PLAT_GWL_WNDPROC, reinterpret_cast<std::intptr_t>(answer_subclass)));
    const plat_hwnd frame_was_enabled = frame_state.frame;
    // Remembered so that a frame which was already disabled, for instance by another dialog, is
    // not enabled at the end.
    const bool frame_on = frame_was_enabled && plat_is_window_enabled(frame_state.frame);
    if (frame_on) plat_enable_window(frame_state.frame, false);
    plat_show_window(w, PLAT_SW_SHOW);
    plat_set_focus(asking.answer);
    {
        // The prompt is also printed, for example "prompt: File name [a.txt]", for someone
        // answering through prompt_dialog_console_line.
        std::FILE* to = command_dialog_stream ? command_dialog_stream : stderr;
        std::fprintf(to, "prompt: %s", prompt ? prompt : "");
        if (default_text && *default_text) std::fprintf(to, " [%s]", default_text);
        std::fputs("\n", to);
        std::fflush(to);
    }
    // the dialog's own message loop until OK or Cancel
    plat_msg msg;
    while (asking.result == -1) {
        if (!plat_get_message(&msg, 0, 0, 0)) {
            end(0);  // nothing can answer any more
            // This loop has consumed the quit message, so it is posted again for the outer loop to
            // end as well.
            if (msg.message == PLAT_WM_QUIT) plat_post_quit_message(int(msg.wparam));
            break;
        }
        plat_translate_message(&msg);
        plat_dispatch_message(&msg);
    }
    const int result = asking.result == 1 ? 1 : 0;
    // The frame is enabled before the dialog goes, since a disabled window could not take the
    // activation back.
    if (frame_on) plat_enable_window(frame_state.frame, true);
    plat_destroy_window(w);
    asking = prompt_state_record{};
    return result;
}

bool prompt_dialog_shown() { return asking.window != 0; }

bool prompt_dialog_console_line(const std::string& line)
{
    // False tells the caller that the line was not used as an answer.
    if (!asking.window) return false;
    if (line == "." || line == "\\key esc") {
        end(0);
    } else if (line == "\\key enter" || line.empty()) {
        // An empty line accepts what the edit control holds, which is the default unless text was
        // typed.
        end(1);
    } else if (line.rfind("\\type ", 0) == 0) {
        // Skips the six characters of "\type " and inserts the rest at the selection. The prompt
        // stays open, so several such lines can build one answer.
        plat_send_message(asking.answer, PLAT_EM_REPLACESEL, 0, plat_lparam(line.c_str() + 6));
    } else {
        // Any other line replaces the whole text and counts as OK.
        plat_set_window_text(asking.answer, line.c_str());
        end(1);
    }
    // a message of no meaning lets the dialog's loop see the answer
    plat_post_message(asking.window, PLAT_WM_NULL, 0, 0);
    return true;
}

void prompt_dialog_install() { fill_given(dialog_service, {.prompt_dialog = prompt_dialog_ask}); }
