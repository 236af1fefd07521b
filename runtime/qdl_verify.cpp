// The check of a code block before it runs: every statement, operand, call argument and
// switch table must lie inside the block, and every jump must land on a statement.
#include "runtime/qdl_bytecode.h"
#include "runtime/qdl_globals.h"

#include "runtime/arguments.h"
#include "runtime/definitions.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

// Walks the block once from offset 0 with the cursor pos; each method consumes the bytes of the
// construct it checks and runs nothing. ok only ever goes from true to false, and a failure ends
// the walk, so methods may return early without putting pos or depth back.
struct code_checker {
    const uint8_t* code = nullptr;
    int length = 0;
    int pos = 0;
    bool ok = true;
    std::set<int> statements;
    std::vector<int> targets;
    std::set<int> pending_tables;   // offsets named by switch statements
    std::map<int, int> local_dims;  // slot -> dimensions, from declarations
    int depth = 0;

    // At the end of the block it clears ok and returns -1, which has every bit set, so a value
    // read must not serve as an index or count until ok has been tested.
    int byte()
    {
        if (pos >= length) {
            ok = false;
            return -1;
        }
        return code[pos++];
    }
    int peek() const { return pos < length ? code[pos] : -1; }
    int be16()
    {
        // The high byte is read first: 0x01 then 0x2C gives 300. A failed read gives 0, so only ok
        // tells it from a stored 0.
        const int hi = byte(), lo = byte();
        return ok ? (hi << 8) | lo : 0;
    }
    void expect(int b)
    {
        if (byte() != b) ok = false;
    }

    // Whether a byte can start an operand.
    static bool starts_operand(int b)
    {
        return b == qdl::OPEN || b == qdl::CONSTANT || b == qdl::PREFIX_NOT ||
               b == qdl::PREFIX_COMPLEMENT || (b >= 1 && b <= 0x1F) || (b >= 0x20 && b <= 0x2B);
    }

    void subscript()
    {
        expression();
        expect(qdl::END);
    }

    void variable(int ref)
    {
        int number;
        if (ref & (qdl::REF_BUILTIN | qdl::REF_GLOBAL)) number = be16();
        else number = byte();
        if (!ok) return;
        if (ref & qdl::REF_ELEMENT) {
            // Stays -1, unknown, for a local whose array declaration the walk has not met.
            // Declarations count in the order of the code, not in the order it would run.
            int dims = -1;
            if (ref & qdl::REF_BUILTIN) {
                if (number >= GLOBALDATA_COUNT) return void(ok = false);
                dims = globaldata_table[number].dim2 > 0 ? 2 : 1;
            } else if (ref & qdl::REF_GLOBAL) {
                if (static_cast<size_t>(number) >= rt_defs.global_items.size() ||
                    !rt_defs.global_items[static_cast<size_t>(number)])
                    return void(ok = false);
                const uint8_t* h = rt_defs.global_items[static_cast<size_t>(number)];
                dims = ((h[2] << 8) | h[3]) ? 2 : 1;
            } else {
                auto it = local_dims.find(number);
                if (it != local_dims.end()) dims = it->second;
            }
            subscript();
            if (!ok) return;
            // With unknown dimensions the next byte decides: if it could start an operand, a
            // second subscript is read.
            if (dims == 2 || (dims < 0 && starts_operand(peek()))) subscript();
        }
        if (peek() >= 0 && peek() < qdl::POST_DECREMENT) byte();
        if (peek() == qdl::POST_INCREMENT || peek() == qdl::POST_DECREMENT) byte();
        // The right side is a whole expression, so a chain of assignments nests one level deeper
        // for each.
        if (peek() >= qdl::ASSIGN_BIT) {
            byte();
            expression();
        }
    }

    // The omitted, ask and default forms are a single byte without END; references and expressions
    // must be closed by END.
    void argument()
    {
        const int form = peek();
        if (form == qdl::ARG_OMITTED || form == qdl::ARG_ASK || form == qdl::ARG_DEFAULT) {
            byte();
            return;
        }
        if (form == qdl::ARG_REFERENCE) {
            byte();
            const int ref = byte();
            if (ref == qdl::ARG_TEXT) {
                // A text is its length, a further two-byte field, then the bytes, of which the
                // last must be zero: with length 3, code[pos + 2] is tested. Length 0 has no bytes
                // and passes.
                const int n = be16();
                be16();
                if (!ok || pos + n > length || (n > 0 && code[pos + n - 1] != 0))
                    return void(ok = false);
                pos += n;
            } else if (ref & (qdl::REF_BUILTIN | qdl::REF_GLOBAL)) {
                be16();
            } else {
                byte();
            }
            expect(qdl::END);
            return;
        }
        expression();
        expect(qdl::END);
    }

