// One field point of the optimiser's ray sets.
#pragma once
#include <cstdint>

struct field_point_record {
    double coords[5];
    double extra[5];
    int32_t words[2];
    void* data[2];
};
