// The formatted-text handler's print command: the arguments printed on one output line,
// separated by one blank.
#pragma once

// Handler slot of the command table.
namespace handler_slot {
enum : int {
    formatted_text = 17,  // the formatted-text handler (commands 90 and 91 here)
};
}  // namespace handler_slot

constexpr int PRINT_COMMAND = 90;

// The formatted-text handler (commands 90 and 91 here).
int print_text_command();
// Puts the handler into its slot.
void qdl_print_install();
