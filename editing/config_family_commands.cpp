// The configuration item commands of the special-data families and the per-wavelength data:
// numbered coefficients, names, gradient-index values, special-aperture values by letter,
// wavelengths and weights, and the type commands that shape a family's shadow record.
#include "editing/config_command_parts.h"
#include "editing/config_items.h"

#include "editing/lens_entry.h"
#include "lens/grin_storage.h"
#include "lens/interferogram_file.h"
#include "lens/lens_data.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "messages/configurations.h"
#include "messages/grin.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "defs/config_families.h"

using namespace config_parts;

namespace {

// Both ends count, so in(code, 1184, 1186) accepts 1184, 1185 and 1186.
bool in(int c, int a, int b) { return c >= a && c <= b; }

// Works on its own copy, so the caller's text keeps its case. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string upper(std::string t)
{
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

// The kind tag and the matching member are written together so that they never disagree. The 0
// means success, in the same sense as the result of set_text, where nonzero is a failure.
int set_real(config_item& it, double v)
{
    it.value_kind = config_value_kind::real;
    it.value.d = v;
    return 0;
}

int set_int(config_item& it, int v)
{
    it.value_kind = config_value_kind::integer;
    it.value.i = v;
    return 0;
}

// The sub-index of a wavelength string such as "WV3" (third character, and the fourth when
// there is one, read as the number n): n - 1, or -1 after message -661 when there is no such
// wavelength row.
int wavelength_sub(const std::string& text)
{
    // "WV3" gives n = 3 and sub-index 2; "WV12" gives 12 and 11. A non-digit in the third or
    // fourth place, or a text shorter than three characters, clears digits and leads to the
    // message.
    int n = 0;
    bool digits = text.size() >= 3;
    for (size_t k = 2; k < text.size() && k < 4; k++) {
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) digits = false;
        else n = 10 * n + (text[k] - '0');
    }
    // The user counts wavelengths from 1 and the sub-index counts from 0; the upper limit is asked
    // for at run time, not fixed here.
    if (digits && n >= 1 && n <= max_wavelengths()) return n - 1;
    if (flag_test(config_flag::editor_replay)) config_editor_error_count++;
    format_message(msg_wavelength_number, text.c_str());
    return -1;
}

// Delete-by-family of a type command: the item, then every item of the family for the same
// surface and configuration, then the shadow.
void delete_family(int index)
{
    // Taken by value, because the row at index is deleted below while its code, surface and
    // configuration are still needed for the search and the prune.
    const config_item it = config_items[index];
    const int family = config_family(it.item_code);
    config_item_delete(index);
    // Runs from the end down, so that rows closing up after a deletion are ones already visited
    // and none is skipped.
    for (int k = lens.config_item_count - 1; k >= 0; k--) {
        const config_item& c = config_items[k];
        if (c.surface == it.surface && c.configuration == it.configuration &&
            config_family(c.item_code) == family)
            config_item_delete(k);
    }
    // Comes last, so that the prune meets a table from which the family's items for this
    // configuration are already gone.
    config_shadow_prune(it.item_code, it.surface);
}

// The item of a type command: found or appended for (code, surface, configuration), or, with
// remove, deleted with its family. 1 when *index names the item to set, 0 when nothing is to
// be set (deleted, or an invalid surface reported), or a negative message number.
int type_item(int code, int surface, int configuration, bool remove, int* index)
{
    // This failure has its text in the message buffer already, hence the special result; a bad
    // surface is reported by invalid_item and ends as 0, which callers take as nothing left to do.
    if (!configuration_ok(configuration)) return result_message_in_buffer;
    if (!surface_ok(surface)) {
        invalid_item();
        return 0;
    }
    // Type items are looked up with sub-index 0 as the argument. A found item is reused, so
    // repeating a type command changes the existing row instead of adding a second one.
    const bool found = config_item_find(code, surface, configuration, 0, index, 0);
    if (remove) {
        // Removing an item that does not exist is not an error; the command still ends with 0.
        if (found) delete_family(*index);
        if (lens.config_item_count > 0) sort_config_items();
        return 0;
    }
    if (!found) {
        // The room is tested before the count is raised, so a full table is left unchanged.
        if (lens.config_item_count >= max_config_items()) return msg_configuration_item_table_full;
        *index = lens.config_item_count++;
        // Resets the slot first, so that nothing from an earlier row in this place shows through
        // in the fields not set here.
        config_items[*index] = config_item{};
        config_items[*index].item_code = code;
        config_items[*index].surface = surface;
        config_items[*index].configuration = configuration;
    }
    return 1;
}

// The common part of the type commands: one integer item (code, surface, configuration) with
// the sub-index; shape makes or reuses the shadow (0, or -9998 after message -503).
template <class Shape>
int type_command(int code, int surface, int configuration, int value, int sub, bool remove,
                 Shape shape)
{
    int index = 0;
    const int set = type_item(code, surface, configuration, remove, &index);
    // Zero and negative results both end the command here, so shape runs only when there is an
    // item to set.
    if (set <= 0) return set;
    config_item& it = config_items[index];
    set_int(it, value);
    it.sub_index = sub;
    if (!flag_test(flag::editor_drives_entry)) config_item_print_line(it);
    // Must run before the sort: index is a position in the table, and sorting may move the item.
    // The result is held in r so that the table is put in order even when shape fails.
    const int r = shape(index);
    if (lens.config_item_count > 0) sort_config_items();
    return r;
}

int no_memory() { return fail(msg_lens_no_memory); }

// Indexed by side family first, then by surface. It returns a reference, so callers can change the
// row in place.
surface_side_row& side(int t, int s) { return surface_side_table[t][s]; }

// Replaces the row's shadow by a new one when it is missing or too small.
int shadow_replace(int t, int s, void* made, int count = 0)
{
    // Testing the new block first means that a failed allocation leaves the present shadow
    // untouched. The replacement itself is unconditional: the callers decide beforehand whether
    // the old record has room.
    if (!made) return no_memory();
    surface_side_row& r = side(t, s);
    // The old copy is released before its pointer is overwritten, but only when made is clear; a
    // copy with made set is not freed here.
    if (r.copy && !r.made) side_row_free_copy(t, s);
    r.copy = made;
    r.made = 0;
    // Holds a real count only for the special apertures; the other callers leave it at 0 because
    // their records carry their own counts.
    r.count = static_cast<int16_t>(count);
    return 0;
}

// The words of a type: one of the listed words, or a number.
int type_word(const std::string& text, std::initializer_list<const char*> words, int first)
{
    // Words match in any case and are numbered from first in list order: with first = 1, the third
    // word returns 3. A null entry matches nothing but still uses up its number.
    const std::string u = upper(text);
    int k = first;
    for (const char* w : words) {
        if (w && u == w) return k;
        k++;
    }
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text has to be a number: "5" gives 5, while "5x" and an empty text give -1. A
    // typed number is not checked against the list, and callers treat any negative result as bad
    // words.
    return end != text.c_str() && *end == '\0' ? static_cast<int>(v) : -1;
}

}  // namespace

