// Pages printed with cairo: layout arithmetic, the cairo device of the replay, PDF and
// PostScript targets, and handing a finished file to the spooler.
#include "output/print_page.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "output/gl_window.h"
#include "output/graphics_context.h"
#include "output/graphics_devices.h"
#include "platform/atomic_save.h"
#include "platform/gdi.h"
#include "platform/raster.h"
#include "runtime/messages.h"
#include "runtime/result_codes.h"
#include "runtime/save_failure.h"
#include "messages/graphics.h"

extern char** environ;

struct cairo_target {
    cairo_t* cr = nullptr;
    plat_colour background = 0xFFFFFF;  // of the page, where the text pass draws
};

bool cairo_text_layer = false;
bool cairo_text_pass = false;
bool print_text_layer_wanted = true;

namespace {

void set_colour(cairo_t* cr, plat_colour c)
{
    cairo_set_source_rgb(cr, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                         ((c >> 16) & 255) / 255.0);
}

void set_line(cairo_t* cr, int style)
{
    const double w = std::max(graphics.printing_pen_width, 1.0);
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double u = std::max(w, 4.0);
    static const double dash[] = {6, 3}, dot[] = {0.01, 3}, dash_dot[] = {6, 2.5, 0.01, 2.5},
                        dash_dot_dot[] = {6, 2, 0.01, 2, 0.01, 2};
    const double* pattern = nullptr;
    int n = 0;
    switch (((style % 5) + 5) % 5) {
    case 1: pattern = dash, n = 2; break;
    case 2: pattern = dot, n = 2; break;
    case 3: pattern = dash_dot, n = 4; break;
    case 4: pattern = dash_dot_dot, n = 6; break;
    default: break;
    }
    double scaled[6];
    for (int i = 0; i < n; ++i) scaled[i] = pattern[i] * u;
    cairo_set_dash(cr, scaled, n, 0);
}

void page_size_points(const print_layout& l, double* w, double* h)
{
    *w = l.page_width / 2540.0 * 72.0;
    *h = l.page_height / 2540.0 * 72.0;
}

// The file a page surface writes through: a save that replaces the target only when the
// whole document reached the disk; write failures keep their reason.
struct page_file {
    plat_save_file save;
    int error = 0;
    std::string* held = nullptr;  // the whole document, written when it is complete
};

// The alpha of the text layer: the least that the page surface still writes out. Its
// graphics state is set to 0 in the finished document (same length, so the cross-reference
// offsets hold), which leaves the text invisible but searchable.
constexpr double text_layer_alpha = 0.00390625;
constexpr char text_layer_state[] = "/CA 0.00390625 /ca 0.00390625";
constexpr char invisible_state[] = "/CA 0          /ca 0         ";
static_assert(sizeof text_layer_state == sizeof invisible_state);

void make_text_layer_invisible(std::string& pdf)
{
    const std::string from = text_layer_state;
    for (std::size_t at = pdf.find(from); at != std::string::npos; at = pdf.find(from, at))
        pdf.replace(at, from.size(), invisible_state);
}

cairo_status_t write_page_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    page_file* f = static_cast<page_file*>(closure);
    if (f->error) return CAIRO_STATUS_WRITE_ERROR;
    if (f->held) {
        f->held->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }
    if (std::fwrite(data, 1, length, f->save.file) != length) {
        f->error = errno ? errno : EIO;
        f->save.failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Pixels of a page length in points at a resolution in dots per inch.
int png_pixels(double points, int dpi) { return std::max(1, int(points / 72.0 * dpi + 0.5)); }

// Opens the file and a PDF, PostScript or PNG surface on it; a file that cannot be opened is
// reported with open_message, its name and the reason. Null after a reported failure.
cairo_surface_t* open_surface(const plat_print_setup& setup, const std::string& path, double w,
                              double h, page_file* out, int open_message)
{
    errno = 0;
    if (const int opened = plat_save_begin(out->save, path); opened != 0) {
        if (opened == plat_save_error::link_refused || opened == plat_save_error::file_read_only) {
            save_failure(opened, path, open_message);
            return nullptr;
        }
        const char* reason = opened == plat_save_error::not_regular ? "not a plain file"
                             : errno != 0                           ? std::strerror(errno)
                                                                    : "cannot be written";
        format_message(open_message, path.c_str(), reason);
        return nullptr;
    }
    // a PNG page is a raster of the page at the setting's resolution, written when complete
    cairo_surface_t* s =
        setup.destination == PLAT_PRINT_TO_PNG
            ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, png_pixels(w, setup.dpi),
                                         png_pixels(h, setup.dpi))
        : setup.destination == PLAT_PRINT_TO_PS
            ? cairo_ps_surface_create_for_stream(write_page_bytes, out, w, h)
            : cairo_pdf_surface_create_for_stream(write_page_bytes, out, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        plat_save_abandon(out->save);
        format_message(msg_print_job_could_not_started);
        return nullptr;
    }
    return s;
}

// Runs the spooler on a finished file: argv only, never a shell. 0 or -1.
int spool(const std::string& spooler, const char* queue, const std::string& file)
{
    std::vector<std::string> args{spooler};
    if (queue && *queue) {
        args.push_back("-d");
        args.push_back(queue);
    }
    args.push_back("--");
    args.push_back(file);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, spooler.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// Where a setting's output goes: its file, or a temporary file for the spooler. what names
// the printer in the message when no file is set.
int output_path(const plat_print_setup& setup, const char* what, std::string* path,
                std::string* spooler)
{
    if (setup.destination != PLAT_PRINT_TO_QUEUE) {
        *path = setup.file;
        if (path->empty()) {
            return fail(msg_no_file_named_printing_name, what);
        }
        return 0;
    }
    *spooler = print_spooler_path();
    if (spooler->empty()) {
        return fail(msg_print_queue_not_available, setup.queue);
    }
    char name[] = "/tmp/vesk_print_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        return fail(msg_print_job_could_not_started);
    }
    close(fd);
    *path = name;
    return 0;
}

// Closes a surface and completes its file; a failed write is reported and the file that was
// there before stays as it was. 0 or result_message_in_buffer.
int finish_surface(cairo_surface_t* surface, page_file* f, const std::string& path)
{
    cairo_surface_flush(surface);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE)
        status = cairo_surface_write_to_png_stream(surface, write_page_bytes, f);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_SUCCESS && !f->error && f->held) {
        make_text_layer_invisible(*f->held);
        if (std::fwrite(f->held->data(), 1, f->held->size(), f->save.file) != f->held->size())
            f->error = errno ? errno : EIO;
    }
    if (status != CAIRO_STATUS_SUCCESS || f->error) {
        plat_save_abandon(f->save);
        return fail(msg_page_not_written, path.c_str(), std::strerror(f->error ? f->error : EIO));
    }
    errno = 0;
    if (plat_save_finish(f->save) != 0)
        return fail(msg_page_not_written, path.c_str(), std::strerror(errno ? errno : EIO));
    return 0;
}

