// The parts of the lens section that are not surface data proper: the configuration section,
// the element drawing lines, the variable section, the operating-condition blocks and the
// tolerance lines.
#include <cctype>
#include <cmath>
#include <cstring>

#include "lens/lens_data.h"
#include "lens/condition_records.h"
#include "lens/optimisation_services.h"
#include "lens/tolerance_services.h"
#include "lensfile/section_writer.h"
#include "numeric/checked_number.h"
#include "runtime/name_index.h"
#include "runtime/service_tables.h"
#include "tolerance/data/default_block_table.h"
#include "tolerance/data/tolerance_record.h"

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

std::string num(double v) { return lens_file_number(v); }
// Takes long long so that int8_t and int16_t members widen to numbers: an int8_t of 65 gives "65",
// not the letter A.
std::string str(long long n) { return std::to_string(n); }

// Decides whether a value is worth a line. NaN and infinity count as not differing, so they are
// left out. The 1e-40 margin is absolute and far below rounding, so near 1.0 this is an exact
// comparison: 1.0000000000000002 against 1.0 already differs.
bool differs(double value, double default_value)
{
    return std::isfinite(value) && std::fabs(value - default_value) > 1e-40;
}

std::string upper_command_name(int code)
{
    std::string name = command_name(code);
    // toupper is undefined for negative arguments, which a plain char above 127 can be, hence the
    // cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

bool in(int m, std::initializer_list<int> codes)
{
    for (int c : codes)
        if (c == m) return true;
    return false;
}

// Serves the general line at the end of write_config_item, where the kind of the value decides its
// form. A null text gives an empty string, because building a std::string from a null pointer is
// undefined.
std::string value_text(const config_item& it)
{
    switch (it.value_kind) {
    case config_value_kind::integer: return str(it.value.i);
    case config_value_kind::text: return it.value.text ? it.value.text : "";
    default: return num(it.value.d);
    }
}

double real_value(const config_item& it)
{
    return it.value_kind == config_value_kind::integer ? it.value.i : it.value.d;
}

// An item's value as a whole number; a real that no int holds (a foreign file's 2.6e16)
// names no choice: INT_MIN, outside every range the writer tests.
int int_value(const config_item& it)
{
    if (it.value_kind == config_value_kind::integer) return it.value.i;
    int v = INT_MIN;
    int_of_real(it.value.d, &v);
    return v;
}

// Writes at most one line for an item. The branches test the item code from special to general and
// each one returns, so a code that matches none of them reaches the general line at the end. A
// code added to two ranges is taken by the first.
void write_config_item(const config_item& it)
{
    // The sign of the stored code is dropped before any test, so -1256 and 1256 give the same
    // line.
    const int m = std::abs(it.item_code);
    const std::string K = upper_command_name(m);
    // an item whose command has no name has no line its reader accepts
    if (K.empty() && m != 1124 && m != 1293 && m != 1301) return;
    const std::string surface = str(it.surface), cfg = str(it.configuration);
    const int v = int_value(it);
    // This code, 1293 and 1301 spell their command word as a literal, which is why they may pass
    // the test above with an empty name. Values other than 1, 2 and 3, INT_MIN among them, are
    // written as AUT.
    if (m == 1124) {
        const char* w = v == 1 ? "OFF" : v == 2 ? "AP" : v == 3 ? "ON" : "AUT";
        return write_lens_line("DRW " + surface + " " + cfg + " " + w);
    }
    if (m == 1293)
        return write_lens_line("ITM " + surface + " " + cfg + " " +
                               (v == 1   ? "X"
                                : v == 2 ? "Y"
                                         : "NO"));
    if (m == 1301)
        return write_lens_line("BRY " + surface + " " + cfg + " " + (v == 0 ? "ORD" : "EXT"));
    // Commands whose name ends in an index. The line carries the item's own index in place of the
    // last character of the name.
    if ((m >= 1140 && m <= 1151) || m == 1154 || (m >= 1179 && m <= 1183) ||
        (m >= 1187 && m <= 1192) || in(m, {1208, 1241, 1242, 1265, 1266, 1267})) {
        // Drops the last character: a four-character name keeps three, and the index is appended
        // below. An empty name has already returned above, so the size minus one cannot wrap round
        // here.
        const std::string key = K.empty() ? K : K.substr(0, K.size() - 1);
        // These five codes hold their index from 0 but are written from 1, so sub_index 0 becomes
        // 1. The other codes of this branch write sub_index as it is.
        const int index = it.sub_index + (in(m, {1241, 1242, 1265, 1266, 1267}) ? 1 : 0);
        // These two have no surface field; their line is key, configuration, value.
        if (m == 1265 || m == 1266)
            return write_lens_line(key + str(index) + " " + cfg + " " + num(real_value(it)));
        return write_lens_line(key + str(index) + " " + surface + " " + cfg + " " +
                               num(real_value(it)));
    }
    if ((m >= 1171 && m <= 1178) || (m >= 1200 && m <= 1207) || m == 1213 || m == 1214) {
        const double x = real_value(it);
        // The file holds the reciprocal of the stored value: 0.02 is written as 50. Magnitudes up
        // to 1e-40 are written as 0, which avoids the division by zero and keeps a stored zero a
        // zero.
        if (m == 1213)
            return write_lens_line(K + " " + surface + " " + cfg + " " +
                                   num(std::fabs(x) <= 1e-40 ? 0.0 : 1.0 / x));
        // Stored in radians and written in degrees: 0.5 becomes about 28.648.
        if (m == 1214)
            return write_lens_line(K + " " + surface + " " + cfg + " " +
                                   num(x * degrees_per_radian));
        // Wavelengths count from 0 in the item and from 1 in the file, so sub_index 0 is written
        // as WV1.
        return write_lens_line(K + " " + surface + " " + cfg + " WV" + str(it.sub_index + 1) + " " +
                               num(x));
    }
    // The value of these items is a kind, written as a word. The position of a word in its table
    // is the stored number, so the tables must not be reordered, and a longer table needs its
    // range test below widened.
    if (in(m, {1272, 1273, 1274, 1302})) {
        static const char* const doe[] = {"DFR", "DFX", "DRA", "DXA", "ZRR", "ZRX"};
        // Kinds 0, 9 and 10 have no word. Their null entries hold the places of the later ones, so
        // that 11 finds ARA and 12 finds AXA.
        static const char* const asp[] = {nullptr, "ASR", "ASX",   "ISR",   "TRX", "TRY", "BIC",
                                          "CNR",   "CNX", nullptr, nullptr, "ARA", "AXA"};
        // Entry 0 is three blanks and not null, so item 1302 is written even for a kind without a
        // word of its own.
        static const char* const grin[] = {"   ", "ARG", "WOD", "AEG", "SPH", "MXF", "LBG",
                                           "USR", "SNS", "TAP", "SEL", "GRD", "UGR", "GRM"};
        const char* word = nullptr;
        // The range is tested before the table is read, because int_value can return INT_MIN. For
        // 1272 to 1274 a number out of range gives null and the item is skipped; for 1302 it falls
        // back to the blank entry.
        if (m == 1272 || m == 1273) word = v >= 0 && v <= 5 ? doe[v] : nullptr;
        else if (m == 1274) word = v >= 0 && v <= 12 ? asp[v] : nullptr;
        else word = v >= 1 && v <= 13 ? grin[v] : grin[0];
        // a kind without a word has no line its reader accepts: the item is skipped
        if (!word) return;
        // For 1302 the number after the word is written with kind 12 (UGR) alone. The other three
        // codes go on to the line below and carry sub_index with each word.
        if (m == 1302 && v != 12)
            return write_lens_line(K + " " + surface + " " + cfg + " " + word);
        return write_lens_line(K + " " + surface + " " + cfg + " " + word + " " +
                               str(it.sub_index));
    }
    // The sub-index is written as a letter counted from A: 0 gives A, 3 gives D. Integers and
    // reals have their own lines here, and an item of another kind writes nothing.
    if (m >= 1225 && m <= 1240) {
        const std::string letter(1, static_cast<char>('A' + it.sub_index));
        if (it.value_kind == config_value_kind::integer)
            return write_lens_line(K + " " + surface + " " + cfg + " " + letter + " " + str(v));
        if (it.value_kind == config_value_kind::real)
            return write_lens_line(K + " " + surface + " " + cfg + " " + letter + " " +
                                   num(it.value.d));
        return;
    }
    // These commands hold for a whole configuration, so their lines have no surface field.
    if (m >= 1243 && m <= 1264) {
        // A real value is written as a number whatever the code is; the words below are chosen for
        // integers alone.
        if (it.value_kind == config_value_kind::real)
            return write_lens_line(K + " " + cfg + " " + num(it.value.d));
        if (it.value_kind != config_value_kind::integer) return;
        std::string word;
        switch (m) {
        case 1256: word = v == 0 ? "focal" : "afocal"; break;
        case 1255: word = v == 0 ? "tra" : v == 1 ? "ang" : "unc"; break;
        case 1257:
        case 1258:
        case 1259: word = v ? "on" : "off"; break;
        case 1260:
            // Crr is the fallback: it stands for 1 and for any number not listed here.
            word = v == 0   ? "Enp"
                   : v == 2 ? "Rrr"
                   : v == 3 ? "Wrm"
                   : v == 4 ? "Xrm"
                   : v == 5 ? "Tel"
                            : "Crr";
            break;
        // Aut stands for 0 and for any number other than 1 and 2.
        case 1264: word = v == 1 ? "Sym" : v == 2 ? "Asy" : "Aut"; break;
        default: word = str(v); break;
        }
        return write_lens_line(K + " " + cfg + " " + word);
    }
    // The general form for the remaining codes: command, surface, configuration and the value by
    // its kind.
    write_lens_line(K + " " + surface + " " + cfg + " " + value_text(it));
}

bool texts_empty(const char* a) { return !a || a[0] == '\0'; }

}  // namespace

