/*
 * Records the current window's display list as frames of a file, and plays, steps through or
 * exports such files. A file is a 32-bit frame count followed by frames, each a 32-bit byte length
 * and its 16-bit words, low byte first. Recording and stepping share the movie state, so starting
 * either closes what was open, while play works on local data. Playing and stepping both find the
 * frames with movie_read_frames, check their words with frame_words_valid and draw them with
 * show_words.
 */
#include "app/movies.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "app/graphic_output_windows.h"
#include "app/shell_commands.h"
#include "output/graphics_context.h"
#include "output/picture_export.h"
#include "platform/atomic_save.h"
#include "runtime/command_args.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/qdl_bytecode.h"
#include "runtime/table_files.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/database.h"
#include "messages/graphics.h"
#include "messages/runtime_tables.h"
#include "messages/shell.h"
#include "defs/movies.h"

namespace {

constexpr int movie_kind = 0;  // the movie kind of open_data_or_root_file

// The file named by the messages of a failure.
std::string failed_file;
// error_detail only points at the text, so the path is first copied into a string that outlives
// the caller's local one. It holds until the next file error.
int file_error(int code, const std::string& path)
{
    failed_file = path;
    error_detail = failed_file.c_str();
    return code;
}

// Bytes are put together one by one, so the file reads the same on machines of either byte order.
bool read_u32(std::FILE* f, std::uint32_t* v)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    *v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
         std::uint32_t(b[3]) << 24;
    return true;
}

bool write_u32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                std::uint8_t(v >> 24)};
    return std::fwrite(b, 1, 4, f) == 4;
}

// Seeks to the frame first, so frames can be read in whatever order stepping asks for them.
bool read_words(std::FILE* f, const movie_frame& m, std::vector<std::uint16_t>& words)
{
    words.assign(m.bytes / 2, 0);
    if (std::fseek(f, m.offset, SEEK_SET) != 0) return false;
    for (std::uint16_t& w : words) {
        unsigned char b[2];
        if (std::fread(b, 1, 2, f) != 2) return false;
        w = std::uint16_t(b[0] | b[1] << 8);
    }
    return true;
}

// Whole records of known opcodes, the last word the end word.
bool frame_words_valid(const std::vector<std::uint16_t>& words)
{
    // The lengths returned by gr_record_length count the opcode word itself. In a frame of 6
    // words, records of 3 and 2 words bring pos to 5, where the end word must stand. A record that
    // would reach into that last word, or an end word met earlier, fails the frame.
    std::size_t pos = 0;
    while (pos + 1 < words.size()) {
        const std::size_t len = gr_record_length(words[pos]);
        if (words[pos] == GR_OP_END || len == 0 || pos + len > words.size() - 1) return false;
        const int op = words[pos] & GR_OP_MASK;
        if ((op == GR_OP_POLYLINE || op == GR_OP_DOTS) &&
            (words[pos] & GR_OPERAND_MASK) > GR_POINT_CAPACITY)
            return false;
        pos += len;
    }
    // An empty frame fails the first test, so back() is not called on an empty vector.
    return pos + 1 == words.size() && words.back() == GR_OP_END;
}

// The recording or stepping stream and what stepping knows.
struct movie_state {
    // While recording this is the same handle as save.file; while stepping it is a file opened for
    // reading.
    std::FILE* file = nullptr;
    plat_save_file save;  // while recording: the new file, which replaces the old at the end
    // Frames appended so far; end_recording writes it at the start of the file.
    std::uint32_t recorded = 0;
    std::vector<movie_frame> frames;
    // Frame shown last, -1 before the first, so that the next one is frame 0.
    int current = -1;
} movie;

void movie_close()
{
    // The save is tested first because movie.file is then the same handle and must not be closed
    // separately. An unfinished recording is given up here, not kept.
    if (movie.save.file) plat_save_abandon(movie.save);
    else if (movie.file) std::fclose(movie.file);
    movie = movie_state{};
    flag_clear(MOVIE_FLAG);
}

// Writes the current window's list up to and including the word at list_write, so list_write 5
// gives 6 words and a length of 12. With no window or an empty list the frame is a lone end word,
// which still passes the check on reading.
int append_frame()
{
    graphic_context* c = graphics.current;
    if (!movie.file) return msg_db_cannot_write;
    std::vector<std::uint16_t> words;
    if (c && !c->list.empty())
        words.assign(
            c->list.begin(),
            c->list.begin() + std::ptrdiff_t(std::min(c->list_write, c->list.size() - 1)) + 1);
    else words.assign(1, GR_OP_END);
    if (!write_u32(movie.file, std::uint32_t(words.size() * 2))) return msg_db_cannot_write;
    for (const std::uint16_t w : words) {
        const unsigned char b[2] = {std::uint8_t(w), std::uint8_t(w >> 8)};
        if (std::fwrite(b, 1, 2, movie.file) != 2) return msg_db_cannot_write;
    }
    // Counted only after the whole frame has been written, so the count in the header never
    // includes a partial one.
    ++movie.recorded;
    return 0;
}

