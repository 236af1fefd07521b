// Committing the text typed into a field of a command dialog: the text is checked and converted
// into the field's value; a text that cannot be used leaves the old value in place.
#pragma once

#include <string>

// The value a dialog field stands for (kind as in dialog_kind of command_dialog_layout.h).
struct dialog_field_value {
    int kind = 0;
    long long integer = 0;  // integer and character (its code)
    double real = 0.0;
    std::string text;
};

// What a commit needs from the command language; both entries must be set.
struct dialog_commit_steps {
    // Whether the text begins with a command name.
    bool (*begins_with_command)(const char* text) = nullptr;
    // Evaluates the text as an expression: 0 with the number (is_real set for a real result) or
    // a negative message number.
    int (*evaluate)(const char* text, double* number, bool* is_real) = nullptr;
};

constexpr int dialog_text_limit = 255;

// Commits typed into value: 0 when the value changed to the text's, else a negative message
// number with the value unchanged (the command's name: -248; a text of more than 255 characters:
// -115; an expression that fails: its error). An integer or character field takes a real result
// truncated toward zero; a real field takes an integer result widened; a text field takes the
// text as it is.
int dialog_field_commit(const char* typed, const dialog_commit_steps& steps,
                        dialog_field_value& value);

// The steps of the command language run time: symbol_find_word and the expression evaluator.
const dialog_commit_steps& dialog_commit_runtime_steps();
