#include "app/dde_server.h"

#include "app/data_exchange_services.h"
#include "lens/global_table.h"
#include "platform/local_socket.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/data_exchange.h"
#include "defs/data_exchange.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>

#include <sys/un.h>

namespace {

struct item_record {
    std::string name;
    std::vector<int> formats;
    dde_request_handler request = nullptr;
    dde_poke_handler poke = nullptr;
    bool prefix = false;
};

struct topic_record {
    std::string name;
    std::deque<item_record> items;  // newest first
    dde_execute_handler execute = nullptr;
    dde_request_handler request = nullptr;
    dde_poke_handler poke = nullptr;
    int items_only = 0;
};

// One connected peer: its frames as they arrive and the topic of its conversation.
struct conversation {
    int fd = -1;
    plat_frame_reader reader;
    std::string topic;             // "" until connected
    bool busy = false;             // a transaction of it runs (and may serve the others meanwhile)
    std::string unsent;            // reply bytes the peer has not taken yet
    int64_t unsent_since_ms = 0;   // when the peer stopped taking them
    int64_t partial_since_ms = 0;  // when a frame began that has not come whole yet
    int64_t active_ms = 0;         // its last frame or its connect
};

// At most this many conversations at once: a new peer takes the place of the one idle the
// longest, so that peers holding connections cannot take the program's descriptors.
constexpr size_t max_conversations = 64;
// How long the listening socket is not watched after an accept found no descriptor left
// (else it stays readable and the wait never waits).
constexpr int64_t accept_pause_ms = 1000;

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct server_state {
    bool running = false;
    int listen_fd = -1;
    std::string path;
    std::string service;
    std::deque<topic_record> topics;  // newest first
    std::list<conversation> conversations;
    int64_t listen_paused_until_ms = 0;
} server;

// The client conversation of the command language.
struct client_state {
    int fd = -1;
    plat_frame_reader reader;
} client;

bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

topic_record* find_topic(const std::string& name)
{
    for (topic_record& t : server.topics)
        if (same_name(t.name, name)) return &t;
    return nullptr;
}

const item_record* find_item(const topic_record& t, const std::string& name)
{
    for (const item_record& i : t.items) {
        if (same_name(i.name, name)) return &i;
        // "name[r]" reaches an item that takes row numbers, and nothing else does
        if (i.prefix && name.size() > i.name.size() && name[i.name.size()] == '[' &&
            same_name(i.name, name.substr(0, i.name.size())))
            return &i;
    }
    return nullptr;
}

std::string with_nul(std::string s)
{
    s += '\0';
    return s;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t k = 0; k < names.size(); ++k) out += (k ? "\t" : "") + names[k];
    return out;
}

std::string format_name(int f)
{
    static const char* const names[] = {"",        "TEXT", "BITMAP",  "METAFILEPICT", "SYLK",
                                        "DIF",     "TIFF", "OEMTEXT", "DIB",          "PALETTE",
                                        "PENDATA", "RIFF", "WAVE"};
    return f >= 1 && f <= 12 ? names[f] : "";
}

// ---- the System items and the topics' own item lists --------------------------------------

std::optional<std::string> system_topics(int, const std::string&, const std::string&)
{
    std::vector<std::string> names;
    for (const topic_record& t : server.topics) names.push_back(t.name);
    return with_nul(joined(names));
}

std::optional<std::string> topic_item_list(int, const std::string& topic, const std::string&)
{
    const topic_record* t = find_topic(topic);
    if (!t) return std::nullopt;
    std::vector<std::string> names;
    for (const item_record& i : t->items) names.push_back(i.name);
    return with_nul(joined(names));
}

std::optional<std::string> topic_formats(int, const std::string& topic, const std::string&)
{
    std::vector<int> formats;
    for (const topic_record& t : server.topics) {
        if (!same_name(topic, "System") && !same_name(t.name, topic)) continue;
        for (const item_record& i : t.items)
            for (int f : i.formats)
                if (formats.size() < 128 &&
                    std::find(formats.begin(), formats.end(), f) == formats.end())
                    formats.push_back(f);
    }
    std::vector<std::string> names;
    for (int f : formats) names.push_back(format_name(f));
    return with_nul(joined(names));
}

// ---- the topic "vesk_command" -------------------------------------------------------------

bool command_execute(const std::string&, const std::string& data)
{
    const std::string text(data.c_str());  // up to a NUL the peer may have sent
    return execute_command_string(text.c_str(), 0) == 0;
}

