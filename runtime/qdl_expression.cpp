// Expression evaluation over the byte code: operands, prefixes, binary operators by
// precedence, variables with their subscripts and increments, and assignments.
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_decoded.h"
#include "runtime/qdl_globals.h"

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "messages/qdl.h"
#include "messages/shell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr std::array<int32_t, 128> make_precedence()
{
    std::array<int32_t, 128> t{};
    t[qdl::OP_POWER] = 11;
    t[qdl::OP_MUL] = t[qdl::OP_DIV] = t[qdl::OP_MOD] = 10;
    t[qdl::OP_ADD] = t[qdl::OP_SUB] = 9;
    t[qdl::OP_SHL] = t[qdl::OP_SHR] = 8;
    t[qdl::OP_LT] = t[qdl::OP_LE] = t[qdl::OP_GT] = t[qdl::OP_GE] = 7;
    t[qdl::OP_EQ] = t[qdl::OP_NE] = 6;
    t[qdl::OP_AND] = 5;
    t[qdl::OP_XOR] = 4;
    t[qdl::OP_OR] = 3;
    t[qdl::OP_LOGICAL_AND] = 2;
    t[qdl::OP_LOGICAL_OR] = 1;
    return t;
}
constexpr std::array<int32_t, 128> precedence_values = make_precedence();

}  // namespace

const int32_t precedence_table[128] = {
#define P(i) precedence_values[i]
#define P8(i) P(i), P(i + 1), P(i + 2), P(i + 3), P(i + 4), P(i + 5), P(i + 6), P(i + 7)
    P8(0),  P8(8),  P8(16), P8(24), P8(32),  P8(40),  P8(48), P8(56), P8(64),
    P8(72), P8(80), P8(88), P8(96), P8(104), P8(112), P8(120)
#undef P8
#undef P
};

namespace {

int precedence_of(int byte) { return byte >= 0 && byte < 128 ? precedence_table[byte] : 0; }

double as_double(const value_temp& v)
{
    return v.kind == qdl::KIND_DOUBLE ? v.real_value : v.int_value;
}

void set_int(value_temp& v, int64_t n)
{
    set_int_bits(v, static_cast<uint32_t>(n));
    v.kind = qdl::KIND_INT;
}

// The bytes of a constant of the given kind in the code: an int takes four, a double eight.
inline int constant_size(int kind) { return kind == qdl::KIND_INT ? 4 : 8; }

// The int or double variable stored at address, as a value with no operator pending.
inline void read_variable(value_temp& v, int kind, const uint8_t* address)
{
    v.kind = static_cast<uint8_t>(kind);
    v.pending_operator = 0;
    if (kind == qdl::KIND_DOUBLE) {
        std::memcpy(v.bytes, address, 8);
    } else {
        uint32_t n;
        std::memcpy(&n, address, 4);
        set_int_bits(v, n);
    }
}

// The constant of that kind whose bytes start at p, as its value and kind.
inline void read_constant(value_temp& v, int kind, const uint8_t* p)
{
    if (kind == qdl::KIND_INT) {
        uint32_t i;
        std::memcpy(&i, p, 4);
        set_int_bits(v, i);
    } else {
        std::memcpy(v.bytes, p, 8);
    }
    v.kind = static_cast<uint8_t>(kind == qdl::KIND_INT ? qdl::KIND_INT : qdl::KIND_DOUBLE);
}

void set_double(value_temp& v, double d)
{
    v.real_value = d;
    v.kind = qdl::KIND_DOUBLE;
}

int load_be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// The storage of program global n, or null when it has none.
inline uint8_t* global_block(size_t n)
{
    return n < rt_defs.global_items.size() ? rt_defs.global_items[n] : nullptr;
}

// The storage of local n of the running frame, or null when it has none.
inline uint8_t* local_block(int n)
{
    const int slot = frame_base + n;
    return slot < next_local && slot < local_capacity ? local_table[static_cast<size_t>(slot)]
                                                      : nullptr;
}

// The bits of a reference byte that take it off the one-piece roads: an element, a built-in
// variable, a call, the increment bits.
constexpr int not_plain_reference = qdl::REF_ELEMENT | qdl::REF_BUILTIN | qdl::CALL_BIT | 0xC0;

// The storage that the reference of a program global or local names, q standing just past the
// reference byte; q moves past the variable's number. Null (q unchanged) when the code ends
// before `after` more bytes past the number, or the variable has no storage.
inline uint8_t* plain_variable_storage(int ref, const uint8_t*& q, int after)
{
    if (ref & qdl::REF_GLOBAL) {
        if (code_limit - q < 2 + after) return nullptr;
        uint8_t* block = global_block(static_cast<size_t>(load_be16(q)));
        if (block) q += 2;
        return block;
    }
    if (code_limit - q < 1 + after) return nullptr;
    uint8_t* block = local_block(q[0]);
    if (block) q += 1;
    return block;
}

// Integer power: the language's own rules (0 ** 0 is 0, results that leave the int range
// become doubles).
int int_power(value_temp& left, int32_t a, int32_t e)
{
    if (e == 2) {
        const int64_t m = a < 0 ? -static_cast<int64_t>(a) : a;
        if (m >= 46341) set_double(left, static_cast<double>(a) * static_cast<double>(a));
        else set_int(left, m * m);
        return 0;
    }
    if (a == 0) {
        if (e < 0) return msg_division_zero;
        set_int(left, 0);
        return 0;
    }
    if (e == 0 || a == 1) {
        set_int(left, 1);
        return 0;
    }
    if ((a == 2 || a == -2) && e >= 1 && e <= 30) {
        int64_t r = int64_t(1) << e;
        if (a < 0 && (e & 1)) r = -r;
        set_int(left, r);
        return 0;
    }
    const double p = std::pow(static_cast<double>(a), static_cast<double>(e));
    if (std::fabs(p) <= 2147483647.0) set_int(left, static_cast<int64_t>(p));
    else set_double(left, p);
    return 0;
}

// Resolved storage of a variable operand.
struct variable_storage {
    uint8_t* base = nullptr;  // elements (or the scalar)
    int dim1 = 0, dim2 = 0;
    int builtin = -1;  // built-in variable served by the hook when base is null
};

// Evaluates one subscript with its end byte and checks it.
int read_index(int dimension)
{
    value_temp v;
    eval_expression(v, 0);
    if (run_error) return 0;
    if (code_fetch() != qdl::END) {
        if (!run_error) run_error = -2;
        return 0;
    }
    return check_index(v, dimension);
}

// The built-in element that the last variable operand resolved to (-1: not a built-in),
// for the store check of an assignment.
struct builtin_access {
    int n = -1, i = 0, j = 0;
};
builtin_access last_builtin;

// Whether a store into built-in variable n (0..GLOBALDATA_COUNT-1) is the interpreter's plain
// write: no owner checks it or makes the change itself (a store into the lens data never is).
// The owner's answers are kept until its store services change.
bool builtin_store_plain(int n)
{
    static int (*seen_store)(int, int, int, double) = nullptr;
    static bool (*seen_plain)(int) = nullptr;
    static uint8_t answers[GLOBALDATA_COUNT];  // 0 not asked, 1 plain, 2 checked by the owner
    if (!dispatch_service.global_store) return true;
    if (seen_store != dispatch_service.global_store ||
        seen_plain != dispatch_service.global_store_plain) {
        seen_store = dispatch_service.global_store;
        seen_plain = dispatch_service.global_store_plain;
        std::memset(answers, 0, sizeof answers);
    }
    if (!answers[n]) answers[n] = seen_plain && seen_plain(n) ? 1 : 2;
    return answers[n] == 1;
}

// Address of an element (or the whole variable) of built-in variable n.
uint8_t* builtin_element(int n, bool element, int kind)
{
    if (n < 0 || n >= GLOBALDATA_COUNT) {
        run_error = -2;
        return nullptr;
    }
    const globaldata_descriptor& d = globaldata_table[n];
    uint8_t* data = static_cast<uint8_t*>(d.address);
    last_builtin = {n, 0, 0};
    if (!element)
        return data ? data
                    : static_cast<uint8_t*>(
                          call_or(dispatch_service.global_address, nullptr, n, 0, 0));
    const int i = read_index(d.dim1);
    if (run_error) return nullptr;
    int j = 0;
    if (d.dim2 > 0) {
        j = read_index(d.dim2);
        if (run_error) return nullptr;
    }
    last_builtin = {n, i, j};
    if (data)
        return data + (static_cast<size_t>(i) * (d.dim2 > 0 ? d.dim2 : 1) + j) * element_size(kind);
    return static_cast<uint8_t*>(call_or(dispatch_service.global_address, nullptr, n, i, j));
}

// Storage pointer of a program global or a local (an array header for arrays).
uint8_t* variable_pointer(int ref)
{
    if (ref & qdl::REF_GLOBAL) {
        const int n = code_fetch_be16();
        if (run_error) return nullptr;
        uint8_t* const block = global_block(static_cast<size_t>(n));
        if (!block) run_error = -2;
        return block;
    }
    const int slot_byte = code_fetch();
    if (run_error) return nullptr;
    uint8_t* const block = local_block(slot_byte);
    if (!block) run_error = -2;  // a local that was never declared: the code is damaged
    return block;
}

// The common operand in one piece: a scalar program global or local, with no increment or with
// a post-increment. code stands just past the reference byte. Reads the value and returns its
// address with code past the operand; null (code unchanged) for every other operand, which
// eval_variable takes.
inline uint8_t* plain_scalar_operand(int ref, value_temp& value, const uint8_t*& code)
{
    const int kind = ref & 3;
    if ((ref & not_plain_reference) != 0 || kind == qdl::KIND_NONE) return nullptr;
    const uint8_t* p = code;  // just past the reference byte
    uint8_t* const address = plain_variable_storage(ref, p, 1);
    if (!address) return nullptr;
    // A pre-increment goes to eval_variable, and so does any increment of a char (its range is
    // checked there); int and double post-increments are taken here.
    const int next = *p;
    const bool post = next == qdl::POST_INCREMENT || next == qdl::POST_DECREMENT;
    if (next < qdl::POST_DECREMENT || (post && kind == qdl::KIND_CHAR)) return nullptr;
    code = post ? p + 1 : p;
    value.kind = static_cast<uint8_t>(kind);
    if (kind == qdl::KIND_DOUBLE) {
        double d;
        std::memcpy(&d, address, 8);
        std::memcpy(value.bytes, &d, 8);
        if (post) {
            d += next == qdl::POST_INCREMENT ? 1.0 : -1.0;
            std::memcpy(address, &d, 8);
        }
    } else if (kind == qdl::KIND_INT) {
        uint32_t n;
        std::memcpy(&n, address, 4);
        set_int_bits(value, n);
        if (post) {
            n += next == qdl::POST_INCREMENT ? 1u : 0xFFFFFFFFu;
            std::memcpy(address, &n, 4);
        }
    } else {
        set_int_bits(value, *address);
    }
    return address;
}

// The int and double cases of the arithmetic and comparison operators, as binary_operation
// computes them, without its call; every other case goes to binary_operation.
inline int fast_binary_operation(value_temp& left, const value_temp& right)
{
    const int op = right.pending_operator;
    if (left.kind == qdl::KIND_INT && right.kind == qdl::KIND_INT) {
        const int32_t a = left.int_value, b = right.int_value;
        switch (op) {
        case qdl::OP_ADD: set_int(left, static_cast<int64_t>(a) + b); return 0;
        case qdl::OP_SUB: set_int(left, static_cast<int64_t>(a) - b); return 0;
        case qdl::OP_MUL: set_int(left, static_cast<int64_t>(a) * b); return 0;
        case qdl::OP_MOD:
            if (b == 0 || b == -1) break;
            set_int(left, a % b);
            return 0;
        case qdl::OP_LT: set_int(left, a < b); return 0;
        case qdl::OP_LE: set_int(left, a <= b); return 0;
        case qdl::OP_GT: set_int(left, a > b); return 0;
        case qdl::OP_GE: set_int(left, a >= b); return 0;
        case qdl::OP_EQ: set_int(left, a == b); return 0;
        case qdl::OP_NE: set_int(left, a != b); return 0;
        default: break;
        }
    } else if ((left.kind == qdl::KIND_DOUBLE || left.kind == qdl::KIND_INT) &&
               (right.kind == qdl::KIND_DOUBLE || right.kind == qdl::KIND_INT)) {
        const double x = as_double(left), y = as_double(right);
        switch (op) {
        case qdl::OP_ADD: set_double(left, x + y); return 0;
        case qdl::OP_SUB: set_double(left, x - y); return 0;
        case qdl::OP_MUL: set_double(left, x * y); return 0;
        case qdl::OP_LT: set_int(left, x < y); return 0;
        case qdl::OP_GT: set_int(left, x > y); return 0;
        default: break;
        }
    }
    return binary_operation(left, right);
}

}  // namespace

