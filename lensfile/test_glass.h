// The test-glass list: the radii of the available test glasses, read from a text file of the
// lens-catalog folder into a sorted table of integers (radius x 10000) that the radius snap
// of the spreadsheets and the radius fitting search.
#pragma once

#include <vector>

struct test_glass_list {
    int count = 0;            // radii stored
    std::vector<int> radius;  // radius x 10000, rounded half away from zero, ascending
};
extern test_glass_list test_glass_table;

// Reads the named file (a name without a folder is taken from bin/lmo below the root) into
// the table: blank lines and "//" and "/* */" comments are skipped, the first value is a
// count (a size hint only), every later one a radius; radii of 100000 or more are skipped.
// 0, msg_test_glass_missing or msg_test_glass_not_number; after a failure the table keeps
// the radii read before it.
int read_test_glass_file(const char* name);
