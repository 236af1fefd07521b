// The text lines of configuration items: the echo of a command, the deletion line and the
// listing of all items, in the fixed column layout the lines share.
#include "editing/config_items.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lens/lens_data.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/name_index.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "messages/configurations.h"

namespace {

// Turns stored configuration items into text lines of fixed columns: name, surface, configuration,
// a literal zero and the value. config_item_print_line takes an element of the item table, works
// out its index and hands it by code to the wavelength, coefficient or general printer. The
// deletion printer builds its own line and reads the item, so it has to run while the item is
// still in the table. The printers that take an index do not check it against the item count; the
// caller must pass a live one.
const config_item& item_at(int index) { return config_items[index]; }

// The sign of item_code is dropped, so a negative code is printed and dispatched like its positive
// counterpart.
int code_of(const config_item& it) { return std::abs(it.item_code); }

bool in_range(int c, int a, int b) { return c >= a && c <= b; }

// The name, then blanks up to `width` columns.
void print_name_padded(const std::string& name, int width)
{
    // A name longer than width is printed whole and gets no blanks; width 0 therefore means the
    // bare name.
    for (char c : name) print_formatted("%c", c);
    if (static_cast<int>(name.size()) < width) print_blanks(width - static_cast<int>(name.size()));
}

void print_surface_configuration(const config_item& it)
{
    print_int(it.surface);
    print_blanks(2);
    print_int(it.configuration);
}

void print_double_end(double v)
{
    print_blanks(1);
    print_real(v);
    print_newline();
}

// The words that integer items are listed with; null for a code listed as a number.
const char* integer_word(int code, int v)
{
    // A value outside the listed choices falls to the last word of its code: for 1124, 1 gives OFF
    // and 0 or 7 gives AUT. The leading blanks belong to the words and keep those of one code
    // equally wide, which the caller's column count relies on.
    switch (code) {
    case 1124: return v == 1 ? "OFF" : v == 2 ? " AP" : v == 3 ? " ON" : "AUT";
    case 1255: return v == 0 ? "TRA" : v == 1 ? "ANG" : "UNC";
    case 1256: return v == 0 ? " Focal" : "Afocal";
    case 1257:
    case 1258:
    case 1259: return v != 0 ? " On" : "Off";
    case 1260:
        switch (v) {
        case 0: return "ENP";
        case 2: return "RRR";
        case 3: return "WRM";
        case 4: return "XRM";
        case 5: return "TEL";
        default: return "CRR";
        }
    case 1264: return v == 1 ? "SYM" : v == 2 ? "ASY" : "AUT";
    case 1293: return v == 1 ? " X" : v == 2 ? " Y" : "NO";
    case 1301: return v == 0 ? "ORD" : "EXT";
    default: return nullptr;
    }
}

// Characters of the name a coefficient line keeps before the number.
int coefficient_name_length(int code)
{
    // The result shares a five-column field with the number, so a longer name leaves less room for
    // digits: 3 characters and the number 12 fill it exactly.
    switch (code) {
    case 1140:
    case 1142:
    case 1143:
    case 1150:
    case 1151:
    case 1242:
    case 1267: return 2;
    case 1144:
    case 1145:
    case 1146: return 4;
    default: break;
    }
    if (code == 1141 || in_range(code, 1147, 1149) || code == 1154 || in_range(code, 1179, 1183) ||
        in_range(code, 1187, 1192) || code == 1208)
        return 3;
    return 1;
}

// Codes 1265 and 1266 are included for the deletion line; config_item_print_line sends them to the
// wavelength printer before it asks here.
bool coefficient_code(int code)
{
    return in_range(code, 1140, 1151) || code == 1154 || in_range(code, 1179, 1183) ||
           in_range(code, 1187, 1192) || code == 1208 || code == 1241 || code == 1242 ||
           in_range(code, 1265, 1267);
}

void print_glass_right_aligned(const char* name)
{
    // The array is one larger than the copy limit and starts zeroed, so a name of ten or more
    // characters is cut to ten and still ends in a null.
    char field[11] = {};
    std::strncpy(field, name ? name : "", 10);
    int end = static_cast<int>(std::strlen(field));
    while (end > 0 && field[end - 1] == ' ') end--;
    // Trailing blanks do not count towards the width: "BK7" and "BK7  " both get 7 blanks in
    // front.
    print_blanks(10 - end);
    for (int k = 0; k < end; k++) print_formatted("%c", field[k]);
}

}  // namespace

std::string config_command_name(int code)
{
    std::string name = command_name(std::abs(code));
    str_upper(name);
    return name;
}

