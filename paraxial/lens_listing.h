// Text listings of the lens: one listing per kind of surface data over a range of surfaces,
// the wavelength table, and the composite listings.
#pragma once
#include <cstdint>

struct surface_record;

// Handler slots of the command table.
namespace handler_slot {
enum : int {
    list_by_code = 119,        // the listing whose code is the command number
    listing_wavelength = 120,  // wavelength of the listings, or the wavelength table
    list_special = 121,        // special-data summary or the special-data listings
    list_conditions = 122,     // one block of the lens-wide conditions
    list_keyword = 123,        // the keyword listing command
    setup_listing = 131,       // paraxial set-up listing
};
}  // namespace handler_slot

// Listing codes (also the command numbers of the listing commands).
namespace listing_code {
enum : int {
    curvatures = 308,
    radii = 309,
    pickups = 311,
    solves = 312,
    apertures = 313,
    special_summary = 314,
    aspheric_polynomial = 315,
    notes = 333,
    other_data = 334,
    indices = 335,
    transmittances = 336,
};
}  // namespace listing_code

// State of one surface-range listing, shared by the row printers.
struct listing_state_record {
    uint8_t first_row;
    uint8_t last_row;
    uint8_t none_printed;
    int row_surface;
    const surface_record* row_record;
    int mode_word;
};
extern listing_state_record listing_state;

// Runs listing `code` over the surface range of arguments 1 and 2 (the second and third).
int list_surfaces(int code);
// Mode 0 prints the special-data summary; any other mode runs each special-data listing for
// which a surface of first..last carries data.
void list_special_data(int mode, int first, int last);
void list_wavelengths();
// Everything: surface data with radii, special data, set-up, solves, pickups, apertures,
// wavelengths and indices. 0.
int list_lens_complete();

// Command handlers.
int list_by_command_code();
int listing_wavelength_cmd();
int list_special_data_cmd();
int list_surface_data_cmd();
// Block 0-9 of the lens-wide conditions (argument 0); 0, or -9998 for a block outside 0-9.
int list_operating_conditions();
void lens_listing_commands_install();
