// In-place radix-2 two-dimensional FFT of a row-major nr x nc array of complex numbers.
//
// direction 0:       X(u, v) = sum x(r, c) exp(+2 pi i (r u / nr + c v / nc)), unscaled;
// direction nonzero: the negative exponent, and every element times 1 / (nr nc).
// nr and nc are powers of two (1 allowed); other sizes are refused and nothing is changed. When
// source and destination differ the source is copied first and the destination transformed in
// place. The rows, then the columns, are shared among up to `threads` threads of the pool
// (small arrays stay on the calling thread); the result is the same for any count.
#pragma once

#include "numeric/complex.h"

//
// stop, when given, is called on the calling thread between blocks of rows and between groups
// of columns; a nonzero answer ends the transform at once (the destination then holds no
// transform) and is returned. 0 when the transform is complete.
int fft_2d(const complex* source, complex* destination, int nr, int nc, int direction,
           int threads = 1, int (*stop)() = nullptr);
