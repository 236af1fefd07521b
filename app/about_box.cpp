// The About box.
#include "app/about_box.h"

#include <cstdio>
#include <png.h>
#include <string>

#include "app/window_framework.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/dispatch.h"
#include "runtime/startup.h"
#include "runtime/table_files.h"
#include "defs/about.h"

namespace {

const char* const class_name = "AboutVESK";
constexpr int text_x = 400, text_y = 25;
constexpr int plain_width = 600, plain_height = 300;

// A nonzero window means that the box is shown. The font is made together with the window class
// and kept between openings, while the picture is read again at each opening.
struct about_record {
    plat_hwnd window = 0;
    plat_hgdiobj font = 0;
    plat_dib picture;  // empty: the plain panel
    int registrations = 0;
} about;

// The product picture from bin/bma/about.png below the root directory, as 24-bit rows
// bottom-up; false when there is none or it cannot be read.
bool picture_load(plat_dib& out)
{
    const std::string path = root_directory + "/bin/bma/about.png";
    // libpng's simplified reader needs the record zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGR;
    // The limits come before any size is computed: at 4096 by 4096 a row takes 12288 bytes and the
    // whole picture about 50 million, which fits an int.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return false;
    }
    // Rows are padded to a multiple of 4 bytes: a width of 601 gives 1803 bytes, stored as 1804.
    const int stride = int((image.width * 3 + 3) & ~3u);
    std::string bits(std::size_t(stride) * image.height, '\0');
    // a negative stride stores the first row last: the rows come out bottom-up
    if (!png_image_finish_read(&image, nullptr,
                               bits.data() + std::size_t(stride) * (image.height - 1), -stride,
                               nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The result is written only after a full decode, so a failed load leaves the caller's picture
    // empty and the plain panel is drawn.
    out.width = int(image.width);
    out.height = int(image.height);
    out.bit_count = 24;
    out.bits = std::move(bits);
    return true;
}

void close_box()
{
    if (frame_state.frame) plat_enable_window(frame_state.frame, true);
    if (!about.window) return;
    const plat_hwnd w = about.window;
    // The handle is cleared before the window is hidden and destroyed, so a call that arrives
    // meanwhile finds no box and does not destroy it twice.
    about.window = 0;
    plat_show_window(w, PLAT_SW_HIDE);
    plat_destroy_window(w);
}

plat_lresult about_box_proc(plat_hwnd h, unsigned m, plat_wparam w, plat_lparam l)
{
    switch (m) {
    case PLAT_WM_PAINT: {
        plat_paintstruct ps;
        const plat_hdc dc = plat_begin_paint(h, &ps);
        if (about.picture.width > 0) {
            plat_set_dib_bits_to_device(dc, 0, 0, about.picture);
        } else {
            plat_rect r;
            plat_get_client_rect(h, &r);
            plat_fill_rect(dc, r, plat_get_sys_colour_brush(PLAT_COLOR_BTNFACE));
        }
        plat_select_object(dc, about.font);
        plat_set_text_colour(dc, plat_get_sys_colour(PLAT_COLOR_BTNTEXT));
        plat_set_bk_mode(dc, PLAT_TRANSPARENT);
        // A long version text is cut to 63 characters, and the length drawn is measured from the
        // cut text.
        char text[64];
        std::snprintf(text, sizeof text, "Revision %s", program_version);
        plat_text_out(dc, text_x, text_y, text, int(std::char_traits<char>::length(text)));
        plat_end_paint(h, &ps);
        return 0;
    }
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_RBUTTONDOWN:
    case PLAT_WM_MBUTTONDOWN:
    case PLAT_WM_KEYDOWN: close_box(); return 0;
    default: return plat_def_window_proc(h, m, w, l);
    }
}

bool class_ready()
{
    plat_wndclass c;
    // An existing class means that an earlier opening has made the font too, so neither is made
    // again.
    if (plat_get_class_info(class_name, &c)) return true;
    c.proc = about_box_proc;
    c.instance = frame_state.instance;
    c.icon = "AppIcon";
    c.cursor = "arrow";
    c.background = PLAT_COLOR_WINDOW + 1;
    c.class_name = class_name;
    // After a failure nothing is kept, and the next command tries to register again.
    if (!plat_register_class(c)) return false;
    ++about.registrations;
    plat_logfont f;
    // A negative height asks for the height of the characters, without the internal leading of the
    // cell.
    f.height = -11;
    f.weight = 700;
    f.pitch_and_family = PLAT_VARIABLE_PITCH | 0x20;  // Swiss family
    std::snprintf(f.face_name, sizeof f.face_name, "%s", "Arial");
    about.font = plat_create_font_indirect(f);
    if (!about.font) {
        plat_logfont fallback;
        fallback.height = -11;
        std::snprintf(fallback.face_name, sizeof fallback.face_name, "%s", "Sans Serif");
        about.font = plat_create_font_indirect(fallback);
    }
    return true;
}

}  // namespace

// The answer is 0 even when no box could be made, and a second command while the box is open
// changes nothing.
int about_box()
{
    if (about.window || !class_ready()) return 0;
    // The window starts hidden at the plain size, as the final size depends on the picture.
    const plat_hwnd w = plat_create_window(
        PLAT_WS_EX_TOPMOST, class_name, "About VESK", PLAT_WS_POPUP | PLAT_WS_BORDER, 10, 10,
        plain_width, plain_height, frame_state.frame, 0, frame_state.instance, nullptr);
    if (!w) return 0;
    about.window = w;
    // Emptied first because a failed load does not touch it, and the picture of the last opening
    // would stay.
    about.picture = plat_dib{};
    picture_load(about.picture);
    const int pw = about.picture.width > 0 ? about.picture.width : plain_width;
    const int ph = about.picture.height > 0 ? about.picture.height : plain_height;
    const int width = pw + 2 * plat_get_system_metric(PLAT_SM_CXBORDER);
    const int height = ph + 2 * plat_get_system_metric(PLAT_SM_CYBORDER);
    // The full-screen height leaves out the caption, so it is added back to centre over the whole
    // height. On a screen 1280 wide, a box of 602 starts at x = 339.
    const int screen_w = plat_get_system_metric(PLAT_SM_CXFULLSCREEN);
    const int screen_h =
        plat_get_system_metric(PLAT_SM_CYFULLSCREEN) + plat_get_system_metric(PLAT_SM_CYCAPTION);
    plat_set_window_pos(w, PLAT_HWND_TOPMOST, (screen_w - width) / 2, (screen_h - height) / 2,
                        width, height, 0);
    // The frame stays disabled until close_box enables it again.
    if (frame_state.frame) plat_enable_window(frame_state.frame, false);
    plat_show_window(w, PLAT_SW_SHOW);
    plat_update_window(w);
    return 0;
}

bool about_box_shown() { return about.window != 0; }

int about_box_class_registrations() { return about.registrations; }

void about_box_install() { command_table_install(slot::about_box, about_box); }
