// The lines of the special-data records of a surface: lens arrays, diffractive and
// holographic data, splines, decentres and tilts, boundaries, gradient-index media, profiles,
// user surfaces, eikonals, polarization elements, interferograms and special apertures.
// Surface numbers of pickups and references are written relative to the surface.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/grin_storage.h"
#include "lens/lens_data.h"
#include "lensfile/section_writer.h"

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

std::string key_number(const char* key, long long n) { return key + std::to_string(n); }
std::string num(double v) { return lens_file_number(v); }

// Gives the highest complete order k that c coefficients fill, where order k needs (k + 1)(k + 2)
// / 2 of them. For c = 6 the root is 7 and the result 2; for c = 5 the root is about 6.4 and the
// result falls back to 1. A count below 1 gives 0, which also keeps the root from a negative
// argument.
int triangular_order(int c)
{
    if (c < 1) return 0;
    return static_cast<int>(std::floor((std::sqrt(8.0 * (c - 1) + 9.0) - 3.0) / 2.0));
}

void write_diffractive_lines(int n)
{
    const surface_record& s = surfaces[n];
    const diffractive_record& d = *s.diffractive;
    // A picked-up surface writes the reference and its own order, and none of the coefficients.
    // The source is relative: surface 5 picking up from surface 3 writes -2.
    if (d.dfcsn > 0) {
        write_key_int("PK  DFC ", d.dfcsn - n);
        write_key_int("DOR ", s.dor);
        return;
    }
    const int c = d.user_count;
    // The number after the keyword is derived from the coefficient count in a way that depends on
    // the kind. Four coefficients give 6 for DFR, 3 for DRA and 4 for UDF; six give 2 for DXA.
    switch (d.doe) {
    case 0: write_key_int("DOE DFR ", 2 * c - 2); break;
    case 1: write_key_int("DOE DFX ", triangular_order(c)); break;
    case 2: write_key_int("DOE DRA ", c - 1); break;
    case 3: write_key_int("DOE DXA ", triangular_order(c)); break;
    case 4: write_key_int("ZOE ZRR ", c - 1); break;
    case 5: write_key_int("ZOE ZRX ", c - 1); break;
    case 6: write_key_int("DOE UDF ", c); break;
    default: break;
    }
    write_key_int("DOR ", s.dor);
    write_key_real("DWV ", d.dwv, 0.0);
    if (s.kco != 1) write_key_int("KCO ", s.kco);
    write_key_real("KDP ", s.kdp, 0.0);
    if ((d.doe == 4 || d.doe == 5) && d.zrt) write_lens_line("ZRT On");
    if (d.doe == 6 && d.proc_name[0]) write_key_quoted("UDN", d.proc_name);
    // A kind above 6 has no prefix, which also stops the coefficient loop.
    const char* prefix = d.doe <= 3 ? "DF" : d.doe <= 5 ? "ZR" : d.doe == 6 ? "UDF" : nullptr;
    // Coefficients are numbered from 0. The limit is 1e-300 and not the 1e-40 of write_key_real,
    // so a coefficient of 1e-50 still gets its line; this is why the unconditional writer is
    // called after the test.
    for (int i = 0; prefix && d.user && i < c; i++)
        if (std::fabs(d.user[i]) > 1e-300)
            write_key_real_always(key_number(prefix, i).c_str(), d.user[i]);
}

void write_hologram_lines(int n)
{
    const hologram_record& h = *surfaces[n].hologram;
    // The casts read the value as a signed byte, so a stored 255 is written as -1.
    write_key_int("HV1 ", static_cast<int8_t>(h.hv1));
    write_key_int("HV2 ", static_cast<int8_t>(h.hv2));
    write_key_int("HOR ", h.hor);
    write_key_real("HWV ", h.hwv, 0.0);
    write_key_real("HX1 ", h.hx1, 0.0);
    write_key_real("HY1 ", h.hy1, 0.0);
    write_key_real("HZ1 ", h.hz1, 0.0);
    write_key_real("HX2 ", h.hx2, 0.0);
    write_key_real("HY2 ", h.hy2, 0.0);
    write_key_real("HZ2 ", h.hz2, 0.0);
}

