// Work-array management shared by the LU and SVD code (internal to the numerical library).
#pragma once

// Makes factor_matrix the library's own copy with room for rows x cols; the copy is grown
// only when a larger one is needed. false when memory is short (no own copy is left then).
bool linalg_ensure_own_copy(int rows, int cols);
// Frees the library's own copy, if any.
void linalg_free_own_copy();
