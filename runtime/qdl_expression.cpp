// Expression evaluation over the byte code: operands, prefixes, binary operators by
// precedence, variables with their subscripts and increments, and assignments.
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_globals.h"

#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/result_codes.h"
#include "runtime/service_tables.h"
#include "message_names.h"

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

// The eight value bytes of an int: the int in the first four, zeros after (as a cleared value
// with the int stored into it), written with one store so that a later read of the whole value
// is served from that store.
inline void set_int_bits(value_temp& v, uint32_t n)
{
    const uint64_t bits = n;
    std::memcpy(v.bytes, &bits, 8);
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
        if (static_cast<size_t>(n) >= rt_defs.global_items.size() ||
            !rt_defs.global_items[static_cast<size_t>(n)]) {
            run_error = -2;
            return nullptr;
        }
        return rt_defs.global_items[static_cast<size_t>(n)];
    }
    const int slot_byte = code_fetch();
    if (run_error) return nullptr;
    const int slot = frame_base + slot_byte;
    if (slot >= next_local || slot >= local_capacity || !local_table[static_cast<size_t>(slot)]) {
        run_error = -2;  // a local that was never declared: the code is damaged
        return nullptr;
    }
    return local_table[static_cast<size_t>(slot)];
}

// The common operand in one piece: a scalar program global or local, with no increment or with
// a post-increment. code stands just past the reference byte. Reads the value and returns its
// address with code past the operand; null (code unchanged) for every other operand, which
// eval_variable takes.
inline uint8_t* plain_scalar_operand(int ref, value_temp& value, const uint8_t*& code)
{
    constexpr int not_plain = qdl::REF_ELEMENT | qdl::REF_BUILTIN | qdl::CALL_BIT | 0xC0;
    const int kind = ref & 3;
    if ((ref & not_plain) != 0 || kind == qdl::KIND_NONE) return nullptr;
    const uint8_t* p = code;  // just past the reference byte
    uint8_t* address;
    if (ref & qdl::REF_GLOBAL) {
        if (code_limit - p < 3) return nullptr;
        const size_t n = static_cast<size_t>((p[0] << 8) | p[1]);
        if (n >= rt_defs.global_items.size() || !rt_defs.global_items[n]) return nullptr;
        address = rt_defs.global_items[n];
        p += 2;
    } else {
        if (code_limit - p < 2) return nullptr;
        const int slot = frame_base + p[0];
        if (slot >= next_local || slot >= local_capacity || !local_table[static_cast<size_t>(slot)])
            return nullptr;
        address = local_table[static_cast<size_t>(slot)];
        p += 1;
    }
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
    constexpr int not_plain = qdl::REF_ELEMENT | qdl::REF_BUILTIN | qdl::CALL_BIT | 0xC0;
    const int kind = b & 3;
    if ((b & not_plain) != 0 || (kind != qdl::KIND_INT && kind != qdl::KIND_DOUBLE)) return false;
    const uint8_t* address;
    if (b & qdl::REF_GLOBAL) {
        if (limit - q < 3) return false;
        const size_t n = static_cast<size_t>((q[0] << 8) | q[1]);
        if (n >= rt_defs.global_items.size() || !rt_defs.global_items[n]) return false;
        address = rt_defs.global_items[n];
        q += 2;
    } else {
        if (limit - q < 2) return false;
        const int slot = frame_base + q[0];
        if (slot >= next_local || slot >= local_capacity || !local_table[static_cast<size_t>(slot)])
            return false;
        address = local_table[static_cast<size_t>(slot)];
        q += 1;
    }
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
    uint8_t* block;
    if (ref & qdl::REF_GLOBAL) {
        if (code_limit - p < 2) return 0;
        const size_t n = static_cast<size_t>((p[0] << 8) | p[1]);
        if (n >= rt_defs.global_items.size() || !rt_defs.global_items[n]) return 0;
        block = rt_defs.global_items[n];
        p += 2;
    } else {
        if (code_limit - p < 1) return 0;
        const int slot = frame_base + p[0];
        if (slot >= next_local || slot >= local_capacity || !local_table[static_cast<size_t>(slot)])
            return 0;
        block = local_table[static_cast<size_t>(slot)];
        p += 1;
    }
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
// (see call_operand); an expression with any other call, a built-in variable served by its owner, a char variable or anything unusual stays with the evaluation of the bytes, and
// so does a run whose variables do not resolve as they did when the expression was decoded.

bool decoded_expressions_enabled = true;
uint64_t code_check_epoch = 1;

namespace {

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

// Applies the operator of o to left with the variable o names as its right operand.
inline int binary_with_variable(value_temp& left, const decoded_op& o, uint8_t* const* blocks)
{
    value_temp right;
    read_variable(right, o.kind2, blocks[o.var2]);
    right.pending_operator = o.arg;
    return fast_binary_operation(left, right);
}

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

constexpr int DECODED_CACHE_BITS = 8;
decoded_expression decoded_cache[1 << DECODED_CACHE_BITS];

inline size_t decoded_slot(const uint8_t* p)
{
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >>
                               (64 - DECODED_CACHE_BITS));
}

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
            v.number = static_cast<uint16_t>((p[0] << 8) | p[1]);
            p += 2;
            if (v.number >= rt_defs.global_items.size() || !rt_defs.global_items[v.number]) {
                failed = true;
                return;
            }
            block = rt_defs.global_items[v.number];
        } else {
            v.local = true;
            v.number = static_cast<uint16_t>(next());
            const int slot = frame_base + v.number;
            if (failed || slot >= next_local || slot >= local_capacity ||
                !local_table[static_cast<size_t>(slot)]) {
                failed = true;
                return;
            }
            block = local_table[static_cast<size_t>(slot)];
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

// Decodes the expression at p into e (e.general when it is not taken).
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

// Resolves the storage of the variables of e as the evaluation of the bytes would find it;
// false when one does not resolve, or an array no longer has the form it was decoded with.
// The storage of variable v as the evaluation of the bytes would find it (an array's first
// element and its dimensions); false when it does not resolve, or an array no longer has the
// form it was decoded with.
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
    if (!v.local) {
        if (v.number >= rt_defs.global_items.size()) return false;
        block = rt_defs.global_items[v.number];
    } else {
        const int slot = frame_base + v.number;
        if (slot >= next_local || slot >= local_capacity) return false;
        block = local_table[static_cast<size_t>(slot)];
    }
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
    decoded_expression& e = decoded_cache[decoded_slot(p)];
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

// ---- Decoded statement runs -----------------------------------------------------------------
//
// The statements from a conditional jump on (a loop's head) are decoded together into one run
// of typed operations: expression statements and conditional and plain jumps whose expressions
// are decoded and whose kinds are known from their variables and constants, with the jumps
// between them resolved to operations and every other jump leaving the run. Each operation
// does what the evaluation of the bytes does for those kinds (int arithmetic wraps, a store
// converts and checks as an assignment does, the same errors at the same code position), each
// statement is counted for the abort-key poll as the statement loop counts it, the poll is made
// where the statement loop would make it, and the run leaves at a statement it does not take,
// at any jump out of it and after a poll that changed what it runs; the statement loop goes on
// from there. Like a decoded expression, a run
// is used only while its code bytes are unchanged and its variables resolve as they did.

namespace {

enum : uint8_t {
    T_STATEMENT,     // a statement starts: leave (at positions[target]) when the poll is due
    T_EXIT,          // leave at positions[target]
    T_JUMP,          // go on at operation target
    T_JUMP_FALSE_I,  // pop; jump to target when zero
    T_JUMP_FALSE_D,
    T_JUMP_TRUE_I,
    T_JUMP_TRUE_D,
    T_VALUE_I,  // pop the statement value
    T_VALUE_D,
    T_CONSTANT,  // push the constant
    T_LOAD_I,    // push scalar variable var
    T_LOAD_D,
    T_STEP_I,  // step scalar variable var (arg bit 0: up, bit 1: after its value is read)
    T_STEP_D,
    T_ELEMENT_I,  // the int subscript on top becomes the element of var
    T_ELEMENT_D,
    T_ELEMENT_TARGET,  // pop the int subscript: the element of var is the next store's target
    T_TARGET_VALUE_I,  // push the value of the last target
    T_TARGET_VALUE_D,
    T_STORE_II,  // store the top into var (variable kind, value kind), converted
    T_STORE_ID,
    T_STORE_DI,
    T_STORE_DD,
    T_STORE_TARGET_II,  // the same into the last target, which is dropped
    T_STORE_TARGET_ID,
    T_STORE_TARGET_DI,
    T_STORE_TARGET_DD,
    T_TO_DOUBLE,        // the int on top becomes a double
    T_TO_DOUBLE_BELOW,  // the int below the top becomes a double
    T_NEGATE_I,
    T_NEGATE_D,
    // Binary operators: left (below) op right (top) into left; the _C forms take the constant
    // as their right operand and work on the top.
    T_ADD_I,
    T_SUB_I,
    T_MUL_I,
    T_MOD_I,
    T_LT_I,
    T_LE_I,
    T_GT_I,
    T_GE_I,
    T_EQ_I,
    T_NE_I,
    T_ADD_D,
    T_SUB_D,
    T_MUL_D,
    T_DIV_D,
    T_MOD_D,
    T_LT_D,
    T_LE_D,
    T_GT_D,
    T_GE_D,
    T_EQ_D,
    T_NE_D,
    T_ADD_IC,
    T_SUB_IC,
    T_MUL_IC,
    T_MOD_IC,
    T_LT_IC,
    T_LE_IC,
    T_GT_IC,
    T_GE_IC,
    T_EQ_IC,
    T_NE_IC,
    T_ADD_DC,
    T_SUB_DC,
    T_MUL_DC,
    T_DIV_DC,
    T_MOD_DC,
    T_LT_DC,
    T_LE_DC,
    T_GT_DC,
    T_GE_DC,
    T_EQ_DC,
    T_NE_DC,
    // Fused forms: a plain jump statement; a store whose value is the statement value; an
    // operator whose left operand is an int variable (_VIC: int constant; _VIDC: converted,
    // double constant) or a double variable (_VDC) and whose right operand is a constant.
    T_STATEMENT_JUMP,
    T_STORE_VALUE_II,
    T_STORE_VALUE_ID,
    T_STORE_VALUE_DI,
    T_STORE_VALUE_DD,
    T_ADD_VIC,
    T_SUB_VIC,
    T_MUL_VIC,
    T_MOD_VIC,
    T_LT_VIC,
    T_LE_VIC,
    T_GT_VIC,
    T_GE_VIC,
    T_EQ_VIC,
    T_NE_VIC,
    T_ADD_VIDC,
    T_SUB_VIDC,
    T_MUL_VIDC,
    T_DIV_VIDC,
    T_MOD_VIDC,
    T_LT_VIDC,
    T_LE_VIDC,
    T_GT_VIDC,
    T_GE_VIDC,
    T_EQ_VIDC,
    T_NE_VIDC,
    T_ADD_VDC,
    T_SUB_VDC,
    T_MUL_VDC,
    T_DIV_VDC,
    T_MOD_VDC,
    T_LT_VDC,
    T_LE_VDC,
    T_GT_VDC,
    T_GE_VDC,
    T_EQ_VDC,
    T_NE_VDC,
    // A compound assignment to a scalar variable with the right side on top (variable kind,
    // value kind; _VALUE: the result is also the statement value and is popped).
    T_ADD_TO_II,
    T_SUB_TO_II,
    T_MUL_TO_II,
    T_ADD_TO_DD,
    T_SUB_TO_DD,
    T_MUL_TO_DD,
    T_ADD_TO_DI,
    T_SUB_TO_DI,
    T_MUL_TO_DI,
    T_ADD_TO_II_VALUE,
    T_SUB_TO_II_VALUE,
    T_MUL_TO_II_VALUE,
    T_ADD_TO_DD_VALUE,
    T_SUB_TO_DD_VALUE,
    T_MUL_TO_DD_VALUE,
    T_ADD_TO_DI_VALUE,
    T_SUB_TO_DI_VALUE,
    T_MUL_TO_DI_VALUE,
    // A conditional jump on a comparison of an int variable with an int constant: jump to
    // target when it does not hold.
    T_UNLESS_LT_VIC,
    T_UNLESS_LE_VIC,
    T_UNLESS_GT_VIC,
    T_UNLESS_GE_VIC,
    T_UNLESS_EQ_VIC,
    T_UNLESS_NE_VIC,
    // A step whose value is the statement value.
    T_STEP_VALUE_I,
    T_STEP_VALUE_D,
    // A store into the last target whose value is the statement value.
    T_STORE_TARGET_VALUE_II,
    T_STORE_TARGET_VALUE_ID,
    T_STORE_TARGET_VALUE_DI,
    T_STORE_TARGET_VALUE_DD,
    T_CODES
};

// The binary operators in the order of their operations above.
constexpr uint8_t typed_binary_ops[] = {qdl::OP_ADD, qdl::OP_SUB, qdl::OP_MUL, qdl::OP_MOD,
                                        qdl::OP_LT,  qdl::OP_LE,  qdl::OP_GT,  qdl::OP_GE,
                                        qdl::OP_EQ,  qdl::OP_NE};

// The operations that can count their statement themselves.
constexpr bool can_count(int code)
{
    return code == T_LOAD_I || code == T_LOAD_D || code == T_STEP_VALUE_I ||
           code == T_STEP_VALUE_D || (code >= T_ADD_VIC && code <= T_NE_VDC) ||
           (code >= T_UNLESS_LT_VIC && code <= T_UNLESS_NE_VIC);
}

union typed_slot {
    int32_t i;
    double d;
    uint64_t bits;
};

struct typed_op {
    uint8_t code = 0;
    uint8_t var = 0;
    uint8_t arg = 0;
    // The first operation of a statement whose head it takes over counts the statement (the
    // forms that can, see can_count); the positions of a head's statement and expression.
    uint8_t counts = 0;
    uint8_t statement_at = 0, expression_at = 0;
    uint16_t target = 0;
    typed_slot k{};              // the constant; an element operation's dimension
    uint8_t* address = nullptr;  // the storage of var, resolved with the block
};

constexpr int BLOCK_MAX_BYTES = 512;
constexpr int BLOCK_MAX_OPS = 384;
constexpr int BLOCK_MAX_VARIABLES = 16;
constexpr int BLOCK_MAX_STATEMENTS = 64;
constexpr int BLOCK_MAX_POSITIONS = 2 * BLOCK_MAX_STATEMENTS + 2;
constexpr int BLOCK_MAX_STACK = 16;
constexpr int BLOCK_MAX_TARGETS = 8;

struct statement_block {
    const uint8_t* key = nullptr;    // code position of the first statement; null: empty
    const uint8_t* start = nullptr;  // code_start and code_limit of the code it was decoded in
    const uint8_t* limit = nullptr;
    bool general = true;  // not decoded: the statement loop runs it
    uint64_t checked_epoch = 0;
    uint16_t length = 0;  // code bytes covered from key
    uint16_t op_count = 0;
    uint8_t variable_count = 0, position_count = 0;
    uint8_t bytes[BLOCK_MAX_BYTES];
    typed_op ops[BLOCK_MAX_OPS];
    decoded_variable variables[BLOCK_MAX_VARIABLES];
    uint8_t* base[BLOCK_MAX_VARIABLES];
    int32_t dim1[BLOCK_MAX_VARIABLES];
    const uint8_t* positions[BLOCK_MAX_POSITIONS];
};

constexpr int BLOCK_CACHE_BITS = 4;
statement_block block_cache[1 << BLOCK_CACHE_BITS];

inline size_t block_slot(const uint8_t* p)
{
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >>
                               (64 - BLOCK_CACHE_BITS));
}

// Writes the typed operations of one decoded expression into a block.
struct block_builder {
    statement_block& b;
    bool failed = false;
    uint8_t kinds[BLOCK_MAX_STACK + 2] = {};
    int depth = 0;
    struct pending_target {
        bool element;
        uint8_t var, kind, op;
        uint16_t load;  // the operation that read a scalar's value for a compound assignment
    };
    pending_target targets[BLOCK_MAX_TARGETS] = {};
    int target_count = 0;

    typed_op& emit(uint8_t code, uint8_t var = 0, uint8_t arg = 0)
    {
        static typed_op spare;
        if (b.op_count >= BLOCK_MAX_OPS - 2) {
            failed = true;
            return spare;
        }
        typed_op& o = b.ops[b.op_count++];
        o = typed_op{};
        o.code = code;
        o.var = var;
        o.arg = arg;
        return o;
    }
    uint8_t position(const uint8_t* p)
    {
        if (b.position_count >= BLOCK_MAX_POSITIONS) {
            failed = true;
            return 0;
        }
        b.positions[b.position_count] = p;
        return b.position_count++;
    }
    void push(uint8_t kind)
    {
        if (depth >= BLOCK_MAX_STACK) failed = true;
        else kinds[depth++] = kind;
    }
    uint8_t variable(const decoded_variable& v)
    {
        for (int k = 0; k < b.variable_count; ++k) {
            decoded_variable& w = b.variables[k];
            if (w.number == v.number && w.local == v.local && w.builtin == v.builtin &&
                w.element == v.element) {
                w.written = w.written || v.written;
                return static_cast<uint8_t>(k);
            }
        }
        if (b.variable_count >= BLOCK_MAX_VARIABLES || v.two_subscripts) {
            failed = true;
            return 0;
        }
        b.variables[b.variable_count] = v;
        return b.variable_count++;
    }
    void load(uint8_t var, uint8_t kind)
    {
        emit(kind == qdl::KIND_DOUBLE ? T_LOAD_D : T_LOAD_I, var);
        push(kind);
    }
    void constant(const value_temp& c)
    {
        typed_op& o = emit(T_CONSTANT);
        if (c.kind == qdl::KIND_DOUBLE) o.k.d = c.real_value;
        else o.k.bits = static_cast<uint32_t>(c.int_value);
        push(c.kind == qdl::KIND_DOUBLE ? qdl::KIND_DOUBLE : qdl::KIND_INT);
    }
    // The binary operator on the two values on top; a constant pushed just before is folded.
    void binary(int op)
    {
        if (depth < 2) {
            failed = true;
            return;
        }
        int index = -1;
        for (int k = 0; k < 10; ++k)
            if (typed_binary_ops[k] == op) index = k;
        const bool divide = op == qdl::OP_DIV;
        if (index < 0 && !divide) {
            failed = true;
            return;
        }
        const uint8_t left = kinds[depth - 2], right = kinds[depth - 1];
        const bool real = divide || left == qdl::KIND_DOUBLE || right == qdl::KIND_DOUBLE;
        const bool comparison = op >= qdl::OP_LT && op <= qdl::OP_NE;
        typed_op* last = b.op_count ? &b.ops[b.op_count - 1] : nullptr;
        if (last && last->code == T_CONSTANT) {
            typed_slot k = last->k;
            --b.op_count;
            --depth;
            const int real_index = divide ? 3 : index + (index > 2);
            typed_op* load = b.op_count ? &b.ops[b.op_count - 1] : nullptr;
            if (load && load->code != T_LOAD_I && load->code != T_LOAD_D) load = nullptr;
            if (real) {
                if (right != qdl::KIND_DOUBLE) k.d = static_cast<double>(k.i);
                if (load) {
                    // the variable and the operator in one operation
                    load->code = static_cast<uint8_t>(
                        (load->code == T_LOAD_I ? T_ADD_VIDC : T_ADD_VDC) + real_index);
                    load->k = k;
                } else {
                    if (left != qdl::KIND_DOUBLE) emit(T_TO_DOUBLE);
                    emit(static_cast<uint8_t>(T_ADD_DC + real_index)).k = k;
                }
            } else if (load) {
                load->code = static_cast<uint8_t>(T_ADD_VIC + index);
                load->k = k;
            } else {
                emit(static_cast<uint8_t>(T_ADD_IC + index)).k = k;
            }
        } else {
            --depth;
            if (real) {
                if (right != qdl::KIND_DOUBLE) emit(T_TO_DOUBLE);
                if (left != qdl::KIND_DOUBLE) emit(T_TO_DOUBLE_BELOW);
                emit(static_cast<uint8_t>(divide ? T_DIV_D : T_ADD_D + index + (index > 2)));
            } else {
                emit(static_cast<uint8_t>(T_ADD_I + index));
            }
        }
        kinds[depth - 1] = comparison || !real ? qdl::KIND_INT : qdl::KIND_DOUBLE;
    }
    // The store of the top into a variable of the kind (or into the last target).
    void store(bool target, uint8_t var, uint8_t kind)
    {
        if (depth < 1) {
            failed = true;
            return;
        }
        const bool from_double = kinds[depth - 1] == qdl::KIND_DOUBLE;
        const uint8_t base = target ? T_STORE_TARGET_II : T_STORE_II;
        emit(
            static_cast<uint8_t>(base + (kind == qdl::KIND_DOUBLE ? 2 : 0) + (from_double ? 1 : 0)),
            var);
        kinds[depth - 1] = kind;
    }

    // x += v, x -= v, x *= v of a scalar variable in one operation after v, when v changes
    // nothing that x's value read first would have seen (so the read may come after it).
    bool compound_to_variable(const pending_target& t)
    {
        const int which = t.op == qdl::OP_ADD   ? 0
                          : t.op == qdl::OP_SUB ? 1
                          : t.op == qdl::OP_MUL ? 2
                                                : -1;
        if (which < 0 || depth < 2 || t.load >= b.op_count) return false;
        const uint8_t right = kinds[depth - 1];
        int form;  // 0 int += int, 1 double += double, 2 double += int
        if (t.kind == qdl::KIND_INT && right == qdl::KIND_INT) form = 0;
        else if (t.kind == qdl::KIND_DOUBLE) form = right == qdl::KIND_DOUBLE ? 1 : 2;
        else return false;
        const typed_op& read = b.ops[t.load];
        if (read.code != (t.kind == qdl::KIND_DOUBLE ? T_LOAD_D : T_LOAD_I) || read.var != t.var)
            return false;
        for (int k = t.load + 1; k < b.op_count; ++k) {
            const uint8_t c = b.ops[k].code;
            const bool writes = c == T_STEP_I || c == T_STEP_D ||
                                (c >= T_STORE_II && c <= T_STORE_DD) ||
                                (c >= T_STORE_VALUE_II && c <= T_STORE_VALUE_DD) ||
                                (c >= T_ADD_TO_II && c <= T_MUL_TO_DI);
            if (writes && b.ops[k].var == t.var) return false;
        }
        for (int k = t.load + 1; k < b.op_count; ++k) b.ops[k - 1] = b.ops[k];
        --b.op_count;
        --depth;
        kinds[depth - 1] = t.kind;
        emit(static_cast<uint8_t>(T_ADD_TO_II + 3 * form + which), t.var);
        return true;
    }

    // The typed operations of e (decoded, not general); false when a form is not taken.
    bool expression(const decoded_expression& e)
    {
        uint8_t vars[DECODED_MAX_VARIABLES];
        for (int k = 0; k < e.variable_count; ++k) vars[k] = variable(e.variables[k]);
        depth = 0;
        target_count = 0;
        for (int n = 0; n < e.op_count && !failed; ++n) {
            const decoded_op& o = e.ops[n];
            const uint8_t kind = o.kind;
            switch (o.code) {
            case D_CONSTANT: constant(e.constants[o.constant]); break;
            case D_LOAD: load(vars[o.var], kind); break;
            case D_POST_STEP:
            case D_PRE_STEP:
                emit(kind == qdl::KIND_DOUBLE ? T_STEP_D : T_STEP_I, vars[o.var],
                     static_cast<uint8_t>((o.arg ? 1 : 0) | (o.code == D_POST_STEP ? 2 : 0)));
                push(kind);
                break;
            case D_ELEMENT_LOAD:
                if (depth < 1 || kinds[depth - 1] != qdl::KIND_INT) {
                    failed = true;
                    break;
                }
                emit(kind == qdl::KIND_DOUBLE ? T_ELEMENT_D : T_ELEMENT_I, vars[o.var]);
                kinds[depth - 1] = kind;
                break;
            case D_TARGET:
                if (target_count >= BLOCK_MAX_TARGETS) {
                    failed = true;
                    break;
                }
                targets[target_count++] = {false, vars[o.var], kind, o.arg, b.op_count};
                if (o.arg != qdl::ASSIGN_PLAIN) load(vars[o.var], kind);
                break;
            case D_ELEMENT_TARGET:
                if (depth < 1 || kinds[depth - 1] != qdl::KIND_INT ||
                    target_count >= BLOCK_MAX_TARGETS) {
                    failed = true;
                    break;
                }
                emit(T_ELEMENT_TARGET, vars[o.var], kind == qdl::KIND_DOUBLE ? 8 : 4);
                --depth;
                targets[target_count++] = {true, vars[o.var], kind, o.arg, 0};
                if (o.arg != qdl::ASSIGN_PLAIN) {
                    emit(kind == qdl::KIND_DOUBLE ? T_TARGET_VALUE_D : T_TARGET_VALUE_I);
                    push(kind);
                }
                break;
            case D_ASSIGN: {
                if (target_count < 1) {
                    failed = true;
                    break;
                }
                const pending_target t = targets[--target_count];
                if (!t.element && compound_to_variable(t)) break;
                if (t.op != qdl::ASSIGN_PLAIN) binary(t.op);
                store(t.element, t.var, t.kind);
                break;
            }
            case D_ASSIGN_VARIABLE: store(false, vars[o.var], kind); break;
            case D_BINARY: binary(o.arg); break;
            case D_BINARY_CONSTANT:
                constant(e.constants[o.constant]);
                binary(o.arg);
                break;
            case D_BINARY_VARIABLE:
                load(vars[o.var2], o.kind2);
                binary(o.arg);
                break;
            case D_LOAD_BINARY_CONSTANT:
                load(vars[o.var], kind);
                constant(e.constants[o.constant]);
                binary(o.arg);
                break;
            case D_LOAD_BINARY_VARIABLE:
                load(vars[o.var], kind);
                load(vars[o.var2], o.kind2);
                binary(o.arg);
                break;
            case D_NEGATE:
                if (depth < 1) failed = true;
                else emit(kinds[depth - 1] == qdl::KIND_DOUBLE ? T_NEGATE_D : T_NEGATE_I);
                break;
            case D_END: break;
            default: failed = true; break;
            }
        }
        return !failed && depth == 1 && target_count == 0;
    }
};

// Decodes the statements from the conditional jump at p into b (b.general when not taken).
void build_block(statement_block& b, const uint8_t* p)
{
    b.key = p;
    b.start = code_start;
    b.limit = code_limit;
    b.general = true;
    b.op_count = 0;
    b.variable_count = b.position_count = 0;
    b.length = 0;
    struct statement_entry {
        const uint8_t* at;
        uint16_t op;
        uint16_t jump_op;  // the jump operation to resolve (no_jump: none)
        const uint8_t* target;
    };
    constexpr uint16_t no_jump = 0xFFFF;
    statement_entry statements[BLOCK_MAX_STATEMENTS];
    int count = 0;
    block_builder w{b};
    const uint8_t* q = p;
    decoded_expression e;
    while (count < BLOCK_MAX_STATEMENTS && q < code_limit && !w.failed) {
        const int s = *q;
        const uint16_t mark_ops = b.op_count;
        const uint8_t mark_variables = b.variable_count, mark_positions = b.position_count;
        statement_entry entry{q, mark_ops, no_jump, nullptr};
        const uint8_t* next = nullptr;
        typed_op& head = w.emit(T_STATEMENT);
        head.statement_at = head.expression_at = w.position(q);
        if (s == qdl::ST_EXPRESSION || s == qdl::ST_JUMP_FALSE || s == qdl::ST_JUMP_TRUE) {
            const uint8_t* x = q + (s == qdl::ST_EXPRESSION ? 1 : 3);
            if (x < code_limit) {
                head.expression_at = w.position(x);
                decode_expression(e, x);
                const uint8_t* after = x + e.length;
                if (!e.general && after - q <= BLOCK_MAX_BYTES && after[-1] == qdl::END &&
                    w.expression(e)) {
                    typed_op& last = b.ops[b.op_count - 1];
                    const uint8_t c = last.code;
                    if (s == qdl::ST_EXPRESSION && c >= T_STORE_II && c <= T_STORE_DD) {
                        last.code = static_cast<uint8_t>(T_STORE_VALUE_II + c - T_STORE_II);
                    } else if (s == qdl::ST_EXPRESSION && c >= T_ADD_TO_II && c <= T_MUL_TO_DI) {
                        last.code = static_cast<uint8_t>(T_ADD_TO_II_VALUE + c - T_ADD_TO_II);
                    } else if (s == qdl::ST_EXPRESSION && c >= T_STORE_TARGET_II &&
                               c <= T_STORE_TARGET_DD) {
                        last.code =
                            static_cast<uint8_t>(T_STORE_TARGET_VALUE_II + c - T_STORE_TARGET_II);
                    } else if (s == qdl::ST_EXPRESSION && (c == T_STEP_I || c == T_STEP_D)) {
                        last.code = c == T_STEP_I ? T_STEP_VALUE_I : T_STEP_VALUE_D;
                    } else if (s == qdl::ST_JUMP_FALSE && c >= T_LT_VIC && c <= T_NE_VIC) {
                        // the comparison and the jump in one operation
                        last.code = static_cast<uint8_t>(T_UNLESS_LT_VIC + c - T_LT_VIC);
                        entry.jump_op = static_cast<uint16_t>(b.op_count - 1);
                        const int offset = static_cast<int16_t>((q[1] << 8) | q[2]);
                        entry.target = code_start + offset;
                        if (offset < 0 || entry.target >= code_limit) w.failed = true;
                    } else if (s == qdl::ST_EXPRESSION) {
                        w.emit(w.kinds[0] == qdl::KIND_DOUBLE ? T_VALUE_D : T_VALUE_I);
                    } else {
                        const int offset = static_cast<int16_t>((q[1] << 8) | q[2]);
                        const bool real = w.kinds[0] == qdl::KIND_DOUBLE;
                        entry.jump_op = b.op_count;
                        w.emit(s == qdl::ST_JUMP_FALSE ? (real ? T_JUMP_FALSE_D : T_JUMP_FALSE_I)
                                                       : (real ? T_JUMP_TRUE_D : T_JUMP_TRUE_I));
                        entry.target = code_start + offset;
                        if (offset < 0 || entry.target >= code_limit) w.failed = true;
                    }
                    next = after;
                }
            }
        } else if (s == qdl::ST_JUMP || s == qdl::ST_JUMP_PAST_TABLE) {
            if (code_limit - q >= 3) {
                const int offset = static_cast<int16_t>((q[1] << 8) | q[2]);
                head.code = T_STATEMENT_JUMP;  // counted and taken in one operation
                entry.jump_op = mark_ops;
                entry.target = code_start + offset;
                if (offset < 0 || entry.target >= code_limit) w.failed = true;
                next = q + 3;
            }
        }
        if (!next || w.failed || next - p > BLOCK_MAX_BYTES) {
            // The statement is not taken: the run ends before it.
            b.op_count = mark_ops;
            b.variable_count = mark_variables;
            b.position_count = mark_positions;
            w.failed = false;
            break;
        }
        if (b.ops[mark_ops].code == T_STATEMENT && b.op_count > mark_ops + 1 &&
            can_count(b.ops[mark_ops + 1].code)) {
            // the statement's first operation counts it
            const uint8_t statement_at = b.ops[mark_ops].statement_at;
            const uint8_t expression_at = b.ops[mark_ops].expression_at;
            for (int k = mark_ops + 1; k < b.op_count; ++k) b.ops[k - 1] = b.ops[k];
            --b.op_count;
            b.ops[mark_ops].counts = 1;
            b.ops[mark_ops].statement_at = statement_at;
            b.ops[mark_ops].expression_at = expression_at;
            if (entry.jump_op != no_jump) --entry.jump_op;
        }
        statements[count++] = entry;
        q = next;
    }
    if (count == 0) {
        // Not taken: the bytes at p are kept, so that other code there is decoded again.
        b.length = static_cast<uint16_t>(std::min<ptrdiff_t>(code_limit - p, 16));
        std::memcpy(b.bytes, p, b.length);
        return;
    }
    const uint8_t* const end = q;
    // Jumps: to an operation of a statement in the run, else out of it.
    auto exit_to = [&](const uint8_t* at) {
        for (int k = 0; k < b.op_count; ++k)
            if (b.ops[k].code == T_EXIT && b.positions[b.ops[k].target] == at)
                return static_cast<uint16_t>(k);
        typed_op& o = w.emit(T_EXIT);
        o.target = w.position(at);
        return static_cast<uint16_t>(b.op_count - 1);
    };
    exit_to(end);
    for (int k = 0; k < count; ++k) {
        if (statements[k].jump_op == no_jump) continue;
        const uint8_t* t = statements[k].target;
        int op = -1;
        for (int j = 0; j < count; ++j)
            if (statements[j].at == t) op = statements[j].op;
        b.ops[statements[k].jump_op].target = op >= 0 ? static_cast<uint16_t>(op) : exit_to(t);
    }
    b.length = static_cast<uint16_t>(end - p);
    std::memcpy(b.bytes, p, b.length);
    b.general = w.failed;
}

bool resolve_block(statement_block& b)
{
    int32_t dim2 = 0;
    for (int k = 0; k < b.variable_count; ++k)
        if (!resolve_variable(b.variables[k], b.base[k], b.dim1[k], dim2)) return false;
    for (int k = 0; k < b.op_count; ++k) {
        typed_op& o = b.ops[k];
        o.address = b.base[o.var];
        if (o.code == T_ELEMENT_I || o.code == T_ELEMENT_D || o.code == T_ELEMENT_TARGET)
            o.k.i = b.dim1[o.var];
    }
    return true;
}

inline int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

const uint8_t* run_decoded_statements(value_temp& value, const uint8_t* p, unsigned& poll_count,
                                      unsigned poll_interval)
{
    statement_block& b = block_cache[block_slot(p)];
    if (__builtin_expect(b.key != p || b.checked_epoch != code_check_epoch, 0)) {
        if (!decoded_expressions_enabled || !p || p >= code_limit) return nullptr;
        if (b.key != p || b.start != code_start || b.limit != code_limit ||
            b.length > static_cast<size_t>(code_limit - p) ||
            std::memcmp(b.bytes, p, b.length) != 0)
            build_block(b, p);
        if (!b.general && !resolve_block(b)) return nullptr;
        b.checked_epoch = code_check_epoch;
    }
    if (b.general) return nullptr;
    static const void* const labels[T_CODES] = {
        &&statement,
        &&exit,
        &&jump,
        &&jump_false_i,
        &&jump_false_d,
        &&jump_true_i,
        &&jump_true_d,
        &&value_i,
        &&value_d,
        &&constant,
        &&load_i,
        &&load_d,
        &&step_i,
        &&step_d,
        &&element_i,
        &&element_d,
        &&element_target,
        &&target_value_i,
        &&target_value_d,
        &&store_ii,
        &&store_id,
        &&store_di,
        &&store_dd,
        &&store_target_ii,
        &&store_target_id,
        &&store_target_di,
        &&store_target_dd,
        &&to_double,
        &&to_double_below,
        &&negate_i,
        &&negate_d,
        &&add_i,
        &&sub_i,
        &&mul_i,
        &&mod_i,
        &&lt_i,
        &&le_i,
        &&gt_i,
        &&ge_i,
        &&eq_i,
        &&ne_i,
        &&add_d,
        &&sub_d,
        &&mul_d,
        &&div_d,
        &&mod_d,
        &&lt_d,
        &&le_d,
        &&gt_d,
        &&ge_d,
        &&eq_d,
        &&ne_d,
        &&add_ic,
        &&sub_ic,
        &&mul_ic,
        &&mod_ic,
        &&lt_ic,
        &&le_ic,
        &&gt_ic,
        &&ge_ic,
        &&eq_ic,
        &&ne_ic,
        &&add_dc,
        &&sub_dc,
        &&mul_dc,
        &&div_dc,
        &&mod_dc,
        &&lt_dc,
        &&le_dc,
        &&gt_dc,
        &&ge_dc,
        &&eq_dc,
        &&ne_dc,
        &&statement_jump,
        &&store_value_ii,
        &&store_value_id,
        &&store_value_di,
        &&store_value_dd,
        &&add_vic,
        &&sub_vic,
        &&mul_vic,
        &&mod_vic,
        &&lt_vic,
        &&le_vic,
        &&gt_vic,
        &&ge_vic,
        &&eq_vic,
        &&ne_vic,
        &&add_vidc,
        &&sub_vidc,
        &&mul_vidc,
        &&div_vidc,
        &&mod_vidc,
        &&lt_vidc,
        &&le_vidc,
        &&gt_vidc,
        &&ge_vidc,
        &&eq_vidc,
        &&ne_vidc,
        &&add_vdc,
        &&sub_vdc,
        &&mul_vdc,
        &&div_vdc,
        &&mod_vdc,
        &&lt_vdc,
        &&le_vdc,
        &&gt_vdc,
        &&ge_vdc,
        &&eq_vdc,
        &&ne_vdc,
        &&add_to_ii,
        &&sub_to_ii,
        &&mul_to_ii,
        &&add_to_dd,
        &&sub_to_dd,
        &&mul_to_dd,
        &&add_to_di,
        &&sub_to_di,
        &&mul_to_di,
        &&add_to_ii_value,
        &&sub_to_ii_value,
        &&mul_to_ii_value,
        &&add_to_dd_value,
        &&sub_to_dd_value,
        &&mul_to_dd_value,
        &&add_to_di_value,
        &&sub_to_di_value,
        &&mul_to_di_value,
        &&unless_lt_vic,
        &&unless_le_vic,
        &&unless_gt_vic,
        &&unless_ge_vic,
        &&unless_eq_vic,
        &&unless_ne_vic,
        &&step_value_i,
        &&step_value_d,
        &&store_target_value_ii,
        &&store_target_value_id,
        &&store_target_value_di,
        &&store_target_value_dd,
    };
    static_assert(sizeof labels / sizeof labels[0] == T_CODES);
    // Statements that may still be counted before the poll is due, in a register while the run
    // goes on; the statement loop has counted the first one.
    unsigned left = poll_interval - 1 - poll_count;
    const typed_op* const ops = b.ops;
    typed_slot stack[BLOCK_MAX_STACK + 1];
    typed_slot* top = stack;  // stack[0] stays unused
    uint8_t* targets[BLOCK_MAX_TARGETS];
    int target_count = 0;
    uint8_t expression_at = ops[0].expression_at;  // where the running expression starts
    int rc = 0;
    const typed_op* o = ops;
#define VK_NEXT() goto* labels[(++o)->code]
#define VK_GO(n) goto* labels[(o = ops + (n))->code]
#define VK_COUNT()                        \
    if (o->counts) {                      \
        if (left == 0) goto leave;        \
        --left;                           \
        expression_at = o->expression_at; \
    }
    // The first statement, counted by the statement loop, counts once more here.
    ++left;
    goto* labels[o->code];
statement:
    if (left == 0) goto leave;
    --left;
    expression_at = o->expression_at;
    VK_NEXT();
statement_jump:
    if (left == 0) goto leave;
    --left;
    VK_GO(o->target);
exit:
    poll_count = poll_interval - 1 - left;
    return b.positions[o->target];
leave : {
    // The poll that the statement loop makes before this statement, made here; the run goes
    // on when the poll has left the code where it was and the run is still what it was
    // decoded from. Otherwise the statement loop goes on without counting the statement again.
    const uint8_t* const at = b.positions[o->statement_at];
    if (poll_abort_key) {
        code_pointer = at;
        const int pressed = poll_abort_key();
        ++code_check_epoch;  // the poll may have run anything
        if (pressed) {
            poll_count = 0;
            run_error = result_silent_abort;
            return at;
        }
        if (code_pointer != at || b.start != code_start || b.limit != code_limit ||
            b.length > static_cast<size_t>(code_limit - b.key) ||
            std::memcmp(b.bytes, b.key, b.length) != 0 || !resolve_block(b)) {
            poll_count = static_cast<unsigned>(-1);  // the loop's next count is this statement's
            return code_pointer;
        }
        b.checked_epoch = code_check_epoch;
    }
    left = poll_interval;  // the operation counts its statement again, as the first since
    goto* labels[o->code];
}
jump:
    VK_GO(o->target);
jump_false_i:
    if ((top--)->i == 0) VK_GO(o->target);
    VK_NEXT();
jump_false_d:
    if ((top--)->d == 0.0) VK_GO(o->target);
    VK_NEXT();
jump_true_i:
    if ((top--)->i != 0) VK_GO(o->target);
    VK_NEXT();
jump_true_d:
    if ((top--)->d != 0.0) VK_GO(o->target);
    VK_NEXT();
value_i:
    set_int_bits(value, static_cast<uint32_t>((top--)->i));
    value.kind = qdl::KIND_INT;
    value.pending_operator = 0;
    VK_NEXT();
value_d:
    value.real_value = (top--)->d;
    value.kind = qdl::KIND_DOUBLE;
    value.pending_operator = 0;
    VK_NEXT();
constant:
    *++top = o->k;
    VK_NEXT();
load_i:
    VK_COUNT();
    std::memcpy(&(++top)->i, o->address, 4);
    VK_NEXT();
load_d:
    VK_COUNT();
    std::memcpy(&(++top)->d, o->address, 8);
    VK_NEXT();
step_i : {
    uint32_t n;
    std::memcpy(&n, o->address, 4);
    const uint32_t stepped = n + ((o->arg & 1) ? 1u : 0xFFFFFFFFu);
    std::memcpy(o->address, &stepped, 4);
    (++top)->i = static_cast<int32_t>((o->arg & 2) ? n : stepped);
    VK_NEXT();
}
step_d : {
    double d;
    std::memcpy(&d, o->address, 8);
    const double stepped = d + ((o->arg & 1) ? 1.0 : -1.0);
    std::memcpy(o->address, &stepped, 8);
    (++top)->d = (o->arg & 2) ? d : stepped;
    VK_NEXT();
}
element_i:
    if (static_cast<uint32_t>(top->i) >= static_cast<uint32_t>(o->k.i)) goto bad_index;
    std::memcpy(&top->i, o->address + 4 * static_cast<size_t>(top->i), 4);
    VK_NEXT();
element_d:
    if (static_cast<uint32_t>(top->i) >= static_cast<uint32_t>(o->k.i)) goto bad_index;
    std::memcpy(&top->d, o->address + 8 * static_cast<size_t>(top->i), 8);
    VK_NEXT();
element_target : {
    if (static_cast<uint32_t>(top->i) >= static_cast<uint32_t>(o->k.i)) goto bad_index;
    targets[target_count++] = o->address + o->arg * static_cast<size_t>((top--)->i);
    VK_NEXT();
}
target_value_i:
    std::memcpy(&(++top)->i, targets[target_count - 1], 4);
    VK_NEXT();
target_value_d:
    std::memcpy(&(++top)->d, targets[target_count - 1], 8);
    VK_NEXT();
store_ii:
    std::memcpy(o->address, &top->i, 4);
    VK_NEXT();
store_id:
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large;
    top->i = static_cast<int32_t>(top->d);
    std::memcpy(o->address, &top->i, 4);
    VK_NEXT();
store_di:
    top->d = top->i;
    std::memcpy(o->address, &top->d, 8);
    VK_NEXT();
store_dd:
    std::memcpy(o->address, &top->d, 8);
    VK_NEXT();
store_target_ii:
    std::memcpy(targets[--target_count], &top->i, 4);
    VK_NEXT();
store_target_id:
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large;
    top->i = static_cast<int32_t>(top->d);
    std::memcpy(targets[--target_count], &top->i, 4);
    VK_NEXT();
store_target_di:
    top->d = top->i;
    std::memcpy(targets[--target_count], &top->d, 8);
    VK_NEXT();
store_target_dd:
    std::memcpy(targets[--target_count], &top->d, 8);
    VK_NEXT();
to_double:
    top->d = top->i;
    VK_NEXT();
to_double_below:
    top[-1].d = top[-1].i;
    VK_NEXT();
negate_i:
    top->i = wrap(-static_cast<int64_t>(top->i));
    VK_NEXT();
negate_d:
    top->d = -top->d;
    VK_NEXT();
#define VK_INT_OP(name, expr)        \
    name##_i:                        \
    {                                \
        const int32_t a = top[-1].i; \
        const int32_t c = top->i;    \
        --top;                       \
        top->i = (expr);             \
        VK_NEXT();                   \
    }                                \
    name##_ic:                       \
    {                                \
        const int32_t a = top->i;    \
        const int32_t c = o->k.i;    \
        top->i = (expr);             \
        VK_NEXT();                   \
    }
#define VK_REAL_OP(name, expr, result) \
    name##_d:                          \
    {                                  \
        const double a = top[-1].d;    \
        const double c = top->d;       \
        --top;                         \
        top->result = (expr);          \
        VK_NEXT();                     \
    }                                  \
    name##_dc:                         \
    {                                  \
        const double a = top->d;       \
        const double c = o->k.d;       \
        top->result = (expr);          \
        VK_NEXT();                     \
    }
    VK_INT_OP(add, wrap(static_cast<int64_t>(a) + c))
    VK_INT_OP(sub, wrap(static_cast<int64_t>(a) - c))
    VK_INT_OP(mul, wrap(static_cast<int64_t>(a) * c))
    VK_INT_OP(lt, a < c)
    VK_INT_OP(le, a <= c)
    VK_INT_OP(gt, a > c)
    VK_INT_OP(ge, a >= c)
    VK_INT_OP(eq, a == c)
    VK_INT_OP(ne, a != c)
    VK_REAL_OP(add, a + c, d)
    VK_REAL_OP(sub, a - c, d)
    VK_REAL_OP(mul, a * c, d)
    VK_REAL_OP(lt, a < c, i)
    VK_REAL_OP(le, a <= c, i)
    VK_REAL_OP(gt, a > c, i)
    VK_REAL_OP(ge, a >= c, i)
    VK_REAL_OP(eq, a == c, i)
    VK_REAL_OP(ne, a != c, i)
#undef VK_INT_OP
#undef VK_REAL_OP
#define VK_VARIABLE_OP(name, expr, result) \
    name##_vidc:                           \
    {                                      \
        VK_COUNT();                        \
        int32_t n;                         \
        std::memcpy(&n, o->address, 4);    \
        const double a = n;                \
        const double c = o->k.d;           \
        (++top)->result = (expr);          \
        VK_NEXT();                         \
    }                                      \
    name##_vdc:                            \
    {                                      \
        VK_COUNT();                        \
        double a;                          \
        std::memcpy(&a, o->address, 8);    \
        const double c = o->k.d;           \
        (++top)->result = (expr);          \
        VK_NEXT();                         \
    }
#define VK_VARIABLE_INT_OP(name, expr)  \
    name##_vic:                         \
    {                                   \
        VK_COUNT();                     \
        int32_t a;                      \
        std::memcpy(&a, o->address, 4); \
        const int32_t c = o->k.i;       \
        (++top)->i = (expr);            \
        VK_NEXT();                      \
    }
    VK_VARIABLE_INT_OP(add, wrap(static_cast<int64_t>(a) + c))
    VK_VARIABLE_INT_OP(sub, wrap(static_cast<int64_t>(a) - c))
    VK_VARIABLE_INT_OP(mul, wrap(static_cast<int64_t>(a) * c))
    VK_VARIABLE_INT_OP(lt, a < c)
    VK_VARIABLE_INT_OP(le, a <= c)
    VK_VARIABLE_INT_OP(gt, a > c)
    VK_VARIABLE_INT_OP(ge, a >= c)
    VK_VARIABLE_INT_OP(eq, a == c)
    VK_VARIABLE_INT_OP(ne, a != c)
    VK_VARIABLE_OP(add, a + c, d)
    VK_VARIABLE_OP(sub, a - c, d)
    VK_VARIABLE_OP(mul, a * c, d)
    VK_VARIABLE_OP(lt, a < c, i)
    VK_VARIABLE_OP(le, a <= c, i)
    VK_VARIABLE_OP(gt, a > c, i)
    VK_VARIABLE_OP(ge, a >= c, i)
    VK_VARIABLE_OP(eq, a == c, i)
    VK_VARIABLE_OP(ne, a != c, i)
#undef VK_VARIABLE_OP
#undef VK_VARIABLE_INT_OP
#define VK_COMPOUND_OP(name, op)                                      \
    name##_to_ii:                                                     \
    {                                                                 \
        int32_t a;                                                    \
        std::memcpy(&a, o->address, 4);                               \
        top->i = wrap(static_cast<int64_t>(a) op top->i);             \
        std::memcpy(o->address, &top->i, 4);                          \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_dd:                                                     \
    {                                                                 \
        double a;                                                     \
        std::memcpy(&a, o->address, 8);                               \
        top->d = a op top->d;                                         \
        std::memcpy(o->address, &top->d, 8);                          \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_di:                                                     \
    {                                                                 \
        double a;                                                     \
        std::memcpy(&a, o->address, 8);                               \
        top->d = a op static_cast<double>(top->i);                    \
        std::memcpy(o->address, &top->d, 8);                          \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_ii_value:                                               \
    {                                                                 \
        int32_t a;                                                    \
        std::memcpy(&a, o->address, 4);                               \
        const int32_t r = wrap(static_cast<int64_t>(a) op(top--)->i); \
        std::memcpy(o->address, &r, 4);                               \
        set_int_bits(value, static_cast<uint32_t>(r));                \
        value.kind = qdl::KIND_INT;                                   \
        value.pending_operator = 0;                                   \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_dd_value:                                               \
    {                                                                 \
        double a;                                                     \
        std::memcpy(&a, o->address, 8);                               \
        const double r = a op(top--)->d;                              \
        std::memcpy(o->address, &r, 8);                               \
        value.real_value = r;                                         \
        value.kind = qdl::KIND_DOUBLE;                                \
        value.pending_operator = 0;                                   \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_di_value:                                               \
    {                                                                 \
        double a;                                                     \
        std::memcpy(&a, o->address, 8);                               \
        const double r = a op static_cast<double>((top--)->i);        \
        std::memcpy(o->address, &r, 8);                               \
        value.real_value = r;                                         \
        value.kind = qdl::KIND_DOUBLE;                                \
        value.pending_operator = 0;                                   \
        VK_NEXT();                                                    \
    }
    VK_COMPOUND_OP(add, +)
    VK_COMPOUND_OP(sub, -)
    VK_COMPOUND_OP(mul, *)
#undef VK_COMPOUND_OP
#define VK_UNLESS_OP(name, op)                \
    unless_##name##_vic:                      \
    {                                         \
        VK_COUNT();                           \
        int32_t a;                            \
        std::memcpy(&a, o->address, 4);       \
        if (!(a op o->k.i)) VK_GO(o->target); \
        VK_NEXT();                            \
    }
    VK_UNLESS_OP(lt, <)
    VK_UNLESS_OP(le, <=)
    VK_UNLESS_OP(gt, >)
    VK_UNLESS_OP(ge, >=)
    VK_UNLESS_OP(eq, ==)
    VK_UNLESS_OP(ne, !=)
#undef VK_UNLESS_OP
store_target_value_ii:
    std::memcpy(targets[--target_count], &top->i, 4);
    set_int_bits(value, static_cast<uint32_t>((top--)->i));
    value.kind = qdl::KIND_INT;
    value.pending_operator = 0;
    VK_NEXT();
store_target_value_id:
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large;
    top->i = static_cast<int32_t>(top->d);
    std::memcpy(targets[--target_count], &top->i, 4);
    set_int_bits(value, static_cast<uint32_t>((top--)->i));
    value.kind = qdl::KIND_INT;
    value.pending_operator = 0;
    VK_NEXT();
store_target_value_di:
    top->d = top->i;
    std::memcpy(targets[--target_count], &top->d, 8);
    value.real_value = (top--)->d;
    value.kind = qdl::KIND_DOUBLE;
    value.pending_operator = 0;
    VK_NEXT();
store_target_value_dd:
    std::memcpy(targets[--target_count], &top->d, 8);
    value.real_value = (top--)->d;
    value.kind = qdl::KIND_DOUBLE;
    value.pending_operator = 0;
    VK_NEXT();
step_value_i : {
    VK_COUNT();
    uint32_t n;
    std::memcpy(&n, o->address, 4);
    const uint32_t stepped = n + ((o->arg & 1) ? 1u : 0xFFFFFFFFu);
    std::memcpy(o->address, &stepped, 4);
    set_int_bits(value, (o->arg & 2) ? n : stepped);
    value.kind = qdl::KIND_INT;
    value.pending_operator = 0;
    VK_NEXT();
}
step_value_d : {
    VK_COUNT();
    double d;
    std::memcpy(&d, o->address, 8);
    const double stepped = d + ((o->arg & 1) ? 1.0 : -1.0);
    std::memcpy(o->address, &stepped, 8);
    value.real_value = (o->arg & 2) ? d : stepped;
    value.kind = qdl::KIND_DOUBLE;
    value.pending_operator = 0;
    VK_NEXT();
}
mod_vic : {
    VK_COUNT();
    int32_t a;
    std::memcpy(&a, o->address, 4);
    const int32_t c = o->k.i;
    if (c == 0) goto divided_by_zero;
    (++top)->i = c == -1 ? 0 : a % c;
    VK_NEXT();
}
div_vidc : {
    VK_COUNT();
    int32_t n;
    std::memcpy(&n, o->address, 4);
    if (o->k.d == 0.0) goto divided_by_zero;
    (++top)->d = n / o->k.d;
    VK_NEXT();
}
div_vdc : {
    VK_COUNT();
    double a;
    std::memcpy(&a, o->address, 8);
    if (o->k.d == 0.0) goto divided_by_zero;
    (++top)->d = a / o->k.d;
    VK_NEXT();
}
mod_vidc : {
    VK_COUNT();
    int32_t n;
    std::memcpy(&n, o->address, 4);
    if (o->k.d == 0.0) goto divided_by_zero;
    (++top)->d = std::fmod(static_cast<double>(n), o->k.d);
    VK_NEXT();
}
mod_vdc : {
    VK_COUNT();
    double a;
    std::memcpy(&a, o->address, 8);
    if (o->k.d == 0.0) goto divided_by_zero;
    (++top)->d = std::fmod(a, o->k.d);
    VK_NEXT();
}
store_value_ii:
    std::memcpy(o->address, &top->i, 4);
    set_int_bits(value, static_cast<uint32_t>((top--)->i));
    value.kind = qdl::KIND_INT;
    value.pending_operator = 0;
    VK_NEXT();
store_value_id:
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large;
    top->i = static_cast<int32_t>(top->d);
    std::memcpy(o->address, &top->i, 4);
    set_int_bits(value, static_cast<uint32_t>((top--)->i));
    value.kind = qdl::KIND_INT;
    value.pending_operator = 0;
    VK_NEXT();
store_value_di:
    top->d = top->i;
    std::memcpy(o->address, &top->d, 8);
    value.real_value = (top--)->d;
    value.kind = qdl::KIND_DOUBLE;
    value.pending_operator = 0;
    VK_NEXT();
store_value_dd:
    std::memcpy(o->address, &top->d, 8);
    value.real_value = (top--)->d;
    value.kind = qdl::KIND_DOUBLE;
    value.pending_operator = 0;
    VK_NEXT();
mod_i : {
    const int32_t c = top->i;
    --top;
    if (c == 0) goto divided_by_zero;
    top->i = c == -1 ? 0 : top->i % c;
    VK_NEXT();
}
mod_ic : {
    const int32_t c = o->k.i;
    if (c == 0) goto divided_by_zero;
    top->i = c == -1 ? 0 : top->i % c;
    VK_NEXT();
}
div_d : {
    const double c = top->d;
    --top;
    if (c == 0.0) goto divided_by_zero;
    top->d /= c;
    VK_NEXT();
}
div_dc:
    if (o->k.d == 0.0) goto divided_by_zero;
    top->d /= o->k.d;
    VK_NEXT();
mod_d : {
    const double c = top->d;
    --top;
    if (c == 0.0) goto divided_by_zero;
    top->d = std::fmod(top->d, c);
    VK_NEXT();
}
mod_dc:
    if (o->k.d == 0.0) goto divided_by_zero;
    top->d = std::fmod(top->d, o->k.d);
    VK_NEXT();
bad_index:
    rc = -4;
    goto failed;
too_large:
    rc = -26;
    goto failed;
divided_by_zero:
    rc = -36;
failed:
    poll_count = poll_interval - 1 - left;
    run_error = rc;
    // an error leaves the code at the start of the expression
    code_pointer = b.positions[expression_at];
    return code_pointer;
#undef VK_NEXT
#undef VK_GO
#undef VK_COUNT
}