int end_recording()
{
    if (!movie.file) return 0;
    // The order matters: the real count replaces the 0 at the start before the save is finished.
    // If the seek or the write fails, the finish is skipped and movie_close abandons the new file.
    const bool ok = std::fseek(movie.file, 0, SEEK_SET) == 0 &&
                    write_u32(movie.file, movie.recorded) && plat_save_finish(movie.save) == 0;
    movie.file = nullptr;
    movie_close();
    return ok ? 0 : msg_db_cannot_write;
}

int start_recording(const char* name)
{
    movie_close();
    const std::string path = data_file_path(movie_kind, name);
    // Cleared so that an older error is not reported; EIO stands in when the failed call sets
    // none.
    errno = 0;
    if (plat_save_begin(movie.save, path) != 0)
        return fail(msg_movie_not_created, path.c_str(), std::strerror(errno ? errno : EIO));
    movie.file = movie.save.file;
    // Holds the place of the count, so the first frame starts at byte 4.
    if (!write_u32(movie.file, 0)) {
        movie_close();
        return file_error(msg_db_cannot_write, path);
    }
    flag_set(MOVIE_FLAG);
    return 0;
}

// Puts frame words into the current window's list and draws them.
void show_words(const std::vector<std::uint16_t>& words)
{
    graphic_context* c = graphics.current;
    if (!c) return;
    // A failed reserve matters only if the list is too short for the frame; the window then keeps
    // its old list.
    if (gr_reserve(int(words.size())) != 0 && c->list.size() < words.size()) return;
    if (c->list.size() < words.size()) c->list.resize(words.size(), 0);
    std::copy(words.begin(), words.end(), c->list.begin());
    // Points at the end word, the place append_frame relies on when it copies a list.
    c->list_write = words.size() - 1;
    gr_offscreen(0);
}

// Sleeps in steps of 2 ms until the delay has passed on the clock that play starts before drawing,
// so time spent drawing or saving a frame counts towards it.
void wait_until(int delay_ms)
{
    while (elapsed_ms(2) < delay_ms) {
        timespec t{0, 2000000L};
        nanosleep(&t, nullptr);
    }
}

// Plays (bitmaps: and saves each frame shown).
int play(bool bitmaps)
{
    if (gr_window_locked()) return msg_window_locked;
    std::string path;
    std::FILE* f = open_data_or_root_file(movie_kind, 0, path, arg_text(0), "rb");
    if (!f) return file_error(msg_cannot_open_file, path);
    std::vector<movie_frame> frames;
    if (const int rc = movie_read_frames(f, frames); rc != 0) {
        std::fclose(f);
        return file_error(rc, path);
    }
    // every frame is read and checked before the first is drawn
    std::vector<std::vector<std::uint16_t>> words(frames.size());
    // The file can be closed before drawing starts, and a damaged late frame is reported without a
    // half-played movie.
    for (std::size_t k = 0; k < frames.size(); ++k)
        if (!read_words(f, frames[k], words[k]) || !frame_words_valid(words[k])) {
            std::fclose(f);
            return file_error(msg_file_damaged, path);
        }
    std::fclose(f);
    flag_set(MOVIE_FLAG);
    gr_offscreen(1);
    const int delay = arg_int(2);
    int rc = 0, saved = 0;
    for (const int k : movie_play_order(int(frames.size()), arg_int(1), arg_int(3))) {
        if (delay) elapsed_ms(1);
        show_words(words[size_t(k)]);
        // Files are numbered by frames shown, not by frame number, so a frame shown twice gives
        // two files and the series keeps the playing order.
        if (bitmaps && (rc = gr_save_bmp(movie_bitmap_name(path, saved++).c_str(), 1)) != 0) break;
        // Asked after each frame, so at least one is shown; the loop is left by break so that the
        // drawing mode and the flag are restored below.
        if (poll_abort_key && poll_abort_key()) {
            rc = result_silent_abort;
            break;
        }
        if (delay) wait_until(delay);
    }
    gr_offscreen(-1);
    flag_clear(MOVIE_FLAG);
    return rc;
}

}  // namespace

// Walks from length to length without reading the words. A first frame of 6 bytes has its length
// at 4 and its words at 8, and the next length is at 14. The result is an offset and a size for
// each frame; the words are left to read_words and frame_words_valid.
int movie_read_frames(std::FILE* f, std::vector<movie_frame>& frames)
{
    frames.clear();
    struct stat st {};
    if (!f || fstat(fileno(f), &st) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return msg_file_damaged;
    std::uint32_t count = 0;
    if (!read_u32(f, &count)) return msg_file_damaged;
    const long size = long(st.st_size);
    long at = 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        // A length must be even, hold at least the end word and fit in what is left of the file,
        // so a corrupt length cannot cause a huge allocation later.
        std::uint32_t bytes = 0;
        if (std::fseek(f, at, SEEK_SET) != 0 || !read_u32(f, &bytes) || bytes < 2 || bytes % 2 ||
            long(bytes) > size - at - 4) {
            frames.clear();
            return msg_file_damaged;
        }
        frames.push_back({at + 4, bytes});
        at += 4 + long(bytes);
    }
    return 0;
}

