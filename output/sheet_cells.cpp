/*
 * Reads the number in a sheet cell's text, steps it up or down at the digit under the caret and
 * writes it back within the cell's width. sheet_spin_value drives this: it parses the text,
 * changes the value and has sheet_format_cell produce the new characters. Parsing also leaves the
 * weight of the caret's digit in the shared sheet_step, so it must come before the step, and a
 * trial parse has to save and restore that state. Text cells pass through unparsed and cannot be
 * stepped.
 */
#include "output/sheet_cells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/text_output.h"

sheet_cell_state current_cell, pending_cell, hit_cell;
// Carries the caret digit's weight from sheet_parse_cell to sheet_spin_value. Its caret_mode
// steers sheet_format_cell: 1 places the caret anew, -1 moves it off a point or an e, and 0 leaves
// it alone.
sheet_step_state sheet_step;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The cell's characters, blank-padded to its width (the ring may hold a shorter line).
std::string cell_chars(const sheet_cell_state& cell, const char* text)
{
    std::string s(std::size_t(std::max(cell.cell_width, 0)), ' ');
    if (text)
        for (int k = 0; k < cell.cell_width && text[k]; ++k) s[std::size_t(k)] = text[k];
    return s;
}

bool kind_without_value(int kind)
{
    switch (kind) {
    case CELL_RADIO_OFF:
    case CELL_RADIO_ON:
    case CELL_LABEL:
    case CELL_BUTTON:
    case CELL_ROW_RANGE:
    case CELL_BUTTON_BLANKED: return true;
    default: return false;
    }
}

bool kind_text(int kind)
{
    return kind == CELL_TEXT || kind == CELL_TEXT_2 || kind == CELL_CLICK_TEXT;
}

// Writes width + 1 bytes including the terminator, so out must have that room. Longer text is cut,
// and a negative width gives an empty string.
void pad_into(char* out, const std::string& s, int width)
{
    std::string t = s;
    if (int(t.size()) < width) t.append(std::size_t(width - int(t.size())), ' ');
    std::memcpy(out, t.data(), std::size_t(std::max(width, 0)));
    out[std::max(width, 0)] = '\0';
}

// A double in the cell's width: fixed (style 2) or exponent style with cell.decimals
// digits, fewer when the text would not fit.
std::string format_double(const sheet_cell_state& cell)
{
    const char conversion = cell.number_style == 2 ? 'f' : 'e';
    char format[32];
    char text[400];
    std::snprintf(format, sizeof format, "%%%d.%d%c", cell.cell_width, cell.decimals, conversion);
    int n = std::snprintf(text, sizeof text, format, cell.cell_value.d);
    if (n > cell.cell_width) {
        // Drops as many decimals as there are characters too many: 12345.6789 with 4 decimals
        // needs 10 characters, so width 8 leaves 4 + 8 - 10 = 2 and gives 12345.68. If that falls
        // below 0 the long text stays, and sheet_format_cell cuts it.
        const int fewer = cell.decimals + cell.cell_width - n;
        if (fewer >= 0) {
            std::snprintf(format, sizeof format, "%%%d.%d%c", cell.cell_width, fewer, conversion);
            std::snprintf(text, sizeof text, format, cell.cell_value.d);
        }
    }
    return text;
}

}  // namespace