int hand_to_spooler(const plat_print_setup& setup, const std::string& path,
                    const std::string& spooler)
{
    if (setup.destination != PLAT_PRINT_TO_QUEUE) return 0;
    const int rc = spool(spooler, setup.queue, path);
    std::remove(path.c_str());
    if (rc != 0) {
        return fail(msg_printer_could_not_used);
    }
    return 0;
}

// The picture's display list replayed onto the page's printed area.
void replay_on_page(cairo_target& target, graphic_context& c, const print_layout& l, bool pdf,
                    bool ps)
{
    if (gr_clear_is_black(c, graphics.current_n)) {
        target.background = 0;
        cairo_rectangle(target.cr, 0, 0, l.printed_w, l.printed_h);
        cairo_set_source_rgb(target.cr, 0, 0, 0);
        cairo_fill(target.cr);
    }
    const int w = c.width, h = c.height;
    const gr_device_kind device = graphics.device;
    c.width = l.printed_w;
    c.height = l.printed_h;
    graphics.device = GR_DEVICE_CAIRO;
    graphics.printing = true;
    graphics.printing_pen_width = std::max(l.pen_width, 1);
    graphics.cairo = &target;
    if (ps) {
        cairo_text_layer = cairo_text_pass = true;
        replay_display_list(c.dc, GR_REPLAY_NORMAL);
        cairo_text_pass = false;
        graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    }
    cairo_text_layer = pdf;
    replay_display_list(c.dc, GR_REPLAY_NORMAL);
    graphics.cairo = nullptr;
    cairo_text_layer = false;
    graphics.printing = false;
    graphics.device = device;
    graphics.device_pen = graphics.device_style = graphics.device_fill = -1;
    c.width = w;
    c.height = h;
    gr_set_clip(c.viewport, c.world.flag);
}

