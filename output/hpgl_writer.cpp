// The HPGL plot writer: header and trailer, the command writer with its line layout, and
// the plotter form of pens, line styles, polylines, fills and dots.
#include "output/hpgl_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "output/graphics_context.h"
#include "output/graphics_devices.h"
#include "output/gl_window.h"
#include "platform/atomic_save.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/result_codes.h"
#include "messages/graphics.h"

namespace {
// The default behind hpgl_file_write. It returns the number of bytes written, which flush_buffer
// compares with the number it asked for, so a short write counts as a failure.
std::size_t write_all(const void* data, std::size_t size, std::FILE* file)
{
    return std::fwrite(data, 1, size, file);
}
}  // namespace

std::size_t (*hpgl_file_write)(const void*, std::size_t, std::FILE*) = write_all;

// The state of one plot. It lives on the stack of hpgl_plot and is reached through graphics.plot,
// so the pointer must be cleared before that function returns.
struct hpgl_plot_state {
    std::FILE* file = nullptr;
    char buffer[512];
    int used = 0;
    bool failed = false;
    // Characters since the last line break. It decides the line layout alone and has nothing to do
    // with the fill of the buffer.
    int column = 0;
    // The two letters of the open command. The third byte stays zero, so the array can be passed
    // on as a string.
    char mnemonic[3] = {};
    // plotter-drawn text
    bool hardware_text = false;
    // The text settings last sent to the plotter. The start values cannot come from
    // hpgl_text_setup, so the first text of a plot sends its direction, size and spacing.
    int run = 99, rise = 99;
    double rel_w = -1, rel_h = -1, extra = -99;
};

namespace {

hpgl_plot_state* plot() { return graphics.plot; }

// After a failure the buffer is still emptied, so that used stays within its bounds while the
// replay runs on to its end.
void flush_buffer()
{
    hpgl_plot_state* p = plot();
    if (!p || p->used == 0) return;
    if (!p->failed &&
        hpgl_file_write(p->buffer, std::size_t(p->used), p->file) != std::size_t(p->used))
        p->failed = true;  // the rest of the plot is dropped
    p->used = 0;
}

void put_char(char ch)
{
    hpgl_plot_state* p = plot();
    if (!p || p->failed) return;
    if (p->used == int(sizeof p->buffer)) flush_buffer();
    p->buffer[p->used++] = ch;
}

void line_break()
{
    put_char('\r');
    put_char('\n');
    plot()->column = 0;
}

// A newline in the text becomes CR LF through line_break, which also sets the column back to 0.
// The text must therefore not contain one inside a label.
void put_text(const char* text)
{
    for (const char* s = text; *s; ++s) {
        if (*s == '\n') {
            line_break();
        } else {
            put_char(*s);
            ++plot()->column;
        }
    }
}

// Turns a y that grows downwards into one that grows upwards: on a page 6250 high, y 0 becomes
// 6250 and y 6250 becomes 0.
int page_y(int y) { return graphics.plot_page_h - y; }

}  // namespace

void gr_plot_write(const char* text, int mode)
{
    hpgl_plot_state* p = plot();
    if (!p) return;
    const std::size_t len = std::strlen(text);
    if (mode == 1) {
        // A break is possible here because no command is open. Mode 1 writes no separator, so the
        // first parameter follows the letters directly.
        if (p->column > 62) line_break();
        p->mnemonic[0] = len > 0 ? text[0] : ' ';
        p->mnemonic[1] = len > 1 ? text[1] : ' ';
        put_text(text);
    } else if (mode == 2) {
        put_text(text);
        if (p->column <= 64) {
            put_text(",");
        } else {
            // A long parameter list is split by ending the command and repeating its letters on a
            // new line. After a PD point that reaches column 65, the output is ";", CR LF and
            // "PD", and the next point follows. A coordinate pair is written whole, so it is not
            // torn apart.
            put_text(";");
            line_break();
            put_text(p->mnemonic);
        }
    } else {
        put_text(text);
        // The semicolon is added unless the text brings its own end: "SP1" becomes "SP1;", while
        // "PU;SP0;\n" stays as it is.
        if (len == 0 || text[len - 1] != '\n') {
            if (len == 0 || text[len - 1] != ';') put_text(";");
            if (p->column > 62) line_break();
        }
    }
}

void hpgl_select_pen(int pen)
{
    // Pens above 6 start again from the first: pen 7 gives SP1, and pens 6 and 12 give SP6.
    // Remainder 0 must be changed because SP0 puts the pen away.
    int p = pen % 6;
    if (p == 0) p = 6;
    const std::string s = "SP" + std::to_string(p);
    gr_plot_write(s.c_str(), 3);
}

