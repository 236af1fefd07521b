// The ini file and the read and write passes of the preferences.
#include "app/prefs_ini.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/prefs_access.h"
#include "app/prefs_store.h"
#include "platform/atomic_save.h"
#include "platform/window.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/text_output.h"
#include "messages/app.h"
#include "messages/reliability.h"

char ini_path[300] = {};

namespace {

// The file in memory: sections in file order, each with its lines. A line without a key
// (a comment or anything that is not "key=value") is kept as it stands.
struct ini_line {
    std::string key;    // empty for a kept line
    std::string value;  // the value, or the whole kept line
};
struct ini_section {
    std::string name;  // empty for the lines before the first section
    std::vector<ini_line> lines;
};
struct ini_document {
    std::string path;
    bool loaded = false;
    bool refused = false;    // the file is there but was not read: it is never saved over
    bool utf8_mark = false;  // it begins with a UTF-8 byte-order mark, which is written back
    std::vector<ini_section> sections;
};
ini_document doc;
char shared_buffer[1024];

// Values the read pass put in place of what the file holds (a value out of range, not
// finite or too long, a geometry off the screen) or that start-up chose for one run. While
// the value stays the same, the write pass leaves the file's own line as the user wrote it.
struct derived_value {
    std::string section, key, value;
};
std::vector<derived_value> derived_values;

void note_derived(const char* section, const char* key, const std::string& value)
{
    for (derived_value& d : derived_values)
        if (strcasecmp(d.section.c_str(), section) == 0 && strcasecmp(d.key.c_str(), key) == 0) {
            d.value = value;
            return;
        }
    derived_values.push_back(derived_value{section, key, value});
}

bool is_derived(const char* section, const char* key, const std::string& value)
{
    for (const derived_value& d : derived_values)
        if (strcasecmp(d.section.c_str(), section) == 0 && strcasecmp(d.key.c_str(), key) == 0)
            return d.value == value;
    return false;
}

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
        --b;
    return s.substr(a, b - a);
}

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The preferences file opened for reading, or null: a file that is not there is no file yet,
// anything but a regular file of at most preferences_size_limit (a FIFO, a device, a folder)
// is not read (refused is set) and the user is told once. Opening does not wait for a FIFO's
// writer.
constexpr off_t preferences_size_limit = 1 << 20;
std::FILE* open_preferences(const char* path, bool& refused_file)
{
    static std::string refused;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return nullptr;
    struct stat st;
    const bool plain = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       st.st_size <= preferences_size_limit;
    std::FILE* f = plain ? ::fdopen(fd, "r") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        if (refused != path) show_error(msg_preferences_not_read, path);
        refused = path;
        refused_file = true;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return f;
}

// A file that is not empty but in which no line is a setting, a comment or a section (its
// lines end with a CR alone, it is UTF-16, it holds NUL bytes): what the user set there is not
// read, so it is never replaced by the defaults. The user is told once.
void refuse_unreadable(const char* path)
{
    static std::string told;
    doc.refused = true;
    doc.sections.assign(1, ini_section{});
    if (told != path) show_error(msg_preferences_unreadable, path);
    told = path;
}

