// The paraxial trace: the marginal and the chief ray followed through the lens as the lens
// update left it, at any wavelength, with the aberration sums, the ray-data listing rows and
// the optimiser's paraxial operand values. One static work state; not re-entrant.
#pragma once
#include <cstdint>

struct surface_record;

// The fifth-order coefficients 1..12 are held at index 0..11.
constexpr int fifth_order_terms = 12;

// Contributions of the current surface and running sums of the aberration sums.
struct aberration_sum_block {
    double pac = 0, plc = 0, sac = 0, slc = 0;
    double sum_pac = 0, sum_plc = 0, sum_sac = 0, sum_slc = 0;
    double disp1_prev = 0, disp2_prev = 0;  // dispersions of the medium in front
    double sa = 0, cma = 0, ast = 0, ptz = 0, dis = 0, psa = 0, pcm = 0, pas = 0, pds = 0;
    double sum_sa = 0, sum_cma = 0, sum_ast = 0, sum_ptz = 0, sum_dis = 0;
    double sum_psa = 0, sum_pcm = 0, sum_pas = 0, sum_pds = 0;
    double sigma[fifth_order_terms] = {}, sum_sigma[fifth_order_terms] = {};
    double intrinsic[fifth_order_terms] = {}, extrinsic[fifth_order_terms] = {};
    double sum_intrinsic[fifth_order_terms] = {}, sum_extrinsic[fifth_order_terms] = {};
    double aux = 0, sum_aux = 0;
    double sa7 = 0, sum_sa7 = 0;
};

struct paraxial_state_record {
    uint8_t listing = 0;       // 1 while a listing prints rows
    uint8_t operand_mode = 0;  // 1 while paraxial operand components are evaluated
    int32_t level = 0;       // 0 rays, 1 ray data, 2 chromatic, 3 Seidel, 4 pupil, 5..7 fifth order
    int32_t wavelength = 0;  // 0-based row of the wavelength table
    int32_t first_listed = 0, last_listed = 0;
    int32_t operand_offset = 0;  // wavelength * Max_surfaces
    int32_t surface = 0;

    // Marginal ray: height, slope arriving, slope leaving, incidence and refracted value.
    double y = 0, u = 0, u_out = 0, i = 0, i_out = 0;
    // Chief ray.
    double ybar = 0, ubar = 0, ubar_out = 0, ibar = 0, ibar_out = 0;

    double n_before = 1, n_after = 1, n_ratio = 1, n_ratio_m1 = 0, n_diff = 0;
    int32_t dir_sign = 1, image_sign = 1;
    double curvature = 0;
    double lagrange = 0, pupil_height = 0;
    double aperture_factor = 1.0, field_factor = 1.0;
    double aberration_scale = -1.0, pupil_scale = -1.0, chromatic_scale = -2.0;

    // Gradient medium of the last transfer: 0 none, 1 radial (a, g), 2 axial (b, c, t).
    int32_t gradient_state = 0;
    double grad_a = 0, grad_g = 0, grad_b = 0, grad_c = 0, grad_t = 0;

    // Contributions of the current surface and running sums, cleared at the start.
    aberration_sum_block sums;
};

extern paraxial_state_record paraxial_state;

// Sets the listed range; listing 1 runs one trace at the current wavelength (the caller set
// `level`), listing 0 serves the optimiser's paraxial components at the evaluation cursor.
void paraxial_trace_run(uint8_t listing, uint8_t section, int first, int last);
// The trace on the state already set; section 1 is the x section.
void paraxial_trace(uint8_t section);
void list_paraxial_ray_row();
int paraxial_row_selected();
void paraxial_eval_operands();

// Index of the medium after surface s at wavelength row w (1.0 when the surface has none).
double surface_index_at(int s, int w);
// The power that a rotationally symmetric diffractive surface (even radial or radial Zernike
// phase with at least two coefficients) or a hologram adds at wavelength row w; false, with
// the power 0, for any other surface.
bool diffractive_surface_power(const surface_record& s, int w, double* power);
// Entrance pupil position in the section: the lens's own for y, for the x section the point
// where the x chief ray crosses the axis (0 with no object distance, 1e20 for a parallel ray).
double section_entrance_pupil(uint8_t section);
// Curvature of surface s in the section (1: x section takes cvx on toric surfaces).
double section_curvature(int s, uint8_t section);
// The surface a skip chain starting at s leads to (s itself without a link).
int follow_skip_links(int s);
// Count of the reflecting surfaces from 1 to imsnbr - 1 along the skip links, modulo 2.
int reflection_parity();
