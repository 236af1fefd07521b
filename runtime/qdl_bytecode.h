// QDL byte code: the statement and operand bytes that the compilers write and the interpreter
// runs, the expression value, and the interpreter's state (code area, locals and their
// frames, the call stack, the running code and its error).
//
// Statements: 129 expression, 130 declare, 131/132 jump if false/true, 133 jump, 134 switch,
// 135 jump past a switch table, 136 return, 137 return a value, 138 show the value.
// Multi-byte numbers are big-endian except the values of constants (machine order).
#pragma once

#include <cstdint>
#include <vector>

struct compiled_function_record;

namespace qdl {

// Statements.
constexpr uint8_t ST_EXPRESSION = 129;
constexpr uint8_t ST_DECLARE = 130;
constexpr uint8_t ST_JUMP_FALSE = 131;
constexpr uint8_t ST_JUMP_TRUE = 132;
constexpr uint8_t ST_JUMP = 133;
constexpr uint8_t ST_SWITCH = 134;
constexpr uint8_t ST_JUMP_PAST_TABLE = 135;
constexpr uint8_t ST_RETURN = 136;
constexpr uint8_t ST_RETURN_VALUE = 137;
constexpr uint8_t ST_SHOW_VALUE = 138;

// Operand bytes.
constexpr uint8_t END = 0x6D;  // after every expression of a statement or argument
constexpr uint8_t PREFIX_NEGATE = 0x72;
constexpr uint8_t PREFIX_NOT = 0x7E;
constexpr uint8_t PREFIX_COMPLEMENT = 0x5C;
constexpr uint8_t OPEN = 0x7C;
constexpr uint8_t CLOSE = 0x7D;
constexpr uint8_t CONSTANT = 0x62;
constexpr uint8_t CALL_BIT = 0x20;  // a call; with 0x08 a built-in command
constexpr uint8_t CALL_COMMAND_BIT = 0x08;
constexpr uint8_t REF_ELEMENT = 0x04;  // element access (whole array in an argument)
constexpr uint8_t REF_BUILTIN = 0x08;  // built-in variable, 16-bit number
constexpr uint8_t REF_GLOBAL = 0x10;   // program global, 16-bit number
constexpr uint8_t PRE_DECREMENT = 0x40;
constexpr uint8_t PRE_INCREMENT = 0x41;
constexpr uint8_t POST_DECREMENT = 0x42;
constexpr uint8_t POST_INCREMENT = 0x43;
constexpr uint8_t ASSIGN_BIT = 0x80;  // assignment: low seven bits 0x7B plain, else the operator
constexpr uint8_t ASSIGN_PLAIN = 0x7B;

// Argument forms of calls.
constexpr uint8_t ARG_OMITTED = 0x6D;
constexpr uint8_t ARG_ASK = 0x61;
constexpr uint8_t ARG_DEFAULT = 0x60;
constexpr uint8_t ARG_REFERENCE = 0x7F;
constexpr uint8_t ARG_TEXT = 0x37;  // after 0x7F: a text literal or a string preference

// Binary operators.
constexpr uint8_t OP_POWER = 0x63;
constexpr uint8_t OP_MUL = 0x6E, OP_DIV = 0x6F, OP_MOD = 0x70;
constexpr uint8_t OP_ADD = 0x71, OP_SUB = 0x72;
constexpr uint8_t OP_SHL = 0x5A, OP_SHR = 0x5B;
constexpr uint8_t OP_LT = 0x73, OP_LE = 0x74, OP_GT = 0x75, OP_GE = 0x76;
constexpr uint8_t OP_EQ = 0x77, OP_NE = 0x78;
constexpr uint8_t OP_AND = 0x5D, OP_XOR = 0x5E, OP_OR = 0x5F;
constexpr uint8_t OP_LOGICAL_AND = 0x79, OP_LOGICAL_OR = 0x7A;

// Value kinds.
constexpr int KIND_NONE = 0, KIND_INT = 1, KIND_DOUBLE = 2, KIND_CHAR = 3;

// First dimension of an array header that refers to a built-in variable.
constexpr int REFERENCE_HEADER = 32767;

// Start of the loaded functions in the code area; below it lies the compile area.
constexpr uint32_t COMPILE_AREA_SIZE = 32768;

constexpr int MAX_ACTIVE_CALLS = 40;
constexpr int MAX_LOCALS = 4000;

}  // namespace qdl

// Precedence of each byte below 128 as a binary operator (0: ends the expression).
extern const int32_t precedence_table[128];

