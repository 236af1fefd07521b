// A call of a named command-language function with one number, compiled once and run many
// times with different numbers: what a numerical routine needs when it samples a user's
// function at thousands of points. The call behaves like the text "name(x)" run as an
// expression, without compiling that text again for every x.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct qdl_prepared_call {
    std::string name;           // the function the code calls
    std::vector<uint8_t> code;  // the compiled expression
    size_t argument_at = 0;     // offset of the argument's 8 bytes in code
};

// Compiles the call of name with one number; name must be a plain identifier (a letter or
// '_', then letters, digits or '_'; at most 23 characters). 0, or -1 when the name is not
// one, or the compiler's error. Nothing is run.
int qdl_prepare_call(qdl_prepared_call& call, const char* name);

// Runs the prepared call with the argument x: 0 with *value (an integer result taken as a
// real number), or the run's error (not reported); a function without a value is -1.
int qdl_run_prepared_call(qdl_prepared_call& call, double x, double* value);

// Whether text is a plain identifier of at most max_length characters.
bool qdl_plain_identifier(const char* text, size_t max_length);