// Writes the items in table order after one CFG NEW line. Without items, or without a table, not
// even that line is written.
void write_config_section()
{
    if (lens.config_item_count <= 0 || !config_items) return;
    write_lens_line("CFG NEW");
    // Bounded by the table's capacity as well as by the count, so a count above the capacity
    // cannot lead past the end of the table.
    for (int k = 0; k < lens.config_item_count && k < max_config_items(); k++)
        write_config_item(config_items[k]);
}

// Writes the element drawing defaults, and nothing while the block is not in use.
// write_element_drawing_lines compares each side with this same block to decide which of its lines
// can be left out.
void write_element_drawing_defaults()
{
    const element_drawing_defaults_block& d = element_drawing_defaults;
    if (!d.in_use) return;
    std::string line = "ELMDF1";
    for (double v : d.d) line += " " + num(v);
    write_lens_line(line);
    line = "ELMDF2";
    // ELMDF2 joins two arrays in one line: the values of e come first, then those of b. They are
    // told apart by position alone, so a change in the length of e would shift the fields after
    // it.
    for (int16_t v : d.e) line += " " + str(v);
    for (int8_t v : d.b) line += " " + str(v);
    write_lens_line(line);
    // One text is enough for the line. Both are then written, so an empty first text still holds
    // its place before the second.
    if (!texts_empty(d.t1) || !texts_empty(d.t2))
        write_lens_line_long("ELMDF3 " + lens_file_quoted(d.t1) + " " + lens_file_quoted(d.t2));
}

