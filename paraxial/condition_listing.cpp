// The listing of one block of the lens-wide conditions: the drawing conditions, the
// image-evaluation and polarization parameters, the optimisation and spot-diagram conditions,
// the general operating conditions, the lens notes, the default tolerances and the
// configuration weights. The image-evaluation, polarization and tolerance records are made
// with their defaults when the lens has none yet.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lens/command_echo.h"
#include "lens/condition_records.h"
#include "lens/lens_data.h"
#include "numeric/memory.h"
#include "paraxial/lens_listing.h"
#include "runtime/column_number.h"
#include "runtime/definitions.h"
#include "runtime/dispatch.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/service_tables.h"
#include "runtime/text_output.h"
#include "runtime/value_integer.h"
#include "runtime/result_codes.h"
#include "messages/condition_listing.h"
#include "messages/runtime_tables.h"
#include "messages/special_listing.h"

namespace {

// Preference index given to preference_flag by fan_value and tolerance_value; it decides whether
// an exact zero appears as a number or as dashes.
constexpr int pref_print_zero = 65;
// Labels of the polarization ellipse ratio and angle.

// Block labels, as the command's list of blocks names them.
const char* const block_labels[] = {"DRAWING",   "EVALUATION", "POLARIZATION", "OPTIMIZATION",
                                    "SPOT",      "NONE",       "GENERAL",      "NOTES",
                                    "TOLERANCE", "WEIGHTS"};

// Any non-zero value counts as yes, so a switch stored as 2 or -1 prints the same word as 1.
void yes_no(int value) { print_message(value ? msg_yes : msg_no); }

// Leaves the output line open, so a caller can put a second pair beside it and must end the line
// itself.
void labelled_int(int message, int value)
{
    print_message(message);
    print_int(value);
}

void labelled_double(int message, double value)
{
    print_message(message);
    echo_double(value);
}

// A fan value: "     --   " for 0 unless "Print_zero" is on; recorded in the ring either way.
void fan_value(double v)
{
    // The comparison is exact: 0.000001 is not zero and prints as 0.00000, while a true zero
    // becomes dashes. Both forms take ten columns, which keeps the fan table aligned.
    if (v == 0.0 && !preference_flag(pref_print_zero)) print_text("     --   ");
    else print_formatted("%10.5f", v);
    outbuf_record(v);
}

// Prints mostly two labelled values to a line. The caller must have checked that the record
// exists; the fan array inside it may still be missing and is tested before the table starts.
void drawing_block(const drawing_conditions_record& d)
{
    labelled_double(msg_drawing_distance, d.dlid);
    labelled_double(msg_field_distance, d.dlfd);
    print_newline();
    labelled_int(msg_horizontal_angle_condition_listing, d.dlha);
    labelled_int(msg_vertical_angle_condition_listing, d.dlva);
    print_newline();
    labelled_int(msg_first_surface_condition_listing, d.dlfs);
    labelled_int(msg_last_surface_condition_listing, d.dlls);
    print_newline();
    labelled_double(msg_x_shift, d.dlxs);
    print_message(msg_y_shift);
    // The end form finishes the line here, so no print_newline stands between this value and the
    // aperture label.
    echo_double_end(d.dlys);
    print_message(msg_apertures);
    // Codes 1, 2 and 3 have their own words; 0 and any unknown code fall through to the "none"
    // message. The ray and curve choices below work the same way.
    print_message(d.dlap == 1   ? msg_clear
                  : d.dlap == 2 ? msg_edge
                  : d.dlap == 3 ? msg_both
                                : msg_condition_listing_none);
    print_message(msg_condition_listing_rays);
    print_message(d.dlrs == 1   ? msg_fans
                  : d.dlrs == 2 ? msg_spots
                  : d.dlrs == 3 ? msg_trace
                                : msg_none_2);
    print_newline();
    labelled_int(msg_ray_interval, d.dlri);
    labelled_int(msg_surface_points, d.dlsp);
    print_newline();
    labelled_int(msg_number_fans, d.dlnf);
    print_message(msg_curves);
    print_message(d.dlcv == 1 ? msg_condition_listing_full : d.dlcv == 2 ? msg_half : msg_none_3);
    print_newline();
    print_message(msg_autoscale);
    yes_no(d.dlas);
    print_message(msg_hidden_removal);
    yes_no(d.dlhr);
    print_newline();
    labelled_int(msg_colour_red, d.dlsr);
    labelled_int(msg_colour_green, d.dlsg);
    print_newline();
    labelled_int(msg_colour_blue, d.dlsb);
    print_message(msg_paper_position);
    print_formatted("%6d", d.dlpp);
    print_newline();
    // Without fans, or without an array for them, the block ends here and not even the table
    // heading is printed.
    if (d.dlnf <= 0 || !d.fans) return;
    print_message(msg_fan_field_field_rays);
    // The requested count and the allocated length are separate fields, so the smaller one bounds
    // the loop. With dlnf 12 and 10 allocated, ten rows are printed and nothing is read past the
    // array.
    const int fans = std::min(d.dlnf, d.fans_allocated);
    for (int i = 0; i < fans; i++) {
        const drawing_ray_fan& f = d.fans[i];
        print_blanks(2);
        // The layout follows the total count, not the row number, so a table keeps one layout
        // throughout. Row 7 prints as "  7 " among 99 fans and as "   7" among 100; both are four
        // columns wide.
        if (d.dlnf >= 100) print_formatted(" %3d", i + 1);
        else print_formatted("%3d ", i + 1);
        print_blanks(1);
        fan_value(f.dlfp);
        print_blanks(1);
        fan_value(f.dlxf);
        print_blanks(1);
        print_int(f.dlnr);
        print_blanks(1);
        fan_value(f.dlmn);
        print_blanks(1);
        fan_value(f.dlmx);
        print_blanks(1);
        fan_value(f.dlos);
        print_blanks(2);
        print_text(f.dlyf ? "Y" : "X");
        print_blanks(1);
        // Here each row chooses by its own value: 5 gives "  5 " and 120 gives " 120". Both are
        // four columns, so the next number starts at the same place.
        if (f.dlwn < 100) print_formatted("%3d ", f.dlwn);
        else print_formatted(" %3d", f.dlwn);
        // Last column of the row, so the differing widths, three columns below 100 and four from
        // there on, shift nothing after it.
        if (f.dlcf < 100) print_formatted("%3d", f.dlcf);
        else print_formatted(" %3d", f.dlcf);
        print_newline();
    }
}

// Turns the lens unit, held as millimetres per unit, into a short name: 25.4 prints as "in" and 10
// as "cm". A factor that matches no known unit is printed as a number.
void unit_text()
{
    const double u = lens.uni;
    const struct {
        double mm;
        const char* name;
    } units[] = {{1.0, "mm"}, {10.0, "cm"}, {25.4, "in"}, {0.001, "mu"}};
    // The tolerance is far below the spacing of doubles near these values, so this amounts to an
    // exact match; 25.4001 is not taken for inches. A match prints the name and leaves the
    // function at once.
    for (const auto& k : units)
        if (std::fabs(u - k.mm) <= 1e-40) return print_formatted("\\10%s", k.name);
    if (std::fabs(u - 1000.0) <= 1e-40) return print_formatted("\\11%c", 'm');
    echo_double(u);
}

// Reads the lens directly instead of a separate record, so unlike most other blocks it has no "no
// data" case.
void general_block()
{
    echo_config_number();
    labelled_int(msg_image_surface_condition_listing, lens.imsnbr);
    labelled_int(msg_aperture_stop, lens.ast);
    print_newline();
    print_message(msg_focal_mode);
    print_message(lens.afo ? msg_afocal_word : msg_focal);
    labelled_int(msg_reference_surface, lens.rfs);
    print_newline();
    print_message(msg_afocal_output);
    print_message(lens.amo == 0 ? msg_none_4 : lens.amo == 1 ? msg_angles : msg_unconv);
    print_message(msg_aperture_check);
    // The first test wins: grck matters only while apck is non-zero. apck 0 with grck 1 prints
    // off, apck 1 with grck 0 prints the no-GRIN text, and both non-zero print on.
    print_message(lens.apck == 0   ? msg_condition_listing_off
                  : lens.grck == 0 ? msg_no_grin
                                   : msg_condition_listing_on);
    print_newline();
    labelled_int(msg_ray_fan_number, lens.fanr);
    print_message(msg_designer);
    char designer[12];
    // The precision stops the copy after ten characters, so a name field filled to its end needs
    // no terminator. The 12-byte buffer holds those ten and the closing null, and the next line
    // sets the name flush right.
    std::snprintf(designer, sizeof designer, "%.10s", lens.designer_name);
    print_formatted("%10s\n", designer);
    print_message(msg_lens_units);
    unit_text();
    print_message(msg_version, "VESK");
    print_formatted("%4s", program_version_text());
    print_newline();
    print_message(msg_wavefront_sphere);
    print_message(lens.wrsp == 0 ? msg_infinite : lens.wrsp == 2 ? msg_lst_sqr : msg_default);
    print_message(msg_opd_waves);
    yes_no(lens.opdw);
    print_newline();
    labelled_int(msg_callback, lens.callback);
    print_message(msg_print_group_members);
    yes_no(lens.gprt);
    print_newline();
    print_message(msg_solves_configs);
    yes_no(lens.cslv);
    print_blanks(1);
    print_message(msg_zernike_order_from);
    print_text(lens.zrxr ? "X" : "Y");
    print_newline();
    print_message(msg_ray_aiming);
    // Indexed directly by raim, so the entries must stay in the order of its codes 0 to 5. The
    // range test on the next line keeps other values from reading outside the table; they print
    // the stop message.
    static const int aims[] = {-1836, -1837, -1838, -1839, -1840, -1841};
    print_message(lens.raim >= 0 && lens.raim <= 5 ? aims[lens.raim] : msg_stop);
    print_message(msg_aberration_angle);
    print_real(lens.xaba);
    print_newline();
    print_message(msg_sasd);
    print_real(lens.sasd);
    print_message(msg_exit_pupil_from_y);
    print_message(lens.epxy ? msg_yes_2 : msg_no_2);
    print_newline();
    print_message(msg_height_normalised);
    yes_no(lens.htnu);
    labelled_int(msg_global_reference, lens.gcs);
    print_newline();
    print_message(msg_symmetry);
    print_message(lens.syms == 1   ? msg_condition_listing_symmetric
                  : lens.syms == 2 ? msg_condition_listing_asymmetric
                                   : msg_automatic);
    print_message(msg_evaluation_area);
    print_message(lens.evza == 1 ? msg_real : msg_virtual);
    print_newline();
    // The spot-diagram switches read off while the lens has no spot-diagram record.
    const spot_setup_block* spot = lens.spot_setup_record;
    print_message(msg_spot_intensity);
    yes_no(spot ? spot->sdis : 0);
    print_blanks(1);
    print_message(msg_defocus);
    yes_no(spot ? spot->sdde : 0);
    print_newline();
    print_message(msg_temperature);
    print_real(lens.tem);
    print_message(msg_pressure);
    print_real(lens.pre);
    print_newline();
}

// The length is bounded by the size of the line, because a completely filled line may have no
// terminator. A line holding only blanks still counts as a note.
bool notes_present()
{
    for (const auto& line : lens.system_notes)
        if (strnlen(line, sizeof line) > 0) return true;
    return false;
}

void notes_block()
{
    // The number printed is the slot, not a running count: with only slots 1 and 4 filled, the
    // list shows "1:" and "4:". Empty slots are passed over without a blank line.
    for (int i = 0; i < 10; i++) {
        const char* line = lens.system_notes[i];
        const int n = static_cast<int>(strnlen(line, sizeof lens.system_notes[i]));
        // The precision n limits the read to the length just measured, so a line without a
        // terminator is printed correctly.
        if (n > 0) print_formatted("%d: %.*s\n", i + 1, n, line);
    }
}

// "label value" and "label value" with the end of the line.
void labelled_end(int message, double value)
{
    print_message(message);
    echo_double_end(value);
}

void labelled_yes_no(int message, int value)
{
    print_message(message);
    yes_no(value);
}

// Within a pair, labelled_double leaves the line open and labelled_end closes it. Swapping the two
// calls would break the two-column layout; the background value takes a line of its own.
void image_evaluation_block(const image_eval_params_record& p)
{
    labelled_double(msg_spot_sigma, p.pcsg);
    labelled_end(msg_intensity_area, p.pcia);
    labelled_double(msg_x_size, p.pcxs);
    labelled_end(msg_y_size, p.pcys);
    labelled_double(msg_x_grid, p.pcgx);
    labelled_end(msg_y_grid, p.pcgy);
    print_message(msg_condition_listing_image_points);
    print_formatted("%4d", p.pcip);
    labelled_int(msg_number_bins, p.pcnb);
    print_newline();
    labelled_double(msg_band_width, p.pcbw);
    labelled_end(msg_band_position, p.pcbp);
    labelled_double(msg_minimum_special_listing, p.pcmi);
    labelled_end(msg_spacing, p.pcsp);
    labelled_end(msg_background, p.pcbg);
    print_message(msg_condition_listing_energy);
    print_message(p.pcen ? msg_encircled : msg_ensquared);
    labelled_yes_no(msg_image_surface_special_listing, p.pcis);
    print_newline();
}

// Expects a record that already exists; list_operating_conditions makes one with defaults first,
// so a lens without polarization data lists those defaults.
void polarization_block(const polarization_params_record& p)
{
    labelled_yes_no(msg_retardance, p.pzrt);
    labelled_end(msg_depolarization, p.pzdp);
    labelled_double(msg_ellipse_ratio, p.pzer);
    labelled_end(msg_ellipse_angle, p.pzea);
    print_message(msg_handedness);
    print_message(p.pzlh ? msg_left : msg_right);
    labelled_yes_no(msg_matrix_form, p.pzmf);
    print_newline();
    labelled_yes_no(msg_internal_trans, p.pzit);
    labelled_yes_no(msg_diattenuation, p.pzdi);
    print_newline();
}

// Shows the stored record only. No defaults are made for this block, and the caller prints the
// no-data message when the record is missing.
void optimisation_block(const opt_conditions_record& o)
{
    labelled_double(msg_derivative_factor, o.opdf);
    labelled_end(msg_derivative_step, o.opds);
    labelled_double(msg_damping_minimum, o.opdm);
    labelled_end(msg_damping_initial, o.opdi);
    labelled_double(msg_band_width_special_listing, o.opbw);
    labelled_end(msg_step_limit, o.opst);
    labelled_yes_no(msg_variables_order, o.opvi);
    labelled_double(msg_convergence, o.opct);
    print_newline();
    labelled_yes_no(msg_auto_control, o.opac);
    labelled_yes_no(msg_zero_weights, o.opzw);
    print_newline();
    labelled_yes_no(msg_variable_damping, o.opvd);
    labelled_yes_no(msg_image_rays, o.opir);
    print_newline();
    print_message(msg_solve_step);
    print_message(o.opss ? msg_multiple : msg_single);
    print_newline();
    labelled_double(msg_annealing_rate, o.opar);
    labelled_end(msg_annealing_temp, o.opat);
    // The conditions record keeps no names for these four; their columns stay blank.
    for (const int m :
         {msg_merit_function, msg_constraints, msg_bounds, msg_callback_special_listing}) {
        print_message(m);
        print_formatted(" %10s\n", "");
    }
    labelled_double(msg_min_air, o.omna);
    labelled_end(msg_max_air, o.omxa);
    labelled_double(msg_min_glass, o.omng);
    labelled_end(msg_max_glass, o.omxg);
}

void spot_block(const spot_setup_block& p)
{
    labelled_double(msg_aperture_divisions_special_listing, p.sdad);
    print_message(msg_condition_listing_aperture);
    print_message(p.sdaz == 1 ? msg_zones : p.sdaz == 2 ? msg_condition_listing_grid : msg_auto);
    print_newline();
    // The aperture code changes only the labels. The same two fields are printed either way, named
    // as grid sizes for code 2 and as Gaussian values for the rest.
    labelled_double(p.sdaz == 2 ? msg_grid_x : msg_gauss_x, p.sdgx);
    labelled_end(p.sdaz == 2 ? msg_grid_y : msg_gauss_y, p.sdgy);
    labelled_yes_no(msg_polar_coordinates, p.sdpc);
    labelled_end(msg_maximum_size, p.sdms);
    labelled_yes_no(msg_spot_intensity, p.sdis);
    labelled_end(msg_through_focus, p.sdtf);
    labelled_yes_no(msg_defocus, p.sdde);
    print_blanks(1);
    labelled_yes_no(msg_sampled_aperture, p.sdsa);
    print_newline();
}

// A tolerance limit in 7 columns, "   --  " for 0 unless "Print_zero" is on; recorded in
// the ring either way.
void tolerance_value(double v, int decimals)
{
    print_blanks(3);
    // The dashes fill seven columns like the number they replace, so the distribution word after
    // the limits stays in line.
    if (v == 0.0 && !preference_flag(pref_print_zero)) print_text("   --  ");
    else print_column_number(v, 7, decimals, 1);
    outbuf_record(v);
}

// Draws on two sources: the tilt switch and tilt unit come from the lens, the threshold and the
// rows from the defaults record. A changed tilt unit therefore alters the word and the decimals,
// while the stored limits are printed unconverted.
void tolerance_block(const tol_default_block_record& t)
{
    labelled_yes_no(msg_tilts_about_x_y, lens.txyc);
    print_newline();
    print_message(msg_tilt_units);
    print_message(lens.ttun == 1   ? msg_radians
                  : lens.ttun == 2 ? msg_minutes
                  : lens.ttun == 3 ? msg_seconds
                                   : msg_degrees);
    print_newline();
    print_message(msg_condition_listing_threshold);
    print_real(t.toth);
    print_newline();
    print_message(msg_limit_1_limit_2);
    // Rows 2 and 3 take 2 decimals; rows 10 and 12 (angles) 2 in minutes and seconds.
    const int angle_decimals = lens.ttun == 2 || lens.ttun == 3 ? 2 : 4;
    for (int row = 0; row < tol_default_row::count; row++) {
        const tol_default_row_values& r = t.rows[row];
        // The row labels are consecutive messages numbered downwards from the radius label, so row
        // 3 uses that number minus 3. Inserting or reordering rows requires the message numbers to
        // follow the same order.
        print_message(msg_condition_listing_radius - row);
        int decimals = 4;
        // The index starts at 0, so 1 and 2 are the second and third rows, and 9 and 11 the tenth
        // and twelfth.
        if (row == 1 || row == 2) decimals = 2;
        else if (row == 9 || row == 11) decimals = angle_decimals;
        for (const double v : r.limits) tolerance_value(v, decimals);
        print_message(r.distribution == 1   ? msg_condition_listing_gaussian
                      : r.distribution == 2 ? msg_end_point
                                            : msg_condition_listing_uniform);
        print_newline();
    }
}

void weights_block()
{
    print_message(msg_cfg_weight_state);
    // The configuration limit and the number of stored weights can differ; taking the smaller
    // keeps the index inside the weight array. With neither above zero, only the heading appears.
    const int n = std::min(lens.maxcfg, lens.config_weight_count);
    for (int k = 1; k <= n; k++) {
        // The width depends on the total n, not on k, and each form fills four columns:
        // configuration 7 is "  7 " of 50, "   7" of 500 and "   7" of 5000.
        if (n < 100) print_formatted(" %2d ", k);
        else if (n < 1000) print_formatted(" %3d", k);
        else print_formatted("%4d", k);
        print_blanks(2);
        const config_weight_row& row = lens.config_weights[k - 1];
        print_real(row.cfwt);
        print_blanks(2);
        print_message(row.cfac ? msg_condition_listing_active : msg_inactive);
        print_newline();
    }
}

// A record made on demand: zeroed, then filled by its owner's defaults. False when memory
// is short (nothing is made).
template <class Record>
bool make_record(Record*& record, void (*defaults)(Record*))
{
    // An existing record is kept untouched, so listing a block does not reset values already set.
    if (record) return true;
    auto* made = static_cast<Record*>(mem_alloc_array(1, static_cast<int>(sizeof(Record))));
    if (!made) return false;
    // Zeroing comes before the defaults so that a field they leave alone reads as zero instead of
    // leftover memory.
    std::memset(static_cast<void*>(made), 0, sizeof(Record));
    call_if(defaults, made);
    // Stored in the lens only once filled. A failed allocation leaves the pointer null, so a later
    // listing can try again; after success the record stays with the lens, which means that
    // listing can change lens data.
    record = made;
    return true;
}

}  // namespace

