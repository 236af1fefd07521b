// The text listings of the tolerance data: the surface tolerances with the defaults the runs
// will use, the element tolerances of the elements in air, and the user tolerance items.
#pragma once

struct tolerance_record;

// The range of a listing from its arguments (all-surfaces flag, first, last): 1..imsnbr, or
// first..last with 0 meaning 1 (both 0: the image surface alone) and last at least first.
void tol_listing_range(int* first, int* last);
// The marker of a default fringe count (field spt or irt of record r of surface s): '*' for
// size class 2, '#' for class 3, 0 for none.
char tol_fringe_marker(int s, const tolerance_record& r, int f);
// The angle-unit note of the listings and sheets.
void print_angle_unit_note();

int tol_surface_list();  // handler slot 366
int tol_element_list();  // handler slot 368
int tol_item_list();     // handler slot 384
