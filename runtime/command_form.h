// A command's arguments as a form in the current output: one row per argument with its row
// texts from the command-text record, its value as a cell (an argument cell: value field
// (index + 16) << 10 | row) or its list of choices, so that a click or an edit on a cell leads
// back to the argument.
#pragma once

#include <string>
#include <vector>

struct value_record;

// Width of a plain value field.
constexpr int FORM_FIELD_WIDTH = 11;
// Row of an argument's value field (choices use their item index).
constexpr int FORM_VALUE_ROW = 999;

// The rows the open sheet level adds after the form (its buttons). Null: none.
struct command_form_services {
    void (*print_rows)() = nullptr;
};
extern command_form_services command_form_service;
// Adds "command_form_service.entry" to out for each empty entry.
void command_form_services_empty(std::vector<std::string>& out);

// Prints the form of the running command (current_command, arg_list, arg_count).
void print_command_form();
// One argument's row from the current list (list: the argument takes an item of it; a list
// of fewer than 10 items with a number value is shown as choices). max_length: of a text.
void print_form_argument(int command, int i, value_record& value, bool text, bool list,
                         bool list_symbol, int max_length);
// Index of the first item of the current list whose value stands for the argument's, or -1.
int list_item_index(const value_record& value);
