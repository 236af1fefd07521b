// Argument symbols: obtaining a command argument's value from its symbol record (take the
// default silently or ask the user), converting and checking the answer, and reporting range
// errors with the bound. Also the 16-bit value references through which symbol records
// point at texts and values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct symbol_record;
struct value_record;

// value_reference: type in bits 13-15, index in bits 0-12.
enum : uint16_t {
    VREF_TYPE_MASK = 0xE000,
    VREF_INDEX_MASK = 0x1FFF,
    VREF_NONE = 0x0000,
    VREF_CONSTANT = 0x2000,
    VREF_MESSAGE_POSITIVE = 0x4000,
    VREF_MESSAGE_NEGATIVE = 0x6000,
    VREF_GLOBAL_ITEM = 0x8000,
    VREF_BUILTIN_VARIABLE = 0xA000,
    VREF_LIST_ITEM = 0xC000,
    VREF_PREFERENCE = 0xE000,
};

// Size of the text buffer that receives an answer or a text value: room for the longest text
// a lens record keeps (a file name of 259 characters) and its terminator.
constexpr int ARGUMENT_TEXT_SIZE = 260;

// The prompt of the command line, through which the run time asks the user for an argument.
// The command line and the front end fill the table.
struct argument_prompt_services {
    // The one function through which the run time asks the user for an argument: (prompt,
    // answer buffer of ARGUMENT_TEXT_SIZE bytes, default text or null, symbol flags) -> 0
    // answered, or -9999 cancelled. Null: every prompt is cancelled.
    int (*prompt)(const char* prompt, char* answer, const char* default_text, int flags) = nullptr;
    // Appends a prompted answer to the running line's history entry (text, comma). Null:
    // nothing.
    void (*history_append)(const char* text, int comma) = nullptr;
    // Resets the prompt label after a prompt. Null: nothing.
    void (*prompt_label_reset)() = nullptr;
    // An answer that cannot be the argument's value: true when its source gave the line back
    // to be run as the next command (a script read without a terminal, where asking again
    // would take the script's next lines as answers). The prompt then reports the refusal once
    // and the command ends. Null, or false: the prompt asks again.
    bool (*answer_unusable)() = nullptr;
};
extern argument_prompt_services argument_prompt_service;
// Adds "argument_prompt_service.entry" to out for each empty entry.
void argument_prompt_services_empty(std::vector<std::string>& out);

extern int argument_prompt_state;  // 0 normal, 2 explicit prompt, 1/-1/-2 set by callers
extern int current_symbol;
extern int prompt_error;      // set while a wrong answer is reported
extern int provider_running;  // set while a provider command fills the current list
extern int source_compiling;  // set while a source file is compiled (providers not run)

// 1 or 2: list provider (2 when the symbol must match); 3 or 4: built-in provider; 0 none.
int symbol_kind(int n);
// Whether a bare word given for an argument of symbol n is read as a text as it stands (a name
// such as N-BK7 is not the variable n minus BK7); false for a number that is no symbol.
bool symbol_takes_text(int n);
// Fills the current list from the symbol's provider; 0 or an error (msg_no_choices).
int dispatch_symbol_call(symbol_record& record);
int call_symbol(int n);

int prompt_argument(int n, value_record& value, char* text);
// Asks for argument `index` of the running command `command` by what it means there, as a
// left-out argument is asked for; shown_default, when given, is the default the prompt shows
// for an argument whose symbol's default only marks it as left out: Enter then takes that
// marker, which the command reads as the default shown.
int prompt_command_argument(int command, int index, value_record& value, char* text,
                            const char* shown_default = nullptr);
void argument_set_default(int n, value_record& value);

// Symbol of argument i of a command (or of a compiled function, 0x2000 + number).
int command_arg_symbol(int command, int i);
int call_arg_symbol(int command, int i);

std::string symbol_prompt_text(const symbol_record& record);
int symbol_max_length(int n);

// 0 prompt plainly, 2 take the default, 6 prompt showing the default, or an error.
int argument_default(symbol_record& record, char* text, value_record& value,
                     std::string& default_text);
// Obtains the value (default or prompt, by the symbol's default mode); 0 or an error.
int argument_prompt_loop(symbol_record& record, char* text, value_record& value);
// Converts an answer held in text (ARGUMENT_TEXT_SIZE bytes) into value; 0 or an error.
int argument_convert(symbol_record& record, char* text, value_record& value);
// Stores a number with the symbol's kind and checks its bounds; 0 or an error.
int store_checked_value(const symbol_record& record, const value_record& result,
                        value_record& value);

// Converts a value from a dialog or a spreadsheet cell (an int, a double or a text) into
// argument `index` of `command` with all checks, a text as if typed; the text of a text value
// goes to `text` (ARGUMENT_TEXT_SIZE bytes). 0, or an error with value unchanged.
int convert_call_argument(int command, int index, const value_record& input, value_record& value,
                          char* text);

// Kind (1 int, 2 double, 3 text) of built-in variable n from its name slot; 0 when unnamed.
int builtin_variable_kind(int n);
// Reads a numeric bound or default through a value reference; 0, or msg_bound_unreadable.
int value_reference_number(uint16_t reference, double* out);

void arguments_reset();
