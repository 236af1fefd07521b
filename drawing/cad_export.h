// The CAD export commands: the lens drawing and its default rays written to a DXF or an IGES
// file through the file devices, and the front end that maps its arguments onto theirs; the
// settings command of the last drawing (its range, its lead lengths, one explicit ray fan).
#pragma once

#include <string>
#include "defs/drawing.h"

namespace cad_export_command {
enum : int {
    drawing_settings = cmd::drawing_settings,
    dxf_output = cmd::dxf_output,
    iges_output = cmd::iges_output,
    cad_export = cmd::cad_export
};
}

// The path of a drawing file: a name that begins with "/", "./" or "../" as it stands, any
// other in the folder "dwg" of the private directory when that folder exists, else in the
// private directory.
std::string cad_export_path(const std::string& name);

// (view code, surface option, every surface, first, last, file name)
int cmd_dxf_output();
// (view code, surface option, first, last, file name)
int cmd_iges_output();
// (0 DXF / 1 IGES, DXF view code, IGES view code, surface option, first, last, DXF file name,
// IGES file name); a DXF view code 11 is the 3-D view of every surface.
int cmd_cad_export();
// 1 lists the last drawing's range and view, 2 sets its lead lengths, anything else draws
// one ray fan (kind, x fan, object y, object x, rays, first, last, offset, lead-in, lead-out,
// wavelength).
int cmd_drawing_settings();
