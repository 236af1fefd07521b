/*
 * Keeps 128 condition flags as bits, and the results of the enable conditions computed from them.
 * A flag that really changes re-evaluates every installed condition at once and stores each result
 * in its record, so cond_disabled only reads a byte. The evaluator walks one shared cursor, which
 * cond_eval_bytes sets and restores. cond_install evaluates nothing: until a flag changes or
 * cond_eval_all is called, the result bytes are those the block came with.
 */
#include "runtime/flags.h"

uint8_t flag_bits[16] = {};
bool conditions_changed = false;

namespace {

std::vector<uint8_t> condition_block;
std::vector<size_t> condition_offsets;

// Expression cursor of the evaluator; reading past the end yields 0, which ends any
// expression, so a malformed record can never read outside its block.
std::span<const uint8_t> cursor_data;
size_t cursor = 0;

uint8_t peek() { return cursor < cursor_data.size() ? cursor_data[cursor] : 0; }

uint8_t take()
{
    uint8_t b = peek();
    if (cursor < cursor_data.size()) ++cursor;
    return b;
}

int precedence(uint8_t b) { return b == cond_and_byte ? 2 : (b == cond_or_byte ? 1 : 0); }

}  // namespace

int flag_test(int n)
{
    if (n < 0 || n > 127) return 0;
    // Flag 57, for example, is bit 1 of byte 7.
    return (flag_bits[n >> 3] >> (n & 7)) & 1;
}

void flag_set(int n)
{
    // Setting a flag that is already set returns here, without a new evaluation and with
    // conditions_changed untouched.
    if (n < 0 || n > 127 || flag_test(n)) return;
    flag_bits[n >> 3] = uint8_t(flag_bits[n >> 3] | (1u << (n & 7)));
    cond_eval_all();
}

void flag_clear(int n)
{
    if (n < 0 || n > 127 || !flag_test(n)) return;
    flag_bits[n >> 3] = uint8_t(flag_bits[n >> 3] & ~(1u << (n & 7)));
    cond_eval_all();
}

bool cond_install(std::vector<uint8_t> block, int count)
{
    // The old conditions go before the new block is checked, so a failed install leaves none and
    // cond_disabled then returns 0 for every number.
    condition_block.clear();
    condition_offsets.clear();
    if (count <= 0) return true;
    if (block.size() < 2 * size_t(count)) return false;
    std::vector<size_t> offsets;
    for (int i = 0; i < count; ++i) {
        int off = int16_t(uint16_t(block[2 * size_t(i)] | (block[2 * size_t(i) + 1] << 8)));
        // A record needs its result byte, its refusal code and at least one expression byte.
        if (off < 0 || size_t(off) + 4 > block.size()) return false;
        offsets.push_back(size_t(off));
    }
    condition_block = std::move(block);
    condition_offsets = std::move(offsets);
    return true;
}

int cond_count() { return int(condition_offsets.size()); }

int cond_eval(int min_precedence)
{
    bool negate = false;
    if (peek() == cond_negation_byte) {
        negate = true;
        take();
    }
    int value;
    uint8_t b = take();
    if (b == cond_group_byte) {
        value = cond_eval(0);
        take();  // closing byte
    } else {
        // Byte 0, also what a read past the end yields, asks for flag -1, which flag_test answers
        // with 0.
        value = flag_test(int(b) - 1);
    }
    if (negate) value = !value;

    // In "a z b y c" the right side of z is read with minimum 1, so it takes the y as well: a or
    // (b and c). Equal operators group from the left, as the comparison is strict.
    while (precedence(peek()) > min_precedence) {
        uint8_t op = take();
        int right = cond_eval(precedence(op));  // always consumed
        value = (op == cond_and_byte) ? (value && right) : (value || right);
    }
    return value;
}

int cond_eval_bytes(std::span<const uint8_t> expression)
{
    std::span<const uint8_t> saved_data = cursor_data;
    size_t saved = cursor;
    cursor_data = expression;
    cursor = 0;
    int v = cond_eval(0);
    cursor_data = saved_data;
    cursor = saved;
    return v;
}

void cond_eval_all()
{
    for (size_t off : condition_offsets) {
        // The expression runs from byte 3 to the end of the block at most.
        std::span<const uint8_t> expr(condition_block.data() + off + 3,
                                      condition_block.size() - off - 3);
        condition_block[off] = uint8_t(cond_eval_bytes(expr));
    }
    conditions_changed = true;
}

int cond_disabled(int n)
{
    if (n >= cond_none || n < 0) return 0;
    if (size_t(n) >= condition_offsets.size()) return 0;
    return condition_block[condition_offsets[size_t(n)]] ? 0 : -1;
}

int cond_refusal_code(int n)
{
    if (n < 0 || size_t(n) >= condition_offsets.size()) return 0;
    size_t off = condition_offsets[size_t(n)];
    return int(int8_t(condition_block[off + 1])) * 64 + int(condition_block[off + 2]) - 65;
}

void cond_encode_refusal(int code, uint8_t* byte1, uint8_t* byte2)
{
    // hi rounds down, so that lo stays within 0 to 63. Code -212 gives v = -147, hi = -3 and lo =
    // 45; decoding gives -192 + 45 - 65 = -212.
    int v = code + 65;
    int hi = v >= 0 ? v / 64 : -((-v + 63) / 64);
    int lo = v - 64 * hi;
    *byte1 = uint8_t(int8_t(hi));
    *byte2 = uint8_t(lo);
}