int check_index(const value_temp& v, int dimension)
{
    double d = v.kind == qdl::KIND_DOUBLE ? std::trunc(v.real_value) : v.int_value;
    if (!(d >= 0) || d >= dimension) {
        run_error = -4;
        return 0;
    }
    return static_cast<int>(d);
}

int increment_value(int kind, uint8_t* a)
{
    if (!a) return 0;
    if (kind == qdl::KIND_DOUBLE) {
        double d;
        std::memcpy(&d, a, 8);
        d += 1.0;
        std::memcpy(a, &d, 8);
    } else if (kind == qdl::KIND_INT) {
        uint32_t n;
        std::memcpy(&n, a, 4);
        ++n;
        std::memcpy(a, &n, 4);
    } else {
        if (*a == 255) return -3;
        ++*a;
    }
    return 0;
}

int decrement_value(int kind, uint8_t* a)
{
    if (!a) return 0;
    if (kind == qdl::KIND_DOUBLE) {
        double d;
        std::memcpy(&d, a, 8);
        d -= 1.0;
        std::memcpy(a, &d, 8);
    } else if (kind == qdl::KIND_INT) {
        uint32_t n;
        std::memcpy(&n, a, 4);
        --n;
        std::memcpy(a, &n, 4);
    } else {
        if (*a == 0) return -3;
        --*a;
    }
    return 0;
}

int store_value(int kind, uint8_t* address, value_temp& v)
{
    if (kind == qdl::KIND_DOUBLE) {
        set_double(v, as_double(v));
        if (address) std::memcpy(address, &v.real_value, 8);
        return 0;
    }
    if (v.kind == qdl::KIND_DOUBLE) {
        if (!(std::fabs(v.real_value) <= 2147483647.0)) return msg_value_too_large_int_variable;
        set_int(v, static_cast<int64_t>(v.real_value));
    }
    if (kind == qdl::KIND_CHAR) {
        if (v.int_value < 0 || v.int_value > 255) return -3;
        v.kind = qdl::KIND_CHAR;
        if (address) *address = static_cast<uint8_t>(v.int_value);
        return 0;
    }
    v.kind = qdl::KIND_INT;
    if (address) std::memcpy(address, &v.int_value, 4);
    return 0;
}