void write_spline_lines(int n)
{
    const surface_record& s = surfaces[n];
    // A surface whose curvature is picked up writes none of its own spline data.
    if (s.cvtyp == curvature_kind::pickup_plus || s.cvtyp == curvature_kind::pickup_minus) return;
    const spline_record& r = *s.spline;
    const int p = r.point_count;
    // A missing array reads as zeros, and a zero leaves no line.
    auto at = [](const double* a, int i) { return a ? a[i] : 0.0; };
    // Kinds other than a solved profile are written as plain points, numbered from 0, with the
    // point count in the ABC line.
    if (r.kind != spline_kind::solved_profile) {
        write_key_int("ABC ", p);
        for (int i = 0; i < p; i++) {
            write_key_real(key_number("ABCX", i).c_str(), at(r.abcx, i), 0.0);
            write_key_real(key_number("ABCY", i).c_str(), at(r.abcy, i), 0.0);
            write_key_real(key_number("ABCZ", i).c_str(), at(r.abcz, i), 0.0);
        }
        return;
    }
    // The line carries the number of intervals, one less than the number of points. Five points
    // give 4, followed by SS0 and then SH1, SS1 up to SH4, SS4; point 0 has no SH because no
    // interval leads to it.
    write_key_int("SPL ", p - 1);
    if (p > 0 && std::fabs(at(r.ss, 0)) > 1e-40) write_key_real("SS0", at(r.ss, 0), 0.0);
    for (int i = 1; i < p; i++) {
        write_key_real(key_number("SH", i).c_str(), at(r.sh, i), 0.0);
        if (std::fabs(at(r.ss, i)) > 1e-40)
            write_key_real(key_number("SS", i).c_str(), at(r.ss, i), 0.0);
    }
}

void write_decenter_lines(int n)
{
    const surface_record& s = surfaces[n];
    const decenter_record& d = *s.decenter;
    // The sign chooses between the two pickup forms, and both need a source above 0. A pickup
    // replaces the decentre type and all the values, while BEN and BCR below are written in either
    // case.
    if (d.pickup_sign < 0 && d.pickup_source > 0) write_key_int("PK  TDM ", d.pickup_source - n);
    else if (d.pickup_sign > 0 && d.pickup_source > 0)
        write_key_int("PK  TD ", d.pickup_source - n);
    else {
        write_key_int("DT  ", d.dt);
        if (s.global_coords) {
            const int gc = s.global_coords->pickup_source;
            // A positive source is made relative, so source 4 on surface 7 gives -3. Zero or a
            // negative number goes out unchanged.
            write_key_int("GC  ", gc > 0 ? gc - n : gc);
        }
        write_key_real("DCX ", d.dcx, 0.0);
        write_key_real("DCY ", d.dcy, 0.0);
        write_key_real("DCZ ", d.dcz, 0.0);
        write_key_real("TLA ", d.tla, 0.0);
        write_key_real("TLB ", d.tlb, 0.0);
        write_key_real("TLC ", d.tlc, 0.0);
        write_key_real("TOX ", d.tox, 0.0);
        write_key_real("TOY ", d.toy, 0.0);
        write_key_real("TOZ ", d.toz, 0.0);
    }
    if (s.ben) write_lens_line("BEN");
    if (d.bcr) write_lens_line("BCR");
}

void write_boundary_lines(int n)
{
    const boundary_record& b = *surfaces[n].boundary;
    // Both counts include the entries skipped below, so they give the sizes of the tables and not
    // the number of lines that follow.
    write_lens_line("BDI " + std::to_string(b.vertex_count) + " " + std::to_string(b.face_count));
    for (int i = 0; b.vertices && i < b.vertex_count; i++) {
        const boundary_vertex& v = b.vertices[i];
        // A skipped vertex keeps its number: the line after VX 1 may be VX 3. The faces name
        // vertices by number, so the list must not be closed up.
        if (v.surface_ref < 0) continue;
        write_lens_line("VX " + std::to_string(i + 1) + " " + num(v.x) + " " + num(v.y) + " " +
                        num(v.z) + " " + std::to_string(v.surface_ref));
    }
    for (int j = 0; b.faces && j < b.face_count; j++) {
        const boundary_face& f = b.faces[j];
        // A first vertex of 0 marks an entry without a face.
        if (f.v[0] == 0) continue;
        std::string line = "PF " + std::to_string(j + 1) + " " + std::to_string(f.v[0]) + " " +
                           std::to_string(f.v[1]) + " " + std::to_string(f.v[2]);
        // A face with three corners repeats the third as the fourth: 1 2 3 3 is written as "1 2
        // 3", while 1 2 3 4 keeps all four.
        if (f.v[2] != f.v[3]) line += " " + std::to_string(f.v[3]);
        write_lens_line(line);
    }
}