// Returns 0 when the block was listed or had no data, and a message code for a bad block number or
// lack of memory. A memory failure comes after the heading is already out.
int list_operating_conditions()
{
    // Stays -1 when the argument is missing or not given, so that case ends in the same range
    // error as a wrong number.
    int block = -1;
    if (dispatcher.arg_list && dispatcher.arg_count > 0 && dispatcher.arg_list[0] &&
        dispatcher.arg_list[0]->given > 0) {
        const value_record& v = *dispatcher.arg_list[0];
        block = value_integer(v);
    }
    // Must come before the heading, because block indexes the ten labels directly: 9 is the last
    // valid entry and 10 is refused.
    if (block < 0 || block > 9) {
        return fail(msg_block_range);
    }
    print_message(msg_conditions);
    print_formatted("%s\n", block_labels[block]);
    switch (block) {
    case 0:
        if (!lens.drawing_conditions) print_message(msg_no_data);
        else drawing_block(*lens.drawing_conditions);
        return 0;
    // Block 5 is "NONE": the heading is printed and nothing follows.
    case 5: return 0;
    case 6: general_block(); return 0;
    case 7:
        if (notes_present()) notes_block();
        else print_message(msg_no_data);
        return 0;
    case 1:
        if (!make_record(lens.image_eval_params, listing_service.image_eval_defaults))
            return msg_no_memory;
        image_evaluation_block(*lens.image_eval_params);
        return 0;
    case 2:
        if (!make_record(lens.polarization_params, listing_service.polarization_defaults))
            return msg_no_memory;
        polarization_block(*lens.polarization_params);
        return 0;
    case 3:
        if (!lens.opt_conditions) print_message(msg_no_data);
        else optimisation_block(*lens.opt_conditions);
        return 0;
    case 4:
        if (!lens.spot_setup_record) print_message(msg_no_data);
        else spot_block(*lens.spot_setup_record);
        return 0;
    case 8:
        if (!make_record(lens.tol_default_block, listing_service.tol_defaults))
            return msg_no_memory;
        tolerance_block(*lens.tol_default_block);
        return 0;
    // After the range check and the nine cases above, only block 9, the configuration weights, can
    // arrive here.
    default:
        if (!lens.config_weights) print_message(msg_no_data);
        else weights_block();
        return 0;
    }
}
