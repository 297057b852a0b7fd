// Side by side with canmatrix: generated DBC files are read by both, and every message and signal
// must agree. Skipped when no Python with canmatrix is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "candb/dbc_reader.h"
#include "dbc_test_util.h"
#include "canmatrix_runner.h"

namespace {
// Compares the DBC reader with canmatrix on the same files by turning both readings into text.
// DumpDatabase writes our database in the dump script's form, an M line for each message followed
// by the S lines of its signals, sorted so that line i of one side answers line i of the other.
// The first test feeds it generated files; the second writes its own file with every known
// statement kind placed among signals and compares signal names only. Python is needed for all of
// the first test, but only for the last part of the second.
const std::string kTests = std::string(VISTREL_SOURCE_DIR) + "/candb/tests/";

// Empty lines inside the text are kept, but a newline at the end adds none: "a\n\nb\n" gives a, an
// empty line and b.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string Num(double v) {
  char buf[64];
  // 17 significant digits tell any two different finite doubles apart, so a rounding difference
  // cannot hide; 0.1 prints as 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Our reading in the dump script's form.
std::vector<std::string> DumpDatabase(CANdb& db) {
  std::vector<CANdbMessage*> messages;
  // The walk's position is kept in the database, not here, so the pointers are gathered first;
  // they are only good as long as db lives.
  for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage()) messages.push_back(m);
  // A standard and an extended frame may share a number; the standard one, with extended 0, then
  // comes first.
  std::sort(messages.begin(), messages.end(), [](CANdbMessage* a, CANdbMessage* b) {
    return a->identifier != b->identifier ? a->identifier < b->identifier : a->extended < b->extended;
  });
  std::vector<std::string> out;
  for (CANdbMessage* m : messages) {
    out.push_back(std::string("M ") + std::to_string(m->identifier) + " ext=" + std::to_string(m->extended) +
                  " dlc=" + std::to_string(m->dlc) + " " + m->name);
    std::vector<CANdbSignal*> signals;
    for (CANdbSignal* s = m->FirstSignal(); s; s = m->NextSignal()) signals.push_back(s);
    std::sort(signals.begin(), signals.end(),
              [](CANdbSignal* a, CANdbSignal* b) { return std::string(a->name) < std::string(b->name); });
    for (CANdbSignal* s : signals) {
      const char* kind = s->valueType >= CDB_VT_FLOAT ? "float" : s->valueType == CDB_VT_SIGNED ? "signed" : "unsigned";
      // 0 is a real multiplex value, so the test is >= 0 and a negative value means none; the
      // multiplexor itself is shown as M whatever its value.
      std::string mux = s->multiplexor ? "M" : s->multiplexValue >= 0 ? std::to_string(s->multiplexValue) : "-";
      std::string values;
      std::vector<std::pair<int64_t, std::string>> pairs;
      for (CANdbValueTableEntry* e = s->firstValue; e; e = e->next) pairs.emplace_back(e->value, e->text);
      // Pairs sort by number, not in file order: 1 "one" 0 "zero" comes out as 0:zero,1:one.
      std::sort(pairs.begin(), pairs.end());
      for (auto& [v, t] : pairs) {
        if (!values.empty()) values += ',';
        values += std::to_string(v);
        values += ':';
        values += t;
      }
      // A missing unit is a null pointer and prints as empty brackets, since adding null to a
      // std::string is undefined.
      out.push_back(std::string("S ") + s->name + " start=" + std::to_string(s->startBit) +
                    " len=" + std::to_string(s->length) + (s->motorola ? " motorola " : " intel ") + kind +
                    " factor=" + Num(s->factor) + " offset=" + Num(s->offset) + " min=" + Num(s->minimum) +
                    " max=" + Num(s->maximum) + " unit=[" + (s->unit ? s->unit : "") + "] mux=" + mux +
                    " values=[" + values + "]");
    }
  }
  return out;
}
}  // namespace

TEST(DbcVsCanmatrix, GeneratedFilesAgreeInEveryMessageAndSignal) {
  std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "python3 with canmatrix is not importable; side-by-side check skipped";
  struct Case {
    int seed, messages, signals;
  } cases[] = {{1, 150, 12}, {2, 300, 6}, {3, 60, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    std::string path = TempDbcDir() + "side_by_side_" + std::to_string(c.seed) + ".dbc";
    int status = 0;
    RunCommand(python + " " + kTests + "gen_dbc.py --out " + path + " --seed " + std::to_string(c.seed) +
                   " --messages " + std::to_string(c.messages) + " --signals " + std::to_string(c.signals),
               &status);
    ASSERT_EQ(status, 0) << "generator failed";
    std::string theirs = RunCommand(python + " " + kTests + "canmatrix_dump.py " + path + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << "canmatrix failed on " << path;
    std::vector<std::string> expected = SplitLines(theirs);

    // Has to exist before the read to catch what the reader logs; generated files must be read
    // without a single line.
    LogCapture log;
    CANdb db;
    ASSERT_EQ(db.ReadFile(path.c_str()), 0);
    EXPECT_TRUE(log.Lines().empty()) << log.All();
    std::vector<std::string> ours = DumpDatabase(db);

    int signalLines = 0;
    for (const std::string& l : expected) signalLines += l.rfind("S ", 0) == 0;
    // Two empty readings would agree, so these counts make sure that the generator's messages and
    // signals really came through.
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](auto& l) { return l.rfind("M ", 0) == 0; }),
              c.messages);
    EXPECT_GT(signalLines, c.messages);
    ASSERT_EQ(ours.size(), expected.size());
    int differences = 0;
    // The count starts anew for each seed and stops the output after ten differences.
    for (size_t i = 0; i < ours.size() && differences < 10; ++i)
      if (ours[i] != expected[i]) {
        ++differences;
        ADD_FAILURE() << "line " << i << "\n ours:      " << ours[i] << "\n canmatrix: " << expected[i];
      }
  }
}

