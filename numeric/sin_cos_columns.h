// Sines and cosines of a column of angles, computed lane by lane in the vector registers.
#pragma once

// s[i] = sin(x[i]) and c[i] = cos(x[i]) for i in [0, n), within an ulp or two of the library
// functions. Every instruction set rounds alike, so the results do not depend on the machine's.
void sin_cos_columns(const double* x, int n, double* s, double* c);