// Writes the drawing data of one element: the title line if any of its fields is set, the ELMMED
// line in any case, then the lines of up to two sides. A null record writes nothing.
void write_element_drawing_lines(const element_drawing_record* r)
{
    if (!r) return;
    const element_drawing_defaults_block& d = element_drawing_defaults;
    if (r->title[0] || r->part_number[0] || r->date[0] || r->datum_axis != 0)
        write_lens_line_long("ELMTTL " + lens_file_quoted(r->title) + " " +
                             lens_file_quoted(r->part_number) + " " + lens_file_quoted(r->date) +
                             " " + str(r->datum_axis));
    std::string line =
        "ELMMED " + num(r->diameter) + " " + num(r->diameter_tol_plus) + " " + num(r->bubble_size);
    // The casts give the list one element type, int, as a braced list in a range loop needs; the
    // fields follow in the order of the ELMMED line.
    for (int v :
         {int(r->bubble_count), int(r->stress_birefringence), int(r->setting1), int(r->setting2),
          int(r->inhomogeneity_class), int(r->striae_class), int(r->scale_code)})
        line += " " + str(v);
    // The minus tolerance is an optional last field, left out when it equals the plus tolerance.
    // With plus 0.1 and minus 0.2 the line ends in 0.2; with 0.1 for both it ends after
    // scale_code.
    if (r->diameter_tol_minus != r->diameter_tol_plus) line += " " + num(r->diameter_tol_minus);
    write_lens_line(line);
    const element_drawing_side* sides[] = {r->first_side, r->second_side};
    for (int k = 0; k < 2; k++) {
        const element_drawing_side* S = sides[k];
        if (!S) continue;
        // The side number comes from the position and not from a count of sides written: with the
        // first side null, the second is still written as 2.
        const std::string s = str(k + 1);
        write_lens_line("ELMSF1 " + s + " " + num(S->chamfer_min) + " " + num(S->chamfer_max) +
                        " " + num(S->imperfection_size) + " " + str(S->imperfection_count) + " 1");
        // The line is left out when the whole group equals its defaults; one differing value
        // writes all five. The comparison is exact. rotational_irregularity has no entry in the
        // defaults block and is measured against 0.
        if (S->edge_chip_size != d.d[2] || S->rms_total != d.d[3] ||
            S->rms_irregularity != d.d[4] || S->rms_asymmetric != d.d[5] ||
            S->rotational_irregularity != 0.0)
            write_lens_line("ELMSF2 " + s + " " + num(S->edge_chip_size) + " " +
                            num(S->rotational_irregularity) + " " + num(S->rms_total) + " " +
                            num(S->rms_irregularity) + " " + num(S->rms_asymmetric));
        // The defaults do not lie in the order of the fields: the scratch size is d[1] and the
        // coating size d[0], the scratch count is e[3] and the coating count e[2], and setting5
        // belongs to b[2]. Keep these pairs when changing the line, or a side that differs from
        // the defaults could be left out.
        if (S->long_scratch_size != d.d[1] || S->coating_imperfection_size != d.d[0] ||
            S->long_scratch_count != d.e[3] || S->coating_imperfection_count != d.e[2] ||
            S->test_character != d.b[0] || S->setting5 != d.b[2] || S->setting3 != d.e[4] ||
            S->setting4 != d.e[5])
            write_lens_line("ELMSF3 " + s + " " + num(S->long_scratch_size) + " " +
                            num(S->coating_imperfection_size) + " " + str(S->long_scratch_count) +
                            " " + str(S->coating_imperfection_count) + " " +
                            str(S->test_character) + " " + str(S->setting5) + " " +
                            str(S->setting3) + " " + str(S->setting4));
        if (std::strcmp(S->coating, d.t1) != 0 || std::strcmp(S->laser_damage, d.t2) != 0)
            write_lens_line_long("ELMSF4 " + s + " " + lens_file_quoted(S->coating) + " " +
                                 lens_file_quoted(S->laser_damage));
    }
}