std::optional<std::string> command_request(int, const std::string&, const std::string& item)
{
    string_result = value_temp{};
    if (execute_command_string(item.c_str(), 0) != 0) return std::nullopt;
    char text[64];
    switch (string_result.kind) {
    case qdl::KIND_INT: std::snprintf(text, sizeof text, "%d", string_result.int_value); break;
    case qdl::KIND_DOUBLE:
        std::snprintf(text, sizeof text, "%s", format_real(string_result.real_value, 2, 0));
        break;
    case qdl::KIND_CHAR:
        std::snprintf(text, sizeof text, "%c", string_result.int_value & 0xFF);
        break;
    default: return std::nullopt;
    }
    return with_nul(text);
}

// ---- transactions -------------------------------------------------------------------------

uint16_t read16(const std::string& s, size_t at)
{
    return at + 1 < s.size() ? uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)) : 0;
}

// The answer to one frame of a conversation: status and data.
std::pair<bool, std::string> transact(conversation& c, uint8_t type, const std::string& payload)
{
    if (type == dde_frame::connect) {
        if (!find_topic(payload)) return {false, ""};
        c.topic = payload;
        return {true, ""};
    }
    if (type == dde_frame::wildcard) {
        const size_t nul = payload.find('\0');
        const std::string service = payload.substr(0, nul);
        const std::string topic = nul == std::string::npos ? "" : payload.substr(nul + 1);
        if (!service.empty() && !same_name(service, server.service)) return {false, ""};
        std::vector<std::string> pairs;
        for (const topic_record& t : server.topics)
            if (topic.empty() || same_name(topic, t.name))
                pairs.push_back(server.service + "\t" + t.name);
        if (pairs.empty()) return {false, ""};
        return {true, joined(pairs)};
    }
    topic_record* t = c.topic.empty() ? nullptr : find_topic(c.topic);
    if (!t) return {false, ""};
    if (type == dde_frame::execute) return {t->execute && t->execute(t->name, payload), ""};
    const int format = read16(payload, 0);
    std::string item, data;
    if (type == dde_frame::poke) {
        const size_t n = read16(payload, 2);
        if (payload.size() < 4 + n) return {false, ""};
        item = payload.substr(4, n);
        data = payload.substr(4 + n);
    } else if (type == dde_frame::request || type == dde_frame::advise) {
        item = payload.size() > 2 ? payload.substr(2) : "";
    } else {
        return {false, ""};
    }
    if (item.size() > size_t(DDE_ITEM_NAME_MAX)) return {false, ""};
    const item_record* i = find_item(*t, item);
    if (!i && (t->items_only || format != DDE_FORMAT_TEXT)) return {false, ""};
    if (i && std::find(i->formats.begin(), i->formats.end(), format) == i->formats.end())
        return {false, ""};
    if (type == dde_frame::advise) return {true, ""};
    if (type == dde_frame::request) {
        const dde_request_handler h = i && i->request ? i->request : t->request;
        if (!h) return {false, ""};
        const std::optional<std::string> answer = h(format, t->name, item);
        return answer ? std::pair{true, *answer} : std::pair{false, std::string()};
    }
    const dde_poke_handler h = i && i->poke ? i->poke : t->poke;
    return {h && h(format, t->name, item, data), ""};
}

void close_conversation(std::list<conversation>::iterator it)
{
    plat_local_close(it->fd);
    server.conversations.erase(it);
}

// Sends what the socket takes of the conversation's replies; false when the connection failed.
bool send_unsent(conversation& c)
{
    const int r = plat_frame_send_some(c.fd, c.unsent);
    if (r < 0) return false;
    if (r > 0) c.unsent_since_ms = 0;
    else if (c.unsent_since_ms == 0) c.unsent_since_ms = now_ms();
    return true;
}

// Serves the frames that have arrived. A peer that has not taken its last reply sends nothing
// more that is read until it does: the replies never pile up and the program never waits on it.
void serve_conversation(std::list<conversation>::iterator it)
{
    uint8_t type = 0;
    std::string payload;
    while (it->unsent.empty()) {
        const int r = plat_frame_receive(it->fd, it->reader, type, payload);
        if (r == 0) {
            // part of a frame: it must come whole within the time-out
            if (it->reader.buffer.empty()) it->partial_since_ms = 0;
            else if (it->partial_since_ms == 0) it->partial_since_ms = now_ms();
            return;
        }
        if (r < 0 || type == dde_frame::disconnect) {
            close_conversation(it);
            return;
        }
        it->partial_since_ms = it->reader.buffer.empty() ? 0 : now_ms();
        it->active_ms = now_ms();
        it->busy = true;
        const auto [ok, data] = transact(*it, type, payload);
        it->busy = false;
        it->unsent = plat_frame_encode(dde_frame::reply, std::string(1, ok ? '\1' : '\0') + data);
        if (it->unsent.empty() || !send_unsent(*it)) {
            close_conversation(it);
            return;
        }
    }
}

