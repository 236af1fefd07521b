// The decoded form of an expression that the statement runs are built from: the wide
// operations that qdl_expression.cpp decodes an expression into and runs, the variables they
// name and how their storage is resolved. Internal to the interpreter.
#pragma once

#include "runtime/qdl_bytecode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The eight value bytes of an int: the int in the first four, zeros after (as a cleared value
// with the int stored into it), written with one store so that a later read of the whole value
// is served from that store.
inline void set_int_bits(value_temp& v, uint32_t n)
{
    const uint64_t bits = n;
    std::memcpy(v.bytes, &bits, 8);
}

enum : uint8_t {
    D_CONSTANT,         // push constants[constant]
    D_LOAD,             // push the scalar variable
    D_POST_STEP,        // push the scalar variable, then step it (arg 1 up, 0 down)
    D_PRE_STEP,         // step the scalar variable, then push it
    D_INDEX,            // the value on top becomes the first subscript of the array variable
    D_ELEMENT_LOAD,     // check the last subscript, pop the subscripts, push the element
    D_ELEMENT_POST,     // the same, then step the element
    D_ELEMENT_PRE,      // the same, stepping the element first
    D_TARGET,           // the scalar variable is the target of an assignment (arg: its operator)
    D_ELEMENT_TARGET,   // check the last subscript, pop the subscripts: the element is the target
    D_ASSIGN,           // pop the right side, store into the target (arg: the operator), push
    D_ASSIGN_VARIABLE,  // a plain assignment to the scalar variable, without its target op
    D_BINARY,           // pop right and left, push left arg right
    D_BINARY_CONSTANT,  // top = top arg constants[constant]
    D_BINARY_VARIABLE,  // top = top arg variable var2
    D_LOAD_BINARY_CONSTANT,  // push variable var arg constants[constant]
    D_LOAD_BINARY_VARIABLE,  // push variable var arg variable var2
    D_NEGATE,
    D_NOT,
    D_COMPLEMENT,
    D_CALL,  // pop arg values, push pure built-in constants[constant] of them (or not taken)
    D_END,
    D_CODES
};

struct decoded_op {
    uint8_t code = 0;
    uint8_t kind = 0;  // the variable's kind
    uint8_t arg = 0;
    uint8_t var = 0;       // index into the expression's variables
    uint8_t var2 = 0;      // the right operand's variable
    uint8_t constant = 0;  // index into the expression's constants
    uint8_t kind2 = 0;     // the right operand's variable's kind
};

struct decoded_variable {
    uint16_t number = 0;  // built-in variable or global number, or local slot byte
    bool local = false;
    bool builtin = false;  // a built-in variable with storage of its own
    bool element = false;
    bool two_subscripts = false;  // for an element: the array has a second dimension
    bool written = false;         // assigned or stepped by the expression
};

constexpr int DECODED_MAX_BYTES = 96;
constexpr int DECODED_MAX_OPS = 48;
constexpr int DECODED_MAX_VARIABLES = 8;
constexpr int DECODED_MAX_CONSTANTS = 12;
constexpr int DECODED_MAX_STACK = 16;
constexpr int DECODED_MAX_TARGETS = 8;

struct decoded_expression {
    const uint8_t* key = nullptr;  // code position of the expression; null: an empty entry
    bool general = true;           // not decoded: the evaluation of the bytes runs it
    uint8_t length = 0;            // the expression and the byte that ends it
    uint8_t checked = 0;           // bytes compared before a run: length, rounded up to whole words
    // code_check_epoch when the bytes were last compared and the variables resolved: until it
    // changes, nothing but decoded expressions and jumps has run, and they change neither the
    // code, nor the program globals, nor the frame and its locals, nor any array header.
    uint64_t checked_epoch = 0;
    uint8_t op_count = 0, variable_count = 0, constant_count = 0;
    alignas(8) uint8_t bytes[DECODED_MAX_BYTES];
    decoded_op ops[DECODED_MAX_OPS];
    decoded_variable variables[DECODED_MAX_VARIABLES];
    value_temp constants[DECODED_MAX_CONSTANTS];
    // Storage of each variable: a scalar's value, or an array's first element with the
    // array's dimensions (the second 0 for one dimension).
    uint8_t* blocks[DECODED_MAX_VARIABLES];
    int32_t dim1[DECODED_MAX_VARIABLES], dim2[DECODED_MAX_VARIABLES];
};

// The entry of a cache of 2^bits entries that holds the decoded form of the code at p.
template <int bits>
inline size_t code_cache_slot(const uint8_t* p)
{
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >>
                               (64 - bits));
}

// Decodes the expression at p into e (e.general when it is not taken).
void decode_expression(decoded_expression& e, const uint8_t* p);
// The storage of variable v as the evaluation of the bytes would find it (an array's first
// element and its dimensions); false when it does not resolve, or an array no longer has the
// form it was decoded with.
bool resolve_variable(const decoded_variable& v, uint8_t*& base, int32_t& dim1, int32_t& dim2);
