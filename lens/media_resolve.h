// Resolution of every surface's medium into per-wavelength refractive indices.
#pragma once

struct birefringence_record;

// Points the index array of surface s at its medium; group_entry is the entry surface of the
// non-sequential group that s lies in (0 none). Result 0 or a negative message number.
int surface_medium_resolve(int s, int group_entry);
// Resolves every surface from the object to the image; stops at the first failure and
// shows it.
void resolve_surface_media();
// Recomputes the indices (and transmittances) of the used glasses for the current
// wavelengths and conditions, and the extraordinary indices of birefringent surfaces.
void recompute_used_glasses();
// Extraordinary indices of a surface's birefringence record at the lens's wavelengths.
void extraordinary_indices(birefringence_record* biref);
