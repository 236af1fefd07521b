/*
 * Reads and rewrites two text libraries, film materials and coatings. Each file is a title line
 * followed by entries, and an entry is a header line and as many body lines as its count calls
 * for, so readers pass over whole bodies to reach the next header. A save goes through
 * rewrite_library, which copies the library line by line into a new file, replacing or dropping
 * the named entry, and finishes it only when all went well. coating_library_path and
 * coating_library_save_path choose between the program's tree and the user's own copy, and may
 * differ.
 */
#include "polar/library/coating_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "editing/lens_entry.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "lens/update.h"
#include "platform/atomic_save.h"
#include "polar/library/coating_table.h"
#include "polar/trace/coating_record.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/save_failure.h"
#include "runtime/table_files.h"
#include "runtime/text_output.h"
#include "messages/file_commands.h"
#include "messages/lens_entry.h"
#include "messages/polarization.h"

namespace {

constexpr size_t line_limit = 127;  // characters of a line that are parsed

std::string folder_of_file(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

bool same_name(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int x = std::toupper(static_cast<unsigned char>(a[i]));
        const int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

// The name field: n characters from `from` of text, blank-padded, upper case.
std::string name_field(const std::string& text, size_t from, size_t n)
{
    std::string name = from < text.size() ? text.substr(from, n) : std::string();
    name.resize(n, ' ');
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The text after a three-letter key and the blanks that follow it; null when the line has
// another key.
const char* after_key(const std::string& text, const char* key)
{
    // The result points into text, so the string must outlive it; with nothing after the key it
    // points at the closing null.
    if (text.size() < 3 || !same_name(text.c_str(), key, 3)) return nullptr;
    const char* p = text.c_str() + 3;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

long believable_count(const char* text)
{
    long n = -1;
    if (!text || std::sscanf(text, "%ld", &n) != 1) return -1;
    // A missing, negative or too large count gives -1, so a damaged file cannot send the callers'
    // loops through an absurd number of lines.
    return n >= 0 && n <= library_count_limit ? n : -1;
}

void skip_lines(std::FILE* f, long n)
{
    library_line line;
    for (long i = 0; i < n && read_library_line(f, line); ++i) {
    }
}

// The count m of a material header (0 when not believable).
long material_count(const std::string& text)
{
    // The name takes columns 0 to 9 and a blank column 10, so the count starts at column 11, where
    // write_film_material puts it. A line of 11 characters or fewer has no count.
    const long n = text.size() > 11 ? believable_count(text.c_str() + 11) : -1;
    return n < 0 ? 0 : n;
}

// Skips the four lines after a MUL line and the 2L layer lines, copying them when out is given.
void pass_coating_body(std::FILE* f, std::FILE* out)
{
    library_line line;
    long layers = 0;
    for (int i = 0; i < 4 && read_library_line(f, line); ++i) {
        if (out) std::fputs(line.raw.c_str(), out);
        // The fourth line holds the layer count. Each layer takes two lines, so MNL 3 passes over
        // 6 more; a missing key or a bad count gives -1 and is raised to 0.
        if (i == 3) layers = std::max(0L, believable_count(after_key(line.text, "MNL")));
    }
    for (long i = 0; i < 2 * layers && read_library_line(f, line); ++i)
        if (out) std::fputs(line.raw.c_str(), out);
}

bool coating_header(const library_line& line)
{
    return library_entry_header(line) && after_key(line.text, "MUL");
}

std::string coating_header_name(const library_line& line)
{
    const char* p = line.text.c_str() + 3;
    if (*p == ' ') ++p;  // "MUL %33c": the blank after the key, then the name
    return name_field(p, 0, coating_record_name_length);
}

void write_number(std::FILE* f, double v) { std::fputs(format_real(v, 2, 0), f); }

// The rewrite of one library file with the entry named `name` replaced (mode 1) or deleted
// (mode 2). write_entry writes the new entry (its argument: an empty line first).
struct library_kind {
    const char* file;
    const char* title;
    int not_written, not_found;
    bool coatings;
};

int rewrite_library(const library_kind& k, int mode, const std::string& name,
                    const std::function<int(std::FILE*, bool)>& write_entry)
{
    lens.coatings_changed = 1;
    coating_library_changed();
    // The old library is read from one path and the new one written to another when the program's
    // tree cannot take files: the first save then carries all other entries into the user's copy.
    const std::string library = coating_library_path(k.file);
    const std::string target = coating_library_save_path(k.file);
    {
        std::error_code ec;  // bin/glc, when the first save finds it missing
        std::filesystem::create_directories(folder_of_file(target), ec);
        if (ec) {
            // the folder that stopped it is the last one that is there: named as read-only
            // when it is, else the system's reason
            std::filesystem::path there = folder_of_file(target);
            // With only /a there, /a/bin/glc is climbed up to /a. The last test stops at the root,
            // whose parent is itself.
            while (!there.empty() && !std::filesystem::exists(there) && there.has_parent_path() &&
                   there.parent_path() != there)
                there = there.parent_path();
            errno = ec.value();
            if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS)
                return fail(msg_folder_read_only, there.string(), target);
            return save_failure(plat_save_error::not_created, target, k.not_written, true);
        }
    }
    plat_save_file save;
    errno = 0;
    if (const int opened = plat_save_begin(save, target); opened != 0)
        return save_failure(opened, target, k.not_written, true);
    std::FILE* out = save.file;
    std::fprintf(out, "%s %s\n", program_version_text(), k.title);
    bool found = false;
    int result = 0;
    // With no library to open the loop is skipped: a save then writes a file with this one entry,
    // and a delete ends as not found.
    if (std::FILE* in = std::fopen(library.c_str(), "r")) {
        library_line line;
        read_library_line(in, line);  // the old title
        while (result == 0 && read_library_line(in, line)) {
            const bool header = k.coatings ? coating_header(line) : library_entry_header(line);
            if (!header) {
                std::fputs(line.raw.c_str(), out);
                continue;
            }
            const std::string entry =
                k.coatings ? coating_header_name(line) : name_field(line.text, 0, name.size());
            const bool match = same_name(entry.c_str(), name.c_str(), name.size());
            // The body lines of a matching entry are read but not copied; reading them is still
            // needed so that the loop goes on at the next header.
            std::FILE* body = match ? nullptr : out;
            if (!match) std::fputs(line.raw.c_str(), out);
            if (k.coatings) {
                pass_coating_body(in, body);
            } else {
                const long m = material_count(line.text);
                for (long i = 0; i < m && read_library_line(in, line); ++i)
                    if (body) std::fputs(line.raw.c_str(), body);
            }
            if (match) {
                found = true;
                // The new entry goes where the old one stood. The loop goes on, so a second entry
                // of the same name is replaced or dropped too.
                if (mode == 1) result = write_entry(out, false);
            }
        }
        std::fclose(in);
    }
    // A new entry goes at the end of the file, after an empty line, which the readers pass over
    // because it is too short for a header.
    if (result == 0 && !found && mode == 1) result = write_entry(out, true);
    if (result == 0 && mode == 2 && !found) result = k.not_found;
    if (result != 0) {
        // A failed write_entry or a name not found ends here, so the half-made file is not put in
        // place of the library.
        plat_save_abandon(save);
    } else {
        errno = 0;
        if (const int finished = library_save_finish(save); finished != 0)
            result = save_failure(finished, target, k.not_written, true);
    }
    lens_update(nullptr);
    return result;
}

const library_kind materials{film_material_file_name, "Thin film material data",
                             msg_material_library_not_written, msg_material_not_found, false};
const library_kind coatings_file{coating_file_name, "Multilayer coatings",
                                 msg_coating_library_not_written, msg_coating_not_found, true};

// Rows with a wavelength and an index, sorted by wavelength.
void clean_rows(std::vector<film_row>& rows)
{
    // A row needs both a wavelength and an index; the third number may be zero. The sort is
    // stable, so rows of equal wavelength keep the order they were given.
    std::erase_if(
        rows, [](const film_row& r) { return std::fabs(r[0]) < 1e-40 || std::fabs(r[1]) < 1e-40; });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const film_row& a, const film_row& b) { return a[0] < b[0]; });
}

}  // namespace

int (*library_save_finish)(plat_save_file& save) = plat_save_finish;

std::string library_name(const char* name, size_t n)
{
    return name_field(name ? std::string(name) : std::string(), 0, n);
}

namespace {

std::string library_folder(const std::string& base) { return base + "/bin/glc"; }

bool file_exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A folder where a new file can be made: a writable folder, or, when it is not there yet, one
// that can be made below its nearest existing parent.
bool folder_can_take_files(const std::string& folder)
{
    struct stat st;
    // An existing path settles the answer: it must be a folder and writable. Otherwise the parent
    // is asked, until there is no slash left or only the leading one, which gives false.
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK) == 0;
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    return folder_can_take_files(folder.substr(0, slash));
}

}  // namespace

