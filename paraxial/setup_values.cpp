// The paraxial set-up values and their listing.
#include "paraxial/setup_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/update.h"
#include "paraxial/aberration_sums.h"
#include "paraxial/first_order.h"
#include "paraxial/paraxial_trace.h"
#include "paraxial/system_matrix.h"
#include "runtime/flags.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "runtime/service_tables.h"
#include "messages/condition_listing.h"
#include "messages/paraxial.h"
#include "messages/setup_listing.h"

namespace {

}  // namespace

// One static block carries both the pending conjugate edits in and the computed values out.
// paraxial_setup_values turns an edit into a new thickness through setup_store_thickness, runs the
// lens update and then fills the block from the system matrix; paraxial_setup_listing calls it
// first and prints from the same block. Each successful pass overwrites the values of the one
// before.
setup_value_block setup_values{};
setup_config_services setup_config_service{};

void setup_config_services_empty(std::vector<std::string>& out)
{
    VK_LIST_EMPTY(out, setup_config_service, VK_ENTRY(store_config_item));
}

namespace {

constexpr double tiny = 1e-40;
constexpr double degrees_per_radian = 57.29577951308232;
constexpr int item_thickness = 1106;

enum : int {
    flag_setup_sheet_open = 58,
    flag_beam_sheet_open = 67,
};

}  // namespace

// Does not update the lens itself: a caller that needs values depending on the new thickness must
// run lens_update afterwards, as paraxial_setup_values does. From configuration 2 on,
// surfaces[s].th is not written here.
void setup_store_thickness(int s, double value)
{
    if (lens.cfg >= 2) {
        call_if(setup_config_service.store_config_item, item_thickness, s, lens.cfg, 0, value);
    } else {
        surfaces[s].th = value;
    }
    lens.lens_changed = 1;
}