void write_grin_lines(int n)
{
    const grin_record& g = *surfaces[n].grin;
    // Indexed by gdt, so the order must follow the numbers of grin_kind. The null entries have no
    // plain line.
    static const char* const kinds[] = {nullptr,   "GDT ARG", "GDT WOD", "GDT AEG", "GDT SPH",
                                        "GDT MXF", "GDT LBG", "GDT USR", "GDT SNS", "GDT TAP",
                                        "GDT SEL", "GDT GRD", nullptr,   "GDT GRM"};
    const int t = g.gdt;
    // a kind outside the known ones has no line its reader accepts: the record is skipped
    if (t < grin_kind::axial_radial || t > grin_kind::measured_profile) return;
    // The user kind is taken before the table is used because its line also carries the
    // coefficient count.
    if (t == grin_kind::user) write_lens_line("GDT UGR  " + std::to_string(g.coefficient_count));
    else write_lens_line(kinds[t]);
    write_key_real("DTH ", g.dth, 0.0);
    if (t == grin_kind::grid || t == grin_kind::measured_profile) {
        write_key_real("GWV ", g.gwv, 0.58756);
        write_key_real("GMZ ", g.gmz, 0.0);
        write_key_real("GOZ ", g.goz, 0.0);
    }
    if (t == grin_kind::elliptical) {
        write_key_real("NRX ", g.nrx, 1.0);
        write_key_real("NRY ", g.nry, 1.0);
    }
    // A range test on the kind numbers: it depends on their order and takes in any kind that lies
    // between the two named ones.
    if (t >= grin_kind::spherical && t <= grin_kind::luneburg) write_key_real("SGC ", g.sgc, 0.0);
    // kinds 7 and 12 name a procedure ("UGC"); the record does not hold its name yet
    if (t == grin_kind::sinusoidal) {
        write_key_real("SVA ", g.sva, 0.0);
        // The record holds the reciprocal of the written value: 0.25 gives 4.0. The test keeps a
        // zero from being divided by; it leaves no line.
        if (std::fabs(g.svp) > 1e-40) write_key_real("SVP ", 1.0 / g.svp, 0.0);
        write_key_real("SVF ", g.svf * degrees_per_radian, 0.0);
    }
    if (t == grin_kind::tapered) {
        write_key_real("TAS ", g.tas, 0.0);
        write_key_real("TAO ", g.tao, 0.0);
    }
    // Reads table r at wavelength w. A missing table or row gives 0, so that it leaves no line and
    // needs no test in the loops below.
    auto row = [&](int r, int w) {
        return g.wavelength_tables && g.wavelength_tables[r] ? g.wavelength_tables[r][w] : 0.0;
    };
    // Puts the wavelength number, counted from 1, into the key: "NZ1 WV%d " with w = 0 becomes
    // "NZ1 WV1 ".
    auto put = [&](const char* format, int w, int r) {
        char key[24];
        std::snprintf(key, sizeof key, format, w + 1);
        write_key_real(key, row(r, w), 0.0);
    };
    // The loops run over all wavelength slots and not just the lens.numw in use, so values held
    // for the other slots are kept in the file.
    const int slots = max_wavelengths();
    if (t == grin_kind::axial_radial || t == grin_kind::elliptical || t == grin_kind::sinusoidal ||
        t == grin_kind::tapered)
        for (int w = 0; w < slots; w++) {
            // Rows 4 to 7 hold the NZ terms and rows 0 to 3 the NR terms; the row numbers here
            // have to match the layout of the tables.
            put("NZ1 WV%d ", w, 4);
            put("NZ2 WV%d ", w, 5);
            put("NZ3 WV%d ", w, 6);
            put("NZ4 WV%d ", w, 7);
        }
    if (t == grin_kind::axial_radial || t == grin_kind::elliptical || t == grin_kind::spherical ||
        t == grin_kind::sinusoidal || t == grin_kind::tapered || t == grin_kind::selfoc)
        for (int w = 0; w < slots; w++) {
            put("NR1 WV%d ", w, 0);
            put("NR2 WV%d ", w, 1);
            put("NR3 WV%d ", w, 2);
            put("NR4 WV%d ", w, 3);
        }
    if (t == grin_kind::wood_lens || t == grin_kind::maxwell_fisheye || t == grin_kind::luneburg)
        for (int w = 0; w < slots; w++) put("NR1 WV%d ", w, 0);
    if (t == grin_kind::user_per_wavelength)
        for (int w = 0; w < slots; w++)
            for (int r = 0; r < 8; r++) {
                char format[16];
                // The key is built in two steps. The doubled percent sign leaves "%d" for put to
                // fill: r = 2 gives "UG3 WV%d ", and w = 1 then makes it "UG3 WV2 ".
                std::snprintf(format, sizeof format, "UG%d WV%%d ", r + 1);
                put(format, w, r);
            }
    // An index outside the coefficient array reads as 0, so a short array shortens the output and
    // is not read past its end.
    auto coef = [&](int i) {
        return g.coefficients && i >= 0 && i < g.coefficient_count ? g.coefficients[i] : 0.0;
    };
    if (t == grin_kind::user)
        for (int i = 0; i < g.coefficient_count; i++)
            write_key_real(("UGR" + std::to_string(i) + " ").c_str(), coef(i), 0.0);
    if (t == grin_kind::grid) {
        // For a grid the array starts with four groups of four, GRA at 0, GRB at 4, GRC at 8 and
        // GRD at 12, and the GNZ terms follow from 16. The GNZ lines are written first all the
        // same.
        for (int i = 0; i <= 11; i++)
            write_key_real(("GNZ" + std::to_string(i) + " ").c_str(), coef(16 + i), 0.0);
        for (int i = 1; i <= 4; i++) {
            write_key_real(("GRA" + std::to_string(i) + " ").c_str(), coef(i - 1), 0.0);
            write_key_real(("GRB" + std::to_string(i) + " ").c_str(), coef(4 + i - 1), 0.0);
            write_key_real(("GRC" + std::to_string(i) + " ").c_str(), coef(8 + i - 1), 0.0);
            write_key_real(("GRD" + std::to_string(i) + " ").c_str(), coef(12 + i - 1), 0.0);
        }
    }
    if (t == grin_kind::measured_profile) {
        // For this kind the GNZ terms stand at the start of the array, not at 16 as for a grid.
        for (int i = 0; i <= 11; i++)
            write_key_real(("GNZ" + std::to_string(i) + " ").c_str(), coef(i), 0.0);
        write_lens_line("GDS " + std::to_string(g.term_counts[0]) + " " +
                        std::to_string(g.term_counts[1]));
        static const char* const names[] = {"SKA", "SKB", "SKC", "SLA", "SLB", "SLC"};
        // Here the table rows are the six names and the second index is a term, not a wavelength.
        // The first count belongs to the SK rows and the second to the SL rows: counts 3 and 2
        // give at most SKA1 to SKA3 and SLA1 to SLA2. The slot limit keeps the index inside a row.
        for (int r = 0; r < 6; r++) {
            const int count = g.term_counts[r < 3 ? 0 : 1];
            for (int i = 1; i <= count && i <= slots; i++)
                write_key_real((names[r] + std::to_string(i) + " ").c_str(), row(r, i - 1), 0.0);
        }
    }
    if (g.placed) {
        write_key_int("GT  ", g.gt);
        write_key_real("GDX ", g.gdx, 0.0);
        write_key_real("GDY ", g.gdy, 0.0);
        write_key_real("GDZ ", g.gdz, 0.0);
        write_key_real("GTA ", g.gta, 0.0);
        write_key_real("GTB ", g.gtb, 0.0);
        write_key_real("GTC ", g.gtc, 0.0);
    }
}