// Goes over the table twice: once to see whether a slot is in use, so that an empty table leaves
// no bare VAR NEW and END pair, and once to write the used slots. last_variable is an index and is
// itself included; the capacity bounds both passes.
void write_variable_section()
{
    if (!variable_table) return;
    bool any = false;
    for (int k = 0; k <= last_variable && k < variable_capacity; k++)
        any = any || variable_table[k].item_code != 0;
    if (!any) return;
    write_lens_line("VAR NEW");
    int written = 0;
    for (int k = 0; k <= last_variable && k < variable_capacity; k++) {
        const variable_record& v = variable_table[k];
        if (v.item_code == 0) continue;
        // The zeroed buffer ends the copied name even if the record's field is filled to its last
        // byte. This holds for a field of up to 12 bytes; a longer one needs a larger buffer.
        char name[13] = {};
        std::memcpy(name, v.name, sizeof v.name);
        // Numbers the lines without gaps, since slots with item code 0 are passed over: used slots
        // 0, 2 and 5 are written as 1, 2 and 3.
        write_lens_line_long("V " + str(++written) + " " + str(v.surface) + " " +
                             str(v.configuration) + " " + name + " " + num(v.lower) + " " +
                             num(v.upper) + " " + num(v.damping_weight) + " " + num(v.increment));
    }
    write_lens_line("END");
}

// ---- Operating-condition blocks ----

