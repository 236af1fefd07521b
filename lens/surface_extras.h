// Per-surface records that other subsystems fill (ray trace, lens entry, tolerancing,
// media) but that the surface owns: the lens data model frees them with the surface.
// Only the fields that ownership and renumbering need are fixed here; their owners
// extend the records.
#pragma once
#include <cstdint>

// Element drawing data of one surface of an element: protective chamfer, form and surface
// imperfection tolerances, coating and laser-damage texts.
struct element_drawing_side {
    double chamfer_min;  // protective chamfer width, mm (0 none)
    double chamfer_max;
    double imperfection_size;          // surface imperfections N x A: A
    double coating_imperfection_size;  // coating imperfections: A
    double long_scratch_size;          // long scratches: A
    double edge_chip_size;
    double rotational_irregularity;  // third value of the form tolerance (0 none)
    double rms_total;                // RMS form tolerances (0 none)
    double rms_irregularity;
    double rms_asymmetric;
    uint16_t imperfection_count;  // surface imperfections N x A: N
    uint16_t coating_imperfection_count;
    uint16_t long_scratch_count;
    uint16_t setting3, setting4;  // integers of the side sheet
    uint8_t test_character;       // stored list character, 0 none
    uint8_t setting5;
    char coating[33];       // coating text
    char laser_damage[33];  // laser damage threshold text
};

// Element drawing of the element that begins at the surface.
struct element_drawing_record {
    double diameter;           // outer diameter, mm
    double diameter_tol_plus;  // negative: a reference dimension
    double diameter_tol_minus;
    double bubble_size;                 // bubbles and inclusions N x A: A
    element_drawing_side* first_side;   // owned: the first surface
    element_drawing_side* second_side;  // owned: the second surface
    uint16_t bubble_count;              // bubbles and inclusions: N
    uint16_t stress_birefringence;      // nm/cm, 0 not specified
    uint16_t setting1, setting2;        // integers of the element sheet
    uint8_t inhomogeneity_class;        // 0 not specified
    uint8_t striae_class;               // 0 not specified
    uint8_t scale_code;                 // 0..5
    uint8_t datum_axis;                 // list item; 1 and 2 add datum marks
    char title[36];
    char part_number[16];
    char date[16];
};

// Gradient-index medium after a surface.
struct grin_record {
    uint8_t gdt;   // type 1..13
    void* module;  // procedure binding of a user gradient
    void* procedure;
    double** wavelength_tables;  // eight per-wavelength arrays (two-dimensional, owned)
    double* coefficients;        // coefficient block (owned)
    double* term_tables;         // term tables (owned)
    // The values of the medium that the command language and the configurations name.
    double dth, nrx, nry, sgc, sva, svp, svf, tas, tao, gmz, goz, gwv;
    double gdx, gdy, gdz, gta, gtb, gtc;  // placement of the medium
    int32_t gt;
    int32_t coefficient_count;  // entries of the coefficient block in use (list length)
    int16_t term_counts[2];     // terms of the ska..skc and sla..slc tables
    uint8_t placed;             // 1 when gdx .. gtc place the medium
    uint8_t rotation_kind;      // of `rotation`: 0 identity, 1 about x only, 2 general
    double rotation[9];         // tilt of the medium from gta .. gtc, row by row (lens update)
    char proc_name[24];         // user types 7 and 12: procedure[library] or a command name
};

struct eikonal_record {
    void* module;  // procedure binding
    void* procedure;
    char proc_name[27];
    int32_t count;  // number of `ei` coefficients
    double ei[40];
    uint8_t kind;  // 0 point, 1 point-angle, 2 angle, 3 angle-point
};

struct lens_array_channel {
    double ary_xc, ary_yc, ary_zc, ary_tla, ary_tlb, ary_tlc;
    int32_t on = 0;  // 0 when the channel is off
};

struct lens_array_record {
    int32_t ary_typ;
    double ary_xspac, ary_yspac, ary_yoff;
    int32_t ary_numchn;
    lens_array_channel* channels;  // ary_numchn entries (owned)
    uint8_t ary_dac;
};

struct group_record {
    int32_t member_count;
};

// One vertex of the boundary data of a non-sequential group surface; `surface_ref` is the
// surface the vertex sits on, relative to the surface that holds the data; -1 detached.
struct boundary_vertex {
    double x, y, z;
    int32_t surface_ref;
};

// A face lists up to four 1-based vertex indices, a 0 ending the list (sign ignored).
struct boundary_face {
    int32_t v[4];
};

struct boundary_record {
    int32_t vertex_count;
    int32_t face_count;
    boundary_vertex* vertices;  // owned
    boundary_face* faces;       // owned
};

struct profile_record {
    double pfl, pfm;
};

// Polarization element: four amplitude-phase pairs, then the complex matrix entries.
struct jones_record {
    double jaa, jpa, jab, jpb, jac, jpc, jad, jpd;
    double matrix[4][2];  // (real, imaginary) per entry
};

struct luf_record {
    int32_t luf;
    double sbd, sad;
    double lt[16];
};

struct birefringence_record {
    char name[11];  // name of the extraordinary glass
    int32_t kind;
    int32_t formula;
    double* rne;  // extraordinary index per wavelength (owned)
    double cak, cal, cam;
    double coefficients[6];
    uint8_t bry;
    double axis[3];  // the optic axis cak, cal, cam as a unit vector (lens update)
};

struct coating_record;  // loaded coating (polarization subsystem); shared, never freed here