// Word order is number, surface, configuration, value. The number selects the coefficient and
// becomes the sub-index, which together with code, surface and configuration identifies the item.
int config_item_coef_cmd()
{
    int code = dispatcher.current_command;
    item_words a(item_word_count, true);
    const int number = a.integer(0);
    const bool remove = a.remove;
    const int surface = a.integer(1);
    const int configuration = a.integer(2);
    // A removal has no value word, so none is read; otherwise its absence could mark the words as
    // bad.
    const double v = remove ? 0.0 : a.real(3);
    if (a.bad) return bad_words();
    int sub = number;
    // These three codes count from 1 at the keyboard and from 0 in the item; for the other codes
    // the number is used as typed.
    if (code == 1241 || code == 1242 || code == 1267) sub = number - 1;
    // 1241 is filed under 1242, so both commands reach the same items: number 3 under either code
    // becomes item 1242 with sub-index 2. The lambdas below see the changed code.
    if (code == 1241) code = 1242;
    auto valid = [&] {
        // The surface test comes first and short-circuits, so the shadow is prepared only for an
        // accepted surface number.
        return surface_ok(surface) && config_item_prepare_coef(code, surface, sub);
    };
    return item_command(code, surface, configuration, sub, remove, config_value_kind::real, valid,
                        true, [&](config_item& it) { return set_real(it, v); });
}

