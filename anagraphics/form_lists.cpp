// The form-list providers of the window commands.
#include "anagraphics/form_lists.h"

#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"

namespace {

// Selects the list of `items` and makes its item of value 1 the default of `form` (nothing
// when the list is empty). Always 0: a provider that offers nothing leaves the list empty.
int provide(int items, int form)
{
    if (call_symbol(items) != 0) return 0;
    if (form > 0 && current_list_count > 0) {
        value_record one{};
        one.kind = value_kind::integer;
        one.int_value = 1;
        argument_set_default(form, one);
    }
    return 0;
}

}  // namespace

int spot_forms_provider()
{
    return provide(form_list_symbol::spot_items, form_list_symbol::spot_form);
}

int transfer_forms_provider()
{
    provide(form_list_symbol::transfer_items, 0);
    if (lens.afo && current_list_count > 1) current_list_count = 1;
    return 0;
}

int geometric_lsf_forms_provider()
{
    return provide(form_list_symbol::geometric_lsf_items, form_list_symbol::geometric_lsf_form);
}

int diffraction_lsf_forms_provider()
{
    return provide(form_list_symbol::diffraction_lsf_items, form_list_symbol::diffraction_lsf_form);
}

int geometric_energy_forms_provider()
{
    return provide(form_list_symbol::geometric_energy_items,
                   form_list_symbol::geometric_energy_form);
}
