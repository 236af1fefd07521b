// One component of an optimisation operand (two per operand: 2i the left term of operand i,
// 2i + 1 the right term). Inserting or deleting surfaces renumbers the surfaces it names.
#pragma once
#include <cstdint>

// Component kinds.
namespace component_kind {
enum : int16_t {
    empty = 0,
    lens = 1,         // lens and system data, codes 100-299 (sub-codes 0-199)
    paraxial = 3,     // codes 300-399
    spot_set = 4,     // codes 400-499
    ray = 5,          // ray-set ray data, codes 500-599
    external = 6,     // external operand result, 600-699
    callback = 7,     // callback result, 700-799
    number = 8,       // number constant
    group_start = 9,  // 900-999
    reference = 10,   // an earlier operand
    group_end = 11,   // 1100-1199
};
}

// The operator token that precedes a component.
namespace component_operator {
enum : int16_t {
    none = 0,
    minus = 1,
    plus = 2,
    times = 3,
    divide = 4,
    power = 5,
    less = 6,
    greater = 7
};
}

struct operand_component {
    double value;       // a number keeps its value; other kinds are recomputed
    void* aux_record;   // owned record of sub-code 42 (two doubles, tag 42); else null
    int64_t plan_key;   // sort key of the evaluation plan
    int32_t plan_next;  // next component in the evaluation chain, -1 at the end
    // An operand index and a group's member count can exceed 16 bits (a generated error
    // function has hundreds of thousands of operands): these two fields are 32-bit.
    int32_t subcode;           // code within the kind; kind 10: operand index; 6, 7: index
    int32_t wavelength_index;  // wavelength, or the first extra argument (kind 1 codes 222+:
                               // the first surface); kinds 9, 11: operands in the group
    int16_t op;                // component_operator
    int16_t kind;              // component_kind
    int16_t surface;           // below 1 counts back from the image surface
    int16_t field_point;       // kind 5 field point, kind 4 spot-diagram set
    int16_t ray;               // kind 5 ray, kind 4 second argument
    int16_t configuration;     // 1 by default
    uint8_t component_failed;
    uint8_t evaluated;  // 1 evaluate, 0 skip
};