void load(const char* path)
{
    if (doc.loaded && doc.path == path) return;
    doc = ini_document{};
    doc.path = path;
    doc.loaded = true;
    doc.sections.push_back(ini_section{});
    std::FILE* f = open_preferences(path, doc.refused);
    if (!f) return;
    std::string bytes;
    char chunk[4096];
    for (size_t n = 0; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    int keys = 0;
    bool unreadable = false;  // a line that is neither a setting, a comment nor a section
    doc.utf8_mark = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    for (size_t at = doc.utf8_mark ? 3 : 0; at < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', at), bytes.size());
        const std::string t = trim(bytes.substr(at, end - at));
        at = end + 1;
        // a NUL byte or a CR inside a line: no text of this file's form
        if (t.find_first_of(std::string("\r\0", 2)) != std::string::npos) {
            unreadable = true;
            doc.sections.back().lines.push_back(ini_line{"", t});
            continue;
        }
        if (t.size() >= 2 && t.front() == '[') {
            const size_t close = t.find(']');
            doc.sections.push_back(ini_section{
                trim(t.substr(1, close == std::string::npos ? t.size() - 1 : close - 1)), {}});
            continue;
        }
        const size_t eq = t.find('=');
        if (t.empty() || t[0] == ';' || eq == std::string::npos || trim(t.substr(0, eq)).empty()) {
            if (!t.empty()) doc.sections.back().lines.push_back(ini_line{"", t});
            if (!t.empty() && t[0] != ';') unreadable = true;
            continue;
        }
        doc.sections.back().lines.push_back(
            ini_line{trim(t.substr(0, eq)), trim(t.substr(eq + 1))});
        ++keys;
    }
    if (keys == 0 && unreadable) refuse_unreadable(path);
}

const std::string* find_value(const char* section, const char* key, const char* path)
{
    load(path);
    for (const ini_section& s : doc.sections) {
        if (s.name.empty() || !same(s.name, section)) continue;
        for (const ini_line& l : s.lines)
            if (!l.key.empty() && same(l.key, key)) return &l.value;
    }
    return nullptr;
}

// A value in matching quotes is read without them, as the profile services do.
std::string unquoted(const std::string& v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

void write_value(const char* section, const char* key, const std::string& value, const char* path)
{
    if (is_derived(section, key, value)) return;
    load(path);
    ini_section* target = nullptr;
    for (ini_section& s : doc.sections)
        if (!s.name.empty() && same(s.name, section)) {
            target = &s;
            break;
        }
    if (!target) {
        doc.sections.push_back(ini_section{section, {}});
        target = &doc.sections.back();
    }
    for (ini_line& l : target->lines)
        if (!l.key.empty() && same(l.key, key)) {
            l.value = value;
            return;
        }
    target->lines.push_back(ini_line{key, value});
}

// Leading decimal integer of a text; false when the text starts no number.
bool leading_int(const char* text, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    *out = errno == ERANGE ? (v < 0 ? -2147483647L - 1 : 2147483647L) : v;
    if (*out > 2147483647L) *out = 2147483647L;
    if (*out < -2147483647L - 1) *out = -2147483647L - 1;
    return true;
}

// Whether a value's leading number (when it starts with one) lies in the int range: a number
// beyond it is no setting the program can use, as a real that is not finite is none.
bool int_in_range(const std::string* value)
{
    if (!value) return true;
    const std::string text = unquoted(*value);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() || (errno != ERANGE && v >= -2147483647L - 1 && v <= 2147483647L);
}

// Splits at blanks and stores token k as element k of preference n (at most max tokens).
void read_int_list(int n, const char* text, int max)
{
    const char* p = text;
    for (int k = 0; k < max; ++k) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        long v = 0;
        if (!leading_int(p, &v)) v = 0;
        pref_set_int(n, int(v), k, 0);
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
}

// "%d " per element, stopping before the text would reach 1024 characters.
std::string int_list_text(int n, int count, bool stop_at_zero)
{
    std::string out;
    for (int k = 0; k < count; ++k) {
        const int v = pref_int(n, k);
        if (stop_at_zero && v == 0) break;
        char item[16];
        std::snprintf(item, sizeof item, "%d ", v);
        if (out.size() + std::strlen(item) >= 1024) break;
        out += item;
    }
    return out;
}

// Seven integers and nothing after them; a number beyond the int range does not count.
bool read_geometry(const char* text, int v[7], char* tail)
{
    const char* p = text;
    for (int k = 0; k < 7; ++k) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || value < -2147483647L - 1 || value > 2147483647L)
            return false;
        v[k] = int(value);
        p = end;
    }
    return std::sscanf(p, " %c", tail) != 1;
}

int window_geometry_default(int slot)
{
    if (slot == 0) return 2561;
    if (slot == 1 || slot == 2) return 12802;
    if (slot == 3) return 16514051;
    if (slot >= 7 && slot <= 38) return 7686;
    return 0;
}

const char* section_of(int n) { return pref_keys[n].section; }
const char* key_of(int n) { return pref_keys[n].key; }