// Closes the conversations whose peer has taken none of its replies for the time-out, and
// those whose frame has not come whole within it (a half frame holds up to 64 KiB).
void close_stalled_conversations()
{
    const int64_t now = now_ms();
    for (auto it = server.conversations.begin(); it != server.conversations.end();) {
        const auto next = std::next(it);
        if (!it->busy && !it->unsent.empty() && it->unsent_since_ms != 0 &&
            now - it->unsent_since_ms >= PLAT_FRAME_WRITE_TIMEOUT_MS) {
            close_conversation(it);
            print_message(msg_dde_peer_stalled, PLAT_FRAME_WRITE_TIMEOUT_MS / 1000);
            print_newline();
        } else if (!it->busy && it->partial_since_ms != 0 &&
                   now - it->partial_since_ms >= PLAT_FRAME_WRITE_TIMEOUT_MS) {
            close_conversation(it);
        }
        it = next;
    }
}

// Makes room for a new conversation at the cap: the one idle the longest is closed. False
// when every conversation is in the middle of a transaction.
bool room_for_conversation()
{
    if (server.conversations.size() < max_conversations) return true;
    auto oldest = server.conversations.end();
    for (auto it = server.conversations.begin(); it != server.conversations.end(); ++it)
        if (!it->busy &&
            (oldest == server.conversations.end() || it->active_ms < oldest->active_ms))
            oldest = it;
    if (oldest == server.conversations.end()) return false;
    close_conversation(oldest);
    return true;
}

// Takes the peers that wait at the listening socket.
void accept_peers()
{
    for (;;) {
        const int fd = plat_local_accept(server.listen_fd);
        if (fd < 0) {
            if (errno == EACCES || errno == ECONNABORTED || errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                server.listen_paused_until_ms = now_ms() + accept_pause_ms;
            return;
        }
        if (!room_for_conversation()) {
            plat_local_close(fd);
            continue;
        }
        server.conversations.emplace_back();
        server.conversations.back().fd = fd;
        server.conversations.back().active_ms = now_ms();
    }
}

// ---- the client ---------------------------------------------------------------------------

// Sends a frame and waits for the reply, serving this program's own server meanwhile, so a
// program can talk to itself. False when the reply does not come within the time-out.
bool client_transact(uint8_t type, const std::string& payload, int timeout_ms, bool& ok,
                     std::string& data)
{
    if (!plat_frame_write(client.fd, type, payload)) return false;
    const int64_t deadline = timeout_ms > 0 ? timeout_ms : 10000;
    int64_t waited = 0;
    for (;;) {
        uint8_t reply_type = 0;
        std::string reply;
        const int r = plat_frame_take(client.reader, reply_type, reply);
        if (r < 0) return false;
        if (r > 0) {
            if (reply_type != dde_frame::reply || reply.empty()) return false;
            ok = reply[0] == 1;
            data = reply.substr(1);
            return true;
        }
        std::vector<pollfd> fds = dde_wait_descriptors();
        fds.push_back({client.fd, POLLIN, 0});
        const int step = 50;
        if (poll(fds.data(), fds.size(), step) < 0 && errno != EINTR) return false;
        waited += step;
        if (fds.back().revents) {
            const int got = plat_frame_receive(client.fd, client.reader, reply_type, reply);
            if (got < 0) return false;
            if (got > 0) {
                if (reply_type != dde_frame::reply || reply.empty()) return false;
                ok = reply[0] == 1;
                data = reply.substr(1);
                return true;
            }
        }
        fds.pop_back();
        dde_serve_ready(fds);
        if (waited >= deadline) return false;
    }
}

std::string text_argument(int i)
{
    if (i >= dispatcher.arg_count || !dispatcher.arg_list[i] ||
        dispatcher.arg_list[i]->kind != value_kind::text || !dispatcher.arg_list[i]->pointer)
        return "";
    const value_record& r = *dispatcher.arg_list[i];
    const char* s = static_cast<const char*>(r.pointer);
    return std::string(s, strnlen(s, r.count ? r.count : 4096));
}

int int_argument(int i)
{
    if (i >= dispatcher.arg_count || !dispatcher.arg_list[i]) return 0;
    const value_record& r = *dispatcher.arg_list[i];
    return value_integer(r);
}

}  // namespace

