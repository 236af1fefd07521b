// The data exchange server on its local socket: permissions, the System topic, items and
// prefixes, the value texts of the global data, peers of another user and broken frames; and
// the program talking to itself through its client commands.
#include "app/dde_server.h"

#include "lens/global_table.h"
#include "platform/local_socket.h"
#include "runtime/definitions.h"
#include "runtime/text_output.h"
#include "tests/support/program_messages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ExchangeServer : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = make_temp_dir("vk_dde");
        ASSERT_FALSE(dir.empty());
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ASSERT_EQ(dde_start("vk_test_service", 1), 0);
        ASSERT_TRUE(dde_server_running());
    }
    void TearDown() override
    {
        dde_start(nullptr, 0);
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir);
    }
    // Sends one frame and serves until its reply arrives: the reply's status and data, or
    // none when the server closed the connection or did not answer.
    std::optional<std::pair<bool, std::string>> exchange(int fd, uint8_t type,
                                                         const std::string& payload)
    {
        if (!plat_frame_write(fd, type, payload)) return std::nullopt;
        plat_frame_reader reader;
        for (int k = 0; k < 200; ++k) {
            dde_serve_once(5);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) continue;
            uint8_t t = 0;
            std::string reply;
            const int r = plat_frame_receive(fd, reader, t, reply);
            if (r < 0) return std::nullopt;
            if (r > 0 && !reply.empty()) return std::pair{reply[0] == 1, reply.substr(1)};
        }
        return std::nullopt;
    }
    std::string request(int fd, const std::string& item)
    {
        const auto r = exchange(fd, dde_frame::request, std::string("\1\0", 2) + item);
        return r && r->first ? r->second : "<none>";
    }
    int connect_to(const std::string& topic)
    {
        const int fd = plat_local_connect("vk_test_service");
        if (fd < 0) return -1;
        const auto r = exchange(fd, dde_frame::connect, topic);
        if (!r || !r->first) {
            close(fd);
            return -1;
        }
        return fd;
    }
};

std::optional<std::string> answer_row(int, const std::string&, const std::string& item)
{
    return "row " + std::to_string(dde_item_index(item)) + std::string(1, '\0');
}

}  // namespace

