// Local data exchange between the programs of one user: a server socket in the user's runtime
// folder ($XDG_RUNTIME_DIR/vesk/<service>, folder 0700, socket 0600), peers checked to run
// under our own user id, and length-prefixed frames of at most 64 KiB (a 4-byte little-endian
// length of what follows, a type byte, the payload).
#pragma once

#include <cstdint>
#include <string>

constexpr size_t PLAT_FRAME_MAX = 64 * 1024;

// Results of plat_local_server_open.
enum : int {
    PLAT_LOCAL_NO_FOLDER = -1,  // no runtime folder, or it cannot be made private
    PLAT_LOCAL_IN_USE = -2,     // another program answers under this service
    PLAT_LOCAL_FAILED = -3,     // the socket cannot be made
    PLAT_LOCAL_BAD_NAME = -4,   // the service is no plain name
};

// The socket path of a service, or "" when the name is not a plain name or no runtime folder
// is set. make_folder: create the private folder when it is missing.
std::string plat_local_socket_path(const std::string& service, bool make_folder);

// Opens the listening socket of a service (non-blocking); a stale socket file is replaced, a
// live one and any other file left alone. The listening descriptor, or one of the results
// above with errno saying why (ENOTSOCK: another file is at the socket's path; ENAMETOOLONG:
// the path does not fit a socket address; EADDRINUSE: a live socket). path_out gets the
// socket's path, or the runtime folder when that could not be made ("" without one).
int plat_local_server_open(const std::string& service, std::string* path_out = nullptr);
// Accepts one waiting peer (non-blocking descriptor); a peer of another user is closed at
// once. The descriptor, or -1 with errno: EAGAIN when none waits, EACCES for a refused peer,
// EMFILE or ENFILE when no descriptor is left.
int plat_local_accept(int listen_fd);
// Connects to a service's socket (blocking descriptor), or -1.
int plat_local_connect(const std::string& service);
// Closes a descriptor; removes the socket file of a listening one when path is given.
void plat_local_close(int fd, const std::string& path = "");

// How long a frame write waits for a peer that does not read what it was sent.
constexpr int PLAT_FRAME_WRITE_TIMEOUT_MS = 5000;

// The bytes of one frame; "" when the payload is too long for a frame.
std::string plat_frame_encode(uint8_t type, const std::string& payload);
// Sends what the socket takes at once of pending and erases that from it: 1 when all is
// sent, 0 when bytes remain (the peer reads too slowly), -1 when the connection failed.
int plat_frame_send_some(int fd, std::string& pending);
// Writes one frame whole, waiting at most timeout_ms for the peer to read; false when it
// cannot (the payload is too long, the connection failed or the time ran out).
bool plat_frame_write(int fd, uint8_t type, const std::string& payload,
                      int timeout_ms = PLAT_FRAME_WRITE_TIMEOUT_MS);

// Collects the bytes of a connection until a whole frame is there.
struct plat_frame_reader {
    std::string buffer;
};
// Reads what has arrived (the descriptor may be non-blocking): 1 with a frame taken from the
// buffer, 0 when more bytes are needed, -1 when the peer closed, the read failed or the frame
// is longer than PLAT_FRAME_MAX.
int plat_frame_receive(int fd, plat_frame_reader& reader, uint8_t& type, std::string& payload);
// Takes a frame that is already whole in the buffer: 1, 0 when none is, -1 when oversized.
int plat_frame_take(plat_frame_reader& reader, uint8_t& type, std::string& payload);
