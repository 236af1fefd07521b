// The optimisation sections of a lens file: the ray set, the spot-diagram sets and the
// operands as the command lines that rebuild them, left out while the set-up is the default.
#pragma once

#include <string>
#include <vector>

// 1 when nothing of the set-up needs to be written.
int opt_data_is_default();
// The lines of the sections ("RST NEW" .. "END", "SDS NEW" .. "END", "OPE NEW" .. "END"),
// none when the set-up is the default.
std::vector<std::string> opt_section_lines();
