// The messages between the main program and the background annealing program over its two
// pipes: a 4-byte little-endian signed word, then the payload. Texts travel as blocks of
// exactly 256 bytes (the text cut to 255 characters, its NUL and zero filler), doubles as
// 8-byte little-endian IEEE values. Every read and write is checked.
#pragma once

#include <cstdint>
#include <string>

namespace anneal_word {
enum : int32_t { start = 1, quit = 2, ended = 2, stop = 3, text = 4 };
}

constexpr int anneal_text_block = 256;
// The start message's payload: the lens file name, rate, tolerance and number of runs.
constexpr int anneal_start_payload = anneal_text_block + 8 + 8 + 4;

// Encoding, byte by byte.
void anneal_put_word(unsigned char out[4], int32_t word);
int32_t anneal_get_word(const unsigned char in[4]);
void anneal_put_double(unsigned char out[8], double value);
double anneal_get_double(const unsigned char in[8]);
// The 256-byte block of a text (cut to 255 characters).
void anneal_put_text(unsigned char out[anneal_text_block], const char* text);
// The text of a block; false when the block holds no NUL (it is then cut at 255).
bool anneal_get_text(const unsigned char in[anneal_text_block], std::string& text);

// Writes all n bytes to fd (retrying after signals and short writes); false on failure.
bool anneal_write_all(int fd, const void* data, size_t n);
// Reads exactly n bytes from fd; false on failure or end of input before n bytes.
bool anneal_read_all(int fd, void* data, size_t n);

bool anneal_send_word(int fd, int32_t word);
bool anneal_send_text(int fd, const char* text);
// A whole start message in one write.
bool anneal_send_start(int fd, const char* name, double rate, double tolerance, int32_t runs);
bool anneal_read_word(int fd, int32_t& word);
// A text block; false on a short read or a block without a NUL.
bool anneal_read_text(int fd, std::string& text);
