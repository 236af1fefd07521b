// Connects the polarization trace and the coating library to the program: the lens update's
// coating calls, the library check of lens entry and the lens-file reader, the polarization
// sheet, the condition and coating listings, the trace of the ray listings and operands, and
// the command that saves a surface's coating.
#pragma once

#include "polar/trace/polarization_state.h"

// Handler slots of the polarization and coating-library commands and name lists.
namespace handler_slot {
enum : int {
    film_material_name_list = 66,  // list provider of the material-name argument
    coating_name_list = 78,        // list provider of the coating-name argument
    polarization_transmission = 347,
    film_material_sheet = 348,
    coating_edit = 349,
    coating_sheet = 350,
    list_film_materials = 351,
    list_coating_library = 352,
    save_surface_coating = 353,
    coating_performance = 354,
    coating_next_layer = 355,
    coating_goto_layer = 356,
    coating_editor_set = 357,
    coating_editor_close = 358,
};
}

// The trace state of the command thread: the ray listings and the ray operands.
extern polarization_state command_polarization;

void polar_install();
