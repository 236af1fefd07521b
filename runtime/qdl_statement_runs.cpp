// Statement runs: a loop's statements decoded together and run as typed operations.
//
// The statements from a conditional jump on (a loop's head) are decoded together into one run
// of typed operations: expression statements and conditional and plain jumps whose expressions
// are decoded and whose kinds are known from their variables and constants, with the jumps
// between them resolved to operations and every other jump leaving the run. Each operation
// does what the evaluation of the bytes does for those kinds (int arithmetic wraps, a store
// converts and checks as an assignment does, the same errors at the same code position), each
// statement is counted for the abort-key poll as the statement loop counts it, the poll is made
// where the statement loop would make it, and the run leaves at a statement it does not take,
// at any jump out of it, before a call that it does not make itself, and after a poll that
// changed what it runs; the statement loop goes on from there. Plain jumps are folded into the
// statements they lead to, so that a loop runs as one straight copy of its statements. Like a
// decoded expression (qdl_decoded.h), a run is used only while its code bytes are unchanged and
// its variables resolve as they did.
#include "runtime/qdl_decoded.h"

#include "runtime/qdl_bytecode.h"
#include "runtime/result_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum : uint8_t {
    T_STATEMENT,     // a statement starts: counted, polling first when the poll is due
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
    // A call of pure built-in k.i with one or two double arguments on top (see
    // block_builder::call); a call the plain road does not take leaves the run before its
    // statement, which the statement loop then runs from the bytes.
    T_CALL_1,
    T_CALL_2,
    // T_UNLESS_*_VIC whose test, when it holds, goes on at operation loop.
    T_WHILE_LT_VIC,
    T_WHILE_LE_VIC,
    T_WHILE_GT_VIC,
    T_WHILE_GE_VIC,
    T_WHILE_EQ_VIC,
    T_WHILE_NE_VIC,
    // T_STEP_VALUE_I whose value is the variable's before the step; in both the step is k.i
    // (1 or -1).
    T_POST_STEP_VALUE_I,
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
           code == T_POST_STEP_VALUE_I || code == T_STEP_VALUE_D ||
           (code >= T_ADD_VIC && code <= T_NE_VDC) ||
           (code >= T_UNLESS_LT_VIC && code <= T_UNLESS_NE_VIC) ||
           (code >= T_WHILE_LT_VIC && code <= T_WHILE_NE_VIC);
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
    // The first operation of a statement (the head, or a form that takes the head over, see
    // can_count) counts it: counts statements whose positions stand from positions[count_at]
    // on, the plain jumps folded into it (see fold_jumps) before its own statement.
    uint8_t counts = 0;
    uint8_t count_at = 0;
    // The positions of the operation's own statement and of its expression (where an error
    // leaves the code).
    uint8_t statement_at = 0, expression_at = 0;
    // How a call is made (pure_builtin_road), set with the storage.
    uint8_t road = 0;
    uint16_t target = 0;
    uint16_t loop = 0;   // the loop forms: where the run goes on while the test holds
    typed_slot k{};      // the constant; an element operation's dimension; a call's built-in
    uint64_t magic = 0;  // a remainder by the constant: remainder_magic(k.i)
    uint8_t* address = nullptr;  // the storage of var, resolved with the block
};

constexpr int BLOCK_MAX_BYTES = 512;
constexpr int BLOCK_MAX_OPS = 384;
constexpr int BLOCK_MAX_VARIABLES = 16;
constexpr int BLOCK_MAX_STATEMENTS = 64;
constexpr int BLOCK_MAX_POSITIONS = 255;  // indices are bytes
constexpr int BLOCK_MAX_STACK = 16;
constexpr int BLOCK_MAX_TARGETS = 8;

