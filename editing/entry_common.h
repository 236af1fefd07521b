// What the lens-entry handlers share: reading their arguments, the text-output switch of a
// spreadsheet edit, and the common ending (update at once for a spreadsheet edit, failures
// formatted with the current surface).
#pragma once

#include <string>

#include "runtime/command_args.h"

// True while a spreadsheet drives lens entry.
bool from_sheet();
// True while a spreadsheet or a surface-prefixed command drives lens entry.
bool from_editor();

// Switches text output off while a spreadsheet drives the command and puts the switch back as
// it was at the end.
class sheet_output_scope {
public:
    sheet_output_scope();
    ~sheet_output_scope();
    sheet_output_scope(const sheet_output_scope&) = delete;
    sheet_output_scope& operator=(const sheet_output_scope&) = delete;

private:
    bool switched_;
    int saved_;
};

// The ending of a handler: r is 0 or a negative message number. A failure other than -9998
// and -9999 is formatted with the current surface; a success from a spreadsheet updates the
// lens at once.
int entry_finish(int r);
// Runs the lens update; its failure is formatted with the surface where it stopped.
int entry_update();
// Marks the lens changed (and its media when `media` is set).
void entry_changed(bool media = false);
// A program that has not made its first new lens holds zeroed records and no surfaces
// (image surface 0); the first lens-entry command makes the new lens before it works.
void entry_lens_ready();
// Deletes optimisation variable `index` (from 0) with the optimiser's delete command, text
// output off and lens entry stepped aside around it; the configuration current before is
// selected again afterwards.
void entry_delete_variable(int index);
// Inverse of x, or 0 when |x| is at most 1e-40.
double entry_inverse(double x);