void write_drawing_conditions_block()
{
    // Dereferenced without a test, so the caller must make sure that the lens has this record. The
    // spot, optimisation, image and polarization blocks below have the same precondition.
    const drawing_conditions_record& d = *lens.drawing_conditions;
    write_key_real("DLID", d.dlid, 0.0);
    write_key_real("DLFD", d.dlfd, 0.0);
    write_key_real("DLXS", d.dlxs, 0.0);
    write_key_real("DLYS", d.dlys, 0.0);
    write_key_int_default("DLFS", d.dlfs, 0);
    write_key_int_default("DLLS", d.dlls, 0);
    write_key_int_default("DLVA", d.dlva, 30);
    write_key_int_default("DLHA", d.dlha, 240);
    write_key_int_default("DLAP", d.dlap, 0);
    write_key_int_default("DLRI", d.dlri, 3);
    write_key_int_default("DLSP", d.dlsp, 4);
    write_key_int_default("DLRS", d.dlrs, 0);
    write_key_int_default("DLNF", d.dlnf, 3);
    struct fan_defaults {
        int nr;
        double fp, mn, mx;
    };
    // The first three fans each have their own defaults; from the fourth on they are all zero. The
    // literals belong to fan numbers 0, 1 and 2, so their order matters.
    static const fan_defaults first_fans[] = {
        {3, 0.0, -1.0, 1.0}, {0, 0.7, 0.0, 0.0}, {3, 1.0, -1.0, 1.0}};
    // Stops at the smaller of the fan count and the fans allocated: with dlnf 5 and 3 allocated,
    // fans 0 to 2 are written. Fan numbers in the file start at 0.
    for (int k = 0; d.fans && k < d.dlnf && k < d.fans_allocated; k++) {
        const drawing_ray_fan& f = d.fans[k];
        const fan_defaults def = k < 3 ? first_fans[k] : fan_defaults{0, 0.0, 0.0, 0.0};
        const std::string n = str(k);
        write_key_int_default(("DLNR  " + n).c_str(), f.dlnr, def.nr);
        write_key_real(("DLFP  " + n).c_str(), f.dlfp, def.fp);
        write_key_real(("DLXF  " + n).c_str(), f.dlxf, 0.0);
        write_key_real(("DLMN  " + n).c_str(), f.dlmn, def.mn);
        write_key_real(("DLMX  " + n).c_str(), f.dlmx, def.mx);
        write_key_real(("DLOS  " + n).c_str(), f.dlos, 0.0);
        // This switch is on by default, so it is the off state that gets a line; for DLAS below it
        // is the other way round.
        if (f.dlyf != 1) write_lens_line("DLYF  " + n + " Off");
        write_key_int_default(("DLWN  " + n).c_str(), f.dlwn, 1);
        write_key_int_default(("DLCF  " + n).c_str(), f.dlcf, 0);
    }
    write_key_int_default("DLCV", d.dlcv, 0);
    if (d.dlas) write_lens_line("DLAS On");
    // the switch's default is on; off is saved as such and read back by the same command
    if (d.dlhr != 1) write_lens_line("DLHR Off");
    write_key_int_default("DLPP", d.dlpp, 41);
    write_key_int_default("DLSR", d.dlsr, 175);
    write_key_int_default("DLSG", d.dlsg, 185);
    write_key_int_default("DLSB", d.dlsb, 250);
}

// Compares the real values with the shared default block instead of literals, so a change there
// also changes what is written here. The switches are tested against fixed states.
void write_spot_setup_block()
{
    const spot_setup_block& s = *lens.spot_setup_record;
    const spot_setup_block& d = spot_setup_default_values;
    write_key_real("SDAD", s.sdad, d.sdad);
    write_key_real("SDGX", s.sdgx, d.sdgx);
    write_key_real("SDGY", s.sdgy, d.sdgy);
    write_key_real("SDMS", s.sdms, d.sdms);
    write_key_real("SDTF", s.sdtf, d.sdtf);
    if (s.sdpc != 1) write_lens_line("SDPC Off");
    // The field sdaz is written under the key SDAS. States 1 and 2 have a word; any other state
    // writes no line.
    if (s.sdaz == 1) write_lens_line("SDAS Sps");
    if (s.sdaz == 2) write_lens_line("SDAS Nap");
    if (s.sdsa) write_lens_line("SDSA On");
    if (s.sdis) write_lens_line("SDIS On");
    if (s.sdde) write_lens_line("SDDE On");
}