struct statement_block {
    const uint8_t* key = nullptr;    // code position of the first statement; null: empty
    const uint8_t* start = nullptr;  // code_start and code_limit of the code it was decoded in
    const uint8_t* limit = nullptr;
    bool general = true;     // not decoded: the statement loop runs it
    bool resolved = false;   // base, dim1 and the operations' storage hold the last resolve
    bool has_calls = false;  // calls whose roads each resolve looks at again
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

    // A call of a pure built-in with the arguments on top, converted to doubles (the built-in
    // takes reals only, see pure_builtin_road); its double result takes their place.
    void call(const decoded_expression& e, const decoded_op& o)
    {
        const int n = e.constants[o.constant].int_value;
        const int count = o.arg;
        if ((count != 1 && count != 2) || depth < count || pure_builtin_road(n, count) == 0) {
            failed = true;
            return;
        }
        if (kinds[depth - 1] != qdl::KIND_DOUBLE) emit(T_TO_DOUBLE);
        if (count == 2 && kinds[depth - 2] != qdl::KIND_DOUBLE) emit(T_TO_DOUBLE_BELOW);
        emit(count == 1 ? T_CALL_1 : T_CALL_2).k.i = n;
        b.has_calls = true;
        depth -= count - 1;
        kinds[depth - 1] = qdl::KIND_DOUBLE;
    }

    // The typed operations of e (decoded, not general); false when a form is not taken. A call
    // is taken only where calls is true: a refused call leaves the run before its statement,
    // which must not be the run's first.
    bool expression(const decoded_expression& e, bool calls)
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
            case D_CALL:
                if (calls) call(e, o);
                else failed = true;
                break;
            case D_END: break;
            default: failed = true; break;
            }
        }
        return !failed && depth == 1 && target_count == 0;
    }
};

// The remainder of an int by a constant c != 0 as the language takes it (with the sign of a; 0
// for c = -1), by two multiplications in place of a division: with magic = 2^64 / |c| rounded up,
// the low 64 bits of magic * |a| hold the fraction of |a| / |c|, which times |c| gives the
// remainder in the high 64 bits (exact for every 32-bit |a| and |c|; Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019).
inline uint64_t remainder_magic(int32_t c)
{
    const uint32_t d = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
    return UINT64_MAX / d + 1;  // 0 for |c| = 1: every remainder is 0
}
inline int32_t remainder_by_constant(int32_t a, int32_t c, uint64_t magic)
{
    const uint32_t d = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
    const uint32_t n = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    const uint64_t fraction = magic * n;
    const auto r = static_cast<int32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
    return a < 0 ? -r : r;
}

