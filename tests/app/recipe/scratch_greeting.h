// The recipe's scratch command (scratch.def): the greetings its last run counted, and the
// install of its handler, which a subsystem's install function would hold.
#pragma once

extern int scratch_greetings;
void scratch_install();
