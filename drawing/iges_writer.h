// The IGES device: an ASCII IGES file of 80-column records in its five sections (Start,
// Global, Directory Entry, Parameter Data, Terminate). While the drawing runs it writes no
// geometry: the polyline primitives and the section drawing collect points and profile
// records in the point store, and the end of the file turns the store into entities, lines
// (110) in composite curves (102), profile groups of a matrix (124) with arcs (100), conics
// (104) or splines (112), and in the 3-D view one matrix and one closed curve (106) per face.
#pragma once

#include <ctime>
#include <string>

struct point_record;

// Operations of iges_device.
namespace iges_op {
enum : int {
    header = 0,           // the Start section and Global lines 1 to 3; the store emptied
    close_polyline = 12,  // marks the last stored point as the end of the open polyline
    end_file = 13,        // Global lines 4 and 5, the entities, the Terminate line
};
}  // namespace iges_op

void iges_device(int operation);

// The file name as the command was given it (its last 20 characters go into Global line 1).
extern std::string iges_file_name;
// The local time the Global section is dated with; false when there is none (the date then
// reads 900101.000000). A test seam, not a service: the program keeps the system clock, tests
// put a clock of their own here.
extern bool (*iges_local_time)(std::tm* out);

// The record of the polyline point in row `row`: the store's own record, but in the 3-D views,
// whose store records are faces, one of a list kept apart (rays drawn after the faces). Null
// when that list cannot be allocated.
point_record* iges_polyline_record(int row);
// Frees that list (with the point store it is sized for).
void iges_polyline_list_free();

// The date field of Global line 4 for a time (null: the fallback), 17 characters.
std::string iges_date_text(const std::tm* t);
// The units field of Global line 3 for millimetres per lens unit u.
const char* iges_units_text(double u);
