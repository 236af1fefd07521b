#include "app/slider_commands.h"

#include <cstdio>
#include <cstring>

#include "app/sliders.h"
#include "runtime/dispatch.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "message_names.h"

namespace {

char command_texts[SLIDER_COUNT][SLIDER_COMMAND_LENGTH + 1];

const value_record* argument(int i)
{
    return i >= 0 && i < dispatcher.arg_count ? dispatcher.arg_list[i] : nullptr;
}

double real_arg(int i)
{
    const value_record* r = argument(i);
    if (!r || r->count) return 0.0;
    return r->kind == value_kind::real ? r->real_value : static_cast<double>(r->int_value);
}

int int_arg(int i) { return static_cast<int>(real_arg(i)); }

const char* text_arg(int i)
{
    const value_record* r = argument(i);
    if (!r || r->kind != value_kind::text || r->count == 0 || r->second_dimension || !r->pointer)
        return "";
    return std::memchr(r->pointer, 0, r->count) ? static_cast<const char*>(r->pointer) : "";
}

int add_slider()
{
    const char* command = text_arg(4);
    if (std::strlen(command) > SLIDER_COMMAND_LENGTH) return msg_slider_command_too_long;
    const int index =
        slider_add(int_arg(1), int_arg(2), int_arg(0), text_arg(3), slider_command_callback,
                   real_arg(5), real_arg(6), real_arg(7), int_arg(8), text_arg(9));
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
    case cn::set: return slider_set(int_arg(0), int_arg(1), real_arg(2), real_arg(3), real_arg(4));
    case cn::layout: slider_window_layout(); return 0;
    case cn::clear_all: slider_clear_all(); return 0;
    case cn::value: {
        double v = 0.0;
        if (const int rc = slider_get_value(int_arg(0), &v); rc != 0) return rc;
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