int config_item_name_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    std::string name = remove ? std::string() : a.text(2);
    if (a.bad) return bad_words();
    const bool coating = code == 1290;
    // Coating names get 32 characters and all other names 23; the same limit is handed to set_text
    // below.
    const size_t room = coating ? 32 : 23;
    if (coating) {
        // Cut and raised to upper case before the lookup, so that the name checked is the name
        // stored.
        name = upper(name.substr(0, room));
        // The service entry may be unset, in which case the name is taken without an existence
        // check. A removal skips the check too.
        if (!remove && entry_coating_service.coating_exists &&
            !entry_coating_service.coating_exists(name.c_str())) {
            return fail(msg_coating_not_found, name.c_str());
        }
        // Padding with blanks to the full 32 characters comes after the lookup, which therefore
        // gets the name without the padding.
        name.resize(room, ' ');
    }
    auto valid = [&] { return surface_ok(surface) && config_item_prepare_name(code, surface); };
    return item_command(code, surface, configuration, 0, remove, config_value_kind::text, valid,
                        false, [&](config_item& it) { return set_text(it, name, room); });
}

int config_item_grin_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    if (a.bad) return bad_words();
    // For these codes the value is the third word. All others have a wavelength word such as "WV2"
    // in that place, which moves the value to the fourth.
    const bool plain =
        code == 1170 || in(code, 1184, 1186) || in(code, 1194, 1199) || in(code, 1209, 1216);
    int sub = 0;
    size_t value_at = 2;
    if (!plain) {
        // Also read for a removal, since the sub-index is needed to tell which wavelength's item
        // is meant.
        sub = wavelength_sub(upper(a.text(2)));
        if (sub < 0) return result_message_in_buffer;
        value_at = 3;
    }
    double v = remove ? 0.0 : a.real(value_at);
    // Tested again because the value word was read after the first test.
    if (a.bad) return bad_words();
    // This value is stored as its reciprocal: 50 becomes 0.02. An entry within 1e-40 of zero is
    // stored as 0, which avoids the division.
    if (code == 1213) v = std::fabs(v) <= 1e-40 ? 0.0 : 1.0 / v;
    // The factor is pi/180: the entry is in degrees and the item holds radians, so 90 is stored as
    // about 1.5708.
    if (code == 1214) v *= 0.017453292519943295;
    auto valid = [&] { return surface_ok(surface) && config_item_prepare(code, surface); };
    return item_command(code, surface, configuration, sub, remove, config_value_kind::real, valid,
                        true, [&](config_item& it) { return set_real(it, v); });
}

int config_item_letter_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    const std::string letter = upper(a.text(2));
    if (a.bad) return bad_words();
    // Only the first character decides. Anything outside A to Z is reported as an invalid item,
    // and the command ends with 0 without touching the table.
    if (letter.empty() || letter[0] < 'A' || letter[0] > 'Z') {
        invalid_item();
        return 0;
    }
    // A gives 0, C gives 2 and Z gives 25.
    const int sub = letter[0] - 'A';
    const bool integer =
        code == 1223 || code == 1224 || code == 1230 || code == 1231 || code == 1240;
    // Integer values travel through the double as well; an int fits a double exactly, so the cast
    // back in the setter loses nothing.
    const double v = remove ? 0.0 : integer ? a.integer(3) : a.real(3);
    if (a.bad) return bad_words();
    auto valid = [&] { return surface_ok(surface) && config_item_prepare_letter(surface, sub); };
    return item_command(code, surface, configuration, sub, remove,
                        integer ? config_value_kind::integer : config_value_kind::real, valid, true,
                        [&](config_item& it) {
                            return integer ? set_int(it, static_cast<int>(v)) : set_real(it, v);
                        });
}

