/*
 * Turns the lens in memory into the command lines that enter it again, and supplies the helpers
 * those lines pass through. write_lens_data runs the whole sequence, from the title line through
 * aperture, field, surfaces and conditions to the variables, calling section writers that use the
 * same helpers. The global text_buffer_mode decides where a finished line goes: to the lens file
 * with a carriage return, or to command_text_buffer with a semicolon. surface_lines_text takes the
 * second way for a range of surfaces. Many settings are left out when they hold a default, so the
 * defaults tested here have to agree with the ones the reader starts from.
 */
#include "lensfile/section_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "lensfile/lens_file_io.h"
#include "paraxial/first_order.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

bool text_buffer_mode = false;
lens_file_section_services lens_file_section_service;

namespace {

constexpr int line_limit = 90;  // characters of a line written whole
constexpr double degrees_per_radian = 57.29577951308232;

// Writes at most limit characters. find returns npos, which is larger than any n, when there is no
// carriage return, so ordinary text goes out in one block. A return inside the part to be written
// sends the text character by character through put_lens_char, the call that also ends a line.
void sink_text(const std::string& text, size_t limit)
{
    const size_t n = std::min(text.size(), limit);
    if (text.find('\r') >= n) {
        put_lens_text(text.data(), n);
        return;
    }
    for (size_t i = 0; i < n; i++) put_lens_char(text[i]);
}

void end_line()
{
    if (text_buffer_mode) append_text_buffer(";");
    else put_lens_char('\r');
}

// The tolerance is absolute. Around a default of 0 it drops values up to 1e-40; around a default
// such as 20 or 0.54607 neighbouring doubles lie much further apart than that, so there it amounts
// to a test for equality.
bool differs(double value, double default_value)
{
    // a value that is not finite has no text form the reader accepts; it is not written
    return std::isfinite(value) && std::fabs(value - default_value) > 1e-40;
}

// "WV" (or "WW") and as many values as keep the line under the limit, then a line for each
// of the others.
void write_list(bool weights)
{
    std::string line(weights ? "WW" : "WV");
    int count = 0;
    for (; count < lens.numw && count < max_wavelengths(); ++count) {
        const double v = weights ? wavelengths[count].weight : wavelengths[count].wavelength;
        const std::string piece = " " + lens_file_number(v);
        // The test keeps the joined line at 89 characters or fewer, so the cut in write_lens_line
        // cannot shorten a value. With values like 0.58756 a piece has 8 characters: ten make 2 +
        // 80 = 82, the eleventh would reach 90 and is written as "WV11 0.58756" by the loop below.
        if (line.size() + piece.size() >= line_limit) break;
        line += piece;
    }
    write_lens_line(line);
    for (int i = count; i < lens.numw && i < max_wavelengths(); i++) {
        if (weights) write_weight_key(i + 1, wavelengths[i].weight);
        else write_wavelength_key(i + 1, wavelengths[i].wavelength);
    }
}

}  // namespace

void lens_file_section_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, lens_file_section_service, VK_ENTRY(write_opt_sections),
                  VK_ENTRY(opt_condition_text));
}

void write_opt_sections_hook() { call_if(lens_file_section_service.write_opt_sections); }

std::string lens_file_number(double value) { return format_real(value, 2, 0); }

std::string lens_file_focal_text(double focal)
{
    const double a = std::fabs(focal);
    char text[40];
    // A focal length of 0 fails the range test too and prints the same "0". 123456.0 comes out as
    // "1.2346e+05".
    std::snprintf(text, sizeof text, "%.5g",
                  std::isfinite(focal) && a >= 1e-300 && a <= 1e300 ? focal : 0.0);
    return text;
}

std::string lens_file_quoted(const char* text)
{
    std::string out = "\"";
    // A null pointer is taken as an empty text and gives a pair of quotes.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "\"";
}

void append_text_buffer(const std::string& text) { command_text_buffer += text; }

void write_lens_line(const std::string& text)
{
    if (text_buffer_mode) {
        append_text_buffer(text);
        append_text_buffer(";");
        return;
    }
    sink_text(text, line_limit);
    put_lens_char('\r');
}

void write_lens_line_long(const std::string& text)
{
    if (text_buffer_mode) {
        append_text_buffer(text);
        append_text_buffer(";");
        return;
    }
    sink_text(text, text.size());
    put_lens_char('\r');
}

void write_key_real(const char* keyword, double value, double default_value)
{
    if (!differs(value, default_value)) return;
    write_lens_line(std::string(keyword) + " " + lens_file_number(value));
}

