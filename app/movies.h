// Movies of the current graphic window: files of display-list copies, one per frame, that
// are recorded frame by frame, played back forward, backward or to and fro, stepped through,
// or saved as a series of bitmap files. Every frame of a file is checked before anything of
// it is drawn.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Command numbers of stepping (87-89 are the help commands' and the empty statement's).
constexpr int movie_step_open = 4012, movie_step_show = 4013, movie_step_close = 4014;

// Condition flag set while a movie is recorded, played or stepped.
constexpr int MOVIE_FLAG = 8;

// A frame of a movie file: where its words start and how many bytes they take.
struct movie_frame {
    long offset = 0;
    std::uint32_t bytes = 0;
};

// Reads and checks the frame table of an open movie file: the count, then each frame's length
// (even, at least one word, inside the file) and its words (whole records of known opcodes
// ending with the end word). 0, or msg_movie_read_failed with frames left empty.
int movie_read_frames(std::FILE* f, std::vector<movie_frame>& frames);
// The frame numbers (from 0) that a play shows: direction > 0 forward, < 0 backward, 0 to
// and fro without repeating the turning frames (the last pass ends on the first frame), the
// whole repeated repetitions + 1 times.
std::vector<int> movie_play_order(int frames, int direction, int repetitions);
// The file name of bitmap k of a series: the movie's name without its extension, "-" and k in
// six digits, ".bmp".
std::string movie_bitmap_name(const std::string& movie_path, int k);

int movie_record_play_command();
int movie_bitmaps_command();
int movie_step_command();
void movies_install();
