/*
 * Lists the film material and coating libraries as text and supplies their names to the argument
 * lists. The two list commands open a library file, then print either a sorted catalogue or one
 * entry, relying on the find functions to leave the stream at the entry's data. The two name
 * providers read all names and hand them to provide, which publishes pointers into storage kept
 * here. Those pointers stay good only until the same provider runs again.
 */
#include "polar/library/coating_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "numeric/memory.h"
#include "polar/library/coating_files.h"
#include "polar/library/coating_listing.h"
#include "polar/trace/coating_record.h"
#include "polar/library/coating_table.h"
#include "runtime/command_args.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/text_output.h"
#include "messages/coating_library.h"
#include "messages/lens_entry.h"
#include "messages/polarization.h"
#include "messages/runtime_tables.h"

namespace {

// Closes the stream on every return path and accepts null. It must not be copied, since both
// copies would close the same stream.
struct file_closer {
    std::FILE* f;
    ~file_closer()
    {
        if (f) std::fclose(f);
    }
};

// Sorted by byte value (std::string compares its characters as unsigned bytes).
void print_catalogue(std::vector<std::string> names, int per_line)
{
    // The vector is taken by value, so sorting leaves the caller's list alone.
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i) {
        print_formatted("%s  ", names[i].c_str());
        // The line ends after every full group and after the last name: eight names at six a line
        // break after the sixth and the eighth. An empty list prints nothing.
        if ((i + 1) % per_line == 0 || i + 1 == names.size()) print_newline();
    }
}

// The kept names of a provider, their pointers in the current list.
struct kept_list {
    // Owns the characters that list_item_names and list_item_values point to, so it has to outlive
    // the call that fills them.
    std::vector<std::string> names;
};
kept_list kept_materials, kept_coatings;

// Clears names, values, count and selection together, so that no pointer to replaced strings is
// left in the list.
void empty_current_list()
{
    current_list = -1;
    current_list_count = 0;
    list_item_names.clear();
    list_item_values.clear();
}

// Publishes the names as the current list and makes the first one the default argument. With no
// names the list stays empty and the caller's code none is returned.
int provide(kept_list& kept, std::vector<std::string> names, int name_command, int none)
{
    try {
        std::sort(names.begin(), names.end());
        // For a name of blanks only, find_last_not_of returns npos, npos + 1 wraps to 0 and the
        // whole name is erased.
        for (std::string& n : names) n.erase(n.find_last_not_of(' ') + 1);
        // Moved into the kept storage before any pointer is taken, because the pointers must refer
        // to strings that survive this call.
        kept.names = std::move(names);
        empty_current_list();
        for (const std::string& n : kept.names) {
            list_item_names.push_back(n.c_str());
            list_item_values.push_back(n.c_str());
        }
    } catch (const std::bad_alloc&) {
        // A list only partly filled when memory ran out is dropped whole.
        empty_current_list();
        return msg_no_memory;
    }
    current_list_count = static_cast<int>(kept.names.size());
    if (kept.names.empty()) return none;
    value_record v;
    v.kind = value_kind::text;
    v.pointer = const_cast<char*>(kept.names[0].c_str());
    // The length includes the terminating zero: a name of five characters gives 6.
    v.count = static_cast<uint16_t>(kept.names[0].size() + 1);
    argument_set_default(command_arg_symbol(name_command, 0), v);
    return 0;
}

// Opens a library file to list it. A file that is not there lists as empty, with the line that
// says where the first save makes it; null then, with *result 0. Any other failure: null with
// *result the formatted message (-9998).
std::FILE* open_for_listing(const char* file, int empty_message, int* result)
{
    *result = 0;
    const std::string path = coating_library_path(file);
    // Cleared first so that an earlier error is not reported for this open; if fopen sets none,
    // EIO stands in for it below.
    errno = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) return f;
    if (errno == ENOENT || errno == ENOTDIR)
        print_message(empty_message, coating_library_save_path(file).c_str());
    else
        *result =
            fail(msg_library_unreadable, path.c_str(), std::strerror(errno != 0 ? errno : EIO));
    return nullptr;
}

// The record of one coating, the stream after its MUL line. 0, or -9998 when a line is missing.
int print_coating_record(std::FILE* f, const std::string& name)
{
    coating_record c;
    if (!read_coating_record(f, nullptr, c, false))
        return fail(msg_coating_not_found, name.c_str());
    print_message(msg_coating_heading, name.c_str());
    print_coating_layers(c);
    return 0;
}

}  // namespace

int film_material_list_cmd()
{
    // A missing library leaves this 0, so the command succeeds after printing its message; other
    // open failures come back as an error code.
    int opened = 0;
    file_closer f{open_for_listing(film_material_file_name, msg_material_library_empty, &opened)};
    if (!f.f) return opened;
    const int mode = arg_int(0);
    if (mode == 1) {
        const std::string name = library_name(arg_text(1), film_material_name_length);
        // The result is the number of data lines, and the search leaves the stream in front of
        // them, so the loop below reads on from there. 0 means that the material was not found.
        const int m = find_film_material(name.c_str(), f.f);
        if (m == 0) return fail(msg_material_not_found, arg_text(1));
        print_message(msg_material_heading, name.c_str());
        print_message(msg_material_columns);
        library_line line;
        for (int i = 1; i <= m && read_library_line(f.f, line); ++i) {
            // Fields missing from a line keep the value 0.
            double v[3] = {0, 0, 0};
            std::sscanf(line.text.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]);
            print_formatted("%3d", i);
            for (double x : v) {
                print_blanks(2);
                print_real(x);
            }
            print_newline();
        }
    } else if (mode == 0) {
        print_message(msg_material_catalogue);
        print_catalogue(library_entry_names(f.f, false), 6);
    }
    return 0;
}

int coating_list_cmd()
{
    int opened = 0;
    file_closer f{open_for_listing(coating_file_name, msg_coating_library_empty, &opened)};
    if (!f.f) return opened;
    const int mode = arg_int(0);
    if (mode == 0) {
        print_message(msg_coating_catalogue);
        print_catalogue(library_entry_names(f.f, true), 2);
    } else if (mode == 1) {
        const std::string name = library_name(arg_text(1), coating_record_name_length);
        // The call also positions the stream, so print_coating_record must follow on the same
        // handle without another read in between.
        if (!find_coating(name.c_str(), f.f)) return fail(msg_coating_not_found, arg_text(1));
        return print_coating_record(f.f, name);
    }
    return 0;
}

int film_material_names()
{
    file_closer f{std::fopen(coating_library_path(film_material_file_name).c_str(), "r")};
    if (!f.f) {
        // Emptied so that the names of an earlier list are not offered when the library cannot be
        // opened.
        empty_current_list();
        return msg_no_material_names;
    }
    return provide(kept_materials, library_entry_names(f.f, false), film_material_name_command,
                   msg_no_material_names);
}

int coating_names()
{
    file_closer f{std::fopen(coating_library_path(coating_file_name).c_str(), "r")};
    if (!f.f) {
        empty_current_list();
        return msg_no_coating_names;
    }
    return provide(kept_coatings, library_entry_names(f.f, true), coating_library_name_command,
                   msg_no_coating_names);
}
