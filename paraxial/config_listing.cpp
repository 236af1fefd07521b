// The configuration-data listing: every stored configuration item, one line each, and the
// keyword listing's configuration data, which lists them from configuration 1 and gives the
// lens back in the configuration and at the wavelength it had.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/config_select.h"
#include "lens/lens_data.h"
#include "paraxial/lens_listing.h"
#include "paraxial/listing_rows.h"
#include "runtime/name_index.h"
#include "runtime/service_tables.h"
#include "messages/condition_listing.h"
#include "messages/special_listing.h"

namespace {

// Item codes the configuration store prints itself.
bool printed_by_store(int code)
{
    // Both ends of a range are inclusive, and a single code is written as an equal pair. The gaps
    // matter: 1153 and 1217 lie between ranges and are formatted by text_value below.
    const int ranges[][2] = {{1140, 1151}, {1154, 1154}, {1179, 1183}, {1187, 1192}, {1208, 1208},
                             {1241, 1242}, {1267, 1267}, {1170, 1178}, {1184, 1186}, {1193, 1207},
                             {1209, 1216}, {1302, 1302}, {1218, 1240}, {1265, 1266}, {1272, 1274}};
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [code](const int* r) { return code >= r[0] && code <= r[1]; });
}

// Words are padded to end at column 12: nine blanks before a three-letter word, ten before two
// letters, six before "Afocal" or " Focal". A new word should keep that sum.
void integer_value(int code, int v)
{
    switch (code) {
    case 1256:
        if (v) {
            print_blanks(6);
            print_formatted("%s", "Afocal");
        } else {
            print_blanks(6);
            print_formatted(" %s", "Focal");
        }
        break;
    case 1255:
        print_blanks(9);
        print_text(v == 0 ? "TRA" : v == 1 ? "ANG" : "UNC");
        break;
    case 1257:
    case 1258:
    case 1259:
        print_blanks(9);
        print_message(v ? msg_yes : msg_no);
        break;
    case 1260: {
        static const char* const aims[] = {"ENP", "CRR", "RRR", "WRM", "XRM", "TEL"};
        print_blanks(9);
        // The bounds test protects the table; a value outside 0 to 5 shows the same word as 1.
        print_text(v >= 0 && v <= 5 ? aims[v] : "CRR");
        break;
    }
    case 1124:
        print_blanks(9);
        print_text(v == 1 ? "OFF" : v == 2 ? " AP" : v == 3 ? " ON" : "AUT");
        break;
    case 1293:
        print_blanks(10);
        print_text(v == 1 ? " X" : v == 2 ? " Y" : "NO");
        break;
    case 1264:
        print_blanks(9);
        print_text(v == 1 ? "SYM" : v == 2 ? "ASY" : "AUT");
        break;
    case 1301:
        print_blanks(9);
        print_text(v ? "EXT" : "ORD");
        break;
    default:
        print_blanks(9);
        print_int(v);
        break;
    }
    print_newline();
}

void text_value(int code, const char* text)
{
    // A null text is treated as empty, so the length and print calls below get a valid pointer.
    const char* t = text ? text : "";
    switch (code) {
    case 1153:
    case 1217:
    case 1280:
    case 1291: {
        const int n = static_cast<int>(strnlen(t, 80));
        // Right-aligns the text to 12 columns: 8 characters get 4 blanks. Longer text, say 20
        // characters, still gets one blank to separate it from the sub-index.
        print_blanks(std::max(12 - n, 1));
        print_field(t, 80);
        break;
    }
    case 1268: {
        // A 10-character field: its trailing blanks come first, so the name ends right.
        const int n = static_cast<int>(strnlen(t, 10));
        int used = n;
        while (used > 0 && t[used - 1] == ' ') used--;
        // A name of 6 letters and 4 trailing blanks gets 2 + 10 - 6 = 6 blanks in front, then its
        // 6 letters, again ending at column 12.
        print_blanks(2 + 10 - used);
        print_field(t, static_cast<size_t>(used));
        break;
    }
    case 1290: {
        const int n = static_cast<int>(strnlen(t, 32));
        int used = n;
        while (used > 0 && t[used - 1] == ' ') used--;
        print_blanks(used < 12 ? 12 - used : 1);
        print_field(t, 32);
        break;
    }
    // A code without a text format prints no value, but its line is still ended below.
    default: break;
    }
    print_newline();
}

void item_line(const config_item& c)
{
    // The store's own printer takes the whole line when it is installed. Without it, these codes
    // fall through to the general layout, which is why the sub-index test further down checks them
    // again.
    if (printed_by_store(c.item_code) && listing_service.print_config_item)
        return listing_service.print_config_item(c);
    // The name is looked up by the absolute code, so -1255 shows the same name as 1255.
    const char* name = command_name(c.item_code < 0 ? -c.item_code : c.item_code);
    const int n = name ? static_cast<int>(strnlen(name, 35)) : 0;
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can give.
    for (int i = 0; i < n; i++)
        print_formatted("%c", std::toupper(static_cast<unsigned char>(name[i])));
    if (n < 5) print_blanks(5 - n);
    print_formatted("%3d", c.surface);
    print_blanks(2);
    print_formatted("%3d", c.configuration);
    print_blanks(3);
    print_formatted("%3d", printed_by_store(c.item_code) ? c.sub_index : 0);
    print_blanks(2);
    switch (c.value_kind) {
    // The kind tells which member of the value is valid, so it must be tested before any member is
    // read.
    case config_value_kind::integer: integer_value(c.item_code, c.value.i); break;
    case config_value_kind::real: echo_double_end(c.value.d); break;
    case config_value_kind::text: text_value(c.item_code, c.value.text); break;
    default: print_newline(); break;
    }
}

}  // namespace

int list_configuration_items()
{
    print_message(msg_configuration_data);
    // Leaves the lens in configuration 1 on return; a caller that needs the earlier configuration
    // must save and restore it, as list_configuration_data does.
    if (lens.cfg != 1) config_select(1, nullptr);
    // Limits a stored count to what the item table can hold: -3 becomes 0, and an oversized count
    // stops at the table's maximum.
    const int count = std::clamp(lens.config_item_count, 0, max_config_items());
    if (count == 0 || !config_items) {
        print_message(msg_no_configuration_items_defined);
        return 0;
    }
    print_message(msg_item_srf_cfg_sub);
    for (int i = 0; i < count; i++) item_line(config_items[i]);
    return 0;
}

int list_configuration_data()
{
    // Selecting a configuration starts it at the first wavelength; the listing keeps the
    // wavelength the user chose as well as the configuration.
    const int configuration = lens.cfg;
    const int wavelength = lens.wav;
    list_configuration_items();
    config_select(configuration, nullptr);
    // Has to follow config_select, which would otherwise overwrite it: a user at configuration 3,
    // wavelength 2 gets both back.
    lens.wav = wavelength;
    // Block 9 is the weights block; testing for weights first avoids a heading followed only by a
    // no-data message.
    if (lens.config_weights) run_condition_block(9);
    return 0;
}