int paraxial_setup_values()
{
    setup_value_block& v = setup_values;
    // The matrix runs from surface 1 to the last surface before the image, so the object and image
    // distances stay outside it and can be solved for algebraically.
    const int last = lens.imsnbr - 1;
    double A, B, C, D;
    // A failure here returns before the block is touched, so pending edits stay pending for the
    // next call.
    if (const int r = paraxial_system_matrix(1, lens.wav, 1, last, &A, &B, &C, &D); r != 0)
        return r;
    const double n_o = paraxial_index_array[0];
    const double n_i = paraxial_index_array[last];
    // This threshold is much coarser than tiny: a C of 1e-12 counts as afocal for the
    // magnification, yet still passes the tiny tests on C further down.
    v.afocal = std::fabs(C) < 1e-10;
    int result = 0;

    // When both edits are pending this one runs first, and the object distance from the
    // image-distance edit then replaces its result.
    if (v.solve_from_magnification) {
        if (!v.afocal) {
            const double m = v.magnification_target;
            // Solves 1/m = D - C * d0 / n_o for d0. With A = D = 1, B = 0, C = 0.01, both indices
            // 1 and m = -1, this gives d0 = 200. A magnification of zero puts the object at 1e20.
            const double d0 = std::fabs(m) <= tiny ? 1e20 : -((1.0 / m - D) * n_o / C);
            setup_store_thickness(0, d0);
        }
        // Requests the refocus further down, so that the image distance follows the new object
        // distance; this happens for an afocal lens too, whose object distance is left alone.
        v.apply_image_distance = true;
        v.solve_from_magnification = false;
        result = lens_update(nullptr);
    }
    if (v.solve_from_image_distance) {
        const double l = v.image_distance_target;
        const double q = l * C / n_i - A;
        // Inverts the image-distance formula used below. In the same example a target l of 200
        // gives q = 1 and d0 = 200. Without power q is just -A, so the division still works unless
        // A vanishes as well.
        const double d0 = std::fabs(q) <= tiny ? 1e20 : -((B - l * D / n_i) * n_o / q);
        setup_store_thickness(0, d0);
        v.solve_from_image_distance = false;
        result = lens_update(nullptr);
    }

    // Read only after the edits, since they may have moved the object.
    const double d0 = surfaces[0].th;
    v.entrance_beam_radius = lens.ebr;
    v.object_na = lens.nao;
    // Beyond 9.9e7 the object counts as infinitely far and its sine as zero, which makes the
    // cosine factor below 1. An image slope of -0.1 in air then gives an image NA of 0.1 and a
    // working F-number of 5.
    const double x = std::fabs(d0) <= 9.9e7 ? lens.nao / n_o : 0.0;
    const double ua = pass_ua;
    v.image_na = 1.0 - x * x >= 0.0 ? std::fabs(std::sqrt(1.0 - x * x) * n_i * ua) : 0.0;
    v.working_fno = std::fabs(v.image_na) <= tiny ? 1e40 : 1.0 / (2.0 * v.image_na);
    v.image_slope = ua;

    double angle = std::atan2(-lens.obh, lens.entrance_pupil_position + d0) * degrees_per_radian;
    // atan2 returns angles beyond 90 degrees when the pupil lies on the far side of the object.
    // Folding keeps the slope: 10 over -100 gives 174.3, which becomes -5.7.
    if (angle > 90.0) angle -= 180.0;
    if (angle < -90.0) angle += 180.0;
    v.field_angle = angle;
    v.object_height = lens.obh;

    // g is the reciprocal of the magnification for a lens with power. It vanishes when the object
    // is at the front focal point, where magnification and image distance are set to 0 instead of
    // dividing by it.
    const double g = D - C * d0 / n_o;
    if (v.afocal || lens.afo) v.magnification = D * n_o / n_i;
    else v.magnification = std::fabs(g) > tiny ? 1.0 / g : 0.0;
    v.gaussian_image_height = lens.obh * v.magnification;
    v.chief_image_height = pass_yb;

    v.image_distance = std::fabs(g) <= tiny ? 0.0 : (B - d0 * A / n_o) * n_i / g;
    if (v.apply_image_distance) {
        setup_store_thickness(last, v.image_distance);
        v.apply_image_distance = false;
        result = lens_update(nullptr);
    }
    v.object_distance = surfaces[0].th;

    const surface_record& image = surfaces[lens.imsnbr];
    // The thickness of the image surface itself is included, here and in the total track.
    v.last_surface_to_image = image.vertex_z - surfaces[last].vertex_z + image.th;

    double t = 0.0;
    if (std::fabs(C) <= tiny) {
        v.first_principal_offset = v.second_principal_offset = 0.0;
    } else {
        v.first_principal_offset = n_o * (1.0 - D) / C;
        // t stays 0 without power, so the distance from the second principal point to the image
        // then equals the image distance.
        t = (A - 1.0) / C;
        v.second_principal_offset = -t * n_i;
    }
    v.object_to_first_principal = d0 + v.first_principal_offset;
    v.second_principal_to_image = v.image_distance - t * n_i;

    double length = 0.0;
    // Sums vertex positions rather than thicknesses; with a single surface before the image the
    // loop does not run and the length is 0.
    for (int i = 1; i <= lens.imsnbr - 2; i++)
        length += surfaces[i + 1].vertex_z - surfaces[i].vertex_z;
    v.lens_length = length;
    v.total_track =
        d0 + length + (surfaces[lens.imsnbr].vertex_z - surfaces[last].vertex_z) + image.th;

    // a lens without power has no focal length (its listing says afocal)
    v.efl = std::fabs(C) >= tiny && !lens_afocal_now() ? n_i / C : 0.0;
    v.petzval_radius = petzval_radius(0);
    const double n1 = surface_index_at(0, 0);
    const double over_d0 = std::fabs(d0) < tiny ? 1e40 : 1.0 / d0;
    v.lagrange_invariant = lens.marginal_height_1 * lens.obh * n1 * over_d0;
    return result;
}

namespace {

// The mark of the quantity by which the aperture or the field is currently given.
void spec_mark(bool current)
{
    if (current) print_message(msg_2129);
    else print_blanks(1);
}

}  // namespace

