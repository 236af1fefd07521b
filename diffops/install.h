// Fills the service entries of the diffraction operands: the optimiser's evaluation and cache
// rebuild, and the lens's release of the cache.
#pragma once

void diffops_install();
