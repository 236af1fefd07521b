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

// The typed operations in the order of their codes: the codes (T_name) and the run's table of
// handler addresses (op_name in run_decoded_statements) are both made from this one list, so
// that the table cannot fall out of the codes' order, where a handler reached by another
// operation's code would compute something else and report nothing. The builder picks forms
// by their offset within a family (block_builder::binary, store and compound_to_variable, the
// fused forms of build_block), so the families keep their order.
// clang-format off
#define VK_TYPED_OPERATIONS(X) \
    X(STATEMENT)     /* a statement starts: counted, polling first when the poll is due */ \
    X(EXIT)          /* leave at positions[target] */ \
    X(JUMP)          /* go on at operation target */ \
    X(JUMP_FALSE_I)  /* pop; jump to target when zero */ \
    X(JUMP_FALSE_D) \
    X(JUMP_TRUE_I) \
    X(JUMP_TRUE_D) \
    X(VALUE_I)       /* pop the statement value */ \
    X(VALUE_D) \
    X(CONSTANT)      /* push the constant */ \
    X(LOAD_I)        /* push scalar variable var */ \
    X(LOAD_D) \
    X(STEP_I)        /* step scalar variable var (arg bit 0: up, bit 1: after its value is read) */ \
    X(STEP_D) \
    X(ELEMENT_I)     /* the int subscript on top becomes the element of var */ \
    X(ELEMENT_D) \
    X(ELEMENT_TARGET)  /* pop the int subscript: the element of var is the next store's target */ \
    X(TARGET_VALUE_I)  /* push the value of the last target */ \
    X(TARGET_VALUE_D) \
    X(STORE_II)      /* store the top into var (variable kind, value kind), converted */ \
    X(STORE_ID) \
    X(STORE_DI) \
    X(STORE_DD) \
    X(STORE_TARGET_II)  /* the same into the last target, which is dropped */ \
    X(STORE_TARGET_ID) \
    X(STORE_TARGET_DI) \
    X(STORE_TARGET_DD) \
    X(TO_DOUBLE)        /* the int on top becomes a double */ \
    X(TO_DOUBLE_BELOW)  /* the int below the top becomes a double */ \
    X(NEGATE_I) \
    X(NEGATE_D) \
    /* Binary operators: left (below) op right (top) into left; the _C forms take the */ \
    /* constant as their right operand and work on the top. */ \
    X(ADD_I) X(SUB_I) X(MUL_I) X(MOD_I) \
    X(LT_I) X(LE_I) X(GT_I) X(GE_I) X(EQ_I) X(NE_I) \
    X(ADD_D) X(SUB_D) X(MUL_D) X(DIV_D) X(MOD_D) \
    X(LT_D) X(LE_D) X(GT_D) X(GE_D) X(EQ_D) X(NE_D) \
    X(ADD_IC) X(SUB_IC) X(MUL_IC) X(MOD_IC) \
    X(LT_IC) X(LE_IC) X(GT_IC) X(GE_IC) X(EQ_IC) X(NE_IC) \
    X(ADD_DC) X(SUB_DC) X(MUL_DC) X(DIV_DC) X(MOD_DC) \
    X(LT_DC) X(LE_DC) X(GT_DC) X(GE_DC) X(EQ_DC) X(NE_DC) \
    /* Fused forms: a plain jump statement; a store whose value is the statement value; an */ \
    /* operator whose left operand is an int variable (_VIC: int constant; _VIDC: converted, */ \
    /* double constant) or a double variable (_VDC) and whose right operand is a constant. */ \
    X(STATEMENT_JUMP) \
    X(STORE_VALUE_II) X(STORE_VALUE_ID) X(STORE_VALUE_DI) X(STORE_VALUE_DD) \
    X(ADD_VIC) X(SUB_VIC) X(MUL_VIC) X(MOD_VIC) \
    X(LT_VIC) X(LE_VIC) X(GT_VIC) X(GE_VIC) X(EQ_VIC) X(NE_VIC) \
    X(ADD_VIDC) X(SUB_VIDC) X(MUL_VIDC) X(DIV_VIDC) X(MOD_VIDC) \
    X(LT_VIDC) X(LE_VIDC) X(GT_VIDC) X(GE_VIDC) X(EQ_VIDC) X(NE_VIDC) \
    X(ADD_VDC) X(SUB_VDC) X(MUL_VDC) X(DIV_VDC) X(MOD_VDC) \
    X(LT_VDC) X(LE_VDC) X(GT_VDC) X(GE_VDC) X(EQ_VDC) X(NE_VDC) \
    /* A compound assignment to a scalar variable with the right side on top (variable */ \
    /* kind, value kind; _VALUE: the result is also the statement value and is popped). */ \
    X(ADD_TO_II) X(SUB_TO_II) X(MUL_TO_II) \
    X(ADD_TO_DD) X(SUB_TO_DD) X(MUL_TO_DD) \
    X(ADD_TO_DI) X(SUB_TO_DI) X(MUL_TO_DI) \
    X(ADD_TO_II_VALUE) X(SUB_TO_II_VALUE) X(MUL_TO_II_VALUE) \
    X(ADD_TO_DD_VALUE) X(SUB_TO_DD_VALUE) X(MUL_TO_DD_VALUE) \
    X(ADD_TO_DI_VALUE) X(SUB_TO_DI_VALUE) X(MUL_TO_DI_VALUE) \
    /* A conditional jump on a comparison of an int variable with an int constant: jump to */ \
    /* target when it does not hold. */ \
    X(UNLESS_LT_VIC) X(UNLESS_LE_VIC) X(UNLESS_GT_VIC) \
    X(UNLESS_GE_VIC) X(UNLESS_EQ_VIC) X(UNLESS_NE_VIC) \
    X(STEP_VALUE_I)  /* a step whose value is the statement value */ \
    X(STEP_VALUE_D) \
    /* A store into the last target whose value is the statement value. */ \
    X(STORE_TARGET_VALUE_II) X(STORE_TARGET_VALUE_ID) \
    X(STORE_TARGET_VALUE_DI) X(STORE_TARGET_VALUE_DD) \
    /* A call of pure built-in k.i with one or two double arguments on top (see */ \
    /* block_builder::call); a call the plain road does not take leaves the run before its */ \
    /* statement, which the statement loop then runs from the bytes. */ \
    X(CALL_1) \
    X(CALL_2) \
    /* T_UNLESS_*_VIC whose test, when it holds, goes on at operation loop. */ \
    X(WHILE_LT_VIC) X(WHILE_LE_VIC) X(WHILE_GT_VIC) \
    X(WHILE_GE_VIC) X(WHILE_EQ_VIC) X(WHILE_NE_VIC) \
    /* T_STEP_VALUE_I whose value is the variable's before the step; in both the step is */ \
    /* k.i (1 or -1). */ \
    X(POST_STEP_VALUE_I)