int power_operation(value_temp& left, const value_temp& right)
{
    const double a = as_double(left), e = as_double(right);
    if (a == 0.0) {
        if (e < 0) return msg_division_zero;
        set_double(left, 0.0);
    } else if (a == 1.0 || e == 0.0) {
        set_double(left, 1.0);
    } else if (a < 0 && e != std::trunc(e)) {
        return msg_negative_number_cannot_raised_fractional;
    } else {
        set_double(left, std::pow(a, e));
    }
    return 0;
}

int binary_operation(value_temp& left, const value_temp& right)
{
    const int op = right.pending_operator;
    const bool real = left.kind == qdl::KIND_DOUBLE || right.kind == qdl::KIND_DOUBLE;
    if (!real) {
        const int32_t a = left.int_value, b = right.int_value;
        switch (op) {
        case qdl::OP_ADD: set_int(left, static_cast<int64_t>(a) + b); return 0;
        case qdl::OP_SUB: set_int(left, static_cast<int64_t>(a) - b); return 0;
        case qdl::OP_MUL: set_int(left, static_cast<int64_t>(a) * b); return 0;
        case qdl::OP_DIV:
            if (b == 0) return msg_division_zero;
            set_double(left, static_cast<double>(a) / b);
            return 0;
        case qdl::OP_MOD:
            if (b == 0) return msg_division_zero;
            set_int(left, b == -1 ? 0 : a % b);
            return 0;
        case qdl::OP_POWER: return int_power(left, a, b);
        case qdl::OP_LT: set_int(left, a < b); return 0;
        case qdl::OP_LE: set_int(left, a <= b); return 0;
        case qdl::OP_GT: set_int(left, a > b); return 0;
        case qdl::OP_GE: set_int(left, a >= b); return 0;
        case qdl::OP_EQ: set_int(left, a == b); return 0;
        case qdl::OP_NE: set_int(left, a != b); return 0;
        case qdl::OP_LOGICAL_AND: set_int(left, a != 0 && b != 0); return 0;
        case qdl::OP_LOGICAL_OR: set_int(left, a != 0 || b != 0); return 0;
        case qdl::OP_AND: set_int(left, a & b); return 0;
        case qdl::OP_OR: set_int(left, a | b); return 0;
        case qdl::OP_XOR: set_int(left, a ^ b); return 0;
        case qdl::OP_SHL:
        case qdl::OP_SHR:
            if (b < 0 || b > 31) return msg_shift_count_must_lie_between;
            set_int(left, op == qdl::OP_SHL ? static_cast<uint32_t>(a) << b
                                            : static_cast<uint32_t>(a) >> b);
            return 0;
        default: return 0;
        }
    }
    const double x = as_double(left), y = as_double(right);
    switch (op) {
    case qdl::OP_ADD: set_double(left, x + y); return 0;
    case qdl::OP_SUB: set_double(left, x - y); return 0;
    case qdl::OP_MUL: set_double(left, x * y); return 0;
    case qdl::OP_DIV:
        if (y == 0.0) return msg_division_zero;
        set_double(left, x / y);
        return 0;
    case qdl::OP_MOD:
        if (y == 0.0) return msg_division_zero;
        set_double(left, std::fmod(x, y));
        return 0;
    case qdl::OP_POWER:
        if (left.kind == qdl::KIND_DOUBLE && right.kind != qdl::KIND_DOUBLE &&
            right.int_value == 2) {
            set_double(left, x * x);
            return 0;
        }
        return power_operation(left, right);
    case qdl::OP_LT: set_int(left, x < y); return 0;
    case qdl::OP_LE: set_int(left, x <= y); return 0;
    case qdl::OP_GT: set_int(left, x > y); return 0;
    case qdl::OP_GE: set_int(left, x >= y); return 0;
    case qdl::OP_EQ: set_int(left, x == y); return 0;
    case qdl::OP_NE: set_int(left, x != y); return 0;
    case qdl::OP_LOGICAL_AND: set_int(left, value_true(left) && value_true(right)); return 0;
    case qdl::OP_LOGICAL_OR: set_int(left, value_true(left) || value_true(right)); return 0;
    default: return msg_operator_not_allowed_double_value;
    }
}

// An increment or decrement of a variable; a built-in variable's owner checks the new value
// first (see hook_global_store).
int builtin_step(int kind, uint8_t* address, bool up)
{
    if (last_builtin.n >= 0 && !builtin_store_plain(last_builtin.n) && address &&
        kind != qdl::KIND_CHAR) {
        double v = 0.0;
        if (kind == qdl::KIND_DOUBLE) std::memcpy(&v, address, 8);
        else {
            int32_t i = 0;
            std::memcpy(&i, address, 4);
            v = i;
        }
        const int check = dispatch_service.global_store(last_builtin.n, last_builtin.i,
                                                        last_builtin.j, up ? v + 1.0 : v - 1.0);
        if (check < 0) return check;
        if (check == 1) return 0;
    }
    return up ? increment_value(kind, address) : decrement_value(kind, address);
}

uint8_t* eval_variable(value_temp& value)
{
    const int ref = code_fetch();
    if (ref < 0) return nullptr;
    if (ref == qdl::ST_RETURN) {
        run_error = -10003;
        return nullptr;
    }
    const int kind = ref & 3;
    const bool element = (ref & qdl::REF_ELEMENT) != 0;
    uint8_t* address = nullptr;
    last_builtin.n = -1;
    if (ref & qdl::REF_BUILTIN) {
        const int n = code_fetch_be16();
        if (run_error) return nullptr;
        address = builtin_element(n, element, kind);
    } else {
        uint8_t* p = variable_pointer(ref);
        if (run_error) return nullptr;
        if (!element) {
            address = p;
        } else {
            const int dim1 = load_be16(p), dim2 = load_be16(p + 2);
            if (dim1 == qdl::REFERENCE_HEADER) {
                address = builtin_element(dim2, true, kind);
            } else {
                const int i = read_index(dim1);
                if (run_error) return nullptr;
                int j = 0;
                if (dim2) {
                    j = read_index(dim2);
                    if (run_error) return nullptr;
                }
                address =
                    p + 4 + (static_cast<size_t>(i) * (dim2 ? dim2 : 1) + j) * element_size(kind);
            }
        }
    }
    if (run_error) return nullptr;
    if (kind == qdl::KIND_NONE) {
        run_error = -10001;
        return nullptr;
    }
    int b = code_peek();
    if (b >= 0 && b < qdl::POST_DECREMENT) {
        code_fetch();
        const int rc = builtin_step(kind, address, b == qdl::PRE_INCREMENT);
        if (rc) {
            run_error = rc;
            return nullptr;
        }
    }
    value.real_value = 0.0;
    value.kind = static_cast<uint8_t>(kind);
    if (address) {
        if (kind == qdl::KIND_DOUBLE) std::memcpy(&value.real_value, address, 8);
        else if (kind == qdl::KIND_INT) std::memcpy(&value.int_value, address, 4);
        else value.int_value = *address;
    }
    b = code_peek();
    if (b >= 0 && b <= qdl::POST_INCREMENT &&
        (b == qdl::POST_INCREMENT || b == qdl::POST_DECREMENT)) {
        code_fetch();
        const int rc = builtin_step(kind, address, b == qdl::POST_INCREMENT);
        if (rc) {
            run_error = rc;
            return nullptr;
        }
    }
    return address;
}