void write_profile_lines(int n)
{
    const profile_record& p = *surfaces[n].profile;
    // Written even when it is 0, so a surface with a profile record still has a line that shows
    // it.
    write_key_real_always("PFL  ", p.pfl);
    write_key_real("PFM ", p.pfm, 0.0);
}

void write_user_surface_lines(int n)
{
    const user_surface_record& u = *surfaces[n].user_surface;
    write_key_int(u.ustyp == user_surface_kind::supplies_sag ? "UDS " : "USR ", u.count);
    if (u.proc_name[0]) write_key_quoted("UNM", u.proc_name);
    // The array is used from index 1, which matches the key numbers: a count of 3 writes UT1 to
    // UT3, and the array must reach index 3.
    for (int k = 1; u.ut && k <= u.count; k++)
        if (std::fabs(u.ut[k]) > 1e-40) write_key_real(key_number("UT", k).c_str(), u.ut[k], 0.0);
}

void write_eikonal_lines(int n)
{
    const eikonal_record& e = *surfaces[n].eikonal_data;
    // the record does not hold its kind (PNT, PAN, ANG, ANP) yet: it is written as a point
    // eikonal until it does
    write_lens_line_long(std::string("EIK PNT") + " " + lens_file_quoted(e.proc_name) + " " +
                         std::to_string(e.count));
    // Numbered from 0 and stopped at 40 terms, whatever the count says.
    for (int i = 0; i < e.count && i < 40; i++)
        if (std::fabs(e.ei[i]) > 1e-40) write_key_real(key_number("EI", i).c_str(), e.ei[i], 0.0);
}