// clang-format on

enum : uint8_t {
#define VK_OPERATION_CODE(name) T_##name,
    VK_TYPED_OPERATIONS(VK_OPERATION_CODE)
#undef VK_OPERATION_CODE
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

// The int and the double stored at p (the storage of a variable or an element: not aligned).
[[gnu::always_inline]] inline int32_t int_at(const uint8_t* p)
{
    int32_t n;
    std::memcpy(&n, p, 4);
    return n;
}
[[gnu::always_inline]] inline double real_at(const uint8_t* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Adds step to the T stored at p (an unsigned int wraps) and gives the value of the step as an
// expression: the stored value before the step when post, else after it.
template <class T>
[[gnu::always_inline]] inline T step_stored(uint8_t* p, T step, bool post)
{
    T n;
    std::memcpy(&n, p, sizeof n);
    const T stepped = n + step;
    std::memcpy(p, &stepped, sizeof n);
    return post ? n : stepped;
}

// The step of the int or double variable at p by arg (bit 0: up, else down; bit 1: the value is
// the one before the step), an int wrapping; the value of the step as an expression.
[[gnu::always_inline]] inline int32_t step_int(uint8_t* p, uint8_t arg)
{
    return static_cast<int32_t>(step_stored<uint32_t>(p, (arg & 1) ? 1u : 0xFFFFFFFFu, arg & 2));
}
[[gnu::always_inline]] inline double step_real(uint8_t* p, uint8_t arg)
{
    return step_stored(p, (arg & 1) ? 1.0 : -1.0, arg & 2);
}

// True when the int subscript is an element of a dimension of dim.
[[gnu::always_inline]] inline bool in_bounds(int32_t subscript, int32_t dim)
{
    return static_cast<uint32_t>(subscript) < static_cast<uint32_t>(dim);
}

// The call of o's pure built-in on its count double arguments from args on, by the road that
// resolve_block chose for it; false when it is refused.
[[gnu::always_inline]] inline bool call_in_run(const typed_op& o, const typed_slot* args, int count,
                                               double& result)
{
    if (o.road == 2)
        return call_pure_builtin_plain(o.k.i, args[0].d, count == 2 ? args[1].d : 0.0, result);
    return call_with_values(o.k.i, args, count, result);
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

// The handlers of run_decoded_statements, written with the run's locals. Each goes on at the
// next operation, or at operation n; a handler that counts its statement leaves for the poll
// first when the count runs out. The table finds the handlers wherever they stand, but their
// order in the run sets the layout of its code, which moves the loops' times by several percent:
// the order there is the one the loop benchmarks were measured with.
#define VK_NEXT() goto* labels[(++o)->code]
#define VK_GO(n) goto* labels[(o = ops + (n))->code]
#define VK_COUNT() \
    if ((left -= o->counts) < 0) goto leave
// The statement value, held in value_bits and value_kind while the run goes on, and written to
// value whenever the run returns or polls.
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
#define VK_POP_INT_VALUE() VK_INT_VALUE(static_cast<uint32_t>((top--)->i))
#define VK_POP_REAL_VALUE() VK_REAL_VALUE((top--)->d)
#define VK_WRITE_VALUE()                          \
    if (value_kind) {                             \
        std::memcpy(value.bytes, &value_bits, 8); \
        value.kind = value_kind;                  \
        value.pending_operator = 0;               \
    }
// The address of the handler of every operation, in the order of the codes.
#define VK_HANDLER_ADDRESS(name) &&op_##name,
// A handler that does one thing and goes on; the same counting its statement first.
#define VK_HANDLER(name, ...) \
    op_##name : __VA_ARGS__;  \
    VK_NEXT();
#define VK_COUNTED_HANDLER(name, ...) \
    op_##name : VK_COUNT();           \
    __VA_ARGS__;                      \
    VK_NEXT();

// The operators by their token, for the families below.
#define VK_ARITHMETIC(X) X(ADD, +) X(SUB, -) X(MUL, *)
#define VK_COMPARISONS(X) X(LT, <) X(LE, <=) X(GT, >) X(GE, >=) X(EQ, ==) X(NE, !=)

// An operator on values of type (their slot field in) in its forms: form on the two values on
// top, form C on the top and the constant, and a variable form on the variable that load reads
// and the constant, counting its statement. result is a (left) op c (right) into the slot field
// out, constant_result the same where c is the constant, and by_zero, when it holds, makes the
// operation fail as a division by zero.
#define VK_ON_TOP(name, form, type, in, out, result, constant_result, by_zero) \
    op_##name##_##form:                                                        \
    {                                                                          \
        const type a = top[-1].in;                                             \
        const type c = top->in;                                                \
        --top;                                                                 \
        if (by_zero) goto divided_by_zero;                                     \
        top->out = (result);                                                   \
        VK_NEXT();                                                             \
    }                                                                          \
    op_##name##_##form##C:                                                     \
    {                                                                          \
        const type a = top->in;                                                \
        const type c = o->k.in;                                                \
        if (by_zero) goto divided_by_zero;                                     \
        top->out = (constant_result);                                          \
        VK_NEXT();                                                             \
    }
#define VK_ON_VARIABLE(name, form, type, load, in, out, result, by_zero) \
    op_##name##_##form:                                                  \
    {                                                                    \
        VK_COUNT();                                                      \
        const type a = load(o->address);                                 \
        const type c = o->k.in;                                          \
        if (by_zero) goto divided_by_zero;                               \
        (++top)->out = (result);                                         \
        VK_NEXT();                                                       \
    }

// The int operators: _I, _IC and _VIC.
#define VK_INT_ON_TOP(name, result, constant_result, by_zero) \
    VK_ON_TOP(name, I, int32_t, i, i, result, constant_result, by_zero)
#define VK_INT_ON_VARIABLE(name, result, by_zero) \
    VK_ON_VARIABLE(name, VIC, int32_t, int_at, i, i, result, by_zero)
#define VK_INT_WRAPPING(a, op, c) wrap(static_cast<int64_t>(a) op c)
#define VK_INT_ARITHMETIC(name, op) \
    VK_INT_ON_TOP(name, VK_INT_WRAPPING(a, op, c), VK_INT_WRAPPING(a, op, c), false)
#define VK_INT_COMPARISON(name, op) VK_INT_ON_TOP(name, a op c, a op c, false)
#define VK_INT_VARIABLE_ARITHMETIC(name, op) \
    VK_INT_ON_VARIABLE(name, VK_INT_WRAPPING(a, op, c), false)
#define VK_INT_VARIABLE_COMPARISON(name, op) VK_INT_ON_VARIABLE(name, a op c, false)

// The double operators into the slot field (d, or i for a comparison): _D, _DC, and on an int
// (_VIDC, converted) or double (_VDC) variable.
#define VK_REAL_ON_TOP(name, result, field, by_zero) \
    VK_ON_TOP(name, D, double, d, field, result, result, by_zero)
#define VK_REAL_ON_VARIABLE(name, result, field, by_zero)                 \
    VK_ON_VARIABLE(name, VIDC, double, int_at, d, field, result, by_zero) \
    VK_ON_VARIABLE(name, VDC, double, real_at, d, field, result, by_zero)
#define VK_REAL_ARITHMETIC(name, op) VK_REAL_ON_TOP(name, a op c, d, false)
#define VK_REAL_COMPARISON(name, op) VK_REAL_ON_TOP(name, a op c, i, false)
#define VK_REAL_VARIABLE_ARITHMETIC(name, op) VK_REAL_ON_VARIABLE(name, a op c, d, false)
#define VK_REAL_VARIABLE_COMPARISON(name, op) VK_REAL_ON_VARIABLE(name, a op c, i, false)

// A compound assignment x op= v to a scalar variable in its six forms (see the list).
#define VK_COMPOUND_FORMS(name, op)                                                    \
    op_##name##_TO_II:                                                                 \
    {                                                                                  \
        top->i = wrap(static_cast<int64_t>(int_at(o->address)) op top->i);             \
        std::memcpy(o->address, &top->i, 4);                                           \
        VK_NEXT();                                                                     \
    }                                                                                  \
    op_##name##_TO_DD:                                                                 \
    {                                                                                  \
        top->d = real_at(o->address) op top->d;                                        \
        std::memcpy(o->address, &top->d, 8);                                           \
        VK_NEXT();                                                                     \
    }                                                                                  \
    op_##name##_TO_DI:                                                                 \
    {                                                                                  \
        top->d = real_at(o->address) op static_cast<double>(top->i);                   \
        std::memcpy(o->address, &top->d, 8);                                           \
        VK_NEXT();                                                                     \
    }                                                                                  \
    op_##name##_TO_II_VALUE:                                                           \
    {                                                                                  \
        const int32_t r = wrap(static_cast<int64_t>(int_at(o->address)) op(top--)->i); \
        std::memcpy(o->address, &r, 4);                                                \
        VK_INT_VALUE(static_cast<uint32_t>(r));                                        \
        VK_NEXT();                                                                     \
    }                                                                                  \
    op_##name##_TO_DD_VALUE:                                                           \
    {                                                                                  \
        const double r = real_at(o->address) op(top--)->d;                             \
        std::memcpy(o->address, &r, 8);                                                \
        VK_REAL_VALUE(r);                                                              \
        VK_NEXT();                                                                     \
    }                                                                                  \
    op_##name##_TO_DI_VALUE:                                                           \
    {                                                                                  \
        const double r = real_at(o->address) op static_cast<double>((top--)->i);       \
        std::memcpy(o->address, &r, 8);                                                \
        VK_REAL_VALUE(r);                                                              \
        VK_NEXT();                                                                     \
    }

// The conditional jumps on a comparison of an int variable with the constant, counting their
// statement: _UNLESS_ goes on at target when it does not hold; _WHILE_ at loop when it holds,
// else at target.
#define VK_UNLESS(name, op)                                    \
    op_UNLESS_##name##_VIC:                                    \
    {                                                          \
        VK_COUNT();                                            \
        if (!(int_at(o->address) op o->k.i)) VK_GO(o->target); \
        VK_NEXT();                                             \
    }
#define VK_WHILE(name, op)                                \
    op_WHILE_##name##_VIC:                                \
    {                                                     \
        VK_COUNT();                                       \
        if (int_at(o->address) op o->k.i) VK_GO(o->loop); \
        VK_GO(o->target);                                 \
    }

// A store in its four forms (variable kind, value kind) into where; then_int and then_real end
// it (nothing, or the value popped as the statement value). A double stored into an int must
// fit.
#define VK_STORE_FORM(form, convert, field, where, then)    \
    op_##form:                                              \
    {                                                       \
        convert;                                            \
        std::memcpy(where, &top->field, sizeof top->field); \
        then;                                               \
        VK_NEXT();                                          \
    }
#define VK_DOUBLE_TO_INT()                                    \
    if (!(std::fabs(top->d) <= 2147483647.0)) goto too_large; \
    top->i = static_cast<int32_t>(top->d)
#define VK_STORE_FORMS(name, where, then_int, then_real)             \
    VK_STORE_FORM(name##_II, (void)0, i, where, then_int)            \
    VK_STORE_FORM(name##_ID, VK_DOUBLE_TO_INT(), i, where, then_int) \
    VK_STORE_FORM(name##_DI, top->d = top->i, d, where, then_real)   \
    VK_STORE_FORM(name##_DD, (void)0, d, where, then_real)

const uint8_t* run_decoded_statements(value_temp& value, const uint8_t* p, unsigned& poll_count,
                                      unsigned poll_interval)
{
    statement_block* const checked = checked_block(p);
    if (!checked) return nullptr;
    statement_block& b = *checked;
    static const void* const labels[T_CODES] = {VK_TYPED_OPERATIONS(VK_HANDLER_ADDRESS)};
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
    uint64_t value_bits = 0;  // the statement value (see VK_INT_VALUE)
    uint8_t value_kind = 0;   // 0: no statement value yet
    // The first statement, counted by the statement loop, counts once more here.
    ++left;
    goto* labels[o->code];
op_STATEMENT:
    VK_COUNT();
    VK_NEXT();
op_STATEMENT_JUMP:
    VK_COUNT();
    VK_GO(o->target);
op_EXIT:
    poll_count = poll_interval - 1 - left;
    VK_WRITE_VALUE();
    return b.positions[o->target];
leave:
    // The poll that the statement loop makes before the statement at which the count runs out
    // (the left-th of those the operation counts: the ones before it are plain jumps), made
    // here; the run goes on when the poll has left the code where it was and the run is still
    // what it was decoded from. Otherwise the statement loop goes on from that statement
    // without counting it again.
    left += o->counts;  // the count ran out before one of them
    VK_WRITE_VALUE();
    if (const uint8_t* stop = nullptr;
        !poll_in_run(b, b.positions[o->count_at + left], poll_count, &stop))
        return stop;
    // The operation counts its statements again: the one polled at as the first since the
    // poll, the jumps before it as before.
    left += static_cast<int>(poll_interval);
    goto* labels[o->code];
op_JUMP:
    VK_GO(o->target);
op_JUMP_FALSE_I:
    if ((top--)->i == 0) VK_GO(o->target);
    VK_NEXT();
op_JUMP_FALSE_D:
    if ((top--)->d == 0.0) VK_GO(o->target);
    VK_NEXT();
op_JUMP_TRUE_I:
    if ((top--)->i != 0) VK_GO(o->target);
    VK_NEXT();
op_JUMP_TRUE_D:
    if ((top--)->d != 0.0) VK_GO(o->target);
    VK_NEXT();
    VK_HANDLER(VALUE_I, VK_POP_INT_VALUE())
    VK_HANDLER(VALUE_D, VK_POP_REAL_VALUE())
    VK_HANDLER(CONSTANT, *++top = o->k)
    VK_COUNTED_HANDLER(LOAD_I, (++top)->i = int_at(o->address))
    VK_COUNTED_HANDLER(LOAD_D, (++top)->d = real_at(o->address))
    VK_HANDLER(STEP_I, (++top)->i = step_int(o->address, o->arg))
    VK_HANDLER(STEP_D, (++top)->d = step_real(o->address, o->arg))
op_ELEMENT_I:
    if (!in_bounds(top->i, o->k.i)) goto bad_index;
    top->i = int_at(o->address + 4 * static_cast<size_t>(top->i));
    VK_NEXT();
op_ELEMENT_D:
    if (!in_bounds(top->i, o->k.i)) goto bad_index;
    top->d = real_at(o->address + 8 * static_cast<size_t>(top->i));
    VK_NEXT();
op_ELEMENT_TARGET:
    if (!in_bounds(top->i, o->k.i)) goto bad_index;
    targets[target_count++] = o->address + o->arg * static_cast<size_t>((top--)->i);
    VK_NEXT();
    VK_HANDLER(TARGET_VALUE_I, (++top)->i = int_at(targets[target_count - 1]))
    VK_HANDLER(TARGET_VALUE_D, (++top)->d = real_at(targets[target_count - 1]))
    VK_STORE_FORMS(STORE, o->address, (void)0, (void)0)
    VK_STORE_FORMS(STORE_TARGET, targets[--target_count], (void)0, (void)0)
    VK_HANDLER(TO_DOUBLE, top->d = top->i)
    VK_HANDLER(TO_DOUBLE_BELOW, top[-1].d = top[-1].i)
    VK_HANDLER(NEGATE_I, top->i = wrap(-static_cast<int64_t>(top->i)))
    VK_HANDLER(NEGATE_D, top->d = -top->d)
    VK_ARITHMETIC(VK_INT_ARITHMETIC)
    VK_COMPARISONS(VK_INT_COMPARISON)
    VK_ARITHMETIC(VK_REAL_ARITHMETIC)
    VK_COMPARISONS(VK_REAL_COMPARISON)
    VK_ARITHMETIC(VK_INT_VARIABLE_ARITHMETIC)
    VK_COMPARISONS(VK_INT_VARIABLE_COMPARISON)
    VK_ARITHMETIC(VK_REAL_VARIABLE_ARITHMETIC)
    VK_COMPARISONS(VK_REAL_VARIABLE_COMPARISON)
    VK_ARITHMETIC(VK_COMPOUND_FORMS)
    VK_COMPARISONS(VK_UNLESS)
op_CALL_1 : {
    double y;
    if (!call_in_run(*o, top, 1, y)) goto refused;
    top->d = y;
    VK_NEXT();
}
op_CALL_2 : {
    double y;
    if (!call_in_run(*o, top - 1, 2, y)) goto refused;
    (--top)->d = y;
    VK_NEXT();
}
    VK_COMPARISONS(VK_WHILE)
    VK_STORE_FORMS(STORE_TARGET_VALUE, targets[--target_count], VK_POP_INT_VALUE(),
                   VK_POP_REAL_VALUE())
    VK_COUNTED_HANDLER(STEP_VALUE_I,
                       VK_INT_VALUE(step_stored(o->address, static_cast<uint32_t>(o->k.i), false)))
    VK_COUNTED_HANDLER(POST_STEP_VALUE_I,
                       VK_INT_VALUE(step_stored(o->address, static_cast<uint32_t>(o->k.i), true)))
    VK_COUNTED_HANDLER(STEP_VALUE_D, VK_REAL_VALUE(step_real(o->address, o->arg)))
    // The divisions and remainders, which fail by zero.
    VK_INT_ON_VARIABLE(MOD, remainder_by_constant(a, c, o->magic), c == 0)
    VK_REAL_ON_VARIABLE(DIV, a / c, d, c == 0.0)
    VK_REAL_ON_VARIABLE(MOD, std::fmod(a, c), d, c == 0.0)
    VK_STORE_FORMS(STORE_VALUE, o->address, VK_POP_INT_VALUE(), VK_POP_REAL_VALUE())
    VK_INT_ON_TOP(MOD, c == -1 ? 0 : a % c, remainder_by_constant(a, c, o->magic), c == 0)
    VK_REAL_ON_TOP(DIV, a / c, d, c == 0.0)
    VK_REAL_ON_TOP(MOD, std::fmod(a, c), d, c == 0.0)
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
}

#undef VK_NEXT
#undef VK_GO
#undef VK_COUNT
#undef VK_INT_VALUE
#undef VK_REAL_VALUE
#undef VK_POP_INT_VALUE
#undef VK_POP_REAL_VALUE
#undef VK_WRITE_VALUE
#undef VK_HANDLER_ADDRESS
#undef VK_HANDLER
#undef VK_COUNTED_HANDLER
#undef VK_ARITHMETIC
#undef VK_COMPARISONS
#undef VK_ON_TOP
#undef VK_ON_VARIABLE
#undef VK_INT_ON_TOP
#undef VK_INT_ON_VARIABLE
#undef VK_INT_WRAPPING
#undef VK_INT_ARITHMETIC
#undef VK_INT_COMPARISON
#undef VK_INT_VARIABLE_ARITHMETIC
#undef VK_INT_VARIABLE_COMPARISON
#undef VK_REAL_ON_TOP
#undef VK_REAL_ON_VARIABLE
#undef VK_REAL_ARITHMETIC
#undef VK_REAL_COMPARISON
#undef VK_REAL_VARIABLE_ARITHMETIC
#undef VK_REAL_VARIABLE_COMPARISON
#undef VK_COMPOUND_FORMS
#undef VK_UNLESS
#undef VK_WHILE
#undef VK_STORE_FORM
#undef VK_DOUBLE_TO_INT
#undef VK_STORE_FORMS