// Sets the cell's value, kind and number style, and for numbers the step weight at the caret. With
// zero_right set, the mantissa digits of a double to the right of the caret are read as zeros.
void sheet_parse_cell(sheet_cell_state& cell, const char* text, int zero_right)
{
    // A cell once marked as text stays text until its value_kind is set to something else
    // elsewhere.
    if (cell.value_kind == VALUE_TEXT) return;
    cell.value_kind = VALUE_NONE;
    const int kind = cell.item_code & SHEET_KIND_MASK;
    if (kind_without_value(kind)) return;
    if (kind_text(kind)) {
        cell.value_kind = VALUE_TEXT;
        return;
    }
    std::string work = cell_chars(cell, text);
    const int width = int(work.size());
    int value_kind = VALUE_NONE;
    int first_digit = -1, exponent = -1, point = -1, digits_after_point = 0;
    bool sign = false;
    int last = -1;  // last character read
    for (int k = 0; k < width; ++k) {
        const char c = work[std::size_t(k)];
        if (first_digit < 0) {
            if (c == ' ') {
                if (sign) break;  // a lone sign ends the number
                last = k;
                continue;
            }
            if ((c == '+' || c == '-') && !sign) {
                sign = true;
                last = k;
                continue;
            }
            // After blanks and at most one sign a digit must follow, so .5 counts as text.
            if (!is_digit(c)) {
                value_kind = VALUE_TEXT;
                break;
            }
            value_kind = VALUE_INT;
            first_digit = k;
            last = k;
            continue;
        }
        if (c == ' ') {
            if (value_kind == VALUE_INT || exponent >= 0) break;
            // Trailing blanks count too: 2.5 in a cell five wide reads as 2.500, with 3 digits
            // after the point.
            work[std::size_t(k)] = '0';  // a blank inside a fixed double reads as a zero
            ++digits_after_point;
            last = k;
            continue;
        }
        if (c == '.' && point < 0 && exponent < 0) {
            value_kind = VALUE_DOUBLE;
            point = k;
        } else if ((c == 'e' || c == 'E') && exponent < 0) {
            value_kind = VALUE_DOUBLE;
            exponent = k;
        } else if (point >= 0 && exponent < 0 && is_digit(c)) {
            ++digits_after_point;
        }
        last = k;
    }
    // A blank cell or a lone sign is text.
    if (first_digit < 0) value_kind = VALUE_TEXT;
    cell.value_kind = value_kind;
    if (value_kind == VALUE_TEXT) return;
    const std::string read = work.substr(0, std::size_t(last + 1));
    const int caret = std::min(cell.caret_column - cell.cell_first, last);
    if (value_kind == VALUE_INT) {
        cell.cell_value.i = int(std::strtol(read.c_str(), nullptr, 10));
        const char at = caret >= 0 ? read[std::size_t(caret)] : ' ';
        // A caret on a blank or sign, or left of the cell, works on the first digit.
        const int from = (caret < 0 || at == ' ' || at == '+' || at == '-') ? first_digit : caret;
        const int after = last - from;
        int place = 1;
        // The weight is ten to the number of characters after the caret: on the 2 of 125 it is 10.
        // The loop stops at 100000000, which still fits an int.
        for (int k = 0; k < after && place < 1000000000 / 10; ++k) place *= 10;
        sheet_step.place_int = place;
        sheet_step.in_exponent = 0;
        return;
    }
    if (cell.decimals == 0) cell.decimals = digits_after_point;
    cell.number_style = exponent >= 0 ? 1 : 2;
    // With the caret on or after the e, a step multiplies or divides by ten, so no digit weight is
    // needed.
    if (exponent >= 0 && caret >= exponent) {
        sheet_step.in_exponent = 1;
        sheet_step.place_double = 0.0;
        cell.cell_value.d = std::strtod(read.c_str(), nullptr);
        return;
    }
    sheet_step.in_exponent = 0;
    int digit = caret;
    const char at = caret >= 0 ? read[std::size_t(caret)] : ' ';
    if (caret < 0 || at == ' ' || at == '+' || at == '-') digit = first_digit;
    else if (at == '.') digit = caret + 1;
    const int mantissa_end = exponent >= 0 ? exponent : int(read.size());
    std::string w = read;
    if (zero_right)
        for (int k = digit + 1; k < mantissa_end; ++k)
            if (w[std::size_t(k)] >= '1' && w[std::size_t(k)] <= '9') w[std::size_t(k)] = '0';
    cell.cell_value.d = std::strtod(w.c_str(), nullptr);
    // Zeroes the mantissa and puts a 1 at the caret to read off that digit's weight: 12.75 with
    // the caret on the 7 becomes 00.10, or 0.1. An exponent stays in force, so the 5 of 1.5e3
    // weighs 100.
    for (int k = 0; k < mantissa_end; ++k)
        if (w[std::size_t(k)] >= '1' && w[std::size_t(k)] <= '9') w[std::size_t(k)] = '0';
    if (digit >= 0 && digit < mantissa_end && is_digit(w[std::size_t(digit)]))
        w[std::size_t(digit)] = '1';
    sheet_step.place_double = std::fabs(std::strtod(w.c_str(), nullptr));
}

