// Fuzz target: the data exchange server's frame stream. The input is what a peer sends on
// its connection; the server serves it, and every frame that comes back must be a reply
// with its status byte. The command topic is left without handlers: a fuzzed peer runs no
// commands.
#include "app/dde_server.h"
#include "fuzz/fuzz_support.h"
#include "platform/local_socket.h"
#include "runtime/messages.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        const auto folder = fuzz::scratch() / "run";
        std::filesystem::create_directories(folder);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        report_error_sink = [](int, const char*) {};
        message_output_service.message_window = [](int, const char*) {};
        if (dde_start("vk_fuzz", 1) != 0) return false;
        dde_add_topic("vesk_command", nullptr, nullptr, nullptr, 0);
        return true;
    }();
    if (!started) __builtin_trap();
    const int fd = plat_local_connect("vk_fuzz");
    if (fd < 0) __builtin_trap();
    // Non-blocking, as the server's own descriptors: a reply the server has only partly sent
    // is completed by a later service round, which a blocking read here would never reach.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    plat_frame_reader reader;
    bool closed = false;
    for (int round = 0; round < 400 && !closed; ++round) {
        if (sent < size) {
            const ssize_t n = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
            if (sent == size) shutdown(fd, SHUT_WR);
        } else if (size == 0 && round == 0) {
            shutdown(fd, SHUT_WR);
        }
        dde_serve_once(0);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) continue;
        for (;;) {
            uint8_t type = 0;
            std::string reply;
            const int r = plat_frame_receive(fd, reader, type, reply);
            if (r < 0) {
                closed = true;
                break;
            }
            if (r == 0) break;
            if (type != dde_frame::reply || reply.empty() || uint8_t(reply[0]) > 1)
                __builtin_trap();
        }
    }
    close(fd);
    dde_serve_once(0);
    return 0;
}
