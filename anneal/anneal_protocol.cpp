/*
 * Turns the words, doubles and text blocks of the pipe messages into bytes and back, and moves
 * them whole through file descriptors. Each send function lays out a complete message in a local
 * buffer and hands it to a single anneal_write_all call; the read functions fill a buffer with
 * anneal_read_all and then decode it. No lock is taken here, so threads that share a descriptor
 * must serialise their sends themselves.
 */
#include "anneal/anneal_protocol.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

void anneal_put_word(unsigned char out[4], int32_t word)
{
    const uint32_t u = static_cast<uint32_t>(word);
    // Shifting the unsigned copy gives the same byte order on every host: -2 is stored as fe ff ff
    // ff.
    for (int i = 0; i < 4; i++) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t anneal_get_word(const unsigned char in[4])
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

void anneal_put_double(unsigned char out[8], double value)
{
    uint64_t u;
    std::memcpy(&u, &value, 8);
    for (int i = 0; i < 8; i++) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

double anneal_get_double(const unsigned char in[8])
{
    uint64_t u = 0;
    for (int i = 0; i < 8; i++) u |= static_cast<uint64_t>(in[i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

void anneal_put_text(unsigned char out[anneal_text_block], const char* text)
{
    std::memset(out, 0, anneal_text_block);
    // The length stops at 255, so the last zeroed byte survives as the NUL; a null text gives a
    // block that reads back as empty.
    const size_t n = text ? strnlen(text, anneal_text_block - 1) : 0;
    if (n) std::memcpy(out, text, n);
}

bool anneal_get_text(const unsigned char in[anneal_text_block], std::string& text)
{
    const void* nul = std::memchr(in, 0, anneal_text_block);
    const size_t n = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - in)
                         : anneal_text_block - 1;
    text.assign(reinterpret_cast<const char*>(in), n);
    return nul != nullptr;
}

bool anneal_write_all(int fd, const void* data, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool anneal_read_all(int fd, void* data, size_t n)
{
    unsigned char* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        // Zero means end of input, even in the middle of a message; the caller cannot tell it from
        // an error.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool anneal_send_word(int fd, int32_t word)
{
    unsigned char b[4];
    anneal_put_word(b, word);
    return anneal_write_all(fd, b, 4);
}

bool anneal_send_text(int fd, const char* text)
{
    unsigned char b[4 + anneal_text_block];
    anneal_put_word(b, anneal_word::text);
    anneal_put_text(b + 4, text);
    return anneal_write_all(fd, b, sizeof b);
}

bool anneal_send_start(int fd, const char* name, double rate, double tolerance, int32_t runs)
{
    unsigned char b[4 + anneal_start_payload];
    anneal_put_word(b, anneal_word::start);
    anneal_put_text(b + 4, name);
    // The offsets must match what start_run decodes: name at 4, rate at 260, tolerance at 268,
    // runs at 276, 280 bytes in all.
    anneal_put_double(b + 4 + anneal_text_block, rate);
    anneal_put_double(b + 4 + anneal_text_block + 8, tolerance);
    anneal_put_word(b + 4 + anneal_text_block + 16, runs);
    return anneal_write_all(fd, b, sizeof b);
}

bool anneal_read_word(int fd, int32_t& word)
{
    unsigned char b[4];
    if (!anneal_read_all(fd, b, 4)) return false;
    word = anneal_get_word(b);
    return true;
}

bool anneal_read_text(int fd, std::string& text)
{
    unsigned char b[anneal_text_block];
    if (!anneal_read_all(fd, b, sizeof b)) return false;
    // All 256 bytes are consumed even when the NUL is missing, so the next read still begins at a
    // word.
    return anneal_get_text(b, text);
}
