#include "terminal/script/script_fft.h"

#include <cmath>
#include <utility>

// Split-radix decimation in frequency. A stage splits a block of m complex values into quarters:
// quarters 0+2 and 1+3 are summed into the even half (an m/2-point transform), and the differences,
// rotated by +-i against each other, are turned by w^k and w^3k into the two odd quarters (two
// m/4-point transforms). Blocks of 16 and 8 values run fixed kernels. The outputs come in
// bit-reversed order and one bit reversal at the end puts them in natural order.
// The forward transform (+ sign) is computed directly; the inverse is conj(forward(conj x)): its
// first stage reads the conjugate, and its bit reversal negates the imaginary parts.
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSqrtHalf = 0.70710677f;
// Twiddle factors come from a recurrence that drifts; it restarts from a fresh cosine and sine
// every this many elements.
constexpr int kRefreshComplex = 128, kRefreshReal = 256;
// Blocks of this many complex values go to the leaf routine; above it the tree recurses.
constexpr int kLeafBlock = 512;

// The factors e^(i k angle) for k = 0, 1, 2 ... by the second-order recurrence
// x[k+1] = 2 cos(angle) x[k] - x[k-1], evaluated afresh every `refresh` steps.
struct Twiddle {
  double angle, twoCos, c, s, pc, ps;
  int k, refresh;
  Twiddle(double a, int every) : angle(a), twoCos(2 * std::cos(a)), c(1), s(0), pc(std::cos(a)), ps(-std::sin(a)), k(0), refresh(every) {}
  void Next() {
    ++k;
    double nc, ns;
    if (k % refresh == 0) {
      nc = std::cos(angle * k);
      ns = std::sin(angle * k);
    } else {
      nc = twoCos * c - pc;
      ns = twoCos * s - ps;
    }
    pc = c;
    ps = s;
    c = nc;
    s = ns;
  }
};

// One split-radix stage over m complex values (m >= 16). With conj set the stage reads the
// conjugate of its input (the first stage of the inverse).
template <bool Conj>
void Stage(float* a, int m) {
  const int q = m / 4;
  float* a0 = a;
  float* a1 = a + 2 * q;
  float* a2 = a + 4 * q;
  float* a3 = a + 6 * q;
  Twiddle w(2.0 * kPi / m, kRefreshComplex);
  for (int k = 0; k < q; ++k, w.Next()) {
    const int r = 2 * k, i = r + 1;
    float x0r = a0[r], x0i = Conj ? -a0[i] : a0[i];
    float x1r = a1[r], x1i = Conj ? -a1[i] : a1[i];
    float x2r = a2[r], x2i = Conj ? -a2[i] : a2[i];
    float x3r = a3[r], x3i = Conj ? -a3[i] : a3[i];
    a0[r] = x0r + x2r;
    a0[i] = x0i + x2i;
    a1[r] = x1r + x3r;
    a1[i] = x1i + x3i;
    float dr = x0r - x2r, di = x0i - x2i;   // x0 - x2
    float er = x1r - x3r, ei = x1i - x3i;   // x1 - x3
    // z1 = d + i e, z3 = d - i e
    float z1r = dr - ei, z1i = di + er;
    float z3r = dr + ei, z3i = di - er;
    // w^k and w^3k = w^k (w^k)^2
    double c1 = w.c, s1 = w.s;
    double c2 = c1 * c1 - s1 * s1, s2 = 2 * c1 * s1;
    float w1r = float(c1), w1i = float(s1);
    float w3r = float(c1 * c2 - s1 * s2), w3i = float(c1 * s2 + s1 * c2);
    a2[r] = z1r * w1r - z1i * w1i;
    a2[i] = z1r * w1i + z1i * w1r;
    a3[r] = z3r * w3r - z3i * w3i;
    a3[i] = z3r * w3i + z3i * w3r;
  }
}

inline void Butterfly(float* p, float* q) {
  float tr = p[0] - q[0], ti = p[1] - q[1];
  p[0] += q[0];
  p[1] += q[1];
  q[0] = tr;
  q[1] = ti;
}

