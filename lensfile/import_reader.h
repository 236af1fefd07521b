// What the import readers share: the lines of the file, the import session that keeps the
// first failure and the skipped keywords, strict reading of words and numbers, and the lens
// changes that several formats make (surfaces, glasses, titles, wavelengths, the aperture
// and field conversions after the lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct import_line {
    int number = 0;
    std::string text;
};

// A word of a line; quoted is set when it stood in quotes (its text without them).
struct import_word {
    std::string text;
    bool quoted = false;
};

// What the summary after an import reports, one line for each kind and text (the lines
// where it happened listed together).
namespace import_remark_kind {
enum : int {
    skipped_line,     // a line that could not be read (text: why)
    unknown_keyword,  // a keyword the format reader does not know (text: the keyword)
    unused_value,     // a keyword or value that was read but is not taken (text: what)
    model_glass,      // a glass replaced by a model of the file's index data (text: name, model)
    missing_glass,    // a glass found nowhere, the surface keeps air (text: name)
};
}
struct import_remark {
    int kind = 0;
    std::string text;
    int line = 0;
};

struct import_model {
    std::string name;
    double index = 0.0, dispersion = 0.0;
};

// One import: the file, the line being read, the failure and what the summary reports.
struct import_session {
    std::string file;
    int line = 0;
    bool failed = false;  // the file is not imported
    // A failure of a line skips that line and the import goes on (formats read line by line).
    bool skip_lines = false;
    bool line_failed = false;
    std::string line_reason;
    int known = 0;     // lines of known keywords
    int surfaces = 0;  // lines that made a surface
    int skipped = 0;
    std::vector<import_remark> remarks;
    std::vector<import_model> models;  // the model glasses made, by the names they got
    // The file's last line has no line end (the text stops inside it).
    bool last_line_open = false;
    // What shows that the file may be cut short or edited although every line was read
    // (empty: nothing); the first reason found is kept.
    std::string cut;
    void cut_short(const std::string& why)
    {
        if (cut.empty()) cut = why;
    }
    // The current line fails: skipped when skip_lines is set, else the import fails (only the
    // first failure is kept; the message naming the file, the line and `what` goes into
    // message_buffer).
    void fail(const std::string& what);
    // The import fails whatever the format.
    void fail_file(const std::string& what);
    void unknown_keyword(const std::string& word);
    void remark(int kind, const std::string& text);
    // Ends the current line: a failed line is noted as skipped. False when the import ended.
    bool line_done();
    // Whether the current line has not failed (and the import goes on).
    bool line_ok() const { return !failed && !line_failed; }
};
// The session of the running import (null outside an import).
extern import_session* import_now;
bool import_fail(const std::string& what);  // fails import_now's line; always false
// Notes a kind of import_remark for the summary at the current line.
void import_remark_now(int kind, const std::string& text);
// The lines of an import: the bytes as UTF-8 text (UTF-16 either way round with or without
// its byte-order mark, UTF-8, or Latin-1; `encoding` names the one found), false for bytes
// that are no text; the text cut into lines at LF, CR LF and CR (a last line without its
// line end is a line).
bool import_decode_text(const std::string& bytes, std::string& text, std::string& encoding);
std::vector<std::string> import_text_lines(const std::string& text);
// Notes in import_now that the file may be cut short when its last line has no line end.
void import_check_last_line(const std::vector<import_line>& lines);
// Makes the line the current one and, when the preference Debug is on, prints it.
void import_echo(const import_line& line);

// Aperture kinds that only live between the lines and the conversions after them.
namespace import_aperture {
enum : uint8_t { pupil_diameter = 5, f_number = 6, floating = 7 };
}
// Field kind of a given paraxial image height, converted after the lines.
constexpr uint8_t import_field_image_height = 3;

// Pending values of the conversions (set by the keyword handlers).
extern double import_f_number;
// The aperture given as a pupil diameter or an f-number (both above 0, else the import fails).
void import_set_pupil_diameter(double diameter);
void import_set_f_number(double f_number);
extern double import_image_height;

// Splits a line into words at blanks and tabs (and commas when `commas`); a text in double
// quotes (or single quotes when `single`) is one word. A quote that is not closed fails the
// import and gives false.
bool import_split(const std::string& line, std::vector<import_word>& out, bool commas, bool single);

// A whole decimal number, finite, nothing after it.
bool import_parse_real(const std::string& text, double& out);
bool import_parse_int(const std::string& text, long& out);

// The arguments of a keyword line (the words after the keyword). real and integer fail the
// import when the word is missing or no number; the opt forms leave v when it is missing.
struct import_args {
    const std::vector<import_word>* words = nullptr;
    size_t first = 1;
    int count() const;
    bool present(int i) const { return i < count(); }
    const std::string& text(int i) const;
    bool is_number(int i) const;
    bool real(int i, double& v) const;
    bool integer(int i, long& v) const;
    bool real_opt(int i, double& v) const;
    bool integer_opt(int i, long& v) const;
    // Fails the import with "too few values" when fewer than n arguments are given.
    bool need(int n) const;
    // All arguments from i on as numbers (at least one).
    bool reals(int i, std::vector<double>& out) const;
};
// Values the lens has no place for (field points off the y axis, vignetting factors): the
// summary names the keyword when any of its numbers is not 0.
void import_remark_values(const import_args& a);

