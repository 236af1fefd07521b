// Tests that run the program as another user: as root, who may write anything, the tests of
// read-only files and folders run the program as the unprivileged user 65534. That user must
// reach the program and its tables, which a clone in a folder only its owner may enter (root's
// home, mode 700) keeps from it: such a test then runs a copy of what it needs in its own
// temporary folder, which it hands to that user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

constexpr uid_t other_user_id = 65534;

// Whether the other user may reach the path (every folder above it searched) with the access
// given (R_OK, X_OK ...): asked of the kernel by a child that takes that user's ids.
inline bool other_user_reaches(const std::filesystem::path& p, int mode)
{
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(other_user_id) != 0 ||
            ::setuid(other_user_id) != 0)
            ::_exit(2);
        ::_exit(::access(p.c_str(), mode) == 0 ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the other user may run the program of this tree and read its tables.
inline bool other_user_runs_tree(const std::filesystem::path& root)
{
    return other_user_reaches(root / "veskapp", X_OK) &&
           other_user_reaches(root / "bin" / "amo", R_OK | X_OK);
}

// Every symbolic link below the folder replaced by a copy of what it names, so that a user who
// cannot reach the link's target still reads the same files.
inline void copy_in_place_of_links(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> links;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_symlink()) links.push_back(e.path());
    for (const fs::path& link : links) {
        const fs::path target = fs::canonical(link);
        fs::remove(link);
        fs::copy(target, link, fs::copy_options::recursive);
    }
}

// The program's tree the other user is to run: the built one (built_root) when that user
// reaches it, otherwise a copy of it as `copy` (below the test's folder, which the test hands
// to that user with everything in it); empty when the copy fails.
inline std::filesystem::path program_tree_for_other_user(const std::filesystem::path& built_root,
                                                         const std::filesystem::path& copy)
{
    namespace fs = std::filesystem;
    if (other_user_runs_tree(built_root)) return built_root;
    std::error_code ec;
    fs::copy(built_root, copy, fs::copy_options::recursive, ec);
    if (ec) return {};
    copy_in_place_of_links(copy);
    return copy;
}