namespace {

inline int peek_at(const uint8_t* p) { return p && p < code_limit ? *p : -1; }

// store_value for the int and double variables with an int or double value, without its call;
// every other case goes to store_value.
inline int store_scalar(int kind, uint8_t* address, value_temp& v)
{
    if (address && kind == qdl::KIND_DOUBLE && v.kind == qdl::KIND_DOUBLE) {
        std::memcpy(address, &v.real_value, 8);
        return 0;
    }
    if (address && kind == qdl::KIND_INT && v.kind == qdl::KIND_INT) {
        std::memcpy(address, &v.int_value, 4);
        return 0;
    }
    return store_value(kind, address, v);
}

// value = from, field by field: each field is read back from the store that wrote it (a copy of
// the whole record would wait for the stores of its parts).
inline void copy_value(value_temp& value, const value_temp& from)
{
    std::memcpy(value.bytes, from.bytes, 8);
    value.pending_operator = from.pending_operator;
    value.kind = from.kind;
}

// An operand that reads nothing but its own value and changes nothing: an int or double
// constant, or a scalar int or double program global or local with no increment, not followed
// by an assignment. False (p and v unchanged) for every other operand.
inline bool side_effect_free_operand(const uint8_t*& p, value_temp& v)
{
    const uint8_t* const limit = code_limit;
    const uint8_t* q = p;
    if (!q || q >= limit) return false;
    const int b = *q++;
    if (b == qdl::CONSTANT) {
        if (q >= limit) return false;
        const int kind = *q++;
        const int n = constant_size(kind);
        if (limit - q < n) return false;
        read_constant(v, kind, q);
        v.pending_operator = 0;
        p = q + n;
        return true;
    }
    const int kind = b & 3;
    if ((b & not_plain_reference) != 0 || (kind != qdl::KIND_INT && kind != qdl::KIND_DOUBLE))
        return false;
    const uint8_t* const address = plain_variable_storage(b, q, 1);
    if (!address) return false;
    const int next = *q;
    if (next <= qdl::POST_INCREMENT || next >= qdl::ASSIGN_BIT) return false;
    read_variable(v, kind, address);
    p = q;
    return true;
}

// The commonest expressions in one piece: a side-effect-free operand alone, or two with one
// operator between them that ends the expression. Computes it into value as the general evaluation
// would and returns where the code stands after it; null, with nothing changed, for any
// other expression or when the operator fails (the general evaluation then runs it and
// reports the error).
inline const uint8_t* one_operator_expression(value_temp& value, int min_precedence,
                                              const uint8_t* p)
{
    value_temp left, right;
    if (!side_effect_free_operand(p, left)) return nullptr;
    const int op = peek_at(p);
    const int q = precedence_of(op);
    if (q <= min_precedence) {
        copy_value(value, left);  // an operand alone
        return p;
    }
    ++p;
    if (!side_effect_free_operand(p, right)) return nullptr;
    if (precedence_of(peek_at(p)) > min_precedence) return nullptr;
    right.pending_operator = static_cast<uint8_t>(op);
    if (fast_binary_operation(left, right) != 0) return nullptr;
    copy_value(value, left);
    return p;
}

// An element of a program global or local array, read as eval_variable reads it but with the
// subscripts evaluated from the code position p of the caller, without the round trips through
// code_pointer. 0 (p unchanged, nothing evaluated) for every operand it does not take: no
// element, a built-in variable or a reference to one, storage that does not resolve; then 1
// with the value read, its address in address and p past the operand, or -1 when it stopped on
// an error (code_pointer written back).
inline int array_element_operand(int ref, value_temp& value, const uint8_t*& code,
                                 uint8_t*& address)
{
    constexpr int not_element = qdl::REF_BUILTIN | qdl::CALL_BIT | 0xC0;
    const int kind = ref & 3;
    if ((ref & qdl::REF_ELEMENT) == 0 || (ref & not_element) != 0 || kind == qdl::KIND_NONE)
        return 0;
    const uint8_t* p = code;  // just past the reference byte
    uint8_t* const block = plain_variable_storage(ref, p, 0);
    if (!block) return 0;
    const int dim1 = load_be16(block), dim2 = load_be16(block + 2);
    if (dim1 == qdl::REFERENCE_HEADER) return 0;
    last_builtin.n = -1;
    int index[2] = {0, 0};
    for (int d = 0; d < (dim2 ? 2 : 1); ++d) {
        value_temp v;
        p = eval_expression_from(v, 0, p);
        if (run_error) return -1;
        if (p && p < code_limit && *p == qdl::END) {
            ++p;
        } else {
            code_pointer = p;
            code_fetch();  // past the byte that is not the end, or the error of the end
            if (!run_error) run_error = -2;
            return -1;
        }
        const int dimension = d == 0 ? dim1 : dim2;
        if (v.kind == qdl::KIND_INT && v.int_value >= 0 && v.int_value < dimension) {
            index[d] = v.int_value;  // check_index of an int inside the dimension
        } else {
            index[d] = check_index(v, dimension);
            if (run_error) {
                code_pointer = p;
                return -1;
            }
        }
    }
    code_pointer = p;  // as eval_variable leaves it before the increments
    address = block + 4 +
              (static_cast<size_t>(index[0]) * (dim2 ? dim2 : 1) + index[1]) * element_size(kind);
    int b = peek_at(p);
    if (b >= 0 && b < qdl::POST_DECREMENT) {
        ++p;
        const int rc = builtin_step(kind, address, b == qdl::PRE_INCREMENT);
        if (rc) {
            code_pointer = p;
            run_error = rc;
            return -1;
        }
    }
    value.kind = static_cast<uint8_t>(kind);
    if (kind == qdl::KIND_DOUBLE) {
        std::memcpy(value.bytes, address, 8);
    } else if (kind == qdl::KIND_INT) {
        uint32_t n;
        std::memcpy(&n, address, 4);
        set_int_bits(value, n);
    } else {
        set_int_bits(value, *address);
    }
    b = peek_at(p);
    if (b == qdl::POST_INCREMENT || b == qdl::POST_DECREMENT) {
        ++p;
        const int rc = builtin_step(kind, address, b == qdl::POST_INCREMENT);
        if (rc) {
            code_pointer = p;
            run_error = rc;
            return -1;
        }
    }
    code = p;
    return 1;
}

// The operand and operator loop read the code through a pointer of their own, p, held in a
// register: every read through the shared code_pointer would wait for its last write. p is
// written back before anything that reads code_pointer is called (and read again after it),
// and whenever the evaluation returns or stops on an error.

// An operand with its prefix, and an assignment to it; false when it stopped on an error (with
// code_pointer written back). On success p stands past the operand.
__attribute__((always_inline)) inline bool eval_operand(value_temp& value, const uint8_t*& p)
{
    const uint8_t* const limit = code_limit;
    if (!p || p >= limit) {
        code_pointer = p;
        code_fetch_past_end();
        return false;
    }
    int b = *p++;
    int prefix = 0;
    if (b == qdl::PREFIX_NEGATE || b == qdl::PREFIX_NOT || b == qdl::PREFIX_COMPLEMENT) {
        prefix = b;
        if (p >= limit) {
            code_pointer = p;
            code_fetch_past_end();
            return false;
        }
        b = *p++;
    }
    value.pending_operator = 0;
    if (b == qdl::OPEN) {
        p = eval_expression_from(value, 0, p);
        if (run_error) return false;
        if (!p || p >= limit) {
            code_fetch_past_end();
            return false;
        }
        if (*p++ != qdl::CLOSE) {
            code_pointer = p;
            run_error = -2;
            return false;
        }
    } else if (b == qdl::CONSTANT) {
        if (p >= limit) {
            code_pointer = p;
            code_fetch_past_end();
            return false;
        }
        const int kind = *p++;
        const int n = constant_size(kind);
        if (limit - p < n) {
            value.real_value = 0.0;
            code_pointer = p;
            run_error = -2;
            return false;
        }
        read_constant(value, kind, p);
        p += n;
    } else if (b & qdl::CALL_BIT) {
        code_pointer = p - 1;
        if (b & qdl::CALL_COMMAND_BIT) invoke_command(value);
        else invoke_function(value);
        if (run_error) return false;
        p = code_pointer;
    } else {
        const int kind = b & 3;
        builtin_access target{-1, 0, 0};
        uint8_t* address = plain_scalar_operand(b, value, p);
        const int element = address ? 0 : array_element_operand(b, value, p, address);
        if (element < 0) return false;
        if (element > 0) {
            target = last_builtin;  // as eval_variable leaves it after the subscripts
        } else if (!address) {
            code_pointer = p - 1;
            address = eval_variable(value);
            if (run_error) return false;
            p = code_pointer;
            target = last_builtin;  // a built-in variable never takes the short path
        }
        const int a = peek_at(p);
        if (a >= qdl::ASSIGN_BIT) {
            ++p;
            const int op = a & 0x7F;
            if (op != qdl::ASSIGN_PLAIN) {
                // The operator's result is stored (and converted) in place.
                value_temp right;
                p = eval_expression_from(right, 0, p);
                if (run_error) return false;
                right.pending_operator = static_cast<uint8_t>(op);
                const int rc = fast_binary_operation(value, right);
                if (rc) {
                    run_error = rc;
                    return false;
                }
            } else {
                // The value read is not needed: the right side is evaluated in its place, from
                // the state of a fresh value.
                value.real_value = 0.0;
                value.pending_operator = 0;
                value.kind = 0;
                p = eval_expression_from(value, 0, p);
                if (run_error) return false;
            }
            // A built-in variable's owner may check the value or make the change itself; it
            // may also make the element (a record the surface lacked), whose address is then
            // taken again.
            // A plain store needs no call: the owner would let it through.
            bool stored = false;
            if (target.n >= 0 && dispatch_service.global_store) {
                if (!builtin_store_plain(target.n)) {
                    const double v = value.kind == qdl::KIND_DOUBLE
                                         ? value.real_value
                                         : static_cast<double>(value.int_value);
                    const int check =
                        dispatch_service.global_store(target.n, target.i, target.j, v);
                    if (check < 0) {
                        run_error = check;
                        return false;
                    }
                    stored = check == 1;
                }
                if (!stored && !address && !globaldata_table[target.n].address)
                    address = static_cast<uint8_t*>(call_or(dispatch_service.global_address,
                                                            nullptr, target.n, target.i, target.j));
            }
            const int rc = stored ? 0 : store_scalar(kind, address, value);
            if (rc) {
                run_error = rc;
                return false;
            }
        }
    }
    value.pending_operator = 0;

    if (prefix == qdl::PREFIX_NEGATE) {
        if (value.kind == qdl::KIND_DOUBLE) value.real_value = -value.real_value;
        else set_int(value, -static_cast<int64_t>(value.int_value));
    } else if (prefix == qdl::PREFIX_NOT) {
        set_int(value, !value_true(value));
    } else if (prefix == qdl::PREFIX_COMPLEMENT) {
        if (value.kind == qdl::KIND_DOUBLE) {
            code_pointer = p;
            run_error = -175;
            return false;
        }
        set_int(value, ~value.int_value);
    }
    return true;
}

// The binary operators that follow an operand, by precedence, from p. Returns where the code
// stands after them, which is also written back to code_pointer (a caller that goes on reads
// the register, not the write).
const uint8_t* eval_operators(value_temp& value, int min_precedence, const uint8_t* p)
{
    for (;;) {
        const int op = peek_at(p);
        const int q = precedence_of(op);
        if (q <= min_precedence) {
            code_pointer = p;
            return p;
        }
        ++p;
        value_temp right;
        // The right operand, and the operators that bind tighter than this one.
        if (!eval_operand(right, p)) return code_pointer;
        if (precedence_of(peek_at(p)) > q) {
            p = eval_operators(right, q, p);
            if (run_error) return p;
        }
        right.pending_operator = static_cast<uint8_t>(op);
        const int rc = fast_binary_operation(value, right);
        if (rc) {
            code_pointer = p;
            run_error = rc;
            return p;
        }
    }
}

}  // namespace

