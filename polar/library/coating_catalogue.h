// The coating library in the text output and in the argument lists: the sorted catalogue of
// the film materials (six names a line) and of the coatings (two a line), the full contents
// of one entry, and the list providers of the material-name and coating-name arguments.
// Names sort by byte value, so upper case comes before lower case and a leading digit first.
#pragma once

#include "defs/coating_library.h"

// Slot 351: mode 0 the catalogue of film materials, 1 the data of the named material.
int film_material_list_cmd();
// Slot 352: mode 0 the catalogue of coatings, 1 the record of the named coating.
int coating_list_cmd();
// Slot 66: the current list becomes the sorted material names (trailing blanks cut), the
// first the default of the material-name argument. 0, -10, or -2813 (no file or no names).
int film_material_names();
// Slot 78: the same for the coating names. 0, -10, or -2814.
int coating_names();

// The argument lists filled by the two providers: the material name and the coating name.
constexpr int film_material_name_command = cmd::film_material_prompt;
constexpr int coating_library_name_command = cmd::coating_library_prompt;
