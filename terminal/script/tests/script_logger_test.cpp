// The script library "logger": a log file opened for playback is read frame by frame, reports its end
// record, is closed, and is never changed, even when it was written under another configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_logger.h"
#include "terminal/script/script_logger.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Kept at namespace scope so that the captureless lambda in SetUp can reach it; the host is handed
// a pointer into this string, so it must not change while that hook is installed.
std::string folder;

// Reads in binary mode, so a comparison covers the exact bytes. A file that cannot be opened gives
// an empty string, which is why the playback test first asserts that its snapshot is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ScriptLogger : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    RunMode = 1;
    Log_Open();
    // The process id keeps test runs in parallel out of each other's folder; the remove_all clears
    // what an earlier process of the same id may have left.
    folder = (std::filesystem::temp_directory_path() / ("script_logger_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SimHostService.canLoggerFolder = [] { return folder.c_str(); };
  }
  void TearDown() override {
    // Playback is closed before its folder is deleted, and the configuration goes back to its
    // defaults because a test here changes CanLogCfg.
    CanLogCloseReading();
    SetPowerGoodFlag(0);
    CanLogConfig_Defaults();
    SimHostService.canLoggerFolder = nullptr;
    std::filesystem::remove_all(folder);
  }
  // Folds compile error, run error and screen text into one string, so one comparison covers all
  // outcomes. After a run error the text already printed is not returned.
  std::string RunScript(const std::string& source, int lines) {
    int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
    if (err)
      return "compile error " + std::to_string(err) + " line " + std::to_string(Script_LastCompileError().line);
    ctx->running = 1;
    int r = Run();
    return r ? "error " + std::to_string(r) : Screen(lines);
  }
};

TEST_F(ScriptLogger, PlaybackReadsFramesInOrderUntilTheEndRecordAndLeavesTheFileAlone) {
  SetPowerGoodFlag(1);
  CanLogInit();
  ASSERT_EQ(CanLogOpenFile("canlg000.cld", CANLOG_OPEN_NEW), 1);
  const uint8_t data[8] = {0x11, 0x22, 0, 0, 0, 0, 0, 0};
  // The second identifier is 0x20000456 and must come back as 536872022, with its high bit kept.
  CanLogEntry units[3] = {CanLogMakeFrameUnit(2, 100, 0x123, data), CanLogMakeFrameUnit(1, 200, 0x20000456, data),
                          CanLogMakeFrameUnit(0, 300, 0x40000789, data)};
  ASSERT_EQ(CanLogWriteUnits(units, 3), 1);
  CanLogCloseFile(1);
  std::string path = folder + "/canlg000.cld";
  // Taken after the close, so the snapshot is the finished file.
  std::string before = ReadFile(path);
  ASSERT_FALSE(before.empty());
  CanLogCfg.db.receiveAll = 1;   // another configuration than the file's header
  CanLogCfg.db.fileSizeLimit = 77;

  std::string out = RunScript(
      "var\n tCANmsg m;\n int h, n;\nendvar\n"
      "h = logger.open(\"canlg000.cld\", 0);\n"
      "print(h, \" \", logger.eof(h), \":\");\n"
      "while logger.read(h, m)\n print(m.id, \",\", m.len, \",\", m.b[1], \" \");\n n = n + 1;\nendwhile\n"
      "print(n, \" \", logger.eof(h));\n"
      "logger.close(h);\n"
      "print(\" \", logger.read(h, m));\n",
      2);
  // Handle 1 and eof 0 come before the colon, then id, length and b[1] of each frame. The second
  // frame has length 1, so b[1] reads 0 although 0x22 was passed in and m still held 34 from the
  // first. The tail is 3 frames, eof 1, and 0 for a read after the close.
  EXPECT_EQ(out.substr(0, out.find('\n')), "1 0:291,2,34 536872022,1,0 1073743753,0,0 3 1 0") << out;
  EXPECT_EQ(ReadFile(path), before) << "the file stays byte for byte";
}

// A logger function that gives a value cannot be assigned to: a value behind its call is error 104,
// not dropped; the same call whose value is used compiles.
TEST_F(ScriptLogger, AValueAssignedToAFunctionOfTheLibraryIsAnError) {
  int rows = 0;
  for (const ScriptKeywordRow* row = ScriptLoggerSubTable; row->name; ++row) {
    if (row->resultCount <= 0) continue;
    ++rows;
    std::string call = std::string("logger.") + row->name + "(0";
    // Passes at most two arguments: an argCount of 1 gives "(0)", 2 or more gives "(0, m)".
    for (int a = 1; a < (row->argCount > 2 ? 2 : row->argCount); ++a) call += ", m";
    call += ")";
    for (const char* assign : {" = 5;\n", " := 5;\n"}) {
      std::string source = "var\n int x;\n tCANmsg m;\nendvar\n" + call + assign;
      EXPECT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 104) << source;
    }
    // The same call as an argument of print must compile, which proves that the 104 above comes
    // from the assignment and not from the arguments.
    std::string read = "var\n int x;\n tCANmsg m;\nendvar\nprint(" + call + ");\n";
    EXPECT_EQ(CompileScript(read.c_str(), int(read.size()), nullptr, 2), 0) << read;
  }
  // Keeps the test from passing on a table with hardly any rows to check.
  EXPECT_GE(rows, 4);
}

TEST_F(ScriptLogger, FileNameAndIndexOfTheCurrentLog) {
  CanLogFile.fileIndex = 12;
  std::snprintf(CanLogFile.name, sizeof CanLogFile.name, "%s", "canlg012.cld");
  EXPECT_EQ(RunScript("print(logger.filename(0), \" \", logger.file_index(0))\n", 1), "canlg012.cld 12\n");
}

}  // namespace