int config_item_wavelength_cmd()
{
    const int code = dispatcher.current_command;
    item_words a(item_word_count, true);
    const int number = a.integer(0);
    const bool remove = a.remove;
    const int configuration = a.integer(1);
    const double v = remove ? 0.0 : a.real(2);
    if (a.bad) return bad_words();
    // The number arrives here as an integer, not as a "WV3" string, so the range test of
    // wavelength_sub is repeated and the string is rebuilt for the message.
    if (number < 1 || number > max_wavelengths()) {
        if (flag_test(config_flag::editor_replay)) config_editor_error_count++;
        return fail(msg_wavelength_number, ("WV" + std::to_string(number)).c_str());
    }
    // Wavelength data belong to no surface, so the items are filed under surface 0 and need no
    // surface test. Wavelength 2 gets sub-index 1.
    return item_command(code, 0, configuration, number - 1, remove, config_value_kind::real, always,
                        true, [&](config_item& it) { return set_real(it, v); });
}

// ---- Type commands ----

namespace {

// The type commands of the coefficient families: surface, configuration, the type (one of
// the words, numbered from first, or a number) and its order; shape makes or reuses the
// shadow for the surface, type and order.
template <class Shape>
int coefficient_type_command(std::initializer_list<const char*> types, int first, Shape shape)
{
    surface_item_words a;
    if (a.bad) return bad_words();
    const int type = a.remove ? 0 : type_word(a.text(2), types, first);
    // The order is optional: with fewer than four words it is 0.
    const int order = a.remove || a.w.size() < 4 ? 0 : a.integer(3);
    if (a.bad || (!a.remove && type < 0)) return bad_words();
    // The order is stored as the item's sub-index and the type as its value. The lambda ignores
    // the item's position because the surface, type and order it needs are captured.
    return type_command(a.code, a.surface, a.configuration, type, order, a.remove,
                        [&](int) { return shape(a.surface, type, order); });
}

// An existing record of the family when its coefficient rows hold the counts, else null.
template <class Record>
Record* roomy(void* copy, const coefficient_counts& c)
{
    // The cast is unchecked, so Record has to be the type that the family's rows really hold. Both
    // counts must suffice; a record with enough user but too few working coefficients is turned
    // down.
    auto* old = static_cast<Record*>(copy);
    return old && old->user_count >= c.user && old->working_count >= c.working ? old : nullptr;
}

}  // namespace

int config_diffractive_type_cmd()
{
    return coefficient_type_command(
        {"DFR", "DFX", "DRA", "DXA", "ZRR", "ZRX", "UDF"}, 0, [](int surface, int type, int order) {
            const coefficient_counts c = diffractive_counts(type, order);
            // When there is room only the type changes, and the coefficients already entered stay.
            // A larger need gets a new, cleared record instead.
            if (auto* old = roomy<diffractive_record>(side(side_diffractive, surface).copy, c)) {
                old->doe = static_cast<uint8_t>(type);
                return 0;
            }
            diffractive_record* d = diffractive_record_alloc(c.working, c.user);
            if (!d) return no_memory();
            config_clear_coefficients(d);
            d->doe = static_cast<uint8_t>(type);
            // A new record starts with the first wavelength, or with 0 when no wavelength table
            // exists.
            d->dwv = wavelengths ? wavelengths[0].wavelength : 0.0;
            d->refresh = 1;
            // The record is filled in completely before it is handed to the row, which owns it
            // from then on.
            return shadow_replace(side_diffractive, surface, d);
        });
}

int config_asphere_type_cmd()
{
    // Numbering starts at 1 here, unlike the diffractive types: "ASR" is 1 and "AXA" is 12.
    return coefficient_type_command(
        {"ASR", "ASX", "ISR", "TRX", "TRY", "BIC", "CNR", "CNX", "ZSR", "ZSX", "ARA", "AXA"}, 1,
        [](int surface, int type, int order) {
            const coefficient_counts c = asphere_counts(type, order);
            if (auto* old = roomy<asphere_record>(side(side_asphere, surface).copy, c)) {
                old->asp = static_cast<uint8_t>(type);
                return 0;
            }
            asphere_record* p = asphere_record_alloc(c.working, c.user);
            if (!p) return no_memory();
            config_clear_coefficients(p);
            p->asp = static_cast<uint8_t>(type);
            p->sub_kind = static_cast<int16_t>(c.sub_kind);
            p->refresh = 1;
            return shadow_replace(side_asphere, surface, p);
        });
}