// Folds each plain jump of b into the statements it leads to: the jump operation goes to a copy
// of the statements from its target on, laid out in the order they run, up to where the copy
// comes back to a statement it holds (a loop's test then goes on at the copy) or leaves the run.
// The first operation of each copied statement counts, with its own statement, the plain jumps
// that led to it (their positions stand before its own). starts holds the first operation of
// each of the count statements and, after them, the end of the statements' operations (the
// operation that leaves the run after the last).
void fold_jumps(statement_block& b, const uint16_t* starts, int count)
{
    constexpr uint16_t none = 0xFFFF;
    constexpr int max_folded = 8;
    const uint16_t statements_end = starts[count];
    auto statement_of = [&](uint16_t op) {
        for (int k = 0; k < count; ++k)
            if (starts[k] == op) return k;
        return -1;
    };
    // where each jump goes on (none: it stays); set when all copies are made, so that every copy
    // reads the jumps as they were
    uint16_t copy_start[BLOCK_MAX_STATEMENTS];
    std::fill(copy_start, copy_start + count, none);
    for (int jump = 0; jump < count; ++jump) {
        if (b.ops[starts[jump]].code != T_STATEMENT_JUMP) continue;
        const uint16_t mark_ops = b.op_count;
        const uint8_t mark_positions = b.position_count;
        uint16_t copy_of[BLOCK_MAX_STATEMENTS];
        std::fill(copy_of, copy_of + count, none);
        uint8_t pending[max_folded];
        int pending_count = 0;
        bool failed = false;
        auto add = [&](const typed_op& o) -> typed_op* {
            if (b.op_count >= BLOCK_MAX_OPS - 2) {
                failed = true;
                return nullptr;
            }
            b.ops[b.op_count] = o;
            return &b.ops[b.op_count++];
        };
        uint16_t t = starts[jump];
        while (!failed) {
            const int k = t < statements_end ? statement_of(t) : -1;
            if (t < statements_end && k < 0) {
                failed = true;
                break;
            }
            if (pending_count == 0 && k >= 0 && copy_of[k] != none) {
                // back at a statement of the copy: a loop's test goes on there itself
                typed_op& last = b.ops[b.op_count - 1];
                if (b.op_count > mark_ops && last.code >= T_UNLESS_LT_VIC &&
                    last.code <= T_UNLESS_NE_VIC) {
                    last.code = static_cast<uint8_t>(T_WHILE_LT_VIC + last.code - T_UNLESS_LT_VIC);
                    last.loop = copy_of[k];
                } else if (typed_op* o = add(typed_op{})) {
                    o->code = T_JUMP;
                    o->target = copy_of[k];
                }
                break;
            }
            if (k < 0) {
                // the run leaves: the folded jumps are counted on the way out
                if (typed_op* o = add(b.ops[t]); o && pending_count > 0) {
                    o->code = T_STATEMENT_JUMP;
                    o->target = t;
                    o->counts = static_cast<uint8_t>(pending_count);
                    o->count_at = b.position_count;
                    for (int j = 0; j < pending_count && !failed; ++j) {
                        if (b.position_count >= BLOCK_MAX_POSITIONS) failed = true;
                        else b.positions[b.position_count++] = b.positions[pending[j]];
                    }
                }
                break;
            }
            if (pending_count == 0) copy_of[k] = b.op_count;
            const typed_op& head = b.ops[t];
            if (head.code == T_STATEMENT_JUMP) {
                if (pending_count + head.counts > max_folded) {
                    failed = true;
                    break;
                }
                for (int j = 0; j < head.counts; ++j)
                    pending[pending_count++] = static_cast<uint8_t>(head.count_at + j);
                t = head.target;
                continue;
            }
            const uint16_t from = starts[k], to = starts[k + 1];
            for (uint16_t n = from; n < to && !failed; ++n) add(b.ops[n]);
            if (failed) break;
            if (pending_count > 0) {
                typed_op& copy = b.ops[b.op_count - (to - from)];
                if (b.position_count + pending_count + copy.counts > BLOCK_MAX_POSITIONS) {
                    failed = true;
                    break;
                }
                const uint8_t at = b.position_count;
                for (int j = 0; j < pending_count; ++j)
                    b.positions[b.position_count++] = b.positions[pending[j]];
                for (int j = 0; j < copy.counts; ++j)
                    b.positions[b.position_count++] = b.positions[copy.count_at + j];
                copy.counts = static_cast<uint8_t>(copy.counts + pending_count);
                copy.count_at = at;
                pending_count = 0;
            }
            t = to;  // the statement after it
        }
        if (failed) {
            b.op_count = mark_ops;
            b.position_count = mark_positions;
            continue;
        }
        copy_start[jump] = mark_ops;
    }
    for (int jump = 0; jump < count; ++jump) {
        if (copy_start[jump] == none) continue;
        // the jump goes to its copy, which counts it
        typed_op& o = b.ops[starts[jump]];
        o.code = T_JUMP;
        o.target = copy_start[jump];
        o.counts = 0;
    }
}