void write_opt_conditions_block()
{
    const opt_conditions_record& o = *lens.opt_conditions;
    write_key_real("OPDF", o.opdf, 0.001);
    write_key_real("OPDS", o.opds, 1e-08);
    write_key_real("OPDM", o.opdm, 0.6158);
    write_key_real("OPDI", o.opdi, 1e-07);
    write_key_real("OPBW", o.opbw, 1000.0);
    write_key_real("OPST", o.opst, 0.01);
    write_key_real("OPCT", o.opct, 1e-06);
    write_key_real("OPAR", o.opar, 0.01);
    write_key_real("OPAT", o.opat, 0.01);
    write_key_real("OMNA", o.omna, 0.1);
    write_key_real("OMXA", o.omxa, 10000.0);
    write_key_real("OMNG", o.omng, 0.5);
    write_key_real("OMXG", o.omxg, 100.0);
    if (o.opvd) write_lens_line("OPVD On");
    if (o.opvi != 1) write_lens_line("OPVI Off");
    if (o.opac) write_lens_line("OPAC On");
    if (o.opzw) write_lens_line("OPZW On");
    if (o.opss) write_lens_line("OPSS On");
    if (o.oprv) write_lens_line("OPRV On");
    if (o.opir) write_lens_line("OPIR On");
    // The position of a key is the index under which its text is asked for: 0, 1 and 2 here, while
    // 3 is the function name further down. A null or empty text writes no line.
    static const char* const keys[] = {"OPFW", "OPPW", "OPCW"};
    for (int k = 0; k < 3; k++) {
        const char* t = call_or(lens_file_section_service.opt_condition_text, nullptr, k);
        if (t && *t) write_key_quoted(keys[k], t);
    }
    // "oprds" is taken as the default function name and gets no line; the comparison is by content
    // and case matters.
    const char* function = call_or(lens_file_section_service.opt_condition_text, nullptr, 3);
    if (function && std::strcmp(function, "oprds") != 0) write_key_quoted("OPOC", function);
}

void write_config_weight_lines()
{
    // Row 0 is not written; configurations count from 1. The smaller bound wins: maxcfg 5 with 4
    // rows writes rows 1 to 3. With no rows the bound is -1 and the loop does not run.
    const int last = std::min(lens.maxcfg, lens.config_weight_count - 1);
    for (int c = 1; c <= last; c++) {
        const config_weight_row& r = lens.config_weights[c];
        // differs has already made the choice, so the writer without a default is used.
        if (differs(r.cfwt, 1.0)) write_key_real_always(("CFWT " + str(c)).c_str(), r.cfwt);
        if (r.cfac != 1) write_lens_line("CFAC " + str(c) + " No");
    }
}

void write_image_eval_block()
{
    const image_eval_params_record& p = *lens.image_eval_params;
    write_key_real("PCSG", p.pcsg, 0.0);
    write_key_real("PCXS", p.pcxs, 0.0);
    write_key_real("PCYS", p.pcys, 0.0);
    write_key_real("PCIA", p.pcia, 0.0);
    write_key_real("PCGX", p.pcgx, 0.0);
    write_key_real("PCGY", p.pcgy, 0.0);
    write_key_real("PCBW", p.pcbw, 0.01);
    write_key_real("PCBP", p.pcbp, 0.02);
    write_key_real("PCMI", p.pcmi, 0.0);
    write_key_real("PCSP", p.pcsp, 0.0);
    write_key_real("PCBG", p.pcbg, 0.0);
    write_key_int_default("PCIP", p.pcip, 64);
    write_key_int_default("PCNB", p.pcnb, 3);
    if (p.pcen) write_lens_line("PCEN  On");
    if (p.pcis) write_lens_line("PCIS  On");
}

void write_polarization_block()
{
    const polarization_params_record& p = *lens.polarization_params;
    write_key_real("PZDP", p.pzdp, 1.0);
    write_key_real("PZER", p.pzer, 0.0);
    write_key_real("PZEA", p.pzea, 0.0);
    if (p.pzlh) write_lens_line("PZLH On");
    if (p.pzmf) write_lens_line("PZMF On");
    if (p.pzrt) write_lens_line("PZRT On");
    if (p.pzit) write_lens_line("PZIT On");
    // Unlike the four switches above, this one is on by default, so the off state is written.
    if (p.pzdi != 1) write_lens_line("PZDI Off");
}

// ---- Tolerances ----

