/*
 * Each provider selects its list through call_symbol and then adjusts the outcome, either with a
 * default of integer 1 or by shortening the list.
 */
#include "analysis/spot_list_providers.h"

#include "lens/surface_record.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"

namespace {

int list_with_default_one(int list_symbol, int default_symbol)
{
    call_symbol(list_symbol);
    value_record one{};
    one.kind = value_kind::integer;
    one.int_value = 1;
    argument_set_default(default_symbol, one);
    return 0;
}

}  // namespace

int list_provider_symbol_800() { return list_with_default_one(800, 801); }

int list_provider_symbol_807()
{
    call_symbol(807);
    // This only ever shortens: a count of zero or one stays as it is.
    if (lens.afo && current_list_count > 1) current_list_count = 1;
    return 0;
}

int list_provider_symbol_410() { return list_with_default_one(410, 411); }
