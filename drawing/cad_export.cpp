// The DXF and IGES export commands and their front end. The file is written through the
// atomic save: it replaces the target only when every line reached the disk.
#include "drawing/cad_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/prefs_access.h"
#include "drawing/default_rays.h"
#include "drawing/devices.h"
#include "drawing/drawing_state.h"
#include "drawing/dxf_writer.h"
#include "drawing/iges_writer.h"
#include "drawing/lens_window.h"
#include "lens/lens_data.h"
#include "lensfile/file_names.h"
#include "lens/surface_record.h"
#include "platform/atomic_save.h"
#include "runtime/command_args.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/preferences.h"
#include "runtime/result_codes.h"
#include "runtime/save_failure.h"
#include "messages/drawing.h"
#include "messages/lens_file.h"

namespace {

// The failure of a drawing file that could not be written: its name and the system's reason.
int not_written(const std::string& path, int error)
{
    return fail(msg_cad_file_not_written, path.c_str(), std::strerror(error != 0 ? error : EIO));
}

// Opens the file, draws on the file device, ends the file and switches back to the screen;
// the drawing's result, or the write failure.
int export_drawing(int kind, int name_argument)
{
    const std::string name = arg_string(name_argument);
    if (name.empty()) return msg_file_name_empty;
    if (!lens_drawing_view_code_known(arg_integer(0)))
        return fail(msg_view_code_unknown, arg_integer(0));
    const std::string path = cad_export_path(name);
    plat_save_file save;
    errno = 0;
    if (const int opened = plat_save_begin(save, path); opened != plat_save_error::none)
        return save_failure(opened, path, msg_cad_file_not_opened, true);
    const bool dxf = kind == device_kind::dxf;
    drawing_conditions_record* dc = lens.drawing_conditions;
    const int saved_dlcv = dc ? dc->dlcv : 0;
    if (dxf && dc && arg_integer(0) == 4) dc->dlcv = 0;
    device.cad_file = save.file;
    device.write_errors = device.write_errno = 0;
    device.polyline_open = false;
    drawing.device_kind = kind;
    if (dxf) {
        dxf_device(dxf_op::header);
    } else {
        iges_file_name = name;
        iges_device(iges_op::header);
    }
    int result = lens_drawing_window();
    if (result == 0) result = draw_default_rays();
    if (dxf) dxf_device(dxf_op::end_file);
    else iges_device(iges_op::end_file);
    const int errors = device.write_errors, error = device.write_errno;
    device.cad_file = nullptr;
    device.polyline_open = false;
    drawing.device_kind = device_kind::screen;
    if (dxf && dc) dc->dlcv = saved_dlcv;
    if (errors > 0) {
        plat_save_abandon(save);
        return not_written(path, error);
    }
    errno = 0;
    if (plat_save_finish(save) != plat_save_error::none) return not_written(path, errno);
    return result;
}

// Argument i of the running command, or an empty one when the call has fewer.
value_record* argument_or(int i, value_record* empty)
{
    if (i < dispatcher.arg_count && dispatcher.arg_list && dispatcher.arg_list[i])
        return dispatcher.arg_list[i];
    return empty;
}

}  // namespace

std::string cad_export_path(const std::string& name)
{
    if (name_is_path(name)) return path_in_folder(".", name);
    const char* private_dir = pref_address(PREF_PRIVATE_DIRECTORY);
    const std::filesystem::path base = private_dir && *private_dir ? private_dir : ".";
    std::error_code ec;
    const bool dwg = std::filesystem::is_directory(base / "dwg", ec);
    return path_in_folder((dwg ? base / "dwg" : base).string(), name);
}

int cmd_dxf_output() { return export_drawing(device_kind::dxf, 5); }

int cmd_iges_output() { return export_drawing(device_kind::iges, 4); }

int cmd_cad_export()
{
    value_record empty;
    auto arg = [&](int i) { return argument_or(i, &empty); };
    switch (arg_integer(0)) {
    case 0: {
        const int view = arg_integer(1);
        value_record constants[3];
        value_record* list[6];
        if (view == 11) {
            constants[0] = given_int_value(4), constants[1] = given_int_value(0),
            constants[2] = given_int_value(1);
            list[0] = &constants[0], list[1] = &constants[1], list[2] = &constants[2];
        } else {
            constants[0] = given_int_value(0);
            list[0] = arg(1);
            list[1] = view == 4 ? &constants[0] : arg(3);
            list[2] = &constants[0];
        }
        list[3] = arg(4), list[4] = arg(5), list[5] = arg(6);
        return run_as_command(cad_export_command::dxf_output, list, 6, cmd_dxf_output);
    }
    case 1: {
        value_record* list[5] = {arg(2), arg(3), arg(4), arg(5), arg(7)};
        return run_as_command(cad_export_command::iges_output, list, 5, cmd_iges_output);
    }
    default: return 0;
    }
}
