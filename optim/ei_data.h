// Interferogram data of ray-set field points: the entrance (EI) and exit (XI) records, their
// commands (EIF .. EIY, XIF .. XIY), deep copies for the field-point clipboard and the lines
// a lens file holds for them.
#pragma once

#include <string>
#include <vector>

#include "messages/optimisation_sheets.h"
#include "optim/field_point_record.h"

// Command codes of the EI data; each XI code is the EI code plus xi_offset.
namespace ei_code {
enum : int {
    file = 1356,
    remove = 1357,
    scale = 1358,
    mirror = 1359,
    rotation = 1360,
    radius = 1361,
    x_offset = 1362,
    y_offset = 1363,
    xi_offset = 8,
};
}

// The labels of the mirror choice: three messages in a row.
namespace ei_msg {
enum : int {
    mirror_labels = msg_as_measured,  // and the next two: as measured, mirrored in x, in y
};
}

// The record of field point i on the entrance (exit false) or exit side.
ei_data_record*& ei_record_of(int i, bool exit);

// A new record with the defaults (scales 1, missing-sample value 32767); null out of memory.
ei_data_record* ei_record_new();
// Deep copy of from (null gives null) into *to: 0, or -10 with *to null.
int ei_record_copy(const ei_data_record* from, ei_data_record** to);
// Reads the interferogram file `name` into the record of field point i. The old record is
// replaced only on success: 0, -3740 (a double quote in the name), -3089 (surface data) or
// the reader's error.
int ei_file_read(int i, bool exit, const char* name);
// The radius a zero radius stands for: the lens's entrance (exit) pupil radius.
double ei_pupil_radius(bool exit);

// The EI and XI lines of field point p, numbered k, in the order a lens file holds them.
void ei_section_lines(const field_point_record& p, int k, std::vector<std::string>& out);

// Command handler of 1356 .. 1371 (slot 257): the field point number, then the value.
int ei_xi_command();

// The lens scaled by f: the EI and XI data of every field point follow, the normalisation
// radius by |f|, the offsets by f.
void ei_records_scale(double f);
void ei_data_install();
