// The trace lines of CanMsgToText are the lines of ASC log files: an outside reader (python-can's
// ASCReader) reads them, wrapped in a minimal header, with the same identifiers, lengths, data and times.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "terminal/script/script_can_text.h"
#include "tests/support/python_can.h"

namespace {

TEST(CanMsgAsc, TraceLinesReadByAnOutsideAscReader) {
  std::string python = PythonWithCanAsc();
  if (python.empty()) GTEST_SKIP() << "no python3 with python-can";
  // Times count 40000 to the second, so 400 reads back as 0.0100. The bus is in the top two id
  // bits and the reader counts channels from 0: 0x40000000 is channel 1 and 0xC0000000 channel 3.
  // A frame without data leaves its field empty, hence two blanks in a row.
  struct Case {
    tCANmsg msg;
    const char* expected;   // id extended dlc data remote channel rx time
  } cases[] = {
      {{0x123, 40000, 2, {0x01, 0xAB}}, "0x123 0 2 01ab 0 0 1 1.0000"},
      {{0x18FF0000u | CANMSG_ID_EXTENDED | 0x40000000u, 1, 8 | CANMSG_LEN_TX, {1, 2, 3, 4, 5, 6, 7, 8}},
       "0x18ff0000 1 8 0102030405060708 0 1 0 0.0000"},
      {{0x7FF, 400, 3 | CANMSG_LEN_RTR, {}}, "0x7ff 0 3  1 0 1 0.0100"},
      {{0x000, 0, 0, {}}, "0x0 0 0  0 0 1 0.0000"},
      {{0x1FFFFFFFu | CANMSG_ID_EXTENDED | 0xC0000000u, 4000000, 1, {0xFF}}, "0x1fffffff 1 1 ff 0 3 1 100.0000"},
  };
  // The process id keeps test processes that run at the same time from sharing the file.
  std::string path = std::string(::testing::TempDir()) + "script_can_trace_" + std::to_string(getpid()) + ".asc";
  {
    // The inner scope closes the stream, so the whole trace is written before Python opens it.
    std::ofstream f(path);
    f << "date Mon Dec 14 12:00:00.000 2026\nbase hex  timestamps absolute\nno internal events logged\n";
    for (const Case& c : cases) {
      char line[100];
      ASSERT_EQ(CanMsgToText(reinterpret_cast<const uint8_t*>(&c.msg), 0, CANMSG_FORMAT_TRACE, sizeof line, line, 0), 1);
      f << line << "\n";
    }
  }
  int status = 0;
  // With -c Python looks for modules in the current directory first; running from / keeps a local
  // directory named can from being taken for the package.
  std::string out = RunCapture("cd / && " + python +
                            " -c \"import can,sys\n"
                            "for m in can.ASCReader(sys.argv[1]):\n"
                            "  print(hex(m.arbitration_id), int(m.is_extended_id), m.dlc, m.data.hex(), "
                            "int(m.is_remote_frame), m.channel, int(m.is_rx), '%.4f' % m.timestamp)\" '" +
                            path + "'",
                        &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // Stops the test on a wrong line count, so that the loop below cannot index past cases.
  ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]) << out;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].expected);
  std::remove(path.c_str());
}

}  // namespace
