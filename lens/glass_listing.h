// The user's views of the glass catalogs and the glass catalog commands.
#pragma once

#include <string>

// Names of catalog c, seven to a line, after the catalog heading.
void list_catalog_names(int c);
// Formulas of glasses first_index .. last - 1 (0-based) of catalog c, numbered from
// first_index + 1; result the last number printed.
int list_catalog_formulas(int c, int first_index, int last);
// Formula of one glass (10-character padded name); 0, or msg_glass_not_found.
int list_glass_formula(char* name);
// The two-line data text of glass i of catalog c, and the information box that shows it.
std::string glass_data_text(int i, int c);
void glass_print_data(int i, int c);

// Command handlers: the catalog listings and the private catalog.
int glass_catalog_list_cmd();
int glass_catalog_list_recorded();
int private_glass_cmd();
int private_glass_cmd_named();
// Puts the four handlers into their slots of the command handler table.
void glass_commands_install();
