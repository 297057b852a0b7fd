// Every format the terminal records CAN frames in (the snooper's recording formats by their file
// extension, the logger's numbered log files) walked with every kind of frame: classic frames of 0..8
// bytes, extended and remote frames, an error frame, CAN FD frames of every length with and without
// bit-rate switch, on two buses. Each file is read back by every reader of its form (another tool's
// ASC reader, the tool's replay, the snooper's replay, the logger's record reader): the same frames
// come back, or the writer's log names how many it could not keep; never a frame cut or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "can/can_replay.h"
#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/script/script_can_text.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/tests/system_screen_fixture.h"
#include "tests/support/python_can.h"

namespace {

struct Sent {
  CanFrame frame;
  bool errorFrame;
};

// A frame as every reader's result is compared.
std::string Describe(int bus, bool error, uint32_t id, bool extended, bool remote, int length, const uint8_t* data,
                     bool fd, bool brs) {
  char text[300];
  if (error) {
    std::snprintf(text, sizeof text, "bus %d error frame", bus);
    return text;
  }
  int at = std::snprintf(text, sizeof text, "bus %d id %X %s ", bus, unsigned(id), extended ? "ext" : "std");
  if (remote) {
    at += std::snprintf(text + at, sizeof text - size_t(at), "remote %d", length);
  } else {
    at += std::snprintf(text + at, sizeof text - size_t(at), "data %d ", length);
    for (int i = 0; i < length; ++i) at += std::snprintf(text + at, sizeof text - size_t(at), "%02X", data[i]);
  }
  if (fd) at += std::snprintf(text + at, sizeof text - size_t(at), " fd");
  if (brs) std::snprintf(text + at, sizeof text - size_t(at), " brs");
  return text;
}

std::string Describe(const Sent& s) {
  const CanFrame& f = s.frame;
  return Describe(CanId_Bus(f.id) + 1, s.errorFrame, f.id & CANID_MASK, (f.id & CANID_EXTENDED) != 0, f.remote != 0,
                  f.length, f.data, (f.flags & CANFRAME_FLAG_FD) != 0, (f.flags & CANFRAME_FLAG_BRS) != 0);
}

// The same frame with its CAN FD marks taken off: what a form without such marks can keep of it.
std::string WithoutFdMarks(std::string d) {
  for (const char* mark : {" brs", " fd"})
    if (d.size() >= std::strlen(mark) && d.compare(d.size() - std::strlen(mark), std::string::npos, mark) == 0)
      d.resize(d.size() - std::strlen(mark));
  return d;
}

// Every kind of frame once, each under its own identifier.
std::vector<Sent> EveryKind() {
  std::vector<Sent> all;
  uint32_t n = 0;
  auto add = [&](int bus, bool extended, int length, uint8_t flags, bool remote) {
    CanFrame f{};
    ++n;
    f.id = (extended ? (0x1ABC000u + n) | CANID_EXTENDED : 0x100u + n) | uint32_t(bus) << 30;
    f.length = uint8_t(length);
    f.remote = remote;
    f.flags = uint8_t(flags | (remote ? CANFRAME_FLAG_REMOTE : 0) | (extended ? CANFRAME_FLAG_EXTENDED : 0));
    if (!remote)
      for (int i = 0; i < length; ++i) f.data[i] = uint8_t(0xA0 + i + n);
    all.push_back({f, false});
  };
  for (int length = 0; length <= 8; ++length) add(0, false, length, 0, false);
  add(1, true, 8, 0, false);
  add(0, true, 0, 0, false);
  for (int length : {0, 3, 8}) add(length == 3 ? 1 : 0, length == 8, length, 0, true);
  for (int dlc = 0; dlc <= 15; ++dlc) {
    add(0, false, CanDrv_DlcToLength(dlc), CANFRAME_FLAG_FD, false);
    add(1, true, CanDrv_DlcToLength(dlc), CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS, false);
  }
  CanFrame error{};
  all.push_back({error, true});
  return all;
}

// What the reader gave back against what was sent: each sent frame comes back the same, or with its
// CAN FD marks taken off, or not at all; the last two only when the writer's log tells how many. A
// frame read back that matches none (cut, changed, made up) fails.
void ExpectSameOrTold(const std::string& reader, const std::vector<std::string>& sent,
                      const std::vector<std::string>& back, const std::string& log, const std::string& file) {
  SCOPED_TRACE(reader + " reading " + file);
  size_t b = 0;
  int leftOut = 0, withoutMarks = 0;
  std::string missing;
  for (const std::string& s : sent) {
    if (b < back.size() && back[b] == s) {
      ++b;
    } else if (b < back.size() && s != WithoutFdMarks(s) && back[b] == WithoutFdMarks(s)) {
      ++withoutMarks;
      ++b;
    } else {
      ++leftOut;
      missing += "  " + s + "\n";
    }
  }
  std::string extra;
  for (; b < back.size(); ++b) extra += "  " + back[b] + "\n";
  EXPECT_EQ(extra, "") << "frames read back that were not sent so (after the sent frames were matched):\n"
                       << extra << "not matched:\n"
                       << missing;
  auto told = [&](int count, const char* words) {
    const std::string count_text = std::to_string(count) + " CAN FD frame" + (count == 1 ? "" : "s");
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
      if (line.find(count_text) != std::string::npos && line.find(words) != std::string::npos &&
          line.find(file) != std::string::npos)
        return true;
    return false;
  };
  if (leftOut) EXPECT_TRUE(told(leftOut, "left out")) << leftOut << " frames left out:\n" << missing << log;
  if (withoutMarks) EXPECT_TRUE(told(withoutMarks, "without their CAN FD mark")) << withoutMarks << "\n" << log;
}

std::vector<std::string> ReadWithOutsideAscReader(const std::string& python, const std::string& path) {
  int status = 0;
  std::string out = RunCapture("cd / && " + python +
                                   " -c \"import can,sys\n"
                                   "for m in can.ASCReader(sys.argv[1]):\n"
                                   "  if m.is_error_frame:\n"
                                   "    print('bus %d error frame' % (m.channel + 1)); continue\n"
                                   "  s = 'bus %d id %X %s ' % (m.channel + 1, m.arbitration_id, 'ext' if m.is_extended_id else 'std')\n"
                                   "  s += ('remote %d' % m.dlc) if m.is_remote_frame else ('data %d %s' % (len(m.data), m.data.hex().upper()))\n"
                                   "  print(s + (' fd' if m.is_fd else '') + (' brs' if m.bitrate_switch else ''))\" '" +
                                   path + "'",
                               &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> back;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) back.push_back(line);
  return back;
}

class CanLogFormats : public SystemScreenTest {
 protected:
  static inline uint32_t Now = 1000;
  CanLogFormats() : SystemScreenTest("logformats_") {}
  void SetUp() override {
    SystemScreenTest::SetUp();
    Now = 1000;
    CanLogSetClock([] { return Now; });
  }
  void TearDown() override {
    SnoopQuit();
    CanLogSetClock(nullptr);
    SystemScreenTest::TearDown();
  }
  static void Rx(CanFrame f) {
    Now += 400;
    f.timeStamp = Now;
    CanLogReceiveFrame(&f);
    CanLogFastTask();
  }
  static std::string Path(const std::string& name) { return folder + "/" + name; }
  static std::string Log() {
    std::string all;
    for (const std::string& l : Harness_LogLines()) all += l + "\n";
    return all;
  }
};

TEST_F(CanLogFormats, EveryRecordingFormatKeepsEveryKindOfFrameOrSaysWhatItLeftOut) {
  const std::string python = PythonWithCanAsc();
  const std::vector<Sent> sent = EveryKind();

  struct Written {
    std::string writer, file;
    int kind;                            // 1 ASC text, 2 log-file units
    std::vector<std::string> frames;     // what went into it
    std::string log;
  };
  std::vector<Written> files;
  // The snooper's recordings, one of each format it knows.
  for (const SnoopFileKindRow* row = SnoopFileKinds; row->extension; ++row) {
    Written w{std::string("snooper recording ") + row->extension, std::string("walk") + row->extension, row->kind, {}, {}};
    SnoopStart();
    std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", w.file.c_str());
    ASSERT_EQ(SnoopStartRecording(SNOOP_REC_ALL), 1) << w.file;
    for (const Sent& s : sent) {
      if (s.errorFrame) {
        Now += 400;
        SnoopRecordUnit(CanLogMakeFrameUnit(0x20, Now, s.frame.id & 0xC0000000u, nullptr));
      } else {
        Rx(s.frame);
      }
      w.frames.push_back(Describe(s));
    }
    SnoopStopRecordReplay();
    SnoopQuit();
    w.log = Log();
    files.push_back(w);
  }
  // The logger's file; the logger takes its frames from the CAN driver, which hands it no error frames.
  {
    std::ofstream(Path("logger.clc"), std::ios::binary)
        << "[Common]\r\n[CanLoggerConfig]\r\nReceiveAll=1\r\nInitTrigger=2\r\nPretrig10ms=1000\r\n";
    CanLogInit();
    Harness_Tick(3);
    ASSERT_EQ(CanLogState(), CANLOG_TRIGGERED);
    Written w{"logger file", CanLogFile.openName, 2, {}, {}};
    ASSERT_FALSE(w.file.empty());
    for (const Sent& s : sent) {
      if (s.errorFrame) continue;
      Rx(s.frame);
      w.frames.push_back(Describe(s));
    }
    Harness_Tick(20);
    SetPowerGoodFlag(0);
    Harness_Tick(2);
    ASSERT_FALSE(CanLogFile.open);
    w.log = Log();
    files.push_back(w);
  }
  // The script's trace lines (a message in the text a script gets with sfVectorASC) in a file of that
  // form. A script's message holds 8 bytes and no error frame, and CAN FD marks only with data: a CAN FD
  // message without data is written as a classic line (the form's readers take a CAN FD line of
  // length 0 for a remote frame).
  {
    Written w{"script's trace lines", "script.asc", 1, {}, {}};
    std::ofstream out(Path(w.file), std::ios::binary);
    out << "date Mon Dec 14 12:00:00.000 2026\nbase hex  timestamps absolute\nno internal events logged\n";
    uint32_t ticks = 0;
    for (const Sent& s : sent) {
      const CanFrame& f = s.frame;
      if (s.errorFrame || f.length > 8) continue;
      tCANmsg m{};
      m.id = f.id;
      m.tim = ticks += 40;
      m.len = f.length | (f.remote ? CANMSG_LEN_RTR : 0) | ((f.flags & CANFRAME_FLAG_FD) ? CANMSG_LEN_FDF : 0) |
              ((f.flags & CANFRAME_FLAG_BRS) ? CANMSG_LEN_BRS : 0);
      std::memcpy(m.b, f.data, f.length);
      char line[200];
      ASSERT_EQ(CanMsgToText(reinterpret_cast<const uint8_t*>(&m), 0, CANMSG_FORMAT_TRACE, sizeof line, line, 0), 1);
      out << line << "\n";
      // The script's own reader gives the message back as it was.
      tCANmsg back{};
      const char* cursor = line;
      ASSERT_EQ(CanMsgFromText(&cursor, &back, CANMSG_FORMAT_TRACE), 1) << line;
      if ((f.flags & CANFRAME_FLAG_FD) && f.length == 0) m.len &= ~(CANMSG_LEN_FDF | CANMSG_LEN_BRS);
      EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0) << line;
      EXPECT_EQ(*cursor, 0) << line;
      w.frames.push_back(f.length == 0 ? WithoutFdMarks(Describe(s)) : Describe(s));
    }
    files.push_back(w);
  }

