// The data exchange server: other programs of the same user connect to the local socket of
// the service, open a conversation on a topic and send executes, requests, pokes and advise
// starts. The layer keeps the topics and their items, answers the "System" topic, and hands
// each transaction to the handler of its topic or item. The command language's client
// commands talk to any such server, this program's own included.
#pragma once

#include <poll.h>

#include <optional>
#include <string>
#include <vector>

// Frame types of the exchange protocol. A client sends one of the first seven and the server
// answers each (but disconnect) with one reply: a status byte (1 acknowledged or data, 0 not)
// and the data.
namespace dde_frame {
enum : uint8_t {
    connect = 1,     // topic name
    execute = 2,     // command text
    request = 3,     // 16-bit format, item name
    poke = 4,        // 16-bit format, 16-bit item length, item name, data
    advise = 5,      // 16-bit format, item name
    disconnect = 6,  // nothing
    wildcard = 7,    // service, NUL, topic: the (service, topic) pairs served, tab-separated
    reply = 0x81,
};
}

constexpr int DDE_FORMAT_TEXT = 1;
constexpr int DDE_ITEM_NAME_MAX = 127;

// Handlers. A request handler gives the item's data (text with its closing NUL) or none; an
// execute or poke handler whether it took the transaction.
using dde_execute_handler = bool (*)(const std::string& topic, const std::string& data);
using dde_request_handler = std::optional<std::string> (*)(int format, const std::string& topic,
                                                           const std::string& item);
using dde_poke_handler = bool (*)(int format, const std::string& topic, const std::string& item,
                                  const std::string& data);

// Starts the server under the service name (on 1) or stops it (on 0). 0, or -289 when it
// cannot start; a service another program already answers leaves this program without a
// server (reported once, and the start goes on).
int dde_start(const char* service, int on);
void dde_server_stop();
bool dde_server_running();

// Adds a topic or updates the one of that name (ignoring case); items_only: only its own
// items are served (and it gets "TopicItemList" and "Formats"), else any item name in text
// format goes to the topic's handlers.
void dde_add_topic(const std::string& name, dde_execute_handler execute,
                   dde_request_handler request, dde_poke_handler poke, int items_only);
// Adds an item to a topic (made, items-only, when missing). prefix: the item also answers its
// name followed by "[" and a row number.
void dde_add_item(const std::string& topic, const std::string& item, std::vector<int> formats,
                  dde_request_handler request, dde_poke_handler poke, bool prefix);

// The number after the first "[" of a text (its leading digits; none gives 0), or -1.
int dde_item_index(const std::string& text);

// The descriptors the main wait watches, and the service of those that are ready (accepting
// peers, reading frames, answering them). dde_serve_once waits at most timeout_ms itself.
// A peer that does not take its replies is read no further; when it has taken none for
// PLAT_FRAME_WRITE_TIMEOUT_MS its conversation is closed with a message. The main wait waits
// at most dde_wait_timeout_ms (-1: no limit) so that the time-out is seen.
std::vector<pollfd> dde_wait_descriptors();
int dde_wait_timeout_ms();
void dde_serve_ready(const std::vector<pollfd>& ready);
void dde_serve_once(int timeout_ms);

// The client commands (handler slot 55): 243 connect, 244 disconnect, 245 execute, 246
// request.
int dde_client_command();

// The program's own topics: "vesk_command" (executes run command text, requests evaluate an
// expression) and "GlobalData" (one item per built-in variable).
void dde_globaldata_register();
// The text of built-in variable n as a "GlobalData" item shows it; row >= 0 selects one row
// of a two-index variable.
std::string globaldata_value_text(int n, int row);

// Installs the client command and fills the data-exchange entries, with the binding of the
// lens-wide built-in variables.
void dde_install();