void write_key_real_always(const char* keyword, double value)
{
    write_lens_line(std::string(keyword) + "  " + lens_file_number(value));
}

void write_key_int(const char* keyword, long long n)
{
    write_lens_line(std::string(keyword) + " " + std::to_string(n));
}

void write_key_int_default(const char* keyword, long long n, long long default_value)
{
    if (n != default_value) write_key_int(keyword, n);
}

void write_key_quoted(const char* keyword, const char* text)
{
    write_lens_line_long(std::string(keyword) + " " + lens_file_quoted(text));
}

void write_wavelength_key(int n, double value)
{
    write_lens_line("WV" + std::to_string(n) + " " + lens_file_number(value));
}

void write_weight_key(int n, double value)
{
    write_lens_line("WW" + std::to_string(n) + " " + lens_file_number(value));
}

// Most settings get a line only when they differ from the value tested here, so a changed default
// has to be changed in the reader as well. The wavelength and weight lists at the end are written
// in any case.
void write_general_conditions()
{
    const lens_globals& g = lens;
    if (g.afo) write_lens_line("AFO 1");
    if (g.callback != 0) write_key_int("CBK", g.callback);
    if (g.amo == 2) write_lens_line("AMO UNC ");
    if (g.amo == 1) write_lens_line("AMO ANG ");
    if (g.wrsp == 0) write_lens_line("WRSP Inf");
    else if (g.wrsp != 1) write_lens_line("WRSP Lsf");
    if (g.opdw != 1) write_lens_line("OPDW Off");
    if (g.apck != 1) write_lens_line("APCK Off");
    if (g.epxy) write_lens_line("EPXY On");
    if (g.cslv) write_lens_line("CSLV On");
    if (g.nolc) write_lens_line("NOLC On");
    if (g.gprt) write_lens_line("GPRT On");
    if (g.grck) write_lens_line("GRCK On");
    // Indexed by raim. The null entry at 1 means that this setting gets no line, and the range
    // test below gives the same result for a value outside the table.
    static const char* const aim_words[] = {"RAIM Enp", nullptr,    "RAIM Rrr",
                                            "RAIM Wrm", "RAIM Xrm", "RAIM Tel"};
    if (g.raim >= 0 && g.raim <= 5 && aim_words[g.raim]) write_lens_line(aim_words[g.raim]);
    if (g.htnu) write_lens_line("HTNU On");
    if (g.zrxr) write_lens_line("ZRXR On");
    write_key_real("TWL", g.twl, 0.54607);
    if (g.txyc != 1) write_lens_line("TXYC Off");
    if (g.ttun == 1) write_lens_line("TTUN Rad");
    if (g.ttun == 2) write_lens_line("TTUN Min");
    if (g.ttun == 3) write_lens_line("TTUN Sec");
    if (g.fanr != 21) write_key_int("FANR", g.fanr);
    write_key_real("SASD", g.sasd, 0.0);
    write_key_real("XABA", g.xaba, 90.0);
    if (g.syms == 1) write_lens_line("SYMS Sym");
    if (g.syms == 2) write_lens_line("SYMS Asy");
    if (g.evza) write_lens_line("EVZA Rnv");
    write_list(false);
    write_list(true);
}

