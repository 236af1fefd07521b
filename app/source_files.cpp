/*
 * Lists a folder one entry per call and compares the age of language sources with their compiled
 * tables. dir_next_file keeps its open directory between calls, so one listing runs at a time and
 * a new start drops the one before. sources_newer_check scans two source folders through
 * folder_newer, which measures each source against the oldest table found.
 */
#include "app/source_files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "app/source_compile.h"
#include "app/source_compile_services.h"
#include "app/startup.h"
#include "platform/paths.h"

namespace {

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};
std::unique_ptr<DIR, dir_closer> listing;
std::string listing_folder;

// The extension of a name from its last '.', "" without one.
const char* extension_of(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : "";
}

bool filter_takes(const char* filter, const char* name)
{
    // A missing filter takes nothing, so a caller with one filter can pass null for the other.
    // "*.c" takes "A.C" but not "a.c.old", since the last extension counts.
    if (!filter || !filter[0]) return false;
    if (std::strcmp(filter, "*.*") == 0) return true;
    return strcasecmp(extension_of(filter), extension_of(name)) == 0;
}

bool modified_time(const std::string& path, struct timespec* out, bool* folder = nullptr)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. On failure neither out nor
    // folder is written.
    if (stat(path.c_str(), &st) != 0) return false;
    *out = st.st_mtim;
    if (folder) *folder = S_ISDIR(st.st_mode);
    return true;
}

bool later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The oldest "vk*.amo" table of dir/bin/amo; false when there is none.
bool oldest_table(const std::string& dir, struct timespec* oldest)
{
    const std::string amo = dir + plat_separator + "bin" + plat_separator + "amo";
    std::unique_ptr<DIR, dir_closer> d(opendir(amo.c_str()));
    if (!d) return false;
    bool found = false;
    while (const dirent* e = readdir(d.get())) {
        const size_t n = std::strlen(e->d_name);
        // The shortest name that fits is "vk.amo" with 6 characters; the length test also keeps
        // the suffix pointer inside the name.
        if (n < 6 || std::strncmp(e->d_name, "vk", 2) != 0 ||
            std::strcmp(e->d_name + n - 4, ".amo") != 0)
            continue;
        struct timespec t {};
        if (!modified_time(amo + plat_separator + e->d_name, &t)) continue;
        // The first table is taken as it is, because oldest holds no table's time until found is
        // set.
        if (!found || later(*oldest, t)) *oldest = t;
        found = true;
    }
    return found;
}

int tool_of_kind(int kind)
{
    if (kind == SOURCE_STRINGS) return 0;
    if (kind == SOURCE_CODE) return 2;
    return 1;
}

// True when a source of folder, which a configured compiler translates, is newer than its tables.
bool folder_newer(const std::string& folder, const std::string& table_dir)
{
    struct timespec tables {};
    // Without a table there is no time to compare with, so the folder counts as not newer.
    if (!oldest_table(table_dir, &tables)) return false;
    std::unique_ptr<DIR, dir_closer> d(opendir(folder.c_str()));
    if (!d) return false;
    while (const dirent* e = readdir(d.get())) {
        const std::string path = folder + plat_separator + e->d_name;
        const source_class c = classify_source_file(path.c_str());
        if (c.kind == SOURCE_NONE || compiler_program(tool_of_kind(c.kind)).empty()) continue;
        struct timespec t {};
        if (modified_time(path, &t) && later(t, tables)) return true;
    }
    return false;
}

}  // namespace

int dir_next_file(int next, std::string& name, int* length, const char* folder, const char* filter,
                  const char* filter2)
{
    name.clear();
    if (length) *length = 0;
    if (next == 0) {
        listing.reset(opendir(folder ? folder : ""));
        listing_folder = folder ? folder : "";
        if (!listing) return -1;
    }
    if (!listing) return -1;
    while (const dirent* e = readdir(listing.get())) {
        struct timespec t {};
        bool is_folder = false;
        // An entry that cannot be examined, such as a dangling link, is skipped and the listing
        // goes on.
        if (!modified_time(listing_folder + plat_separator + e->d_name, &t, &is_folder)) continue;
        if (is_folder) {
            const bool dots = std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0;
            name = std::string(" ") + (dots ? "." : e->d_name);
        } else if (filter_takes(filter, e->d_name) || filter_takes(filter2, e->d_name)) {
            name = e->d_name;
        } else {
            continue;
        }
        if (length) *length = int(name.size());
        return 0;
    }
    // Once closed here, a further call with next other than 0 gives -1 instead of a second end.
    listing.reset();
    return 0;
}

void sources_newer_check()
{
    // The flag is raised but not cleared here; when the public folder is newer, the private one is
    // not scanned.
    if (folder_newer(public_source_folder(), root_dir) ||
        folder_newer(private_source_folder(), data_dir))
        sources_newer_flag = 1;
}
