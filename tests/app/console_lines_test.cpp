// The console's reader of piped input lines: lines whole up to their line end whatever bytes
// they hold, a line with a NUL byte handed over alone, and a read that a signal stops keeping
// what it had of the line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "app/console_lines.h"

namespace {

struct taken {
    console_line_status status;
    std::string line;
    long number;
};

std::vector<taken> read_all(const std::string& input)
{
    std::string buffer = input;
    std::FILE* in = fmemopen(buffer.data(), buffer.size(), "r");
    std::vector<taken> out;
    if (!in) return out;
    console_line_reader reader;
    std::string line;
    for (int k = 0; k < 100; ++k) {
        const console_line_status s = console_line_read(in, reader, line);
        if (s == console_line_status::end) break;
        out.push_back({s, line, reader.number});
    }
    std::fclose(in);
    return out;
}

constexpr auto ok = console_line_status::line;
constexpr auto nul = console_line_status::nul_byte;

}  // namespace

TEST(ConsoleLines, EachLineIsTakenWholeAndANulByteCostsThatLineAlone)
{
    using namespace std::string_literals;
    struct {
        std::string input;
        std::vector<taken> want;
    } cases[] = {
        {"print(1)\0\nprint(2)\nprint(3)\n"s,
         {{nul, "", 1}, {ok, "print(2)", 2}, {ok, "print(3)", 3}}},
        {"a\n\0b\0\nc"s, {{ok, "a", 1}, {nul, "", 2}, {ok, "c", 3}}},
        {"\0"s, {{nul, "", 1}}},
        {"one\r\n\ntwo"s, {{ok, "one\r", 1}, {ok, "", 2}, {ok, "two", 3}}},
        // longer than any buffer of the reader's, and bytes that are no character
        {std::string(5000, 'x') + "\n\xff\xfe\n",
         {{ok, std::string(5000, 'x'), 1}, {ok, "\xff\xfe", 2}}},
        {"\n"s, {{ok, "", 1}}},
    };
    for (const auto& c : cases) {
        const std::vector<taken> got = read_all(c.input);
        ASSERT_EQ(got.size(), c.want.size()) << c.input.size();
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(int(got[k].status), int(c.want[k].status)) << k;
            EXPECT_EQ(got[k].line, c.want[k].line) << k;
            EXPECT_EQ(got[k].number, c.want[k].number) << k;
        }
    }
}

TEST(ConsoleLines, AReadStoppedByASignalKeepsWhatItHadOfTheLine)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    struct sigaction sa {
    }, old{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = [](int) {};
    sa.sa_flags = 0;  // the blocked read returns with EINTR, as the console's handlers make it
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    ASSERT_EQ(write(fds[1], "pri", 3), 3);
    itimerval t{};
    t.it_value.tv_usec = 100000;
    setitimer(ITIMER_REAL, &t, nullptr);
    console_line_reader reader;
    std::string line;
    EXPECT_EQ(int(console_line_read(in, reader, line)), int(console_line_status::interrupted));
    ASSERT_EQ(write(fds[1], "nt(1)\nnext\n", 11), 11);
    EXPECT_EQ(int(console_line_read(in, reader, line)), int(ok));
    EXPECT_EQ(line, "print(1)");
    EXPECT_EQ(reader.number, 1);
    EXPECT_EQ(int(console_line_read(in, reader, line)), int(ok));
    EXPECT_EQ(line, "next");
    close(fds[1]);
    EXPECT_EQ(int(console_line_read(in, reader, line)), int(console_line_status::end));
    sigaction(SIGALRM, &old, nullptr);
    std::fclose(in);
}