  for (const Written& w : files) {
    SCOPED_TRACE(w.writer);
    std::ifstream in(Path(w.file), std::ios::binary);
    ASSERT_TRUE(in.good()) << w.file;
    if (w.kind == 1) {
      if (python.empty()) {
        ADD_FAILURE() << "no python3 with python-can to read " << w.file;
      } else {
        ExpectSameOrTold("another tool's ASC reader", w.frames, ReadWithOutsideAscReader(python, Path(w.file)), w.log, w.file);
      }
      // The tool's replay: an error frame is counted, not played, and its statistics say so.
      std::vector<std::string> back;
      ASSERT_EQ(CanReplay_OpenFile(Path(w.file).c_str()), 1);
      while (CanReplay_ReadNextFrame()) {
        const CanFrame& f = CanReplay_Reader.frame;
        back.push_back(Describe(CanId_Bus(f.id) + 1, false, f.id & CANID_MASK, (f.id & CANID_EXTENDED) != 0, f.remote != 0,
                                f.length, f.data, (f.flags & CANFRAME_FLAG_FD) != 0, (f.flags & CANFRAME_FLAG_BRS) != 0));
      }
      const std::string statistics = CanReplay_StatisticsText();
      CanReplay_CloseFile();
      std::vector<std::string> played;
      for (const std::string& d : w.frames)
        if (d.find("error frame") == std::string::npos) played.push_back(d);
      ExpectSameOrTold("the tool's replay", played, back, w.log, w.file);
      const bool hasErrorFrame = played.size() != w.frames.size();
      EXPECT_EQ(statistics.find("Error frames (counted, not played): 1") != std::string::npos, hasErrorFrame) << statistics;
      EXPECT_EQ(statistics.find("Frame lines not played"), std::string::npos) << statistics;

      // The snooper's own replay into its list (sorted by identifier); it has no error frame to show.
      SnoopStart();
      SnoopClearList();
      std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", w.file.c_str());
      ASSERT_EQ(SnoopStartReplay(SNOOP_PLAY_INTERNAL), 1);
      for (int i = 0; i < 200 && SnoopRecMode; ++i) {
        Now += 4000;
        SnoopServeReplay();
      }
      back.clear();
      for (int p = 0; p < SnoopEntryCount(); ++p) {
        const SnoopEntry* e = SnoopEntryAt(p);
        back.push_back(Describe(CanId_Bus(e->id) + 1, false, e->id & CANID_MASK, (e->id & CANID_EXTENDED) != 0,
                                (e->flags & CANFRAME_FLAG_REMOTE) != 0, e->length, e->data, (e->flags & CANFRAME_FLAG_FD) != 0,
                                (e->flags & CANFRAME_FLAG_BRS) != 0));
      }
      SnoopQuit();
      std::sort(played.begin(), played.end());
      std::sort(back.begin(), back.end());
      ExpectSameOrTold("the snooper's replay", played, back, w.log, w.file);
    } else {
      // The logger's record reader (the script's logger.read); an error frame is no message to it.
      ASSERT_TRUE(CanLogOpenForReading(w.file.c_str())) << w.file;
      CanLogMessage m;
      std::vector<std::string> back;
      while (CanLogReadRecord(&m)) {
        uint8_t data[64] = {};   // a record holds 8 bytes; a longer length shows as a frame cut short
        std::memcpy(data, m.data, sizeof m.data);
        back.push_back(Describe(CanId_Bus(m.id) + 1, false, m.id & CANID_MASK, (m.id & CANID_EXTENDED) != 0,
                                (m.len & CANMSG_LEN_RTR) != 0, CanDrv_DlcToLength(int(m.len & 0x0F)), data, false, false));
      }
      CanLogCloseReading();
      std::vector<std::string> messages;
      for (const std::string& d : w.frames)
        if (d.find("error frame") == std::string::npos) messages.push_back(d);
      ExpectSameOrTold("the logger's record reader", messages, back, w.log, w.file);
    }
  }
}

}  // namespace
