// The optimiser's evaluation chain as the paraxial trace serves it: the component at the
// evaluation cursor, storing its value, moving the cursor on, and the paraxial level the
// evaluation plan keeps per wavelength. The optimiser owns the chain; until it is built,
// paraxial/operand_link.cpp holds weak stand-ins over `operand_stand_in_chain`.
#pragma once
#include <cstdint>
#include <vector>

// What the trace reads of the component at the cursor.
struct paraxial_component_view {
    int kind;           // 3 paraxial
    int sub_code;       // paraxial quantity 1..38
    int wavelength;     // 0-based
    int derived_index;  // wavelength * Max_surfaces + surface
};

// 0 and the component at the cursor, or -1 when the cursor is at the end of the chain.
int operand_cursor_component(paraxial_component_view* out);
// Index of the component at the cursor in the chain, -1 at the end.
int operand_cursor_index();
// Stores the value of the component at the cursor; served clears its failure byte.
void operand_cursor_store(double value, bool served);
void next_operand_component();
// Highest paraxial level that the components of wavelength w need (evaluation plan).
int operand_plan_level(int w);

// The stand-in chain: components in chain order, the cursor an index into it (-1 end).
struct operand_stand_in_component {
    int16_t kind = 3;
    int16_t sub_code = 1;
    int16_t wavelength = 0;
    int32_t derived_index = 0;
    double value = 0.0;
    uint8_t failed = 1;
};
extern std::vector<operand_stand_in_component> operand_stand_in_chain;
extern int operand_stand_in_cursor;

// Level that sub-code k needs: 1-6 level 1, 7-10 level 2, 11-15 level 3, 16-20 level 4,
// 21-32 level 6, 33 and above level 7.
int paraxial_level_of_sub_code(int k);