// The expression value: an int (first 4 bytes) or a double, the operator that follows the
// operand while parsing, and the kind (1 int, 2 double, 3 char held as an int 0..255).
struct value_temp {
    union {
        int32_t int_value;
        double real_value;
        uint8_t bytes[8];
    };
    uint8_t pending_operator = 0;
    uint8_t kind = 0;
    value_temp() : real_value(0.0) {}
};

// ---- Interpreter state (one GUI thread) ---------------------------------------------------

extern const uint8_t* code_pointer;  // next byte to run
extern const uint8_t* code_start;    // start of the running code; jumps are relative to it
extern const uint8_t* code_limit;    // one past the running code block
extern int current_function;         // compiled function; -1 typed line; -k string level k
extern int nest_level;               // nesting level of immediate code
constexpr int MAX_NEST_LEVELS = 20;
extern const uint8_t* level_code_start[MAX_NEST_LEVELS + 1];
extern const uint8_t* level_code_limit[MAX_NEST_LEVELS + 1];
extern int run_error;  // 0 or the negative message number that stopped the run
// The run error that has already been through the user's error handler (0 for none): it
// leaves the callers without starting the handler again.
extern int handled_run_error;
extern int active_calls;
extern uint32_t load_position;  // where the next compiled function is loaded

extern std::vector<uint8_t*> local_table;  // local_capacity slots
extern int local_capacity;
extern uint32_t work_fill;
extern int frame_base;
extern int next_local;

// The value the last show-value statement handed to the running command string.
extern value_temp string_result;

// Set by the toolbar command runner: values of typed expressions are not shown.
extern int echo_suppressed;

// The main loop's pending action of a line deferred until a cell edit has closed
// (dispatch_service.pending_action): the line shows its value and then ends.
constexpr int PENDING_DEFERRED_LINE = 107;

// Polled by the statement loop every few hundred statements; nonzero means the user pressed
// the abort key (the run then ends with -9999). The command line installs its own.
extern int (*poll_abort_key)();
int poll_abort_key_default();
// The abort poll as a stop function for long computations: 0, or -9999 for a stop.
inline int abort_key_poll() { return poll_abort_key ? poll_abort_key() : 0; }
// The stops that the program's abort poll has answered so far. -9999 is also the result of an
// error already reported: code that runs commands tells a stop by this count changing.
extern unsigned long abort_stops_taken;
// Whether the last stop that the abort poll answered came from the console's interrupt (Ctrl-C,
// or a signal that ends the program) rather than the Esc key: a question about the stop then
// names Ctrl-C.
extern bool abort_stop_from_interrupt;
// Whether the program has been told to end by a signal (SIGTERM, SIGHUP; on the display also
// Ctrl-C): the stop that the poll answered then ends the run it stops, without a question.
extern bool abort_stop_ends_program;

// Size in bytes of one element of a kind.
int element_size(int kind);

// ---- Interpreter --------------------------------------------------------------------------

// Runs statements from code_pointer until a return statement or an error (run_error).
void exec_statements(value_temp& value);
// Carries out a declare statement at code_pointer; the block, or null on an error.
uint8_t* declare_local();
// A scalar (dim1 = 0) or array block from the work area, cleared; null with run_error -25.
uint8_t* alloc_local(int kind, int dim1, int dim2);
// Target offset of a switch for a value.
int switch_lookup(const value_temp& value, int table_offset);
// Converts a return value to the result kind of current_function.
void convert_return_value(value_temp& value);
// Loads a compiled function's code into the code area; 0, or -1 when it cannot be read or
// fails the code check.
int load_function_code(compiled_function_record& record);

// ---- Expressions --------------------------------------------------------------------------

// Evaluates from code_pointer; stops at the first byte whose precedence is not above
// min_precedence.
void eval_expression(value_temp& value, int min_precedence);
// The same from code position p; returns where the code stands after the expression, which
// is also left in code_pointer.
const uint8_t* eval_expression_from(value_temp& value, int min_precedence, const uint8_t* p);
// Evaluates the expression at p (at precedence 0) from its decoded form, decoding it first
// when the cache beside the code does not hold it for these bytes. Null, with nothing
// changed, when the expression is not one that is decoded; otherwise where the code stands
// after it, with the value or with run_error set, as eval_expression_from would leave them
// (code_pointer is written on an error only: the statement loop keeps its own position).
const uint8_t* eval_expression_decoded(value_temp& value, const uint8_t* p);
// Runs the statements from the conditional jump at p (its first byte) from their decoded
// form, counting each statement after the first in since_poll and polling the abort key as
// the statement loop does (every poll_interval statements). Null, with nothing changed, when
// the statement at p is not one that is decoded; otherwise where the statement loop goes on
// (its next count is that statement's), or, with run_error set, the start of the expression
// that failed (also left in code_pointer) or the statement at which the abort key was pressed.
const uint8_t* run_decoded_statements(value_temp& value, const uint8_t* p, unsigned& since_poll,
                                      unsigned poll_interval);
