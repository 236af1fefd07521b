// Binding of the procedure texts of special surface data to extension procedures, for the
// lens data model's binding table.
#pragma once

struct diffractive_record;
struct eikonal_record;
struct grin_record;
struct user_surface_record;

// 0 when bound, or when the text names a compiled command-language function (then nothing is
// bound and the text runs at trace time); else -210, -211 or -212 with nothing bound. An
// empty ray-trace text binds as "utrace". -1062 for a null record.
int bind_user_surface_procedure(user_surface_record* rec);
int bind_doe_procedure(diffractive_record* rec);
int bind_eikonal_procedure(eikonal_record* rec);
int bind_grin_procedure(grin_record* rec);

// Release the record's library; a null record does nothing.
void unbind_user_surface_procedure(user_surface_record* rec);
void unbind_doe_procedure(diffractive_record* rec);
void unbind_grin_procedure(grin_record* rec);
void unbind_eikonal_procedure(eikonal_record* rec);

// Fills the lens's binding table with the binders above and installs the ray trace's
// special-surface commands (the diffractive phase) and the extension-library commands.
void surface_procedures_install();
