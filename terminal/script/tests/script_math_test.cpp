// The FFT against numpy's transforms, its own identities, and the script's Math library.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "terminal/script/script_fft.h"
#include "terminal/script/script_math.h"
#include "terminal/script/tests/script_lib_fixture.h"

namespace {

// Lengths count floats, not points: n floats are n/2 complex pairs or n real samples.
const int kLengths[] = {4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};

// The same seed gives the same values, so a failing length can be repeated.
std::vector<float> Random(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(static_cast<size_t>(n));
  for (float& x : v) x = d(gen);
  return v;
}

// Gives the peak that the tolerances below are scaled by; an empty vector gives 0.
float MaxAbs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return float(m);
}

// numpy's view of one input: the forward complex transform with the + sign is N * ifft, the real
// spectrum is rfft with the imaginary parts negated (the sine sums), R[n/2] in element 1.
TEST(Fft, MatchesNumpyForEveryLengthBranch) {
  int status = 0;
  // A trial import tells a missing numpy, which skips the test, from a failure of the real
  // calculation, which fails it.
  RunPython("import numpy", &status);
  if (status != 0) GTEST_SKIP() << "python3-numpy is not installed";
  for (int n : kLengths) {
    std::vector<float> in = Random(n, unsigned(n));
    std::string path = testing::TempDir() + "fft_in_" + std::to_string(getpid()) + ".txt";
    {
      // The inner block closes the stream, so the whole input is on disk before Python opens the
      // file.
      std::ofstream f(path);
      // Nine significant digits bring a float back exactly, so numpy transforms the same input as
      // the code under test.
      f.precision(9);
      for (float x : in) f << x << "\n";
    }
    // numpy's ifft divides by N, so the script multiplies it back. The packed real spectrum for n
    // = 8 is R0, R4, then the pairs of R1, R2 and R3 with their imaginary parts negated: 8
    // numbers, as many as the input.
    std::string code =
        "import numpy as np\n"
        "a=np.loadtxt(\"" + path + "\",dtype=np.float64)\n"
        "n=len(a); N=n//2\n"
        "z=a[0::2]+1j*a[1::2]\n"
        "c=N*np.fft.ifft(z)\n"
        "print(\" \".join(repr(float(x)) for p in zip(c.real,c.imag) for x in p))\n"
        "r=np.fft.rfft(a)\n"
        "packed=[r[0].real, r[N].real]+[x for k in range(1,N) for x in (r[k].real,-r[k].imag)]\n"
        "print(\" \".join(repr(float(x)) for x in packed))\n";
    std::string out = RunPython(code, &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::vector<double> complexRef, realRef;
    std::string line;
    // The lines are read in the order the Python code prints them: complex first, real second.
    std::getline(lines, line);
    {
      std::istringstream s(line);
      for (double x; s >> x;) complexRef.push_back(x);
    }
    std::getline(lines, line);
    {
      std::istringstream s(line);
      for (double x; s >> x;) realRef.push_back(x);
    }
    // The sizes are checked first because the loop below indexes both references up to n.
    ASSERT_EQ(int(complexRef.size()), n);
    ASSERT_EQ(int(realRef.size()), n);
    // Both transforms work in place, so each gets its own copy of the input.
    std::vector<float> c = in, r = in;
    FFT_ComplexTransform(n, 1, c.data());
    FFT_RealTransform(n, 1, r.data());
    // Rounding error grows with the peak and with the number of stages, hence log2(n); for n =
    // 4096 this allows 2.4e-5 of the peak. The constant 1e-5 covers spectra close to zero.
    float tolC = 2e-6f * MaxAbs(complexRef) * std::log2(float(n)) + 1e-5f;
    float tolR = 2e-6f * MaxAbs(realRef) * std::log2(float(n)) + 1e-5f;
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(c[size_t(i)], complexRef[size_t(i)], tolC) << "complex n=" << n << " i=" << i;
      ASSERT_NEAR(r[size_t(i)], realRef[size_t(i)], tolR) << "real n=" << n << " i=" << i;
    }
  }
}

TEST(Fft, InverseAfterForwardScalesByTheTransformLength) {
  for (int n : kLengths) {
    std::vector<float> in = Random(n, unsigned(n) + 7);
    std::vector<float> c = in, r = in;
    FFT_ComplexTransform(n, 1, c.data());
    FFT_ComplexTransform(n, -1, c.data());
    FFT_RealTransform(n, 1, r.data());
    FFT_RealTransform(n, -1, r.data());
    // Neither direction divides, so a round trip multiplies by n/2, for the real transform as
    // well: with n = 8 each element comes back four times as large.
    float scale = float(n / 2);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(c[size_t(i)], scale * in[size_t(i)], 2e-5f * scale * std::log2(float(n))) << n << " " << i;
      ASSERT_NEAR(r[size_t(i)], scale * in[size_t(i)], 2e-5f * scale * std::log2(float(n))) << n << " " << i;
    }
  }
}

