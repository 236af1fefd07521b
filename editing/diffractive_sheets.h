// The diffractive surface, hologram and grating sheets of the current surface.
#pragma once

#include "editing/special_sheets.h"

struct diffractive_record;

// The order the diffractive sheet shows for the record's coefficient counts.
int diffractive_order_shown(const diffractive_record& r);
// The label of user coefficient i of a diffractive kind.
coefficient_label diffractive_coefficient_label(int kind, int i);

// The diffractive surface sheet (types 29-35).
int diffractive_sheet_prepare(int type, int s);
int diffractive_sheet_callback(sheet_event* event);
void diffractive_sheet_display();
extern special_sheet_words diffractive_sheet;

// The hologram sheet (type 28).
int hologram_sheet_callback(sheet_event* event);
void hologram_sheet_display();
extern special_sheet_words hologram_sheet;

// The grating sheet (type 27).
int grating_sheet_callback(sheet_event* event);
void grating_sheet_display();
extern special_sheet_words grating_sheet;
