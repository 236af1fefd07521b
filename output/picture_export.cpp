// Picture export by file extension or through the file dialog, printing of pictures and the
// clipboard copy.
#include "output/picture_export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "output/graphics_context.h"
#include "output/hpgl_writer.h"
#include "output/metafile_writer.h"
#include "output/print_page.h"
#include "output/print_settings.h"
#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/message_box.h"
#include "platform/atomic_save.h"
#include "platform/raster.h"
#include "runtime/messages.h"
#include "runtime/save_failure.h"
#include "runtime/result_codes.h"
#include "messages/file_chooser.h"
#include "messages/graphics.h"
#include "messages/print_files.h"

namespace {

// The extension of a name with its dot, in lower case; "" for none (a lone "." counts as
// none).
std::string lower_extension(const std::string& name)
{
    // A dot counts only after the last slash: "plots.d/fig" has its dot at 5 and its slash at 7,
    // so the result is empty and the folder's dot is not taken for an extension.
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot);
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == "." ? std::string() : ext;
}

struct extension_kind {
    const char* ext;
    picture_file_kind kind;
};
// Searched in both directions, extension to kind and kind to extension. ".wmf" is left out because
// two kinds share it; the functions that search this table test for it separately.
constexpr extension_kind extension_kinds[] = {
    {".hgl", PICTURE_HPGL}, {".bmp", PICTURE_BMP}, {".rle", PICTURE_RLE}, {".emf", PICTURE_EMF},
    {".pdf", PICTURE_PDF},  {".ps", PICTURE_PS},   {".png", PICTURE_PNG},
};

// Takes a plain int because the code comes from the dialog's type. A code with no entry, such as
// 3, falls through to ".hgl", matching the HPGL fallback of picture_kind_of.
const char* extension_of_kind(int kind)
{
    if (kind == PICTURE_METAFILE || kind == PICTURE_PLACEABLE_METAFILE) return ".wmf";
    for (const extension_kind& e : extension_kinds)
        if (e.kind == kind) return e.ext;
    return ".hgl";
}

}  // namespace

picture_file_kind picture_kind_of(const std::string& name)
{
    const std::string ext = lower_extension(name);
    if (ext.empty()) return PICTURE_PLACEABLE_METAFILE;
    // The extension alone cannot tell the two metafile kinds apart, so the remembered setting
    // decides; a setting other than PICTURE_METAFILE gives the placeable kind.
    if (ext == ".wmf")
        return current_print_settings.metafile_kind == PICTURE_METAFILE
                   ? PICTURE_METAFILE
                   : PICTURE_PLACEABLE_METAFILE;
    for (const extension_kind& e : extension_kinds)
        if (ext == e.ext) return e.kind;
    return PICTURE_HPGL;
}

// Needed beside picture_kind_of, which answers PICTURE_HPGL both for ".hgl" and for an extension
// it does not recognise.
bool picture_extension_known(const std::string& name)
{
    const std::string ext = lower_extension(name);
    if (ext == ".wmf") return true;
    for (const extension_kind& e : extension_kinds)
        if (ext == e.ext) return true;
    return false;
}