int dde_start(const char* service, int on)
{
    if (!on) {
        dde_server_stop();
        return 0;
    }
    if (server.running) return 0;
    std::string path;
    const int fd = plat_local_server_open(service ? service : "", &path);
    if (fd < 0) {
        // Without a socket the program runs on, whatever kept it from listening: the socket's
        // surroundings (a file in its place, a long runtime path, a full file system) are not
        // the program's to mend. A session without a runtime folder has no peers to serve and
        // asked for no server: the start is silent then. Otherwise the notice goes to
        // standard error (no box may hold the start up), with the path and the cause.
        const int error = errno;
        if (path.empty()) return 0;
        const std::string cause =
            fd == PLAT_LOCAL_IN_USE ? "another program answers under this service"
            : error == ENOTSOCK     ? "a file that is no socket is in its place"
            : error == ENAMETOOLONG
                ? "the path is longer than a socket address takes (" +
                      std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes)"
            : fd == PLAT_LOCAL_NO_FOLDER && error == ENOTDIR ? "it is no folder"
            : fd == PLAT_LOCAL_NO_FOLDER && error == EPERM
                ? "the folder is another user's"
                : std::strerror(error != 0 ? error : EIO);
        format_message(msg_dde_off, path + ": " + cause);
        std::fprintf(stderr, "%s\n", message_buffer);
        return 0;
    }
    server.path = path;
    server.listen_fd = fd;
    server.service = service;
    server.running = true;
    // The System topic and its items; then the command topic.
    dde_add_item("System", "Topics", {DDE_FORMAT_TEXT}, system_topics, nullptr, false);
    dde_add_item("System", "SysItems", {DDE_FORMAT_TEXT}, topic_item_list, nullptr, false);
    dde_add_item("System", "Formats", {DDE_FORMAT_TEXT}, topic_formats, nullptr, false);
    dde_add_topic("vesk_command", command_execute, command_request, nullptr, 0);
    return 0;
}

void dde_server_stop()
{
    for (conversation& c : server.conversations) plat_local_close(c.fd);
    server.conversations.clear();
    if (server.listen_fd >= 0) plat_local_close(server.listen_fd, server.path);
    if (client.fd >= 0) plat_local_close(client.fd);
    client = client_state{};
    server = server_state{};
}

bool dde_server_running() { return server.running; }

void dde_add_topic(const std::string& name, dde_execute_handler execute,
                   dde_request_handler request, dde_poke_handler poke, int items_only)
{
    topic_record* t = find_topic(name);
    if (!t) {
        server.topics.push_front(topic_record{});
        t = &server.topics.front();
        t->name = name;
    }
    t->execute = execute;
    t->request = request;
    t->poke = poke;
    t->items_only = items_only;
    if (items_only) {
        dde_add_item(name, "TopicItemList", {DDE_FORMAT_TEXT}, topic_item_list, nullptr, false);
        dde_add_item(name, "Formats", {DDE_FORMAT_TEXT}, topic_formats, nullptr, false);
    }
}

void dde_add_item(const std::string& topic, const std::string& item, std::vector<int> formats,
                  dde_request_handler request, dde_poke_handler poke, bool prefix)
{
    if (!find_topic(topic)) dde_add_topic(topic, nullptr, nullptr, nullptr, 1);
    topic_record* t = find_topic(topic);
    for (item_record& i : t->items)
        if (same_name(i.name, item)) {
            i.formats = std::move(formats);
            i.request = request;
            i.poke = poke;
            i.prefix = prefix;
            return;
        }
    t->items.push_front(item_record{item, std::move(formats), request, poke, prefix});
}

int dde_item_index(const std::string& text)
{
    const size_t bracket = text.find('[');
    if (bracket == std::string::npos) return -1;
    int n = 0;
    for (size_t k = bracket + 1;
         k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k)
        n = n * 10 + (text[k] - '0');
    return n;
}

std::vector<pollfd> dde_wait_descriptors()
{
    std::vector<pollfd> fds;
    if (!server.running) return fds;
    if (now_ms() >= server.listen_paused_until_ms) fds.push_back({server.listen_fd, POLLIN, 0});
    for (const conversation& c : server.conversations)
        fds.push_back({c.fd, short(c.unsent.empty() ? POLLIN : POLLOUT), 0});
    return fds;
}