void hpgl_select_line_style(int style)
{
    static const char* const names[5] = {"LT", "LT2", "LT1", "LT4", "LT7"};
    // The double remainder keeps the index in 0 to 4 for negative styles too: -1 gives 4, which is
    // LT7.
    gr_plot_write(names[((style % 5) + 5) % 5], 3);
}

// The first point is reached with the pen up and the others with the pen down. For a fill, the
// path is recorded between PM0 and PM2, then filled (FP) and edged (EP). The PU must come before
// PM0, since the pen position there is the first corner. A single point without fill moves the pen
// but draws nothing.
void hpgl_polyline(const plat_point* pts, int m, int fill)
{
    if (m < 1) return;
    char buf[48];
    std::snprintf(buf, sizeof buf, "PU%d,%d", pts[0].x, page_y(pts[0].y));
    gr_plot_write(buf, 3);
    const bool filled = graphics.options.hpgl2 && fill > 0;
    if (filled) {
        static const char* const types[6] = {"FT1",     "FT10,80", "FT10,55",
                                             "FT10,35", "FT10,20", "FT10,10"};
        // Fill 1 is solid and 2 to 6 are shadings of falling density. Fill 7 starts again with
        // FT1.
        gr_plot_write(types[(fill - 1) % 6], 3);
        gr_plot_write("PM0", 3);
    }
    if (m >= 2) {
        gr_plot_write("PD", 1);
        for (int i = 1; i < m; ++i) {
            std::snprintf(buf, sizeof buf, "%d,%d", pts[i].x, page_y(pts[i].y));
            gr_plot_write(buf, i == m - 1 ? 3 : 2);
        }
    }
    if (filled) gr_plot_write("PM2;FP;EP", 3);
}

void hpgl_dots(const plat_point* pts, int m)
{
    char buf[64];
    for (int i = 0; i < m; ++i) {
        const int x = pts[i].x, y = page_y(pts[i].y);
        // Lowering the pen at the place it was just moved to leaves a dot.
        std::snprintf(buf, sizeof buf, "PU%d,%d;PD%d,%d", x, y, x, y);
        gr_plot_write(buf, 3);
    }
}

void hpgl_device_string(const char* text) { gr_plot_write(text, 3); }

void hpgl_text_setup(double a, double b, double c, double d, double advance_x, double advance_y,
                     int angle, int slant)
{
    hpgl_plot_state* p = plot();
    if (!p) return;
    int run = 0, rise = 0;
    // The plotter draws the text itself when it has no slant and runs along an axis. In the other
    // cases the flag ends up false, and the settings already sent stay recorded, because the
    // plotter still holds them.
    p->hardware_text = slant == 0;
    if (angle == 0) run = 1;
    else if (angle == 180 || angle == -180) run = -1;
    else if (angle == 90) rise = -1;
    else if (angle == -90) rise = 1;
    else p->hardware_text = false;
    if (!p->hardware_text) return;
    const double pmx = graphics.pmx, pmy = graphics.pmy;
    double width, height, spacing;
    if (rise == 0) {
        width = std::trunc(std::fabs(24 * a)) * pmx / 32768;
        height = std::trunc(std::fabs(48 * d)) * pmy / 32768;
        spacing = std::trunc(std::fabs(advance_x)) * pmx / 32768;
    } else {
        // For vertical text the matrix terms b and c carry the size, and the scales pmx and pmy
        // change places with them.
        width = std::trunc(std::fabs(24 * c)) * pmy / 32768;
        height = std::trunc(std::fabs(48 * b)) * pmx / 32768;
        spacing = std::trunc(std::fabs(advance_y)) * pmy / 32768;
    }
    if (width <= 0 || height <= 0) {
        p->hardware_text = false;
        return;
    }
    char buf[64];
    if (run != p->run || rise != p->rise) {
        p->run = run, p->rise = rise;
        std::snprintf(buf, sizeof buf, "DI%d,%d", run, rise);
        gr_plot_write(buf, 3);
    }
    // SR takes the character size as a percentage of the page: a width of 145 on a page 7250 wide
    // gives 2.00.
    const double rw = width * 100 / graphics.plot_page_w, rh = height * 100 / graphics.plot_page_h;
    if (rw != p->rel_w || rh != p->rel_h) {
        p->rel_w = rw, p->rel_h = rh;
        std::snprintf(buf, sizeof buf, "SR%.2f,%.2f", rw, rh);
        gr_plot_write(buf, 3);
    }
    // The extra space as a fraction of the character width. Spacing 36 with width 20 gives 0.2,
    // sent as ES0.20. Values under 0.01 count as 0, so that rounding does not send a new command.
    double e = spacing * 0.66667 / width - 1;
    if (std::fabs(e) < 0.01) e = 0;
    if (e != p->extra) {
        p->extra = e;
        std::snprintf(buf, sizeof buf, "ES%.2f", e);
        gr_plot_write(buf, 3);
    }
}