bool directory_exists(const char* path)
{
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A value of the file that the program cannot live with: this run uses `used` (as the file
// would hold it), the user is told once, and the file keeps its line.
void refused_value(const char* section, const char* key, const std::string& used)
{
    note_derived(section, key, used);
    show_error(msg_value_vesk_ini_cannot_used, key, used.c_str());
}

// A real: a value that is not finite (nan, inf, or too large to represent) is refused.
void read_real(int n, int i, const char* section, const char* key, double default_value)
{
    const double value = ini_read_double(section, key, default_value, ini_path);
    if (pref_set_double(n, value, i) == 0) return;
    pref_set_double(n, default_value, i);
    refused_value(section, key, format_real(pref_double(n, i), 2, 0));
}

// A text longer than its field is cut at the field's length (on a character boundary),
// never emptied; the message names the key and the file keeps the whole text.
void read_text(int n, const char* section, const char* key, const char* text)
{
    if (pref_set_string(n, text) == 0) return;
    const size_t room = size_t(pref_descriptors[n].dim1) - 1;
    std::string cut(text);
    if (cut.size() <= room) return;  // refused for another reason (a test-glass file)
    size_t length = room;
    while (length > 0 && (static_cast<unsigned char>(cut[length]) & 0xC0) == 0x80) --length;
    cut.resize(length);
    if (pref_set_string(n, cut.c_str()) != 0) return;
    std::string written = cut.substr(0, cut.find_first_of("\r\n"));
    note_derived(section, key, written);
    show_error(msg_text_vesk_ini_longer_than, key, int(room));
}

// A window's stored position and size, kept on the screen: the size at most the screen's,
// the position such that the window reaches the screen (the program itself leaves windows
// partly beyond its edges).
void clamp_geometry(int v[4])
{
    const int screen_w = std::max(plat_get_system_metric(PLAT_SM_CXSCREEN), 1);
    const int screen_h = std::max(plat_get_system_metric(PLAT_SM_CYSCREEN), 1);
    v[2] = std::clamp(v[2], 0, screen_w);
    v[3] = std::clamp(v[3], 0, screen_h);
    v[0] = std::clamp(v[0], -v[2], screen_w);
    v[1] = std::clamp(v[1], -v[3], screen_h);
}

// Reads one preference with its table default (scalars, double vectors and texts).
void read_one(int n)
{
    const pref_descriptor& d = pref_descriptors[n];
    const char* section = section_of(n);
    const char* key = key_of(n);
    const char* def = pref_keys[n].default_text;
    if (d.type == PREF_INT) {
        const int value = ini_read_int(section, key, std::atoi(def), ini_path);
        if (!int_in_range(find_value(section, key, ini_path)) || pref_set_int(n, value) != 0) {
            pref_set_int(n, std::atoi(def));
            refused_value(section, key, std::to_string(pref_int(n)));
        }
    } else if (d.type == PREF_DOUBLE && d.dim1 > 0) {
        const char* p = def;
        for (int i = 0; i < d.dim1; ++i) {
            char* end = nullptr;
            const double dv = std::strtod(p, &end);
            p = end;
            char k[64];
            std::snprintf(k, sizeof k, "%s%d", key, i);
            read_real(n, i, section, k, dv);
        }
    } else if (d.type == PREF_DOUBLE) {
        read_real(n, 0, section, key, std::strtod(def, nullptr));
    } else if (d.type == PREF_CHAR && d.dim1 == 0) {
        pref_set_flag(n, ini_read_flag(section, key, std::strcmp(def, "On") == 0, ini_path));
    } else if (d.type == PREF_CHAR) {
        read_text(n, section, key, ini_read_string(section, key, def, ini_path));
    }
}

void write_one(int n)
{
    const pref_descriptor& d = pref_descriptors[n];
    const char* section = section_of(n);
    const char* key = key_of(n);
    if (!key) return;
    if (d.type == PREF_INT) {
        ini_write_int(section, key, pref_int(n), ini_path);
    } else if (d.type == PREF_DOUBLE && d.dim1 > 0) {
        for (int i = 0; i < d.dim1; ++i) {
            char k[64];
            std::snprintf(k, sizeof k, "%s%d", key, i);
            ini_write_double(section, k, pref_double(n, i), ini_path);
        }
    } else if (d.type == PREF_DOUBLE) {
        ini_write_double(section, key, pref_double(n), ini_path);
    } else if (d.type == PREF_CHAR && d.dim1 == 0) {
        ini_write_flag(section, key, pref_flag(n), ini_path);
    } else if (d.type == PREF_CHAR) {
        ini_write_string(section, key, pref_address(n), ini_path);
    }
}

}  // namespace

// ---- typed helpers ----

int ini_read_int(const char* section, const char* key, int default_value, const char* path)
{
    const std::string* v = find_value(section, key, path);
    long out = 0;
    // A missing key, and a value that starts no number, give the default.
    if (!v || !leading_int(unquoted(*v).c_str(), &out)) return default_value;
    return int(out);
}

double ini_read_double(const char* section, const char* key, double default_value, const char* path)
{
    const std::string* v = find_value(section, key, path);
    if (!v) return default_value;
    std::snprintf(shared_buffer, 64, "%s", unquoted(*v).c_str());
    return std::strtod(shared_buffer, nullptr);  // no number at the start gives 0
}

int ini_read_flag(const char* section, const char* key, int default_value, const char* path)
{
    const std::string* v = find_value(section, key, path);
    if (!v) return default_value ? 1 : 0;
    const std::string t = unquoted(*v);
    return t.size() >= 2 && strncasecmp(t.c_str(), "on", 2) == 0;
}

const char* ini_read_string(const char* section, const char* key, const char* default_value,
                            const char* path)
{
    const std::string* v = find_value(section, key, path);
    std::snprintf(shared_buffer, sizeof shared_buffer, "%s",
                  v ? unquoted(*v).c_str() : (default_value ? default_value : ""));
    return shared_buffer;
}

void ini_write_int(const char* section, const char* key, int value, const char* path)
{
    write_value(section, key, std::to_string(value), path);
}

void ini_write_double(const char* section, const char* key, double value, const char* path)
{
    write_value(section, key, format_real(value, 2, 0), path);
}

void ini_write_flag(const char* section, const char* key, int value, const char* path)
{
    write_value(section, key, value ? "On" : "Off", path);
}

void ini_write_string(const char* section, const char* key, const char* value, const char* path)
{
    // A line break in a value would start a new line of the file: it is cut there.
    std::string v = value ? value : "";
    v = v.substr(0, v.find_first_of("\r\n"));
    write_value(section, key, v, path);
}

namespace {
std::string commit_failure;  // why the last ini_commit failed
}

const char* ini_commit_failure() { return commit_failure.c_str(); }

int ini_commit(const char* path)
{
    commit_failure.clear();
    load(path);
    if (doc.refused) {
        // what was not read is not replaced by what was not in it
        commit_failure = "the file there was not read, and it is kept";
        return -1;
    }
    plat_save_file save;
    errno = 0;
    if (const int r = plat_save_begin(save, path); r != 0) {
        commit_failure = save_failure_reason(r, errno);
        return -1;
    }
    std::FILE* f = save.file;
    if (doc.utf8_mark && std::fputs("\xEF\xBB\xBF", f) == EOF) save.failed = true;
    bool first = true;
    for (const ini_section& s : doc.sections) {
        if (!s.name.empty()) {
            if (std::fprintf(f, "%s[%s]\n", first ? "" : "\n", s.name.c_str()) < 0)
                save.failed = true;
        } else if (s.lines.empty()) {
            continue;
        }
        first = false;
        for (const ini_line& l : s.lines) {
            // a kept line is written back byte for byte (it may hold a NUL)
            const int n =
                l.key.empty()
                    ? (std::fwrite(l.value.data(), 1, l.value.size(), f) == l.value.size() &&
                               std::fputc('\n', f) != EOF
                           ? 1
                           : -1)
                    : std::fprintf(f, "%s=%s\n", l.key.c_str(), l.value.c_str());
            if (n < 0 && !save.failed) {
                commit_failure = std::strerror(errno != 0 ? errno : EIO);
                save.failed = true;
            }
        }
    }
    errno = 0;
    if (plat_save_finish(save) == 0) return 0;
    if (commit_failure.empty()) commit_failure = std::strerror(errno != 0 ? errno : EIO);
    return -1;
}

void ini_forget() { doc = ini_document{}; }

char locale_decimal_separator()
{
    char sep = '.';
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", locale_t(0))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, loc);
        if (radix && radix[0]) sep = radix[0];
        freelocale(loc);
    }
    return sep;
}

