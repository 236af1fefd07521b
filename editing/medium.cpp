// The medium behind the current surface by name, and the nearest catalog glass to a medium
// given by indices or by a model.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "editing/lens_sheet.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/glass_catalog.h"
#include "lens/glass_dispersion.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "numeric/checked_number.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens_entry.h"
#include "messages/qdl.h"
#include "messages/reliability.h"

namespace {

// A glass name is written to the lens file as a bare word, which the reader takes back as it
// stands whatever its characters (K-VC79(M), a model glass A/B*2), but for these: a byte
// outside the printable characters (a control byte, or 0xFF from a character variable given
// as the name) or a blank inside it (GLF takes the rest of its line as the name: "GLF 3 1.6
// 40 0") would end the word or the line; a double quote would open a text, "//" a comment;
// and a word of number characters that is no number ("1A", "0x10") is read as no value. The
// name as a message shows it: such bytes as \xNN.
bool glass_name_writable(const std::string& name, std::string& shown)
{
    bool writable =
        name.find_first_of(" \"") == std::string::npos && name.find("//") == std::string::npos;
    bool number_characters = !name.empty();
    shown.clear();
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        number_characters =
            number_characters && (std::isalnum(b) || c == '_' || c == '.' || c == '-' || c == '+');
        if (b >= ' ' && b < 0x7F) {
            shown += c;
            continue;
        }
        writable = false;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
        shown += escaped;
    }
    const auto first = static_cast<unsigned char>(name.empty() ? 'A' : name[0]);
    if (number_characters && (std::isdigit(first) || first == '.' || first == '-' || first == '+'))
        writable = writable && decimal_number_text(name) &&
                   std::isfinite(std::strtod(name.c_str(), nullptr));
    return writable;
}

bool medium_fixed(const surface_record& s)
{
    return s.gltyp == medium_kind::element_catalog_glass || s.gltyp == medium_kind::element_air;
}

bool index_given(int kind)
{
    return kind == medium_kind::table_glass || kind == medium_kind::model_glass ||
           kind == medium_kind::table_glass_matched || kind == medium_kind::element_model_glass;
}

// The indices typed for a medium given by indices: its definition among the used glasses
// (the surface's own indices are filled from it only by the next lens update); null when the
// medium has none.
const double* typed_indices(const surface_record& s)
{
    const int i = used_glass_definition_find(s.glass_name);
    const used_glass_record* r = i >= 0 ? &used_glasses[size_t(i)] : nullptr;
    return r && r->definition.values ? r->definition.values : s.rn;
}

// The medium line, and for a medium given by indices its index at each wavelength.
void medium_report(int c)
{
    const surface_record& s = surfaces[c];
    print_message(msg_medium_medium, s.glass_name);
    if (s.gltyp != medium_kind::table_glass) return;
    const double* indices = typed_indices(s);
    if (!indices) return;
    print_message(msg_indices);
    for (int w = 0; w < lens.numw; w++) {
        if (w > 0) print_blanks(12);
        print_real(indices[w]);
        print_newline();
    }
}

int medium_body(int c, int command)
{
    if (dispatcher.arg_count < 2 || !arg_given(1)) {
        medium_report(c);
        return 0;
    }
    char name[11];
    glass_name_store(name, arg_string(1).c_str());
    std::string word(name);
    word.erase(word.find_last_not_of(' ') + 1);
    if (std::string shown; !glass_name_writable(word, shown))
        return fail(msg_glass_name_unusable, shown);
    int r = 0;
    if (word == "RFL" || word == "REFLECT") {
        if (c != 0) r = surface_set_glass(c, medium_kind::mirror, "REFLECT", 0);
    } else if (word == "RFH" || word == "REFL_HATCH") {
        if (c != 0) r = surface_set_glass(c, medium_kind::mirror, "REFL_HATCH", 0);
    } else if (word == "AIR") {
        r = surface_set_glass(c, medium_kind::air, "AIR", 0);
    } else if (arg_integer(0) != 0) {
        r = surface_set_glass(c, medium_kind::model_glass, name, 0);
    } else if (word == "FIX") {
        r = glass_fix_model(c, -1);
    } else if (!arg_given(2)) {
        int catalog = 0;
        if (find_glass(name, &catalog) < 0) {
            // The medium stays as it was: an unknown name must not turn glass into air.
            print_message(msg_glass_not_in_catalogs, name);
            return msg_glass_unknown;
        }
        r = surface_set_glass(c,
                              command == entry_command::medium_fixed
                                  ? medium_kind::element_catalog_glass
                                  : medium_kind::catalog_glass,
                              name, 0);
    } else {
        r = surface_set_glass(c, medium_kind::table_glass, name, 0);
    }
    medium_report(c);
    entry_changed(true);
    return r;
}

