// The records of the optimiser's other tables: operands, ray-set rays and spot-diagram sets.
#pragma once
#include <cstdint>

// Marks a value that cannot be computed, a blank field point or ray, a failed residual.
constexpr double undefined_value = 1.0e20;

struct operand_record {
    double residual;           // for constraints: expression minus constraint_value
    double previous_residual;  // saved before a derivative step
    double weight;             // minimised operands; 0 for constraints and group markers
    double constraint_value;   // target of a constraint; 0 for minimised operands
    uint8_t mode;              // 0 minimise, 1 constraint
    uint8_t active;            // takes part in the current matrix
    uint8_t failed;            // a component could not be evaluated
    char name[13];             // "" when none; '_' starts a generated name
};

struct rayset_ray_record {
    double fy, fx;  // fractional pupil coordinates; fy 1e20 marks a blank row
    double weight;
    int32_t ray_kind;  // 1 a point on the stop to aim at; else relative to the reference ray
};

struct spot_set_record {
    double grid_size;          // pupil divisions; floor(grid_size + 1)^2 points per wavelength
    int16_t field_point;       // zero-based; -10000 marks an empty set
    int16_t wavelength;        // zero-based
    int16_t wavelength_count;  // 1 the one wavelength given; else that many
};