TEST_F(ExchangeServer, SocketIsPrivateAndALiveOneIsLeftAlone)
{
    struct stat folder {
    }, socket_file{};
    ASSERT_EQ(stat((dir / "vesk").c_str(), &folder), 0);
    ASSERT_EQ(stat((dir / "vesk" / "vk_test_service").c_str(), &socket_file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket_file.st_mode & 0777, 0600u);
    EXPECT_TRUE(S_ISSOCK(socket_file.st_mode));
    // A second server under the same service finds the first answering.
    std::string path;
    EXPECT_EQ(plat_local_server_open("vk_test_service", &path), PLAT_LOCAL_IN_USE);
    EXPECT_EQ(plat_local_server_open("../x", &path), PLAT_LOCAL_BAD_NAME);
    // A stale socket (nobody listening) is replaced.
    dde_start(nullptr, 0);
    const int stale = plat_local_server_open("vk_stale", &path);
    ASSERT_GE(stale, 0);
    close(stale);  // the file stays, nobody answers
    const int fresh = plat_local_server_open("vk_stale", &path);
    EXPECT_GE(fresh, 0);
    plat_local_close(fresh, path);
}

TEST_F(ExchangeServer, SystemTopicItemsAndPrefixes)
{
    dde_add_item("Rows", "rn", {DDE_FORMAT_TEXT}, answer_row, nullptr, true);
    dde_add_item("Rows", "rne", {DDE_FORMAT_TEXT}, answer_row, nullptr, false);
    const int system = connect_to("System");
    ASSERT_GE(system, 0);
    EXPECT_EQ(request(system, "Topics"), std::string("Rows\tvesk_command\tSystem") + '\0');
    EXPECT_EQ(request(system, "SysItems"),
              std::string("SysItems\tTopics\tFormats\tTopicItemList") + '\0');
    EXPECT_EQ(request(system, "nosuch"), "<none>");  // System serves its own items only
    close(system);

    const int rows = connect_to("rows");  // topic names ignore case
    ASSERT_GE(rows, 0);
    EXPECT_EQ(request(rows, "RN[3]"), std::string("row 3") + '\0');
    EXPECT_EQ(request(rows, "rne"), std::string("row -1") + '\0');  // its own item, not rn's
    EXPECT_EQ(request(rows, "rnx"), "<none>");
    EXPECT_EQ(request(rows, std::string(128, 'r')), "<none>");  // names over 127 characters
    close(rows);
    EXPECT_LT(connect_to("NoTopic"), 0);
}

TEST_F(ExchangeServer, BrokenFramesAndOtherUsersCloseOnlyTheirConnection)
{
    const int good = connect_to("System");
    ASSERT_GE(good, 0);
    // an oversized frame announced
    const int big = plat_local_connect("vk_test_service");
    ASSERT_GE(big, 0);
    const unsigned char header[5] = {0xFF, 0xFF, 0xFF, 0x7F, 3};
    ASSERT_EQ(write(big, header, sizeof header), ssize_t(sizeof header));
    // random bytes with NULs
    const int noise = plat_local_connect("vk_test_service");
    ASSERT_GE(noise, 0);
    std::string bytes;
    for (int k = 0; k < 4096; ++k) bytes += char((k * 7919) & 0xFF);
    ASSERT_EQ(write(noise, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    for (int k = 0; k < 20; ++k) dde_serve_once(5);
    char c;
    EXPECT_EQ(read(big, &c, 1), 0);  // closed by the server
    EXPECT_EQ(read(noise, &c, 1), 0);
    close(big);
    close(noise);
    EXPECT_NE(request(good, "Topics"), "<none>");  // still served
    close(good);

    if (getuid() != 0) GTEST_SKIP() << "another user's peer needs root to start";
    const pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0) _exit(3);
        const int fd = plat_local_connect("vk_test_service");
        if (fd < 0) _exit(0);  // not even let in
        plat_frame_write(fd, dde_frame::connect, "System");
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) _exit(1);
        char b[16];
        _exit(read(fd, b, sizeof b) > 0 ? 2 : 0);  // any answer is a fault
    }
    int status = 0;
    for (int k = 0; k < 400 && waitpid(child, &status, WNOHANG) == 0; ++k) dde_serve_once(5);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A peer that sends request after request and never reads its replies: once its socket is
// full it is read no further, every service round returns at once, the other peers are
// answered, and after the time-out its conversation is closed.
TEST_F(ExchangeServer, APeerThatNeverReadsHoldsNothingUpAndIsClosed)
{
    // the finished lines of the text window
    ASSERT_TRUE(program_messages_open());
    static std::vector<std::string> lines;
    lines.clear();
    output_sink sink;
    sink.add_line = [](int, int, const char* line, const unsigned char*) { lines.push_back(line); };
    output_prefs = output_preferences{};
    output_slot = OUTPUT_TEXT_1;
    runtime_ready = 1;
    text_output_reset();
    output_set_sink(&sink);
    const int hog = connect_to("System");
    ASSERT_GE(hog, 0);
    const std::string frame =
        plat_frame_encode(dde_frame::request, std::string("\1\0", 2) + "Topics");
    double slowest = 0.0;
    int sent = 0;
    for (int round = 0; round < 200000 && sent < 20000; ++round) {
        if (send(hog, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
            ssize_t(frame.size()))
            ++sent;
        else if (round > 1000 && sent > 0)
            break;  // the peer's own socket is full: the server reads it no further
        const auto start = std::chrono::steady_clock::now();
        dde_serve_once(0);
        slowest = std::max(
            slowest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_GT(sent, 10);
    EXPECT_LT(slowest, 0.5);
    const int other = connect_to("System");
    ASSERT_GE(other, 0);
    EXPECT_NE(request(other, "Topics"), "<none>");
    // after the time-out the hog's conversation is closed: its socket ends after the replies
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        dde_serve_once(50);
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) continue;
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(hog, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) continue;
            ended = n == 0;
            break;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_NE(request(other, "Topics"), "<none>");
    close(hog);
    close(other);
    output_set_sink(nullptr);
    runtime_ready = 0;
    // the closing is said in a line of its own, ended
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("its conversation is closed.") != std::string::npos;
                            }),
              1)
        << lines.size();
}