int dde_wait_timeout_ms()
{
    int64_t wait = -1;
    const int64_t now = now_ms();
    auto until = [&](int64_t at) {
        const int64_t left = std::max<int64_t>(0, at - now);
        if (wait < 0 || left < wait) wait = left;
    };
    if (server.running && server.listen_paused_until_ms > now) until(server.listen_paused_until_ms);
    for (const conversation& c : server.conversations) {
        if (!c.unsent.empty() && c.unsent_since_ms != 0)
            until(c.unsent_since_ms + PLAT_FRAME_WRITE_TIMEOUT_MS);
        if (c.partial_since_ms != 0) until(c.partial_since_ms + PLAT_FRAME_WRITE_TIMEOUT_MS);
    }
    return int(wait);
}

void dde_serve_ready(const std::vector<pollfd>& ready)
{
    if (!server.running) return;
    for (const pollfd& p : ready) {
        if (!p.revents) continue;
        if (p.fd == server.listen_fd) {
            accept_peers();
            continue;
        }
        for (auto it = server.conversations.begin(); it != server.conversations.end(); ++it)
            if (it->fd == p.fd && !it->busy) {
                if (!it->unsent.empty() && !send_unsent(*it)) close_conversation(it);
                else serve_conversation(it);
                break;
            }
    }
    close_stalled_conversations();
}

void dde_serve_once(int timeout_ms)
{
    std::vector<pollfd> fds = dde_wait_descriptors();
    if (fds.empty()) return;
    if (poll(fds.data(), fds.size(), timeout_ms) >= 0) dde_serve_ready(fds);
}

int dde_client_command()
{
    // without the exchange server there is no conversation: nothing to end, none to begin
    if (!server.running)
        return dispatcher.current_command == cmd::dde_disconnect ? 0 : msg_dde_unavailable;
    switch (dispatcher.current_command) {
    case cmd::dde_connect: {
        if (client.fd >= 0) return msg_dde_unavailable;
        const std::string service = text_argument(0), topic = text_argument(1);
        if (plat_local_socket_path(service, false).empty()) return msg_dde_bad_service;
        if (topic.empty() || topic.size() > size_t(DDE_ITEM_NAME_MAX)) return msg_dde_bad_topic;
        client.fd = plat_local_connect(service);
        bool ok = false;
        std::string data;
        if (client.fd < 0 || !client_transact(dde_frame::connect, topic, 0, ok, data) || !ok) {
            if (client.fd >= 0) plat_local_close(client.fd);
            client = client_state{};
            show_error(msg_dde_no_connection, service + " " + topic);
            return result_silent_abort;
        }
        return 0;
    }
    case cmd::dde_disconnect:
        if (client.fd >= 0) {
            plat_frame_write(client.fd, dde_frame::disconnect, "");
            plat_local_close(client.fd);
        }
        client = client_state{};
        return 0;
    case cmd::dde_execute: {
        if (client.fd < 0) return msg_dde_no_connection;
        bool ok = false;
        std::string data;
        const bool answered =
            client_transact(dde_frame::execute, text_argument(0), int_argument(1), ok, data);
        set_result_int(answered && ok ? 1 : 0);
        return 0;
    }
    case cmd::dde_request: {
        if (client.fd < 0) return msg_dde_no_connection;
        const std::string item = text_argument(2);
        if (item.size() > size_t(DDE_ITEM_NAME_MAX)) return msg_dde_bad_topic;
        std::string payload("\1\0", 2);
        payload += item;
        bool ok = false;
        std::string data;
        std::string answer;
        if (client_transact(dde_frame::request, payload, int_argument(3), ok, data) && ok)
            answer = std::string(data.c_str());
        // at most the answer variable's size (and the maximum length asked for)
        value_record* out = dispatcher.arg_count > 0 ? dispatcher.arg_list[0] : nullptr;
        size_t room =
            out && out->kind == value_kind::text && out->count ? size_t(out->count) - 1 : 0;
        if (const int most = int_argument(1); most >= 0) room = std::min(room, size_t(most));
        if (answer.size() > room) answer.resize(room);
        if (out && out->kind == value_kind::text && out->count && out->pointer) {
            std::memcpy(out->pointer, answer.c_str(), answer.size() + 1);
        }
        set_result_int(int(answer.size()));
        return 0;
    }
    default: return 0;
    }
}

void dde_install()
{
    command_table_install(slot::dde_client_cmd, dde_client_command);
    fill_given(data_exchange_service, {.server_start = dde_start,
                                       .server_stop = dde_server_stop,
                                       .globaldata_register = dde_globaldata_register,
                                       .globaldata_bind_lens = globaldata_bind_lens});
}
