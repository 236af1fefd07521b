// Lens scaling: the whole lens or a run of surfaces by a factor, or the whole lens to a
// target focal length; the field specification to a target Gaussian image height and the
// aperture specification to a target working F-number. Every length of the affected data is
// multiplied by the factor and every coefficient of a higher power of length follows, the
// configuration values included, so that the result is a true scaled copy.
#pragma once

#include <string>
#include <vector>
#include "defs/scaling.h"

// What a scaling request changes (argument 0 of the kind form of the command).
namespace scale_kind {
enum : int { efl = 0, gih = 1, fnb = 2, surfaces = 3 };
}

// Command numbers: the focal-length form (TO or BY, then the value) and the kind form (kind,
// TO or BY, first and last surface, value).
constexpr int cmd_scale_efl = cmd::scale_efl;
constexpr int cmd_scale_kind = cmd::scale_lens;

// Name of the lens snapshot that undoes a scaling whose lens update fails.
constexpr int msg_scale_snapshot = -3994;

// The ray sets of the optimiser hold field-point records whose attached data scale with the
// lens; the optimiser is linked above this code.
struct scaling_services {
    // Scales the attached data of every field point of the ray sets by the factor. Null: the
    // field points keep their data.
    void (*scale_field_points)(double factor) = nullptr;
};
extern scaling_services scaling_service;
// Adds "scaling_service.<entry>" to out for every empty entry.
void scaling_services_empty(std::vector<std::string>& out);

// The command handler (both command forms); 0, -1989, -1990 or -9998.
int scale_lens_cmd();

// mode 0: factor holds a target focal length and receives the factor (the paraxial trace at
// wavelength 1 must have run); mode > 0 the whole lens by *factor; mode < 0 surfaces
// first..last by *factor. 0, or -1990 when no finite factor follows from a target.
int scale_lens(int first, int last, double* factor, int mode);
// mode 0: *value is a target Gaussian image height; otherwise a factor. *value receives the
// factor applied. 0 or -1990.
int scale_field_to(double* value, int mode);
// mode 0: *value is a target working F-number; otherwise a factor on the F-number. *value
// receives the reciprocal of the factor applied to the apertures.
int scale_aperture_to(double* value, int mode);

// -1989 when surfaces first..last hold data that the scaling of that kind cannot keep
// consistent, else 0.
int scaling_refusal(int kind, int first, int last);

void lens_scaling_install();
