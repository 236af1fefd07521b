// The form lists of the window commands: the numbered argument symbols hold the lists, their
// providers select them and make the window form the default, and an afocal lens is offered
// only the first transfer-function form.
#include <gtest/gtest.h>

#include <cstring>

#include "anagraphics/form_lists.h"
#include "lens/lens_data.h"
#include "lens/surface_record.h"
#include "runtime/arguments.h"
#include "runtime/definitions.h"
#include "runtime/lists.h"
#include "window_fixture.h"

namespace {

class FormLists : public AnalysisWindowTest {};

}  // namespace

TEST_F(FormLists, TheNumberedSymbolsAreTheFormSymbols)
{
    const struct {
        int number;
        const char* name;
    } rows[] = {
        {1056, "aw_spot_form_items"},       {1057, "aw_spot_form"},
        {1058, "aw_transfer_form_items"},   {1062, "aw_geometric_lsf_form_items"},
        {1063, "aw_geometric_lsf_form"},    {651, "aw_diffraction_lsf_form_items"},
        {652, "aw_diffraction_lsf_form"},   {1053, "aw_geometric_energy_form_items"},
        {1054, "aw_geometric_energy_form"},
    };
    ASSERT_GT(symbol_count(), 1063);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.number);
        EXPECT_STREQ(symbol_name(r.number), r.name);
    }
}

// Prompting a form argument runs its provider: the list of the numbered symbol with its
// items, and the default the item of value 1 (the window) where the table asks for it.
TEST_F(FormLists, EachFormArgumentOffersItsListWithTheWindowAsDefault)
{
    const struct {
        int argument_symbol, items;
        int default_item;  // -1: the provider sets none (the first item)
    } rows[] = {
        {form_list_symbol::spot_form, 3, 1},
        {form_list_symbol::geometric_lsf_form, 2, 1},
        {form_list_symbol::diffraction_lsf_form, 2, 1},
        {form_list_symbol::geometric_energy_form, 4, 1},
        {command_arg_symbol(1437, 0), 2, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.argument_symbol);
        ASSERT_EQ(call_symbol(r.argument_symbol), 0);
        EXPECT_EQ(current_list_count, r.items);
        const uint16_t d = rt_defs.symbols[size_t(r.argument_symbol)].default_ref;
        EXPECT_EQ(d, VREF_LIST_ITEM + (r.default_item < 0 ? 0 : r.default_item));
    }
    // the commands take them as their form arguments
    EXPECT_EQ(command_arg_symbol(1435, 0), form_list_symbol::spot_form);
    EXPECT_EQ(command_arg_symbol(1462, 0), form_list_symbol::geometric_lsf_form);
    EXPECT_EQ(command_arg_symbol(1463, 0), form_list_symbol::diffraction_lsf_form);
    EXPECT_EQ(command_arg_symbol(1464, 0), form_list_symbol::geometric_energy_form);
}

TEST_F(FormLists, AnAfocalLensIsOfferedOnlyTheTransferFunctionAgainstFrequency)
{
    const int form = command_arg_symbol(1437, 0);
    lens.afo = 1;
    ASSERT_EQ(call_symbol(form), 0);
    EXPECT_EQ(current_list_count, 1);
    lens.afo = 0;
    ASSERT_EQ(call_symbol(form), 0);
    EXPECT_EQ(current_list_count, 2);
}

// A typed form still runs the chosen form: the spot summary by its number and by its key.
TEST_F(FormLists, AFormTypedByNumberOrKeyRunsThatForm)
{
    ASSERT_EQ(run({"wv 0.58756", "ebr 50", "nxt", "rd -1000", "rfl", "py 0", "nxt"}), 0);
    EXPECT_EQ(run1("spot_diagram_window 2"), 0) << message_buffer_text();
    EXPECT_EQ(run1("spot_diagram_window sum"), 0) << message_buffer_text();
}
