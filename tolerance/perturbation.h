// The perturbation of one toleranced item on the live lens, side by side: begin saves what
// will change and inserts what the item needs (coordinate surfaces, guards, temporary
// records), side moves the datum to the tolerance side (+1) or the opposite side (-1), each
// computed from the saved values, and end puts every saved value back, removes what was
// inserted and updates the lens. Every change goes through one undo log, undone in reverse
// order, so that the lens is restored exactly whatever the item did. The change-table run,
// the Monte Carlo trials and the image-quality engines all perturb through it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct decenter_record;
struct asphere_record;

// What begin gives besides 0 and a negative message number.
constexpr int tol_not_perturbed = 1;  // zero tolerance, or the item takes no part

struct tol_undo_step {
    void* address;  // a field of the lens, or null for an inserted surface
    int size;       // bytes saved; 0 for an inserted surface
    int surface;    // the inserted surface's number
    unsigned char old[8];
};

struct tol_perturbation {
    int code = 0, index = 0;  // item code 1..26; surface, or user tolerance item index
    double t = 0.0;           // the tolerance as signed (degrees for tilts); side scales it
    int present = 1;          // what the entry's present byte takes
    // Set by begin for side: the surface carrying the change and the values it starts from.
    int target = 0, second = 0, third = 0;
    double base[4] = {};
    double radius = 0.0, sign = 1.0;
    int axis = 0;
    std::vector<double> indices;  // codes 8, 9: the medium's own indices
    std::vector<tol_undo_step> undo;
    std::vector<std::unique_ptr<decenter_record>> coordinates;  // temporary records
    std::unique_ptr<asphere_record> asphere;                    // temporary record of code 3
};

// Prepares item (code, index); run_code is the run's item argument (codes 5 and 6 read it)
// and marks the element marks of surfaces 0..imsnbr (codes 15 to 20). 0 ready;
// tol_not_perturbed with nothing changed; -9998 with message -3598 when the lens cannot take
// the surfaces the item inserts, and -10 without memory, both with nothing changed.
int tol_perturbation_begin(tol_perturbation& p, int code, int index, const int* marks,
                           int run_code);
// Moves the item to side +1 (by +t) or -1 (by -t); the lens update is the caller's.
void tol_perturbation_side(tol_perturbation& p, int side);
// Updates the perturbed lens: the lens update, and the frames that the return coordinates of
// the inserted surfaces take their values from. The update's result.
int tol_perturbation_update(const tol_perturbation& p);
// Undoes everything begin and side did and updates the lens: the update's result.
int tol_perturbation_end(tol_perturbation& p);
// The same without the update, for callers that treat several items before one update (the
// lens is marked changed; frames of inserted coordinate surfaces need the update's global
// coordinates again).
void tol_perturbation_undo(tol_perturbation& p);

// The surfaces item (code, index) inserts, counted against Max_surfaces before it changes
// anything.
int tol_perturbation_insertions(int code, int index, const int* marks);

// The test diameter of a fringe tolerance of surface s with mode byte `mode`: the clear
// aperture for a set or held count, the size class's test diameter (else the clear aperture)
// for a default one.
double tol_fringe_test_diameter(int s, int mode);
// Whether the thickness behind surface s is one that other data name: a thickness variable,
// a configuration thickness item, or a thickness pickup of a surface from `from` on.
bool tol_thickness_referenced(int s, int from);
// Whether a return or global-coordinate record of a surface after s names s.
bool tol_coordinates_referenced(int s);

// The tilt tolerance t of the angle unit ttun in degrees.
double tol_angle_degrees(double t);
