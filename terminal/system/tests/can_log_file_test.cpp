// CAN log files: the header's filler and border, names, re-opening and appending, closing and
// deleting, and frames read back record by record.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "terminal/core/trace_history.h"
#include "terminal/system/tests/can_log_fixture.h"

namespace {

// Exercises the log file layer on real files in the fixture's folder: a text header padded to a
// 512-byte border, then 16-byte records. Some tests let received frames travel through the
// logger's tasks into a file; others open, write and close it directly. CanLogFile holds the
// shared state, such as the open name, the data start, the position, the record count and the next
// file number. A file has to be closed before it is read back, and closing with 1 finalises it
// while closing with 0 leaves the header as it was.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CanLoggerTest, FillerMakesTheMarkerEndOnTheNextBorderWithRoomForIt) {
  struct Case {
    int start, border, fillerLines, lastLine;
  } cases[] = {
      {512 * 3 - 24, 512 * 3, 0, 3},     // exactly 24 bytes: ";" and CR LF, then the marker
      {512 * 3 - 23, 512 * 4, 6, 34},    // 23 bytes: the following border
      {512 * 3, 512 * 4, 6, 11},
  };
  for (const Case& c : cases) {
    std::string path = PathOf("filler.bin");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string pad(size_t(c.start), 'x');
    // The padding stands for a header that ends at c.start; the filler gets just the descriptor
    // and must find that position from it.
    ASSERT_EQ(::write(fd, pad.data(), pad.size()), ssize_t(pad.size()));
    CanLogScrambleKey = 0;
    EXPECT_EQ(CanLogWriteFiller(fd), c.border) << c.start;
    ::close(fd);
    std::string text = ReadFile(path).substr(size_t(c.start));
    ASSERT_EQ(int(text.size()), c.border - c.start) << c.start;
    for (int i = 0; i < c.fillerLines; ++i)
      EXPECT_EQ(text.substr(size_t(80 * i), 80),
                ";........ filling-dummy to let BINARY section begin at 512-byte-border .......\r\n");
    std::string last = text.substr(size_t(80 * c.fillerLines), size_t(c.lastLine));
    // The last line is a semicolon, dots and CR LF cut to the space left over; at the minimum of 3
    // no dot remains.
    std::string expected(size_t(c.lastLine), '.');
    expected.front() = ';';
    expected[expected.size() - 2] = '\r';
    expected.back() = '\n';
    EXPECT_EQ(last, expected) << c.start;
    EXPECT_EQ(text.substr(text.size() - 21), "\r\n[BINARY_LOG_DATA]\r\n");
  }
}

TEST_F(CanLoggerTest, WrittenFramesReadBackWithBusBitsLengthsDataAndTimesAcrossWraps) {
  LoadConfig("ReceiveAll=1\r\nInitTrigger=2\r\nKeepFileOpened=0\r\nPretrig10ms=1000\r\n");
  // Neighbouring times lie on both sides of a multiple of 0x1000000: 0x00FFFFF0 is followed by
  // 0x01000010, just 0x20 ticks later, so a reader that lost the carry would give a time in the
  // past. Bits 30 and 31 of the identifier carry the bus, bit 29 marks an extended one.
  struct Sent {
    uint32_t id, time;
    int length;
    uint8_t flags;
  } frames[] = {
      {0x123, 0x00FFFFF0, 8, 0},
      {0x1ABCDEF | 0x20000000 | 0x40000000, 0x01000010, 3, 0},
      {0x7FF | 0x80000000, 0x01FFFFFF, 12, CANFRAME_FLAG_FD},
      {0x10 | 0xC0000000, 0x02000005, 0, CANFRAME_FLAG_SENT},
      {0x55, 0x05000000, 64, CANFRAME_FLAG_FD},
  };
  for (const Sent& s : frames) {
    uint8_t d[64];
    for (int i = 0; i < 64; ++i) d[i] = uint8_t(s.id + i);
    // The clock follows the frame's own time before the tasks run, so the logger never sees a
    // frame from the future.
    Now = s.time;
    RxData(s.id, s.time, d, s.length, s.flags);
    CanLogFastTask();
    CanLogHdlr();
  }
  ASSERT_TRUE(CanLogFile.open);
  // Copied now because the name is needed again after the file has been closed.
  std::string name = CanLogFile.openName;
  EXPECT_EQ(name, "canlg000.cld");
  TraceHist_Clear();   // the log lines of this closing only
  CanLogHalt();
  // A unit holds 8 data bytes: the CAN FD frames of 12 and 64 bytes are left out, and the log says so.
  ASSERT_TRUE(CanLogOpenForReading(name.c_str()));
  for (const Sent& s : frames) {
    if (s.length > 8) continue;
    CanLogMessage m;
    ASSERT_TRUE(CanLogReadRecord(&m)) << std::hex << s.id;
    EXPECT_EQ(m.id, s.id);
    EXPECT_EQ(m.tim, s.time);
    EXPECT_EQ(int(m.len), s.length);
    // Bytes behind the length must read as 0, not as leftovers of an earlier record: the frame of
    // 3 bytes follows one of 8.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m.data[i], i < s.length ? uint8_t(s.id + i) : 0) << i;
  }
  CanLogMessage m;
  EXPECT_FALSE(CanLogReadRecord(&m));
  int told = 0;
  // The history is a ring, so the index wraps at TRACEHIST_SIZE and the end index is one behind
  // the newest entry.
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
    char line[300];
    TraceHist_FormatEntry(i, line, sizeof line);
    told += std::strstr(line, "2 CAN FD frames of more than 8 bytes left out of the recording canlg000.cld") != nullptr;
  }
  // Both frames are told in one line with their total, not in a line each.
  EXPECT_EQ(told, 1);
}