void sheet_format_cell(sheet_cell_state& cell, char* out, const char* edit_text)
{
    const int width = std::max(cell.cell_width, 0);
    std::string s;
    if (cell.value_kind == VALUE_INT) {
        // Integers are right-aligned in 7, 5 or 3 columns, and any columns left over are blank: in
        // width 6, 42 ends in the fifth column.
        const int digits = width >= 7 ? 7 : width >= 5 ? 5 : 3;
        char text[32];
        std::snprintf(text, sizeof text, "%*d", digits, cell.cell_value.i);
        s = text;
        if (sheet_step.caret_mode == 1) cell.caret_column = cell.cell_first + digits - 1;
    } else if (cell.value_kind == VALUE_DOUBLE) {
        if (width == 11) {
            s = format_real(cell.cell_value.d, 0, cell.number_style);
        } else {
            s = format_double(cell);
            const std::size_t point = s.find('.');
            if (sheet_step.caret_mode == 1 && point != std::string::npos) {
                cell.caret_column = cell.cell_first + int(point) + 2;
            } else if (sheet_step.caret_mode == -1) {
                const int at = cell.caret_column - cell.cell_first;
                if (at >= 0 && at < int(s.size()) &&
                    (s[std::size_t(at)] == 'e' || s[std::size_t(at)] == '.'))
                    ++cell.caret_column;
            }
        }
    } else {
        s = edit_text ? edit_text : "";
        if (int(s.size()) > width) s.resize(std::size_t(width));
    }
    if (int(s.size()) > width) s.resize(std::size_t(width));
    pad_into(out, s, width);
}

// Key 38 steps up and 40 steps down. Returns 0 with the new text in out, or -1 when no step is
// made; out is not written then, though the parse may already have changed the cell.
int sheet_spin_value(sheet_cell_state& cell, int key, const char* text, char* out)
{
    const bool up = key == 38;
    if (key != 38 && key != 40) return -1;
    if (cell.value_kind == VALUE_INT) {
        sheet_parse_cell(cell, text, 0);
        if (cell.value_kind != VALUE_INT || sheet_step.place_int == 0) return -1;
        const long long v =
            (long long)cell.cell_value.i + (up ? sheet_step.place_int : -sheet_step.place_int);
        // The limits keep the result within the columns sheet_format_cell uses: in width 4, 995
        // plus 10 would be 1005, which is over 999 and refused.
        const long long low = cell.cell_width >= 5 ? -9999 : -99;
        const long long high = cell.cell_width >= 5 ? 99999 : 999;
        if (v < low || v > high) return -1;
        cell.cell_value.i = int(v);
        sheet_format_cell(cell, out, nullptr);
        cell.modified = 1;
        return 0;
    }
    if (cell.value_kind != VALUE_DOUBLE) return -1;
    const bool first = sheet_step.first_step != 0;
    // Reads the value with all its digits on a copy of the cell. The parse writes sheet_step, so
    // that is put back afterwards.
    const double before = [&] {
        sheet_cell_state probe = cell;
        sheet_step_state keep = sheet_step;
        sheet_parse_cell(probe, text, 0);
        sheet_step = keep;
        return probe.cell_value.d;
    }();
    sheet_parse_cell(cell, text, first ? 1 : 0);
    if (cell.value_kind != VALUE_DOUBLE) return -1;
    double v = cell.cell_value.d;
    if (sheet_step.in_exponent) {
        v = up ? v * 10.0 : v * 0.1;
    } else {
        if (sheet_step.place_double == 0.0) return -1;
        // the first step zeroes the digits right of the caret; when that already moved the
        // value the way of the step, the zeroed value is the step
        const bool zeroing_moved = first && v != before;
        // With 12.75 and the caret on the 2, zeroing gives 12.00: a first step down stops there,
        // while a step up goes on to 13. For -12.75 it is the other way round, up to -12 and down
        // to -13.
        const bool moved_down = zeroing_moved && !up && before > 0.0;
        const bool moved_up = zeroing_moved && up && before < 0.0;
        if (!moved_down && !moved_up) v += up ? sheet_step.place_double : -sheet_step.place_double;
    }
    const double magnitude = std::fabs(v);
    if (magnitude < 1e-64) v = 0.0;
    else if (magnitude > 1e64) v = std::copysign(1e64, v);
    // Later steps keep the digits right of the caret until first_step is set again.
    sheet_step.first_step = 0;
    cell.cell_value.d = v;
    // The change to exponent style moves the digits, so the caret is placed anew, two columns
    // after the point.
    if (cell.number_style == 2 && std::fabs(v) > 999.999999) {
        cell.number_style = 1;
        sheet_step.caret_mode = 1;
    }
    sheet_format_cell(cell, out, nullptr);
    sheet_step.caret_mode = 0;
    cell.modified = 1;
    return 0;
}
