// What follows a perturbation of image-quality tolerancing, engine 1, as it follows in the
// change table: the lens update there solves the thickness solves again and brings the
// pick-ups along after every change. Engine 1 takes its changes from the derivatives of one
// traced grid; the data that a solve or pick-up moves are added to an item's change as their
// own derivatives, by the amount the lens update moves them when the item moves (taken on the
// live lens before the grid is traced, by the change table's own perturbation).
#pragma once

#include <vector>

#include "tolerance/iq/diffraction_requests.h"

struct variable_record;

// The data that a solve or pick-up sets (the thicknesses and curvatures the lens update
// moves, and the media that a glass pick-up takes), those that the pick-up links of the set-up
// do not already carry with their source.
struct tol_followed_data {
    std::vector<int> thicknesses;  // surfaces with a thickness solve or pick-up
    std::vector<int> curvatures;   // surfaces with a curvature pick-up
    std::vector<int> media;        // surfaces whose medium is a pick-up (glpksn)
    bool empty() const { return thicknesses.empty() && curvatures.empty() && media.empty(); }
};
// After tol_iq_setup (which links the pick-ups that are one surface met twice).
tol_followed_data tol_followed_data_of_lens();

// The followers of the row of item code `code` on surface or user item `row` (run_code the
// requested code or group, marks the element marks) whose lens item moves by `step` on
// surface `surface`: the data that move with it, each by its step. Lateral decentres and
// tilts move no datum of the paraxial pass, and none follows them.
std::vector<tol_follower> tol_item_followers(const tol_followed_data& d, int code, int row,
                                             int run_code, const int* marks, int item, int surface,
                                             double step);
// The followers of compensator v when it moves by its derivative step `step`; *held set when a
// solve or pick-up holds the variable's own datum (it then does not move at all).
std::vector<tol_follower> tol_variable_followers(const tol_followed_data& d,
                                                 const variable_record& v, double step, bool* held);
