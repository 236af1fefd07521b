// The command language's slider commands: add a slider that runs a command text of its own
// as it moves, set its range again, read its value, show the slider window and remove all.
#pragma once

#include "defs/sliders.h"

// The commands share handler slot 16 with the graphics commands (app/graphics_commands.h),
// whose handler passes them on to slider_command.

// Command numbers of the slider commands.
namespace slider_command_number {
enum : int {
    add = cmd::slider_add,
    set = cmd::slider_set,
    layout = cmd::slider_show,
    clear_all = cmd::slider_clear,
    value = cmd::slider_value,
};
}  // namespace slider_command_number

// The longest command text of a slider.
constexpr int SLIDER_COMMAND_LENGTH = 16;

// The command text of slider record index ("" when none).
const char* slider_command_text(int index);
// The callback of the sliders made by the command language: runs "<command> <id> <value>".
int slider_command_callback(int index, int id, double value);

int slider_command();
// Fills the slider services of the window framework.
void slider_commands_install();
