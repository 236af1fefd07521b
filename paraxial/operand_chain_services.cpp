/*
 * Passes the paraxial trace's requests about the operand chain on through a table of function
 * pointers. While an entry is null the caller gets the answer of an empty chain: -1 for component
 * and index, 0 for the level, and no action for storing or advancing.
 */
#include "paraxial/operand_chain_services.h"

#include "runtime/service_tables.h"

operand_chain_services operand_chain_service;

void operand_chain_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, operand_chain_service, VK_ENTRY(cursor_component), VK_ENTRY(cursor_index),
                  VK_ENTRY(cursor_store), VK_ENTRY(next_component), VK_ENTRY(plan_level));
}

int paraxial_level_of_sub_code(int k)
{
    // The first bound that holds decides, and level 5 is not used: 20 gives 4, 21 gives 6.
    if (k <= 6) return 1;
    if (k <= 10) return 2;
    if (k <= 15) return 3;
    if (k <= 20) return 4;
    if (k <= 32) return 6;
    return 7;
}

int operand_cursor_component(paraxial_component_view* out)
{
    return call_or(operand_chain_service.cursor_component, -1, out);
}

int operand_cursor_index() { return call_or(operand_chain_service.cursor_index, -1); }

void operand_cursor_store(double value, bool served)
{
    call_if(operand_chain_service.cursor_store, value, served);
}

void next_operand_component() { call_if(operand_chain_service.next_component); }

int operand_plan_level(int w) { return call_or(operand_chain_service.plan_level, 0, w); }
