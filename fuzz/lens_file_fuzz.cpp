// Fuzz target: the native lens file. The input is read as a lens file; a lens that reads is
// saved and the saved file read back: the lens it gives must be the saved lens, to the
// precision the file's numbers carry (a line left out or read as something else is caught
// here). That lens saved and read once more must save as the same lines, word for word, so a
// file the program wrote is a fixed point of open and save. Its numbers may move in their last
// printed digit: a radius is read as the curvature 1/R and written as 1/cv, and 13 decimals of a
// radius of some hundreds are no more digits than a double holds, so 1/(1/R) may round the
// other way.
#include "fuzz/program_setup.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "lensfile/lens_reader.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string file_text(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A curvature or thickness that a solve or pickup gives (the file holds the rule, not the value).
bool derived_curvature(const surface_record& s)
{
    return s.cvtyp != curvature_kind::none && s.cvtyp != curvature_kind::element_bound;
}
bool derived_thickness(const surface_record& s)
{
    return s.thtyp != thickness_kind::none && s.thtyp != thickness_kind::element_bound;
}
// The members of a non-sequential group are placed by their own decentres and tilts, without
// thickness: what their thickness field holds is no lens data, the writer leaves it out and the
// listing shows 0.
bool thickness_unused(const surface_record& s)
{
    return s.grptype == group_kind::nonsequential && s.grpcode == group_position::member;
}

// A given value as the file carries it: one that is not finite has no text form, the writer
// leaves it out and the reader gives the default, 0 (a solve removed after it failed keeps its
// NaN as a given thickness).
double given(double value) { return std::isfinite(value) ? value : 0.0; }

// What a save must keep of the lens, brought up to date first so that solves and the other
// derived values are computed on both sides alike: the update's result, the aperture and field
// kinds with the value each is given by, the wavelength count and the surfaces' curvature,
// conic and thickness (0 where unused). A lens whose update fails (a beam of radius 0 at the
// stop) has no values for its solves and pickups past where the update stopped: those count as
// NaN on both sides. A solved or picked-up value is marked as derived, and the lens's length
// (its largest given thickness between object and image) kept for them.
struct lens_picture {
    std::vector<double> values;
    std::vector<bool> derived;
    double length = 0.0;
    void add(double v, bool d)
    {
        values.push_back(v);
        derived.push_back(d);
    }
};

lens_picture lens_values()
{
    const int update = lens_update(nullptr);
    const double apertures[] = {lens.ebr, lens.nao, lens.puk, lens.nap, lens.fno};
    const double fields[] = {lens.obh, lens.ang, lens.gih};
    lens_picture p;
    for (const double v :
         {double(lens.apspec), lens.apspec < std::size(apertures) ? apertures[lens.apspec] : 0.0,
          double(lens.fldspec), lens.fldspec < std::size(fields) ? fields[lens.fldspec] : 0.0,
          double(lens.numw), double(lens.imsnbr), double(update)})
        p.add(v, false);
    for (int s = 0; s <= lens.imsnbr; ++s) {
        const surface_record& r = surfaces[s];
        const bool cv_derived = derived_curvature(r), th_derived = derived_thickness(r);
        p.add(!cv_derived ? given(r.cv) : update != 0 ? std::nan("") : r.cv, cv_derived);
        p.add(given(r.cc), false);
        if (thickness_unused(r)) p.add(0.0, false);
        else p.add(!th_derived ? given(r.th) : update != 0 ? std::nan("") : r.th, th_derived);
        if (s > 0 && s < lens.imsnbr && !th_derived && !thickness_unused(r))
            p.length = std::fmax(p.length, std::fabs(given(r.th)));
    }
    return p;
}

// Equal to the precision of the file's numbers (NaN equals NaN, an infinity itself: a solve
// whose sag overflows gives the same infinite thickness on both sides, and inf - inf is NaN):
// 11 significant digits in the exponent form, and 13 decimals in the fixed form from 1e-5 up,
// which are 8 significant digits at its low end (an angle of 4.57e-5 degrees keeps 9). The
// writer leaves out a value within 1e-40 of its default (a thickness of 1e-82 left by a solve
// is written as none, so read as 0): within that much of each other two values are the same.
// A derived value moves with the given values it is computed from, which the file carries to
// their last printed digit: a solve behind thicknesses of 1e21 is the difference of numbers
// of that size, so it is held to 1e-8 of the lens's length.
bool same_values(const lens_picture& a, const lens_picture& b)
{
    if (a.values.size() != b.values.size() || a.derived != b.derived) return false;
    const double length = std::fmax(a.length, b.length);
    for (size_t i = 0; i < a.values.size(); ++i) {
        const double x = a.values[i], y = b.values[i];
        if (x == y || (std::isnan(x) && std::isnan(y))) continue;
        const double slack = a.derived[i] ? 1e-8 * length : 0.0;
        if (!(std::fabs(x - y) <= 1e-8 * std::fmax(std::fabs(x), std::fabs(y)) + slack + 1e-40))
            return false;
    }
    return true;
}

