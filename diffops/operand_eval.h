// The optimiser's diffraction operands: MTF at an integer spatial frequency (sub-codes 1
// sagittal, 2 tangential), RMS wavefront error in waves (3) and a fringe Zernike coefficient
// (4), from the component's cache row; nominal, or for a variable with its OPD change.
#pragma once

struct operand_component;

// Sub-codes of the diffraction components.
namespace diffraction_subcode {
enum : int { mtf_sagittal = 1, mtf_tangential = 2, rms_wavefront = 3, zernike = 4 };
}

// Evaluates component c: variable below 0 the nominal lens (the row is rebuilt when it is not
// valid), else the lens with variable v changed by its derivative step. The value goes into
// c; a value that cannot be computed sets the error byte and leaves 1e20.
void eval_diffraction_operand(int variable, operand_component* c);

// Grid rays traced by the row rebuilds so far (a test of the staleness rules).
extern long diffraction_rebuild_count;