// The 4-point transform written out (+ sign), outputs in bit-reversed order (X0, X2, X1, X3).
inline void Kernel4(float* a) {
  float x0r = a[0], x0i = a[1], x1r = a[2], x1i = a[3], x2r = a[4], x2i = a[5], x3r = a[6], x3i = a[7];
  float sr = x0r + x2r, si = x0i + x2i, tr = x1r + x3r, ti = x1i + x3i;
  float dr = x0r - x2r, di = x0i - x2i, er = x1r - x3r, ei = x1i - x3i;
  a[0] = sr + tr;
  a[1] = si + ti;
  a[2] = sr - tr;
  a[3] = si - ti;
  a[4] = dr - ei;   // X1 = d + i e
  a[5] = di + er;
  a[6] = dr + ei;   // X3 = d - i e
  a[7] = di - er;
}

// The fixed 8-point kernel: one split with the constant sqrt(1/2), then 4 + 2 + 2.
inline void Kernel8(float* a) {
  // k = 0: no twiddle.
  {
    float dr = a[0] - a[8], di = a[1] - a[9], er = a[4] - a[12], ei = a[5] - a[13];
    a[0] += a[8];
    a[1] += a[9];
    a[4] += a[12];
    a[5] += a[13];
    a[8] = dr - ei;
    a[9] = di + er;
    a[12] = dr + ei;
    a[13] = di - er;
  }
  // k = 1: w = (1 + i) sqrt(1/2), w^3 = (-1 + i) sqrt(1/2).
  {
    float dr = a[2] - a[10], di = a[3] - a[11], er = a[6] - a[14], ei = a[7] - a[15];
    a[2] += a[10];
    a[3] += a[11];
    a[6] += a[14];
    a[7] += a[15];
    float z1r = dr - ei, z1i = di + er, z3r = dr + ei, z3i = di - er;
    a[10] = (z1r - z1i) * kSqrtHalf;
    a[11] = (z1r + z1i) * kSqrtHalf;
    a[14] = -(z3r + z3i) * kSqrtHalf;
    a[15] = (z3r - z3i) * kSqrtHalf;
  }
  Kernel4(a);
  Butterfly(a + 8, a + 10);
  Butterfly(a + 12, a + 14);
}

// The fixed 16-point kernel: one split with the constants cos and sin of pi/8 and sqrt(1/2), then
// 8 + 4 + 4.
inline void Kernel16(float* a) {
  const float c1 = 0.92387953f, s1 = 0.38268343f;   // cos, sin of pi/8
  // w^k and w^3k for k = 0..3, w = e^(i pi/8).
  const float w1[4][2] = {{1, 0}, {c1, s1}, {kSqrtHalf, kSqrtHalf}, {s1, c1}};
  const float w3[4][2] = {{1, 0}, {s1, c1}, {-kSqrtHalf, kSqrtHalf}, {-c1, -s1}};
  for (int k = 0; k < 4; ++k) {
    float* p0 = a + 2 * k;
    float* p1 = p0 + 8;
    float* p2 = p0 + 16;
    float* p3 = p0 + 24;
    float dr = p0[0] - p2[0], di = p0[1] - p2[1], er = p1[0] - p3[0], ei = p1[1] - p3[1];
    p0[0] += p2[0];
    p0[1] += p2[1];
    p1[0] += p3[0];
    p1[1] += p3[1];
    float z1r = dr - ei, z1i = di + er, z3r = dr + ei, z3i = di - er;
    p2[0] = z1r * w1[k][0] - z1i * w1[k][1];
    p2[1] = z1r * w1[k][1] + z1i * w1[k][0];
    p3[0] = z3r * w3[k][0] - z3i * w3[k][1];
    p3[1] = z3r * w3[k][1] + z3i * w3[k][0];
  }
  Kernel8(a);
  Kernel4(a + 16);
  Kernel4(a + 24);
}