namespace {
// A statement of each kind the reader knows, as files from the field write it; a word without a
// form here is written in the general form of the statements the reader skips.
std::string StatementOfKind(const std::string& word, int id) {
  const std::string m = std::to_string(id);
  if (word == "BA_") return "BA_ \"GenMsgCycleTime\" BO_ " + m + " 100;";
  if (word == "BA_DEF_") return "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;";
  if (word == "BA_DEF_DEF_") return "BA_DEF_DEF_ \"GenMsgCycleTime\" 0;";
  if (word == "BU_") return "BU_: ECU";
  // Numbers from 1100 up keep the extra message apart from the test's own, which start at 100: id
  // 105 gives 1105.
  if (word == "BO_") return "BO_ " + std::to_string(id + 1000) + " Extra" + m + ": 8 ECU";
  // Bits 48 to 55 lie clear of A, B and C, which use bits 0 to 23.
  if (word == "SG_") return " SG_ Extra" + m + " : 48|8@1+ (1,0) [0|255] \"\" ECU";
  if (word == "EV_") return "EV_ Env" + m + ": 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;";
  if (word == "CM_") return "CM_ SG_ " + m + " A" + m + " \"a comment\";";
  if (word == "VAL_") return "VAL_ " + m + " A" + m + " 1 \"one\" 0 \"zero\" ;";
  if (word == "SIG_VALTYPE_") return "SIG_VALTYPE_ " + m + " Nope : 1;";
  if (word == "NS_") return "NS_ :\n\tCM_\n\tBA_DEF_";
  if (word == "BS_") return "BS_:";
  if (word == "VERSION") return "VERSION \"1\"";
  return word + " " + m + " \"x\" ;";
}
}  // namespace

// Every kind of statement (and a note) between the signals of a message and between messages: every
// signal is kept, or a line of the log names it. The kinds come from the reader's own word table.
// canmatrix, given the same file, keeps the same signals.
TEST(DbcVsCanmatrix, StatementsBetweenSignalsDropNoSignal) {
  std::vector<std::string> kinds;
  for (int i = 0; DbcStatementWord(i); ++i) kinds.push_back(DbcStatementWord(i));
  ASSERT_GT(kinds.size(), 20u);
  kinds.push_back("//");
  kinds.push_back("#");
  std::string text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: ECU\n\n";
  std::vector<std::string> written;   // "message signal"
  int id = 100;
  for (const std::string& kind : kinds) {
    const std::string m = std::to_string(id);
    // The note holds a well-formed signal named Ghost, which shows up later if the reader looks
    // past the slashes.
    std::string statement = kind == "//"  ? "// SG_ Ghost" + m + " : 0|8@1+ (1,0) [0|255] \"\" ECU"
                            : kind == "#" ? "# a note " + m
                                          : StatementOfKind(kind, id);
    // Notes the name in written as a side effect of building the line. The calls in the expression
    // below may run in any order, which does no harm because only names and their counts are
    // compared later.
    auto signal = [&](const char* name, int bit) {
      written.push_back(name + m);
      return std::string(" SG_ ") + name + m + " : " + std::to_string(bit) + "|8@1+ (1,0) [0|255] \"\" ECU\n";
    };
    text += "BO_ " + m + " M" + m + ": 8 ECU\n" + signal("A", 0) + statement + "\n" + signal("B", 8) + signal("C", 16) +
            "\n" + statement + "\n\n";
    // The statement stands twice in each message's text, between A and B and after C, so its own
    // signal is expected twice.
    if (kind == "SG_") written.push_back("Extra" + m), written.push_back("Extra" + m);
    ++id;
  }
  const std::string path = WriteTempDbc(text, "every_statement.dbc");

  LogCapture log;
  CANdb db;
  ASSERT_EQ(db.ReadFile(path.c_str()), 0);
  std::vector<std::string> ours;
  for (CANdbMessage* msg = db.FirstMessage(); msg; msg = db.NextMessage())
    for (CANdbSignal* s = msg->FirstSignal(); s; s = msg->NextSignal()) ours.push_back(s->name);
  const std::string logged = log.All();
  for (const std::string& name : written) {
    // Counting handles the repeated Extra name: if only one of the two is kept, the log must still
    // name it.
    if (std::count(ours.begin(), ours.end(), name) >= std::count(written.begin(), written.end(), name)) continue;
    EXPECT_NE(logged.find("'" + name + "'"), std::string::npos) << "signal " << name << " dropped without a word\n" << logged;
  }
  for (const std::string& name : ours) EXPECT_EQ(name.rfind("Ghost", 0), std::string::npos) << "a note became signal " << name;

  std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "python3 with canmatrix is not importable; side-by-side check skipped";
  int status = 0;
  std::string theirs = RunCommand(python + " " + kTests + "canmatrix_dump.py " + path + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << "canmatrix failed on " << path;
  std::vector<std::string> theirNames;
  // The name runs from character 2 to the next space: "S A100 start=0" gives A100.
  for (const std::string& l : SplitLines(theirs))
    if (l.rfind("S ", 0) == 0) theirNames.push_back(l.substr(2, l.find(' ', 2) - 2));
  // Checked one way only: our reading may hold more signals than canmatrix keeps.
  for (const std::string& name : theirNames)
    EXPECT_NE(std::find(ours.begin(), ours.end(), name), ours.end()) << "canmatrix keeps " << name << ", we do not";
}