namespace {

// The current window's raster in a file, encoded by encode (nothing written for a null name).
template <class Encode>
int save_raster(const char* name, Encode encode)
{
    graphic_context* c = graphics.current;
    if (!c || graphics.current_n < 1 || !c->window) return msg_there_no_graphic_window;
    const plat_raster* r = plat_window_raster(c->window);
    if (!r) return msg_there_no_graphic_window;
    // Encoding comes before the name test, so a null name still runs the encoder and then returns
    // 0, whatever the encoder produced.
    const std::vector<std::uint8_t> bytes = encode(*r);
    if (!name) return 0;
    // An empty encoding is reported as a failed write before the save is attempted, so a file
    // already under that name is not replaced by an empty one.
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

// The resolution of the window's pixels in pixels per metre.
std::uint32_t pixels_per_metre()
{
    int pixels = 0;
    double mm = 0;
    gr_device_width(&pixels, &mm);
    // 1920 pixels over 508 mm give 1920 x 1000 / 508 = 3779 after truncation. The fallback of
    // 3780, about 96 pixels per inch, also avoids a division by zero when no width in millimetres
    // is known.
    return mm > 0 ? std::uint32_t(pixels * 1000 / mm) : 3780;
}

// The name asked for in the dialog (on the console at the prompt), starting from `name`;
// type: the entry shown first, then the destination code chosen (-1: the name decides).
// 0 with name set, msg_chooser_cancelled, msg_print_name_needed or -9998.
int ask_name(const char* title, const char* list, int* type, std::string& name)
{
    if (!print_file_service.choose) return msg_print_name_needed;
    return print_file_service.choose(title, list, type, name);
}

// The kind of file a name chosen in the dialog gets: the kind of its extension when that is
// one of the picture files' own (a ".wmf" the metafile kind of the chosen entry, which is
// remembered), else the chosen entry's; a name without an extension, or ending in ".", gets
// the entry's extension.
picture_file_kind chosen_kind(std::string& name, int type)
{
    // Must precede the calls of picture_kind_of below, which read this setting to resolve ".wmf".
    if (type == PICTURE_METAFILE || type == PICTURE_PLACEABLE_METAFILE)
        current_print_settings.metafile_kind = type;
    if (type < 0) return picture_kind_of(name);
    const std::size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // With the bitmap entry, "out/fig" and "out/fig." both become "out/fig.bmp". "fig.v2" already
    // has a dot inside its base name and stays as it is.
    if (base.empty() || base.back() == '.' || base.find('.') == std::string::npos) {
        while (!name.empty() && name.back() == '.') name.pop_back();
        name += extension_of_kind(type);
    }
    // A known extension beats the entry: "a.png" under the bitmap entry is a PNG, while "fig.v2"
    // under the PDF entry is written as PDF.
    return picture_extension_known(name) ? picture_kind_of(name) : picture_file_kind(type);
}

}  // namespace

int gr_save_png(const char* name) { return save_raster(name, raster_encode_png); }

int gr_save_bmp(const char* name, int kind)
{
    const std::uint32_t ppm = pixels_per_metre();
    return save_raster(kind == 0 ? nullptr : name, [&](const plat_raster& r) {
        const raster_colour_table table = raster_colours(r);
        // A plain bitmap uses the colour table only when it is exact; the run-length form needs 8
        // bits per pixel and takes the table even when it is not.
        if (kind != 2 && !table.exact) return raster_encode_bmp(r, ppm);
        return raster_encode_bmp8(r, table, kind == 2, ppm);
    });
}

// Printing and file output share only the window check. Cancelling a dialog returns 0 after a
// message, so the caller cannot tell it from success by the result.
int export_graphics(int to_file, int ask, const char* name)
{
    if (!graphics.current || graphics.current_n < 1) {
        return fail(msg_there_no_graphic_window);
    }
    if (!to_file) {
        current_print_settings.plot_destination = 0;
        // The dialog edits a copy, so cancelling it leaves the stored printer settings unchanged.
        plat_print_setup setup = printers.graphics;
        if (ask && plat_print_dialog(PLAT_PRINT_DIALOG, &setup) != PLAT_IDOK) {
            show_error(msg_cancelled);
            return 0;
        }
        // Stored before the background question, so cancelling there still keeps what was chosen
        // in the print dialog.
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
        // Flipped on the window's own context for the duration of the output and flipped back
        // below. A return added between the two would leave the window inverted.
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
        // These codes arrive without a prepared message, so one is formatted here and the result
        // replaced to say so.
        if (rc == -107 || rc == -10) {
            format_message(msg_there_no_graphic_window);
            rc = result_message_in_buffer;
        }
        if (rc != 0) return rc;
        // show_error also carries the reports of success; a queued print has no file to name.
        if (setup.destination == PLAT_PRINT_TO_QUEUE)
            show_error(msg_picture_window_been_printed_graphics, graphics.current_n);
        else show_error(msg_picture_window_been_printed, graphics.current_n, setup.file);
        return 0;
    }
    std::string file = name ? name : "";
    picture_file_kind kind = picture_kind_of(file);
    if (ask || file.empty()) {
        // The last file name used is offered as the default, and its extension preselects the
        // dialog's entry.
        if (file.empty()) file = current_print_settings.plot_file;
        int type = picture_kind_of(file);
        const int rc = ask_name("Print graphics to file", "graphics_file_types", &type, file);
        if (rc == msg_chooser_cancelled) {
            show_error(msg_cancelled);
            return 0;
        }
        if (rc == msg_print_name_needed) return fail(msg_print_name_needed);
        if (rc != 0) return rc;
        // May append an extension to file, so it has to run before the name is remembered and
        // before path is taken from it.
        kind = chosen_kind(file, type);
    }
    // Remembered before writing, so the name is offered again even when the write fails.
    std::snprintf(current_print_settings.plot_file, sizeof current_print_settings.plot_file, "%s",
                  file.c_str());
    current_print_settings.plot_destination = 1;
    gr_update(0);
    const char* path = file.c_str();
    int rc = 0;
    switch (kind) {
    case PICTURE_HPGL: rc = hpgl_plot(path, 0, 0, 0, 0); break;
    case PICTURE_METAFILE: rc = graphics_to_metafile(path, METAFILE_PLAIN); break;
    case PICTURE_PLACEABLE_METAFILE: rc = graphics_to_metafile(path, METAFILE_PLACEABLE); break;
    case PICTURE_EMF: rc = graphics_to_metafile(path, METAFILE_ENHANCED); break;
    case PICTURE_BMP: rc = gr_save_bmp(path, 1); break;
    case PICTURE_RLE: rc = gr_save_bmp(path, 2); break;
    case PICTURE_PNG: rc = gr_save_png(path); break;
    case PICTURE_PDF:
    case PICTURE_PS: {
        // PDF and PostScript files go through the page printer. Destination and file are set on a
        // copy, leaving the stored printer settings alone.
        plat_print_setup setup = printers.graphics;
        setup.destination = kind == PICTURE_PDF ? PLAT_PRINT_TO_PDF : PLAT_PRINT_TO_PS;
        std::snprintf(setup.file, sizeof setup.file, "%s", path);
        rc = print_picture(setup);
        break;
    }
    }
    if (rc == -107) {
        format_message(msg_there_no_graphic_window);
        rc = result_message_in_buffer;
    }
    if (rc == 0) show_error(msg_picture_window_been_written, graphics.current_n, path);
    return rc;
}

int graphics_copy_to_clipboard()
{
    graphic_context* c = graphics.current;
    // A missing context, window or raster all end as a null pointer and share one error.
    const plat_raster* r = c && c->window ? plat_window_raster(c->window) : nullptr;
    if (!r) {
        return fail(msg_there_no_graphic_window);
    }
    const auto bytes = raster_encode_png(*r);
    // An empty encoding ends the test early, so the clipboard is not touched.
    if (bytes.empty() || !plat_set_clipboard_picture(bytes)) {
        return fail(msg_clipboard_unavailable);
    }
    return 0;
}