// ---- the passes ----

void prefs_keep_file_value(int n)
{
    const pref_descriptor& d = pref_descriptors[n];
    if (!pref_valid(n) || !key_of(n) || d.dim1 > 0) return;
    if (d.type == PREF_INT) note_derived(section_of(n), key_of(n), std::to_string(pref_int(n)));
    else if (d.type == PREF_DOUBLE)
        note_derived(section_of(n), key_of(n), format_real(pref_double(n), 2, 0));
}

void prefs_read(const char* path)
{
    if (path != ini_path) std::snprintf(ini_path, sizeof ini_path, "%s", path);
    ini_forget();
    derived_values.clear();
    for (int n = 0; n < PREF_COUNT; ++n) {
        const pref_descriptor& d = pref_descriptors[n];
        if (d.type == PREF_NONE || !key_of(n)) continue;  // reserved and unstored numbers
        switch (n) {
        case PREF_WINDOW_GEOMETRY:
            for (int slot = 0; slot < 41; ++slot) {
                char key[40];
                std::snprintf(key, sizeof key, "Window_geometry_%d", slot);
                const char* text = ini_read_string(section_of(n), key, "0", ini_path);
                int v[7];
                char tail = 0;
                const bool seven = read_geometry(text, v, &tail);
                if (seven) {
                    const int given[4] = {v[0], v[1], v[2], v[3]};
                    clamp_geometry(v);
                    if (!std::equal(given, given + 4, v)) {
                        char used[120];
                        std::snprintf(used, sizeof used, "%d %d %d %d %d %d %d", v[0], v[1], v[2],
                                      v[3], v[4], v[5], v[6]);
                        refused_value(section_of(n), key, used);
                    }
                }
                for (int k = 0; k < 7; ++k)
                    pref_set_int(n, seven ? v[k] : (k == 4 ? window_geometry_default(slot) : 0),
                                 slot, k);
            }
            break;
        case PREF_PEN_SEQUENCE:
            read_int_list(
                n, ini_read_string(section_of(n), key_of(n), pref_keys[n].default_text, ini_path),
                256);
            break;
        case PREF_STATUS_BAR_FIELD:
            read_int_list(
                n, ini_read_string(section_of(n), key_of(n), pref_keys[n].default_text, ini_path),
                16);
            break;
        case PREF_CURRENT_DIRECTORY:
        case PREF_CURRENT_TEXT_DIRECTORY: {
            const std::string text = ini_read_string(section_of(n), key_of(n), "", ini_path);
            pref_set_string(n, directory_exists(text.c_str()) ? text.c_str() : "");
            break;
        }
        case PREF_ELEMENT_DRAWING_COMMAS:
            pref_set_flag(n, ini_read_flag(section_of(n), key_of(n),
                                           locale_decimal_separator() == ',', ini_path));
            break;
        case PREF_VERSION_NUMBER:
            ini_read_string(section_of(n), key_of(n), program_version, ini_path);
            pref_set_string(n, program_version);
            break;
        case PREF_INT_FILE_DIRECTORY: {
            const char* data = pref_address(PREF_DATA_DIRECTORY);
            std::string base =
                ini_read_string("Program", "Private_directory", data ? data : "", ini_path);
            base += "/int";
            pref_set_string(n, ini_read_string(section_of(n), key_of(n), base.c_str(), ini_path));
            break;
        }
        case PREF_PUBLIC_DIRECTORY:
        case PREF_PRIVATE_DIRECTORY:
            break;  // set by start-up
        // the scale of the last picture belongs to the run that drew it: a run starts without
        // one, whatever an earlier run left in the file
        case PREF_CURRENT_SCALE: pref_set_double(n, 0.0); break;
        case PREF_STARTUP_TIP:
            read_one(n);
            tip_counter = pref_int(n);
            break;
        default: read_one(n);
        }
    }
}

