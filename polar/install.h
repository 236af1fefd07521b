// Connects the polarization trace and the coating library to the program: the lens update's
// coating calls, the library check of lens entry and the lens-file reader, the polarization
// sheet, the condition and coating listings, the trace of the ray listings and operands, and
// the command that saves a surface's coating.
#pragma once

#include "polar/trace/polarization_state.h"

// The trace state of the command thread: the ray listings and the ray operands.
extern polarization_state command_polarization;

void polar_install();
