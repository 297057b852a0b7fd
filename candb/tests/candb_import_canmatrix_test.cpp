// Side by side with canmatrix: generated DBC files imported into the signal table for buses 1 to 4,
// every row compared with what canmatrix reads from the same file. Skipped when no Python with
// canmatrix is found.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "candb/can_database.h"
#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "canmatrix_runner.h"
#include "dbc_test_util.h"

namespace {
// Checks the CAN database importer against a second reader of the same DBC file. A Python script
// dumps what canmatrix sees as text lines, ParseDump turns those into TheirSignal records, and
// ExpectRowsAgreeWithCanmatrix imports the file into a grid and looks up each grid row among the
// records by message and signal name. Expected cells are built from the records as text, so a
// mismatch shows both spellings. One test feeds it generated files and also checks that they
// contained the special cases that matter; the other feeds it small handwritten files.
const std::string kTests = std::string(VISTREL_SOURCE_DIR) + "/candb/tests/";

// One signal as canmatrix reports it, with the fields of its message copied in. The order is "M"
// or "I", the kind is "float", "signed" or "unsigned", and mux is "M" for the multiplexor itself,
// "-" for a plain signal, or else the multiplexor value that selects the signal.
struct TheirSignal {
  std::string message, name, order, kind, mux, values, unit;
  uint32_t id = 0;
  int ext = 0, start = 0, length = 0;
  double factor = 0, offset = 0, min = 0, max = 0;
};

// Returns the text between " key=" and the next space, or an empty string if the key is absent.
// The leading space keeps a key from matching the tail of a longer one. A value that may hold
// spaces can't be read this way, which is why the unit and the value texts are cut out separately
// in ParseDump.
std::string Field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// canmatrix_dump.py's lines: "M id ext=E dlc=D name" and "S name start=.. len=.. order kind ...".
std::vector<TheirSignal> ParseDump(const std::string& text) {
  std::vector<TheirSignal> out;
  // Message name, id and ext outlive the loop pass because an M line sets them for the S lines
  // that follow it.
  std::string message;
  uint32_t id = 0;
  int ext = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("M ", 0) == 0) {
      id = static_cast<uint32_t>(std::stoul(line.substr(2)));
      ext = std::stoi(Field(line, "ext"));
      message = line.substr(line.rfind(' ') + 1);
    } else if (line.rfind("S ", 0) == 0) {
      TheirSignal s;
      s.message = message;
      s.id = id;
      s.ext = ext;
      // The name runs from position 2 to the next space: in "S Speed start=0" that space is at 7,
      // so 5 characters are taken.
      s.name = line.substr(2, line.find(' ', 2) - 2);
      s.start = std::stoi(Field(line, "start"));
      s.length = std::stoi(Field(line, "len"));
      s.order.assign(1, line.find(" motorola ") != std::string::npos ? 'M' : 'I');
      // The spaces around the words matter: " signed " doesn't match inside " unsigned ", so an
      // unsigned signal falls through to the last choice.
      s.kind = line.find(" float ") != std::string::npos ? "float" : line.find(" signed ") != std::string::npos ? "signed" : "unsigned";
      s.factor = std::stod(Field(line, "factor"));
      s.offset = std::stod(Field(line, "offset"));
      s.min = std::stod(Field(line, "min"));
      s.max = std::stod(Field(line, "max"));
      s.mux = Field(line, "mux");
      size_t v = line.find(" values=[");
      // The 9 characters of " values=[" are skipped and the closing bracket is dropped, hence 10
      // off the length. This needs the values to be the last item on the line, and it keeps spaces
      // within the texts.
      s.values = line.substr(v + 9, line.size() - v - 10);
      size_t u = line.find(" unit=[");
      // The unit ends at "] mux=" and not at the first space or bracket, so a unit containing
      // either arrives whole.
      s.unit = line.substr(u + 7, line.find("] mux=", u) - u - 7);
      out.push_back(s);
    }
  }
  return out;
}

