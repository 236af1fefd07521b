// The DXF device. Group codes are right-aligned in three characters; coordinates go through
// dxf_real_field, the layer through dxf_int_field.
#include "drawing/dxf_writer.h"

#include <cstdlib>
#include <string>

#include "drawing/devices.h"
#include "drawing/point_store.h"
#include "lens/surface_record.h"

namespace {

// A DXF group is two lines, the code and then its value. Both go out together here so that a
// reader of the file never takes a value for a code.
void group(const char* code, const char* value)
{
    cad_write_line(code);
    cad_write_line(value);
}

void layer()
{
    cad_write_line("  8");
    dxf_int_field(device.dxf_layer);
}

// codes[k] labels p[k], so the codes must come in the order x, y, z.
void coordinates(const char* const codes[3], const double* p)
{
    for (int k = 0; k < 3; ++k) {
        cad_write_line(codes[k]);
        dxf_real_field(p[k]);
    }
}

// A text of the lens data without the blanks that pad it.
std::string trimmed(const char* text)
{
    // A text made up of blanks alone becomes empty, and leading blanks stay.
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

constexpr const char* vertex_codes[3] = {" 10", " 20", " 30"};

}  // namespace

void dxf_polyline_start()
{
    group("  0", "POLYLINE");
    layer();
    // Group 66 announces that VERTEX entities follow, so the polyline runs until SEQEND is written
    // by close_polyline.
    group(" 66", "     1");
    group(" 10", "0.0");
    group(" 20", "0.0");
    group(" 30", "0.0");
    // Flag 8 marks a 3-D polyline. Its vertices carry the matching flag 32 from dxf_vertex, so the
    // two must be changed together.
    group(" 70", "     8");
    dxf_vertex();
}

void dxf_vertex()
{
    group("  0", "VERTEX");
    layer();
    coordinates(vertex_codes, device.device_point);
    group(" 70", "    32");
}

void dxf_device(int operation)
{
    switch (operation) {
    case dxf_op::header: {
        dxf_comment("VESK Optical Design Program DXF Output, Version 6.03");
        dxf_comment(("Lens ID: " + trimmed(lens.lens_title)).c_str());
        dxf_comment(("Designer: " + trimmed(lens.designer_name)).c_str());
        dxf_comment(
            ("mm per LENS UNIT (1=mm, 25.4=inches, etc.): " + real_to_text(lens.uni)).c_str());
        group("  0", "SECTION");
        group("  2", "ENTITIES");
        break;
    }
    case dxf_op::close_polyline:
        // With no polyline open this does nothing, so closing twice writes no stray SEQEND.
        if (!device.polyline_open) break;
        // device_point must still hold the lone vertex. It is written a second time, which gives
        // the polyline a segment of zero length.
        if (device.vertex_count == 1) dxf_vertex();
        group("  0", "SEQEND");
        layer();
        device.polyline_open = false;
        break;
    case dxf_op::end_file:
        group("  0", "ENDSEC");
        group("  0", "EOF");
        break;
    default: break;
    }
}

void dxf_3dfaces(int first, int last, int surface_from, int surface_to)
{
    const std::string range =
        "Surface Range: " + int_to_text(surface_from) + " to " + int_to_text(surface_to);
    dxf_comment(range.c_str());
    static constexpr const char* corner_codes[4][3] = {
        {" 10", " 20", " 30"}, {" 11", " 21", " 31"}, {" 12", " 22", " 32"}, {" 13", " 23", " 33"}};
    // The record at last is excluded, and first == last writes just the comment.
    for (int r = first; r < last; ++r) {
        group("  0", "3DFACE");
        layer();
        // A corner index may carry a sign. Only its magnitude selects the point, so -7 and 7 give
        // the same corner.
        for (int k = 0; k < 4; ++k)
            coordinates(corner_codes[k], point_store.points[std::abs(point_store.records[r].w[k])]);
        group(" 70", "0");
    }
}
