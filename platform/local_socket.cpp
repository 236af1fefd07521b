/*
 * Finds, opens and connects Unix stream sockets in a private folder under the runtime folder, and
 * carries length-prefixed frames over them. A server opens its listening socket, which first
 * probes any existing socket file by connecting to it as a client would, and then accepts peers
 * whose user id equals its own. Outgoing bytes go from the encoder through the partial sender,
 * which the timed writer repeats until the frame is gone. Incoming bytes gather in the caller's
 * reader, so each connection needs its own reader, kept from one call to the next.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// The name becomes the last part of a path, so a slash or a dot name would lead out of the folder.
// The cast keeps bytes from 128 up from counting as negative and being refused as control
// characters.
bool plain_name(const std::string& s)
{
    if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
    for (char c : s)
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

bool fill_address(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, hence >=: with the 108 bytes Linux gives sun_path, a path
    // of 107 characters is the longest accepted.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void set_non_blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string plat_local_socket_path(const std::string& service, bool make_folder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/' || !plain_name(service)) return "";
    const std::string folder = std::string(runtime) + "/vesk";
    if (make_folder) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
        // The folder must be ours and private: nobody else may place a socket there.
        struct stat st {};
        // lstat does not follow a symbolic link, so a link in the folder's place fails the
        // directory test below.
        if (lstat(folder.c_str(), &st) != 0) return "";
        if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
            errno = S_ISDIR(st.st_mode) ? EPERM : ENOTDIR;
            return "";
        }
        if ((st.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) return "";
    }
    return folder + "/" + service;
}

int plat_local_server_open(const std::string& service, std::string* path_out)
{
    std::string unused;
    std::string& path = path_out ? *path_out : unused;
    path.clear();
    if (!plain_name(service)) {
        errno = EINVAL;
        return PLAT_LOCAL_BAD_NAME;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        path = std::string(runtime) + "/vesk";  // what a failure to make the folder names
    // Cleared so that an empty path can be told apart: a failed system call leaves its own errno,
    // while an unset or relative runtime folder leaves 0, which is then reported as ENOENT.
    errno = 0;
    const std::string socket_path = plat_local_socket_path(service, true);
    if (socket_path.empty()) {
        if (errno == 0) errno = ENOENT;
        return PLAT_LOCAL_NO_FOLDER;
    }
    path = socket_path;
    sockaddr_un address;
    if (!fill_address(path, address)) {
        errno = ENAMETOOLONG;
        return PLAT_LOCAL_FAILED;
    }
    // A socket that still answers belongs to a running program; one that does not is stale.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = ENOTSOCK;  // another file is in its place, which is never removed
            return PLAT_LOCAL_FAILED;
        }
        // A successful connection is only a sign of life and is closed at once; the program
        // listening there sees a peer that comes and goes.
        const int probe = plat_local_connect(service);
        if (probe >= 0) {
            close(probe);
            errno = EADDRINUSE;
            return PLAT_LOCAL_IN_USE;
        }
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return PLAT_LOCAL_FAILED;
    // The mask belongs to the whole process, so it is put back directly after bind, whether or not
    // that succeeded.
    const mode_t old_mask = umask(0177);  // the socket is created 0600
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(old_mask);
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
        // close and unlink may overwrite errno, so the cause of the failure is kept across them.
        const int error = errno;
        close(fd);
        if (bound == 0) unlink(path.c_str());  // the socket file this call made
        errno = error;
        return PLAT_LOCAL_FAILED;
    }
    set_non_blocking(fd);
    return fd;
}

int plat_local_accept(int listen_fd)
{
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, the peer does not send them. A failed query refuses
    // the peer just as a foreign user id does.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int plat_local_connect(const std::string& service)
{
    const std::string path = plat_local_socket_path(service, false);
    sockaddr_un address;
    if (path.empty() || !fill_address(path, address)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void plat_local_close(int fd, const std::string& path)
{
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
}

std::string plat_frame_encode(uint8_t type, const std::string& payload)
{
    // The type byte counts towards the length, so the longest payload is PLAT_FRAME_MAX - 1 bytes.
    if (payload.size() + 1 > PLAT_FRAME_MAX) return "";
    const uint32_t length = static_cast<uint32_t>(payload.size() + 1);
    std::string frame(5, '\0');
    // Lowest byte first: the payload "abc" has length 4, giving the bytes 4 0 0 0, then the type,
    // then the payload, 8 bytes in all.
    for (int k = 0; k < 4; ++k) frame[size_t(k)] = char((length >> (8 * k)) & 0xFF);
    frame[4] = char(type);
    frame += payload;
    return frame;
}

// MSG_DONTWAIT keeps this from blocking even on a blocking descriptor, and MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE. What was sent is erased on failure too, so pending
// holds exactly the unsent rest.
int plat_frame_send_some(int fd, std::string& pending)
{
    size_t done = 0;
    int result = 1;
    while (done < pending.size()) {
        const ssize_t n =
            send(fd, pending.data() + done, pending.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            result = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
            break;
        }
    }
    pending.erase(0, done);
    return result;
}

bool plat_frame_write(int fd, uint8_t type, const std::string& payload, int timeout_ms)
{
    std::string frame = plat_frame_encode(type, payload);
    if (frame.empty()) return false;
    // One deadline covers the whole frame, so a peer that reads a little at a time cannot extend
    // the wait. A timeout of 0 or less still makes one attempt to send.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        const int r = plat_frame_send_some(fd, frame);
        if (r != 0) return r > 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
    }
}

int plat_frame_take(plat_frame_reader& reader, uint8_t& type, std::string& payload)
{
    std::string& b = reader.buffer;
    if (b.size() < 4) return 0;
    uint32_t length = 0;
    for (int k = 0; k < 4; ++k)
        length |= uint32_t(static_cast<unsigned char>(b[size_t(k)])) << (8 * k);
    // A length of 0 is refused because the type byte is always counted. Checking before the size
    // test below means an oversized frame fails as soon as its 4 length bytes are there.
    if (length < 1 || length > PLAT_FRAME_MAX) return -1;
    if (b.size() < 4 + size_t(length)) return 0;
    type = static_cast<uint8_t>(b[4]);
    payload.assign(b, 5, length - 1);
    b.erase(0, 4 + size_t(length));
    return 1;
}

int plat_frame_receive(int fd, plat_frame_reader& reader, uint8_t& type, std::string& payload)
{
    // One read can bring several frames, so those left in the buffer are handed out before the
    // socket is touched; otherwise a caller could wait for bytes that had already arrived.
    if (const int r = plat_frame_take(reader, type, payload)) return r;
    char chunk[4096];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            reader.buffer.append(chunk, size_t(n));
            if (reader.buffer.size() > PLAT_FRAME_MAX + 4) return -1;
            if (const int r = plat_frame_take(reader, type, payload)) return r;
            continue;
        }
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}
