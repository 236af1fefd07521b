// The lines of one surface: medium, group entry and membership, curvature, thickness,
// aperture, conic and aspheric data, then the special-data records, the element drawing
// record, the surface flags and the tolerances.
#include <cmath>
#include <cstring>

#include "lens/glass_dispersion.h"
#include "lens/lens_data.h"
#include "lens/media_used_glass.h"
#include "lens/update.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/section_writer.h"
#include "numeric/checked_number.h"

namespace {

// Joins keyword and number with nothing between them, so "ASA" and 4 give "ASA4".
std::string key_number(const char* key, long long n) { return key + std::to_string(n); }

// Reads 0.0 for a null record, a null array or an index outside 0 to user_count - 1. Callers can
// therefore ask for a fixed coefficient, such as number 5, without first checking how many the
// surface has.
double user_coef(const asphere_record* a, int i)
{
    return (a && a->user && i >= 0 && i < a->user_count) ? a->user[i] : 0.0;
}

// Finds the highest order N whose full triangle of (N + 1)(N + 2) / 2 terms fits in t terms, by
// solving that quadratic for N and rounding down. With t = 6 the root is sqrt(49) = 7 and the
// result 2; with t = 5 it is sqrt(41), about 6.4, and the result 1. Fewer than one term counts as
// order 0.
int triangular_order(int t)
{
    if (t < 1) return 0;
    return static_cast<int>(std::floor((std::sqrt(8.0 * (t - 1) + 9.0) - 3.0) / 2.0));
}

// Surfaces arrive as absolute numbers and are written as offsets from n: on surface 7 a pickup
// from surface 5 is written as -2.
void write_pickup_line(const char* keyword, int first, int second, double value, int n)
{
    std::string line = std::string("PK ") + keyword + " " + std::to_string(first - n);
    // Zero means that there is no second surface. The test is on the absolute number, before n is
    // taken off, so a second surface equal to n is still written, as offset 0.
    if (second != 0) line += " " + std::to_string(second - n);
    write_lens_line(line + " " + lens_file_number(value));
}

void write_solve_line(const char* keyword, double value)
{
    write_lens_line(std::string(keyword) + " " + lens_file_number(value));
}

// The model-glass definition the surface names: "WV" lines of its wavelengths, then the
// definition line. -1 when the used-glass table holds no definition of that name.
int write_model_glass_lines(int n)
{
    const surface_record& s = surfaces[n];
    // The index is held below both the count and the size of the vector, so a count that runs
    // ahead of the table cannot read past its end.
    for (int r = 0; r < used_glass_count && r < static_cast<int>(used_glasses.size()); r++) {
        const used_glass_record& g = used_glasses[r];
        // Only definitions of formula kind 5 qualify, and names are compared over at most 11
        // characters. The first match in the table is used.
        if (g.formula_kind != 5 || std::strncmp(g.name, s.glass_name, 11) != 0) continue;
        // The wavelength list ends at the first entry that is not positive, or at
        // max_wavelengths() when it is full. A missing array counts as empty.
        int count = 0;
        while (count < max_wavelengths() && g.definition.wavelengths &&
               g.definition.wavelengths[count] > 0.0)
            ++count;
        std::string line = "WV";
        int listed = 0;
        // The WV line is kept under 90 characters. Wavelengths that no longer fit follow one by
        // one under their own numbers, counted from 1: if 8 fit on the line, the next is written
        // as number 9.
        for (; listed < count; listed++) {
            const std::string piece = " " + lens_file_number(g.definition.wavelengths[listed]);
            if (line.size() + piece.size() >= 90) break;
            line += piece;
        }
        write_lens_line(line);
        for (int i = listed; i < count; i++)
            write_wavelength_key(i + 1, g.definition.wavelengths[i]);
        const bool model =
            s.gltyp == medium_kind::model_glass || s.gltyp == medium_kind::element_model_glass;
        // a name that reads as a number would be taken for the model switch: the switch 0
        // (no model) goes before it
        std::string name = s.glass_name;
        // The trimmed copy serves only the test for a number below; the line itself carries
        // glass_name as stored. For a name of blanks only, the search gives npos, npos + 1 wraps
        // to 0, and the whole copy is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        const char* key = model ? "GLA MOD " : decimal_number_text(name) ? "GLA 0 " : "GLA ";
        write_line_start(key + std::string(s.glass_name) + " ");
        double entry[2];
        // The short form of two entry values is used only for a model glass with exactly two
        // wavelengths whose entry values can be worked out. The array entry has no initial values,
        // so it may be read only after that call has succeeded.
        if (model && count == 2 && model_glass_entry_values(r, entry)) {
            write_value_piece(entry[0]);
            write_value_piece(entry[1]);
        } else {
            // Otherwise one value is written for each wavelength counted above, in the same order,
            // so that values and wavelengths pair up by position.
            for (int i = 0; i < count && g.definition.values; i++)
                write_value_piece(g.definition.values[i]);
        }
        write_line_end();
        return r;
    }
    return -1;
}

// A glass that is not in the used-glass table gives 0.0, which then serves as the reference in
// write_medium_lines.
double catalog_tce(const char* name)
{
    const int r = used_catalog_glass_find(name);
    return (r >= 0 && r < static_cast<int>(used_glasses.size())) ? used_glasses[r].TCE : 0.0;
}

void write_medium_lines(int n)
{
    const surface_record& s = surfaces[n];
    // Each case writes the medium and may set the reference expansion that goes with it. The TCE
    // line after the switch is written only when the surface's own expansion differs from that
    // reference.
    bool has_reference = true;
    double reference = 0.0;
    switch (s.gltyp) {
    case medium_kind::table_glass:
    case medium_kind::model_glass:
    case medium_kind::table_glass_matched:
    case medium_kind::element_model_glass:
        // With no definition of that name in the table the surface is written as air, so that it
        // still has a medium line. The reference stays 0.0 in both outcomes.
        if (write_model_glass_lines(n) < 0) write_lens_line("AIR ");
        break;
    case medium_kind::air:
        write_lens_line("AIR ");
        // Air has the reference 236.0 on each surface but the object, where it is 0.0. An object
        // surface in air with 236.0 therefore does get a TCE line.
        reference = n == 0 ? 0.0 : 236.0;
        break;
    case medium_kind::element_air:
        write_lens_line("AIF ");
        reference = n == 0 ? 0.0 : 236.0;
        break;
    case medium_kind::catalog_glass:
    case medium_kind::element_catalog_glass:
        write_lens_line(std::string(s.gltyp == medium_kind::catalog_glass ? "GLA " : "GLF ") +
                        s.glass_name);
        reference = catalog_tce(s.glass_name);
        break;
    case medium_kind::mirror:
        // The 11 bytes compared are the ten letters and the closing null, so a longer name that
        // merely begins with REFL_HATCH is written as a plain RFL.
        write_lens_line(std::memcmp(s.glass_name, "REFL_HATCH", 11) == 0 ? "RFH " : "RFL ");
        // A mirror is compared with the expansion of the surface before it; surface 0 has none
        // before it and uses 0.0.
        reference = n > 0 ? surfaces[n - 1].tce : 0.0;
        break;
    case medium_kind::pickup:
        // The glass pickup too is written as an offset from n, while the reference below needs the
        // absolute number, checked first because the source may not be a valid surface.
        write_key_int("PK  GLA ", s.glpksn - n);
        reference = surface_index_valid(s.glpksn) ? surfaces[s.glpksn].tce : 0.0;
        break;
    default:
        // no reference value: the expansion is always written, so it is kept
        has_reference = false;
        break;
    }
    // The comparison is exact, with no tolerance: the smallest difference from the reference is
    // written.
    if (!has_reference || s.tce != reference) write_key_real_always("TCE", s.tce);
    if (s.itn) {
        write_line_start("TN5 ");
        for (int w = 0; w < lens.numw; w++) write_value_piece(s.itn[w]);
        write_line_end();
    }
    // A picked-up medium writes none of its birefringence data, even when the surface holds a
    // record.
    if (s.birefringence && s.gltyp != medium_kind::pickup) {
        const birefringence_record& b = *s.birefringence;
        // Kind 2 is written by name alone, kind 0 with one value for each lens wavelength. Other
        // kinds get no GLE line, yet the CAK, CAL, CAM and BRY lines below still apply to them.
        if (b.kind == 2) {
            write_lens_line(std::string("GLE ") + b.name);
        } else if (b.kind == 0) {
            write_line_start(std::string("GLE ") + b.name + " ");
            for (int w = 0; w < lens.numw && b.rne; w++) write_value_piece(b.rne[w]);
            write_line_end();
        }
        write_key_real("CAK ", b.cak, 0.0);
        write_key_real("CAL ", b.cal, 1.0);
        write_key_real("CAM ", b.cam, 0.0);
        if (b.bry) write_lens_line("BRY  EXT");
    }
}

void write_group_start_lines(int n)
{
    const surface_record& s = surfaces[n];
    if (s.grptype == group_kind::nonsequential) write_lens_line("LMO NSS");
    if (s.grptype == group_kind::element) write_lens_line("LMO ELE");
    if (s.grptype == group_kind::element_group) write_lens_line("LMO EGR");
    // A label that is blank or empty gets no LMN line. Otherwise it is copied up to its first
    // space or null and at most 11 characters, so a label that fills its field needs no closing
    // null.
    if (std::strncmp(s.group_label, "           ", 11) != 0 && s.group_label[0] != '\0') {
        std::string label;
        for (int i = 0; i < 11 && s.group_label[i] && s.group_label[i] != ' '; i++)
            label += s.group_label[i];
        write_key_quoted("LMN", label.c_str());
    }
}

void write_nac_line(const char* prefix, int g, uint8_t action, uint8_t condition,
                    uint8_t group_surface, uint8_t hit)
{
    // Action 0 means that nothing is set, so the whole line is left out, its condition included.
    if (action == 0) return;
    std::string line = prefix;
    switch (action) {
    // The stored surface counts from the group's first one and is turned into a lens surface
    // number: with g = 4 and group_surface = 2 the line reads PK 6.
    case 1: line += "PK " + std::to_string(g + group_surface); break;
    case 2: line += "RFL"; break;
    case 3: line += "OBS"; break;
    case 5: line += "XPO"; break;
    default: line += "UND"; break;
    }
    switch (condition) {
    case 1: line += " NEG"; break;
    case 2: line += " POS"; break;
    // A hit count of 0 stands for the default of its condition, which is written out: 2 for BH,
    // and 1 for AH below.
    case 3: line += " BH " + std::to_string(hit == 0 ? 2 : hit); break;
    default: line += " AH " + std::to_string(hit == 0 ? 1 : hit); break;
    }
    write_lens_line(line);
}

void write_group_member_lines(int n)
{
    const surface_record& s = surfaces[n];
    if (s.grptype != group_kind::nonsequential) return;
    // ELI is written for a nonsequential surface at whatever position in its group, the NAC lines
    // only for its members, not for the surfaces that enter or leave.
    if (s.eli != 0) write_key_int("ELI ", s.eli);
    if (s.grpcode != group_position::member) return;
    // The surfaces named in the NAC actions are stored relative to the group's first surface, so
    // that one is looked up before either line is written.
    const int g = group_first_surface(n);
    write_nac_line("NAC ORD ", g, s.nsq_act_ord, s.nsq_con_ord, s.nsq_gsn_ord, s.nsq_hnb_ord);
    write_nac_line("NAC REF ", g, s.nsq_act_ref, s.nsq_con_ref, s.nsq_gsn_ref, s.nsq_hnb_ref);
}

// Whether the paraxial pass steps over surface n, which is then never solved nor picked up.
bool passed_over(int n)
{
    // Follows the pass from surface 0 until it reaches or jumps beyond n. If it goes 0, 1, 4, then
    // n = 3 ends with i = 4 and is passed over, while n = 4 is met exactly. The loop relies on
    // paraxial_pass_next moving forward each time; surface 0 is never passed over.
    int i = 0;
    while (i < n) i = paraxial_pass_next(i);
    return i != n;
}

void write_curvature_lines(int n)
{
    const surface_record& s = surfaces[n];
    // The file holds radii, not curvatures: 0.02 is written as 50. A flat surface has curvature 0
    // and is written as radius 0, which also avoids a division by zero.
    const double rd = s.cv == 0.0 ? 0.0 : 1.0 / s.cv;
    // A curvature solve or pickup that the update never reaches leaves the curvature as it is:
    // the file carries it before the solve's or pickup's line.
    const bool pickup =
        s.cvtyp == curvature_kind::pickup_plus || s.cvtyp == curvature_kind::pickup_minus;
    if ((paraxial_curvature_solve(s.cvtyp) || pickup) && passed_over(n)) {
        write_key_real("RD  ", rd, 0.0);
        // the pickup would bring the conic with the curvature; never applied, it leaves the
        // surface's own, which a conic line after the pickup's would end the pickup with
        if (pickup) write_key_real("CC  ", s.cc, 0.0);
    }
    switch (s.cvtyp) {
    case curvature_kind::none: write_key_real("RD  ", rd, 0.0); break;
    // For a bound radius the keyword itself carries the binding, so the line is written even when
    // the radius is 0; the plain RD line has 0.0 as its default.
    case curvature_kind::element_bound: write_key_real_always("RDF ", rd); break;
    case curvature_kind::test_glass: write_key_real_always("RTF ", rd); break;
    // From here on pickups and solves write cvdat, the number that belongs to the pickup or solve,
    // and not the radius it currently results in.
    case curvature_kind::pickup_plus: write_pickup_line("CV  ", s.cvpksn, 0, s.cvdat, n); break;
    case curvature_kind::pickup_minus: write_pickup_line("CVM ", s.cvpksn, 0, s.cvdat, n); break;
    case curvature_kind::marginal_angle_solve: write_solve_line("PU  ", s.cvdat); break;
    case curvature_kind::chief_angle_solve: write_solve_line("PUC ", s.cvdat); break;
    case curvature_kind::marginal_incidence_solve: write_solve_line("PI  ", s.cvdat); break;
    case curvature_kind::chief_incidence_solve: write_solve_line("PIC ", s.cvdat); break;
    case curvature_kind::marginal_aplanatic_solve: write_lens_line("AL"); break;
    case curvature_kind::chief_aplanatic_solve: write_lens_line("ALC"); break;
    case curvature_kind::spline_pair_first:
        write_key_real("RD  ", rd, 0.0);
        // The data of a spline pair hangs on the lens and is written once, with the pair's first
        // surface; the second writes only its radius. The flag finite_object picks which beam
        // value is written and mode which of value1 and value2.
        if (const spline_pair_record* p = lens.spline_pair) {
            // One less than the stored point count is written, so 21 points give WWA 20.
            write_key_int("WWA ", p->point_count - 1);
            if (p->finite_object == 0) write_key_real_always("WWOY ", p->beam_radius);
            if (p->finite_object == 1) write_key_real_always("WWON ", p->numerical_aperture);
            if (p->mode == 0) write_key_real_always("WWIY ", p->value1);
            if (p->mode == 1) write_key_real_always("WWIN ", p->value2);
        }
        break;
    case curvature_kind::spline_pair_second: write_key_real("RD  ", rd, 0.0); break;
    default: break;
    }
}

// Whether another surface's thickness pickup takes its value from surface n's thickness.
bool thickness_picked_up(int n)
{
    // The image surface is included in the search. Only the plain pickups of a thickness count
    // here, not the distance pickups, which go by two surfaces.
    for (int t = 0; t <= lens.imsnbr; t++) {
        const surface_record& r = surfaces[t];
        if (t != n && r.thpksn1 == n &&
            (r.thtyp == thickness_kind::pickup_plus || r.thtyp == thickness_kind::pickup_minus))
            return true;
    }
    return false;
}

void write_thickness_lines(int n)
{
    const surface_record& s = surfaces[n];
    // A member's thickness is no lens data, except to a pickup that takes it as its value.
    if (s.grptype == group_kind::nonsequential && s.grpcode == group_position::member) {
        if (thickness_picked_up(n)) write_key_real("TH  ", s.th, 0.0);
        return;
    }
    // A thickness solve or pickup that the update never reaches leaves the thickness as it is:
    // the file carries it before the solve's or pickup's line.
    const bool derived =
        s.thtyp != thickness_kind::none && s.thtyp != thickness_kind::element_bound;
    // The image surface is left out here because its edge solve writes a TH line of its own
    // further down; without this test that line could come twice.
    if (derived && n != lens.imsnbr && passed_over(n)) write_key_real("TH  ", s.th, 0.0);
    switch (s.thtyp) {
    case thickness_kind::none:
        // The object's thickness of a new lens is 1e20, not 0, so a zero object distance (and
        // one that the other thicknesses' rule would take for 0) must be written or it would
        // read back as infinite.
        if (n == 0 && std::fabs(s.th) <= 1e-40) write_lens_line("TH   " + lens_file_number(s.th));
        else write_key_real("TH  ", s.th, 0.0);
        break;
    case thickness_kind::element_bound: write_key_real_always("THF ", s.th); break;
    case thickness_kind::pickup_plus: write_pickup_line("TH  ", s.thpksn1, 0, s.thdat, n); break;
    case thickness_kind::pickup_minus: write_pickup_line("THM ", s.thpksn1, 0, s.thdat, n); break;
    // A distance pickup names two source surfaces, both written as offsets from n, before its
    // value.
    case thickness_kind::distance_pickup_plus:
        write_pickup_line("LN  ", s.thpksn1, s.thpksn2, s.thdat, n);
        break;
    case thickness_kind::distance_pickup_minus:
        write_pickup_line("LNM ", s.thpksn1, s.thpksn2, s.thdat, n);
        break;
    case thickness_kind::marginal_height_solve: write_solve_line("PY  ", s.thdat); break;
    case thickness_kind::chief_height_solve: write_solve_line("PYC ", s.thdat); break;
    case thickness_kind::edge_solve:
        // On the image surface the solve has no next surface to hold the edge against: the
        // update leaves the thickness as it is, so the file carries it before the solve.
        if (n == lens.imsnbr) write_key_real("TH  ", s.th, 0.0);
        write_lens_line("ET   " + lens_file_number(s.thdat) + " " + lens_file_number(s.thdat2));
        break;
    default: break;
    }
}

void write_aperture_lines(int n)
{
    const surface_record& s = surfaces[n];
    const bool checked = s.apchk == aperture_check::on;
    switch (s.aptyp) {
    case aperture_kind::solved:
    case aperture_kind::pickup:
        // A solved or picked-up aperture is not written as a value, since it comes from elsewhere.
        // What remains to be kept is the check, written with 0.0 in the place of the value.
        if (s.aptyp == aperture_kind::pickup) write_key_int("PK  AP ", s.appksn - n);
        if (checked) write_lens_line("AP CHK 0.0");
        break;
    case aperture_kind::given:
        write_lens_line((checked ? "AP CHK " : "AP  ") + lens_file_number(s.ap));
        break;
    case aperture_kind::element_bound:
        write_lens_line((checked ? "APF CHK " : "APF  ") + lens_file_number(s.ap));
        break;
    default: break;
    }
    // Surface 1 gets no AST line when it is the stop, and a reference surface gets its RFS line
    // only when it is not the stop as well.
    if (n != 1 && n == lens.ast) write_lens_line("AST ");
    if (n == lens.rfs && lens.rfs != lens.ast) write_lens_line("RFS ");
}

void write_conic_lines(int n)
{
    const surface_record& s = surfaces[n];
    // A conic line after a curvature pickup would end the pickup, so nothing is written here for
    // such a surface.
    if (s.cvtyp == curvature_kind::pickup_plus || s.cvtyp == curvature_kind::pickup_minus) return;
    write_key_real("CC  ", s.cc, 0.0);
    const bool based =
        s.srftyp == surface_type::based_asphere && s.asphere &&
        (s.asphere->asp == asphere_kind::biconic || s.asphere->asp == asphere_kind::numbered);
    // The second curvature and conic go out only for a toric surface or for an asphere of the two
    // kinds that are based on them. Their defaults differ: 1e20 for CVX, 0.0 for CCX.
    if (s.toric || based) {
        write_key_real("CVX ", s.cvx, 1e20);
        write_key_real("CCX ", s.ccx, 0.0);
    }
    if (s.asphere && s.asphere->asp == asphere_kind::plain) {
        // AD is written even when it is 0, so a plain asphere whose coefficients are all 0 still
        // leaves a line in the file. The other three have 0.0 as their default.
        write_key_real_always("AD  ", user_coef(s.asphere, 2));
        write_key_real("AE  ", user_coef(s.asphere, 3), 0.0);
        write_key_real("AF  ", user_coef(s.asphere, 4), 0.0);
        write_key_real("AG  ", user_coef(s.asphere, 5), 0.0);
    }
}

// Keyword of the x-y pair coefficient i of kinds 6 and 8 (j = i + 6 or i + 3).
std::string pair_keyword(int phase, int j)
{
    // The coefficients run in fours, C and D of one order and then A and B of the next. For kind
    // 6, i = 0 to 3 gives j = 6 to 9 and so ASC3, ASD3, ASA4, ASB4; i = 4 goes on with ASC5.
    switch (phase % 4) {
    case 0: return key_number("ASC", j / 2);
    case 1: return key_number("ASD", (j - 1) / 2);
    case 2: return key_number("ASA", j / 2);
    default: return key_number("ASB", (j - 1) / 2);
    }
}

void write_asphere_lines(int n)
{
    const surface_record& s = surfaces[n];
    if (s.cvtyp == curvature_kind::pickup_plus || s.cvtyp == curvature_kind::pickup_minus) return;
    // The record is used without a null check: write_surface_lines calls this only when the
    // surface has one and it is not a plain asphere, whose coefficients write_conic_lines has
    // written.
    const asphere_record* a = s.asphere;
    const int t = a->working_count, c = a->user_count, u = a->sub_kind;
    int number = 0;
    std::string key;
    // The number on the ASP line is worked out from the stored counts. For kinds 3 and 6 it equals
    // the number in the last coefficient's keyword: 8 coefficients of kind 6 give (8 - 4) / 2 + 4
    // = 6, and the last one is ASB6. A change to a formula here must keep in step with the
    // keywords in the loop below.
    switch (a->asp) {
    case 1:
        key = "ASP ASR ";
        number = 2 * t - 2;
        break;
    case 2:
        key = "ASP ASX ";
        number = triangular_order(t);
        break;
    case 3:
        key = "ASP ISR ";
        number = c + 2;
        break;
    case 4:
        key = "ASP TRX ";
        number = c < 1 ? 0 : c + 2;
        break;
    case 5:
        key = "ASP TRY ";
        number = c < 1 ? 0 : c + 2;
        break;
    case 6:
        key = "ASP BIC ";
        number = c < 1 ? 0 : (c - 4) / 2 + 4;
        break;
    case 7:
        key = "ASP CNR ";
        number = c < 2 ? 0 : c + 1;
        break;
    case 8:
        key = "ASP CNX ";
        number = c < 1 ? 0 : (c - 7) / 2 + 4;
        break;
    case 9:
        key = "ASP ZSR ";
        number = c - 1;
        break;
    case 10:
        key = "ASP ZSX ";
        number = c - 1;
        break;
    case 11:
        key = "ASP ARA ";
        number = c - 1;
        break;
    case 12:
        key = "ASP AXA ";
        number = triangular_order(t);
        break;
    case asphere_kind::numbered:
        key = "ASP 101 ";
        // The thousands carry the sub-kind and the rest the order: sub-kind 1 with t = 5 gives
        // 1008, sub-kind 9 with 12 coefficients gives 9011. Sub-kind 0 is written as 6, and an
        // empty coefficient list as 0 whatever the sub-kind.
        if (c < 1) number = 0;
        else if (u == 0) number = 6;
        else if (u == 1) number = 1000 + 2 * t - 2;
        else if (u == 3) number = 3000 + c + 2;
        else if (u == 9 || u == 11) number = 1000 * u + c - 1;
        else number = 1000 * u;
        break;
    // A kind without a keyword leaves before its ASP line, so none of its coefficients are written
    // either.
    default: return;
    }
    write_key_int(key.c_str(), number);
    if (a->asp == 7) write_key_real("CNS", user_coef(a, 1), 0.0);
    if (a->asp == 8) {
        write_key_real("CNS", user_coef(a, 1), 0.0);
        write_key_real("CNY", user_coef(a, 3), 0.0);
        write_key_real("CNX", user_coef(a, 2), 0.0);
    }
    // Sub-kind 0 has its coefficients 2 to 5 written here by letter; the loop below finds no
    // keyword for this sub-kind and adds nothing.
    if (a->asp == asphere_kind::numbered && c > 5 && u == 0) {
        write_key_real("AD  ", user_coef(a, 2), 0.0);
        write_key_real("AE  ", user_coef(a, 3), 0.0);
        write_key_real("AF  ", user_coef(a, 4), 0.0);
        write_key_real("AG  ", user_coef(a, 5), 0.0);
    }
    for (int i = 0; i < c; i++) {
        const double v = user_coef(a, i);
        // Zero and vanishingly small coefficients are skipped. Written as a negated test, it skips
        // a NaN too, since a comparison with NaN is false.
        if (!(std::fabs(v) > 1e-300)) continue;
        std::string k;
        switch (a->asp) {
        case 1:
        case 2:
        case 9:
        case 10:
        case 11:
        case 12: k = key_number("AS", i); break;
        case 3: k = key_number("ASA", i + 3); break;
        // Even and odd positions take different letters while the number runs on: i = 0, 1, 2
        // gives ASC3, ASA4, ASC5. Kind 5 does the same with ASD and ASB.
        case 4: k = key_number(i % 2 == 0 ? "ASC" : "ASA", i + 3); break;
        case 5: k = key_number(i % 2 == 0 ? "ASD" : "ASB", i + 3); break;
        case 6: k = pair_keyword(i, i + 6); break;
        case 7:
            if (i >= 1) k = key_number("ASA", i + 2);
            break;
        case 8:
            if (c > 3 && i >= 3) k = pair_keyword(i - 3, i + 3);
            break;
        case asphere_kind::numbered:
            if (u == 1 || u == 9 || u == 11) k = key_number("AS", i);
            else if (u == 3) k = key_number("ASA", i + 3);
            break;
        default: break;
        }
        // An empty keyword marks a coefficient that this loop does not write. Zeros are already
        // gone, so the rest are written without a default.
        if (!k.empty()) write_key_real_always(k.c_str(), v);
    }
}

void write_surface_flag_lines(int n)
{
    const surface_record& s = surfaces[n];
    // GOR, GBO and GDP are held back when the surface has a diffractive record; GSP is written
    // with or without one.
    if (s.gor != 0 && !s.diffractive) write_key_int("GOR ", s.gor);
    write_key_real("GSP ", s.gsp, 0.0);
    if (!s.diffractive) {
        if (s.gbo != 0) write_key_int("GBO ", s.gbo);
        write_key_real("GDP ", s.gdp, 0.0);
    }
    if (s.coating_name && s.coating_name[0]) {
        write_key_quoted("MCO", s.coating_name);
        // The LUF data is reached only under a coating name: a surface without one writes none of
        // it, even if it holds a record. Kinds 1 and 2 add SBD and SAD, kind 3 the 16 values LT0
        // to LT15.
        if (const luf_record* l = s.luf_record) {
            if (l->luf == 1) write_lens_line("LUF PTS");
            if (l->luf == 2) write_lens_line("LUF DSS");
            if (l->luf == 3) write_lens_line("LUF POL");
            if (l->luf == 1 || l->luf == 2) {
                write_key_real_always("SBD", l->sbd);
                write_key_real_always("SAD", l->sad);
            }
            if (l->luf == 3)
                for (int i = 0; i < 16; i++)
                    write_key_real(key_number("LT", i).c_str(), l->lt[i], 0.0);
        }
    }
    if (s.frn) write_lens_line("FRN FRESNEL");
    write_key_real("FCV ", s.fcv, 0.0);
    write_key_real("FCC ", s.fcc, 0.0);
    if (s.asi) write_lens_line("ASI ALTERNATE");
    if (s.tir) write_lens_line("TIR YES");
    if (s.rod) write_lens_line("ROD YES");
    // A drw of 0, or one outside 1 to 3, writes no DRW line.
    if (s.drw == 1) write_lens_line("DRW OFF");
    if (s.drw == 2) write_lens_line("DRW AP");
    if (s.drw == 3) write_lens_line("DRW ON");
    if (s.ldp != 0) write_key_int("LDP ", s.ldp);
    if (s.return_coords) {
        const int r = s.return_coords->pickup_source;
        // A source above 0 becomes an offset: source 6 on surface 9 gives -3. Zero and negative
        // values are no surface numbers and are written unchanged.
        write_lens_line("RCO " + std::to_string(r > 0 ? r - n : r));
    }
    if (s.note_text) {
        // the note is copied while the line stays within 89 characters, an escaped character
        // whole or not at all, so that the closing quote stays inside the 90 of the line
        std::string line = "NOT \"";
        for (const char* p = s.note_text; *p; ++p) {
            const bool escaped = *p == '"' || *p == '\\';
            // The opening takes 5 characters, so at most 84 plain ones of the note fit and the
            // rest is dropped. At 88 characters an escaped one would need two places, so the copy
            // stops there.
            if (line.size() + (escaped ? 2 : 1) > 89) break;
            if (escaped) line += '\\';
            line += *p;
        }
        write_lens_line(line + "\"");
    }
}

// Whether the group that surface n is in goes on at surface n + 1.
bool group_goes_on(int n)
{
    // The image surface has no successor. A next surface of the same kind that enters does not
    // continue the group but begins another, so two adjacent groups are kept apart.
    if (n >= lens.imsnbr || !surface_index_valid(n + 1)) return false;
    const surface_record& next = surfaces[n + 1];
    return next.grptype == surfaces[n].grptype &&
           (next.grpcode == group_position::member || next.grpcode == group_position::leaves);
}

// Whether the lines of surface n close its group: at the surface that leaves it, and at the
// last surface of a group that none leaves (a file cut short inside a group), which read
// back would otherwise take every surface after it, and one more at its END, into the group.
bool closes_group(int n)
{
    const surface_record& s = surfaces[n];
    if (s.grptype == 0) return false;
    if (s.grpcode == group_position::leaves) return true;
    // A surface that enters a group and has no follower closes it at once, so its own lines hold
    // both the LMO and the LME.
    return (s.grpcode == group_position::enters || s.grpcode == group_position::member) &&
           !group_goes_on(n);
}

}  // namespace

