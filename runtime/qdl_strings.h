// String operations on char arrays for command-language programs: copy, append, compare,
// search, tokens, numbers, case, rows of text tables, the date and list labels. The first
// argument is the target string, passed by reference.
#pragma once

// Command numbers of the string handler.
namespace string_command_number {
enum : int {
    date_time = 110,
    copy = 141,
    append = 142,
    length = 144,
    compare = 145,
    compare_nocase = 146,
    int_value = 147,
    double_value = 148,
    find = 149,
    token = 150,
    row_get = 151,
    row_set = 152,
    upper = 153,
    lower = 154,
    list_label = 155,
};
}

int qdl_string_cmd();
// Forgets the text that token scanning continues.
void qdl_string_token_reset();
void qdl_strings_install();
