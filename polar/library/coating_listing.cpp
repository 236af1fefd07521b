/*
 * Prints a coating as text through the message and echo routines, reading the records without
 * changing them. print_coating_layers writes one record: its general data first, then a numbered
 * line per layer. print_coating_definition hands it the surface's record and follows with the
 * layer uniformity, which hangs on the surface and not on the coating, so either part can appear
 * without the other. The note about a changed coating comes last.
 */
#include "polar/library/coating_listing.h"

#include <cmath>

#include "lens/command_echo.h"
#include "lens/lens_data.h"
#include "lens/surface_extras.h"
#include "lens/surface_record.h"
#include "polar/trace/coating_record.h"
#include "polar/trace/layer_uniformity.h"
#include "runtime/messages.h"
#include "runtime/text_output.h"
#include "messages/lens_entry_2.h"
#include "messages/polarization.h"

void print_coating_layers(const coating_record& record)
{
    const coating_record* c = &record;
    {
        print_message(msg_2772);
        echo_double(c->reference_wavelength);
        print_message(msg_micrometres);
        print_newline();
        // Indexed directly by the numeric thickness convention, so the order must follow its
        // values 0 to 3. A value outside that range prints as quarter waves instead of reading
        // past the table.
        static const int conventions[] = {-2774, -2802, -2775, -2815};
        print_message(msg_thickness);
        const int t = c->thickness_convention;
        print_message(t >= 0 && t <= 3 ? conventions[t] : msg_quarter_waves_polarization);
        print_newline();
        print_message(msg_layer_order);
        print_message(c->layer_order == layer_order::substrate_to_incidence
                          ? msg_substrate_incidence_side
                          : msg_incidence_side_substrate);
        print_newline();
        print_message(msg_layers_number_thickness_material_index);
        int n = 0;
        for (const coating_layer& l : c->layers) {
            print_formatted(" %3d", ++n);
            print_blanks(2);
            echo_double(l.thickness);
            print_blanks(3);
            if (l.kind == coating_layer_kind::fixed_index) {
                // A layer without data prints as index 1 and k 0, the same defaults that
                // start_tables uses.
                echo_double(l.data_n.empty() ? 1.0 : l.data_n[0]);
                print_blanks(4);
                echo_double(l.data_k.empty() ? 0.0 : l.data_k[0]);
            } else {
                print_padded(l.material, 11, 0);
            }
            print_newline();
        }
    }
}

void print_coating_definition(int s)
{
    if (!surface_index_valid(s)) return;
    const surface_record& sr = surfaces[s];
    if (sr.coating) print_coating_layers(*sr.coating);
    if (const luf_record* u = sr.luf_record) {
        switch (u->luf) {
        case layer_uniformity_kind::point_source:
        case layer_uniformity_kind::second_source:
            print_message(u->luf == layer_uniformity_kind::point_source
                              ? msg_layer_uniformity_point_source
                              : msg_layer_uniformity_second_source_model);
            print_message(msg_source_height);
            echo_double(u->sbd);
            print_message(msg_source_distance_from_axis);
            echo_double(u->sad);
            print_newline();
            break;
        case layer_uniformity_kind::polynomial: {
            print_message(msg_layer_uniformity_polynomial);
            // Trailing coefficients smaller than 1e-40 are left off, but lt[0] is printed even
            // when zero. If lt[5] is the last nonzero one, last is 5 and the lines end after i = 3
            // and i = 5.
            int last = 15;
            while (last > 0 && std::fabs(u->lt[last]) < 1e-40) --last;
            for (int i = 0; i <= last; ++i) {
                print_message(msg_lt, i);
                echo_double(u->lt[i]);
                if (i % 4 == 3 || i == last) print_newline();
            }
            break;
        }
        default: break;
        }
    }
    if (sr.coating && sr.coating->modified) print_message(msg_changed_since_was_loaded);
}