void write_surface_lines(int n, const char* first_line)
{
    // An invalid surface number writes nothing at all, not even first_line.
    if (!surface_index_valid(n)) return;
    const surface_record& s = surfaces[n];
    if (first_line) write_lens_line(first_line);
    write_medium_lines(n);
    // The group is opened, its member data written and the group closed in this order, since a
    // surface can do all of it. LME comes among the first lines of the closing surface; its
    // curvature and the rest still follow.
    if (s.grptype > 0 && s.grpcode == group_position::enters) write_group_start_lines(n);
    write_group_member_lines(n);
    if (closes_group(n)) write_lens_line("LME");
    write_lens_array_lines(n);
    if (s.skp != 0) write_key_int("SKP", s.skp);
    // Curvature has to come before the conic data, because write_curvature_lines may write a CC
    // line that must stand ahead of its pickup line.
    write_curvature_lines(n);
    write_thickness_lines(n);
    write_aperture_lines(n);
    write_conic_lines(n);
    if (s.asphere && s.asphere->asp != asphere_kind::plain) write_asphere_lines(n);
    write_special_data_lines(n);
    if (s.element_drawing) write_element_drawing_lines(s.element_drawing);
    write_surface_flag_lines(n);
    if (s.tolerances) {
        // This object lives to the end of the block and so spans just the tolerance lines. It
        // needs a name: an unnamed temporary would be destroyed before the call below.
        const lens_picture_hash_skip tolerances;
        write_surface_tolerance_lines(n);
    }
}
