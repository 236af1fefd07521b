// The statement loop, locals and their frames, switch tables, returns, the show-value
// statement and the on-demand loading of compiled function code.
#include "runtime/qdl_bytecode.h"

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/service_tables.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"

#include <cmath>
#include <cstring>

const uint8_t* code_pointer = nullptr;
const uint8_t* code_start = nullptr;
const uint8_t* code_limit = nullptr;
int current_function = -1;
int nest_level = 1;
const uint8_t* level_code_start[MAX_NEST_LEVELS + 1] = {};
const uint8_t* level_code_limit[MAX_NEST_LEVELS + 1] = {};
int run_error = 0;
int handled_run_error = 0;
int active_calls = 0;
uint32_t load_position = qdl::COMPILE_AREA_SIZE;
std::vector<uint8_t*> local_table;
int local_capacity = 0;
uint32_t work_fill = 0;
int frame_base = 0;
int next_local = 0;
value_temp string_result;
int echo_suppressed = 0;

int poll_abort_key_default() { return 0; }
int (*poll_abort_key)() = poll_abort_key_default;
unsigned long abort_stops_taken = 0;
bool abort_stop_from_interrupt = false;
bool abort_stop_ends_program = false;

namespace {

// Statements between two polls of the abort key.
constexpr unsigned ABORT_POLL_INTERVAL = 256;
unsigned statements_since_poll = 0;

}  // namespace

int element_size(int kind)
{
    switch (kind) {
    case qdl::KIND_INT: return 4;
    case qdl::KIND_DOUBLE: return 8;
    case qdl::KIND_CHAR: return 1;
    default: return 0;
    }
}

int code_fetch_past_end()
{
    if (!run_error) run_error = -2;
    return -1;
}

bool value_true(const value_temp& v)
{
    return v.kind == qdl::KIND_DOUBLE ? v.real_value != 0.0 : v.int_value != 0;
}

namespace {

// Jumps to code_start + offset; a target outside the running code is an error.
void jump_to(int offset)
{
    if (offset < 0 || code_start + offset >= code_limit) {
        run_error = -2;
        return;
    }
    code_pointer = code_start + offset;
}

int signed16(int v) { return v >= 0x8000 ? v - 0x10000 : v; }

// Evaluates an array dimension (a double truncated) and checks it.
int read_dimension()
{
    value_temp v;
    eval_expression(v, 0);
    if (run_error) return 0;
    if (code_fetch() != qdl::END) {
        if (!run_error) run_error = -2;
        return 0;
    }
    double d = v.kind == qdl::KIND_DOUBLE ? std::trunc(v.real_value) : v.int_value;
    if (!(d >= 1 && d <= 32000)) {
        run_error = -70;
        return 0;
    }
    return static_cast<int>(d);
}

void show_value(const value_temp& value)
{
    const bool deferred = call_or(dispatch_service.pending_action, 0) == PENDING_DEFERRED_LINE;
    if ((dispatcher.command_string_nesting == 0 ||
         (dispatcher.command_string_nesting == 1 && deferred)) &&
        !echo_suppressed) {
        value_record r;
        r.kind = value.kind == qdl::KIND_DOUBLE ? 2 : 1;
        if (r.kind == 2) r.real_value = value.real_value;
        else r.int_value = value.int_value;
        value_printer(r);
        if (deferred) run_error = result_silent_abort;
        return;
    }
    string_result = value;
    if (value.kind != qdl::KIND_DOUBLE) string_result.kind = qdl::KIND_INT;
}

}  // namespace

uint8_t* alloc_local(int kind, int dim1, int dim2)
{
    const uint32_t size = static_cast<uint32_t>(rt_defs.work_area.size());
    const int s = element_size(kind);
    if (s == 0) {
        run_error = -10001;
        return nullptr;
    }
    uint32_t fill = work_fill;
    uint64_t need;
    if (dim1 == 0) {
        fill = (fill + s - 1) / s * s;
        need = static_cast<uint64_t>(s);
    } else {
        if (s > 1)
            while ((fill + 4) % s) ++fill;
        need = 4 + static_cast<uint64_t>(dim1) * s * (dim2 ? dim2 : 1);
    }
    if (static_cast<uint64_t>(fill) + need >= size) {
        run_error = -25;
        return nullptr;
    }
    uint8_t* block = rt_defs.work_area.data() + fill;
    // Locals start cleared, never with what an earlier frame left behind.
    std::memset(block, 0, static_cast<size_t>(need));
    if (dim1) {
        block[0] = static_cast<uint8_t>(dim1 >> 8);
        block[1] = static_cast<uint8_t>(dim1);
        block[2] = static_cast<uint8_t>(dim2 >> 8);
        block[3] = static_cast<uint8_t>(dim2);
    }
    work_fill = fill + static_cast<uint32_t>(need);
    return block;
}