// The type commands whose third word is a count: surface, configuration, count (0 when the
// word DEL removes the item); make builds the shadow for that count.
template <class Make>
int counted_type_command(Make make)
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    const int n = remove ? 0 : a.integer(2);
    // A negative count is refused before the item is created; zero passes on to make.
    if (a.bad || n < 0) return bad_words();
    return type_command(code, surface, configuration, n, 0, remove,
                        [&](int) { return make(code, surface, n); });
}

int config_aperture_count_cmd()
{
    return counted_type_command([](int, int surface, int n) {
        const surface_side_row& r = side(side_special_apertures, surface);
        // The shadow is a bare array of entries, so its length is kept in the side row. An array
        // that is long enough is kept with its contents.
        if (r.copy && r.count >= n) return 0;
        // At least one entry is allocated, so a count of 0 still yields a non-null shadow while
        // the row records 0. On failure the null goes on to shadow_replace, which reports it.
        void* p = mem_alloc_array(std::max(n, 1), sizeof(special_aperture_entry));
        if (p)
            std::memset(p, 0, sizeof(special_aperture_entry) * static_cast<size_t>(std::max(n, 1)));
        return shadow_replace(side_special_apertures, surface, p, n);
    });
}

int config_spline_points_cmd()
{
    return counted_type_command([](int code, int surface, int n) {
        // Code 1277 asks for one point more when judging an existing record: for n = 5 it is kept
        // only with 6 points or more, under the other codes with 5.
        const int needed = code == 1277 ? n + 1 : n;
        auto* old = static_cast<spline_record*>(side(side_spline, surface).copy);
        if (old && old->point_count >= needed) return 0;
        spline_record* p = n >= 1 ? spline_record_alloc(n - 1) : nullptr;
        if (!p) return no_memory();
        p->refit = 1;
        p->kind = code == 1278 ? spline_kind::point_surface : spline_kind::solved_profile;
        return shadow_replace(side_spline, surface, p);
    });
}

int config_user_surface_cmd()
{
    return counted_type_command([](int code, int surface, int n) {
        // Both commands share one record type and differ only in this mark, so a roomy record can
        // change from one to the other by rewriting it.
        const uint8_t kind = code == 1281 ? 2 : 1;
        auto* old = static_cast<user_surface_record*>(side(side_user_surface, surface).copy);
        if (old && old->count >= n) {
            old->ustyp = kind;
            return 0;
        }
        user_surface_record* u = user_surface_record_alloc(n);
        if (!u) return no_memory();
        u->ustyp = kind;
        return shadow_replace(side_user_surface, surface, u);
    });
}

// Sets the item first, then installs an empty record, then reads the file into it. A failure in
// either of the last two steps undoes the item.
int config_interferogram_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    const std::string file = remove ? std::string() : a.text(2);
    if (a.bad) return bad_words();
    int index = 0;
    const int set = type_item(code, surface, configuration, remove, &index);
    if (set <= 0) return set;
    // the name with its full room of 259 characters
    if (set_text(config_items[index], file, 259) != 0) return msg_lens_no_memory;
    config_items[index].sub_index = 0;
    if (!flag_test(flag::editor_drives_entry)) config_item_print_line(config_items[index]);
    // a fresh record, then the file read into it; an unreadable file takes the item back
    auto* p = static_cast<interferogram_record*>(mem_alloc_array(1, sizeof(interferogram_record)));
    if (!p) return no_memory();
    *p = interferogram_record{};
    p->its = 1.0;
    p->scale_size = 1.0;
    p->no_data = 32767;
    p->data_wavelength = -1.0;
    // Installed before the read, because the reader is given the surface and not the record.
    int r = shadow_replace(side_interferogram, surface, p);
    if (r == 0) r = read_interferogram_file(file.c_str(), surface, 1, 0, 0);
    // The item is found again by its key, not by the earlier index, and is deleted before the
    // prune so that it no longer counts as a user of the shadow.
    if (r != 0) {
        int k = 0;
        if (config_item_find(code, surface, configuration, 0, &k, 0)) config_item_delete(k);
        config_shadow_prune(code, surface);
    }
    if (lens.config_item_count > 0) sort_config_items();
    return r;
}

