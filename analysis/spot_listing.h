// Text listings of the current spot diagram: its rays in one of five forms, and its summary
// repeated without a new trace.
#pragma once

// Forms of the listing.
enum : int {
    spot_list_centroid = 0,      // image intercepts about the spot centroid
    spot_list_reference = 1,     // image intercepts about the reference ray
    spot_list_wavefront = 2,     // the wavefront and its path difference about a reference point
    spot_list_last_surface = 3,  // the rays at the last surface and their optical paths
    spot_list_intensity = 4,     // intensities and image-plane coordinates
};

// Arguments: form, reference choice of form 2 (-2 the given point, else the best point plus
// offsets), first and last ray number (1-based over the whole table), y and x offsets, focus
// shift. 0 or the failure of ensure_spot_diagram.
int spot_listing_cmd();
// The rows of one wavelength's block [block_start, block_end): ray i is listed when
// first - 1 <= i <= last - 1. 0, or the stop of the abort key, polled as the rows go.
int print_spot_rows(int form, int first, int last, int block_start, int block_end, double dy,
                    double dx, double dz);
// The summary of the spot command. 0 or the failure of ensure_spot_diagram.
int spot_summary_cmd();
