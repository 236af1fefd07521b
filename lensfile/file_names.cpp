/*
 * Turns the names a user types into full paths, lists folders and keeps the recent-file entries. A
 * typed name goes through resolve_file_name, which settles the kind from the extension, adds a
 * default extension where none is given, picks the folder of that kind and joins the two in
 * path_in_folder. Extensions and kinds come from named lists read through the global list state. A
 * listing fills the same state with pointers into kept_names, so that vector has to stay unchanged
 * while the list is in use. Operations on the disk report trouble through fail, except
 * scan_directory, which returns a message number for its caller to format.
 */
#include "lensfile/file_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "runtime/lists.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/file_commands.h"
#include "messages/lens_file.h"

namespace {

const char* text_pref(int n)
{
    const char* t = preference_text(n);
    return t ? t : "";
}

// Puts exactly one "/" between the parts when the folder has at most one at its end: "/a" and
// "/a/" with "b" both give "/a/b". An empty folder gives the name alone, which is then still
// relative.
std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The rows of the kind list: an extension and the kind it stands for. Row k (k = 0..5) holds
// the default extension of kind k.
struct kind_row {
    std::string extension;
    int kind;
};

// Copies the words and numbers out of the shared list state before giving up the selection, so the
// rows stay valid whatever list is selected next. A null word becomes "" and a null value 0.
std::vector<kind_row> kind_rows(const char* list_name)
{
    std::vector<kind_row> rows;
    list_select(list_find(list_name, 0));
    for (int k = 0; k < current_list_count; ++k) {
        const char* word = list_item_names[size_t(k)];
        const char* value = list_item_values[size_t(k)];
        rows.push_back({word ? word : "", value ? std::atoi(value) : 0});
    }
    list_select(-1);
    return rows;
}

// The extension of a name (text after its last '.' in its last path component), or null.
const char* extension_of(const char* name)
{
    // The search for the dot starts after the last "/", so "a.b/lens" has no extension. A name
    // ending in a dot has an empty extension, not a null one, and so gets no default extension
    // added.
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    return dot ? dot + 1 : nullptr;
}

// Owns the characters that list_item_names and list_item_values point to after a listing.
// Replacing it makes those pointers stale, so both lists are refilled right after.
std::vector<std::string> kept_names;

}  // namespace

bool name_is_path(const std::string& name) { return plat_name_is_path(name); }