// A block of m complex values below the first stage: split-radix stages down to the kernels.
void Leaf(float* a, int m) {
  if (m == 16) return Kernel16(a);
  if (m == 8) return Kernel8(a);
  if (m == 4) return Kernel4(a);
  if (m == 2) return Butterfly(a, a + 2);
  Stage<false>(a, m);
  Leaf(a, m / 2);
  Leaf(a + m, m / 4);
  Leaf(a + 3 * m / 2, m / 4);
}

// Above the leaf size the radix-4 tree: a stage, then its even half and two odd quarters.
void Tree(float* a, int m) {
  if (m <= kLeafBlock) return Leaf(a, m);
  Stage<false>(a, m);
  Tree(a, m / 2);
  Tree(a + m, m / 4);
  Tree(a + 3 * m / 2, m / 4);
}

// Bit reversal of N complex values; the inverse negates every imaginary part on the way.
template <bool Negate>
void BitReverse(int N, float* a) {
  for (int i = 0, j = 0; i < N; ++i) {
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
      if (Negate) {
        a[2 * i + 1] = -a[2 * i + 1];
        a[2 * j + 1] = -a[2 * j + 1];
      }
    } else if (Negate && i == j) {
      a[2 * i + 1] = -a[2 * i + 1];
    }
    int bit = N >> 1;
    for (; bit && (j & bit); bit >>= 1) j ^= bit;
    j |= bit;
  }
}

// The small lengths' inverse: the forward transform read at N - k, X(-k) = X(N - k).
void MirrorIndices(int N, float* a) {
  for (int k = 1; k < N - k; ++k) {
    std::swap(a[2 * k], a[2 * (N - k)]);
    std::swap(a[2 * k + 1], a[2 * (N - k) + 1]);
  }
}

void Complex(int N, bool inverse, float* a) {
  switch (N) {
    case 2:
      Butterfly(a, a + 2);   // the same both ways
      return;
    case 4:
      Kernel4(a);
      std::swap(a[2], a[4]);
      std::swap(a[3], a[5]);
      if (inverse) MirrorIndices(4, a);
      return;
    case 8:
    case 16:
      if (N == 8) Kernel8(a);
      else Kernel16(a);
      BitReverse<false>(N, a);
      if (inverse) MirrorIndices(N, a);
      return;
    default:
      break;
  }
  if (inverse) Stage<true>(a, N);
  else Stage<false>(a, N);
  Tree(a, N / 2);
  Tree(a + N, N / 4);
  Tree(a + 3 * N / 2, N / 4);
  if (inverse) BitReverse<true>(N, a);
  else BitReverse<false>(N, a);
}

}  // namespace

int FFT_Pow2Floor(int limit) {
  int n = 1;
  while (n <= limit / 2) n <<= 1;
  return n;
}

void FFT_ComplexTransform(int n, int sign, float* a) {
  if (n < 4 || !a) return;
  Complex(n / 2, sign < 0, a);
}

void FFT_RealTransform(int n, int sign, float* a) {
  if (n < 4 || !a) return;
  if (sign >= 0) {
    Complex(n / 2, false, a);
    if (n > 4) {
      // Post-processing of the pairs j and n - j, from the middle towards the start.
      Twiddle w(2.0 * kPi / n, kRefreshReal);
      for (int j = 2; j < n / 2; j += 2) {
        w.Next();
        const int k = n - j;
        float wkr = float(0.5 - 0.5 * w.s), wki = float(0.5 * w.c);
        float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
        float yr = wkr * xr - wki * xi, yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
      }
    }
    float xi = a[0] - a[1];
    a[0] += a[1];
    a[1] = xi;
    return;
  }
  a[1] = 0.5f * (a[0] - a[1]);
  a[0] -= a[1];
  if (n > 4) {
    Twiddle w(2.0 * kPi / n, kRefreshReal);
    for (int j = 2; j < n / 2; j += 2) {
      w.Next();
      const int k = n - j;
      float wkr = float(0.5 - 0.5 * w.s), wki = float(0.5 * w.c);
      float xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
      float yr = wkr * xr + wki * xi, yi = wkr * xi - wki * xr;
      a[j] -= yr;
      a[j + 1] -= yi;
      a[k] += yr;
      a[k + 1] -= yi;
    }
  }
  Complex(n / 2, true, a);
}
