// The conversion and string functions of compiled scripts, one table per function family.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "terminal/script/script_run_conv.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Every check compiles a one-line program, runs it and compares what it printed, so a value is
// seen here only in the form that print gives it.
class ScriptStringsTest : public ScriptVmTest {
 protected:
  // Prints one expression (with the given declarations) and returns the first screen line.
  std::string Eval(const std::string& expr, const std::string& decl = "", const std::string& before = "") {
    // One test evaluates many expressions, while gtest runs the setup once per test, so it is run
    // again here before each compile.
    SetUp();
    // The expression is pasted in as the whole argument list of print, so a case may pass several
    // values, which come out joined. n, s and f are declared for every case; the before text runs
    // as statements ahead of the print.
    std::string source = "var\n int n;\n string s;\n float f;\n" + decl + "endvar\n" + before + "print(" + expr + ")\n";
    int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
    // Failures come back as text, so a broken case shows up as a mismatch beside its expression
    // and the remaining cases still run.
    if (err) return "compile error " + std::to_string(err);
    ctx->running = 1;
    int r = Run();
    if (r) return "error " + std::to_string(r);
    std::string line = Screen(1);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  struct Case {
    const char* expr;
    const char* expected;
    const char* before = "";
  };
  void Check(const char* family, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expr, "", c.before), c.expected) << family << ": " << c.expr;
  }
};

TEST_F(ScriptStringsTest, AtoiFamilyParsesWithDigitsAndStart) {
  // Leading blanks are not skipped, so "  5" gives 0. The second argument limits the length, with
  // 0 for no limit, and the third is the start index. Passed as &n it is also written back: in
  // "x=15;" reading starts at index 2 and leaves n at 4, behind the last digit.
  Check("atoi", {{"atoi(\"12ab\")", "12"},
                 {"atoi(\"-7\")", "-7"},
                 {"atoi(\"  5\")", "0"},
                 {"atoi(\"123456\", 3)", "123"},
                 {"atoi(\"abc42\", 0, 3)", "42"},
                 {"f, \",\", n", "15.000000,4", "n = 2;\nf = atoi(\"x=15;\", 0, &n);\n"},
                 {"ParseInteger(\"+31\")", "31"},
                 {"atof(\"2.5e1x\")", "25.000000"},
                 {"ParseFloat(\"1.25\", 3)", "1.200000"}});
  // The length limit includes the prefix: 4 characters of "0xFFFF" are "0xFF", hence 255. Parsing
  // stops at the first digit foreign to the base, so "1102" is read as 110, which is 6.
  Check("hex and binary parse", {{"ParseHexString(\"0x1F\")", "31"},
                                 {"ParseHexString(\"ff\")", "255"},
                                 {"ParseHexString(\"0xFFFF\", 4)", "255"},
                                 {"ParseBinaryString(\"0b101\")", "5"},
                                 {"ParseBinaryString(\"1102\")", "6"}});
}

TEST_F(ScriptStringsTest, NumberTextsHaveExactlyTheirDigits) {
  // The sign takes one of the requested places and the leading digits are dropped: INT32_MIN in 4
  // places is "-" and the last three digits, 648.
  Check("itoa", {{"itoa(-5, 3)", "-05"}, {"itoa(12345, 3)", "345"}, {"itoa(7)", "7"}, {"itoa(-2147483647 - 1, 4)", "-648"}});
  // Beyond eight digits a negative value is filled with F and a positive one with 0. The brackets
  // make an empty result visible.
  Check("hex", {{"hex(255, 4)", "00FF"},
                {"\"[\", hex(255, 0), \"]\"", "[]"},
                {"hex(-1, 10)", "FFFFFFFFFF"},
                {"HexString(0x12345678, 10)", "0012345678"},
                {"BinaryString(5, 4)", "0101"}});
  // Ties round away from zero, so 2.5 becomes 3, padded to width 3, and -0.25 becomes -0.3.
  Check("ftoa", {{"ftoa(3.14159, 0, 2)", "3.14"}, {"ftoa(2.5, 3, 0)", "  3"}, {"ftoa(-0.25, 1, 1)", "-0.3"}});
}

TEST_F(ScriptStringsTest, CharactersAndEncodings) {
  // Two printed values run together: "31" is encoding 3 followed by length 1. Positions count
  // characters, not bytes, so the x behind the euro sign is at index 1.
  Check("chr", {{"char_encoding(chr(65)), chr(65)", "1A"},
                {"char_encoding(chr(0x20AC)), strlen(chr(0x20AC))", "31"},
                {"\"[\", chr(0), \"]\"", "[]"},
                {"char_encoding(ansi_chr(228))", "2"},
                {"char_encoding(unicode_chr(65))", "3"},
                {"CharAt(\"hello\", 1)", "101"},
                {"CharAt(unicode_chr(0x20AC) + \"x\", 1)", "120"},
                {"CharAt(\"abc\", -1)", "0"},
                {"strlen(\"hello\")", "5"}});
}