const uint8_t* eval_expression_from(value_temp& value, int min_precedence, const uint8_t* p)
{
    if (const uint8_t* after = one_operator_expression(value, min_precedence, p)) {
        code_pointer = after;
        return after;
    }
    if (!eval_operand(value, p)) return code_pointer;
    if (precedence_of(peek_at(p)) <= min_precedence) {
        code_pointer = p;  // an operand alone: no operator follows
        return p;
    }
    return eval_operators(value, min_precedence, p);
}

void eval_expression(value_temp& value, int min_precedence)
{
    eval_expression_from(value, min_precedence, code_pointer);
}

// ---- Decoded expressions ------------------------------------------------------------------
//
// An expression of a statement is decoded once into a short list of wide operations (operands
// with their variables resolved to a table slot, operators in the order the evaluation applies
// them, a constant or variable right operand folded into its operator) kept in a cache beside
// the code, keyed by the code position and checked against a copy of the code bytes it was
// decoded from. Running the list does what the evaluation of the bytes does, step by step and
// in the same order, with the same value rules, results and errors. Only expressions of int
// and double constants, program globals, locals and built-in variables with storage of their
// own (scalars and array elements, with their increments and assignments; a built-in variable
// is changed only where its store is a plain write, never lens data), parentheses, prefixes
// and binary operators are decoded, and calls of pure math built-ins with plain value arguments
// (see call_operand); an expression with any other call, a built-in variable served by its
// owner, a char variable or anything unusual stays with the evaluation of the bytes, and so
// does a run whose variables do not resolve as they did when the expression was decoded. The
// statement runs (qdl_statement_runs.cpp) are built from these decoded forms (qdl_decoded.h).

bool decoded_expressions_enabled = true;
uint64_t code_check_epoch = 1;

namespace {

// Applies the operator of o to left with the variable o names as its right operand.
inline int binary_with_variable(value_temp& left, const decoded_op& o, uint8_t* const* blocks)
{
    value_temp right;
    read_variable(right, o.kind2, blocks[o.var2]);
    right.pending_operator = o.arg;
    return fast_binary_operation(left, right);
}

constexpr int DECODED_CACHE_BITS = 8;
decoded_expression decoded_cache[1 << DECODED_CACHE_BITS];

// The decoder: reads the bytes as the evaluation reads them and writes the operations; any
// form it does not take marks it failed.
struct expression_decoder {
    const uint8_t* p;
    const uint8_t* limit;
    decoded_expression& e;
    int depth = 0;  // values on the stack when the operations written so far have run
    int targets = 0;
    bool failed = false;

