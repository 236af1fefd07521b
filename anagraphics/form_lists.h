// The providers of the window commands' form lists: each makes the list of one numbered
// argument symbol the current list and, where the form of value 1 is the window, makes that
// form the default of the form argument.
#pragma once

// Argument symbols of the form lists (their numbers are fixed in the definitions).
namespace form_list_symbol {
enum : int {
    spot_items = 1056,
    spot_form = 1057,
    transfer_items = 1058,
    geometric_lsf_items = 1062,
    geometric_lsf_form = 1063,
    diffraction_lsf_items = 651,
    diffraction_lsf_form = 652,
    geometric_energy_items = 1053,
    geometric_energy_form = 1054,
};
}  // namespace form_list_symbol

int spot_forms_provider();
// An afocal lens is offered only the first form (the transfer function against frequency).
int transfer_forms_provider();
int geometric_lsf_forms_provider();
int diffraction_lsf_forms_provider();
int geometric_energy_forms_provider();