TEST_F(CanLoggerTest, AFileWithAPasswordKeyReopensAndNoPasswordIsStoredOrLogged) {
  const char* secret = "Zebra-Mango-42";
  LoadConfig("InitTrigger=0\r\n");
  CanLogSetPassword(secret);
  ASSERT_TRUE(CanLogOpenFile("canlg007.cld", CANLOG_OPEN_NEW));
  CanLogEntry e = CanLogMakeFrameUnit(8, 100, 0x321, nullptr);
  ASSERT_TRUE(CanLogWriteUnits(&e, 1));
  ASSERT_TRUE(CanLogCloseFile(1));
  std::string file = ReadFile(PathOf("canlg007.cld"));
  EXPECT_EQ(file.find(secret), std::string::npos);
  EXPECT_NE(file.find("Encryption="), std::string::npos) << "the key line stays plain";
  EXPECT_EQ(file.find("[CanLoggerConfig]"), std::string::npos) << "later lines are scrambled";
  // The header ends on a 512-byte border and each record takes 16 bytes, so scrambling must not
  // change the length.
  EXPECT_EQ(file.size() % 16, 0u);

  // The check can succeed only if the plain Encryption line is read first and its key applied to
  // the lines behind it.
  ASSERT_TRUE(CanLogOpenFile("canlg007.cld", CANLOG_OPEN_CHECK));
  ASSERT_TRUE(CanLogOpenFile("canlg007.cld", CANLOG_OPEN_APPEND));
  EXPECT_EQ(CanLogFile.records, 2u) << "the frame and the end record";
  // Appending goes on behind the end record, so what was already recorded stays in place.
  EXPECT_EQ(CanLogFile.position, int32_t(file.size()));
  CanLogCloseFile(0);

  ASSERT_TRUE(CanLogSaveConfig("logger.clc"));
  EXPECT_EQ(ReadFile(PathOf("logger.clc")).find(secret), std::string::npos);
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
    char line[300];
    TraceHist_FormatEntry(i, line, sizeof line);
    EXPECT_EQ(std::strstr(line, secret), nullptr) << line;
  }
}

TEST_F(CanLoggerTest, AppendingStartsAtTheDataStartWhenTheHeaderPointsBefore) {
  LoadConfig("InitTrigger=0\r\n");
  ASSERT_TRUE(CanLogOpenFile("canlg001.cld", CANLOG_OPEN_NEW));
  // Kept for comparison: writing at the header's 0 would overwrite the header text itself.
  int32_t dataStart = CanLogFile.dataStart;
  CanLogCloseFile(0);   // not finalised: the header's next-write position stays 0
  ASSERT_TRUE(std::filesystem::exists(PathOf("canlg001.cld"))) << "closing without finalise never deletes";
  ASSERT_TRUE(CanLogOpenFile("canlg001.cld", CANLOG_OPEN_APPEND));
  EXPECT_EQ(CanLogFile.position, dataStart);
  EXPECT_EQ(CanLogFile.records, 0u);
  CanLogCloseFile(1);
  EXPECT_FALSE(std::filesystem::exists(PathOf("canlg001.cld"))) << "a finalised file without records is deleted";
}