    int next()
    {
        if (p >= limit) {
            failed = true;
            return -1;
        }
        return *p++;
    }
    int peek() const { return p < limit ? *p : -1; }
    decoded_op* last() { return e.op_count ? &e.ops[e.op_count - 1] : nullptr; }
    void emit(const decoded_op& o, int stack_change)
    {
        if (e.op_count >= DECODED_MAX_OPS - 1) {  // room for the end
            failed = true;
            return;
        }
        e.ops[e.op_count++] = o;
        depth += stack_change;
        if (depth > DECODED_MAX_STACK) failed = true;
    }
    void emit(uint8_t code, int stack_change, uint8_t kind = 0, uint8_t arg = 0, uint8_t var = 0)
    {
        decoded_op o;
        o.code = code;
        o.kind = kind;
        o.arg = arg;
        o.var = var;
        emit(o, stack_change);
    }
    // A binary operator: a constant or scalar variable pushed just before it is its right
    // operand and is folded into it, and so is a scalar variable pushed before that (its left
    // operand).
    void emit_binary(uint8_t op)
    {
        decoded_op* right = last();
        if (right && (right->code == D_CONSTANT || right->code == D_LOAD)) {
            const bool constant = right->code == D_CONSTANT;
            decoded_op o;
            o.arg = op;
            o.constant = right->constant;
            // A folded constant carries its operator, as the right operand of the evaluation.
            if (constant) e.constants[o.constant].pending_operator = op;
            o.var2 = right->var;
            o.kind2 = right->kind;
            --e.op_count;
            decoded_op* left = last();
            if (left && left->code == D_LOAD) {
                o.code = constant ? D_LOAD_BINARY_CONSTANT : D_LOAD_BINARY_VARIABLE;
                o.var = left->var;
                o.kind = left->kind;
                --e.op_count;
                depth -= 1;  // the two pushes folded into one
                emit(o, 0);
                return;
            }
            o.code = constant ? D_BINARY_CONSTANT : D_BINARY_VARIABLE;
            depth -= 1;  // the push folded
            emit(o, 0);
            return;
        }
        emit(D_BINARY, -1, 0, op);
    }
    uint8_t variable(const decoded_variable& v)
    {
        for (int k = 0; k < e.variable_count; ++k) {
            const decoded_variable& w = e.variables[k];
            if (w.number == v.number && w.local == v.local && w.builtin == v.builtin &&
                w.element == v.element)
                return static_cast<uint8_t>(k);
        }
        if (e.variable_count >= DECODED_MAX_VARIABLES) {
            failed = true;
            return 0;
        }
        e.variables[e.variable_count] = v;
        return e.variable_count++;
    }

    // Operators after an operand, as eval_operators takes them.
    void operators(int min_precedence)
    {
        while (!failed) {
            const int op = peek();
            const int q = precedence_of(op);
            if (q <= min_precedence) return;
            ++p;
            operand();
            if (failed) return;
            if (precedence_of(peek()) > q) operators(q);
            if (failed) return;
            emit_binary(static_cast<uint8_t>(op));
        }
    }
    void expression()
    {
        operand();
        if (!failed) operators(0);
    }

    void operand()
    {
        int b = next();
        int prefix = 0;
        if (b == qdl::PREFIX_NEGATE || b == qdl::PREFIX_NOT || b == qdl::PREFIX_COMPLEMENT) {
            prefix = b;
            b = next();
        }
        if (failed) return;
        if (b == qdl::OPEN) {
            expression();
            if (next() != qdl::CLOSE) failed = true;
        } else if (b == qdl::CONSTANT) {
            const int kind = next();
            const int n = constant_size(kind);
            if (failed || limit - p < n || e.constant_count >= DECODED_MAX_CONSTANTS) {
                failed = true;
                return;
            }
            value_temp& c = e.constants[e.constant_count];
            read_constant(c, kind, p);
            c.pending_operator = 0;
            p += n;
            decoded_op o;
            o.code = D_CONSTANT;
            o.constant = e.constant_count++;
            emit(o, 1);
        } else if (b & qdl::CALL_BIT) {
            call_operand(b);
        } else {
            variable_operand(b);
        }
        if (failed) return;
        if (prefix == qdl::PREFIX_NEGATE) emit(D_NEGATE, 0);
        else if (prefix == qdl::PREFIX_NOT) emit(D_NOT, 0);
        else if (prefix == qdl::PREFIX_COMPLEMENT) emit(D_COMPLEMENT, 0);
    }

    // Operations that change nothing (a call that is refused is not taken before anything has
    // run) and, but for a call, cannot fail.
    static bool without_effects(const decoded_op& o)
    {
        return o.code != D_POST_STEP && o.code != D_PRE_STEP && o.code != D_ELEMENT_POST &&
               o.code != D_ELEMENT_PRE && o.code != D_ASSIGN && o.code != D_ASSIGN_VARIABLE;
    }
    static bool cannot_fail(const decoded_op& o)
    {
        const bool arithmetic =
            o.arg == qdl::OP_ADD || o.arg == qdl::OP_SUB || o.arg == qdl::OP_MUL;
        switch (o.code) {
        case D_CONSTANT:
        case D_LOAD:
        case D_NEGATE:
        case D_CALL: return true;
        case D_BINARY:
        case D_BINARY_CONSTANT:
        case D_BINARY_VARIABLE:
        case D_LOAD_BINARY_CONSTANT:
        case D_LOAD_BINARY_VARIABLE: return arithmetic;
        default: return false;
        }
    }

    // A call of a pure math built-in with value arguments that can neither fail nor change
    // anything, after operations that change nothing: when the call is refused at run time the
    // evaluation of the bytes runs the expression from its start as if the decoded form had
    // never run. Any other call is not taken.
    void call_operand(int b)
    {
        if (!(b & qdl::CALL_COMMAND_BIT) || limit - p < 2 ||
            e.constant_count >= DECODED_MAX_CONSTANTS) {
            failed = true;
            return;
        }
        const int n = (p[0] << 8) | p[1];
        p += 2;
        const int count = static_cast<size_t>(n) < rt_defs.descriptors.size()
                              ? rt_defs.descriptors[static_cast<size_t>(n)].argument_count
                              : 0;
        failed =
            !is_pure_builtin(n, count) || !std::all_of(e.ops, e.ops + e.op_count, without_effects);
        for (int i = 0; i < count && !failed; ++i) {
            const int form = peek();
            if (form == qdl::ARG_OMITTED || form == qdl::ARG_ASK || form == qdl::ARG_DEFAULT ||
                form == qdl::ARG_REFERENCE) {
                failed = true;
                return;
            }
            const int first = e.op_count;
            expression();
            if (failed || next() != qdl::END ||
                !std::all_of(e.ops + first, e.ops + e.op_count, cannot_fail))
                failed = true;
        }
        if (failed) return;
        value_temp& c = e.constants[e.constant_count];
        c = value_temp{};
        c.kind = qdl::KIND_INT;
        c.int_value = n;
        decoded_op o;
        o.code = D_CALL;
        o.arg = static_cast<uint8_t>(count);
        o.constant = e.constant_count++;
        emit(o, 1 - count);
    }

