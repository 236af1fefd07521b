// Records of the glass catalogs and of the glasses a lens uses.
#pragma once

#include <cstdint>

inline constexpr int glass_catalog_count = 11;  // catalogs 0..9 shipped, 10 private
inline constexpr int private_catalog = 10;
inline constexpr int obsolete_catalog = 0;
inline constexpr int glass_catalog_capacity = 400;  // glasses per catalog block
inline constexpr int glass_name_length = 10;        // padded name, plus a NUL
inline constexpr int max_transmission_pairs = 40;
inline constexpr double failure_index = 1e20;  // no real index at a wavelength

// One catalog glass as held in memory: name, file position of its line, summary data.
// A value of 0 (empty text, NUL character) means "not given".
struct glass_record {
    char name[glass_name_length + 1];
    int32_t position;
    double n;
    double V;
    double dens;
    double dndT;
    double TCE;  // 1e-7 per degree
    double trans;
    double cost;
    double hard;
    int32_t chem;
    char bub[4];
    char avail;
};

struct glass_catalog_block {
    int32_t count;
    double header_number;
    glass_record records[glass_catalog_capacity];
};

// Formula kinds of a glass.
enum glass_formula_kind : int32_t {
    formula_unit = 0,       // index 1 everywhere
    formula_schott = 1,     // power series
    formula_sellmeier = 2,  // three-term Sellmeier
    formula_conrady = 3,
    formula_none = 4,       // the index array keeps its values
    formula_definition = 5  // table or model glass definition
};

// One medium the lens uses (record 0 is AIR); also the layout of a glass's details.
struct used_glass_record {
    char name[glass_name_length + 1];
    int32_t formula_kind;
    int32_t coefficient_count;
    int32_t thermal_kind;  // 0 none, 1 thermal formula, 2 constant dn/dT
    int32_t thermal_count;
    int32_t transmission_kind;  // 1 internal transmittance table
    int32_t pair_count;
    double* rn;  // index per wavelength ("Max_wavelengths" entries)
    // Formula coefficients; a definition (kind 5) keeps its wavelength and value lists here.
    union {
        double coefficients[6];
        struct {
            double* wavelengths;  // micrometres; the first entry <= 0.143 ends the list
            double* values;
        } definition;
    };
    double thermal[6];  // D0, D1, D2, E0, E1, lambda_tk; kind 2: dn/dT in 1e-6
    double TCE;         // 1e-7 per degree
    double trans_wavelength[max_transmission_pairs];
    double trans_value[max_transmission_pairs];
    double* transmittance;  // at the system wavelengths; null when no table
};