TEST_F(ExchangeServer, GlobalDataValueTexts)
{
    globaldata_table_init();
    EXPECT_EQ(globaldata_value_text(gv_pi, -1), "3.1415926535898");
    double list[3] = {0.5, 1.25, 2.0};
    const globaldata_descriptor kept = globaldata_table[gv_cv];
    globaldata_table[gv_cv] = {list, 3, 0, 0, 0};
    EXPECT_EQ(globaldata_value_text(gv_cv, -1), "0.5\t1.25\t2.0");
    globaldata_table[gv_cv] = {list, 0, 0, 0, 0};
    EXPECT_EQ(globaldata_value_text(gv_cv, -1), "");
    globaldata_table[gv_cv] = kept;
    // An integer table of two rows of two: rows after the first begin with the tab.
    int table_variable = -1;
    for (int n = 0; n < GLOBALDATA_COUNT && table_variable < 0; ++n)
        if ((globaldata_type_code(n) & 7) == 5) table_variable = n;
    ASSERT_GE(table_variable, 0);
    int32_t cells[4] = {1, 2, 3, 4};
    const globaldata_descriptor kept_table = globaldata_table[table_variable];
    globaldata_table[table_variable] = {cells, 2, 2, 0, 0};
    EXPECT_EQ(globaldata_value_text(table_variable, -1), "1\t2\n\t3\t4\n");
    EXPECT_EQ(globaldata_value_text(table_variable, 1), "3\t4\n");
    globaldata_table[table_variable] = kept_table;
    double tiny = 1e-6;
    globaldata_table[gv_pi].address = &tiny;
    EXPECT_EQ(globaldata_value_text(gv_pi, -1), "1.0e-06");
    globaldata_table_init();
}

class ExchangeTyped : public ProgramRun {};

TEST_F(ExchangeTyped, TheProgramTalksToItself)
{
    ASSERT_EQ(run("dde_connect zivozor GlobalData\n"
                  "dde_request(search_str, 80, \"pi\", 1000)\nprint(search_str)\n"
                  "dde_request(search_str, 80, \"PI\", 1000)\nprint(search_str)\n"
                  "dde_connect zivozor GlobalData\n"
                  "dde_disconnect\ndde_connect zivozor vesk_command\n"
                  "dde_request(search_str, 80, \"2**10\", 1000)\nprint(search_str)\n"
                  "dde_execute(\"a = 3\", 1000)\n"
                  "dde_request(search_str, 80, \"a*2\", 1000)\nprint(search_str)\n"),
              0)
        << err;
    EXPECT_NE(out.find("3.1415926535898\n3.1415926535898\n"), std::string::npos) << out << err;
    EXPECT_NE(out.find("\n1024\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n6.0\n"), std::string::npos) << out;
    EXPECT_NE(err.find("a conversation is open already"), std::string::npos) << err;
}

// Peers that connect and stay idle take no more than 64 of the program's descriptors: each
// new one takes the place of the one idle the longest, which is closed; the new peer is
// answered.
TEST_F(ExchangeServer, IdlePeersBeyondTheCapCloseTheOldestOne)
{
    std::vector<int> idle;
    for (int k = 0; k < 100; ++k) {
        const int fd = plat_local_connect("vk_test_service");
        ASSERT_GE(fd, 0) << k;
        idle.push_back(fd);
        dde_serve_once(0);
    }
    for (int k = 0; k < 20; ++k) dde_serve_once(5);
    int closed = 0;
    for (const int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        char c;
        if (poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
    }
    EXPECT_EQ(closed, 100 - 64);
    // the oldest went first: the last 64 are still open
    for (size_t k = 100 - 64; k < idle.size(); ++k) {
        pollfd p{idle[k], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << k;
    }
    const int fresh = connect_to("System");
    ASSERT_GE(fresh, 0);
    EXPECT_NE(request(fresh, "Topics"), "<none>");
    close(fresh);
    for (const int fd : idle) close(fd);
}

// A frame that has begun and does not come whole within the time-out ends its conversation,
// so that half frames cannot hold memory; a whole frame after a pause is answered.
TEST_F(ExchangeServer, AHalfFrameIsDroppedAfterTheTimeOut)
{
    const int half = plat_local_connect("vk_test_service");
    ASSERT_GE(half, 0);
    const std::string frame = plat_frame_encode(dde_frame::connect, "System");
    ASSERT_EQ(write(half, frame.data(), 3), 3);
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        dde_serve_once(dde_wait_timeout_ms() < 0 ? 100 : std::min(dde_wait_timeout_ms(), 100));
        char c;
        ended = recv(half, &c, 1, MSG_DONTWAIT) == 0;
    }
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(ended);
    EXPECT_GE(waited, PLAT_FRAME_WRITE_TIMEOUT_MS / 1000.0 - 0.2);
    close(half);
    const int whole = connect_to("System");
    ASSERT_GE(whole, 0);
    EXPECT_NE(request(whole, "Topics"), "<none>");
    close(whole);
}