TEST(Fft, KnownSpectra) {
  // Two complex points with an impulse at the first: both bins are exactly 1 + 0i, so plain
  // equality holds.
  float four[4] = {1, 0, 0, 0};
  FFT_ComplexTransform(4, 1, four);
  EXPECT_EQ(std::vector<float>(four, four + 4), (std::vector<float>{1, 0, 1, 0}));
  for (int n : {16, 256}) {
    int N = n / 2;
    std::vector<float> x(size_t(n), 0.0f);
    x[2] = 1;   // x[1] = 1
    FFT_ComplexTransform(n, 1, x.data());
    // Element 3 is the imaginary part of bin 1. For n = 16 it is sin(2π/8) = 0.707; the opposite
    // sign convention would give -0.707.
    EXPECT_NEAR(x[3], std::sin(2 * M_PI / N), 1e-6) << "the forward transform turns with the + sign";
    std::vector<float> ones(size_t(n), 1.0f);
    FFT_RealTransform(n, 1, ones.data());
    EXPECT_NEAR(ones[0], n, 1e-4);
    // Element 1 holds R[n/2], not an imaginary part, and must be 0 too for a constant input.
    for (int i = 1; i < n; ++i) EXPECT_NEAR(ones[size_t(i)], 0, 1e-4) << i;
    std::vector<float> cosine(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) cosine[size_t(j)] = float(std::cos(2 * M_PI * j * (n / 4) / n));
    FFT_RealTransform(n, 1, cosine.data());
    // The cosine runs 1, 0, -1, 0, which is bin n/4. Its real part sits at element 2 * (n/4) = n/2
    // and sums to n/2: for n = 16, element 8 holds 8.
    EXPECT_NEAR(cosine[size_t(n / 2)], n / 2, 1e-3);
  }
  EXPECT_EQ(FFT_Pow2Floor(1000), 512);
  EXPECT_EQ(FFT_Pow2Floor(4), 4);
  EXPECT_EQ(FFT_Pow2Floor(3), 2);
}

class ScriptMathTest : public ScriptLibTest {};