int prefs_write(const char* path)
{
    if (path != ini_path) std::snprintf(ini_path, sizeof ini_path, "%s", path);
    ini_forget();  // start from the file as it is now
    auto range = [](int a, int b) {
        for (int n = a; n <= b; ++n) write_one(n);
    };
    write_one(0);
    // the last picture's scale is not kept for the next run (it starts at 0 there)
    ini_write_double(section_of(PREF_CURRENT_SCALE), key_of(PREF_CURRENT_SCALE), 0.0, ini_path);
    range(2, 11);
    ini_write_int("Program", "Print_destination", current_print_settings.print_destination,
                  ini_path);
    ini_write_int("Program", "Plot_destination", current_print_settings.plot_destination, ini_path);
    for (int slot = 0; slot < 41; ++slot) {
        char key[40], value[120];
        std::snprintf(key, sizeof key, "Window_geometry_%d", slot);
        std::snprintf(value, sizeof value, "%d %d %d %d %d %d %d", pref_int(15, slot, 0),
                      pref_int(15, slot, 1), pref_int(15, slot, 2), pref_int(15, slot, 3),
                      pref_int(15, slot, 4), pref_int(15, slot, 5), pref_int(15, slot, 6));
        ini_write_string("Program", key, value, ini_path);
    }
    ini_write_string("Graphics", "Graphics_pen_sequence",
                     int_list_text(PREF_PEN_SEQUENCE, 256, true).c_str(), ini_path);
    write_one(18);
    range(30, 34);
    range(20, 22);
    pref_store_int(PREF_STARTUP_TIP, tip_counter);
    write_one(23);
    write_one(35);
    write_one(36);
    range(38, 40);
    range(42, 45);
    write_one(47);
    write_one(48);
    write_one(104);
    write_one(50);
    write_one(107);
    write_one(136);
    range(51, 53);
    write_one(106);
    write_one(108);
    range(125, 131);
    ini_write_string("Program", "Status_bar_field",
                     int_list_text(PREF_STATUS_BAR_FIELD, 16, false).c_str(), ini_path);
    range(109, 124);
    ini_write_string("Program", "Print_file", current_print_settings.print_file, ini_path);
    ini_write_string("Program", "Plot_file", current_print_settings.plot_file, ini_path);
    range(56, 74);
    range(75, 94);
    range(96, 103);
    write_one(105);
    range(132, 135);
    return ini_commit(ini_path);
}
