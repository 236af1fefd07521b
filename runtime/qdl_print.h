// The formatted-text handler's print command: the arguments printed on one output line,
// separated by one blank.
#pragma once

constexpr int PRINT_HANDLER_SLOT = 17;
constexpr int PRINT_COMMAND = 90;

// Handler slot 17 (commands 90 and 91 here).
int print_text_command();
// Puts the handler into its slot.
void qdl_print_install();
