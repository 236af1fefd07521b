// Release of a gradient-index record with everything it owns (its tables, its coefficient
// list and the binding of its procedure).
#pragma once

struct grin_record;

// Frees the record and sets the pointer to null; a null record does nothing.
void grin_record_free(grin_record*& rec);
