// The services of the table of QDL global variables that the lens calls: the table follows
// the lens when its size or its texts change. The global-variable table fills this table
// with its install call.
#pragma once

#include <string>
#include <vector>

struct global_variable_services {
    // Resizes the table after the lens changed its numbers of surfaces or wavelengths.
    // Null: nothing.
    void (*resize)() = nullptr;
    // Raises the second dimension of the variable `as` to at least count. Null: nothing.
    void (*raise_as_dimension)(int count) = nullptr;
    // Copies the lens title and the designer's name into the transfer buffers of the
    // variables `lid` and `des`. Null: nothing.
    void (*copy_lens_texts)(const char* lens_title, const char* designer_name) = nullptr;
};
extern global_variable_services global_variable_service;
// Adds "global_variables.<entry>" to out for every empty entry.
void global_variable_services_empty(std::vector<std::string>& out);

// The calls of the lens code: through the table, or nothing while an entry is empty.
void globaldata_resize();
void globaldata_raise_as_dimension(int count);
void globaldata_copy_lens_texts(const char* lens_title, const char* designer_name);