void write_surface_tolerance_lines(int n)
{
    const tolerance_record& t = *surfaces[n].tolerances;
    const double* values = t.values;  // in the order of the names below
    static const char* const names[19] = {"SPT", "IRT", "RDT", "CCT", "THT", "DZT", "RNT",
                                          "VNT", "DCT", "DXT", "TLT", "TBT", "TCT", "CDX",
                                          "CDY", "CAA", "CAB", "CCA", "CCB"};
    // written whenever the value is nonzero (the others by their mode)
    static const bool by_value[19] = {false, false, true,  true,  false, true, false,
                                      false, false, false, false, false, true, false,
                                      false, true,  true,  false, false};
    // the y decentre item comes before the x item
    static const int order[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13, 15, 16, 17, 18};
    // Indexes 13 and 14 are swapped in this list, which puts CDY before CDX while the record keeps
    // its own layout.
    for (int k : order) {
        const uint8_t mode = t.modes[k];
        // Two rules: RDT, CCT, DZT, TCT, CAA and CAB go by their value, the others by mode 1 or 2.
        // An SPT of 0 with mode 1 is therefore written, while an RDT of 0 is not, whatever its
        // mode.
        const bool write = by_value[k] ? std::fabs(values[k]) > 1e-40 : (mode == 1 || mode == 2);
        if (!write) continue;
        // Mode 2 adds HLD to the key, also for the tolerances chosen by value.
        const std::string key = std::string(names[k]) + (mode == 2 ? " HLD" : "");
        // Written without a default, because a zero whose mode is 1 or 2 must still appear.
        write_key_real_always(key.c_str(), values[k]);
    }
}

// Writes one line per user tolerance, with the command chosen by ugt_type: 1 UDC, 2 USH, 3 UTL, 4
// UBR. Another type writes nothing. All four share the optional HLD and the surface range; the two
// tilts also end in the origin.
void write_user_tolerance_lines()
{
    for (int k = 0; user_tolerance_table && k < numugt; k++) {
        const user_tolerance_record& u = user_tolerance_table[k];
        const std::string hold = u.mode == 2 ? " HLD" : "";
        const std::string range = " " + str(u.ugt_fsn) + " " + str(u.ugt_lsn);
        // The y value comes before x here, as it does in the UDC line; z is last.
        const std::string origin =
            " " + num(u.ugt_toy) + " " + num(u.ugt_tox) + " " + num(u.ugt_toz);
        switch (u.ugt_type) {
        case 1:
            write_lens_line("UDC" + hold + range + " " + num(u.ugt_dcy) + " " + num(u.ugt_dcx));
            break;
        case 2: write_lens_line("USH" + hold + range + " " + num(u.ugt_dcz)); break;
        case 3:
            write_lens_line_long("UTL" + hold + range + " " + num(u.ugt_tla) + " " +
                                 num(u.ugt_tlb) + " " + str(u.ugt_tosn) + origin);
            break;
        case 4:
            write_lens_line_long("UBR" + hold + range + " " + num(u.ugt_tlc) + " " +
                                 str(u.ugt_tosn) + origin);
            break;
        default: break;
        }
    }
}

void write_tolerance_conditions()
{
    const tol_default_block_record& b = *lens.tol_default_block;
    write_key_real("TOTH ", b.toth, 0.01);
    static const char* const limit_keys[12] = {"TLRD", "TLSP", "TLIR", "TLCC", "TLAS", "TLET",
                                               "TLRN", "TLVN", "TLSD", "TLST", "TLCD", "TLCT"};
    static const char* const distribution_keys[12] = {"TDRD", "TDSP", "TDIR", "TDCC",
                                                      "TDAS", "TDET", "TDRN", "TDVN",
                                                      "TDSD", "TDST", "TDCD", "TDCT"};
    static const char* const distributions[] = {"UNF", "GAU", "EDP"};
    // The row number ties together the record's row, both key tables and the built-in values, so
    // all of them must keep the same order.
    for (int r = 0; r < 12; r++) {
        const tol_default_row_values& v = b.rows[r];
        bool changed = false;
        // The built-in limits depend on the lens units and on ttun, so the same stored limits may
        // count as changed in one lens and not in another. One changed limit writes all five,
        // since the line tells them apart by position.
        for (int k = 0; k < 5; k++)
            changed = changed || differs(v.limits[k], tol_builtin_value(r, k, lens.uni, lens.ttun));
        if (changed) {
            std::string line = limit_keys[r];
            for (double x : v.limits) line += " " + num(x);
            write_lens_line(line);
        }
        // Written independently of the limits, so a row can give one line, both or none. A
        // distribution number above 2 has no word in the table and is written as UNF.
        if (v.distribution != tol_builtin_rows[r].distribution)
            write_lens_line(std::string(distribution_keys[r]) + "  " +
                            distributions[v.distribution <= 2 ? v.distribution : 0]);
    }
}