    void variable_operand(int ref)
    {
        constexpr int not_taken = qdl::CALL_BIT | 0xC0;
        const int kind = ref & 3;
        if ((ref & not_taken) != 0 || (kind != qdl::KIND_INT && kind != qdl::KIND_DOUBLE)) {
            failed = true;
            return;
        }
        decoded_variable v;
        v.element = (ref & qdl::REF_ELEMENT) != 0;
        const uint8_t* block = nullptr;
        if (ref & qdl::REF_BUILTIN) {
            // Only a built-in variable whose storage the interpreter reads and writes itself.
            if (limit - p < 2) {
                failed = true;
                return;
            }
            v.builtin = true;
            v.number = static_cast<uint16_t>((p[0] << 8) | p[1]);
            p += 2;
            if (v.number >= GLOBALDATA_COUNT || !globaldata_table[v.number].address ||
                (v.element && globaldata_table[v.number].dim1 <= 0)) {
                failed = true;
                return;
            }
            v.two_subscripts = v.element && globaldata_table[v.number].dim2 > 0;
        } else if (ref & qdl::REF_GLOBAL) {
            if (limit - p < 2) {
                failed = true;
                return;
            }
            v.number = static_cast<uint16_t>(load_be16(p));
            p += 2;
            block = global_block(v.number);
            if (!block) {
                failed = true;
                return;
            }
        } else {
            v.local = true;
            v.number = static_cast<uint16_t>(next());
            block = failed ? nullptr : local_block(v.number);
            if (!block) {
                failed = true;
                return;
            }
        }
        const uint8_t k = static_cast<uint8_t>(kind);
        if (v.element) {
            if (!v.builtin) {
                if (load_be16(block) == qdl::REFERENCE_HEADER) {
                    failed = true;
                    return;
                }
                v.two_subscripts = load_be16(block + 2) != 0;
            }
            const uint8_t var = variable(v);
            const int subscripts = v.two_subscripts ? 2 : 1;
            for (int d = 0; d < subscripts && !failed; ++d) {
                expression();
                if (next() != qdl::END) failed = true;
                // The last subscript is checked by the element operation itself.
                if (d + 1 < subscripts) emit(D_INDEX, 0, k, 0, var);
            }
            if (failed) return;
            const int step = steps();
            if (failed) return;
            if (step != 0 || peek() >= qdl::ASSIGN_BIT) written(var);
            if (step == 0 && peek() >= qdl::ASSIGN_BIT) {
                assignment(D_ELEMENT_TARGET, k, var, -subscripts);
                return;
            }
            if (step == 0) emit(D_ELEMENT_LOAD, 1 - subscripts, k, 0, var);
            else if (step > 0) emit(D_ELEMENT_PRE, 1 - subscripts, k, step == 2, var);
            else emit(D_ELEMENT_POST, 1 - subscripts, k, step == -2, var);
            return;
        }
        const uint8_t var = variable(v);
        const int step = steps();
        if (failed) return;
        if (step != 0 || peek() >= qdl::ASSIGN_BIT) written(var);
        if (step == 0 && peek() >= qdl::ASSIGN_BIT) {
            assignment(D_TARGET, k, var, 0);
            return;
        }
        if (step == 0) emit(D_LOAD, 1, k, 0, var);
        else if (step > 0) emit(D_PRE_STEP, 1, k, step == 2, var);
        else emit(D_POST_STEP, 1, k, step == -2, var);
    }

    // A variable the expression changes; a built-in one only when its store is plain.
    void written(uint8_t var)
    {
        decoded_variable& v = e.variables[var];
        v.written = true;
        if (v.builtin && !builtin_store_plain(v.number)) failed = true;
    }

    // The increment after a variable: 0 none, 1 / 2 pre-decrement / pre-increment, -1 / -2
    // post-decrement / post-increment. Anything else (both, or a stray byte below the
    // increments, or an assignment to an incremented variable) is not taken.
    int steps()
    {
        const int b = peek();
        int step = 0;
        if (b == qdl::PRE_DECREMENT || b == qdl::PRE_INCREMENT)
            step = b == qdl::PRE_INCREMENT ? 2 : 1;
        else if (b == qdl::POST_DECREMENT || b == qdl::POST_INCREMENT)
            step = b == qdl::POST_INCREMENT ? -2 : -1;
        else if (b >= 0 && b < qdl::PRE_DECREMENT) failed = true;
        if (step == 0) return 0;
        ++p;
        const int after = peek();
        if ((after >= 0 && after <= qdl::POST_INCREMENT) || after >= qdl::ASSIGN_BIT) failed = true;
        return step;
    }

    void assignment(uint8_t target_code, uint8_t kind, uint8_t var, int subscripts_popped)
    {
        const int op = next() & 0x7F;
        const bool compound = op != qdl::ASSIGN_PLAIN;
        if (target_code == D_TARGET && !compound) {
            // A scalar's address is known before the right side runs: no target to keep.
            expression();
            emit(D_ASSIGN_VARIABLE, 0, kind, 0, var);
            return;
        }
        if (++targets > DECODED_MAX_TARGETS) {
            failed = true;
            return;
        }
        emit(target_code, subscripts_popped + (compound ? 1 : 0), kind, static_cast<uint8_t>(op),
             var);
        expression();
        emit(D_ASSIGN, compound ? -1 : 0, kind, static_cast<uint8_t>(op));
    }
};

}  // namespace

void decode_expression(decoded_expression& e, const uint8_t* p)
{
    e.key = p;
    e.general = true;
    e.op_count = e.variable_count = e.constant_count = 0;
    const size_t available = static_cast<size_t>(code_limit - p);
    const uint8_t* limit = p + std::min<size_t>(available, DECODED_MAX_BYTES - 8);
    expression_decoder d{p, limit, e};
    d.expression();
    // The byte that ended the expression is part of what was decoded.
    if (d.failed || d.depth != 1 || d.p >= limit) {
        e.length = e.checked = static_cast<uint8_t>(std::min<size_t>(available, 16));
        std::memcpy(e.bytes, p, e.checked);
        return;
    }
    e.length = static_cast<uint8_t>(d.p - p + 1);
    e.checked = static_cast<uint8_t>(std::min<size_t>(available, (e.length + 7u) & ~7u));
    std::memcpy(e.bytes, p, e.checked);
    e.ops[e.op_count++].code = D_END;
    e.general = false;
}

namespace {

// Whether the code at p still holds the bytes e was decoded from.
inline bool decoded_bytes_match(const decoded_expression& e, const uint8_t* p)
{
    if (e.checked % 8) return std::memcmp(e.bytes, p, e.checked) == 0;
    uint64_t diff = 0;
    for (int k = 0; k < e.checked; k += 8) {
        uint64_t a, b;
        std::memcpy(&a, e.bytes + k, 8);
        std::memcpy(&b, p + k, 8);
        diff |= a ^ b;
    }
    return diff == 0;
}

// Values of a decoded run: one stack for every run (the runs do not nest: the only calls decoded
// run a pure handler, never commands).
value_temp decoded_stack[DECODED_MAX_STACK + 1];

inline void step_variable(int kind, uint8_t* address, bool up)
{
    if (kind == qdl::KIND_DOUBLE) {
        double d;
        std::memcpy(&d, address, 8);
        d += up ? 1.0 : -1.0;
        std::memcpy(address, &d, 8);
    } else {
        uint32_t n;
        std::memcpy(&n, address, 4);
        n += up ? 1u : 0xFFFFFFFFu;
        std::memcpy(address, &n, 4);
    }
}

}  // namespace

bool resolve_variable(const decoded_variable& v, uint8_t*& base, int32_t& dim1, int32_t& dim2)
{
    uint8_t* block;
    if (v.builtin) {
        const globaldata_descriptor& d = globaldata_table[v.number];
        block = static_cast<uint8_t*>(d.address);
        if (!block || (v.written && !builtin_store_plain(v.number))) return false;
        if (v.element) {
            if (d.dim1 <= 0 || (d.dim2 > 0) != v.two_subscripts) return false;
            dim1 = d.dim1;
            dim2 = d.dim2 > 0 ? d.dim2 : 0;
        }
        base = block;
        return true;
    }
    block = v.local ? local_block(v.number) : global_block(v.number);
    if (!block) return false;
    if (v.element) {
        if (load_be16(block) == qdl::REFERENCE_HEADER ||
            (load_be16(block + 2) != 0) != v.two_subscripts)
            return false;
        dim1 = load_be16(block);
        dim2 = load_be16(block + 2);
        block += 4;
    }
    base = block;
    return true;
}

