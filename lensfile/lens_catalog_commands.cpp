// The lens-catalog commands: reading a catalog by name, and the catalogs of bin/lmo as the
// choices of the catalog argument.
#include "lensfile/lens_catalog.h"

#include "editing/entry_common.h"
#include "lensfile/file_names.h"
#include "platform/paths.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/service_tables.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/file_commands.h"
#include "messages/lens_catalogs.h"
#include "defs/lens_catalog.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The symbol of the catalog argument, whose default follows the loaded catalog.
constexpr const char* catalog_symbol_name = "lens_catalog_name";

// The list items are given c_str() pointers into these strings, so the names are held at file
// scope to outlast the command that fills them.
std::vector<std::string> catalog_names;

}  // namespace

int lens_catalog_cmd()
{
    std::string name = arg_string(0);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // An all-blank argument is already empty here; find_first_not_of then gives npos, and the
    // erase does nothing.
    name.erase(0, name.find_first_not_of(' '));
    const int r = read_lens_catalog(name.c_str());
    // This code means the message is already formatted, so formatting again would overwrite it;
    // other failures still need the catalog's name.
    if (r == result_message_in_buffer) return r;
    if (r != 0) return fail(r, name.c_str());
    print_message(msg_catalog_loaded, name.c_str());
    print_newline();
    if (lens_catalog.insertion_mode) {
        const int opened = call_or(lens_catalog_window_service.reopen, 0);
        if (opened != 0) {
            // A window that cannot reopen ends the choosing of an element, though the catalog just
            // read stays loaded.
            lens_catalog.insertion_mode = false;
            return opened;
        }
    }
    return 0;
}

int list_lens_catalogs_cmd()
{
    const std::string folder = root_directory + plat_separator + "bin" + plat_separator + "lmo";
    std::vector<std::string> files;
    const int r =
        scan_directory(folder, "*.dat", nullptr, catalog_scan_max, listing_mode::files, files);
    if (r == msg_listing_catalogs_too_many) {
        // The message gets the largest count accepted: 25 - 3 = 22, as 23 or more are refused.
        return fail(msg_listing_catalogs_too_many, catalog_scan_max - 3);
    }
    catalog_names.clear();
    for (const std::string& f : files) {
        if (f.size() > 32) continue;
        // The pattern guarantees the four characters cut here: "stock.dat" has 9, so the first 5
        // remain.
        catalog_names.push_back(f.substr(0, f.size() - 4));
    }
    if (catalog_names.empty()) return msg_catalog_no_catalogs;
    list_item_names.clear();
    list_item_values.clear();
    int loaded = -1;
    for (size_t k = 0; k < catalog_names.size(); ++k) {
        list_item_names.push_back(catalog_names[k].c_str());
        list_item_values.push_back(catalog_names[k].c_str());
        // The position in the list is kept, since the default below refers to an item by index.
        if (!lens_catalog.entries.empty() && catalog_names[k] == lens_catalog.name) loaded = int(k);
    }
    current_list_count = int(catalog_names.size());
    if (loaded >= 0) {
        // Without a loaded catalog in the list the default stays unchanged. With it at index 2,
        // each symbol of this name gets VREF_LIST_ITEM + 2.
        for (int n = 0; n < symbol_count(); ++n) {
            if (std::strcmp(symbol_name(n), catalog_symbol_name) != 0) continue;
            symbol_record& s = rt_defs.symbols[size_t(n)];
            s.default_ref = uint16_t(VREF_LIST_ITEM + loaded);
        }
    }
    return 0;
}

void lens_catalog_commands_install()
{
    // Both commands have the same signature, so the compiler would not notice swapped slots.
    command_table_install(slot::lens_catalog_cmd, lens_catalog_cmd);
    command_table_install(slot::list_lens_catalogs_cmd, list_lens_catalogs_cmd);
}
