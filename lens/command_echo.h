// Echo of lens-entry and evaluation commands into the text output (the command's name
// with its value, as the user could have typed it), and the argument helpers.
#pragma once
#include <cstddef>
#include <cstdint>

void echo_command_name(const char* format, int command);
int echo_command_double(const char* format, int command, double value);  // nonzero: suppressed
int echo_command_int(const char* format, int command, int value);        // nonzero: suppressed
void echo_double(double value);
void echo_double_end(double value);
void echo_config_number();
void echo_message_n(int n);
void arg_surface_range(int i, int j, int* first, int* last);
// Argument i (the first is 0) of the running command as an integer (a real is truncated);
// fallback when it is missing, not given or neither integer nor real.
int int_argument(int i, int fallback);
uint8_t ref_surface_path_simple();
