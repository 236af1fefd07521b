// The optimiser's evaluation chain as the paraxial trace serves it: the component at the
// evaluation cursor, storing its value, moving the cursor on, and the paraxial level the
// evaluation plan keeps per wavelength. The optimiser owns the chain and fills this table
// with its install call; while an entry is empty the trace sees an empty chain.
#pragma once

#include <string>
#include <vector>

// What the trace reads of the component at the cursor.
struct paraxial_component_view {
    int kind;           // 3 paraxial
    int sub_code;       // paraxial quantity 1..38
    int wavelength;     // 0-based
    int derived_index;  // wavelength * Max_surfaces + surface
    int field_point;    // a ray-set component: its field point and ray (0 for the other kinds)
    int ray;
};

struct operand_chain_services {
    // 0 and the component at the cursor, or -1 when the cursor is at the end of the chain.
    // Null: -1 (the chain is empty).
    int (*cursor_component)(paraxial_component_view* out) = nullptr;
    // Index of the component at the cursor in the chain, -1 at the end. Null: -1.
    int (*cursor_index)() = nullptr;
    // Stores the value of the component at the cursor; served clears its failure mark.
    // Null: nothing.
    void (*cursor_store)(double value, bool served) = nullptr;
    // Moves the cursor to the next component. Null: nothing.
    void (*next_component)() = nullptr;
    // Highest paraxial level that the components of wavelength w need (evaluation plan).
    // Null: 0.
    int (*plan_level)(int w) = nullptr;
};
extern operand_chain_services operand_chain_service;
// Adds "operand_chain.<entry>" to out for every empty entry.
void operand_chain_services_empty(std::vector<std::string>& out);

// The calls of the trace: through the table, or what the null entry says.
int operand_cursor_component(paraxial_component_view* out);
int operand_cursor_index();
void operand_cursor_store(double value, bool served);
void next_operand_component();
int operand_plan_level(int w);

// Level that sub-code k needs: 1-6 level 1, 7-10 level 2, 11-15 level 3, 16-20 level 4,
// 21-32 level 6, 33 and above level 7.
int paraxial_level_of_sub_code(int k);