// The range a [0|0] file range stands for, from the value type and length, scaled.
void ExpectedRange(const TheirSignal& s, double* lo, double* hi) {
  // Raw limits come first, then factor, then offset. A signed signal of 8 bits with factor 0.5 and
  // offset 10 starts as -128 to 127, scales to -64 to 63.5 and ends as -54 to 73.5. A signed
  // signal of one bit counts as 0 to 1.
  int n = s.length;
  if (s.kind == "float") *lo = n == 64 ? -1e308 : -3.4028235e38, *hi = -*lo;
  else if (s.kind == "signed") *lo = n == 1 ? 0 : -std::ldexp(1, n - 1), *hi = n == 1 ? 1 : std::ldexp(1, n - 1) - 1;
  else *lo = 0, *hi = std::ldexp(1, n) - 1;
  *lo *= s.factor;
  *hi *= s.factor;
  // A negative factor turns the limits around: 0 to 255 with factor -1 gives 0 and -255, which
  // must change places to be a range again.
  if (*hi < *lo) std::swap(*lo, *hi);
  *lo += s.offset;
  *hi += s.offset;
}

// Fifteen significant digits drop the rounding noise of binary arithmetic: 0.1 * 3 is held as
// 0.30000000000000004 and prints as 0.3.
std::string Format15(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// Counts how often the special cases turned up in a file, so that a test can tell agreement on
// them from their absence.
struct Agreement {
  int zeroRanges = 0, fdMotorola = 0;
};

// Imports the file for the bus and compares every row with what canmatrix reads from it.
Agreement ExpectRowsAgreeWithCanmatrix(const std::string& python, const std::string& path, int bus) {
  Agreement seen;
  int status = 0;
  std::vector<TheirSignal> theirs =
      ParseDump(RunCommand(python + " " + kTests + "canmatrix_dump.py " + path + " 2>/dev/null", &status));
  EXPECT_EQ(status, 0) << "canmatrix failed on " << path;
  // Both maps point into theirs, which must not change size while they are in use.
  std::map<std::pair<std::string, std::string>, const TheirSignal*> bySignal;
  std::map<std::string, const TheirSignal*> muxerOf;
  for (const TheirSignal& s : theirs) {
    bySignal[{s.message, s.name}] = &s;
    if (s.mux == "M") muxerOf[s.message] = &s;
  }

  CdbGrid grid;
  CdbSetMsgBoxHook(nullptr);
  int rows = ImportCanDatabase(path.c_str(), &grid, bus, 0);
  // The loop below goes from grid rows to canmatrix signals only, so a signal the importer dropped
  // is noticed here, by the count.
  EXPECT_EQ(rows, static_cast<int>(theirs.size()));
  EXPECT_EQ(grid.RowCount(), rows + 1);
  int differences = 0;
  // Signals start at row 1, which is why the grid holds one row more than the import returns. The
  // limit of 10 keeps a badly broken import from flooding the log; it is tested between rows, so
  // the last row may go beyond it.
  for (int r = 1; r < grid.RowCount() && differences < 10; ++r) {
    auto cell = [&](int col) { return grid.Cell(col, r); };
    // The lookup is exact, including case, so two signals of a message whose names differ only in
    // case stay apart.
    auto it = bySignal.find({cell(CDB_COL_MSG), cell(CDB_COL_SIG)});
    if (it == bySignal.end()) {
      ADD_FAILURE() << "row " << r << ": canmatrix has no " << cell(CDB_COL_MSG) << "." << cell(CDB_COL_SIG);
      ++differences;
      continue;
    }
    const TheirSignal& s = *it->second;
    std::string type = s.kind == "float" ? (s.length == 64 ? "DOUBLE" : "FLOAT") : s.kind == "signed" ? "SIGNED" : "UNSIGNED";
    double lo = s.min, hi = s.max;
    if (lo == 0 && hi == 0) {
      ExpectedRange(s, &lo, &hi);
      // A computed range is the decimal number of 15 digits, without the noise of the binary sums.
      lo = std::stod(Format15(lo));
      hi = std::stod(Format15(hi));
      ++seen.zeroRanges;
    }
    std::string mux;
    if (s.mux == "M") {
      mux = "MUX_SIGNAL";
    } else if (s.mux != "-") {
      // The index operator yields a null pointer for a message without a multiplexor, which the
      // next check turns into a failure.
      const TheirSignal* m = muxerOf[s.message];
      if (!m) {
        ADD_FAILURE() << s.message << " has no multiplexor";
        continue;
      }
      // A signal selected by value 3 of an Intel multiplexor at start 8 with length 4 is expected
      // as "3,8,4,I".
      mux = s.mux + "," + std::to_string(m->start) + "," + std::to_string(m->length) + "," + m->order;
    }
    std::string values = s.values;
    // The dump writes 0:Off where the grid has 0=Off. Every colon is replaced, so the value texts
    // in the test files must not contain one.
    for (char& ch : values) ch = ch == ':' ? '=' : ch;   // the generator writes the values in order
    if (s.order == "M" && s.start + s.length > 64) ++seen.fdMotorola;
    // Each pair is the grid's text, then the text built from canmatrix. Numbers pass through
    // CdbFormatNumber so that equal values are also spelled alike.
    const std::string expected[][2] = {
        {cell(CDB_COL_BUS), CdbBusName(bus)},
        {cell(CDB_COL_MSGDEF), CdbFormatMsgDef(s.id, s.ext)},
        {cell(CDB_COL_MAPPING), std::to_string(s.start) + "," + std::to_string(s.length) + "," + s.order},
        {cell(CDB_COL_TYPE), type},
        {cell(CDB_COL_FACTOR), CdbFormatNumber(s.factor)},
        {cell(CDB_COL_OFFSET), CdbFormatNumber(s.offset)},
        {cell(CDB_COL_MIN), CdbFormatNumber(lo)},
        {cell(CDB_COL_MAX), CdbFormatNumber(hi)},
        {cell(CDB_COL_MUX), mux},
        {cell(CDB_COL_VALUES), values},
        {cell(CDB_COL_UNIT), s.unit},
        {cell(CDB_COL_STATUS), "256"},
    };
    for (const auto& e : expected)
      if (e[0] != e[1]) {
        ADD_FAILURE() << "row " << r << " " << s.message << "." << s.name << ": ours '" << e[0] << "', canmatrix '"
                      << e[1] << "'";
        ++differences;
      }
  }
  return seen;
}

}  // namespace