void write_jones_lines(int n)
{
    const jones_record& j = *surfaces[n].jones;
    // The values and the keys below are paired by position, so both lists must change together.
    // All eight lines are written, zeros included.
    const double values[] = {j.jaa, j.jpa, j.jab, j.jpb, j.jac, j.jpc, j.jad, j.jpd};
    static const char* const keys[] = {"JAA", "JPA", "JAB", "JPB", "JAC", "JPC", "JAD", "JPD"};
    for (int i = 0; i < 8; i++) write_key_real_always(keys[i], values[i]);
}

void write_interferogram_lines(int n)
{
    const interferogram_record& r = *surfaces[n].interferogram;
    write_key_quoted("ITF", r.file_name);
    // The default is 1 here, so a value of 0 does get a line, unlike the four values below.
    write_key_real("ITS ", r.its, 1.0);
    if (r.itm == 1) write_lens_line("ITM X");
    if (r.itm == 2) write_lens_line("ITM Y");
    write_key_real("ITA ", r.ita, 0.0);
    write_key_real("ITR ", r.itr, 0.0);
    write_key_real("ITX ", r.itx, 0.0);
    write_key_real("ITY ", r.ity, 0.0);
}

void write_special_aperture_lines(int n)
{
    const surface_record& s = surfaces[n];
    write_key_int("APN ", s.numsap);
    for (int k = 0; s.special_apertures && k < s.numsap; k++) {
        const special_aperture_entry& e = s.special_apertures[k];
        // Apertures are named by letter in the order of the array: the second one is B, and its
        // lines read "AGN B" and so on.
        const char letter = static_cast<char>('A' + k);
        auto key = [&](const char* name) { return std::string(name) + " " + letter; };
        if (e.agn != 0) write_key_int(key("AGN").c_str(), e.agn);
        // A pickup stands in for the shape, its values and the lines after them; AGN above is
        // still written. On surface 6, aperture C taken from aperture B of surface 4 gives "APK C
        // -2 B".
        if (e.pickup_surface > 0) {
            write_lens_line(key("APK") + " " + std::to_string(e.pickup_surface - n) + " " +
                            e.pickup_letter);
            continue;
        }
        if (e.atp == aperture_shape::ellipse || e.atp == aperture_shape::rectangle) {
            write_key_real(key("AY1").c_str(), e.ay1, 0.0);
            write_key_real(key("AY2").c_str(), e.ay2, 0.0);
            write_key_real(key("AX1").c_str(), e.ax1, 0.0);
            write_key_real(key("AX2").c_str(), e.ax2, 0.0);
            write_key_real(key("AAN").c_str(), e.aan, 0.0);
        } else {
            // For the other shapes the fields that hold the extents of an ellipse or rectangle
            // hold the first two corners, so the same data goes out under different keys. The
            // third corner has fields of its own.
            write_key_real(key("AVX1").c_str(), e.ax1, 0.0);
            write_key_real(key("AVY1").c_str(), e.ay1, 0.0);
            write_key_real(key("AVX2").c_str(), e.ax2, 0.0);
            write_key_real(key("AVY2").c_str(), e.ay2, 0.0);
            write_key_real(key("AVX3").c_str(), e.avx3, 0.0);
            write_key_real(key("AVY3").c_str(), e.avy3, 0.0);
            if (e.atp == aperture_shape::quadrilateral) {
                write_key_real(key("AVX4").c_str(), e.avx4, 0.0);
                write_key_real(key("AVY4").c_str(), e.avy4, 0.0);
            }
        }
        write_key_int(key("ATP").c_str(), e.atp);
        write_key_int(key("AAC").c_str(), e.aac);
    }
}

}  // namespace

