// Connects the spot diagram to the program: the lens's calls for the set-up record and the
// command handlers of the spot diagram, its set-up and field-point sheets and the focus shift.
#pragma once

void spot_diagram_install();
