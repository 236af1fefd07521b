// The bytes of an imported file as text. Files of other programs come as UTF-16 in either
// byte order (with or without a byte-order mark), as UTF-8 or as Latin-1; all of them are
// turned into UTF-8 before the lines are parsed, and the lines end at LF, CR LF or CR.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lensfile/import_reader.h"

namespace {

void append_utf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr uint32_t replacement = 0xFFFD;

std::string from_utf16(const std::string& bytes, size_t start, bool big_endian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    const auto unit = [&](size_t i) {
        const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        return static_cast<uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    // an odd last byte is half a character of a cut file: it is dropped
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? replacement : u);
    }
    return out;
}

bool valid_utf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<uint8_t>(s[i]);
        int more = 0;
        uint32_t v = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) more = 1, v = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, v = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, v = c & 0x07;
        else return false;
        if (i + static_cast<size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; k++) {
            const auto d = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            v = (v << 6) | (d & 0x3F);
        }
        // overlong forms, surrogates and values above U+10FFFF are no UTF-8
        if ((more == 2 && v < 0x800) || (more == 3 && (v < 0x10000 || v > 0x10FFFF)) ||
            (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

std::string from_latin1(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) append_utf8(out, static_cast<uint8_t>(c));
    return out;
}

// UTF-16 without a mark: a text of mostly Latin letters has a NUL in every other byte.
// Result 1 little-endian, 2 big-endian, 0 neither.
int utf16_by_nuls(const std::string& bytes)
{
    const size_t n = std::min<size_t>(bytes.size(), 8192) & ~static_cast<size_t>(1);
    if (n < 2) return 0;
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < n; i += 2) {
        if (bytes[i] == '\0') ++even;
        if (bytes[i + 1] == '\0') ++odd;
    }
    const size_t pairs = n / 2;
    if (odd * 10 >= pairs * 7 && even * 10 <= pairs) return 1;
    if (even * 10 >= pairs * 7 && odd * 10 <= pairs) return 2;
    return 0;
}

}  // namespace

bool import_decode_text(const std::string& bytes, std::string& text, std::string& encoding)
{
    const auto at = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        text = bytes.substr(3);
        encoding = "UTF-8";
        if (!valid_utf8(text)) text = from_latin1(text), encoding = "Latin-1";
    } else if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
        text = from_utf16(bytes, 2, false);
        encoding = "UTF-16 LE";
    } else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
        text = from_utf16(bytes, 2, true);
        encoding = "UTF-16 BE";
    } else if (const int order = utf16_by_nuls(bytes); order != 0) {
        text = from_utf16(bytes, 0, order == 2);
        encoding = order == 2 ? "UTF-16 BE" : "UTF-16 LE";
    } else if (valid_utf8(bytes)) {
        text = bytes;
        encoding = "UTF-8";
    } else {
        text = from_latin1(bytes);
        encoding = "Latin-1";
    }
    // what is left is a text file only when it holds no NUL and few control characters
    size_t control = 0;
    for (char c : text) {
        const auto u = static_cast<uint8_t>(c);
        if (u == 0) return false;
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) ++control;
    }
    return control * 100 <= text.size();
}

std::vector<std::string> import_text_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\n' && text[j] != '\r') ++j;
        std::string line = text.substr(i, j - i);
        // the end-of-file mark of old editors ends the text
        const size_t eof = line.find('\x1A');
        if (eof != std::string::npos) {
            line.resize(eof);
            if (!line.empty()) lines.push_back(line);
            break;
        }
        lines.push_back(std::move(line));
        if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return lines;
}
