// String operations on char arrays for command-language programs: copy, append, compare,
// search, tokens, numbers, case, rows of text tables, the date and list labels. The first
// argument is the target string, passed by reference.
#pragma once

#include "defs/qdl_files.h"

// Command numbers of the string handler.
namespace string_command_number {
enum : int {
    date_time = cmd::strtime,
    copy = cmd::strcpy,
    append = cmd::strcat,
    length = cmd::strlen,
    compare = cmd::strcmp,
    compare_nocase = cmd::stricmp,
    int_value = cmd::strint,
    double_value = cmd::strdouble,
    find = cmd::strfind,
    token = cmd::strtoken,
    row_get = cmd::strrow,
    row_set = cmd::strsetrow,
    upper = cmd::strupper,
    lower = cmd::strlower,
    list_label = cmd::strlabel,
};
}

int qdl_string_cmd();
// Forgets the text that token scanning continues.
void qdl_string_token_reset();
void qdl_strings_install();
