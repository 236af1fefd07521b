// Picture export by file extension, printing of pictures and the clipboard copy.
#include "output/picture_export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "output/graphics_context.h"
#include "output/hpgl_writer.h"
#include "output/print_page.h"
#include "output/print_settings.h"
#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/atomic_save.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/result_codes.h"
#include "message_names.h"

namespace {

std::string lower_extension(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot);
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

}  // namespace

picture_file_kind picture_kind_of(const std::string& name)
{
    const std::string ext = lower_extension(name);
    if (ext == ".hgl") return PICTURE_HPGL;
    if (ext == ".png") return PICTURE_PNG;
    if (ext == ".pdf") return PICTURE_PDF;
    if (ext == ".ps") return PICTURE_PS;
    return PICTURE_UNKNOWN;
}

namespace {

// The current window's raster in a file, encoded by encode.
int save_raster(const char* name, std::vector<std::uint8_t> (*encode)(const plat_raster&))
{
    graphic_context* c = graphics.current;
    if (!c || graphics.current_n < 1 || !c->window) return msg_there_no_graphic_window;
    const plat_raster* r = plat_window_raster(c->window);
    if (!r) return msg_there_no_graphic_window;
    const auto bytes = encode(*r);
    if (bytes.empty()) {
        return fail(msg_file_could_not_written_full, name);
    }
    const int saved = plat_save_whole(
        name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (saved == plat_save_error::incomplete) {
        return fail(msg_file_could_not_written_full, name);
    }
    if (saved != 0) return save_failure(saved, name, msg_picture_file_cannot_opened, true);
    return 0;
}

}  // namespace

int gr_save_png(const char* name) { return save_raster(name, raster_encode_png); }

int gr_save_bmp(const char* name) { return save_raster(name, raster_encode_bmp); }

int export_graphics(int to_file, int ask, const char* name)
{
    if (!graphics.current || graphics.current_n < 1) {
        return fail(msg_there_no_graphic_window);
    }
    if (!to_file) {
        current_print_settings.plot_destination = 0;
        plat_print_setup setup = printers.graphics;
        if (ask && plat_print_dialog(PLAT_PRINT_DIALOG, &setup) != PLAT_IDOK) {
            show_error(msg_cancelled);
            return 0;
        }
        if (ask) printers.graphics = setup;
        graphic_context& c = *graphics.current;
        bool inverted = false;
        // the raster of a PNG and the pens of a plot do not depend on the page background
        const bool on_paper =
            setup.destination != PLAT_PRINT_TO_PNG && setup.destination != PLAT_PRINT_TO_HPGL;
        if (on_paper && gr_clear_is_black(c, graphics.current_n)) {
            const int answer =
                plat_message_box(program_title, message_text(msg_picture_drawn_black_print_white),
                                 PLAT_MB_YESNOCANCEL | PLAT_MB_ICONQUESTION);
            if (answer == PLAT_IDCANCEL) {
                show_error(msg_cancelled);
                return 0;
            }
            inverted = answer == PLAT_IDYES;
        }
        if (inverted) c.inverse_background ^= 1;
        int rc = 0;
        switch (setup.destination) {
        case PLAT_PRINT_TO_HPGL:
            if (!setup.file[0]) {
                format_message(msg_no_file_named_printing_name, "pictures");
                rc = result_message_in_buffer;
            } else {
                rc = hpgl_plot(setup.file, 0, 0, 0, 0);
            }
            break;
        default: rc = print_picture(setup); break;
        }
        if (inverted) {
            c.inverse_background ^= 1;
            gr_update(1);
        }
        if (rc == -107 || rc == -10) {
            format_message(msg_there_no_graphic_window);
            rc = result_message_in_buffer;
        }
        if (rc != 0) return rc;
        if (setup.destination == PLAT_PRINT_TO_QUEUE)
            show_error(msg_picture_window_been_printed_graphics, graphics.current_n);
        else show_error(msg_picture_window_been_printed, graphics.current_n, setup.file);
        return 0;
    }
    const std::string file = name ? name : "";
    if (ask || file.empty()) {
        // the save-file dialog comes with the file choosers; until then it is cancelled
        show_error(msg_cancelled);
        return 0;
    }
    const picture_file_kind kind = picture_kind_of(file);
    if (kind == PICTURE_UNKNOWN) {
        return fail(msg_file_type_not_known_use, file.c_str());
    }
    std::snprintf(current_print_settings.plot_file, sizeof current_print_settings.plot_file, "%s",
                  file.c_str());
    current_print_settings.plot_destination = 1;
    int rc = 0;
    switch (kind) {
    case PICTURE_HPGL: rc = hpgl_plot(file.c_str(), 0, 0, 0, 0); break;
    case PICTURE_PNG: rc = gr_save_png(file.c_str()); break;
    default: {
        plat_print_setup setup = printers.graphics;
        setup.destination = kind == PICTURE_PDF ? PLAT_PRINT_TO_PDF : PLAT_PRINT_TO_PS;
        std::snprintf(setup.file, sizeof setup.file, "%s", file.c_str());
        rc = print_picture(setup);
        break;
    }
    }
    if (rc == -107) {
        format_message(msg_there_no_graphic_window);
        rc = result_message_in_buffer;
    }
    if (rc == 0) show_error(msg_picture_window_been_written, graphics.current_n, file.c_str());
    return rc;
}

int graphics_copy_to_clipboard()
{
    graphic_context* c = graphics.current;
    const plat_raster* r = c && c->window ? plat_window_raster(c->window) : nullptr;
    if (!r) {
        return fail(msg_there_no_graphic_window);
    }
    const auto bytes = raster_encode_png(*r);
    if (bytes.empty() || !plat_set_clipboard_picture(bytes)) {
        return fail(msg_clipboard_unavailable);
    }
    return 0;
}
