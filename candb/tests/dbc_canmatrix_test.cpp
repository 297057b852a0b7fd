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
const std::string kTests = std::string(VISTREL_SOURCE_DIR) + "/candb/tests/";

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
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Our reading in the dump script's form.
std::vector<std::string> DumpDatabase(CANdb& db) {
  std::vector<CANdbMessage*> messages;
  for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage()) messages.push_back(m);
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
      std::string mux = s->multiplexor ? "M" : s->multiplexValue >= 0 ? std::to_string(s->multiplexValue) : "-";
      std::string values;
      std::vector<std::pair<int64_t, std::string>> pairs;
      for (CANdbValueTableEntry* e = s->firstValue; e; e = e->next) pairs.emplace_back(e->value, e->text);
      std::sort(pairs.begin(), pairs.end());
      for (auto& [v, t] : pairs) {
        if (!values.empty()) values += ',';
        values += std::to_string(v);
        values += ':';
        values += t;
      }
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

    LogCapture log;
    CANdb db;
    ASSERT_EQ(db.ReadFile(path.c_str()), 0);
    EXPECT_TRUE(log.Lines().empty()) << log.All();
    std::vector<std::string> ours = DumpDatabase(db);

    int signalLines = 0;
    for (const std::string& l : expected) signalLines += l.rfind("S ", 0) == 0;
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](auto& l) { return l.rfind("M ", 0) == 0; }),
              c.messages);
    EXPECT_GT(signalLines, c.messages);
    ASSERT_EQ(ours.size(), expected.size());
    int differences = 0;
    for (size_t i = 0; i < ours.size() && differences < 10; ++i)
      if (ours[i] != expected[i]) {
        ++differences;
        ADD_FAILURE() << "line " << i << "\n ours:      " << ours[i] << "\n canmatrix: " << expected[i];
      }
  }
}
