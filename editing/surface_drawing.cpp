// The drawing switch and the small number of the current surface, and its table of
// vertices and faces.
#include <cstdlib>

#include "editing/entry_common.h"
#include "editing/lens_entry.h"
#include "lens/command_echo.h"
#include "lens/editing_services.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/result_codes.h"
#include "messages/lens.h"
#include "messages/lens_entry.h"
#include "defs/lens_entry.h"

// Both arrays must be freed before the record that points to them. Either may be null here,
// because table_make calls this for a half-allocated table. Clearing the pointer makes a second
// call do nothing.
void vertex_face_free(surface_record& s)
{
    if (!s.boundary) return;
    mem_free(s.boundary->faces);
    mem_free(s.boundary->vertices);
    mem_free(s.boundary);
    s.boundary = nullptr;
}

namespace {

// Vertex numbers count from 1, and a surface_ref of -1 marks an unset vertex. The range tests come
// first so that v - 1 never indexes outside the table.
bool vertex_set(const boundary_record& b, int v)
{
    return v >= 1 && v <= b.vertex_count && b.vertices[v - 1].surface_ref != -1;
}

// Makes an empty table of v vertices and f faces. Both counts must be at least 1; with v = 4 and f
// = -2 the refusal reports -2.
int table_make(surface_record& s, int command, int v, int f)
{
    if (v < 1 || f < 1) {
        return fail(msg_count_below_one, v < 1 ? v : f);
    }
    // The counts are checked before this point, so a refused command keeps the old table. Running
    // out of memory below leaves the surface with none.
    vertex_face_free(s);
    auto* b = static_cast<boundary_record*>(mem_alloc_array(1, sizeof(boundary_record)));
    if (!b) return msg_lens_no_memory;
    b->vertex_count = v;
    b->face_count = f;
    b->vertices = static_cast<boundary_vertex*>(mem_alloc_array(v, sizeof(boundary_vertex)));
    b->faces = static_cast<boundary_face*>(mem_alloc_array(f, sizeof(boundary_face)));
    // Attached before the arrays are checked, so that vertex_face_free can release whichever of
    // the two was obtained.
    s.boundary = b;
    if (!b->vertices || !b->faces) {
        vertex_face_free(s);
        return msg_lens_no_memory;
    }
    // Vertices start unset through the -1, faces through a first number of 0; the other commands
    // test these two marks.
    for (int i = 0; i < v; i++) b->vertices[i] = boundary_vertex{0.0, 0.0, 0.0, -1};
    for (int i = 0; i < f; i++) b->faces[i] = boundary_face{{0, 0, 0, 0}};
    echo_command_name("%s  ", command);
    print_formatted("%3d", v);
    print_blanks(9);
    print_formatted("%3d", f);
    print_newline();
    return 0;
}

// Argument 0 selects what goes: 0 the whole table, 1 the vertex in argument 1, any other value the
// face in argument 2.
int table_delete(surface_record& s, int command)
{
    if (!s.boundary) return msg_surface_no_vertex_table;
    boundary_record& b = *s.boundary;
    const int mode = arg_integer(0);
    if (mode == 0) {
        vertex_face_free(s);
        echo_command_name("%s ALL\n", command);
        return 0;
    }
    if (mode == 1) {
        const int v = arg_integer(1);
        if (!vertex_set(b, v)) {
            return fail(msg_vertex_not_set, v);
        }
        // A vertex still used by a face is refused. Stored numbers may be negative, hence the abs:
        // a face {1, -3, 4, 1} holds on to vertex 3. The inner loop stops at the first 0, so an
        // unset face is skipped even if old numbers remain behind its first.
        for (int f = 0; f < b.face_count; f++)
            for (int k = 0; k < 4 && b.faces[f].v[k] != 0; k++)
                if (std::abs(b.faces[f].v[k]) == v) {
                    return fail(msg_face_uses_vertex, f + 1);
                }
        b.vertices[v - 1].surface_ref = -1;
        echo_command_name("%s VX   ", command);
        print_formatted("%3d\n", v);
        return 0;
    }
    const int f = arg_integer(2);
    if (f < 1 || f > b.face_count || b.faces[f - 1].v[0] == 0) {
        return fail(msg_face_not_set, f);
    }
    // Clearing the first number is enough to unset the face.
    b.faces[f - 1].v[0] = 0;
    echo_command_name("%s PF   ", command);
    print_formatted("%3d\n", f);
    return 0;
}

// Overwrites entry n, counted from 1, whether or not it was set before.
int vertex_store(surface_record& s, int command)
{
    if (!s.boundary) return msg_1006;
    boundary_record& b = *s.boundary;
    const int n = arg_integer(0);
    if (n < 1) {
        return fail(msg_entry_number_below_one, n);
    }
    if (n > b.vertex_count) {
        return fail(msg_vertex_table_holds_vertices, b.vertex_count);
    }
    boundary_vertex& v = b.vertices[n - 1];
    v = boundary_vertex{arg_double(1), arg_double(2), arg_double(3), arg_integer(4)};
    echo_command_name("%s   ", command);
    print_formatted("%3d ", n);
    print_real(v.x);
    print_blanks(1);
    print_real(v.y);
    print_blanks(1);
    print_real(v.z);
    print_blanks(9);
    print_formatted("%3d\n", v.surface_ref);
    return 0;
}

// Stores face n from vertices that are already set, keeping the signs of their numbers. Arguments
// 1 2 3 0 are stored as {1, 2, 3, 1}.
int face_store(surface_record& s, int command)
{
    if (!s.boundary) return msg_1006;
    boundary_record& b = *s.boundary;
    const int n = arg_integer(0);
    if (n < 1) {
        return fail(msg_entry_number_below_one, n);
    }
    if (n > b.face_count) {
        return fail(msg_vertex_table_holds_faces, b.face_count);
    }
    boundary_face& face = b.faces[n - 1];
    int numbers[4] = {arg_integer(1), arg_integer(2), arg_integer(3), arg_integer(4)};
    // A fourth number of 0 closes the face on its first vertex.
    if (numbers[3] == 0) numbers[3] = numbers[0];
    for (int k = 0; k < 4; k++) {
        // The sign is ignored for the lookup only. A 0 among the first three numbers fails here,
        // since vertex numbers start at 1.
        if (!vertex_set(b, std::abs(numbers[k]))) {
            // Some numbers may already have been replaced, so the whole face is marked unset
            // rather than left as a mixture. A face stored earlier under n is lost too.
            face.v[0] = 0;
            return fail(msg_vertex_not_set, numbers[k]);
        }
        face.v[k] = numbers[k];
    }
    echo_command_name("%s   ", command);
    print_formatted("%3d", n);
    for (int k = 0; k < 3; k++) {
        print_blanks(9);
        print_formatted("%3d", numbers[k]);
    }
    // Tests the argument, not numbers[3], which was filled in above; a three-cornered face
    // therefore echoes three numbers.
    if (arg_integer(4) != 0) {
        print_blanks(9);
        print_formatted("%3d", numbers[3]);
    }
    print_newline();
    return 0;
}

}  // namespace