void write_lens_data()
{
    const output_switch_scope quiet(0);
    // surface_lines_text turns this global on, so file mode is set here and not assumed.
    text_buffer_mode = false;
    const configuration_one_visit base;  // the file holds configuration 1 and the items

    // Computed after the configuration visit has begun, so that the focal length belongs to the
    // configuration whose lines follow. A lens with afo set gets 0.
    first_order_record fo{};
    first_order_data(0, 0, &fo);
    const double focal = lens.afo ? 0.0 : fo.v[0];
    // The long form is needed because the focal length and the surface count stand after the
    // title; a cut at 90 characters would lose them when the title is long.
    write_lens_line_long("LEN NEW " + lens_file_quoted(lens.lens_title) + " " +
                         lens_file_focal_text(focal) + " " + std::to_string(lens.imsnbr));

    // The aperture line is always written, 0 included: a lens read without one gets the new
    // lens's aperture (EBR 1), so leaving out a 0 would change the lens at the next read.
    // An image-space aperture that did not give the entrance beam (one the image index cannot
    // reach, or a lens whose update stops) leaves the beam as it was; the beam's own line comes
    // first then, and the aperture's line takes over from it.
    if ((lens.apspec == aperture_spec::puk || lens.apspec == aperture_spec::nap ||
         lens.apspec == aperture_spec::fno) &&
        !entrance_beam_from_image_aperture())
        write_key_real_always("EBR", lens.ebr);
    // With fno as the specification, ebr 5 and fno 4, a beam that did not come from the aperture
    // gives "EBR  5.0" and then "FNO  4.0"; otherwise the second line stands alone.
    switch (lens.apspec) {
    case aperture_spec::nao: write_key_real_always("NAO", lens.nao); break;
    case aperture_spec::puk: write_key_real_always("PUK", lens.puk); break;
    case aperture_spec::nap: write_key_real_always("NAP", lens.nap); break;
    case aperture_spec::fno: write_key_real_always("FNO", lens.fno); break;
    default: write_key_real_always("EBR", lens.ebr); break;
    }
    switch (lens.fldspec) {
    // The angle is held in radians and written in degrees: 0.1 becomes 5.7295779513082.
    case field_spec::ang: write_key_real("ANG ", lens.ang * degrees_per_radian, 0.0); break;
    case field_spec::gih: write_key_real("GIH ", lens.gih, 0.0); break;
    default: write_key_real("OBH ", lens.obh, 0.0); break;
    }
    write_key_real("TEM ", lens.tem, 20.0);
    write_key_real("PRE ", lens.pre, 1.0);
    write_key_quoted("DES ", lens.designer_name);
    write_key_real("UNI ", lens.uni, 0.0);
    if (lens.gcs != 1) write_key_int("GCS ", lens.gcs);
    write_element_drawing_defaults();
    for (int k = 1; k <= 10; k++) {
        // Empty notes are skipped without renumbering, so a lone third note is still written as
        // SNO3.
        if (lens.system_notes[k - 1][0] == '\0') continue;
        const std::string key = "SNO" + std::to_string(k);
        write_key_quoted(key.c_str(), lens.system_notes[k - 1]);
    }
    // Surface 0 has no NXT in the file; from surface 1 on, NXT steps to the next surface, so the
    // surfaces must go out in rising order without a gap.
    write_surface_lines(0, "// SRF 0");
    for (int s = 1; s <= lens.imsnbr; s++) {
        const std::string first = "NXT  // SRF " + std::to_string(s);
        write_surface_lines(s, first.c_str());
    }
    write_general_conditions();
    write_key_int("END ", lens.imsnbr);
    write_config_section();
    {
        // The guard object lives inside these braces, so that it covers the user tolerance lines
        // and not the sections before and after them.
        const lens_picture_hash_skip tolerances;
        write_user_tolerance_lines();
    }

    // When no checksum section is selected the selection stays untouched. Otherwise the condition
    // blocks must stay between this switch and the one back to lens.
    const bool selecting = lens_file_checksums.section != checksum_section_kind::none;
    if (selecting) lens_file_checksums.section = checksum_section_kind::conditions;
    if (lens.drawing_conditions) write_drawing_conditions_block();
    if (lens.spot_setup_record) write_spot_setup_block();
    if (lens.opt_conditions) write_opt_conditions_block();
    if (lens.config_weights) write_config_weight_lines();
    if (lens.image_eval_params) write_image_eval_block();
    if (lens.polarization_params) write_polarization_block();
    if (lens.tol_default_block) {
        const lens_picture_hash_skip tolerances;
        write_tolerance_conditions();
    }
    // Sets lens outright, not a saved earlier value, so that the variable section below is written
    // under the lens kind.
    if (selecting) lens_file_checksums.section = checksum_section_kind::lens;

    {
        const lens_picture_hash_skip variables;
        write_variable_section();
    }
}

std::string surface_lines_text(int first, int last)
{
    command_text_buffer.clear();
    text_buffer_mode = true;
    // The range is clipped to surfaces 0 to imsnbr, and a range with nothing in it returns an
    // empty text. Unlike in the file, surface 0 starts with NXT here too.
    for (int s = first; s <= last && s <= lens.imsnbr; s++)
        if (s >= 0) write_surface_lines(s, "NXT");
    std::string text = command_text_buffer;
    return text;
}

void write_line_start(const std::string& text)
{
    // The limit applies to this piece alone, so a line assembled from several pieces can grow
    // beyond 90 characters.
    if (text_buffer_mode) append_text_buffer(text);
    else sink_text(text, line_limit);
}

void write_value_piece(double value) { write_line_start(lens_file_number(value) + " "); }

void write_line_end() { end_line(); }
