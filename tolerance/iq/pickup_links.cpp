/*
 * Holds the link tables and picks one by item code, so that items moving the same property share
 * their links.
 */
#include "tolerance/iq/pickup_links.h"

tol_pickup_link_tables tol_pickup_links;

const std::vector<int32_t>* tol_pickup_table_of(int item_code)
{
    switch (item_code) {
    case 1:
    case 2:
    case 7:
    case 13:
    case 14:
    case 16:
    case 17: return &tol_pickup_links.shape;
    case 3:
    case 15: return &tol_pickup_links.thickness;
    case 5:
    case 6: return &tol_pickup_links.medium;
    default: return nullptr;
    }
}