TEST_F(ScriptMathTest, ScalarFunctionsMatchPythonOnTheFloatAndDoublePaths) {
  struct Case {
    const char* script;   // the call in script syntax
    const char* python;   // the same in Python
  } cases[] = {
      {"Math.abs(-3)", "abs(-3)"},         {"Math.abs(3, 4)", "math.hypot(3,4)"},
      {"Math.atan2(1.5, -2)", "math.atan2(1.5,-2)"}, {"Math.cos(0.75)", "math.cos(0.75)"},
      {"Math.sin(2.5)", "math.sin(2.5)"},  {"Math.fmod(7.5, 2)", "math.fmod(7.5,2)"},
      {"Math.log10(250)", "math.log10(250)"}, {"Math.log(3)", "math.log(3)"},
      {"Math.pow(2, 0.5)", "math.pow(2,0.5)"}, {"Math.sqrt(10)", "math.sqrt(10)"},
  };
  std::string py = "import math\n";
  // One Python run works out all the references; they are read back below in the order of the
  // table.
  for (const Case& c : cases) py += std::string("print(repr(float(") + c.python + ")))\n";
  int status = 0;
  std::string out = RunPython(py, &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream ref(out);
  for (const Case& c : cases) {
    double expected = 0;
    ref >> expected;
    Compile(std::string("var\n float f;\nendvar\nf = ") + c.script + ";\n");
    ASSERT_EQ(RunSlices(), 0) << c.script;
    EXPECT_EQ(ScriptBaseType(Val("f").type), ST_FLOAT) << c.script;
    EXPECT_NEAR(Float("f"), expected, 1e-6 * std::max(1.0, std::fabs(expected))) << c.script;
    // Double arguments take the double path: the full precision survives.
    std::string dbl = c.script;
    // Puts "x + " before every argument, where x is a double 0, so the type changes and the value
    // does not: "Math.pow(2, 0.5)" becomes "Math.pow(x + 2,x +  0.5)". Adding 4 steps over the
    // inserted text before the next search.
    for (size_t at = dbl.find('('); at != std::string::npos && at < dbl.size(); at = dbl.find_first_of("(,", at + 1)) {
      dbl.insert(at + 1, "x + ");
      at += 4;
    }
    Compile(std::string("var\n double d;\n double x;\nendvar\nx = 0;\nd = ") + dbl + ";\n");
    ASSERT_EQ(RunSlices(), 0) << dbl;
    EXPECT_EQ(ScriptBaseType(Val("d").type), ST_DOUBLE) << dbl;
    // A result that passed through float would miss this tolerance for values such as cos(0.75).
    // All the literals in the table are exact in binary, so they add no error of their own.
    EXPECT_NEAR(ScriptVal_DoubleOf(&Val("d")), expected, 1e-12 * std::max(1.0, std::fabs(expected))) << dbl;
  }
}

TEST_F(ScriptMathTest, LogOfANonPositiveValueRaisesIllegalValue) {
  for (const char* arg : {"0", "-2.5"}) {
    Compile(std::string("var\n float f;\nendvar\nf = Math.log(") + arg + ");\n");
    // The script compiles; the error comes only when the call runs, for zero as well as for a
    // negative value.
    EXPECT_EQ(RunSlices(), 13) << arg;
    Compile(std::string("var\n float f;\nendvar\nf = Math.log10(") + arg + ");\n");
    EXPECT_EQ(RunSlices(), 13) << arg;
  }
}

TEST_F(ScriptMathTest, RealFftOfAScriptArrayDeclaresItsLengthAndBinWidth) {
  Compile(
      "var\n float src[1000];\n float dst[1000];\n float small[3];\n float mag[600];\n int i;\nendvar\n"
      "src.t_sample = 0.001;\n"
      "for i = 0 to 999\n src[i] = Math.cos(2*3.14159265*i/4);\nnext i\n"
      "Math.rfft(src, dst);\n"
      "Math.ComplexToMagnitudes(dst, mag, 1.0);\n"
      "dst[0] = 77;\n"
      "Math.rfft(small, dst);\n");
  ASSERT_EQ(RunSlices(), 0);
  tArrayHeader* h = Header("dst");
  ASSERT_TRUE(h);
  // Of 1000 samples the transform takes 512, the largest power of two that fits. That gives bins 0
  // to 256, 257 pairs or 514 floats.
  EXPECT_EQ(h->len[0], 514);
  // The bin width is 1 / (512 * 0.001 s) = 1.953125 Hz, stored in the destination's t_sample.
  EXPECT_FLOAT_EQ(h->t_sample, 1.953125f);
  // The script writes 77 after the magnitudes are taken, so the marker shows whether the last rfft
  // wrote anything and does not disturb mag.
  EXPECT_FLOAT_EQ(Floats("dst")[0], 77.0f) << "a 3-element source leaves the destination untouched";
  float* mag = Floats("mag");
  tArrayHeader* m = Header("mag");
  // 500 is half of the 1000 elements dst was declared with, not half of its length of 514.
  EXPECT_EQ(m->len[0], 500);
  EXPECT_FLOAT_EQ(m->t_sample, 1.953125f);
  // The cosine of a quarter of the sample rate: bin 128 of 512 carries 256, i.e. 48.16 dB.
  EXPECT_NEAR(mag[128], 20 * std::log10(256.0), 0.01);
}

TEST_F(ScriptMathTest, MagnitudesOfAZeroPairAreNoData) {
  Compile("var\n float pairs[4];\n float out[2];\nendvar\npairs[0] = 3;\npairs[1] = 4;\nMath.ComplexToMagnitudes(pairs, out, 2.0);\n");
  ASSERT_EQ(RunSlices(), 0);
  float* out = Floats("out");
  // The pair 3, 4 has power 25, or 13.98 dB; the reference 2.0 takes off 6.02 dB, which leaves
  // 7.96.
  EXPECT_NEAR(out[0], 10 * std::log10(25.0) - 20 * std::log10(2.0), 1e-5);
  // The script never sets the second pair. A zero magnitude has no logarithm, so the exact no-data
  // marker is expected, not a very small number.
  EXPECT_EQ(out[1], SCRIPT_FLOAT_NODATA);
}

TEST_F(ScriptMathTest, WrongFormsAreRefused) {
  struct Case {
    const char* line;
    int compileError, runError;
  } cases[] = {
      {"Math.sin();", 3, 0}, {"Math.sin(1, 2);", 25, 0}, {"f = Math.pow(1);", 3, 0},
      {"Math.rfft(1, 2);", 33, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string src = std::string("var\n float f;\nendvar\n") + c.line + "\n";
    int r = CompileScript(src.c_str(), int(src.size()), nullptr, 2);
    EXPECT_EQ(r, c.compileError) << c.line;
    // A refused script has nothing to run, so runError counts only for a line that compiles.
    if (r) continue;
    ctx->running = 1;
    EXPECT_EQ(RunSlices(), c.runError) << c.line;
  }
}

}  // namespace