// The lines of a lens file without its first (the checksums cover the text, so they follow any
// digit that moved), each split into words.
std::vector<std::vector<std::string>> file_words(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line, '\r');
    while (std::getline(in, line, '\r')) {
        std::istringstream words(line);
        lines.emplace_back();
        for (std::string w; words >> w;) lines.back().push_back(w);
    }
    return lines;
}

// A word as a number with the unit of its last printed digit; false when it is no number.
bool printed_number(const std::string& w, double& value, double& unit)
{
    char* end = nullptr;
    value = std::strtod(w.c_str(), &end);
    if (w.empty() || end != w.c_str() + w.size() || !std::isfinite(value)) return false;
    const size_t e = w.find_first_of("eE"), dot = w.find('.');
    const size_t mantissa_end = e == std::string::npos ? w.size() : e;
    const int decimals =
        dot == std::string::npos || dot > mantissa_end ? 0 : int(mantissa_end - dot - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(w.c_str() + e + 1);
    unit = std::pow(10.0, exponent - decimals);
    return true;
}

// The focal length on a LEN NEW line (the word before the surface count): a first-order result
// written for the reader's information, not lens data. Near zero power it moves by any amount
// when a radius moves in its last printed digit.
bool is_focal_word(const std::vector<std::string>& line, size_t k)
{
    return line.size() >= 4 && line[0] == "LEN" && line[1] == "NEW" && k + 2 == line.size();
}

// Word for word the same, numbers within two units of their last printed digit (the focal
// length of the LEN NEW line aside).
bool same_lines(const std::string& a, const std::string& b)
{
    const auto la = file_words(a), lb = file_words(b);
    if (la.size() != lb.size()) return false;
    for (size_t i = 0; i < la.size(); ++i) {
        if (la[i].size() != lb[i].size()) return false;
        for (size_t k = 0; k < la[i].size(); ++k) {
            if (la[i][k] == lb[i][k] || is_focal_word(la[i], k)) continue;
            double x = 0, ux = 0, y = 0, uy = 0;
            if (!printed_number(la[i][k], x, ux) || !printed_number(lb[i][k], y, uy)) return false;
            if (ux != uy || !(std::fabs(x - y) <= 2.0 * ux)) return false;
        }
    }
    return true;
}

// Keeps the files of a run that found a fault (in VK_FUZZ_KEEP, or lens_file_trap in the
// working folder): a fault that depends on what earlier inputs left behind shows in them even
// when the input alone does not repeat it.
[[noreturn]] void trap(const std::vector<std::filesystem::path>& files)
{
    const char* keep = std::getenv("VK_FUZZ_KEEP");
    const std::filesystem::path folder = keep && *keep ? keep : "lens_file_trap";
    std::error_code e;
    std::filesystem::create_directories(folder, e);
    for (const auto& f : files)
        std::filesystem::copy_file(f, folder / f.filename(),
                                   std::filesystem::copy_options::overwrite_existing, e);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzz::program_ready()) __builtin_trap();
    const std::filesystem::path folder = fuzz::scratch() / "lens";
    const auto input = folder / "input.len", first = folder / "first.len",
               second = folder / "second.len", third = folder / "third.len";
    fuzz::write_file(input, data, size);
    if (read_lens_file_named(input.c_str(), nullptr) != 0) return 0;
    if (write_lens_file_named(first.c_str(), nullptr) != 0) return 0;
    const lens_picture saved = lens_values();
    const std::vector<std::filesystem::path> files = {input, first, second, third};
    // the program's own file must read, and read as the lens it saved
    if (read_lens_file_named(first.c_str(), nullptr) != 0) trap(files);
    if (!same_values(saved, lens_values())) trap(files);
    if (write_lens_file_named(second.c_str(), nullptr) != 0) return 0;
    if (read_lens_file_named(second.c_str(), nullptr) != 0) trap(files);
    if (write_lens_file_named(third.c_str(), nullptr) != 0) return 0;
    if (!same_lines(file_text(second), file_text(third))) trap(files);
    return 0;
}
