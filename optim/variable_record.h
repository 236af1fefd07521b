// One optimisation variable: the lens item it moves, its bounds, damping weight and
// derivative increment, and its place in the chain the optimiser keeps sorted by
// configuration and surface. The slider records use the same layout.
#pragma once
#include <cstdint>

struct variable_record {
    double lower;           // lower bound
    double upper;           // upper bound; the bounds act only while lower < upper
    double increment;       // derivative increment; 0 takes the default
    double violation;       // 0 within the bounds, lower - value below, upper - value above
    double damping_weight;  // the least squares scale the variable by 1/|damping_weight|
    double value;           // current value of the lens item
    int16_t item_code;      // lens item code 1..121; 0 free
    int16_t sub_index;      // coefficient, wavelength or layer number
    int16_t surface;
    int16_t configuration;  // 0 and 1 both the base configuration
    int16_t bound_state;    // 0 no active bounds, 1 met, -1 violated
    int16_t chain_next;     // next variable in the sorted chain; -1 at the end
    char name[12];          // the item's key with the sub-index written into it
};
