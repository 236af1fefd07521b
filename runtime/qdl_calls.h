// Calls from the byte code: state shared with the command-line code (the window framework
// takes part in a call through dispatch_service).
#pragma once

// Bits of the descriptors' context masks that the running command string's options asked
// about; a caller of execute_command_string reads it after the string has run.
extern int command_effect_word;
// The bit of a context mask that marks a command changing lens data (the sheets pass it as
// the context word of a typed line and show the lens again when the line set it).
constexpr int context_mask_lens_data = 1;

// Arguments whose bit is set take their default even when the code says omitted or ask.
extern int default_mask;

// Empties the argument pools of built-in calls (before each top-level line).
void call_pools_reset();
