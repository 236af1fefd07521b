// What an image-quality tolerancing run keeps for the grid-wavefront changes: the pickup links
// of the lens by surface.
#pragma once

#include <cstdint>
#include <vector>

// Link tables, one i32 per surface (0 .. image surface): +s or -s marks a surface that follows
// surface s (negative: with the opposite sign); a value above the image surface number marks a
// source surface with (value - image surface number) followers; 0 neither.
struct tol_pickup_link_tables {
    std::vector<int32_t> shape;      // curvatures, conics, decentres x/y, tilts about x/y
    std::vector<int32_t> thickness;  // thicknesses and decentre z
    std::vector<int32_t> medium;     // media
};
extern tol_pickup_link_tables tol_pickup_links;

// The table of links that moves with a lens item code; null for codes without pickups.
const std::vector<int32_t>* tol_pickup_table_of(int item_code);
