// The file dialog and its console form.
#include "platform/file_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace {

// Declared ahead because it is the initial value of current_policy.
int console_form(plat_file_request& request, void*);

// Never null: the setter puts console_form in place of a null policy, so plat_file_dialog calls it
// without a check.
plat_file_dialog_policy current_policy = console_form;
void* current_user = nullptr;
std::FILE* console_in = nullptr;   // null: standard input
std::FILE* console_err = nullptr;  // null: standard error

bool is_folder(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
    // examined counts as no folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string without_ampersand(const std::string& label)
{
    std::string out;
    for (char c : label)
        if (c != '&') out += c;
    return out;
}

std::string joined(const std::string& folder, const std::string& name)
{
    // An absolute name ignores the folder, which lets a full path be typed at the prompt.
    if (name.empty() || name[0] == '/') return name;
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder above path ("/" above itself).
std::string parent_of(const std::string& path)
{
    // Works on the text alone, without touching the disk: "/a/b/" loses its last slash and gives
    // "/a", "/a" gives "/", and a bare "b" gives ".".
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string trimmed(std::string s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
    return s.substr(start);
}

bool read_line(std::FILE* in, std::string& line)
{
    // Lines longer than the chunk are gathered over several reads. A last line without a newline
    // still counts; false means that nothing at all could be read. The newline stays in the line
    // for the caller to trim.
    line.clear();
    char chunk[512];
    bool got = false;
    while (std::fgets(chunk, sizeof chunk, in)) {
        got = true;
        line += chunk;
        if (line.back() == '\n') break;
    }
    return got;
}

// One listed item of the console form: an entry of the folder or a jump button.
struct item {
    std::string label;
    std::string path;
    bool folder = false;
};

// A save's name: the type's extension added when the name has none.
std::string with_extension(const plat_file_request& r, std::string path)
{
    if (r.type < 0 || r.type >= int(r.types.size())) return path;
    const std::string ext = plat_file_pattern_extension(r.types[size_t(r.type)].pattern);
    // Only the last component is searched for a dot: with "*.txt", "/a.b/report" becomes
    // "/a.b/report.txt", while "report.old" stays as it is.
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!ext.empty() && base.find('.') == std::string::npos) path += "." + ext;
    return path;
}

// Whether a path answers the request; the reason (or "" for none) when it does not.
bool acceptable(const plat_file_request& r, const std::string& path, std::string* reason)
{
    // False with an empty reason means there is nothing to report: the save path is a folder, or
    // the user declined to replace the file.
    reason->clear();
    if (r.mode == PLAT_FILE_SAVE) {
        if (!is_folder(parent_of(path))) {
            *reason = parent_of(path) + ": no such folder";
            return false;
        }
        if (is_folder(path)) return false;
        if (!is_file(path)) return true;
        const std::string question = path + " exists. Replace it?";
        // The second button, No, is the default, so replacing a file takes a deliberate choice.
        return plat_message_box(r.title.c_str(), question.c_str(),
                                PLAT_MB_YESNO | PLAT_MB_DEFBUTTON2 | PLAT_MB_ICONQUESTION) ==
               PLAT_IDYES;
    }
    if (!is_file(path)) {
        *reason = path + ": no such file";
        return false;
    }
    return true;
}

// Each round lists the current folder and reads one line, which cancels, moves to another folder,
// gives an acceptable path, or leads to another round. r.path is set only together with PLAT_IDOK.
int console_form(plat_file_request& r, void*)
{
    std::FILE* in = console_in ? console_in : stdin;
    std::FILE* err = console_err ? console_err : stderr;
    std::string folder = r.folder.empty() ? "." : r.folder;
    const std::string pattern =
        r.type >= 0 && r.type < int(r.types.size()) ? r.types[size_t(r.type)].pattern : "*";
    // a bounded number of rounds: each one reads a line, so only a long input reaches it
    for (int round = 0; round < 1000; ++round) {
        std::vector<plat_file_entry> entries;
        // A folder that cannot be opened, at the start or after a move, ends the dialog; the error
        // code tells this apart from a plain cancel.
        if (!plat_file_list(folder, pattern, entries)) {
            r.error = PLAT_FILE_NO_FOLDER;
            return PLAT_IDCANCEL;
        }
        // The order carries meaning: index 0 is "..", 1 to entries.size() are the folder's
        // entries, and anything above is a jump. With 3 entries the jumps start at index 4, shown
        // as number 5. The tests against entries.size() below depend on this.
        std::vector<item> items;
        items.push_back({"..", parent_of(folder), true});
        for (const plat_file_entry& e : entries)
            items.push_back({e.name, joined(folder, e.name), e.folder});
        for (const plat_file_jump& j : r.jumps)
            items.push_back({without_ampersand(j.label), j.folder, true});
        std::fprintf(err, "[%s] %s\n", r.title.c_str(), folder.c_str());
        for (size_t i = 0; i < items.size(); ++i) {
            const item& it = items[i];
            if (i > entries.size())
                std::fprintf(err, "%3zu %s: %s\n", i + 1, it.label.c_str(), it.path.c_str());
            else std::fprintf(err, "%3zu %s%s\n", i + 1, it.label.c_str(), it.folder ? "/" : "");
        }
        // The suggested name is only shown; an empty line still cancels rather than accepting it.
        if (r.mode == PLAT_FILE_SAVE && !r.name.empty()) std::fprintf(err, "(%s) ", r.name.c_str());
        std::fputs("number, name or path (empty cancels): ", err);
        std::fflush(err);
        std::string line;
        if (!read_line(in, line)) {
            std::fputc('\n', err);
            return PLAT_IDCANCEL;
        }
        line = trimmed(line);
        // Echoes the answer, so that it also appears when the input does not come from a terminal.
        std::fprintf(err, "%s\n", line.c_str());
        std::fflush(err);
        if (line.empty()) return PLAT_IDCANCEL;
        const item* chosen = nullptr;
        char* end = nullptr;
        // The whole line must be a number within the list; "3a" or a number past the end is taken
        // as a name. A file called "2" can still be reached as "./2" when number 2 is another
        // item.
        const long number = std::strtol(line.c_str(), &end, 10);
        if (end && *end == '\0' && number >= 1 && number <= long(items.size()))
            chosen = &items[size_t(number - 1)];
        // Entries must match exactly, jumps in any case. Entries come first in the list, so an
        // entry wins over a jump with the same label.
        for (size_t i = 0; !chosen && i < items.size(); ++i)
            if (items[i].label == line ||
                (i > entries.size() && lower(items[i].label) == lower(line)))
                chosen = &items[i];
        const std::string path = chosen ? chosen->path : joined(folder, line);
        if ((chosen && chosen->folder) || is_folder(path)) {
            folder = path;
            continue;
        }
        std::string answer, reason;
        // A refused path does not end the dialog: the reason, if there is one, is printed and the
        // same folder is listed again.
        if (!plat_file_answer(r, path, &answer, &reason)) {
            if (!reason.empty()) std::fprintf(err, "%s\n", reason.c_str());
            continue;
        }
        r.path = answer;
        return PLAT_IDOK;
    }
    return PLAT_IDCANCEL;
}

}  // namespace

void plat_set_file_dialog_policy(plat_file_dialog_policy policy, void* user)
{
    // Null restores the console form, and the user pointer is then dropped with the policy it
    // belonged to.
    current_policy = policy ? policy : console_form;
    current_user = policy ? user : nullptr;
}

void plat_file_dialog_console_streams(std::FILE* in, std::FILE* err)
{
    // The streams are borrowed: they are not closed here and must stay open while the console form
    // may use them.
    console_in = in;
    console_err = err;
}

int plat_file_dialog(plat_file_request& request)
{
    // Clears the results of an earlier call, so an old path or error cannot be taken for this
    // one's.
    request.path.clear();
    request.error = 0;
    // With 3 types, -1 and 3 both become 0. Without types a positive index stays, so users of it
    // must check the range themselves, as console_form and with_extension do.
    if (request.type < 0 || (!request.types.empty() && request.type >= int(request.types.size())))
        request.type = 0;
    const int answer = current_policy(request, current_user);
    // An OK without a path counts as a cancel, so PLAT_IDOK guarantees the caller a non-empty
    // path. The error code is left as the policy set it.
    if (answer != PLAT_IDOK || request.path.empty()) {
        request.path.clear();
        return PLAT_IDCANCEL;
    }
    return PLAT_IDOK;
}

bool plat_file_list(const std::string& folder, const std::string& pattern,
                    std::vector<plat_file_entry>& out)
{
    // False means only that the folder could not be opened; a folder with nothing to show gives
    // true and an empty list.
    out.clear();
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::vector<plat_file_entry> folders, files;
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        // Skips "." and ".." along with all other names that start with a dot.
        if (name.empty() || name[0] == '.') continue;
        const std::string path = joined(folder, name);
        // Folders are listed whatever the pattern, or one could not browse through them. The
        // pattern is case-sensitive: "*.txt" does not match "A.TXT".
        if (is_folder(path)) folders.push_back({name, true});
        else if (fnmatch(pattern.empty() ? "*" : pattern.c_str(), name.c_str(), 0) == 0)
            files.push_back({name, false});
    }
    closedir(dir);
    // Names compare byte by byte, so "B" comes before "a"; readdir itself promises no order.
    const auto by_name = [](const plat_file_entry& a, const plat_file_entry& b) {
        return a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    out = folders;
    out.insert(out.end(), files.begin(), files.end());
    return true;
}

std::string plat_file_pattern_extension(const std::string& pattern)
{
    // Only a plain "*.ext" yields an extension: "*.txt" gives "txt" and "*.tar.gz" gives "tar.gz",
    // but "*.*" and "*.c;*.h" give "" because no single extension follows from them.
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return "";
    const std::string ext = pattern.substr(2);
    if (ext.find_first_of("*?[;") != std::string::npos) return "";
    return ext;
}

std::string plat_file_join(const std::string& folder, const std::string& name)
{
    return joined(folder, name);
}

std::string plat_file_parent(const std::string& path) { return parent_of(path); }

bool plat_file_is_folder(const std::string& path) { return is_folder(path); }

// The extension is added before the check, so the existence test and the replace question concern
// the final name: "report" with "*.txt" is checked as "report.txt". Both pointers must be valid,
// and answer is written even when the result is false.
bool plat_file_answer(const plat_file_request& request, const std::string& path,
                      std::string* answer, std::string* reason)
{
    *answer = request.mode == PLAT_FILE_SAVE ? with_extension(request, path) : path;
    return acceptable(request, *answer, reason);
}
