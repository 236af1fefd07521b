// What the film-material sheet and the coating sheet both ask the user: a library name (with
// the name list of the library), a wavelength (with the wavelength prompt of the lens
// sheets), and whether to save before the sheet closes; and the rebuild of a sheet's lines.
#pragma once

#include <string>

// Prompts argument 0 of the command (a material or coating name prompt); the answer as typed
// into `typed`. 0, or the prompt's failure (-9999 when cancelled).
int library_sheet_prompt_name(int command, std::string& typed);
// Prompts a wavelength, offering `current` when it is above 0, else 0.58756. True with a
// wavelength whose magnitude is above 0 in *chosen (its magnitude); false otherwise.
bool library_sheet_choose_wavelength(double current, double* chosen);
// Asks the yes/no question of the message; true for yes.
bool library_sheet_ask_save(int question_message);
// Empties the open sheet, prints its lines again and ends the fill: the end's result.
int library_sheet_refill(void (*rows)());