uint8_t* declare_local()
{
    const int kind_byte = code_fetch();
    const int slot_byte = code_fetch();
    if (run_error) return nullptr;
    const int slot = frame_base + slot_byte;
    if (slot >= next_local) next_local = slot + 1;
    if (slot >= local_capacity) {
        run_error = -25;
        return nullptr;
    }
    int dim1 = 0, dim2 = 0;
    if (kind_byte & 0x04) {
        dim1 = read_dimension();
        if (run_error) return nullptr;
        if (code_peek() == qdl::END) {
            code_fetch();
        } else {
            dim2 = read_dimension();
            if (run_error) return nullptr;
        }
    }
    uint8_t* block = alloc_local(kind_byte & 3, dim1, dim2);
    if (!block) return nullptr;
    local_table[static_cast<size_t>(slot)] = block;
    return block;
}

int switch_lookup(const value_temp& value, int table_offset)
{
    const uint8_t* table = code_start + table_offset;
    if (table_offset < 0 || table + 4 > code_limit) {
        run_error = -2;
        return 0;
    }
    const int count = (table[0] << 8) | table[1];
    const int default_target = (table[2] << 8) | table[3];
    if (table + 4 + 4 * static_cast<size_t>(count) > code_limit) {
        run_error = -2;
        return 0;
    }
    int v;
    if (value.kind == qdl::KIND_DOUBLE) {
        if (!(value.real_value >= -32767.0 && value.real_value < 32767.0)) return default_target;
        v = static_cast<int>(value.real_value);
    } else {
        if (value.int_value < -32767 || value.int_value > 32767) return default_target;
        v = value.int_value;
    }
    const unsigned low = static_cast<unsigned>(v) & 0xFFFF;
    for (int k = 0; k < count; ++k) {
        const uint8_t* e = table + 4 + 4 * k;
        if (static_cast<unsigned>((e[0] << 8) | e[1]) == low) return (e[2] << 8) | e[3];
    }
    return default_target;
}

void convert_return_value(value_temp& value)
{
    int k = qdl::KIND_INT;
    if (current_function >= 0 && static_cast<size_t>(current_function) < rt_defs.functions.size())
        k = rt_defs.functions[static_cast<size_t>(current_function)].result_flags & 3;
    if (k == qdl::KIND_DOUBLE) {
        if (value.kind != qdl::KIND_DOUBLE) value.real_value = value.int_value;
        value.kind = qdl::KIND_DOUBLE;
        return;
    }
    if (value.kind == qdl::KIND_DOUBLE) {
        const double d = value.real_value;
        value.int_value = std::fabs(d) <= 2147483647.0 ? static_cast<int32_t>(d) : 0;
    }
    value.kind = qdl::KIND_INT;
    if (k == qdl::KIND_CHAR) {
        if (value.int_value < 0 || value.int_value > 255) {
            run_error = -3;
            return;
        }
        value.kind = qdl::KIND_CHAR;
    }
}

namespace {

// The statement loop's reads of its own code position p (see eval_expression_from): false, with
// the error of a read past the end and code_pointer written back, when nothing is left.
inline bool byte_at(const uint8_t*& p, int& b)
{
    if (p && p < code_limit) {
        b = *p++;
        return true;
    }
    code_pointer = p;
    code_fetch_past_end();
    return false;
}

inline int be16_at(const uint8_t*& p)
{
    if (p && code_limit - p >= 2) {
        const int v = (p[0] << 8) | p[1];
        p += 2;
        return v;
    }
    code_pointer = p;
    const int v = code_fetch_be16();
    p = code_pointer;
    return v;
}

// The poll of the abort key every ABORT_POLL_INTERVAL statements, with the loop's position
// written back around it; false (with run_error -9999) when the user pressed the key.
bool poll_between_statements(const uint8_t*& p)
{
    statements_since_poll = 0;
    if (!poll_abort_key) return true;
    code_pointer = p;
    const int pressed = poll_abort_key();
    ++code_check_epoch;  // the poll may have run anything
    if (pressed) {
        run_error = result_silent_abort;
        return false;
    }
    p = code_pointer;
    return true;
}

// jump_to on the loop's own position.
inline bool jump_at(const uint8_t*& p, int offset)
{
    if (offset < 0 || code_start + offset >= code_limit) {
        code_pointer = p;
        run_error = -2;
        return false;
    }
    p = code_start + offset;
    return true;
}

// The expression of a statement at p, from its decoded form when it has one; the evaluation of
// the bytes may run anything, so the check epoch moves on after it. Where the code stands after
// the expression.
const uint8_t* eval_statement_expression(value_temp& value, const uint8_t* p)
{
    if (const uint8_t* after = eval_expression_decoded(value, p)) return after;
    p = eval_expression_from(value, 0, p);
    ++code_check_epoch;
    return p;
}

}  // namespace

