// The operand definition language: one term, or two terms joined by an operator, turned into
// the two components of an operand and written back as text. A term is a number, a reference
// to an earlier operand (O and its number) or a keyword of the operand-keyword list with an
// optional argument list.
#pragma once

#include <string>

#include "optim/opt_records.h"
#include "optim/operand_component.h"

// Tokens of the tokenizer.
namespace operand_token {
enum : int {
    minus = 1,
    plus,
    times,
    divide,
    power,
    less,
    greater,
    open,
    close,
    comma,
    integer = 101,
    real = 102,
    name = 103,
    end = 104,
    invalid = 105,
    malformed = 106,
};
}

// Every field 0 except configuration and evaluated (1); aux_record stays.
void operand_component_clear(operand_component& c);
// Copies every field but aux_record, which stays with the destination.
void operand_component_copy(const operand_component& from, operand_component& to);

// Makes the operand-keyword list current; false when the tables have none.
bool select_operand_keywords();

// Fills a and b from text for operand index i (references may name operands 1 to i); 0 or
// a message number (-9998 with the message formatted). Nothing else changes.
int parse_operand_def(int i, operand_component& a, operand_component& b, const char* text);
// The definition of operand i as text.
std::string operand_def_text(int i);
// The definition that the two components a and b (an operand's pair) write as text.
std::string operand_def_text(const operand_component& a, const operand_component& b);

// Defines operand i: action 3 inserts at i, any other redefines i in place (inserting at
// the end when i is oprmax). Refused, changing nothing: i above oprmax (-2875), a name with a
// double quote (-3703), the errors of the parser and of the table's growth.
struct operand_fields {
    std::string text;
    int mode = 0;  // 0 minimise, 1 constraint
    double weight = 1.0;
    double constraint_value = 0.0;
    std::string name;
};
int define_operand(int action, int i, const operand_fields& f);
// Sets the name of o, cut to its 12 characters; -3703 (nothing changed) for a name that holds
// a double quote.
int operand_name_set(operand_record& o, const std::string& name);
// Opens an empty slot at index i (0..oprmax); 0 or -2876.
int operand_insert(int i);
// Removes operand i; 0, -2875 (no such operand) or -2880 (a later operand refers to it).
int operand_delete(int i);