// Decodes the statements from the conditional jump at p into b (b.general when not taken).
void build_block(statement_block& b, const uint8_t* p)
{
    b.key = p;
    b.start = code_start;
    b.limit = code_limit;
    b.general = true;
    b.resolved = false;
    b.has_calls = false;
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
        head.statement_at = head.expression_at = head.count_at = w.position(q);
        head.counts = 1;
        if (s == qdl::ST_EXPRESSION || s == qdl::ST_JUMP_FALSE || s == qdl::ST_JUMP_TRUE) {
            const uint8_t* x = q + (s == qdl::ST_EXPRESSION ? 1 : 3);
            if (x < code_limit) {
                head.expression_at = w.position(x);
                decode_expression(e, x);
                const uint8_t* after = x + e.length;
                if (!e.general && after - q <= BLOCK_MAX_BYTES && after[-1] == qdl::END &&
                    w.expression(e, count > 0)) {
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
                        if (c == T_STEP_I) {
                            // the step as a constant, the value the one before it or after
                            last.k.i = (last.arg & 1) ? 1 : -1;
                            if (last.arg & 2) last.code = T_POST_STEP_VALUE_I;
                        }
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
        const uint8_t statement_at = b.ops[mark_ops].statement_at;
        const uint8_t expression_at = b.ops[mark_ops].expression_at;
        if (b.ops[mark_ops].code == T_STATEMENT && b.op_count > mark_ops + 1 &&
            can_count(b.ops[mark_ops + 1].code)) {
            // the statement's first operation counts it
            for (int k = mark_ops + 1; k < b.op_count; ++k) b.ops[k - 1] = b.ops[k];
            --b.op_count;
            b.ops[mark_ops].counts = 1;
            b.ops[mark_ops].count_at = statement_at;
            if (entry.jump_op != no_jump) --entry.jump_op;
        }
        for (int k = mark_ops; k < b.op_count; ++k) {
            b.ops[k].statement_at = statement_at;
            b.ops[k].expression_at = expression_at;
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
    const uint16_t statements_end = b.op_count;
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
    uint16_t starts[BLOCK_MAX_STATEMENTS + 1];
    for (int k = 0; k < count; ++k) starts[k] = statements[k].op;
    starts[count] = statements_end;
    for (int k = 0; k < b.op_count; ++k)
        if ((b.ops[k].code == T_MOD_VIC || b.ops[k].code == T_MOD_IC) && b.ops[k].k.i != 0)
            b.ops[k].magic = remainder_magic(b.ops[k].k.i);
    if (!w.failed) fold_jumps(b, starts, count);
    b.length = static_cast<uint16_t>(end - p);
    std::memcpy(b.bytes, p, b.length);
    b.general = w.failed;
}

// Resolves the storage of the block's variables into its operations (again only where it has
// moved since the last time) and the roads of its calls; false when a variable does not
// resolve as it did when the block was decoded, or a call cannot be made from the run.
bool resolve_block(statement_block& b)
{
    uint8_t* base[BLOCK_MAX_VARIABLES];
    int32_t dim1[BLOCK_MAX_VARIABLES];
    int32_t dim2 = 0;
    bool moved = !b.resolved;
    for (int k = 0; k < b.variable_count; ++k) {
        dim1[k] = 0;
        if (!resolve_variable(b.variables[k], base[k], dim1[k], dim2)) return false;
        moved = moved || base[k] != b.base[k] || dim1[k] != b.dim1[k];
    }
    if (!moved && !b.has_calls) return true;
    for (int k = 0; k < b.variable_count; ++k) {
        b.base[k] = base[k];
        b.dim1[k] = dim1[k];
    }
    for (int k = 0; k < b.op_count; ++k) {
        typed_op& o = b.ops[k];
        o.address = b.base[o.var];
        if (o.code == T_ELEMENT_I || o.code == T_ELEMENT_D || o.code == T_ELEMENT_TARGET)
            o.k.i = b.dim1[o.var];
        if (o.code == T_CALL_1 || o.code == T_CALL_2) {
            o.road = static_cast<uint8_t>(pure_builtin_road(o.k.i, o.code == T_CALL_1 ? 1 : 2));
            if (o.road == 0) {
                b.resolved = false;
                return false;
            }
        }
    }
    b.resolved = true;
    return true;
}

inline int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A call of pure built-in n through call_pure_builtin with the count double arguments from
// args on; false when it is refused.
bool call_with_values(int n, const typed_slot* args, int count, double& result)
{
    value_temp values[2];
    for (int i = 0; i < count; ++i) {
        values[i] = value_temp{};
        values[i].kind = qdl::KIND_DOUBLE;
        values[i].real_value = args[i].d;
    }
    value_temp r;
    if (!call_pure_builtin(n, values, count, r)) return false;
    result = r.real_value;
    return true;
}

}  // namespace

namespace {

// The block of the statements at p, decoded again when the code there is no longer what it was
// decoded from and its storage resolved again when anything may have moved it; null when the
// statements have no decoded run (the statement loop runs them).
inline statement_block* checked_block(const uint8_t* p)
{
    statement_block& b = block_cache[code_cache_slot<BLOCK_CACHE_BITS>(p)];
    if (__builtin_expect(b.key != p || b.checked_epoch != code_check_epoch, 0)) {
        if (!decoded_expressions_enabled || !p || p >= code_limit) return nullptr;
        if (b.key != p || b.start != code_start || b.limit != code_limit ||
            b.length > static_cast<size_t>(code_limit - p) ||
            std::memcmp(b.bytes, p, b.length) != 0)
            build_block(b, p);
        if (!b.general && !resolve_block(b)) return nullptr;
        b.checked_epoch = code_check_epoch;
    }
    return b.general ? nullptr : &b;
}

// The poll of the abort key in a run, with the code at the statement at: true when the run
// goes on (the block still what it was decoded from, its storage resolved again); false with
// *stop where the statement loop goes on: at, after an abort, or where the poll left the code.
bool poll_in_run(statement_block& b, const uint8_t* at, unsigned& poll_count, const uint8_t** stop)
{
    if (!poll_abort_key) return true;
    code_pointer = at;
    const int pressed = poll_abort_key();
    ++code_check_epoch;  // the poll may have run anything
    if (pressed) {
        poll_count = 0;
        run_error = result_silent_abort;
        *stop = at;
        return false;
    }
    if (code_pointer != at || b.start != code_start || b.limit != code_limit ||
        b.length > static_cast<size_t>(code_limit - b.key) ||
        std::memcmp(b.bytes, b.key, b.length) != 0 || !resolve_block(b)) {
        poll_count = static_cast<unsigned>(-1);  // the loop's next count is this statement's
        *stop = code_pointer;
        return false;
    }
    b.checked_epoch = code_check_epoch;
    return true;
}

}  // namespace

const uint8_t* run_decoded_statements(value_temp& value, const uint8_t* p, unsigned& poll_count,
                                      unsigned poll_interval)
{
    statement_block* const checked = checked_block(p);
    if (!checked) return nullptr;
    statement_block& b = *checked;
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
        &&call_1,
        &&call_2,
        &&while_lt_vic,
        &&while_le_vic,
        &&while_gt_vic,
        &&while_ge_vic,
        &&while_eq_vic,
        &&while_ne_vic,
        &&post_step_value_i,
    };
    static_assert(sizeof labels / sizeof labels[0] == T_CODES);
    // Statements that may still be counted before the poll is due, in a register while the run
    // goes on; the statement loop has counted the first one.
    int left = static_cast<int>(poll_interval - 1 - poll_count);
    const typed_op* const ops = b.ops;
    typed_slot stack[BLOCK_MAX_STACK + 1];
    typed_slot* top = stack;  // stack[0] stays unused
    uint8_t* targets[BLOCK_MAX_TARGETS];
    int target_count = 0;
    int rc = 0;
    const typed_op* o = ops;
#define VK_NEXT() goto* labels[(++o)->code]
#define VK_GO(n) goto* labels[(o = ops + (n))->code]
    // The statement value, kept here while the run goes on and written to value whenever the run
    // returns or polls.
    uint64_t value_bits = 0;
    uint8_t value_kind = 0;  // 0: no statement value yet
#define VK_INT_VALUE(n)                        \
    do {                                       \
        value_bits = static_cast<uint32_t>(n); \
        value_kind = qdl::KIND_INT;            \
    } while (0)
#define VK_REAL_VALUE(r)                    \
    do {                                    \
        const double real = (r);            \
        std::memcpy(&value_bits, &real, 8); \
        value_kind = qdl::KIND_DOUBLE;      \
    } while (0)
#define VK_WRITE_VALUE()                          \
    if (value_kind) {                             \
        std::memcpy(value.bytes, &value_bits, 8); \
        value.kind = value_kind;                  \
        value.pending_operator = 0;               \
    }
#define VK_COUNT() \
    if ((left -= o->counts) < 0) goto leave
    // The first statement, counted by the statement loop, counts once more here.
    ++left;
    goto* labels[o->code];
statement:
    VK_COUNT();
    VK_NEXT();
statement_jump:
    VK_COUNT();
    VK_GO(o->target);
exit:
    poll_count = poll_interval - 1 - left;
    VK_WRITE_VALUE();
    return b.positions[o->target];
leave : {
    // The poll that the statement loop makes before the statement at which the count runs out
    // (the left-th of those the operation counts: the ones before it are plain jumps), made
    // here; the run goes on when the poll has left the code where it was and the run is still
    // what it was decoded from. Otherwise the statement loop goes on from that statement
    // without counting it again.
    left += o->counts;  // the count ran out before one of them
    const int before = left;
    const uint8_t* const at = b.positions[o->count_at + before];
    VK_WRITE_VALUE();
    if (const uint8_t* stop = nullptr; !poll_in_run(b, at, poll_count, &stop)) return stop;
    // The operation counts its statements again: the one polled at as the first since the
    // poll, the jumps before it as before.
    left = static_cast<int>(poll_interval) + before;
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
    VK_INT_VALUE(static_cast<uint32_t>((top--)->i));
    VK_NEXT();
value_d:
    VK_REAL_VALUE((top--)->d);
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
        VK_INT_VALUE(static_cast<uint32_t>(r));                       \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_dd_value:                                               \
    {                                                                 \
        double a;                                                     \
        std::memcpy(&a, o->address, 8);                               \
        const double r = a op(top--)->d;                              \
        std::memcpy(o->address, &r, 8);                               \
        VK_REAL_VALUE(r);                                             \
        VK_NEXT();                                                    \
    }                                                                 \
    name##_to_di_value:                                               \
    {                                                                 \
        double a;                                                     \
        std::memcpy(&a, o->address, 8);                               \
        const double r = a op static_cast<double>((top--)->i);        \
        std::memcpy(o->address, &r, 8);                               \
        VK_REAL_VALUE(r);                                             \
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
call_1 : {
    double y;
    if (o->road == 2 ? !call_pure_builtin_plain(o->k.i, top->d, 0.0, y)
                     : !call_with_values(o->k.i, top, 1, y))
        goto refused;
    top->d = y;
    VK_NEXT();
}
call_2 : {
    double y;
    if (o->road == 2 ? !call_pure_builtin_plain(o->k.i, top[-1].d, top->d, y)
                     : !call_with_values(o->k.i, top - 1, 2, y))
        goto refused;
    --top;
    top->d = y;
    VK_NEXT();
}
#define VK_WHILE_OP(name, op)            \
    while_##name##_vic:                  \
    {                                    \
        VK_COUNT();                      \
        int32_t a;                       \
        std::memcpy(&a, o->address, 4);  \
        if (a op o->k.i) VK_GO(o->loop); \
        VK_GO(o->target);                \
    }
    VK_WHILE_OP(lt, <)
    VK_WHILE_OP(le, <=)
    VK_WHILE_OP(gt, >)
    VK_WHILE_OP(ge, >=)
    VK_WHILE_OP(eq, ==)
    VK_WHILE_OP(ne, !=)
#undef VK_WHILE_OP
store_target_value_ii:
    std::memcpy(targets[--target_count], &top->i, 4);
    VK_INT_VALUE(static_cast<uint32_t>((top--)->i));
    VK_NEXT();
store_target_value_id:
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large;
    top->i = static_cast<int32_t>(top->d);
    std::memcpy(targets[--target_count], &top->i, 4);
    VK_INT_VALUE(static_cast<uint32_t>((top--)->i));
    VK_NEXT();
store_target_value_di:
    top->d = top->i;
    std::memcpy(targets[--target_count], &top->d, 8);
    VK_REAL_VALUE((top--)->d);
    VK_NEXT();
store_target_value_dd:
    std::memcpy(targets[--target_count], &top->d, 8);
    VK_REAL_VALUE((top--)->d);
    VK_NEXT();
step_value_i : {
    VK_COUNT();
    uint32_t n;
    std::memcpy(&n, o->address, 4);
    const uint32_t stepped = n + static_cast<uint32_t>(o->k.i);
    std::memcpy(o->address, &stepped, 4);
    VK_INT_VALUE(stepped);
    VK_NEXT();
}
post_step_value_i : {
    VK_COUNT();
    uint32_t n;
    std::memcpy(&n, o->address, 4);
    const uint32_t stepped = n + static_cast<uint32_t>(o->k.i);
    std::memcpy(o->address, &stepped, 4);
    VK_INT_VALUE(n);
    VK_NEXT();
}
step_value_d : {
    VK_COUNT();
    double d;
    std::memcpy(&d, o->address, 8);
    const double stepped = d + ((o->arg & 1) ? 1.0 : -1.0);
    std::memcpy(o->address, &stepped, 8);
    VK_REAL_VALUE((o->arg & 2) ? d : stepped);
    VK_NEXT();
}
mod_vic : {
    VK_COUNT();
    int32_t a;
    std::memcpy(&a, o->address, 4);
    if (o->k.i == 0) goto divided_by_zero;
    (++top)->i = remainder_by_constant(a, o->k.i, o->magic);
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
    VK_INT_VALUE(static_cast<uint32_t>((top--)->i));
    VK_NEXT();
store_value_id:
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large;
    top->i = static_cast<int32_t>(top->d);
    std::memcpy(o->address, &top->i, 4);
    VK_INT_VALUE(static_cast<uint32_t>((top--)->i));
    VK_NEXT();
store_value_di:
    top->d = top->i;
    std::memcpy(o->address, &top->d, 8);
    VK_REAL_VALUE((top--)->d);
    VK_NEXT();
store_value_dd:
    std::memcpy(o->address, &top->d, 8);
    VK_REAL_VALUE((top--)->d);
    VK_NEXT();
mod_i : {
    const int32_t c = top->i;
    --top;
    if (c == 0) goto divided_by_zero;
    top->i = c == -1 ? 0 : top->i % c;
    VK_NEXT();
}
mod_ic : {
    if (o->k.i == 0) goto divided_by_zero;
    top->i = remainder_by_constant(top->i, o->k.i, o->magic);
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
    VK_WRITE_VALUE();
    run_error = rc;
    // an error leaves the code at the start of the expression
    code_pointer = b.positions[o->expression_at];
    return code_pointer;
refused:
    // The statement loop runs the call's statement from the bytes (where the call reports its
    // error, or is refused), counting it again.
    poll_count = static_cast<unsigned>(static_cast<int>(poll_interval) - 2 - left);
    VK_WRITE_VALUE();
    return b.positions[o->statement_at];
#undef VK_NEXT
#undef VK_GO
#undef VK_COUNT
#undef VK_INT_VALUE
#undef VK_REAL_VALUE
#undef VK_WRITE_VALUE
}