// False: every expression runs through eval_expression_from (tests compare the two); a change
// counts from the next run of the statement loop.
extern bool decoded_expressions_enabled;
// Changed whenever something may have written the code area, the program globals or the
// locals since the decoded expressions last compared their bytes and resolved their
// variables: the statement loop changes it on entry and after everything it runs but a
// decoded expression or a jump.
extern uint64_t code_check_epoch;
// Evaluates a variable operand with its increments; its address (null: no storage).
uint8_t* eval_variable(value_temp& value);
// An index value as an int; -4 in run_error when outside 0..dimension-1.
int check_index(const value_temp& value, int dimension);
int increment_value(int kind, uint8_t* address);
int decrement_value(int kind, uint8_t* address);
// Applies right.pending_operator to left and right into left; 0 or an error code.
int binary_operation(value_temp& left, const value_temp& right);
int power_operation(value_temp& left, const value_temp& right);
// Stores a value into a variable of a kind with the assignment conversions; the converted
// value replaces value. 0 or an error.
int store_value(int kind, uint8_t* address, value_temp& value);
// True when the value is not zero.
bool value_true(const value_temp& value);

// Reads the next code byte (-1 past the end of the running code, with run_error -2). Inline:
// the interpreter reads every byte through them.
int code_fetch_past_end();
inline int code_fetch()
{
    if (__builtin_expect(code_pointer != nullptr && code_pointer < code_limit, 1))
        return *code_pointer++;
    return code_fetch_past_end();
}
inline int code_peek()
{
    if (__builtin_expect(code_pointer != nullptr && code_pointer < code_limit, 1))
        return *code_pointer;
    return -1;
}
inline int code_fetch_be16()
{
    if (__builtin_expect(code_pointer != nullptr && code_limit - code_pointer >= 2, 1)) {
        const int v = (code_pointer[0] << 8) | code_pointer[1];
        code_pointer += 2;
        return v;
    }
    const int hi = code_fetch();
    const int lo = code_fetch();
    if (hi < 0 || lo < 0) return 0;
    return (hi << 8) | lo;
}

// ---- Calls --------------------------------------------------------------------------------

void invoke_function(value_temp& value);
void invoke_command(value_temp& value);
// Whether command n with count value arguments is a pure math built-in: its handler computes a
// double from its arguments alone and changes nothing else.
bool is_pure_builtin(int n, int count);
// Calls pure built-in n with the argument values as the call from the bytes would (the
// arguments checked against their symbols, the same handler and result). False, with nothing
// changed, when anything is unusual (an argument or result the bytes would refuse, a dialog
// or prompt pending, the call stack or argument pools full): the bytes then run the call.
bool call_pure_builtin(int n, const value_temp* args, int count, value_temp& result);
// How a statement run may call pure built-in n with count arguments converted to doubles: 0 not
// at all (an argument that does not take a real), 1 through call_pure_builtin (bounds to check,
// or a call it refuses now), 2 through call_pure_builtin_plain. The answer holds until anything
// but decoded code runs.
int pure_builtin_road(int n, int count);
// The call of pure built-in n (road 2) with arguments x and x2 (0 when it takes one), as
// call_pure_builtin would make it; false, with nothing changed, where that would not simply
// return the handler's value (an argument refused as not finite, a domain error).
bool call_pure_builtin_plain(int n, double x, double x2, double& result);
int enter_call(int condition);
void leave_call();
// Command number of call-stack entry i (innermost first), or -1.
int call_stack_entry(int i);

// Interpreter state before a top-level line (frames, calls, nesting).
void interp_reset();
// Marks every compiled function as not loaded and the code area as empty.
void interp_unload_functions();
// Checks a code block as the compilers write it (statements, operands, jumps, switch tables,
// call arguments); 0, or -1 when it would read or jump outside itself.
int code_check(const uint8_t* code, int length);
