// script_fft.h — in-place single-precision FFT for power-of-two lengths (n >= 4 floats), complex and
// real, forward and inverse, unscaled. No tables, no work area, no allocation: twiddle factors are
// generated while the transform runs.
// The forward transform uses the + sign: X[k] = sum x[j] e^(+2 pi i jk/N). Complex data is
// interleaved (re, im); the real spectrum is packed as R[k] in element 2k, I[k] in element 2k+1 for
// 0 < k < n/2, and R[n/2] in element 1. Inverse after forward gives N (complex) or n/2 (real) times
// the input.
#pragma once

void FFT_ComplexTransform(int n, int sign, float* a);
void FFT_RealTransform(int n, int sign, float* a);
// The largest power of two not above limit (1 for a limit below 2).
int FFT_Pow2Floor(int limit);