int paraxial_setup_listing()
{
    if (const int r = paraxial_setup_values(); r != 0) return r;
    const setup_value_block& v = setup_values;
    const int last = lens.imsnbr - 1;
    char srf[32];
    std::snprintf(srf, sizeof srf, "    Srf %d", last);
    const int L = static_cast<int>(std::strlen(srf));
    double A, B, C, D;
    // The matrix is computed again because paraxial_setup_values keeps its elements local and may
    // have updated the lens after computing them.
    paraxial_system_matrix(1, lens.wav, 1, last, &A, &B, &C, &D);
    const double n_i = paraxial_index_array[last];

    print_message(msg_paraxial_set_up_lens);
    if (lens.wav != 0) print_formatted(" (WAVELENGTH %d)", lens.wav + 1);
    print_newline();
    echo_config_number();
    print_message(msg_setup_values_aperture);

    print_message(msg_entrance_beam_radius);
    spec_mark(lens.apspec == aperture_spec::ebr);
    echo_double(v.entrance_beam_radius);
    print_message(msg_image_slope);
    spec_mark(lens.apspec == aperture_spec::puk);
    echo_double_end(v.image_slope);

    print_message(msg_object_na);
    spec_mark(lens.apspec == aperture_spec::nao);
    echo_double(v.object_na);
    print_message(msg_number_efl_ed);
    const double enpr = std::fabs(lens.entrance_pupil_radius);
    echo_double_end(enpr <= tiny ? 0.0 : v.efl / (2.0 * enpr));

    print_message(msg_image_na);
    spec_mark(lens.apspec == aperture_spec::nap);
    echo_double(v.image_na);
    print_message(msg_working_number);
    spec_mark(lens.apspec == aperture_spec::fno);
    echo_double_end(v.working_fno);

    print_message(msg_setup_values_field);
    print_message(msg_field_angle);
    spec_mark(lens.fldspec == field_spec::ang);
    echo_double(v.field_angle);
    print_message(msg_object_height);
    spec_mark(lens.fldspec == field_spec::obh);
    echo_double_end(v.object_height);

    print_message(msg_gaussian_image_ht);
    spec_mark(lens.fldspec == field_spec::gih);
    echo_double(v.gaussian_image_height);
    print_message(msg_chief_ray_height);
    echo_double_end(v.chief_image_height);

    print_message(msg_conjugates);
    print_message(msg_object_distance);
    echo_double(v.object_distance);
    print_message(msg_srf_1_1st_pp);
    echo_double_end(v.first_principal_offset);

    print_message(msg_setup_values_image_distance);
    echo_double(v.image_distance);
    print_formatted("%s", srf);
    print_message(msg_n2nd_pp);
    // Pads by the length of the surface label so the columns line up: "    Srf 7" has 9 characters
    // and gets 2 blanks, "    Srf 12" has 10 and gets 1.
    print_blanks(11 - L);
    echo_double_end(std::fabs(C) <= tiny ? 0.0 : n_i * (A - 1.0) / C);

    print_message(msg_lens_length);
    echo_double(v.lens_length);
    print_message(msg_total_track);
    echo_double_end(v.total_track);

    print_message(msg_magnification);
    echo_double(v.magnification);
    print_formatted("%s", srf);
    print_message(msg_image);
    print_blanks(13 - L);
    echo_double_end(v.last_surface_to_image);

    print_message(msg_pupils);
    print_message(msg_entrance_pupil_rad);
    echo_double(enpr);
    print_message(msg_entrance_pupil_pos);
    echo_double_end(lens.entrance_pupil_position);

    print_message(msg_exit_pupil_radius);
    echo_double(std::fabs(lens.exit_pupil_radius));
    print_formatted("%s", srf);
    print_message(msg_exit_pup);
    print_blanks(12 - L);
    echo_double_end(lens.exit_pupil_position);

    print_message(msg_lagrange_inv);
    echo_double(v.lagrange_invariant);
    print_message(msg_petzval_radius);
    echo_double_end(v.petzval_radius);

    print_message(msg_effective_focal_len);
    if (lens_afocal_now()) {
        print_text(" ");
        print_message(msg_afocal_word);
        print_newline();
    } else {
        echo_double_end(v.efl);
    }

    paraxial_validity_note();
    // The arrays are kept while either sheet is open. Freeing comes last, after n_i has been read
    // from paraxial_index_array.
    if (!flag_test(flag_setup_sheet_open) && !flag_test(flag_beam_sheet_open))
        paraxial_arrays_free();
    return 0;
}
