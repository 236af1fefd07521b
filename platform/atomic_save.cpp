#include "platform/atomic_save.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The new file of a save of "<folder>/<name>" is "<folder>/.<name>.vesk-XXXXXX": hidden, and
// marked so that no file a user names can be taken for one of this program's own.
constexpr std::string_view temporary_marker = ".vesk-";

std::string base_name(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the kernel's rule for links in shared folders lets this process follow the link
// at path: a link in a sticky world-writable folder (/tmp) is followed only when this user
// or the folder's owner owns it, so that another user's link cannot send a save elsewhere.
bool link_may_be_followed(const std::string& path, const struct stat& link)
{
    struct stat folder;
    if (::stat(plat_save_folder(path).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The file a save of path replaces: the path itself, or the final target of a chain of
// symbolic links (a relative link counts from the link's own folder). False when a link of
// the chain may not be followed; path is then that link.
bool final_target(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (!link_may_be_followed(path, st)) return false;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) return true;
        link[n] = '\0';
        if (link[0] == '/') {
            path = link;
        } else {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return true;
}

bool temporary_suffix(const char* s)
{
    for (int k = 0; k < 6; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return s[6] == '\0';
}

// Removes the new files of earlier saves of target that never reached their rename: this
// program's own names only, plain files of this user, last written before this save began
// (a save of the same file running in another process keeps its file).
void remove_stale_temporaries(const std::string& target, std::time_t began)
{
    const std::string folder = plat_save_folder(target);
    const std::string prefix = "." + base_name(target) + std::string(temporary_marker);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
            !temporary_suffix(name + prefix.size()))
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_mtime < began)
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

mode_t new_file_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void sync_folder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void clear(plat_save_file& save)
{
    save.file = nullptr;
    save.target.clear();
    save.temporary.clear();
    save.failed = false;
    save.replaces = false;
    save.durable = true;
}

}  // namespace

std::string plat_save_folder(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string plat_save_refused_link(std::string_view path)
{
    std::string link(path);
    return final_target(link) ? std::string() : link;
}

namespace {
void file_size_signal_caught(int) {}
}  // namespace

void plat_file_size_limit_fails_writes()
{
    struct sigaction now {};
    if (sigaction(SIGXFSZ, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = file_size_signal_caught;
    sigaction(SIGXFSZ, &sa, nullptr);
}

int plat_save_begin(plat_save_file& save, std::string_view path)
{
    plat_file_size_limit_fails_writes();
    plat_save_abandon(save);
    if (path.empty()) return plat_save_error::not_created;
    const std::time_t began = std::time(nullptr);
    std::string target(path);
    if (!final_target(target)) {
        errno = EACCES;  // what the kernel says when its rule stops an open
        return plat_save_error::link_refused;
    }
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;  // for a caller that words errno
        return plat_save_error::not_regular;
    }
    const std::string folder = plat_save_folder(target);
    // A file this user may not write is not replaced, though the rename would only need the
    // folder; a folder that is read-only as well is the reason named (a read-only file system
    // gives EROFS here and is refused below as its folder is).
    if (exists && ::access(target.c_str(), W_OK) != 0 && errno == EACCES)
        return ::access(folder.c_str(), W_OK) != 0 ? plat_save_error::folder_read_only
                                                   : plat_save_error::file_read_only;
    remove_stale_temporaries(target, began);
    const size_t slash = target.rfind('/');
    std::string pattern =
        (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." +
        base_name(target) + std::string(temporary_marker) + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const int e = errno;
        if (e == EROFS || ((e == EACCES || e == EPERM) && ::access(folder.c_str(), W_OK) != 0))
            return plat_save_error::folder_read_only;
        return plat_save_error::not_created;
    }
    // an existing file keeps its mode; a new one gets the usual one, not mkstemp's 0600
    ::fchmod(fd, exists ? st.st_mode & 07777 : new_file_mode());
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return plat_save_error::not_created;
    }
    save.file = f;
    save.target = target;
    save.temporary = pattern;
    save.failed = false;
    save.replaces = exists;
    return 0;
}

int plat_save_finish(plat_save_file& save)
{
    if (!save.file) return plat_save_error::incomplete;
    // the errno of the step that failed first is the one left for the caller's message (a
    // full disk shows at the flush, the fsync or the close)
    int error = 0;
    const auto failed = [&error] {
        if (error == 0) error = errno;
        return false;
    };
    bool ok =
        !save.failed && ((std::fflush(save.file) == 0 && !std::ferror(save.file)) || failed());
    if (ok && save.durable && ::fsync(::fileno(save.file)) != 0) ok = failed();
    if (std::fclose(save.file) != 0) ok = failed();
    save.file = nullptr;
    if (ok && std::rename(save.temporary.c_str(), save.target.c_str()) != 0) ok = failed();
    if (ok && save.durable) sync_folder(plat_save_folder(save.target));
    else ::unlink(save.temporary.c_str());
    clear(save);
    if (error != 0) errno = error;
    return ok ? 0 : plat_save_error::incomplete;
}

void plat_save_abandon(plat_save_file& save)
{
    if (!save.file) return;
    std::fclose(save.file);
    ::unlink(save.temporary.c_str());
    clear(save);
}

int plat_save_whole(std::string_view path, std::string_view bytes)
{
    plat_save_file save;
    const int r = plat_save_begin(save, path);
    if (r != 0) return r;
    if (std::fwrite(bytes.data(), 1, bytes.size(), save.file) != bytes.size()) save.failed = true;
    return plat_save_finish(save);
}
