// The direction-set search command: a derivative-free minimisation of the error of the
// minimised operands (constraint operands are refused).
#pragma once

void direction_search_install();