// Fixed seeds select the generated files, and each case imports into a different bus, so the bus
// column is checked with four values.
TEST(CdbImportVsCanmatrix, EveryRowAgreesWithCanmatrix) {
  std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "python3 with canmatrix is not importable; side-by-side check skipped";
  struct Case {
    int seed, messages, signals, bus;
  } cases[] = {{11, 120, 10, 1}, {12, 200, 5, 2}, {13, 60, 25, 3}, {14, 90, 8, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << " bus " << c.bus);
    std::string path = TempDbcDir() + "import_" + std::to_string(c.seed) + ".dbc";
    int status = 0;
    RunCommand(python + " " + kTests + "gen_dbc.py --out " + path + " --seed " + std::to_string(c.seed) +
                   " --messages " + std::to_string(c.messages) + " --signals " + std::to_string(c.signals),
               &status);
    // Without a file there is nothing to compare, so a generator failure ends the test, whereas
    // differing rows let the remaining cases run.
    ASSERT_EQ(status, 0) << "generator failed";
    Agreement seen = ExpectRowsAgreeWithCanmatrix(python, path, c.bus);
    // Guards against an empty success: if the generator stopped writing such ranges, the computed
    // limits would go unchecked without any row failing.
    EXPECT_GT(seen.zeroRanges, 0) << "the files hold signals with a [0|0] range";
    if (c.seed == 11) {
      EXPECT_GT(seen.fdMotorola, 0) << "CAN FD messages with Motorola signals beyond byte 8";
    }
  }
}

