// The formatted-text handler: a text built from a format and the command's arguments, the way
// printf-style formatting does, sent to the text output, the message window, a question box,
// the graphic window or a string variable.
#pragma once

#include <string>
#include <vector>
#include "defs/qdl.h"

constexpr int PRINT_COMMAND = cmd::print;
constexpr int INPUT_COMMAND = cmd::input;
// Built-in variables of the input request: its prompt text and the longest answer of a string.
constexpr int INPUT_PROMPT_VARIABLE = 70, INPUT_PROMPT_SIZE = 81;
constexpr int INPUT_LENGTH_VARIABLE = 68;

// Services of the print and input requests above the run time; an empty entry does what it
// says.
struct print_input_services {
    // Puts text into the command box as the default answer ("" clears it). Null: nothing.
    void (*command_box_text)(const char* text) = nullptr;
    // Records a text as it stands in the current graphic window's picture (sent to a plot
    // file when the picture is plotted); 0 or -1 when it did not fit. Null: nothing recorded.
    int (*graphic_device_string)(const char* text) = nullptr;
};
extern print_input_services print_input_service;
// Adds "print_input_service.<entry>" to out for every empty entry.
void print_input_services_empty(std::vector<std::string>& out);

constexpr int msg_input_variable =
    -189;  // the variable cannot receive an input        // the text with its NUL does not fit the string

// The text of argument i: a char array's text, or for an int the text of that message number
// (-9998 the last reported error text, -9999 message -39). msg_class gets the text's class
// (2 an error text). False when the argument is neither.
bool argument_text(int i, std::string& text, int* msg_class);

// Builds the text from the format (argument format_index) and the arguments after it. print:
// the text goes out through the output layer as it is built, every double of a conversion
// recorded in the output-value ring. 0, or -9998 after an unknown conversion was reported.
int format_arguments(int format_index, const std::string& format, std::string& text, bool print);

// The formatted-text handler (commands 33, 90-93, 95, 98, 99, 143 here).
int print_text_command();
// Puts the handler into its slot.
void qdl_print_install();