bool hpgl_hardware_text() { return plot() && plot()->hardware_text; }

void hpgl_label(const std::string& chars, double x, double y)
{
    hpgl_plot_state* p = plot();
    if (!p || chars.empty()) return;
    const plat_point at = gr_device_to_output(int(x), int(y));
    char buf[48];
    std::snprintf(buf, sizeof buf, "PU%d,%d", at.x, page_y(at.y));
    gr_plot_write(buf, 3);
    // Character 3 ends the label text. Without it the plotter would print the commands that
    // follow.
    const std::string label = "LB" + chars + "\x03;";
    // The break has to come before LB, because a CR LF inside the label would belong to its text.
    if (p->column + int(label.size()) > 80) line_break();
    gr_plot_write(label.c_str(), 3);
}

int hpgl_plot(const char* name, int xlo, int xhi, int ylo, int yhi)
{
    graphic_context* c = graphics.current;
    if (!c || graphics.current_n < 1) return msg_there_no_graphic_window;
    hpgl_plot_state state;
    plat_save_file save;
    if (const int r = plat_save_begin(save, name); r != 0)
        return save_failure(r, name, msg_picture_file_cannot_opened, true);
    state.file = save.file;
    // alternate_mode turns the comparison round, which puts the same picture on the other page
    // orientation. An aspect of exactly 1 gives landscape in both modes.
    bool portrait = graphics.options.alternate_mode ? c->aspect < 1 : c->aspect > 1;
    if (xhi == 0) {
        if (portrait) {
            xlo = 270, ylo = 80, xhi = 7520, yhi = 10080;
        } else {
            xlo = 80, ylo = 1270, xhi = 10080, yhi = 7520;
        }
    } else {
        if (portrait) {
            // Given limits are meant for a landscape page, so x and y change places for portrait:
            // 0 to 10000 by 0 to 7000 becomes 7000 wide and 10000 high.
            std::swap(xlo, ylo);
            std::swap(xhi, yhi);
        }
        if (xlo > xhi) std::swap(xlo, xhi);
        if (ylo > yhi) std::swap(ylo, yhi);
    }
    graphics.plot = &state;
    graphics.plot_page_w = xhi - xlo;
    graphics.plot_page_h = yhi - ylo;
    char buf[96];
    gr_plot_write("SP1\n", 3);
    std::snprintf(buf, sizeof buf, "DF;IP%d,%d,%d,%d", xlo, ylo, xhi, yhi);
    gr_plot_write(buf, 3);
    // The scale starts at 0 and has the size of the IP rectangle, so one user unit is one plotter
    // unit. The default portrait page gives SC0,7250,0,10000.
    std::snprintf(buf, sizeof buf, "SC0,%d,0,%d", graphics.plot_page_w, graphics.plot_page_h);
    gr_plot_write(buf, 3);
    if (graphics.options.hpgl2) {
        // Defines the patterns of the four types that hpgl_select_line_style picks. The parts of
        // each add up to 100.
        gr_plot_write("UL2,70,30", 3);
        gr_plot_write("UL1,10,10,10,10,10,10,10,10,10,10", 3);
        gr_plot_write("UL4,70,10,10,10", 3);
        gr_plot_write("UL7,50,10,10,10,10,10", 3);
        std::snprintf(buf, sizeof buf, "WU0;PW%.3f", graphics.plot_pen_width * 0.0035);
        gr_plot_write(buf, 3);
        gr_plot_write("SD6,9999", 3);
    }
    const gr_device_kind device = graphics.device;
    graphics.device = GR_DEVICE_PLOT;
    replay_display_list(c->dc, 0);
    graphics.device = device;
    graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    gr_plot_write("PU;SP0;\n", 3);
    // Must come before graphics.plot is cleared, since flush_buffer finds the state through it,
    // and before state.failed is read, since this last write can fail too.
    flush_buffer();
    graphics.plot = nullptr;
    gr_set_clip(c->viewport, c->world.flag);
    save.failed = state.failed;
    if (plat_save_finish(save) != 0) {
        return fail(msg_file_could_not_written_full, name);
    }
    // What OpenGL drew lives only in the window's pixels, which a pen plot cannot carry.
    if (gl_picture_in_list(*c)) show_error(msg_plot_holds_frame_only, name, graphics.current_n);
    return 0;
}