void config_item_print(int index)
{
    // While this flag is set the line is suppressed, also when the call comes through
    // config_item_print_line.
    if (flag_test(flag::editor_drives_entry)) return;
    const config_item& it = item_at(index);
    const int code = code_of(it);
    print_name_padded(config_command_name(code), 5);
    print_surface_configuration(it);
    print_blanks(3);
    // The third number is a constant, not a field of the item; it keeps the value column where the
    // other printers put it.
    print_int(0);
    print_blanks(2);
    switch (it.value_kind) {
    case config_value_kind::integer: {
        const char* word = integer_word(code, it.value.i);
        if (word) {
            // Blanks plus word make 12 columns in each case: 6 + 6 for 1256, 10 + 2 for 1293 and 9
            // + 3 for the others.
            print_blanks(code == 1256 ? 6 : code == 1293 ? 10 : 9);
            print_text(word);
        } else {
            print_blanks(9);
            print_int(it.value.i);
        }
        print_newline();
        return;
    }
    case config_value_kind::text: {
        const char* text = it.value.text ? it.value.text : "";
        if (code == config_code::glass) {
            print_blanks(2);
            print_glass_right_aligned(text);
        } else if (code == 1290) {
            // The trimmed length sets just the indent; the text itself is printed with its
            // trailing blanks. A text of at least 32 characters whose 32nd is blank is aligned to
            // 11 columns, so 4 visible characters get 7 blanks in front. Other texts get one
            // blank.
            int trimmed = static_cast<int>(std::strlen(text));
            while (trimmed > 0 && text[trimmed - 1] == ' ') trimmed--;
            const bool padded = std::strlen(text) >= 32 && text[31] == ' ';
            print_blanks(padded && trimmed < 11 ? 11 - trimmed : 1);
            print_formatted("%s", text);
        } else {
            const int len = static_cast<int>(std::strlen(text));
            // Right-aligns in 12 columns: 8 characters get 4 blanks, while 12 or more get the
            // single separating blank.
            print_blanks(12 - len >= 1 ? 12 - len : 1);
            print_text(text);
        }
        print_newline();
        return;
    }
    default: print_double_end(it.value.d); return;
    }
}

void config_item_print_wavelength(int index)
{
    const config_item& it = item_at(index);
    const std::string name = config_command_name(code_of(it));
    print_name_padded(name.substr(0, 2), 0);
    // The sub-index counts from 0 and is shown from 1. Two letters, number and blanks fill five
    // columns: sub-index 8 prints 9 and two blanks, 9 prints 10 and one.
    print_formatted("%d", it.sub_index + 1);
    print_blanks(it.sub_index < 9 ? 2 : 1);
    print_surface_configuration(it);
    print_blanks(3);
    print_int(0);
    print_blanks(2);
    // An integer value is widened to double here, so both kinds go through the same real-number
    // format.
    print_double_end(it.value_kind == config_value_kind::integer ? it.value.i : it.value.d);
}

void config_item_print_coefficient(int index)
{
    const config_item& it = item_at(index);
    const int code = code_of(it);
    const int k = coefficient_name_length(code);
    const std::string name = config_command_name(code);
    // These three codes store an index from 0 and show it from 1; the other codes show the stored
    // number, so sub-index 4 of code 1140 prints as 4.
    const int number =
        (code == 1241 || code == 1242 || code == 1267) ? it.sub_index + 1 : it.sub_index;
    print_name_padded(name.substr(0, static_cast<size_t>(k)), 0);
    char digits[16];
    const int width = std::snprintf(digits, sizeof digits, "%d", number);
    print_text(digits);
    // Without the test a long number would ask for a negative count of blanks; a 4-character name
    // with number 12 takes 6 columns and gets none.
    if (5 - k - width > 0) print_blanks(5 - k - width);
    print_surface_configuration(it);
    print_blanks(3);
    print_int(0);
    print_blanks(2);
    print_double_end(it.value_kind == config_value_kind::integer ? it.value.i : it.value.d);
}

void config_item_print_deletion(int index)
{
    const config_item& it = item_at(index);
    const int code = code_of(it);
    const std::string name = config_command_name(code);
    if (coefficient_code(code)) {
        // The number takes the place of the name's last character.
        print_name_padded(name.empty() ? name : name.substr(0, name.size() - 1), 0);
        const int s = it.sub_index;
        if (in_range(code, 1140, 1151) || code == 1154 || in_range(code, 1179, 1183) ||
            in_range(code, 1187, 1192)) {
            print_formatted("%d", s);
            print_blanks(s < 10 ? 3 : s < 100 ? 2 : 1);
        } else {
            print_formatted("%d", s + 1);
            print_blanks((s < 9 ? 2 : 1) + (code == 1241 ? 1 : 0));
        }
    } else {
        print_name_padded(name, 5);
    }
    print_surface_configuration(it);
    // For these codes the sub-index is a wavelength position from 0, so 2 prints as WV3.
    if (in_range(code, 1171, 1178) || in_range(code, 1200, 1207)) {
        print_blanks(2);
        print_formatted("  WV%d", it.sub_index + 1);
    } else if (in_range(code, 1218, 1240)) {
        print_blanks(2);
        // Entries are lettered from A = 0, so sub-index 2 prints as C.
        print_formatted("   %c ", 'A' + it.sub_index);
    }
    print_message(msg_config_listing_deleted);
}

// The line of one stored item in the configuration listing, in the layout of its family.
void config_item_print_line(const config_item& item)
{
    // The index comes from the item's address, so the argument must be the table element itself,
    // not a copy of it.
    const int k = static_cast<int>(&item - config_items);
    if (!config_items || k < 0 || k >= lens.config_item_count) return;
    const int code = code_of(item);
    // This test has to precede coefficient_code, which accepts both codes too.
    if (code == config_code::wavelength || code == config_code::weight)
        config_item_print_wavelength(k);
    else if (coefficient_code(code)) config_item_print_coefficient(k);
    else config_item_print(k);
}