class medium_arguments {
public:
    medium_arguments() : saved_list_(dispatcher.arg_list), saved_count_(dispatcher.arg_count)
    {
        const std::string first = arg_string(0);
        std::string upper_first = first;
        for (char& ch : upper_first)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const bool numeric = decimal_number_text(first);
        int number = 0;
        if (!arg_given(0)) return;
        // a model switch as a number is a whole number that fits
        if (numeric && !int_of_real(std::strtod(first.c_str(), nullptr), &number)) {
            refused_ = first;
            return;
        }
        const int count = std::min(dispatcher.arg_count, 24);
        records_.assign(static_cast<size_t>(count) + 1, value_record{});
        size_t at = 0;
        value_record& flag = records_[at++];
        flag.kind = value_kind::integer;
        flag.given = 1;
        flag.int_value = upper_first == "MOD" ? 1 : numeric ? number : 0;
        const bool named = upper_first == "MOD" || numeric;
        for (int i = named ? 1 : 0; i < count; i++) {
            value_record r = *dispatcher.arg_list[i];
            // The word after the name is the first index when it is a number.
            if (!named && i == 1 && (r.kind == value_kind::text || r.kind == value_kind::none)) {
                const std::string second = arg_string(1);
                char* stop = nullptr;
                const double index = std::strtod(second.c_str(), &stop);
                r = value_record{};
                r.kind = value_kind::real;
                r.real_value = index;
                r.given = !second.empty() && stop && *stop == '\0' ? 1 : 0;
            } else if (omitted(r)) {
                r.given = 0;
            }
            records_[at++] = r;
        }
        records_.resize(at);
        for (value_record& r : records_) list_.push_back(&r);
        dispatcher.arg_list = list_.data();
        dispatcher.arg_count = static_cast<int>(list_.size());
    }
    ~medium_arguments()
    {
        dispatcher.arg_list = saved_list_;
        dispatcher.arg_count = saved_count_;
    }
    medium_arguments(const medium_arguments&) = delete;
    medium_arguments& operator=(const medium_arguments&) = delete;
    // The first word when it is a number out of range, else "".
    const std::string& refused() const { return refused_; }

private:
    std::string refused_;
    value_record** saved_list_;
    int saved_count_;
    std::vector<value_record> records_;
    std::vector<value_record*> list_;
};

}  // namespace

int glass_fix_model(int n, int catalog)
{
    if (!index_given(surfaces[n].gltyp)) {
        show_error(msg_only_medium_given_indices_model);
        return 0;
    }
    if (catalog < 0) catalog = 11;
    char name[11];
    std::memset(name, ' ', 10);
    name[10] = '\0';
    glass_find_nearest(n, catalog == 11, catalog, name);
    if (name[0] == ' ') {
        show_error(msg_no_catalog_glass_comes_near);
        return 0;
    }
    if (ask_question(msg_replace_medium_nearest_catalog_glass, name) != 0) {
        show_error(msg_medium_kept);
        return 0;
    }
    const int r = surface_set_glass(n, medium_kind::catalog_glass, name, 0);
    if (r != 0) show_error(r, n);
    return 0;
}

void glass_find_nearest(int n, int all, int catalog, char name[11])
{
    const surface_record& s = surfaces[n];
    if (!s.rn) return;
    const int count = std::min(lens.numw, 3);
    const bool dispersion = lens.numw > 2;
    const double n1 = s.rn[0];
    double V = 0.0;
    if (dispersion) {
        const double d = s.rn[1] - s.rn[2];
        V = std::fabs(d) < 1e-40 ? 0.0 : (n1 - 1.0) / d;
    }
    double best = 1e10;
    for (int k = 0; k < glass_catalog_count; k++) {
        if (!all && k != catalog) continue;
        const glass_catalog_block& block = glass_catalogs[k];
        for (int i = 0; i < block.count; i++) {
            used_glass_record details{};
            read_glass_details(block.records[i].position, k, details);
            double g[3] = {0.0, 0.0, 0.0};
            if (glass_indices(details, count, g) != 0) continue;
            double d = 10000.0 * (g[0] - n1) * (g[0] - n1);
            if (dispersion) {
                const double dg = g[1] - g[2];
                const double Vg = std::fabs(dg) < 1e-40 ? 0.0 : (g[0] - 1.0) / dg;
                d += (Vg - V) * (Vg - V);
            }
            if (d < best) {
                best = d;
                std::memcpy(name, block.records[i].name, 10);
                name[10] = '\0';
            }
        }
    }
}

int medium_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    if (medium_fixed(surfaces[c])) {
        return fail(msg_surface_medium_fixed, c);
    }
    const sheet_output_scope output;
    const medium_arguments arguments;
    if (!arguments.refused().empty()) {
        return fail(msg_number_out_of_range, arguments.refused());
    }
    const int r = medium_body(c, dispatcher.current_command);
    if (r != 0) return r;
    return from_sheet() ? entry_update() : 0;
}

int glass_nearest_cmd()
{
    entry_lens_ready();
    const int c = cursnbr;
    int r = 0;
    if (index_given(surfaces[c].gltyp)) {
        const int catalog = arg_integer(0);
        char name[11];
        std::memset(name, ' ', 10);
        name[10] = '\0';
        glass_find_nearest(c, catalog == 11, catalog, name);
        if (name[0] != ' ') {
            remove_glass_variables(c);
            r = surface_set_glass(c, medium_kind::catalog_glass, name, 0);
            entry_changed(true);
        }
    }
    {
        const sheet_output_scope output;
        print_message(msg_medium_medium, surfaces[c].glass_name);
    }
    if (r != 0) return r;
    return from_sheet() ? entry_update() : 0;
}