// Makes surface n current (the lens grows to it); fails the import for n outside
// 0..Max_surfaces.
bool import_surface(int n);
// Curvature of a radius (0 for 0); fails when the curvature is not finite.
bool import_curvature(double radius, double& cv);
bool import_plain_curvature(int s, double cv);
bool import_plain_thickness(int s, double th);
bool import_finite(double v);
// Runs an own lens-entry line (built by the readers from numbers and fixed words only; a
// name from the file never becomes command text), the running command's arguments kept.
int import_own_line(const std::string& line);
// Looks the name up (upper case, cut or padded to 10 characters) in the loaded catalogs;
// when found, surface s gets it as a catalog glass. Whether it was found.
bool import_catalog_glass(int s, const std::string& name);
// The catalog name of a glass name of a file (10 characters, padded): a maker's suffix
// ("N-SK16_SCHOTT", "SLAL8_OHARA") is looked up in that maker's catalogs, also with the
// hyphen after the series letter; a name without one as it is, then with "O_" and "H_".
bool import_find_glass(const std::string& word, std::string& found);
// Surface s gets the glass import_find_glass finds; whether it found one.
bool import_catalog_glass_any(int s, const std::string& name);
void import_mirror(int s);
// The aspheric coefficient of r^order (even, 2 to import_asphere_order_max) of surface s: the
// plain asphere for r^4 to r^10, else an even-radial one that keeps the coefficients given.
constexpr int import_asphere_order_max = 18;
void import_asphere_coef(int s, int order, double coefficient);
// A glass given by its indices at the lens wavelengths, under a name of its own.
bool import_index_glass(int s, const std::string& name, const std::vector<double>& indices);
// A model glass of a foreign file's nd and Vd (of the d, F and C lines), made for the lens's
// own wavelengths: its index at wavelength 1 and its V-number over wavelengths 2 and 3 from the
// two-term dispersion through nd and nF - nC (a table of that dispersion's indices at the
// lens's wavelengths when they give no V-number); note (when given) gets the words that say so.
// A second model of the same name with other values in the file gets the name with "_2"
// (then "_3" ...) at its end.
bool import_model_glass(int s, const std::string& name, double index, double dispersion,
                        std::string* note = nullptr);
// A glass given by a table of indices at wavelengths (micrometres) of its own, which the lens
// interpolates at its wavelengths.
bool import_table_glass(int s, const std::string& name, const std::vector<double>& um,
                        const std::vector<double>& indices);
// The lens title (at most 32 characters, else 29 and "..."), the lid, and note 1 (80).
void import_title(const std::string& text, bool note);
void import_note(int n, const std::string& text);  // n 1..10
void import_surface_note(int s, const std::string& text);
// Wavelengths in micrometres (the weights of new rows 1.0 unless a weight is kept); fails
// for more than Max_wavelengths or a value not above 0.
bool import_wavelengths(const std::vector<double>& um);
bool import_weights(const std::vector<double>& weights);
// Row p (1-based) first, then the shortest of the rest, then the longest of the rest.
bool import_wavelength_reorder(int p);
void import_stop(int s);

// The conversions after the lines of .zmx, .seq and the keyword format, by the aperture and
// field kinds the lines left (the lens itself holds a beam radius and an object height
// while it is completed, as the update knows no import kinds).
void convert_import_aperture(int kind);
void convert_import_field(int kind);

// The readers: each works on the lines of the file inside the frame (the lens is new, lens
// entry is open at surface 0); a failure goes through import_now.
void read_zmx_lines(const std::vector<import_line>& lines);
void read_seq_lines(const std::vector<import_line>& lines);
void read_keyword_lines(const std::vector<import_line>& lines);
void read_len_lines(const std::vector<import_line>& lines, bool lns);
void read_dat_lines(const std::vector<import_line>& lines);
// The end of a .len, .lns or .dat import (stop, coordinate returns, wavelengths, aperture).
struct len_import_state {
    double a = 0.0, b = 0.0, c = 0.0, defocus = 0.0;
    bool ray = false;
    double p = 0.0, q = 0.0;
};
void finish_len_import(const len_import_state& st);
// The image surface note "Sigma defocus = ..." and the cleared checks of the stop and image.
void len_import_end_lines(const len_import_state& st);
// The glass of surface s by the .len/.dat naming rules; the indices when no catalog holds it.
void len_import_glass(int s, std::string name, const std::vector<double>& indices);
// The ray-set field points of an import, replacing those the lens had: one per value of y
// (and x, a missing value being 0; x empty: no x coordinates), each the fraction of the full
// field `full` (angles in degrees: the fraction of its tangent). False (the line failed) when
// the tables have no room.
bool import_field_points(const std::vector<double>& y, const std::vector<double>& x, bool angles,
                         double full);
// Field points from the field values (one list for .lns and .dat, two for .len: the first
// and second coordinates).
bool len_import_fields(const len_import_state& st, const std::vector<double>& values,
                       const std::vector<double>& second);

// The text of a line after its first word, without the blanks around it and without one
// pair of enclosing double quotes.
std::string import_rest_text(const std::string& line);
std::string import_upper(std::string s);
// A keyword of a format: its word and the command number its handler switches on (0: taken
// and ignored).
struct import_keyword {
    const char* word;
    int command;
};
// The command of a word in a table (case ignored); -1 when the table has none.
int import_keyword_find(const import_keyword* table, size_t count, const std::string& word);
// Runs finish_len_import with the state the last .len, .lns or .dat reader left.
void len_import_finish_now();

// Glass names and codes of the formats: the catalog name a ".seq" glass word stands for
// ("NBK7_SCHOTT" is N-BK7), the index and dispersion of a ".seq" glass code (517.642 and
// 517642 are 1.517 and 64.2), and the name a ".len" or ".dat" glass is looked up by.
std::string seq_glass_name(const std::string& word);
bool seq_glass_code(const std::string& word, double& index, double& dispersion);
std::string len_glass_name(std::string name);
