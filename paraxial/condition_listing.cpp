// The listing of one block of the lens-wide conditions: the drawing conditions, the general
// operating conditions and the lens notes; the blocks of the analysis, polarization,
// optimisation, spot-diagram, tolerancing and configuration-weight records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "paraxial/lens_listing.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"

namespace {

constexpr int pref_print_zero = 65;
constexpr int msg_block_range = -3991;
constexpr int msg_no_data = -1608;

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
    print_message(-1675);
    yes_no(0);
    print_blanks(1);
    print_message(-1792);
    yes_no(0);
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

}  // namespace

int list_operating_conditions()
{
    int block = -1;
    if (arg_list && arg_count > 0 && arg_list[0] && arg_list[0]->given > 0) {
        const value_record& v = *arg_list[0];
        block = v.kind == 2 ? static_cast<int>(v.real_value) : v.int_value;
    }
    if (block < 0 || block > 9) {
        format_message(msg_block_range);
        return -9998;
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
    case 3:
        if (!lens.opt_conditions) return print_message(msg_no_data), 0;
        return not_available("the optimisation conditions listing");
    case 4:
        if (!lens.spot_setup_record) return print_message(msg_no_data), 0;
        return not_available("the spot-diagram conditions listing");
    case 9:
        if (!lens.config_weights) return print_message(msg_no_data), 0;
        return not_available("the configuration weights listing");
    case 1: return not_available("the image-evaluation parameters listing");
    case 2: return not_available("the polarization parameters listing");
    default: return not_available("the tolerance defaults listing");
    }
}