// The next statement: the poll of the abort key, the statement byte and the jump to its handler.
// Each handler ends with its own copy, so that the processor predicts each jump from the
// statement it follows rather than from one shared jump.
#define VK_NEXT_STATEMENT()                                                  \
    do {                                                                     \
        if (++statements_since_poll >= ABORT_POLL_INTERVAL) {                \
            if (!poll_between_statements(p)) return;                         \
        }                                                                    \
        if (!byte_at(p, b)) return;                                          \
        const unsigned slot = static_cast<unsigned>(b) - qdl::ST_EXPRESSION; \
        if (slot >= statement_kinds) goto damaged;                           \
        goto* handlers[slot];                                                \
    } while (0)

void exec_statements(value_temp& value)
{
    // The loop reads the code through its own pointer, written back to code_pointer before
    // anything that reads it runs and whenever the loop ends.
    constexpr unsigned statement_kinds = qdl::ST_SHOW_VALUE - qdl::ST_EXPRESSION + 1;
    static const void* const handlers[statement_kinds] = {
        &&expression, &&declare, &&jump_if,   &&jump_if,      &&jump,
        &&select,     &&jump,    &&return_to, &&return_value, &&show,
    };
    const uint8_t* p = code_pointer;
    int b;
    ++code_check_epoch;
    VK_NEXT_STATEMENT();

expression : {
    p = eval_statement_expression(value, p);
    if (run_error) return;
    int end;
    if (!byte_at(p, end)) return;
    if (end != qdl::END) {
        code_pointer = p;
        run_error = -2;
        return;
    }
    VK_NEXT_STATEMENT();
}
declare:
    code_pointer = p;
    declare_local();
    ++code_check_epoch;
    if (run_error) return;
    p = code_pointer;
    VK_NEXT_STATEMENT();
jump_if : {
    // A loop's head: the statements from here run from their decoded form while they can.
    if (const uint8_t* next =
            run_decoded_statements(value, p - 1, statements_since_poll, ABORT_POLL_INTERVAL)) {
        if (run_error) return;
        p = next;
        VK_NEXT_STATEMENT();
    }
    const int offset = signed16(be16_at(p));
    if (run_error) {
        code_pointer = p;
        return;
    }
    value_temp condition;
    p = eval_statement_expression(condition, p);
    if (run_error) return;
    const bool holds =
        condition.kind == qdl::KIND_DOUBLE ? condition.real_value != 0.0 : condition.int_value != 0;
    if (holds == (b == qdl::ST_JUMP_TRUE)) {
        if (!jump_at(p, offset)) return;
    } else {
        int end;
        if (!byte_at(p, end)) return;
        if (end != qdl::END) {
            code_pointer = p;
            run_error = -2;
            return;
        }
    }
    VK_NEXT_STATEMENT();
}
jump : {
    const int offset = signed16(be16_at(p));
    if (run_error) {
        code_pointer = p;
        return;
    }
    if (!jump_at(p, offset)) return;
    VK_NEXT_STATEMENT();
}
select : {
    code_pointer = p;
    const int table_offset = code_fetch_be16();
    value_temp v;
    eval_expression(v, 0);
    ++code_check_epoch;
    if (run_error) return;
    const int target = switch_lookup(v, table_offset);
    if (run_error) return;
    jump_to(target);
    if (run_error) return;
    p = code_pointer;
    VK_NEXT_STATEMENT();
}
return_to:
    code_pointer = p;
    return;
return_value:
    p = eval_expression_from(value, 0, p);
    if (run_error) return;
    convert_return_value(value);
    return;
show:
    code_pointer = p;
    show_value(value);
    ++code_check_epoch;
    if (run_error) return;
    p = code_pointer;
    VK_NEXT_STATEMENT();
damaged:
    code_pointer = p;
    run_error = -2;
}

#undef VK_NEXT_STATEMENT

void interp_unload_functions()
{
    for (compiled_function_record& r : rt_defs.functions) r.load_offset = 0xFFFFFFFFu;
    load_position = qdl::COMPILE_AREA_SIZE;
}

int load_function_code(compiled_function_record& record)
{
    const uint32_t area = static_cast<uint32_t>(rt_defs.code_area.size());
    if (record.code_length <= 0 || area <= qdl::COMPILE_AREA_SIZE ||
        static_cast<uint32_t>(record.code_length) >= area - qdl::COMPILE_AREA_SIZE)
        return -1;
    if (area - load_position <= static_cast<uint32_t>(record.code_length))
        interp_unload_functions();
    if (code_block_load(record, rt_defs.code_area, load_position)) return -1;
    // Code from a file is checked before it runs: a damaged block is never executed.
    if (code_check(rt_defs.code_area.data() + load_position, record.code_length)) {
        record.load_offset = 0xFFFFFFFFu;
        return -1;
    }
    load_position += static_cast<uint32_t>(record.code_length);
    return 0;
}