TEST_F(CanLoggerTest, AFileWhoseHeaderDiffersIsNotAppendedTo) {
  LoadConfig("InitTrigger=0\r\nMsgRateLimit=0\r\n");
  ASSERT_TRUE(CanLogOpenFile("canlg002.cld", CANLOG_OPEN_NEW));
  CanLogEntry e = CanLogMakeFrameUnit(8, 100, 0x321, nullptr);
  CanLogWriteUnits(&e, 1);
  CanLogCloseFile(1);
  EXPECT_TRUE(CanLogOpenFile("canlg002.cld", CANLOG_OPEN_CHECK));
  // Changed in memory alone; the header on disk still says 0, and that difference is what the
  // check has to find.
  CanLogCfg.db.msgRateLimit = 50;
  EXPECT_FALSE(CanLogOpenFile("canlg002.cld", CANLOG_OPEN_CHECK));
  // Appending succeeds even for a file that doesn't match, so the return value alone doesn't tell
  // that the old frame is gone; the record count does.
  ASSERT_TRUE(CanLogOpenFile("canlg002.cld", CANLOG_OPEN_APPEND));
  EXPECT_EQ(CanLogFile.records, 0u) << "replaced by a new file";
  EXPECT_EQ(CanLogFile.position, CanLogFile.dataStart);
  CanLogCloseFile(0);
  EXPECT_NE(ReadFile(PathOf("canlg002.cld")).find("MsgRateLimit=50"), std::string::npos);
}

TEST_F(CanLoggerTest, FileNamesRunOutAfterNumber998) {
  LoadConfig("InitTrigger=0\r\n");
  // Occupies the 999 numbers from 000 to 998. The content is no valid header, which matters for
  // the last call in this test.
  for (int i = 0; i <= 998; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "canlg%03d.cld", i);
    std::ofstream(PathOf(name)) << "x";
  }
  CanLogFile.fileIndex = 0;
  EXPECT_EQ(MakeLogFileName(0), 0);
  // The index stops at 999 as the sign that no number is left, and no file of that number is
  // created.
  EXPECT_EQ(CanLogFile.fileIndex, 999);
  EXPECT_FALSE(CanLogNextFile());
  EXPECT_FALSE(std::filesystem::exists(PathOf("canlg999.cld")));

  // One freed number is enough: the search from 0 passes 500 existing files and takes the first
  // gap.
  std::filesystem::remove(PathOf("canlg500.cld"));
  CanLogFile.fileIndex = 0;
  EXPECT_EQ(MakeLogFileName(0), 1);
  EXPECT_STREQ(CanLogFile.name, "canlg500.cld");
  // With 1 an existing file may be chosen for appending, but the last one holds just "x", so the
  // free number is taken again.
  EXPECT_EQ(MakeLogFileName(1), 1) << "the last existing file is not compatible";
  EXPECT_STREQ(CanLogFile.name, "canlg500.cld");
}

TEST_F(CanLoggerTest, OnlyPlainNamesLandInTheLoggerFolder) {
  LoadConfig("InitTrigger=0\r\n");
  // Refused are path separators of both kinds, the parent folder, an empty name, a control
  // character and a name of 13 characters, one more than canlg000.cld has.
  for (const char* bad : {"../x.cld", "a/b.cld", "a\\b.cld", "..", "", "thirteen.cldx", "x\x01.cld"})
    EXPECT_FALSE(CanLogOpenFile(bad, CANLOG_OPEN_NEW)) << bad;
  // The extension is free: a plain short name needn't end in .cld.
  EXPECT_TRUE(CanLogOpenFile("my.log", CANLOG_OPEN_NEW));
  CanLogCloseFile(0);
  EXPECT_TRUE(std::filesystem::exists(PathOf("my.log")));
}

}  // namespace