std::string coating_library_stamp(const char* file)
{
    std::string stamp;
    const auto add = [&stamp](const std::string& path) {
        struct stat st;
        char buf[128];
        // A missing path is written as none, so a library that appears or vanishes changes the
        // stamp. Inode and change time catch a file replaced by another with the same modification
        // time.
        if (::stat(path.c_str(), &st) != 0) std::snprintf(buf, sizeof buf, " none");
        else
            std::snprintf(buf, sizeof buf, " %llu %lld.%09ld %lld.%09ld",
                          static_cast<unsigned long long>(st.st_ino),
                          static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                          static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
        stamp += path + buf + "\n";
    };
    for (const std::string& base : {data_directory, root_directory}) {
        if (base.empty()) continue;
        add(library_folder(base));
        add(library_folder(base) + "/" + file);
    }
    return stamp;
}

std::string coating_library_path(const char* file)
{
    // the user's own copy, made when the program's tree could not take the library
    const std::string own = library_folder(data_directory) + "/" + file;
    if (!data_directory.empty() && file_exists(own)) return own;
    return library_folder(root_directory) + "/" + file;
}

std::string coating_library_save_path(const char* file)
{
    const std::string read = coating_library_path(file);
    if (read.rfind(library_folder(root_directory) + "/", 0) != 0) return read;
    // With no data directory there is no second place, so the program's tree is named even if it
    // cannot be written, and the save reports the failure.
    if (folder_can_take_files(library_folder(root_directory)) || data_directory.empty())
        return read;
    return library_folder(data_directory) + "/" + file;
}

bool read_library_line(std::FILE* f, library_line& line)
{
    line.raw.clear();
    line.text.clear();
    line.ended = false;
    if (!f) return false;
    int c;
    // raw keeps every byte, so that lines are copied unchanged however long they are; text drops
    // line ends and what lies beyond line_limit, for parsing.
    while ((c = std::fgetc(f)) != EOF) {
        line.raw.push_back(static_cast<char>(c));
        if (c == '\n') {
            line.ended = true;
            break;
        }
        if (c != '\r' && line.text.size() < line_limit) line.text.push_back(static_cast<char>(c));
    }
    return !line.raw.empty();
}

bool library_entry_header(const library_line& line)
{
    // The newline counts as a character: a two-letter line with a newline is long enough, a
    // one-letter one is not. The length test comes first, so text[0] exists.
    return line.text.size() + (line.ended ? 1 : 0) > 2 && line.text[0] != ' ' &&
           line.text[0] != '\t';
}

// Returns the number of data rows and leaves f at the first of them, ready to be read. 0 means not
// found, a null argument or a count that is not believable.
int find_film_material(const char* name, std::FILE* f)
{
    if (!f || !name) return 0;
    std::rewind(f);
    library_line line;
    read_library_line(f, line);
    const std::string sought = library_name(name, film_material_name_length);
    while (read_library_line(f, line)) {
        if (!library_entry_header(line)) continue;
        const long m = material_count(line.text);
        if (same_name(name_field(line.text, 0, film_material_name_length).c_str(), sought.c_str(),
                      film_material_name_length))
            return static_cast<int>(m);
        // Data rows can start in the first column and would pass for headers, so they are skipped
        // by count.
        skip_lines(f, m);
    }
    return 0;
}

int find_coating(const char* name, std::FILE* f)
{
    if (!f || !name) return 0;
    std::rewind(f);
    library_line line;
    read_library_line(f, line);
    const std::string sought = library_name(name, coating_record_name_length);
    while (read_library_line(f, line)) {
        if (!coating_header(line)) continue;
        // Both sides are padded and upper case, so plain equality will do. On 1, f stands at the
        // line after MUL.
        if (coating_header_name(line) == sought) return 1;
        pass_coating_body(f, nullptr);
    }
    return 0;
}

std::vector<std::string> library_entry_names(std::FILE* f, bool coatings)
{
    std::vector<std::string> names;
    if (!f) return names;
    std::rewind(f);
    library_line line;
    read_library_line(f, line);  // the title
    while (read_library_line(f, line)) {
        if (coatings) {
            if (!coating_header(line)) continue;
            names.push_back(coating_header_name(line));
            pass_coating_body(f, nullptr);
        } else {
            if (!library_entry_header(line)) continue;
            std::string name = line.text.substr(0, film_material_name_length);
            name.resize(film_material_name_length, ' ');
            names.push_back(name);
            skip_lines(f, material_count(line.text));
        }
    }
    return names;
}

int coating_exists(const char* name)
{
    std::FILE* f = std::fopen(coating_library_path(coating_file_name).c_str(), "r");
    if (!f) return 0;
    const int found = find_coating(library_name(name, coating_record_name_length).c_str(), f);
    std::fclose(f);
    return found;
}

int write_film_material(const char* name, std::vector<film_row>& rows, std::FILE* f,
                        bool empty_line_first)
{
    // The caller's rows are changed: cleaned and sorted. The tests come before the first character
    // is written, so an invalid material puts nothing in f.
    clean_rows(rows);
    if (rows.empty() || !name || name[0] == ' ' || name[0] == 0) return msg_material_invalid;
    if (empty_line_first) std::fputc('\n', f);
    std::fprintf(f, "%-10.10s %d\n", library_name(name, film_material_name_length).c_str(),
                 static_cast<int>(rows.size()));
    for (const film_row& r : rows) {
        for (int i = 0; i < 3; ++i) {
            if (i) std::fputc(' ', f);
            write_number(f, r[i]);
        }
        std::fputc('\n', f);
    }
    return 0;
}

int write_coating_record(std::FILE* f, const coating_record& c, bool empty_line_first)
{
    static const char* const thickness_words[] = {"OPT", "QWT", "MU", "FWT"};
    if (empty_line_first) std::fputc('\n', f);
    std::fprintf(f, "MUL %-32.32s\nMRW ", c.name);
    write_number(f, c.reference_wavelength);
    // The value indexes thickness_words, so one outside 0 to 3 is written as QWT.
    const int t = c.thickness_convention >= 0 && c.thickness_convention <= 3
                      ? c.thickness_convention
                      : thickness_convention::quarter_waves;
    // pass_coating_body counts on this layout: MNL must be the fourth line after MUL, and each
    // layer below must take exactly two lines.
    std::fprintf(f, "\nMTH %s\nMLO %s\nMNL %d\n", thickness_words[t],
                 c.layer_order == layer_order::substrate_to_incidence ? "STI" : "ITS",
                 c.layer_count());
    for (const coating_layer& l : c.layers) {
        std::fputs("LTH ", f);
        write_number(f, l.thickness);
        if (l.kind == coating_layer_kind::fixed_index) {
            std::fputs("\nLIN ", f);
            write_number(f, l.data_n.empty() ? 1.0 : l.data_n[0]);
            std::fputc(' ', f);
            write_number(f, l.data_k.empty() ? 0.0 : l.data_k[0]);
            std::fputc('\n', f);
        } else {
            std::fprintf(f, "\nLMT %-10.10s\n", l.material);
        }
    }
    return 0;
}

int save_film_material(int mode, const char* name, std::vector<film_row>& rows)
{
    const std::string key = library_name(name, film_material_name_length);
    if (mode == 1) {
        // Checked on a copy, so a refused material leaves the caller's rows alone, and
        // rewrite_library, which marks the library as changed, is not started.
        std::vector<film_row> check = rows;
        clean_rows(check);
        if (check.empty() || key[0] == ' ') return msg_material_invalid;
    }
    return rewrite_library(materials, mode, key, [&](std::FILE* f, bool empty_first) {
        return write_film_material(key.c_str(), rows, f, empty_first);
    });
}

int save_coating(int mode, const coating_record* entry, const char* name)
{
    const std::string key = library_name(entry ? entry->name : name, coating_record_name_length);
    // Mode 1 needs a record because the writer below dereferences entry; in mode 2 rewrite_library
    // does not call the writer, so entry may be null.
    if (mode == 1 && !entry) return msg_coating_not_found;
    if (key[0] == ' ') return msg_coating_not_found;
    return rewrite_library(coatings_file, mode, key, [&](std::FILE* f, bool empty_first) {
        return write_coating_record(f, *entry, empty_first);
    });
}

int save_surface_coating_cmd()
{
    const int s = dispatcher.arg_count > 0 && dispatcher.arg_list && dispatcher.arg_list[0]
                      ? dispatcher.arg_list[0]->int_value
                      : -1;
    if (!surface_index_valid(s) || s > lens.imsnbr || !surfaces[s].coating)
        return fail(msg_surface_has_no_coating, s);
    // The name is copied first because the save can end in lens_update, after which the surface
    // may no longer hold the same record; the pointer is tested again below for the same reason.
    const std::string name = surfaces[s].coating->name;
    const int r = save_coating(1, surfaces[s].coating, nullptr);
    if (r == 0) {
        show_error(msg_coating_saved, name.c_str());
        if (surfaces[s].coating) surfaces[s].coating->modified = 0;
    }
    return r;
}
