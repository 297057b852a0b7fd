#include "terminal/script/script_fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The twiddle recurrence drifts; it restarts from a fresh cosine and sine this often.
constexpr int kRefreshComplex = 128, kRefreshReal = 256;

struct Twiddle {
  double base, c, s, dc, ds;
  int step, count;
  Twiddle(double angle, int refresh) : base(angle), c(1), s(0), dc(std::cos(angle)), ds(std::sin(angle)), step(0), count(refresh) {}
  // Moves to the next factor: a rotation by the base angle, recomputed outright every `count` steps.
  void Next() {
    ++step;
    if (step % count == 0) {
      c = std::cos(base * step);
      s = std::sin(base * step);
    } else {
      double nc = c * dc - s * ds;
      s = s * dc + c * ds;
      c = nc;
    }
  }
};

void BitReverse(int N, float* a) {
  for (int i = 1, j = 0; i < N; ++i) {
    int bit = N >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
  }
}

// Radix-2 decimation in time over N complex values; the sign of the exponent is `dir`.
void Complex(int N, int dir, float* a) {
  BitReverse(N, a);
  for (int m = 2; m <= N; m <<= 1) {
    int half = m >> 1;
    Twiddle w(dir * 2.0 * kPi / m, kRefreshComplex);
    for (int j = 0; j < half; ++j, w.Next()) {
      float wr = float(w.c), wi = float(w.s);
      for (int k = j; k < N; k += m) {
        float* p = a + 2 * k;
        float* q = a + 2 * (k + half);
        float tr = wr * q[0] - wi * q[1];
        float ti = wr * q[1] + wi * q[0];
        q[0] = p[0] - tr;
        q[1] = p[1] - ti;
        p[0] += tr;
        p[1] += ti;
      }
    }
  }
}

}  // namespace

int FFT_Pow2Floor(int limit) {
  int n = 1;
  while (n <= limit / 2) n <<= 1;
  return n;
}

void FFT_ComplexTransform(int n, int sign, float* a) {
  if (n < 4 || !a) return;
  Complex(n / 2, sign >= 0 ? 1 : -1, a);
}

// The n/2-point complex transform of the even and odd samples gives the real spectrum through the
// pairs k and N - k: E = (Z[k] + conj Z[N-k]) / 2, O = (Z[k] - conj Z[N-k]) / 2i, A[k] = E + w O.
void FFT_RealTransform(int n, int sign, float* a) {
  if (n < 4 || !a) return;
  const int N = n / 2;
  if (sign >= 0) {
    Complex(N, 1, a);
    Twiddle w(2.0 * kPi / n, kRefreshReal);
    w.Next();
    for (int k = 1; k <= N / 2; ++k, w.Next()) {
      float wr = float(w.c), wi = float(w.s);
      float* p = a + 2 * k;
      float* q = a + 2 * (N - k);
      float er = 0.5f * (p[0] + q[0]), ei = 0.5f * (p[1] - q[1]);
      float orr = 0.5f * (p[1] + q[1]), oi = -0.5f * (p[0] - q[0]);
      float tr = wr * orr - wi * oi, ti = wr * oi + wi * orr;
      p[0] = er + tr;
      p[1] = ei + ti;
      q[0] = er - tr;   // A[N-k] = conj(E - wO)
      q[1] = -(ei - ti);
    }
    float r0 = a[0], i0 = a[1];
    a[0] = r0 + i0;
    a[1] = r0 - i0;
    return;
  }
  float a0 = a[0], aN = a[1];
  a[0] = 0.5f * (a0 + aN);
  a[1] = 0.5f * (a0 - aN);
  Twiddle w(2.0 * kPi / n, kRefreshReal);
  w.Next();
  for (int k = 1; k <= N / 2; ++k, w.Next()) {
    float wr = float(w.c), wi = float(w.s);
    float* p = a + 2 * k;
    float* q = a + 2 * (N - k);
    float er = 0.5f * (p[0] + q[0]), ei = 0.5f * (p[1] - q[1]);
    float dr = 0.5f * (p[0] - q[0]), di = 0.5f * (p[1] + q[1]);
    float orr = wr * dr + wi * di, oi = wr * di - wi * dr;   // O = conj(w) D
    p[0] = er - oi;                                            // Z[k] = E + iO
    p[1] = ei + orr;
    q[0] = er + oi;                                            // Z[N-k] = conj E + i conj O
    q[1] = -ei + orr;
  }
  Complex(N, -1, a);
}