    // The code holds no argument count; it comes from the command or function definition, so the
    // same bytes can pass or fail depending on what is defined at the time of the check.
    void call(int b)
    {
        const int n = be16();
        if (!ok) return;
        int count;
        bool open_list = false;
        if (b & qdl::CALL_COMMAND_BIT) {
            if (static_cast<size_t>(n) >= rt_defs.descriptors.size()) return void(ok = false);
            count = rt_defs.descriptors[static_cast<size_t>(n)].argument_count;
            // A command whose first argument has symbol 0 takes an open list instead of a fixed
            // number of arguments.
            open_list = count >= 1 && command_arg_symbol(n, 0) == 0;
        } else {
            if (static_cast<size_t>(n) >= rt_defs.functions.size()) return void(ok = false);
            count = rt_defs.functions[static_cast<size_t>(n)].argument_count;
        }
        if (open_list) {
            // ARG_OMITTED ends the list and is consumed. After 24 arguments the list ends by
            // itself and no end byte is read.
            for (int i = 0; i < 24 && ok; ++i) {
                if (peek() == qdl::ARG_OMITTED) {
                    byte();
                    break;
                }
                argument();
            }
            return;
        }
        for (int i = 0; i < count && ok; ++i) argument();
    }

    // Reads operands joined by operators from left to right. Precedence does not matter for
    // finding where the expression ends, so the table only tells whether the next byte is an
    // operator.
    void expression()
    {
        // Parentheses, subscripts, assignments and call arguments all recurse through here. The
        // limit bounds the use of the native stack: 200 open levels pass, the next one fails.
        if (++depth > 200) {
            ok = false;
            return;
        }
        for (;;) {
            int b = byte();
            if (b == qdl::PREFIX_NEGATE || b == qdl::PREFIX_NOT || b == qdl::PREFIX_COMPLEMENT)
                b = byte();
            if (!ok) break;
            if (b == qdl::OPEN) {
                expression();
                expect(qdl::CLOSE);
            } else if (b == qdl::CONSTANT) {
                const int kind = byte();
                // The value is skipped, not read, so pos may pass the end for a moment; the test
                // that follows catches it before another byte is fetched.
                pos += kind == qdl::KIND_INT ? 4 : 8;
                if (pos > length) ok = false;
            } else if (b & qdl::CALL_BIT) {
                if (b > 0x2B) ok = false;
                else call(b);
            } else if (b == qdl::ST_RETURN || (b & 3) == 0) {
                ok = false;
            } else if (b < 0x20) {
                variable(b);
            } else {
                ok = false;
            }
            if (!ok) break;
            const int op = peek();
            // The range test must come first: peek gives -1 at the end of the block and up to 255
            // otherwise, and neither may index the table.
            if (op >= 0 && op < 128 && precedence_table[op] > 0) {
                byte();
                continue;
            }
            break;
        }
        --depth;
    }

    void run()
    {
        while (ok && pos < length) {
            // Tables lie between statements and are recognised only by an offset that an earlier
            // switch named. Their offsets never enter statements, so a jump into a table fails.
            if (pending_tables.count(pos)) {
                const int start = pos;
                const int count = be16();
                // The first target stands alone; count pairs of a value and a target follow. A
                // table with count 2 takes 2 + 2 + 2 * 4 = 12 bytes.
                targets.push_back(be16());
                for (int k = 0; k < count && ok; ++k) {
                    be16();
                    targets.push_back(be16());
                }
                pending_tables.erase(start);
                continue;
            }
            statements.insert(pos);
            const int b = byte();
            switch (b) {
            case qdl::ST_EXPRESSION:
                expression();
                expect(qdl::END);
                break;
            case qdl::ST_DECLARE: {
                const int kind = byte();
                const int slot = byte();
                if ((kind & 3) == 0) ok = false;
                if (kind & 0x04) {
                    expression();
                    expect(qdl::END);
                    // An END straight after the first dimension means there is no second one.
                    if (peek() == qdl::END) {
                        byte();
                        local_dims[slot] = 1;
                    } else {
                        expression();
                        expect(qdl::END);
                        local_dims[slot] = 2;
                    }
                }
                break;
            }
            case qdl::ST_JUMP_FALSE:
            case qdl::ST_JUMP_TRUE:
                targets.push_back(be16());
                expression();
                expect(qdl::END);
                break;
            case qdl::ST_JUMP:
            case qdl::ST_JUMP_PAST_TABLE: targets.push_back(be16()); break;
            case qdl::ST_SWITCH: {
                const int t = be16();
                // The table must lie ahead of the cursor, as the walk never goes back and could
                // not reach it otherwise.
                if (t <= pos) ok = false;
                pending_tables.insert(t);
                expression();
                expect(qdl::END);
                break;
            }
            case qdl::ST_RETURN: break;
            case qdl::ST_RETURN_VALUE:
                expression();
                if (peek() == qdl::END) byte();
                break;
            case qdl::ST_SHOW_VALUE: break;
            default: ok = false;
            }
        }
        // An offset left over is a table that the walk stepped over or that lies beyond the end.
        if (!ok || !pending_tables.empty()) {
            ok = false;
            return;
        }
        // Tested only now because a forward jump names a statement not yet seen. A target equal to
        // length fails too, as no statement starts there.
        for (int t : targets)
            if (!statements.count(t)) ok = false;
    }
};

}  // namespace

// Gives 0 for a block that passes and -1 for a null, empty or failing one.
int code_check(const uint8_t* code, int length)
{
    if (!code || length <= 0) return -1;
    code_checker c;
    c.code = code;
    c.length = length;
    c.run();
    return c.ok ? 0 : -1;
}
