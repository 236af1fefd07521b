// Begin and end of lens entry (the lens command and the end command of lens entry), and the
// services of the current-surface and group-entry code that they and the surface editing
// commands call.
#pragma once

#include <string>
#include <vector>

// Handler slots of the command table.
namespace handler_slot {
enum : int {
    surface_edit = 142,      // insert, delete, go to, skip, no skip (surface_edit_cmd)
    lens_entry_begin = 155,  // the lens command (lens_entry_begin_cmd)
    lens_entry_end = 171,    // end of lens entry (lens_entry_end_cmd)
};
}  // namespace handler_slot

// The calls into the current-surface, group-entry, coordinate and gradient-index code of
// lens entry, which lives beside these commands. The install call of that code fills it.
struct lens_entry_services {
    // Makes surface n current (the lens grows when n lies beyond the image surface). Null:
    // nothing above "Max_surfaces"; the image surface grows to n when n is beyond it, a group
    // being entered is closed, the group selection cleared and n becomes current.
    void (*set_current_surface)(int n);
    // Ends the entry of a group at the current surface. Null: a group that holds only its
    // start surface is dropped, otherwise the current surface becomes its exit surface; the
    // entry state becomes 0.
    void (*group_entry_close)();
    // Moves the thicknesses of non-sequential group entry surfaces into decentres; 0 or -503.
    // Null: nothing is moved, 0.
    int (*group_thickness_to_decenter)();
    // Completes the per-wavelength coefficients of the gradient-index record of surface s.
    // Null: nothing.
    void (*grin_fill_wavelength_coefs)(int s);
};
extern lens_entry_services entry_services;
// Adds "entry_services.<entry>" to out for every empty entry.
void lens_begin_end_services_empty(std::vector<std::string>& out);

// The calls of these commands: through the table, or what the null entry says.
void entry_set_current_surface(int n);
void entry_group_close();

// 0 when surfaces a..b hold whole lens arrays; else -9998 after message -1019 (a) when a
// equals b, or -1020 (a, b).
int array_range_check(int a, int b);

// Command handlers.
int lens_entry_begin_cmd();
int lens_entry_end_cmd();
int surface_edit_cmd();
void lens_editing_commands_install();