std::string path_in_folder(const std::string& folder, const std::string& name)
{
    std::string path = name_is_path(name) ? name : joined(folder, name);
    // Still relative here are names such as "./a.len" and names in a relative or empty folder;
    // they are taken from the working directory. The steps are then removed by text alone, without
    // looking at links on the disk: "/x/sub/../a.len" becomes "/x/a.len".
    if (!path.starts_with('/')) {
        char here[4096];
        if (getcwd(here, sizeof here)) path = joined(here, path);
    }
    return std::filesystem::path(path).lexically_normal().string();
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string default_extension(int kind)
{
    if (kind == file_kind::any) return "";
    const std::vector<kind_row> rows = kind_rows("file_kind_extensions");
    if (kind < 0 || size_t(kind) >= rows.size()) return "";
    return rows[size_t(kind)].extension;
}

std::string build_directory_path(int kind, int selector, const char* subfolder)
{
    std::string folder;
    if (selector == folder_selector::current) {
        folder = text_pref(kind == file_kind::lens_any || kind == file_kind::lens
                               ? PREF_CURRENT_DIRECTORY
                               : PREF_CURRENT_TEXT_DIRECTORY);
    } else {
        folder = text_pref(selector == folder_selector::private_folder ? PREF_PRIVATE_DIRECTORY
                                                                       : PREF_PUBLIC_DIRECTORY);
        // The kind's own folder comes before the caller's subfolder: a script in public folder
        // "/p" with subfolder "x" gives "/p/scp/x". The current folders get no such step.
        if (kind == file_kind::qdl_source) folder = joined(folder, "qdl");
        else if (kind == file_kind::script) folder = joined(folder, "scp");
        else if (kind == file_kind::user_database) folder = joined(folder, "cdb");
    }
    if (subfolder && *subfolder && std::strcmp(subfolder, ".") != 0)
        folder = joined(folder, subfolder);
    return folder;
}

// The kind has to be final before the folder is built, because an extension can move the name to
// another kind and so to another folder. On failure out is left untouched.
int resolve_file_name(int kind, int selector, const char* name, const char* subfolder,
                      resolved_file_name& out)
{
    std::string file = name ? name : "";
    if (file.find_first_not_of(' ') == std::string::npos) {
        // no name: a folder alone, or a file named only by its extension, is no file
        return fail(msg_file_name_empty);
    }
    if (const char* ext = extension_of(file.c_str())) {
        if (kind == file_kind::any) {
        } else if ((kind == file_kind::lens_any || kind == file_kind::lens) &&
                   (strcasecmp(ext, "vkl") == 0 || strcasecmp(ext, "len") == 0)) {
            // a lens file named with its extension is the lens file proper, so that saving
            // it writes the lens (not the edit window's text)
            kind = file_kind::lens;
        } else if (kind == file_kind::qdl_source && std::strcmp(ext, "qdx") == 0) {
        } else {
            // The first row with this extension decides the kind. When no row matches, the
            // caller's kind stays and the name keeps its unknown extension.
            for (const kind_row& row : kind_rows("file_kind_extensions"))
                if (strcasecmp(row.extension.c_str(), ext) == 0) {
                    kind = row.kind;
                    break;
                }
        }
    } else if (kind != file_kind::any) {
        // The preference applies to the kind lens alone; lens_any takes the extension of its list
        // row. With the flag set, "triplet" of kind lens becomes "triplet.vkl".
        const std::string ext = kind == file_kind::lens && preference_flag(PREF_VKL_LENS_EXTENSION)
                                    ? std::string("vkl")
                                    : default_extension(kind);
        if (!ext.empty()) file += "." + ext;
    }
    out.kind = kind;
    out.absolute = name_is_path(file);
    out.path = path_in_folder(build_directory_path(kind, selector, subfolder), file);
    return 0;
}

int file_kind_of_name(const char* name)
{
    const char* ext = extension_of(name ? name : "");
    if (!ext) return 0;
    for (const kind_row& row : kind_rows("file_name_kinds"))
        if (strcasecmp(row.extension.c_str(), ext) == 0) return row.kind;
    return 0;
}

void recent_file_add(const char* name)
{
    if (!name || !*name) return;
    const int count = PREF_MRU_LAST - PREF_MRU_FIRST + 1;
    std::vector<std::string> entries;
    // The old entries are copied first, so the shift below reads values that its own writes cannot
    // change.
    for (int k = 0; k < count; ++k) entries.push_back(text_pref(PREF_MRU_FIRST + k));
    int found = count - 1;  // not found: the last entry is dropped
    for (int k = 0; k < count; ++k)
        if (strcasecmp(entries[size_t(k)].c_str(), name) == 0) {
            found = k;
            break;
        }
    // Moves the entries before the found place down by one and leaves those after it alone. With
    // A, B, C, D, adding "c" gives c, A, B, D: the new spelling replaces the old one.
    for (int k = found; k > 0; --k)
        preference_set_string(PREF_MRU_FIRST + k, entries[size_t(k - 1)].c_str());
    preference_set_string(PREF_MRU_FIRST, name);
}

int scan_directory(const std::string& folder, const char* pattern, const char* second, int max,
                   int mode, std::vector<std::string>& out, int* errno_out)
{
    if (max <= 0 || max >= 1503) max = 1502;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (errno_out) *errno_out = errno;
        return msg_folder_unreadable;
    }
    // group 0 the parent, 1 the folders, 2 the files
    struct entry {
        int group;
        std::string name;
    };
    std::vector<entry> entries;
    // the entries the pattern takes count against the maximum, as a pattern scan finds them
    while (int(entries.size()) < max) {
        // A null result ends the scan both at the end of the folder and on a read error, so the
        // entries found so far are used in either case.
        const dirent* e = readdir(dir);
        if (!e) break;
        std::string name = e->d_name;
        if (name.size() > size_t(FILE_NAME_MAX)) name.resize(size_t(FILE_NAME_MAX));
        // stat follows links, so a link to a folder is listed as a folder. An entry that stat
        // cannot read, such as a dangling link, is treated as a file. The full d_name is used
        // here, not the shortened name.
        struct stat st;
        const bool is_folder =
            stat(joined(folder, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (is_folder) {
            if (name == ".") continue;
            if (name == "..") {
                entries.push_back({0, name});
                continue;
            }
            if (name[0] == '.') continue;  // hidden folders are not offered
            entries.push_back({1, name});
            continue;
        }
        const bool matches = fnmatch(pattern ? pattern : "*", name.c_str(), FNM_CASEFOLD) == 0 ||
                             (second && fnmatch(second, name.c_str(), FNM_CASEFOLD) == 0);
        if (matches) entries.push_back({2, name});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        // Names that differ in case alone are ordered by their bytes, so the order does not depend
        // on how the folder returns them.
        if (a.group != b.group) return a.group < b.group;
        const int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    out.clear();
    for (const entry& e : entries) {
        // The parent ".." is offered in folders mode but not in both mode, where folders stand in
        // brackets to tell them from files.
        if (mode == listing_mode::files && e.group == 2) out.push_back(e.name);
        if (mode == listing_mode::folders && e.group != 2) out.push_back(e.name);
        if (mode == listing_mode::both && e.group == 1) out.push_back("[" + e.name + "]");
        if (mode == listing_mode::both && e.group == 2) out.push_back(e.name);
    }
    // With the default maximum of 1502 the limit is 1500 names. The names are already in out when
    // this is returned.
    if (int(out.size()) >= max - 2) return msg_listing_catalogs_too_many;
    return 0;
}

int listing_columns(int width)
{
    if (width < 17) return 5;
    // Takes the column count whose total width lies nearest to 80, the larger one on a tie. Width
    // 17: 4 columns give 68 and 5 give 85, so 5. Width 20: 4 columns fit exactly. Width 200 gives
    // 0, raised to 1.
    int n = 80 / width;
    if (std::abs((n + 1) * width - 80) <= std::abs(n * width - 80)) n += 1;
    return std::max(n, 1);
}

const std::vector<std::string>& listed_names() { return kept_names; }

int list_directory_files(const char* pattern, const char* second, const std::string& folder,
                         int max, bool quiet, int mode, int columns)
{
    // The scan fills a local vector, so a failure returns with the current list and kept_names as
    // they were.
    std::vector<std::string> names;
    int error_number = 0;
    const int r = scan_directory(folder, pattern, second, max, mode, names, &error_number);
    if (r == msg_listing_catalogs_too_many) {
        return fail(msg_listing_catalogs_too_many, FILE_LIST_MAX);
    }
    if (r != 0) {
        return fail(msg_folder_unreadable, folder.c_str(), error_number);
    }
    kept_names = std::move(names);
    list_item_names.clear();
    list_item_values.clear();
    for (const std::string& n : kept_names) {
        list_item_names.push_back(n.c_str());
        list_item_values.push_back(n.c_str());
    }
    current_list_count = int(kept_names.size());
    if (quiet) return 0;
    print_message(msg_folder_listing, folder.c_str());
    print_newline();
    size_t longest = 0;
    for (const std::string& n : kept_names) longest = std::max(longest, n.size());
    const int width = int(longest) + 1;
    print_list_columns(columns > 0 ? columns : listing_columns(width), width, 0);
    return 0;
}

int make_directory(const std::string& path)
{
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    // errno is saved at once, since later calls may change it. mkdir makes one level, so a missing
    // parent is a failure too.
    const int e = errno;
    return fail(e == EACCES || e == EPERM || e == EROFS ? msg_folder_denied
                : e == EEXIST                           ? msg_folder_exists
                                                        : msg_folder_name_has_dot,
                path.c_str());
}

// rmdir takes empty folders alone; one that still holds entries ends in msg_folder_not_removed.
int remove_directory(const std::string& path)
{
    if (rmdir(path.c_str()) == 0) return 0;
    const int e = errno;
    return fail(
        e == EACCES || e == EPERM || e == EROFS ? msg_folder_denied : msg_folder_not_removed,
        path.c_str());
}

int delete_file(const std::string& path)
{
    // only an existing regular file that this user may write is removed, and the removal
    // itself is checked (opening it for appending would create a missing file)
    struct stat st;
    // access tests the file itself, while removal needs rights on its folder. A write-protected
    // file is therefore refused even where the system would let it be removed.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), W_OK) != 0 ||
        std::remove(path.c_str()) != 0) {
        return fail(msg_file_not_deleted, path.c_str());
    }
    return 0;
}
