// First-order set-up of the lens: aperture in all its forms, field, conjugates, cardinal
// points and track, from the system matrix of the current wavelength; the pending conjugate
// edits of the set-up sheet; and the set-up listing.
#pragma once

#include <string>
#include <vector>

struct setup_value_block {
    // aperture
    double entrance_beam_radius;
    double object_na;
    double image_na;
    double working_fno;
    double image_slope;  // image-space paraxial marginal slope
    // field
    double field_angle;  // degrees at the entrance pupil
    double object_height;
    double gaussian_image_height;
    double chief_image_height;  // paraxial chief-ray height at the image (lens update)
    // conjugates
    double object_distance;
    double image_distance;  // from the last surface before the image
    double magnification;
    double object_to_first_principal;
    double second_principal_to_image;
    // cardinal points and track
    double first_principal_offset;   // object side, from surface 1
    double second_principal_offset;  // image side, from the last surface
    double lens_length;              // surface 1 to the last surface
    double total_track;              // object to image plane
    double last_surface_to_image;    // last surface to the image plane
    double efl;
    double lagrange_invariant;
    double petzval_radius;
    // pending edits of the set-up sheet, cleared when applied
    bool apply_image_distance;
    bool solve_from_image_distance;
    bool solve_from_magnification;
    double image_distance_target;
    double magnification_target;
    bool afocal;  // system power below 1e-10
};
extern setup_value_block setup_values;

// How a conjugate edit reaches a configuration above 1.
struct setup_config_services {
    // Stores a double lens value of configuration cfg as a configuration item (code,
    // surface, configuration, index, value). Null: the edit is not stored.
    void (*store_config_item)(int code, int surface, int cfg, int index, double value) = nullptr;
};
extern setup_config_services setup_config_service;
// Adds "setup_config.<entry>" to out for every empty entry.
void setup_config_services_empty(std::vector<std::string>& out);

// A conjugate change: the thickness of surface s, or its configuration item (code 1106) above
// configuration 1.
void setup_store_thickness(int s, double value);

// Fills setup_values (applying pending edits first); 0, -10 when memory runs out, or the
// failure of a lens update it ran.
int paraxial_setup_values();

// Handler of the set-up listing (command-table slot 131); 0 or the error of the values.
int paraxial_setup_listing();