namespace {

// Resolves the storage of the variables of e as the evaluation of the bytes would find it;
// false when one does not resolve, or an array no longer has the form it was decoded with.

bool resolve_variables(decoded_expression& e)
{
    for (int k = 0; k < e.variable_count; ++k)
        if (!resolve_variable(e.variables[k], e.blocks[k], e.dim1[k], e.dim2[k])) return false;
    return true;
}

}  // namespace

// The cache lookup and the run of the operations: false (not taken) when a variable does not
// resolve as it did when the expression was decoded, before anything has run.
const uint8_t* eval_expression_decoded(value_temp& value, const uint8_t* p)
{
    decoded_expression& e = decoded_cache[code_cache_slot<DECODED_CACHE_BITS>(p)];
    if (__builtin_expect(e.key != p || e.checked_epoch != code_check_epoch, 0)) {
        // Within one epoch the running code block stays the same: p was inside it when the
        // entry was checked, and still is.
        if (!decoded_expressions_enabled || !p || p >= code_limit) return nullptr;
        if (e.key != p || e.checked > static_cast<size_t>(code_limit - p) ||
            !decoded_bytes_match(e, p))
            decode_expression(e, p);
        if (!e.general && !resolve_variables(e)) return nullptr;
        e.checked_epoch = code_check_epoch;
    }
    if (e.general) return nullptr;
    uint8_t* const* const blocks = e.blocks;
    static const void* const labels[D_CODES] = {
        &&constant,
        &&load,
        &&post_step,
        &&pre_step,
        &&index,
        &&element_load,
        &&element_post,
        &&element_pre,
        &&target,
        &&element_target,
        &&assign,
        &&assign_variable,
        &&binary,
        &&binary_constant,
        &&binary_variable,
        &&load_binary_constant,
        &&load_binary_variable,
        &&negate,
        &&not_,
        &&complement,
        &&call,
        &&end,
    };
    value_temp* top = decoded_stack;  // decoded_stack[0] stays unused: top - 1 is in range
    uint8_t* targets[DECODED_MAX_TARGETS];
    int target_count = 0;
    const decoded_op* o = e.ops;
    uint8_t* address = nullptr;
    int rc = 0;
    // The element of array variable o->var at the subscripts on top of the stack (popped),
    // the last one checked here; false with run_error on a subscript outside its dimension.
    auto element_address = [&]() {
        const int var = o->var;
        const bool two = e.variables[var].two_subscripts;
        const int dim2 = e.dim2[var];
        const int last_dimension = two ? dim2 : e.dim1[var];
        if (!(top->kind == qdl::KIND_INT && top->int_value >= 0 &&
              top->int_value < last_dimension)) {
            const int index = check_index(*top, last_dimension);
            if (run_error) return false;
            set_int(*top, index);
        }
        int i, j = 0;
        if (two) {
            j = top->int_value;
            --top;
        }
        i = top->int_value;
        --top;
        address = blocks[var] + (static_cast<size_t>(i) * (dim2 ? dim2 : 1) + j) *
                                    (o->kind == qdl::KIND_DOUBLE ? 8 : 4);
        last_builtin.n = -1;
        return true;
    };
#define VK_NEXT_OP() goto* labels[(++o)->code]
    goto* labels[o->code];
constant:
    copy_value(*++top, e.constants[o->constant]);
    VK_NEXT_OP();
load:
    read_variable(*++top, o->kind, blocks[o->var]);
    VK_NEXT_OP();
post_step:
    read_variable(*++top, o->kind, blocks[o->var]);
    step_variable(o->kind, blocks[o->var], o->arg);
    VK_NEXT_OP();
pre_step:
    step_variable(o->kind, blocks[o->var], o->arg);
    read_variable(*++top, o->kind, blocks[o->var]);
    VK_NEXT_OP();
index : {
    const int dimension = e.dim1[o->var];
    if (!(top->kind == qdl::KIND_INT && top->int_value >= 0 && top->int_value < dimension)) {
        const int i = check_index(*top, dimension);
        if (run_error) goto stopped;
        set_int(*top, i);
    }
    VK_NEXT_OP();
}
element_load:
    if (!element_address()) goto stopped;
    read_variable(*++top, o->kind, address);
    VK_NEXT_OP();
element_post:
    if (!element_address()) goto stopped;
    read_variable(*++top, o->kind, address);
    step_variable(o->kind, address, o->arg);
    VK_NEXT_OP();
element_pre:
    if (!element_address()) goto stopped;
    step_variable(o->kind, address, o->arg);
    read_variable(*++top, o->kind, address);
    VK_NEXT_OP();
target:
    address = blocks[o->var];
    targets[target_count++] = address;
    if (o->arg != qdl::ASSIGN_PLAIN) read_variable(*++top, o->kind, address);
    VK_NEXT_OP();
element_target:
    if (!element_address()) goto stopped;
    targets[target_count++] = address;
    if (o->arg != qdl::ASSIGN_PLAIN) read_variable(*++top, o->kind, address);
    VK_NEXT_OP();
assign:
    address = targets[--target_count];
    if (o->arg != qdl::ASSIGN_PLAIN) {
        top->pending_operator = o->arg;
        rc = fast_binary_operation(top[-1], *top);
        if (rc) goto failed;
        --top;
    }
    top->pending_operator = 0;
    rc = store_scalar(o->kind, address, *top);
    if (rc) goto failed;
    VK_NEXT_OP();
assign_variable:
    top->pending_operator = 0;
    rc = store_scalar(o->kind, blocks[o->var], *top);
    if (rc) goto failed;
    VK_NEXT_OP();
binary:
    top->pending_operator = o->arg;
    rc = fast_binary_operation(top[-1], *top);
    if (rc) goto failed;
    --top;
    top->pending_operator = 0;
    VK_NEXT_OP();
binary_constant : {
    rc = fast_binary_operation(*top, e.constants[o->constant]);
    if (rc) goto failed;
    VK_NEXT_OP();
}
binary_variable:
    rc = binary_with_variable(*top, *o, blocks);
    if (rc) goto failed;
    VK_NEXT_OP();
load_binary_constant : {
    read_variable(*++top, o->kind, blocks[o->var]);
    rc = fast_binary_operation(*top, e.constants[o->constant]);
    if (rc) goto failed;
    VK_NEXT_OP();
}
load_binary_variable:
    read_variable(*++top, o->kind, blocks[o->var]);
    rc = binary_with_variable(*top, *o, blocks);
    if (rc) goto failed;
    VK_NEXT_OP();
negate:
    if (top->kind == qdl::KIND_DOUBLE) top->real_value = -top->real_value;
    else set_int(*top, -static_cast<int64_t>(top->int_value));
    VK_NEXT_OP();
not_:
    set_int(*top, !value_true(*top));
    VK_NEXT_OP();
complement:
    if (top->kind == qdl::KIND_DOUBLE) {
        rc = -175;
        goto failed;
    }
    set_int(*top, ~top->int_value);
    VK_NEXT_OP();
call : {
    top -= o->arg - 1;  // the arguments from top up; the result takes the first one's place
    value_temp result;
    if (!call_pure_builtin(e.constants[o->constant].int_value, top, o->arg, result)) return nullptr;
    *top = result;
    VK_NEXT_OP();
}
end:
    copy_value(value, *top);
    value.pending_operator = 0;
    return p + e.length - 1;
failed:
    run_error = rc;
stopped:
    code_pointer = p;  // an error leaves the code at the start of the expression
    return p;
#undef VK_NEXT_OP
}
