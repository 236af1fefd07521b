// Stand-ins for the optimiser's evaluation chain: weak symbols that the optimiser's own
// definitions replace at link time.
#include "paraxial/operand_link.h"

#include <algorithm>

#define VK_WEAK __attribute__((weak))

std::vector<operand_stand_in_component> operand_stand_in_chain;
// -1 means the end of the chain; filling the chain does not move the cursor, so it must be set to
// 0 to start.
int operand_stand_in_cursor = -1;

namespace {
bool cursor_valid()
{
    return operand_stand_in_cursor >= 0 &&
           operand_stand_in_cursor < static_cast<int>(operand_stand_in_chain.size());
}
}  // namespace

int paraxial_level_of_sub_code(int k)
{
    if (k <= 6) return 1;
    if (k <= 10) return 2;
    if (k <= 15) return 3;
    if (k <= 20) return 4;
    if (k <= 32) return 6;
    return 7;
}

VK_WEAK int operand_cursor_component(paraxial_component_view* out)
{
    if (!cursor_valid()) return -1;
    // The copy below names four members, so field_point and ray become 0.
    const operand_stand_in_component& c = operand_stand_in_chain[operand_stand_in_cursor];
    *out = {c.kind, c.sub_code, c.wavelength, c.derived_index};
    return 0;
}

VK_WEAK int operand_cursor_index() { return cursor_valid() ? operand_stand_in_cursor : -1; }

VK_WEAK void operand_cursor_store(double value, bool served)
{
    if (!cursor_valid()) return;
    operand_stand_in_component& c = operand_stand_in_chain[operand_stand_in_cursor];
    c.value = value;
    // An unserved value is stored too, but an earlier failure mark then stays.
    if (served) c.failed = 0;
}

VK_WEAK void next_operand_component()
{
    if (!cursor_valid()) {
        operand_stand_in_cursor = -1;
        return;
    }
    ++operand_stand_in_cursor;
    // Stepping past the last component parks the cursor at -1: in a chain of three, 2 is followed
    // by -1.
    if (!cursor_valid()) operand_stand_in_cursor = -1;
}

VK_WEAK int operand_plan_level(int w)
{
    // Takes the highest level among the paraxial components of wavelength w: sub-codes 5 and 12
    // need levels 1 and 3, so 3. With none it stays 0.
    int level = 0;
    for (const operand_stand_in_component& c : operand_stand_in_chain)
        if (c.kind == 3 && c.wavelength == w)
            level = std::max(level, paraxial_level_of_sub_code(c.sub_code));
    return level;
}
