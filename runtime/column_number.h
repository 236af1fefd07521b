// The fixed-width number printer of the tolerance listings, tables and sheets and of the
// operating-condition listing: a number right-aligned in a column of a given width.
#pragma once

#include <string>

// The text print_column_number prints: v right-aligned in `width` characters with `digits`
// decimals where fixed point fits, else in exponent form; with compact 0 one separating
// blank comes first (the column is width + 1 wide). A text that does not fit fills the
// column with '*'; a value that is not a number prints as "--".
std::string column_number_text(double v, int width, int digits, int compact);
void print_column_number(double v, int width, int digits, int compact);
