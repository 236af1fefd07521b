// Movies: the order frames are shown in, the check of every frame before anything is drawn,
// recording an empty movie, and the names of a bitmap series.
#include "app/movies.h"

#include "output/graphics_context.h"
#include "runtime/dispatch.h"
#include "runtime/result_codes.h"
#include "runtime/table_files.h"
#include "tests/support/test_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A movie file from frames of words; bytes_of overrides a frame's stated length.
void write_movie(const fs::path& p, const std::vector<std::vector<std::uint16_t>>& frames,
                 int stated_count = -1, int first_length = -1)
{
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.put(char(v >> (8 * k)));
    };
    u32(stated_count >= 0 ? std::uint32_t(stated_count) : std::uint32_t(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        u32(i == 0 && first_length >= 0 ? std::uint32_t(first_length)
                                        : std::uint32_t(frames[i].size() * 2));
        for (const std::uint16_t w : frames[i]) {
            out.put(char(w & 0xFF));
            out.put(char(w >> 8));
        }
    }
}

int call(int command, int (*handler)(), const char* text = nullptr, int number = 0)
{
    std::vector<value_record> r(2);
    const std::string copy = text ? text : "";
    std::vector<char> t(copy.c_str(), copy.c_str() + copy.size() + 1);
    if (text) {
        r[0].kind = 3;
        r[0].pointer = t.data();
        r[0].count = static_cast<uint16_t>(t.size());
    } else {
        r[0].kind = 1;
        r[0].int_value = number;
    }
    value_record* list[] = {&r[0], &r[1]};
    dispatcher.current_command = command;
    dispatcher.arg_count = 1;
    dispatcher.arg_list = list;
    return handler();
}

// pen 2, a polyline of one point, the end word
const std::vector<std::uint16_t> good_frame{GR_OP_PEN | 2, GR_OP_POLYLINE | 1, 10, 20, GR_OP_END};

}  // namespace

TEST(Movies, PlayOrder)
{
    struct {
        int frames, direction, repetitions;
        std::vector<int> order;
    } const cases[] = {
        {3, 0, 1, {0, 1, 2, 1, 0, 1, 2, 1, 0}},
        {3, 1, 0, {0, 1, 2}},
        {3, -1, 1, {2, 1, 0, 2, 1, 0}},
        {2, 0, 0, {0, 1, 0}},
        {1, 0, 2, {0, 0, 0}},
        {0, 1, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(movie_play_order(c.frames, c.direction, c.repetitions), c.order)
            << c.frames << " " << c.direction << " " << c.repetitions;
}

TEST(Movies, FramesAreCheckedBeforeAnythingIsShown)
{
    const fs::path dir = make_temp_dir("vk_movie");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "bin" / "mov");
    const std::string saved_data = data_directory, saved_root = root_directory;
    data_directory = dir.string();
    root_directory = dir.string();
    struct {
        const char* name;
        std::vector<std::vector<std::uint16_t>> frames;
        int stated_count, first_length;
        int open, show;
    } const cases[] = {
        {"good", {good_frame, {GR_OP_END}}, -1, -1, 0, 0},
        {"short", {good_frame}, 2, -1, -8, 0},        // fewer frames than stated
        {"past_end", {good_frame}, -1, 40, -8, 0},    // a length past the end of the file
        {"odd", {good_frame}, -1, 9, -8, 0},          // a length of half a word
        {"empty_frame", {good_frame}, -1, 0, -8, 0},  // no end word
        {"bad_opcode", {{GR_OP_INVALID | 3, GR_OP_END}}, -1, -1, 0, -8},
        {"cut_record", {{GR_OP_POLYLINE | 5, 1, 2, GR_OP_END}}, -1, -1, 0, -8},
        {"no_end", {{GR_OP_PEN | 1, GR_OP_PEN | 2}}, -1, -1, 0, -8},
    };
    for (const auto& c : cases) {
        write_movie(dir / "bin" / "mov" / (std::string(c.name) + ".mov"), c.frames, c.stated_count,
                    c.first_length);
        EXPECT_EQ(call(movie_step_open, movie_step_command, c.name), c.open) << c.name;
        if (c.open == 0) {
            EXPECT_EQ(dispatcher.result_value.int_value, int(c.frames.size())) << c.name;
            EXPECT_EQ(call(movie_step_show, movie_step_command, nullptr, 0), c.show) << c.name;
        }
        call(movie_step_close, movie_step_command);
    }
    EXPECT_EQ(call(movie_step_open, movie_step_command, "missing"), -7);

    // recording no frame writes the count 0 alone
    ASSERT_EQ(call(81, movie_record_play_command, "empty"), 0);
    ASSERT_EQ(call(83, movie_record_play_command), 0);
    const fs::path empty = dir / "bin" / "mov" / "empty.mov";
    ASSERT_EQ(fs::file_size(empty), 4u);
    std::ifstream in(empty, std::ios::binary);
    char bytes[4] = {1, 1, 1, 1};
    in.read(bytes, 4);
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0", 4), 0);

    // a path is taken as it stands, the extension added to its file's own name
    fs::create_directories(dir / "else.where");
    const std::string path = (dir / "else.where" / "spin").string();
    ASSERT_EQ(call(81, movie_record_play_command, path.c_str()), 0);
    ASSERT_EQ(call(83, movie_record_play_command), 0);
    EXPECT_EQ(fs::file_size(dir / "else.where" / "spin.mov"), 4u);
    EXPECT_EQ(call(movie_step_open, movie_step_command, (path + ".mov").c_str()), 0);
    call(movie_step_close, movie_step_command);
    // a file that cannot be made is reported (with its name and the reason) in the buffer
    const std::string missing = (dir / "no" / "spin").string();
    EXPECT_EQ(call(81, movie_record_play_command, missing.c_str()), result_message_in_buffer);

    data_directory = saved_data;
    root_directory = saved_root;
    fs::remove_all(dir);
}

TEST(Movies, BitmapSeriesNames)
{
    EXPECT_EQ(movie_bitmap_name("/d/bin/mov/spin.mov", 0), "/d/bin/mov/spin-000000.bmp");
    EXPECT_EQ(movie_bitmap_name("/d/bin/mov/spin.mov", 1234567), "/d/bin/mov/spin-1234567.bmp");
    EXPECT_EQ(movie_bitmap_name("/d.x/spin", 7), "/d.x/spin-000007.bmp");
}
