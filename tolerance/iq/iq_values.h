// What the image-quality tolerancing shares with the diffraction operands that it drives: the
// derivative step rule and the surface-slot count of its cache rows.
#pragma once

#include "tolerance/data/default_block.h"  // deriv_step

// S: the larger of the image surface number + 1 and the tolerancing's own surface count, set
// by the engines before they build their cache table; rows hold 25 S tolerance slots.
extern int tol_surface_slot_count;
