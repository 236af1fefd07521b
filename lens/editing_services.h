// The services of lens entry and the configuration store (the editing commands, linked above
// the lens data) that the lens calls: clearing a pickup or solve when surfaces are inserted
// or deleted, dropping a decentre record that holds nothing, freeing spline profiles and the
// configuration weights. The editing code fills the table with its install call.
#pragma once

#include <string>
#include <vector>

struct spline_record;

// Current surface of lens entry; a new lens puts it to 0.
extern int cursnbr;

struct editing_services {
    // Turn a curvature, thickness or aperture pickup or a thickness solve of surface n into
    // the plain value the surface already holds. Null: the kind and the pickup fields are
    // cleared (an aperture becomes kind 1), a thickness solve only when the kind is a solve;
    // an invalid n is ignored.
    void (*clear_curvature_pickup)(int n) = nullptr;
    void (*clear_thickness_pickup)(int n) = nullptr;
    void (*clear_aperture_pickup)(int n) = nullptr;
    void (*clear_thickness_solve)(int n) = nullptr;
    // Drops the decentre record of surface n when it holds no value and no pickup. Null:
    // such a record is freed (`update` is not used).
    void (*drop_null_coordinates)(int n, int update) = nullptr;
    // Frees a spline record with all its arrays. Null: spline_record_free.
    void (*profile_data_free)(spline_record* rec) = nullptr;
    // Frees the configuration weights of the lens. Null: the block is freed and the count
    // put to 0.
    void (*config_weights_free)() = nullptr;
};
extern editing_services editing_service;
// Adds "editing.<entry>" to out for every empty entry.
void editing_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or what the null entry says.
void surface_clear_curvature_pickup(int n);
void surface_clear_thickness_pickup(int n);
void surface_clear_aperture_pickup(int n);
void surface_clear_thickness_solve(int n);
void surface_drop_null_coordinates(int n, int update);
void profile_data_free(spline_record* rec);
// Frees the spline record of surface n (profile_data_free) and clears its pointer.
void surface_free_profile(int n);
void config_weights_free();
