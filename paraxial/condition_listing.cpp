// The listing of one block of the lens-wide conditions: the drawing conditions, the
// image-evaluation and polarization parameters, the optimisation and spot-diagram conditions,
// the general operating conditions, the lens notes, the default tolerances and the
// configuration weights. The image-evaluation, polarization and tolerance records are made
// with their defaults when the lens has none yet.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "paraxial/lens_listing.h"
#include "runtime/column_number.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"

namespace {

constexpr int pref_print_zero = 65;
constexpr int msg_block_range = -3991;
constexpr int msg_no_data = -1608;
// Labels of the polarization ellipse ratio and angle.
constexpr int msg_ellipse_ratio = -3992;
constexpr int msg_ellipse_angle = -3993;

// Block labels, as the command's list of blocks names them.
const char* const block_labels[] = {"DRAWING",   "EVALUATION", "POLARIZATION", "OPTIMIZATION",
                                    "SPOT",      "NONE",       "GENERAL",      "NOTES",
                                    "TOLERANCE", "WEIGHTS"};

void yes_no(int value) { print_message(value ? -1627 : -1628); }

void labelled_int(int message, int value)
{
    print_message(message);
    print_int(value);
}

void labelled_double(int message, double value)
{
    print_message(message);
    echo_double(value);
}

// A fan value: "     --   " for 0 unless "Print_zero" is on; recorded in the ring either way.
void fan_value(double v)
{
    if (v == 0.0 && !preference_flag(pref_print_zero)) print_text("     --   ");
    else print_formatted("%10.5f", v);
    outbuf_record(v);
}

void drawing_block(const drawing_conditions_record& d)
{
    labelled_double(-1649, d.dlid);
    labelled_double(-1650, d.dlfd);
    print_newline();
    labelled_int(-1651, d.dlha);
    labelled_int(-1652, d.dlva);
    print_newline();
    labelled_int(-1738, d.dlfs);
    labelled_int(-1739, d.dlls);
    print_newline();
    labelled_double(-1653, d.dlxs);
    print_message(-1654);
    echo_double_end(d.dlys);
    print_message(-1655);
    print_message(d.dlap == 1 ? -1657 : d.dlap == 2 ? -1658 : d.dlap == 3 ? -1659 : -1660);
    print_message(-1656);
    print_message(d.dlrs == 1 ? -1661 : d.dlrs == 2 ? -1662 : d.dlrs == 3 ? -1734 : -1663);
    print_newline();
    labelled_int(-1664, d.dlri);
    labelled_int(-1665, d.dlsp);
    print_newline();
    labelled_int(-1666, d.dlnf);
    print_message(-1718);
    print_message(d.dlcv == 1 ? -1719 : d.dlcv == 2 ? -1720 : -1721);
    print_newline();
    print_message(-1736);
    yes_no(d.dlas);
    print_message(-1737);
    yes_no(d.dlhr);
    print_newline();
    labelled_int(-1908, d.dlsr);
    labelled_int(-1909, d.dlsg);
    print_newline();
    labelled_int(-1910, d.dlsb);
    print_message(-1911);
    print_formatted("%6d", d.dlpp);
    print_newline();
    if (d.dlnf <= 0 || !d.fans) return;
    print_message(-1668);
    const int fans = std::min(d.dlnf, d.fans_allocated);
    for (int i = 0; i < fans; i++) {
        const drawing_ray_fan& f = d.fans[i];
        print_blanks(2);
        if (d.dlnf >= 100) print_formatted(" %3d", i + 1);
        else print_formatted("%3d ", i + 1);
        print_blanks(1);
        fan_value(f.dlfp);
        print_blanks(1);
        fan_value(f.dlxf);
        print_blanks(1);
        print_int(f.dlnr);
        print_blanks(1);
        fan_value(f.dlmn);
        print_blanks(1);
        fan_value(f.dlmx);
        print_blanks(1);
        fan_value(f.dlos);
        print_blanks(2);
        print_text(f.dlyf ? "Y" : "X");
        print_blanks(1);
        if (f.dlwn < 100) print_formatted("%3d ", f.dlwn);
        else print_formatted(" %3d", f.dlwn);
        if (f.dlcf < 100) print_formatted("%3d", f.dlcf);
        else print_formatted(" %3d", f.dlcf);
        print_newline();
    }
}

void unit_text()
{
    const double u = lens.uni;
    const struct {
        double mm;
        const char* name;
    } units[] = {{1.0, "mm"}, {10.0, "cm"}, {25.4, "in"}, {0.001, "mu"}};
    for (const auto& k : units)
        if (std::fabs(u - k.mm) <= 1e-40) return print_formatted("\\10%s", k.name);
    if (std::fabs(u - 1000.0) <= 1e-40) return print_formatted("\\11%c", 'm');
    echo_double(u);
}

void general_block()
{
    echo_config_number();
    labelled_int(-1620, lens.imsnbr);
    labelled_int(-1621, lens.ast);
    print_newline();
    print_message(-1622);
    print_message(lens.afo ? -1623 : -1624);
    labelled_int(-1635, lens.rfs);
    print_newline();
    print_message(-1631);
    print_message(lens.amo == 0 ? -1632 : lens.amo == 1 ? -1633 : -1634);
    print_message(-1842);
    print_message(lens.apck == 0 ? -1843 : lens.grck == 0 ? -1845 : -1844);
    print_newline();
    labelled_int(-1642, lens.fanr);
    print_message(-1626);
    char designer[12];
    std::snprintf(designer, sizeof designer, "%.10s", lens.designer_name);
    print_formatted("%10s\n", designer);
    print_message(-1625);
    unit_text();
    print_message(-1646, "VESK");
    print_formatted("%4s", program_version_text());
    print_newline();
    print_message(-1722);
    print_message(lens.wrsp == 0 ? -1723 : lens.wrsp == 2 ? -1724 : -1725);
    print_message(-1630);
    yes_no(lens.opdw);
    print_newline();
    labelled_int(-1640, lens.callback);
    print_message(-1641);
    yes_no(lens.gprt);
    print_newline();
    print_message(-1638);
    yes_no(lens.cslv);
    print_blanks(1);
    print_message(-1829);
    print_text(lens.zrxr ? "X" : "Y");
    print_newline();
    print_message(-1835);
    static const int aims[] = {-1836, -1837, -1838, -1839, -1840, -1841};
    print_message(lens.raim >= 0 && lens.raim <= 5 ? aims[lens.raim] : -1837);
    print_message(-1797);
    print_real(lens.xaba);
    print_newline();
    print_message(-1731);
    print_real(lens.sasd);
    print_message(-1637);
    print_message(lens.epxy ? -1802 : -1803);
    print_newline();
    print_message(-1796);
    yes_no(lens.htnu);
    labelled_int(-1832, lens.gcs);
    print_newline();
    print_message(-1897);
    print_message(lens.syms == 1 ? -1898 : lens.syms == 2 ? -1899 : -1900);
    print_message(-1905);
    print_message(lens.evza == 1 ? -1906 : -1907);
    print_newline();
    // The spot-diagram switches read off while the lens has no spot-diagram record.
    const spot_setup_block* spot = lens.spot_setup_record;
    print_message(-1675);
    yes_no(spot ? spot->sdis : 0);
    print_blanks(1);
    print_message(-1792);
    yes_no(spot ? spot->sdde : 0);
    print_newline();
    print_message(-1741);
    print_real(lens.tem);
    print_message(-1742);
    print_real(lens.pre);
    print_newline();
}

bool notes_present()
{
    for (const auto& line : lens.system_notes)
        if (strnlen(line, sizeof line) > 0) return true;
    return false;
}

void notes_block()
{
    for (int i = 0; i < 10; i++) {
        const char* line = lens.system_notes[i];
        const int n = static_cast<int>(strnlen(line, sizeof lens.system_notes[i]));
        if (n > 0) print_formatted("%d: %.*s\n", i + 1, n, line);
    }
}

// "label value" and "label value" with the end of the line.
void labelled_end(int message, double value)
{
    print_message(message);
    echo_double_end(value);
}

void labelled_yes_no(int message, int value)
{
    print_message(message);
    yes_no(value);
}

void image_evaluation_block(const image_eval_params_record& p)
{
    labelled_double(-1696, p.pcsg);
    labelled_end(-1697, p.pcia);
    labelled_double(-1698, p.pcxs);
    labelled_end(-1699, p.pcys);
    labelled_double(-1700, p.pcgx);
    labelled_end(-1701, p.pcgy);
    print_message(-1702);
    print_formatted("%4d", p.pcip);
    labelled_int(-1703, p.pcnb);
    print_newline();
    labelled_double(-1704, p.pcbw);
    labelled_end(-1705, p.pcbp);
    labelled_double(-1706, p.pcmi);
    labelled_end(-1707, p.pcsp);
    labelled_end(-1708, p.pcbg);
    print_message(-1709);
    print_message(p.pcen ? -1710 : -1711);
    labelled_yes_no(-1712, p.pcis);
    print_newline();
}

void polarization_block(const polarization_params_record& p)
{
    labelled_yes_no(-1688, p.pzrt);
    labelled_end(-1689, p.pzdp);
    labelled_double(msg_ellipse_ratio, p.pzer);
    labelled_end(msg_ellipse_angle, p.pzea);
    print_message(-1692);
    print_message(p.pzlh ? -1693 : -1694);
    labelled_yes_no(-1695, p.pzmf);
    print_newline();
    labelled_yes_no(-1828, p.pzit);
    labelled_yes_no(-1850, p.pzdi);
    print_newline();
}

void optimisation_block(const opt_conditions_record& o)
{
    labelled_double(-1676, o.opdf);
    labelled_end(-1677, o.opds);
    labelled_double(-1678, o.opdm);
    labelled_end(-1679, o.opdi);
    labelled_double(-1680, o.opbw);
    labelled_end(-1681, o.opst);
    labelled_yes_no(-1683, o.opvi);
    labelled_double(-1682, o.opct);
    print_newline();
    labelled_yes_no(-1732, o.opac);
    labelled_yes_no(-1733, o.opzw);
    print_newline();
    labelled_yes_no(-1760, o.opvd);
    labelled_yes_no(-1834, o.opir);
    print_newline();
    print_message(-1881);
    print_message(o.opss ? -1883 : -1882);
    print_newline();
    labelled_double(-1716, o.opar);
    labelled_end(-1717, o.opat);
    // The conditions record keeps no names for these four; their columns stay blank.
    for (const int m : {-1684, -1685, -1686, -1687}) {
        print_message(m);
        print_formatted(" %10s\n", "");
    }
    labelled_double(-1798, o.omna);
    labelled_end(-1799, o.omxa);
    labelled_double(-1800, o.omng);
    labelled_end(-1801, o.omxg);
}

void spot_block(const spot_setup_block& p)
{
    labelled_double(-1669, p.sdad);
    print_message(-1924);
    print_message(p.sdaz == 1 ? -1925 : p.sdaz == 2 ? -1926 : -1927);
    print_newline();
    labelled_double(p.sdaz == 2 ? -1922 : -1671, p.sdgx);
    labelled_end(p.sdaz == 2 ? -1923 : -1672, p.sdgy);
    labelled_yes_no(-1673, p.sdpc);
    labelled_end(-1670, p.sdms);
    labelled_yes_no(-1675, p.sdis);
    labelled_end(-1763, p.sdtf);
    labelled_yes_no(-1792, p.sdde);
    print_blanks(1);
    labelled_yes_no(-1880, p.sdsa);
    print_newline();
}

// A tolerance limit in 7 columns, "   --  " for 0 unless "Print_zero" is on; recorded in
// the ring either way.
void tolerance_value(double v, int decimals)
{
    print_blanks(3);
    if (v == 0.0 && !preference_flag(pref_print_zero)) print_text("   --  ");
    else print_column_number(v, 7, decimals, 1);
    outbuf_record(v);
}

void tolerance_block(const tol_default_block_record& t)
{
    labelled_yes_no(-1867, lens.txyc);
    print_newline();
    print_message(-1868);
    print_message(lens.ttun == 1 ? -1869 : lens.ttun == 2 ? -1870 : lens.ttun == 3 ? -1871 : -1872);
    print_newline();
    print_message(-1878);
    print_real(t.toth);
    print_newline();
    print_message(-1851);
    // Rows 2 and 3 take 2 decimals; rows 10 and 12 (angles) 2 in minutes and seconds.
    const int angle_decimals = lens.ttun == 2 || lens.ttun == 3 ? 2 : 4;
    for (int row = 0; row < tol_default_row::count; row++) {
        const tol_default_row_values& r = t.rows[row];
        print_message(-1852 - row);
        int decimals = 4;
        if (row == 1 || row == 2) decimals = 2;
        else if (row == 9 || row == 11) decimals = angle_decimals;
        for (const double v : r.limits) tolerance_value(v, decimals);
        print_message(r.distribution == 1 ? -1865 : r.distribution == 2 ? -1864 : -1866);
        print_newline();
    }
}

void weights_block()
{
    print_message(-1873);
    const int n = std::min(lens.maxcfg, lens.config_weight_count);
    for (int k = 1; k <= n; k++) {
        if (n < 100) print_formatted(" %2d ", k);
        else if (n < 1000) print_formatted(" %3d", k);
        else print_formatted("%4d", k);
        print_blanks(2);
        const config_weight_row& row = lens.config_weights[k - 1];
        print_real(row.cfwt);
        print_blanks(2);
        print_message(row.cfac ? -1874 : -1875);
        print_newline();
    }
}

// A record made on demand: zeroed, then filled by its owner's defaults. False when memory
// is short (nothing is made).
template <class Record>
bool make_record(Record*& record, void (*defaults)(Record*))
{
    if (record) return true;
    auto* made = static_cast<Record*>(mem_alloc_array(1, static_cast<int>(sizeof(Record))));
    if (!made) return false;
    std::memset(static_cast<void*>(made), 0, sizeof(Record));
    call_if(defaults, made);
    record = made;
    return true;
}

}  // namespace