// Files from the field that canmatrix reads whole: every signal arrives, field by field as canmatrix
// reads it (names that begin with a digit, a floating INT attribute limit, a comment without its
// ';', names that differ only in case, a maximum beyond the signed 64-bit range, units and value
// texts in Windows-1252, value descriptions beyond the signed 32-bit and 64-bit ranges).
TEST(CdbImportVsCanmatrix, FieldFilesAgreeWithCanmatrix) {
  std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "python3 with canmatrix is not importable; side-by-side check skipped";
  // Adjacent literals join into one file and a comma starts the next. A \x escape takes in all hex
  // digits that follow, so a Windows-1252 byte before a letter from a to f or a digit needs the
  // literal split; here the next characters are "/", "s", "r" and "h". The 64-bit [0|0] signal has
  // a computed maximum of 1.84467440737096e+19 after rounding to 15 digits.
  const char* kFiles[] = {
      "BU_: XXX\nBO_ 100 First: 8 XXX\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      " SG_ 0_COUNTER : 35|4@0+ (1,0) [0|15] \"\" XXX\nBO_ 1275 2017_5: 8 XXX\n SG_ 1stGear : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "VAL_ 100 0_COUNTER 0 \"zero\" 1 \"one\" ;\n",
      "BU_: XXX\nBO_ 100 First: 8 XXX\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1e+09;\nBO_ 200 Second: 8 XXX\n SG_ B : 0|8@1+ (1,0) [0|255] \"\" XXX\n"
      "VAL_ 100 A 0 \"Off\" 1 \"On\" ;\n",
      "BU_: XXX\nBO_ 100 First: 8 XXX\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" XXX\nCM_ \"database text\"\n"
      "BO_ 200 Second: 8 XXX\n SG_ B : 0|8@1+ (1,0) [0|255] \"\" XXX\nBO_ 300 Third: 8 XXX\n SG_ C : 0|8@1+ (1,0) [0|255] \"\" XXX\n",
      "BU_: XXX\nBO_ 100 Gway: 8 XXX\n SG_ CF_Gway_PBackStopCmd : 5|1@1+ (1,0) [0|1] \"\" XXX\n"
      " SG_ CF_Gway_PBACKStopCmd : 13|1@1+ (1,0) [0|1] \"\" XXX\n",
      "BU_: XXX\nBO_ 100 M: 8 XXX\n SG_ Big : 0|64@1+ (1,0) [0|18446744073709551615] \"\" XXX\n",
      "BU_: XXX\nBO_ 300 Cs: 8 XXX\n SG_ Rate : 0|16@1+ (0.1,0) [0|100] \"\xb0/s\" XXX\n"
      " SG_ Mode : 16|8@1+ (1,0) [0|3] \"\xb5s\" XXX\n SG_ Counter : 24|32@1+ (1,0) [0|0] \"\" XXX\n"
      "VAL_ 300 Mode 0 \"Aus\" 1 \"W\xe4rme\" 2 \"K\xfchlen\" ;\nVAL_ 300 Counter 0 \"Zero\" 4294967295 \"SNA\" ;\n",
      "BU_: XXX\nBO_ 301 Wide: 8 XXX\n SG_ W64 : 0|64@1+ (1,0) [0|0] \"\" XXX\n"
      "VAL_ 301 W64 1 \"one\" 9223372036854775808 \"Half\" 18446744073709551615 \"Invalid\" ;\n",
  };
  int n = 0;
  for (const char* text : kFiles) {
    SCOPED_TRACE(text);
    // The returned counts are ignored because most of these files hold no [0|0] range. The running
    // number gives each text its own file name.
    ExpectRowsAgreeWithCanmatrix(python, WriteTempDbc(text, ("field" + std::to_string(n++) + ".dbc").c_str()), 1);
  }
}
