/*
 * Maps the slider commands onto the slider table and gives each slider a command text to run.
 * add_slider stores the text under the index that slider_add returns. A later move comes back
 * through slider_command_callback, which appends id and value to that text and executes the line.
 */
#include "app/slider_commands.h"

#include <cstdio>
#include <cstring>

#include "app/sliders.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/sliders.h"

namespace {

char command_texts[SLIDER_COUNT][SLIDER_COMMAND_LENGTH + 1];

int add_slider()
{
    // The length is checked before slider_add, which may remove the shown sliders and takes a
    // record; a refusal here changes nothing.
    const char* command = arg_text(4);
    if (std::strlen(command) > SLIDER_COMMAND_LENGTH) return msg_slider_command_too_long;
    // Argument 0 is the id, but slider_add takes kind (argument 1) and track (argument 2) before
    // it.
    const int index =
        slider_add(arg_int(1), arg_int(2), arg_int(0), arg_text(3), slider_command_callback,
                   arg_real(5), arg_real(6), arg_real(7), arg_int(8), arg_text(9));
    if (index < 0) return index;
    std::snprintf(command_texts[index], sizeof command_texts[index], "%s", command);
    return 0;
}

}  // namespace

const char* slider_command_text(int index)
{
    return index >= 0 && index < SLIDER_COUNT ? command_texts[index] : "";
}

int slider_command_callback(int index, int id, double value)
{
    char text[SLIDER_COMMAND_LENGTH + 80];
    std::snprintf(text, sizeof text, "%s %d %s", slider_command_text(index), id,
                  format_real(value, 2, 0));
    // the command string reports its own error: the slider need not report it again
    return execute_command_string(text, 0) != 0 ? result_silent_abort : 0;
}

int slider_command()
{
    namespace cn = slider_command_number;
    switch (dispatcher.current_command) {
    case cn::add: return add_slider();
    case cn::set: return slider_set(arg_int(0), arg_int(1), arg_real(2), arg_real(3), arg_real(4));
    case cn::layout: slider_window_layout(); return 0;
    case cn::clear_all: slider_clear_all(); return 0;
    case cn::value: {
        double v = 0.0;
        // An unknown id returns before any result is set.
        if (const int rc = slider_get_value(arg_int(0), &v); rc != 0) return rc;
        set_result_double(v);
        return 0;
    }
    default: return 0;
    }
}

void slider_commands_install()
{
    // the slot is shared with the graphics commands, whose handler passes these on
    sliders_install();
}