int surface_drawing_cmd()
{
    entry_lens_ready();
    const sheet_output_scope output;
    const int c = cursnbr;
    const int command = dispatcher.current_command;
    surface_record& s = surfaces[c];
    int r = 0;
    switch (command) {
    case cmd::drw: {
        // Only the low byte is kept, so 256 is stored as 0 and echoed as AUT.
        s.drw = static_cast<uint8_t>(arg_integer(0) & 0xFF);
        if (s.drw > 2 && from_editor() && c == lens.imsnbr && lens.drawing_conditions)
            lens.drawing_conditions->dlrs = 3;
        echo_command_name("%s  ", command);
        static const char* const words[] = {"AUT\n", "OFF\n", " AP\n"};
        print_text(s.drw <= 2 ? words[s.drw] : " ON\n");
        break;
    }
    case cmd::ldp: {
        const int n = arg_integer(0);
        // A number outside 0 to 255 becomes 0, and the echo shows the stored value: 300 is echoed
        // as 0.
        s.ldp = static_cast<int16_t>(n >= 0 && n <= 255 ? n : 0);
        echo_command_int("%s", command, s.ldp);
        break;
    }
    case cmd::bdi: r = table_make(s, command, arg_integer(0), arg_integer(1)); break;
    case cmd::bdi_clear: r = table_delete(s, command); break;
    case cmd::vx: r = vertex_store(s, command); break;
    case cmd::pf: r = face_store(s, command); break;
    default: break;
    }
    // Only a command that succeeded marks the entry as changed.
    if (r == 0) entry_changed();
    if (result_is_reported(r)) return r;
    return r;
}