std::vector<int> movie_play_order(int frames, int direction, int repetitions)
{
    std::vector<int> order;
    if (frames <= 0) return order;
    // A negative repetition count still gives one pass.
    for (int pass = 0; pass <= std::max(0, repetitions); ++pass) {
        const bool last = pass == std::max(0, repetitions);
        if (direction > 0) {
            for (int k = 0; k < frames; ++k) order.push_back(k);
        } else if (direction < 0) {
            for (int k = 0; k < frames; ++k) order.push_back(frames - 1 - k);
        } else {
            for (int k = 0; k < frames; ++k) order.push_back(k);
            // The way back leaves out both ends, because the next pass starts with frame 0. Four
            // frames with one repetition give 0 1 2 3 2 1, then 0 1 2 3 2 1 0.
            for (int k = frames - 2; k >= 1; --k) order.push_back(k);
            if (last && frames > 1) order.push_back(0);
        }
    }
    return order;
}

std::string movie_bitmap_name(const std::string& movie_path, int k)
{
    const size_t slash = movie_path.rfind('/');
    const size_t dot = movie_path.rfind('.');
    // A dot counts as the start of an extension only after the last slash, so "a.b/run" keeps its
    // whole name while "a/run.x" with k 3 gives "a/run-000003.bmp".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? movie_path.substr(0, dot)
                                 : movie_path;
    char number[16];
    std::snprintf(number, sizeof number, "%.*d", 6, k);
    return stem + "-" + number + ".bmp";
}

int movie_record_play_command()
{
    switch (dispatcher.current_command) {
    case cmd::movie_start: return start_recording(arg_text(0));
    case cmd::movie_frame: return append_frame();
    case cmd::movie_end: return end_recording();
    // Runs the command text n times with the pass and the total added, such as "draw 2 10", and
    // appends the window after each run. A failure gives up the whole recording; a count below 1
    // makes a file without frames.
    case cmd::movie_record: {
        if (const int rc = start_recording(arg_text(0)); rc != 0) return rc;
        const int n = arg_int(2);
        for (int i = 1; i <= n; ++i) {
            char text[300];
            std::snprintf(text, sizeof text, "%s %d %d", arg_text(1), i, n);
            if (const int rc = execute_command_string(text, 0); rc != 0) {
                movie_close();
                return result_silent_abort;  // reported by the command string
            }
            if (const int rc = append_frame(); rc != 0) {
                movie_close();
                return rc;
            }
        }
        return end_recording();
    }
    case cmd::movie_play: return play(false);
    default: return 0;
    }
}

int movie_bitmaps_command() { return play(true); }

int movie_step_command()
{
    switch (dispatcher.current_command) {
    case movie_step_open: {
        // Ends an earlier stepping or recording first, since both use the same state.
        movie_close();
        std::string path;
        movie.file = open_data_or_root_file(movie_kind, 0, path, arg_text(0), "rb");
        if (!movie.file) return file_error(msg_cannot_open_file, path);
        if (const int rc = movie_read_frames(movie.file, movie.frames); rc != 0) {
            movie_close();
            return file_error(rc, path);
        }
        flag_set(MOVIE_FLAG);
        set_result_int(int(movie.frames.size()));
        return 0;
    }
    case movie_step_show: {
        if (!movie.file || movie.frames.empty()) return msg_file_damaged;
        const int last = int(movie.frames.size()) - 1;
        int k = arg_int(0);
        // A negative argument asks for the next frame and wraps from the last to the first. With 5
        // frames, 9 shows frame 4, and -1 after that shows frame 0.
        if (k < 0) k = movie.current >= last ? 0 : movie.current + 1;
        if (k > last) k = last;
        std::vector<std::uint16_t> words;
        // Opening checked only the lengths, so the words are checked each time a frame is shown.
        // On failure the current frame stays, because it is set only afterwards.
        if (!read_words(movie.file, movie.frames[size_t(k)], words) || !frame_words_valid(words))
            return msg_file_damaged;
        movie.current = k;
        gr_offscreen(1);
        show_words(words);
        gr_offscreen(-1);
        return 0;
    }
    case movie_step_close: movie_close(); return 0;
    default: return 0;
    }
}

void movies_install()
{
    command_table_install(slot::movie_record_play_command, movie_record_play_command);
    command_table_install(slot::movie_bitmaps_command, movie_bitmaps_command);
    command_table_install(slot::movie_step_command, movie_step_command);
}