int config_grin_type_cmd()
{
    surface_item_words a;
    const int code = a.code, surface = a.surface, configuration = a.configuration;
    const bool remove = a.remove;
    if (a.bad) return bad_words();
    // The words are numbered from 1, "ARG" to "GRM" being 1 to 13; a removal needs no type word
    // and uses 0.
    const int type = remove ? 0
                            : type_word(a.text(2),
                                        {"ARG", "WOD", "AEG", "SPH", "MXF", "LBG", "USR", "SNS",
                                         "TAP", "SEL", "GRD", "UGR", "GRM"},
                                        1);
    // The count is read only for the user type and may be left out, which gives 0. It is also
    // stored as the item's sub-index.
    const int n = type == grin_kind::user && a.w.size() >= 4 ? a.integer(3) : 0;
    if (a.bad || (!remove && type < 0)) return bad_words();
    return type_command(
        code, surface, configuration, type, type == grin_kind::user ? n : 0, remove, [&](int) {
            surface_side_row& r = side(side_grin, surface);
            // A missing shadow is created through the general preparation for code 1193. Since r
            // is a reference, the next line sees the copy that this call put in the row.
            if (!r.copy && !config_item_prepare_int(1193, surface)) return no_memory();
            auto* g = static_cast<grin_record*>(r.copy);
            if (!g) return no_memory();
            g->gdt = static_cast<uint8_t>(type);
            const int coefficients = type == grin_kind::grid               ? 28
                                     : type == grin_kind::user             ? n
                                     : type == grin_kind::measured_profile ? 12
                                                                           : 0;
            // The array only grows. Going from 12 to 28 coefficients keeps the first 12 and zeroes
            // indexes 12 to 27; a type that needs fewer leaves the array as it is.
            if (coefficients > 0 && g->coefficient_count < coefficients) {
                auto* grown = static_cast<double*>(
                    mem_realloc(g->coefficients, coefficients, sizeof(double)));
                // The record keeps its old pointer and count until the new block is known to
                // exist, so the two always change together.
                if (!grown) return no_memory();
                for (int k = std::max(g->coefficient_count, 0); k < coefficients; k++)
                    grown[k] = 0.0;
                g->coefficients = grown;
                g->coefficient_count = coefficients;
            }
            if (type == grin_kind::grid || type == grin_kind::measured_profile) g->gwv = 0.58756;
            // The two counts of 6 add up to the 12 coefficients reserved for this type above.
            if (type == grin_kind::measured_profile) g->term_counts[0] = g->term_counts[1] = 6;
            return 0;
        });
}

// Ties each command of this group to its dispatch slot. The handlers take no arguments and fetch
// their code and words themselves, so a new command needs only its function and a line here.
void config_family_commands_install()
{
    command_table_install(slot::config_item_coef_cmd, config_item_coef_cmd);
    command_table_install(slot::config_item_name_cmd, config_item_name_cmd);
    command_table_install(slot::config_item_grin_cmd, config_item_grin_cmd);
    command_table_install(slot::config_item_letter_cmd, config_item_letter_cmd);
    command_table_install(slot::config_item_wavelength_cmd, config_item_wavelength_cmd);
    command_table_install(slot::config_diffractive_type_cmd, config_diffractive_type_cmd);
    command_table_install(slot::config_asphere_type_cmd, config_asphere_type_cmd);
    command_table_install(slot::config_aperture_count_cmd, config_aperture_count_cmd);
    command_table_install(slot::config_spline_points_cmd, config_spline_points_cmd);
    command_table_install(slot::config_user_surface_cmd, config_user_surface_cmd);
    command_table_install(slot::config_interferogram_cmd, config_interferogram_cmd);
    command_table_install(slot::config_grin_type_cmd, config_grin_type_cmd);
}
