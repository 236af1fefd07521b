// Lens entry of the gradient-index medium after the current surface: the record with its
// defaults, and every value of it by the lens-file keywords.
#pragma once

// The handler of the gradient-index commands (913 to 946, 1046 to 1063) on the current surface.
int grin_cmd();

// Gives surface s a new gradient-index record of the type (1 to 13; 0 asks for it) with its
// defaults; count is the coefficient-list length of type 12. A type-12 record given type 12
// again only has its list resized. The type text is printed.
void surface_make_grin(int s, int type, int count);

// The coefficient list of a type-12 record resized to n entries (new ones 0, below 1 none).
// 0, or -10 without memory (the list unchanged).
int grin_user_coef_resize(int s, int n);

struct grin_record;
// Gives the medium a fresh coefficient table (all 0) for count1 numerator and count2
// denominator terms of the matrix type; 0, or -10 without memory (the old table kept).
int grin_matrix_counts_set(grin_record& g, int count1, int count2);
// Stores a procedure name cut to its 23 characters; a library part in brackets that names a
// path is refused: the message is formatted and the result is -9998 (the name unchanged).
int grin_procedure_name_set(grin_record& g, const char* text);

// The type text of a gradient-index type 1 to 13 ("GDT ARG" ...); "" for any other.
const char* grin_type_name(int type);
// The medium back in the surface's coordinates: no placement, zero decentres and tilts, the
// unit rotation and mode 1.
void grin_reset_placement(grin_record& g);

// Installs grin_cmd in its command-table slot.
void grin_commands_install();