// A window's pixels stretched onto the page's printed area (w x h printer pixels) from its
// top left corner, scaled by the smaller of the two ratios of the area to the window.
void paint_raster(cairo_t* cr, const plat_raster& r, int w, int h)
{
    if (r.width < 1 || r.height < 1) return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < r.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        const std::uint8_t* p = &r.rgb[std::size_t(y) * std::size_t(r.width) * 3];
        for (int x = 0; x < r.width; ++x, p += 3)
            row[x] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    cairo_surface_mark_dirty(image);
    const double scale = std::min(double(w) / r.width, double(h) / r.height);
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
}

}  // namespace

std::string print_spooler_path()
{
    const char* env = std::getenv("PATH");
    std::string dirs = env ? env : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/lp";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

print_layout print_layout_for(const plat_print_setup& setup, int plot_pen_width, int scale)
{
    print_layout l;
    plat_paper_size(setup.paper, &l.page_width, &l.page_height);
    if (setup.landscape) std::swap(l.page_width, l.page_height);
    l.res_x = int(l.page_width / 2540.0 * PRINT_DPI);
    l.res_y = int(l.page_height / 2540.0 * PRINT_DPI);
    const int* m = setup.margins;
    const double fx = double(l.page_width - m[0] - m[2]) / l.page_width * scale;
    const double fy = double(l.page_height - m[1] - m[3]) / l.page_height * scale;
    l.printed_w = int(l.res_x * fx * 0.01 + 0.5);
    l.printed_h = int(l.res_y * fy * 0.01 + 0.5);
    l.offset_x = int((100 - fx) * l.res_x * 0.005 + 0.5);
    l.offset_y = int((100 - fy) * l.res_y * 0.005 + 0.5);
    l.pen_width =
        int(std::sqrt(double(l.printed_w) * l.printed_w + double(l.printed_h) * l.printed_h) *
                plot_pen_width * 1e-5 +
            0.5);
    return l;
}

int text_lines_per_page(const plat_print_setup& setup, int line_height, int scale)
{
    print_layout l = print_layout_for(setup, 0, 100);
    const int top = int(double(PRINT_DPI) * setup.margins[1] / 2540) * SCREEN_DPI / PRINT_DPI;
    const int printable = int(double(l.res_y) * SCREEN_DPI / PRINT_DPI * scale / 100);
    return std::max(1, (printable - 2 * top) / std::max(line_height, 1));
}

void cairo_device_polyline(const plat_point* pts, int m, int pen, int line_style, int brush,
                           bool stroke_only)
{
    if (!graphics.cairo || cairo_text_pass || m < 1) return;
    cairo_t* cr = graphics.cairo->cr;
    cairo_new_path(cr);
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (int i = 1; i < m; ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
    set_line(cr, line_style);
    if (brush >= 0 && !stroke_only) {
        cairo_close_path(cr);
        set_colour(cr, gr_pen_colour(brush));
        if (brush == pen) {
            cairo_fill(cr);
            return;
        }
        cairo_fill_preserve(cr);
    }
    if (m == 1) cairo_line_to(cr, pts[0].x, pts[0].y);
    set_colour(cr, gr_pen_colour(pen));
    cairo_stroke(cr);
}

void cairo_device_text(const std::string& printable, double from_x, double from_y, double to_x,
                       double to_y, double height)
{
    if (!graphics.cairo || !cairo_text_layer || !(height > 0)) return;
    std::string text;
    for (std::size_t i = 0; i < printable.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(printable[i]);
        if (ch == '@' || ch == 12) {
            ++i;  // an escape and its character
            continue;
        }
        if (ch >= 32 && ch < 127) text.push_back(char(ch));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    text.erase(0, lead);
    if (text.empty()) return;
    cairo_t* cr = graphics.cairo->cr;
    cairo_save(cr);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, height / 0.72);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    const double length = std::hypot(to_x - from_x, to_y - from_y);
    cairo_translate(cr, from_x, from_y);
    cairo_rotate(cr, std::atan2(to_y - from_y, to_x - from_x));
    if (e.x_advance > 0 && length > 0) cairo_scale(cr, length / e.x_advance, 1.0);
    cairo_move_to(cr, 0, 0);
    if (cairo_text_pass) set_colour(cr, graphics.cairo->background);
    else cairo_set_source_rgba(cr, 0, 0, 0, text_layer_alpha);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void cairo_device_dots(const plat_point* pts, int m, int pen)
{
    if (!graphics.cairo || cairo_text_pass) return;
    cairo_t* cr = graphics.cairo->cr;
    set_line(cr, 0);
    set_colour(cr, gr_pen_colour(pen));
    for (int i = 0; i < m; ++i) {
        cairo_move_to(cr, pts[i].x, pts[i].y);
        cairo_line_to(cr, pts[i].x, pts[i].y);
        cairo_stroke(cr);
    }
}

int print_picture(const plat_print_setup& setup)
{
    graphic_context* c = graphics.current;
    if (!c || graphics.current_n < 1) {
        return fail(msg_there_no_graphic_window);
    }
    std::string path, spooler;
    if (const int rc = output_path(setup, "pictures", &path, &spooler); rc != 0) return rc;
    const print_layout l = print_layout_for(setup, graphics.plot_pen_width);
    double wpt, hpt;
    page_size_points(l, &wpt, &hpt);
    page_file file;
    std::string document;
    // The text layer: on a PDF page translucent text, made invisible in the finished file;
    // on a PostScript page, where translucent text would turn the picture into a raster,
    // opaque text in the page's background colour, drawn in a pass of its own before the
    // picture so that every line and fill lies over it.
    const bool pdf = print_text_layer_wanted && setup.destination == PLAT_PRINT_TO_PDF,
               ps = print_text_layer_wanted && setup.destination == PLAT_PRINT_TO_PS;
    if (pdf) file.held = &document;
    cairo_surface_t* surface =
        open_surface(setup, path, wpt, hpt, &file, msg_picture_file_cannot_opened);
    if (!surface) return result_message_in_buffer;
    cairo_target target;
    target.cr = cairo_create(surface);
    const double units = setup.destination == PLAT_PRINT_TO_PNG ? double(setup.dpi) : 72.0;
    if (setup.destination == PLAT_PRINT_TO_PNG) {
        // the paper; lines in the pens' own colours, without shades at their edges, keep the
        // page in few colours, which the PNG's compression packs small
        cairo_set_source_rgb(target.cr, 1, 1, 1);
        cairo_paint(target.cr);
        cairo_set_antialias(target.cr, CAIRO_ANTIALIAS_NONE);
    }
    cairo_scale(target.cr, units / PRINT_DPI, units / PRINT_DPI);
    cairo_translate(target.cr, l.offset_x, l.offset_y);
    if (gl_picture_in_list(*c)) {
        // OpenGL drew on the window's pixels: they are copied, as the window shows them
        if (const plat_raster* r = c->window ? plat_window_raster(c->window) : nullptr)
            paint_raster(target.cr, *r, l.printed_w, l.printed_h);
    } else {
        replay_on_page(target, *c, l, pdf, ps);
    }
    cairo_show_page(target.cr);
    cairo_destroy(target.cr);
    if (const int rc = finish_surface(surface, &file, path); rc != 0) return rc;
    return hand_to_spooler(setup, path, spooler);
}

int print_text_lines(const plat_print_setup& setup, const std::vector<std::string>& lines,
                     int line_height)
{
    if (setup.destination != PLAT_PRINT_TO_PDF && setup.destination != PLAT_PRINT_TO_PS &&
        setup.destination != PLAT_PRINT_TO_QUEUE) {
        return fail(msg_no_file_slot);
    }
    std::string path, spooler;
    if (const int rc = output_path(setup, "text", &path, &spooler); rc != 0) return rc;
    const print_layout l = print_layout_for(setup, 0);
    double wpt, hpt;
    page_size_points(l, &wpt, &hpt);
    page_file file;
    cairo_surface_t* surface =
        open_surface(setup, path, wpt, hpt, &file, msg_text_file_cannot_opened);
    if (!surface) return result_message_in_buffer;
    cairo_t* cr = cairo_create(surface);
    // logical units are screen pixels
    cairo_scale(cr, 72.0 / SCREEN_DPI, 72.0 / SCREEN_DPI);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const double size = std::max(line_height, 1) * 0.8;
    cairo_set_font_size(cr, size);
    const int left = int(double(PRINT_DPI) * setup.margins[0] / 2540) * SCREEN_DPI / PRINT_DPI;
    const int top = int(double(PRINT_DPI) * setup.margins[1] / 2540) * SCREEN_DPI / PRINT_DPI;
    const int per_page = text_lines_per_page(setup, line_height);
    int on_page = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, left, top + double(on_page) * line_height + size);
        std::string shown = lines[i];
        for (char& ch : shown)
            if (static_cast<unsigned char>(ch) >= 128 || static_cast<unsigned char>(ch) < 32)
                ch = '?';
        cairo_show_text(cr, shown.c_str());
        if (++on_page == per_page && i + 1 < lines.size()) {
            cairo_show_page(cr);
            on_page = 0;
        }
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    if (const int rc = finish_surface(surface, &file, path); rc != 0) return rc;
    return hand_to_spooler(setup, path, spooler);
}
