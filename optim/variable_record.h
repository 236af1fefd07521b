// One optimisation variable: the lens item it moves, its bounds and increment, and its place
// in the chain the optimiser keeps sorted by configuration and surface.
#pragma once
#include <cstdint>

struct variable_record {
    double lower;
    double upper;
    double increment;
    double shown_value;
    double current_value;
    int16_t item_code;  // 0 free; 1 curvature, 3 thickness, 5/6 model glass
    int16_t sub_index;
    int16_t surface;
    int16_t configuration;  // 0 every configuration
    int16_t next;           // chain sorted by configuration and surface; -1 end
    char name[12];
};