int list_operating_conditions()
{
    int block = -1;
    if (arg_list && arg_count > 0 && arg_list[0] && arg_list[0]->given > 0) {
        const value_record& v = *arg_list[0];
        block = value_integer(v);
    }
    if (block < 0 || block > 9) {
        return fail(msg_block_range);
    }
    print_message(-1607);
    print_formatted("%s\n", block_labels[block]);
    switch (block) {
    case 0:
        if (!lens.drawing_conditions) print_message(msg_no_data);
        else drawing_block(*lens.drawing_conditions);
        return 0;
    case 5: return 0;
    case 6: general_block(); return 0;
    case 7:
        if (notes_present()) notes_block();
        else print_message(msg_no_data);
        return 0;
    case 1:
        if (!make_record(lens.image_eval_params, listing_hooks.image_eval_defaults))
            return msg_no_memory;
        image_evaluation_block(*lens.image_eval_params);
        return 0;
    case 2:
        if (!make_record(lens.polarization_params, listing_hooks.polarization_defaults))
            return msg_no_memory;
        polarization_block(*lens.polarization_params);
        return 0;
    case 3:
        if (!lens.opt_conditions) print_message(msg_no_data);
        else optimisation_block(*lens.opt_conditions);
        return 0;
    case 4:
        if (!lens.spot_setup_record) print_message(msg_no_data);
        else spot_block(*lens.spot_setup_record);
        return 0;
    case 8:
        if (!make_record(lens.tol_default_block, listing_hooks.tol_defaults)) return msg_no_memory;
        tolerance_block(*lens.tol_default_block);
        return 0;
    default:
        if (!lens.config_weights) print_message(msg_no_data);
        else weights_block();
        return 0;
    }
}
