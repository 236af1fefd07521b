// Condition flags (128 bits of program state) and the enable conditions over them. The
// conditions are evaluated eagerly whenever a flag changes, so asking whether a command is
// enabled is a byte test.
//
// Condition block: C little-endian i16 offsets from the block start, then the records. A
// record: byte 0 current result; bytes 1-2 refusal code c = (signed) byte 1 x 64 + byte 2
// - 65; from byte 3 the expression. Expression: operand = ['~'] (flag byte b: flag b - 1 |
// '|' sub-expression closing-byte); operators 'y' (and, binds tighter) and 'z' (or); any
// other byte where an operator is expected ends the (sub-)expression.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr uint8_t cond_negation_byte = 0x7E;  // '~'
inline constexpr uint8_t cond_group_byte = 0x7C;     // '|'
inline constexpr uint8_t cond_and_byte = 'y';
inline constexpr uint8_t cond_or_byte = 'z';
inline constexpr int cond_none = 255;

extern uint8_t flag_bits[16];

// Set after every full evaluation; the menu and toolbar code clears it when it refreshes.
extern bool conditions_changed;

int flag_test(int n);
void flag_set(int n);
void flag_clear(int n);

// Installs a condition block (from the definitions table); false when an offset or an
// expression runs outside the block. The records are kept across reloads.
bool cond_install(std::vector<uint8_t> block, int count);
int cond_count();

// Evaluates every condition and stores each result in its byte 0.
void cond_eval_all();

// Precedence-climbing evaluator over the expression cursor (see cond_eval_bytes).
int cond_eval(int min_precedence);

// Evaluates one expression from its first byte; used by cond_eval_all and by tests.
int cond_eval_bytes(std::span<const uint8_t> expression);

// -1 when condition n is currently false; 0 when true or n >= 255.
int cond_disabled(int n);

// Refusal code of a call made while condition n is false (0 when n has no record).
int cond_refusal_code(int n);

// The two bytes that encode a refusal code.
void cond_encode_refusal(int code, uint8_t* byte1, uint8_t* byte2);
