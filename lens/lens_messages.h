// Message numbers of the lens data model that have no fixed number elsewhere.
#pragma once

// Formats "Surface %d is not in the lens" into the message buffer; returns -9998.
int surface_out_of_range(int s);
