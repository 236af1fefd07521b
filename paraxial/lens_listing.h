// Text listings of the lens: one listing per kind of surface data over a range of surfaces,
// the wavelength table, and the composite listings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct surface_record;
struct config_item;
struct image_eval_params_record;
struct polarization_params_record;
struct tol_default_block_record;

// What the listings call in subsystems that own the records they print.
struct listing_services {
    // Prints the whole line of a configuration item of the families the configuration store
    // prints itself (coefficients with a sub-index, media, lens-wide conditions, wavelengths
    // and weights, diffractive and aspheric kinds). Null: the item is printed in the common
    // layout of the other items (name, surface, configuration, sub-index and value).
    void (*print_config_item)(const config_item& item) = nullptr;
    // Prints the coating definition and the coating model of surface s below its coating
    // name in the coating listing with definitions. Null: only the name is printed.
    void (*print_coating_definition)(int s) = nullptr;
    // Fill a condition record that the listing has just made (zeroed) with its defaults.
    // Null: the record stays zeroed.
    void (*image_eval_defaults)(image_eval_params_record* record) = nullptr;
    void (*polarization_defaults)(polarization_params_record* record) = nullptr;
    void (*tol_defaults)(tol_default_block_record* record) = nullptr;
};
extern listing_services listing_service;
// Adds "listing_hooks.<entry>" to out for every empty entry.
void listing_services_empty(std::vector<std::string>& out);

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
    aspheric = 316,
    diffractive = 317,
    spline_profile = 318,
    zone_plate = 319,  // the same listing as diffractive
    lens_array = 320,
    hologram = 321,
    decentre = 322,
    boundary = 323,
    profile_values = 324,
    nonsequential = 325,
    user_surface = 326,
    eikonal = 327,
    jones = 328,
    coating = 329,
    coating_model = 330,
    interferogram = 331,
    gradient = 332,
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
// Every configuration item, one line each; leaves configuration 1 current (the caller
// restores its own). 0.
int list_configuration_items();
// The configuration items with the current configuration and wavelength kept, then the
// configuration weights when the lens has them. 0.
int list_configuration_data();
// Everything: surface data with radii, special data, set-up, solves, pickups, apertures,
// wavelengths and indices. 0.
int list_lens_complete();

// Command handlers.
int list_by_command_code();
int listing_wavelength_cmd();
int list_special_data_cmd();
int list_surface_data_cmd();
// Block 0-9 of the lens-wide conditions (argument 0); 0, -9998 for a block outside 0-9, or
// -10 when a record made on demand (blocks 1, 2 and 8) cannot be allocated.
int list_operating_conditions();
void lens_listing_commands_install();
