// Services of the frame's catalog view (the list and sheet of a glass or lens catalog with its
// preview), which start-up and the catalog window procedure call. The catalog subsystem fills
// the table; while an entry is empty the caller does the least noted at the entry.
#pragma once

#include <string>
#include <vector>

struct catalog_view_services {
    // Creates the catalog view's windows: list lines, rows and columns, label lines, sheet
    // rows and columns; 0 or a negative message number, with which start-up ends.
    // Null: 0, no catalog view.
    int (*create)(int list_lines, int list_rows, int list_columns, int label_lines, int sheet_rows,
                  int sheet_columns) = nullptr;
    // Click at (x, y) in the view's preview. Null: nothing.
    void (*click)(int x, int y) = nullptr;
    // Reads the lens catalog of that name. Null: nothing (no lens catalog).
    void (*read_lens_catalog)(const char* name) = nullptr;
};
extern catalog_view_services catalog_view_service;
// Adds "catalog_view_service.<entry>" to out for every empty entry.
void catalog_view_services_empty(std::vector<std::string>& out);
