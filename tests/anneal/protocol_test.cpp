// The pipe messages byte by byte, checked reads of cut and unterminated blocks, and the lens
// file names a background run receives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "anneal/anneal_link.h"
#include "anneal/anneal_protocol.h"

namespace {

// Everything written to a pipe by f, read back.
template <class F>
std::vector<unsigned char> written(F f)
{
    // The function f finishes before the first read, so all it writes must fit in the pipe's
    // buffer, or its write would block with no reader. The messages here are at most 280 bytes.
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    f(p[1]);
    ::close(p[1]);
    // The write end is closed by now, so the loop below gets a read of 0 after the last byte. With
    // that end still open it would wait for ever.
    std::vector<unsigned char> bytes;
    unsigned char b[512];
    for (ssize_t n; (n = ::read(p[0], b, sizeof b)) > 0;) bytes.insert(bytes.end(), b, b + n);
    ::close(p[0]);
    return bytes;
}

TEST(AnnealProtocol, StartAndTextMessagesHaveTheirExactBytes)
{
    const std::vector<unsigned char> start =
        written([](int fd) { EXPECT_TRUE(anneal_send_start(fd, "/d/a.len", 0.01, 0.5, 3)); });
    // The layout is a message word at 0, the name block at 4, the two doubles at 260 and 268 and
    // the run count at 276, 280 bytes in all.
    ASSERT_EQ(start.size(), 4u + 256 + 8 + 8 + 4);
    const unsigned char word1[4] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(start.data(), word1, 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(start.data() + 4)), "/d/a.len");
    // The name has 8 characters, so the filler starts at offset 12, its first zero ending the
    // string read above.
    for (size_t i = 4 + 8; i < 4 + 256; i++) EXPECT_EQ(start[i], 0) << i;  // zero filler
    // 0.5 is 0x3FE0000000000000, little-endian; 0.01 is 0x3F847AE147AE147B
    const unsigned char half[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
    const unsigned char hundredth[8] = {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x84, 0x3F};
    EXPECT_EQ(std::memcmp(start.data() + 260, hundredth, 8), 0);
    EXPECT_EQ(std::memcmp(start.data() + 268, half, 8), 0);
    const unsigned char three[4] = {3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(start.data() + 276, three, 4), 0);

    // A text longer than its block is cut to 255 characters, which leaves the last of the 256
    // bytes for the NUL.
    const std::string long_text(300, 'x');
    const std::vector<unsigned char> text =
        written([&](int fd) { EXPECT_TRUE(anneal_send_text(fd, long_text.c_str())); });
    ASSERT_EQ(text.size(), 4u + 256);
    EXPECT_EQ(text[0], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data() + 4)), std::string(255, 'x'));
    EXPECT_EQ(text[4 + 255], 0);

    // In two's complement -2 is 0xFFFFFFFE, so the low byte FE comes first.
    const std::vector<unsigned char> negative = written([](int fd) { anneal_send_word(fd, -2); });
    const unsigned char minus_two[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(negative.size(), 4u);
    EXPECT_EQ(std::memcmp(negative.data(), minus_two, 4), 0);
}

TEST(AnnealProtocol, ReadsRefuseCutAndUnterminatedBlocks)
{
    struct Case {
        std::vector<unsigned char> bytes;
        bool ok;
        std::string text;
    };
    std::vector<unsigned char> full(256, 0);
    // Only the five characters are copied; the NUL comes from the zero fill.
    std::memcpy(full.data(), "line\n", 5);
    const Case cases[] = {
        {full, true, "line\n"},
        {std::vector<unsigned char>(full.begin(), full.begin() + 100), false, ""},  // cut
        {std::vector<unsigned char>(256, 'A'), false, std::string(255, 'A')},       // no NUL
        {{}, false, ""},                                                            // no input
    };
    for (const Case& c : cases) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(anneal_write_all(p[1], c.bytes.data(), c.bytes.size()));
        }
        ::close(p[1]);
        std::string text;
        EXPECT_EQ(anneal_read_text(p[0], text), c.ok) << c.bytes.size();
        // The text is compared only for whole blocks. An unterminated one is refused, yet still
        // leaves its first 255 characters in the string.
        if (c.bytes.size() == 256) {
            EXPECT_EQ(text, c.text);
        }
        ::close(p[0]);
    }
    // a word cut after two bytes
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // These are the low bytes of the word 1, so a read that ignored the missing half could pass
    // for a valid message.
    const unsigned char two[2] = {1, 0};
    ASSERT_TRUE(anneal_write_all(p[1], two, 2));
    ::close(p[1]);
    int32_t word = 0;
    EXPECT_FALSE(anneal_read_word(p[0], word));
    ::close(p[0]);
}

TEST(AnnealProtocol, NamesAreJoinedToTheCurrentDirectoryAndGetAnExtension)
{
    struct Case {
        const char* name;
        bool vkl;
        const char* path;
    };
    const Case cases[] = {
        {"lens", false, "/cur/lens.len"},       {"lens", true, "/cur/lens.vkl"},
        {"/a/b.len", false, "/a/b.len"},        {"/a/b.vkl", false, "/a/b.vkl"},
        {"/a/b.LEN", false, "/a/b.LEN.len"},  // the extension is compared case-sensitively
        {"sub/x.len", false, "/cur/sub/x.len"}, {"a", false, "/cur/a.len"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(anneal_normalise_name(c.name, "/cur/", c.vkl), c.path) << c.name;
}

TEST(AnnealProtocol, ShortNameFileSystemsNeedRoomForTheVersionDigits)
{
    // The limit is read through a replaceable function pointer shared by the whole program. The
    // checks below are EXPECT, which carry on after a failure, so the last line still restores it.
    long (*saved)(const std::string&) = anneal_name_max;
    anneal_name_max = [](const std::string&) -> long { return 12; };
    struct Case {
        const char* path;
        int runs;
        bool room;
    };
    // Versions count from 0, so 10 runs need one digit and 11 need two: 11 + 1 fits in 12, 11 + 2
    // does not.
    const Case cases[] = {
        {"/d/abcdefgh.len", 1, false},  // 12 characters: never
        {"/d/abcdefg.len", 10, true},   // 11: up to 10 runs
        {"/d/abcdefg.len", 11, false}, {"/d/abcdef.len", 100, true},  {"/d/abcdef.len", 101, false},
        {"/d/abcde.len", 1000, true},  {"/d/abcde.len", 1001, false}, {"/d/abcd.len", 5000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(anneal_name_has_room(c.path, c.runs), c.room) << c.path << " " << c.runs;
    // Under a limit of 255 the 12-character name refused above for a single run has room for 5000.
    anneal_name_max = [](const std::string&) -> long { return 255; };
    EXPECT_TRUE(anneal_name_has_room("/d/abcdefgh.len", 5000));
    anneal_name_max = saved;
}

}  // namespace