TEST_F(ScriptStringsTest, SearchesAndSubstrings) {
  // The start index is itself searched, so a search from 3 finds the l at 3. An empty search text
  // counts as not found.
  Check("strpos", {{"strpos(\"hello\", \"l\")", "2"},
                   {"strpos2(\"hello\", \"l\")", "3"},
                   {"strrpos(\"hello\", \"l\")", "3"},
                   {"strpos(\"hello\", \"\")", "-1"},
                   {"stripos(\"Hello\", \"h\")", "0"},
                   {"strripos(\"HELLO\", \"l\")", "3"},
                   {"strpos(\"hello\", \"l\", 3)", "3"},
                   {"strpos(\"hello\", \"z\")", "-1"}});
  Check("substr", {{"substr(\"hello\", 1, 3)", "ell"},
                   {"substr(\"hello\", 3)", "lo"},
                   {"\"[\", substr(\"hello\", 9), \"]\"", "[]"},
                   {"\"[\", substr(\"hello\", -1, 2), \"]\"", "[]"}});
}

TEST_F(ScriptStringsTest, SineRandomAndByteConversions) {
  // A full turn has 1024 steps and the peak is 32767. The end of the turn reaches 0 already at
  // 1023, and -1 wraps round to the same value.
  Check("isin", {{"isin(0)", "0"},     {"isin(256)", "32767"}, {"isin(512)", "0"},  {"isin(768)", "-32767"},
                 {"isin(1024)", "0"},  {"isin(-1)", "0"},      {"isin(1023)", "0"}, {"isin(1022)", "-201"}});
  // Bytes are given most significant first: 0x3F, 0x80, 0, 0 form 0x3F800000, which is 1065353216
  // as an integer and 1.0 as a float.
  Check("bytes", {{"BytesToFloat(0x3F, 0x80, 0, 0)", "1.000000"},
                  {"BytesToDouble(0x40, 0x04, 0, 0, 0, 0, 0, 0)", "2.500000"},
                  {"FloatToBinary(1.0)", "1065353216"},
                  {"BinaryToFloat(1065353216)", "1.000000"}});
  for (int i = 0; i < 200; ++i) {
    int r = std::stoi(Eval("random(0)"));
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32767);
  }
  // The second argument stands in for the raw random number, which makes the result predictable: a
  // limit of 10 gives 32767 % 10 = 7, and a limit of -3 gives -3 + 2 = -1.
  EXPECT_EQ(ScriptRandomRange(INT32_MIN, 5), INT32_MIN + 5);
  EXPECT_EQ(ScriptRandomRange(-3, 32767), -3 + 32767 % 5);
  EXPECT_EQ(ScriptRandomRange(10, 32767), 7);
}

TEST_F(ScriptStringsTest, CastsConvertTheTop) {
  Check("casts", {{"(int)2.9", "2"},
                  {"(float)\"1.5\"", "1.500000"},
                  {"int(\"17\")", "17"}});
}

}  // namespace

namespace {

// hex, BinaryString, itoa over random values and the whole sine table, checked by Python's own
// formatting and math.
TEST(ScriptNumberTexts, AgreeWithPython) {
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's file.
  std::string path = std::string(VISTREL_BINARY_DIR) + "/number_texts_" + std::to_string(getpid()) + ".txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The fixed seed yields the same values on each run, so a mismatch can be reproduced.
  std::mt19937 rng(29);
  char text[64];
  const int32_t fixed[] = {0, 1, -1, 7, -5, 255, 12345, INT32_MIN, INT32_MAX, -2147483647};
  for (int i = 0; i < 3000; ++i) {
    // The random shift spreads the values over all magnitudes; without it nearly all of them would
    // have nine or ten decimal digits.
    int32_t v = i < 10 ? fixed[i] : int32_t(rng() >> (rng() % 32));
    if (i >= 10 && (rng() & 1)) v = -v;
    // Digit counts run from -3 to 36, which takes in negative counts, zero and more places than a
    // 32-bit value has bits.
    int32_t digits = int32_t(rng() % 40) - 3;
    ScriptHexText(v, digits, text, sizeof text);
    // An empty text is written as "~" so that the line still has its fourth field.
    fprintf(f, "hex %d %d %s\n", v, digits, *text ? text : "~");
    ScriptBinaryText(v, digits, text, sizeof text);
    fprintf(f, "bin %d %d %s\n", v, digits, *text ? text : "~");
    ScriptItoaText(v, digits % 18, text, sizeof text);
    fprintf(f, "itoa %d %d %s\n", v, digits % 18, *text ? text : "~");
  }
  for (int i = -1100; i <= 2100; ++i) fprintf(f, "isin %d %d\n", i, ScriptIntSineOf(i));
  // Closing flushes the buffered lines, which has to happen before the other process reads the
  // file.
  fclose(f);
  std::string cmd = "python3 " + std::string(VISTREL_SOURCE_DIR) + "/terminal/script/tests/number_texts_check.py " + path;
  int rc = system(cmd.c_str());
  EXPECT_EQ(rc, 0);
  remove(path.c_str());
}

}  // namespace
