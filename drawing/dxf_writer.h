// The DXF device: comment groups with the banner and the lens data, then one ENTITIES
// section of 3-D polylines (POLYLINE, VERTEX, SEQEND) and 3DFACEs; no other section.
#pragma once

// Operations of dxf_device.
namespace dxf_op {
enum : int {
    header = 0,           // the header comments and the start of ENTITIES
    close_polyline = 12,  // SEQEND of the open polyline (a lone vertex is doubled first)
    end_file = 13,        // ENDSEC and EOF
};
}  // namespace dxf_op

void dxf_device(int operation);
// The POLYLINE entity and its first VERTEX at device_point; one further VERTEX.
void dxf_polyline_start();
void dxf_vertex();
// "Surface Range: " comment, then one 3DFACE for each face record first .. last - 1.
void dxf_3dfaces(int first, int last, int surface_from, int surface_to);