void write_lens_array_lines(int n)
{
    const surface_record& s = surfaces[n];
    // A surface that ends an array writes this one line and nothing from an array record it may
    // hold.
    if (s.array_mark == array_bracket::ends) {
        write_lens_line("EAR");
        return;
    }
    if (s.array_mark != array_bracket::starts || !s.lens_array) return;
    const lens_array_record& a = *s.lens_array;
    if (a.ary_typ == 1) {
        write_lens_line("ARY REG " + num(a.ary_xspac) + " " + num(a.ary_yspac) + " " +
                        num(a.ary_yoff));
    } else {
        write_lens_line("ARY TBL " + std::to_string(a.ary_numchn));
        // the record keeps no on flag per channel: a channel with values is written as on
        for (int k = 0; a.channels && k < a.ary_numchn; k++) {
            const lens_array_channel& c = a.channels[k];
            const double v[] = {c.ary_xc, c.ary_yc, c.ary_zc, c.ary_tla, c.ary_tlb, c.ary_tlc};
            bool any = false;
            // An exact comparison: a single value other than 0, however small, is enough to write
            // the channel.
            for (double x : v) any = any || x != 0.0;
            if (!any) continue;
            // The number is the position in the table, so channels left out leave a gap. If
            // channel 1 is all zeros and channel 2 has an offset, the only line is ACH 2, while
            // the ARY TBL line still counts both.
            write_lens_line("ACH " + std::to_string(k + 1) + " " + num(v[0]) + " " + num(v[1]) +
                            " " + num(v[2]) + " " + num(v[3]) + " " + num(v[4]) + " " + num(v[5]));
        }
    }
    if (a.ary_dac) write_lens_line("DAC Yes");
}

// Fixes the order in which the records of a surface appear. The writers use their record without
// testing it, so the tests here are their precondition. Special apertures go by their count, and
// their writer tests the array itself.
void write_special_data_lines(int n)
{
    const surface_record& s = surfaces[n];
    if (s.diffractive) write_diffractive_lines(n);
    if (s.hologram) write_hologram_lines(n);
    if (s.spline) write_spline_lines(n);
    if (s.decenter) write_decenter_lines(n);
    if (s.boundary) write_boundary_lines(n);
    if (s.grin) write_grin_lines(n);
    if (s.profile) write_profile_lines(n);
    if (s.user_surface) write_user_surface_lines(n);
    if (s.eikonal_data) write_eikonal_lines(n);
    if (s.jones) write_jones_lines(n);
    if (s.interferogram) write_interferogram_lines(n);
    if (s.numsap > 0) write_special_aperture_lines(n);
}
