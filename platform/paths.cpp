/*
 * Answers file and environment questions through Linux and POSIX calls, for paths that may hold
 * '\' or the wrong letter case. Existence and time lookups go through plat_resolve_case, which
 * tries the exact path before it reads directories. plat_fopen turns to it only after an open for
 * reading has failed. plat_fopen_regular and plat_make_folders use the path exactly as given. No
 * function here keeps state between calls apart from the process environment.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

std::string plat_program_dir()
{
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating null, so the length it returned has to mark the end.
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t cut = exe.rfind('/');
    if (cut == std::string::npos) return ".";
    // For a program directly under the root, such as "/app", cutting at 0 would give an empty
    // string.
    if (cut == 0) return "/";
    return exe.substr(0, cut);
}

const char* plat_getenv(const char* name) { return std::getenv(name); }

int plat_setenv(const char* name, const char* value)
{
    return setenv(name, value ? value : "", 1) == 0 ? 0 : -1;
}

std::string plat_temp_dir()
{
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so dir holds at least one character and back() is valid.
    std::string dir = (t && *t) ? t : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string plat_normalize_separators(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string plat_path_join(std::string_view dir, std::string_view name)
{
    std::string a = plat_normalize_separators(dir);
    std::string b = plat_normalize_separators(name);
    if (a.empty()) return b;
    if (b.empty()) return a;
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    size_t skip = 0;
    while (skip < b.size() && b[skip] == '/') ++skip;
    // The root keeps its single '/', so "/" and "x" give "/x"; "a//" and "/b" meet below as "a/b".
    if (a == "/") return a + b.substr(skip);
    return a + '/' + b.substr(skip);
}

bool plat_name_is_path(std::string_view name)
{
    return name.starts_with('/') || name.starts_with("./") || name.starts_with("../") ||
           name == "." || name == "..";
}

std::string plat_name_in_folder(std::string_view folder, std::string_view name)
{
    if (plat_name_is_path(name)) return std::string(name);
    return plat_path_join(folder, name);
}

static bool path_exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string plat_resolve_case(std::string_view path_in)
{
    std::string path = plat_normalize_separators(path_in);
    if (path.empty() || path_exists(path)) return path;

    // Walk the components; keep each existing one, replace a missing one by a
    // case-insensitive match in its parent directory.
    std::string built;
    size_t pos = 0;
    if (path[0] == '/') {
        built = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        // Doubled slashes give empty parts, which are skipped; an empty part at the end stops the
        // walk, so a rebuilt path loses its trailing '/'.
        if (part.empty()) {
            if (next >= path.size()) break;
            continue;
        }
        std::string candidate =
            built.empty() ? part : (built.back() == '/' ? built + part : built + '/' + part);
        if (!path_exists(candidate)) {
            std::string parent = built.empty() ? "." : built;
            DIR* d = opendir(parent.c_str());
            if (!d) return path;
            std::string found;
            while (dirent* e = readdir(d)) {
                if (strcasecmp(e->d_name, part.c_str()) == 0) {
                    found = e->d_name;
                    break;
                }
            }
            closedir(d);
            if (found.empty()) return path;
            candidate =
                built.empty() ? found : (built.back() == '/' ? built + found : built + '/' + found);
        }
        // Later parts are looked up under the spelling found here: with "data/a.txt" on disk,
        // "Data/A.txt" takes built from "data" to "data/a.txt".
        built = candidate;
        if (next >= path.size()) break;
    }
    return built.empty() ? path : built;
}

std::FILE* plat_fopen(std::string_view path, const char* mode)
{
    std::string p = plat_normalize_separators(path);
    std::FILE* f = std::fopen(p.c_str(), mode);
    // Only modes beginning with 'r' try again, so "w" creates the name as spelled instead of
    // emptying a file that differs in case.
    if (f || mode[0] != 'r') return f;
    std::string alt = plat_resolve_case(p);
    if (alt == p) return nullptr;
    return std::fopen(alt.c_str(), mode);
}

std::FILE* plat_fopen_regular(const std::string& path, const char* mode, bool* not_regular)
{
    if (not_regular) *not_regular = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // The open descriptor is checked, not the path, so the file tested is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (not_regular) *not_regular = true;
        errno = error;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

bool plat_file_exists(std::string_view path) { return path_exists(plat_resolve_case(path)); }

bool plat_make_folders(std::string_view path)
{
    const std::string full(path);
    if (full.empty()) return false;
    // Counting from 1 keeps a leading '/' from being made as an empty name: "/a/b" makes "/a",
    // then "/a/b".
    for (size_t k = 1; k <= full.size(); ++k)
        if (k == full.size() || full[k] == '/') {
            const std::string partial = full.substr(0, k);
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) break;
        }
    struct stat st;
    // EEXIST above may also mean a plain file has the name, so the result is decided here.
    return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(full.c_str(), W_OK | X_OK) == 0;
}

bool plat_file_mtime(std::string_view path, int64_t* time_out)
{
    struct stat st;
    std::string p = plat_resolve_case(path);
    if (stat(p.c_str(), &st) != 0) return false;
    if (time_out)
        *time_out = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}
