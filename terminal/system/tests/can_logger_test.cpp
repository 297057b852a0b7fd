// The CAN logger: identifier table, fast ring and FIFO, time records, sampled variables, triggers and
// states, all on a virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/host/sim_host.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_log_records.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/device_io.h"
#include "terminal/system/gps_receiver.h"
#include "terminal/system/tests/can_log_fixture.h"

namespace {

// Record times carry the low part of the tick count, so a time record has to supply the high byte.
// The first three frames are queued before one fast task, which must therefore find the change of
// high byte between queued frames and put the record ahead of 0x102.
TEST_F(CanLoggerTest, TimeRecordBeforeANewHighByteAndAfterAGapOfTwoSeconds) {
  LoadConfig("ReceiveAll=1\r\nInitTrigger=1\r\n");
  Now = 0x00FFFF00;
  Rx(0x100, 0x00FFFF10);
  Rx(0x101, 0x00FFFF20);
  Rx(0x102, 0x01000005);   // high byte 0 -> 1
  Now = 0x01000010;
  CanLogFastTask();
  Rx(0x104, 0x01000100);   // same high byte, no gap
  CanLogFastTask();
  // At 40 ticks per millisecond two seconds are 80000 ticks. The sum is 0x01013981, whose high
  // byte is still 1, so the third time record can come from the gap alone.
  Now = 0x01000100 + 80001;
  CanLogFastTask();        // the gap forces a record before the next frame
  Rx(0x103, Now);
  CanLogFastTask();
  std::vector<std::string> kinds = DrainKinds();
  EXPECT_EQ(kinds, (std::vector<std::string>{"tim", "100", "101", "tim", "102", "104", "tim", "103"}));
}

// Being in the table is not enough for a frame to be taken: the first 0x123 arrives after the
// rebuild but before receiving is enabled, and is dropped for good. The final count of 1 is the
// second 0x123.
TEST_F(CanLoggerTest, AnAddedIdentifierWaitsUntilReceivingIsEnabledAgain) {
  LoadConfig("InitTrigger=1\r\n");
  ASSERT_GE(CanLogAddRxId(0x123, 0, 0), 0);
  CanLogRebuildIdTable();
  Rx(0x123, 1000);
  CanLogFastTask();
  EXPECT_EQ(CountFrames(), 0) << "receiving stays off after the table changed";
  CanLogEnableReceive();
  Rx(0x123, 1100);
  Rx(0x124, 1200);         // not in the table, ReceiveAll off
  CanLogFastTask();
  EXPECT_EQ(CountFrames(), 1);
}

// The arguments of an entry are identifier, bus and interval, with bus 255 standing for any bus.
// In a received identifier the top two bits carry the bus: 0x40000000 is bus 1 and 0x80000000 is
// bus 2.
TEST_F(CanLoggerTest, IdentifierTableFindsBusesAndAnyBusAndKeepsExtendedBit) {
  CanLogInit();
  CanLogAddRxId(0x200, 1, 0);
  CanLogAddRxId(0x200, 255, 5);
  CanLogAddRxId(0x12345, 0, 0);
  CanLogAddRxId(0x200, 1, -1);   // existing: keeps its interval
  CanLogEnableReceive();
  EXPECT_EQ(CanLogFindRxId(0x12345, 0), CanLogFindRxId(0x20012345, 0)) << "identifiers above 0x7FF are extended";
  EXPECT_EQ(CanLogGetRxId(1, 0), 0x200);
  EXPECT_EQ(CanLogGetRxId(1, 1), 0x200) << "the any-bus entry counts for bus 1 too";
  // For bus 3 the any-bus entry is the sole match, at index 0, so index 1 is past the end and
  // gives -1.
  EXPECT_EQ(CanLogGetRxId(3, 1), -1);
  CanLogCore.receiveOn = 1;
  Rx(0x200 | 0x80000000u, 10);   // bus 2 only matches the any-bus entry
  Rx(0x200 | 0x40000000u, 20);
  Rx(0x12345 | 0x20000000u | 0x40000000u, 30);   // wrong bus
  EXPECT_EQ(CanLogFastRingFill(), 3) << "time record and two frames";
  EXPECT_EQ(CanLogCore.ring[1].entry, CanLogFindRxId(0x200, 255));
  // The bus 1 frame fits both 0x200 entries; the one for its own bus wins over the any-bus entry.
  EXPECT_EQ(CanLogCore.ring[2].entry, CanLogFindRxId(0x200, 1));
}

// A variable record spans several units and must lie in one piece. With two units left before the
// end, an 8-unit record cannot fit, so those two are filled with empty units and the record begins
// at unit 0.
TEST_F(CanLoggerTest, AVariableRecordThatWouldCrossTheEndStartsAtUnitZero) {
  LoadConfig("InitTrigger=1\r\n");
  for (int i = 0; i < 20; ++i) {
    std::snprintf(CanLogCore.slots[i].name, sizeof CanLogCore.slots[i].name, "v%d", i);
    std::snprintf(CanLogCore.slots[i].expression, sizeof CanLogCore.slots[i].expression, "%d+1", i);
  }
  // Equal read and write positions mean an empty FIFO, so the room before the end is the one thing
  // that limits the record here.
  CanLogCore.fifoWrite = CanLogCore.fifoRead = CANLOG_FIFO_UNITS - 2;
  CanLogCore.sampleTime = 5000;
  CanLogSampleVariables(1);
  ASSERT_TRUE(CanLogPutPendingRecord());
  EXPECT_EQ(CanLogCore.fifo[CANLOG_FIFO_UNITS - 2].b[0], CANLOG_EMPTY_UNIT);
  EXPECT_EQ(CanLogCore.fifo[CANLOG_FIFO_UNITS - 1].b[0], CANLOG_EMPTY_UNIT);
  EXPECT_EQ(CanLogGet32(CanLogCore.fifo[CANLOG_FIFO_UNITS - 1].b + 4), 5000u) << "empty units carry the record's time";
  const CanLogEntry& head = CanLogCore.fifo[0];
  // 20 entries of slot, type 8 and a float: 120 bytes and 5 header bytes, 8 units.
  EXPECT_EQ(head.b[0], 0xD8);
  EXPECT_EQ(CanLogGet32(head.b + 1), 5000u);
  EXPECT_EQ(head.b[5], 0) << "slot 0";
  EXPECT_EQ(head.b[6], 8) << "float";
  float v;
  std::memcpy(&v, head.b + 7, 4);
  EXPECT_FLOAT_EQ(v, 1.0f);
  EXPECT_EQ(CanLogCore.fifoWrite, 8);
  // The 125 bytes used end at byte 12 of unit 7 (7 * 16 + 13), which leaves bytes 13 to 15 as
  // padding.
  EXPECT_EQ(CanLogCore.fifo[7].b[15], 0xFF) << "padded";
}

// Frames can be lost at two places: when the fast ring is full on reception, and when the fast
// task finds no room in the FIFO. Each place leaves its own source line in lostLine, so a reader
// of the counters can tell them apart.
TEST_F(CanLoggerTest, FullRingsCountLostFramesWithTheSourceLine) {
  LoadConfig("ReceiveAll=1\r\nInitTrigger=1\r\n");
  for (int i = 0; i < CANLOG_FAST_RING + 10; ++i) Rx(0x100, 100 + uint32_t(i));
  EXPECT_GT(CanLogCount.lost, 0u);
  EXPECT_NE(CanLogCount.lostLine, 0);
  uint16_t ringLine = CanLogCount.lostLine;
  CanLogCount.lost = 0;
  // A write position one behind the read position counts as full, since equal positions mean
  // empty. The ring still holds frames from the loop above, so the fast task has something to
  // lose.
  CanLogCore.fifoWrite = 0;
  CanLogCore.fifoRead = 1;   // FIFO full
  CanLogFastTask();
  EXPECT_GT(CanLogCount.lost, 0u);
  EXPECT_NE(CanLogCount.lostLine, ringLine) << "the FIFO's loss has its own line";
}

TEST_F(CanLoggerTest, TriggerConditionSetsMapToStartAndStop) {
  // action: 0 begins the START expression, 1 joins with AND, 2 joins with OR, 3 is ignored and 4
  // begins the STOP expression. raw is the signal's value, compared with compare by op.
  struct Cond {
    int action, op;
    int32_t raw, compare;
    int valid;
  };
  // options goes into trigOptions; start and stop are the flags expected after one evaluation.
  // Without a STOP condition a false START sets stop by itself, unless option 0x20 is on.
  struct Case {
    const char* what;
    std::vector<Cond> conds;
    int options, start, stop;
  } cases[] = {
      {"START true, no STOP", {{0, 3, 7, 5, 1}}, 0, 1, 0},
      {"START false, no STOP", {{0, 3, 3, 5, 1}}, 0, 0, 1},
      {"START false, 0x20 keeps STOP", {{0, 3, 3, 5, 1}}, 0x20, 0, 0},
      {"START AND false", {{0, 3, 7, 5, 1}, {1, 4, 1, 2, 1}}, 0, 0, 1},
      {"START OR true", {{0, 3, 3, 5, 1}, {2, 4, 2, 2, 1}}, 0, 1, 0},
      {"STOP of its own", {{0, 3, 7, 5, 1}, {4, 6, 6, 2, 1}}, 0, 1, 1},
      {"invalid records leave both", {{0, 3, 7, 5, 0}, {4, 4, 1, 1, 0}}, 0, 0, 0},
      {"AND without a begun expression", {{1, 4, 1, 1, 1}}, 0, 0, 0},
      {"signed compare", {{0, 0, -5, 1, 1}}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from cleared start and stop flags; the cases that leave both flags alone
    // would otherwise show the result of the case before.
    CanLogInit();
    CanLogCfg.db.trigOptions = uint16_t(c.options);
    // Action 0 would make every unused record a START condition, so all of them are set to 3
    // before the case fills in its own.
    for (int i = 0; i < CDB_TRIGGERS; ++i) CanLogCfg.db.actionOrCombi[i] = 3;   // ignored
    for (size_t i = 0; i < c.conds.size(); ++i) {
      CanLogCfg.db.actionOrCombi[i] = c.conds[i].action;
      CanLogCfg.db.compOp[i] = c.conds[i].op;
      // The value is stored without sign extension: -5 becomes 0x00000000FFFFFFFB. The signed case
      // passes only if the evaluation takes the low 32 bits as a signed number again.
      CanLogCore.triggers[i].raw = uint64_t(uint32_t(c.conds[i].raw));
      CanLogCore.triggers[i].compareRaw = c.conds[i].compare;
      CanLogCore.triggers[i].valid = c.conds[i].valid;
    }
    CanLogEvalTriggers();
    EXPECT_EQ(CanLogCore.start, c.start) << c.what;
    EXPECT_EQ(CanLogCore.stop, c.stop) << c.what;
  }
}

// With option 0x01 the state machine compares START with its value at the previous update, so a
// START that stays true cannot trigger a second time.
TEST_F(CanLoggerTest, RisingEdgeOptionTriggersOncePerEdge) {
  LoadConfig("InitTrigger=1\r\nTrigOptions=0x01\r\nKeepFileOpened=0\r\n");
  ASSERT_EQ(CanLogState(), CANLOG_PASSIVE);
  CanLogCore.start = 1;
  CanLogUpdateState();
  EXPECT_EQ(CanLogState(), CANLOG_TRIGGERED);
  // The state is put back by hand while START stays 1, which separates the level of START from its
  // edge.
  CanLogCore.state = CANLOG_PASSIVE;
  CanLogUpdateState();
  EXPECT_EQ(CanLogState(), CANLOG_PASSIVE) << "START still true: no new edge";
  CanLogCore.start = 0;
  // This update lets the logger see START low; without it the next 1 would not count as an edge.
  CanLogUpdateState();
  CanLogCore.start = 1;
  CanLogUpdateState();
  EXPECT_EQ(CanLogState(), CANLOG_TRIGGERED);
}

// With option 0x10 no STOP is needed: the first update enters the triggered state and the second
// goes on to the post-trigger state, loading the countdown from Posttrig10ms.
TEST_F(CanLoggerTest, PrePostOnlyOptionLeavesTriggeredAtTheNextUpdate) {
  LoadConfig("InitTrigger=1\r\nTrigOptions=0x10\r\nPosttrig10ms=7\r\n");
  CanLogCore.start = 1;
  CanLogUpdateState();
  ASSERT_EQ(CanLogState(), CANLOG_TRIGGERED);
  CanLogUpdateState();
  EXPECT_EQ(CanLogState(), CANLOG_POSTTRIGGER);
  EXPECT_EQ(CanLogCore.postCountdown, 7);
  EXPECT_EQ(CanLogCore.start, 0) << "START cleared without edge options";
}

TEST_F(CanLoggerTest, WithoutAStopConditionTheLoggerLeavesTriggeredWhenStartFalls) {
  LoadConfig("InitTrigger=1\r\n[TriggerCondition]\r\nActionOrCombi0=0\r\nCompOp0=3\r\nCompVal0=5\r\n");
  // No signal is named in the configuration, so the test fills in the trigger itself: raw 9
  // against 5 makes START true, raw 2 makes it false.
  CanLogTrigger& t = CanLogCore.triggers[0];
  t.valid = 1;
  t.compareRaw = 5;
  t.raw = 9;
  CanLogEvalTriggers();
  CanLogUpdateState();
  ASSERT_EQ(CanLogState(), CANLOG_TRIGGERED);
  t.raw = 2;
  CanLogEvalTriggers();
  EXPECT_EQ(CanLogCore.stop, 1);
  CanLogUpdateState();
  EXPECT_EQ(CanLogState(), CANLOG_POSTTRIGGER);
}

// Pretrig10ms=100 is one second or 40000 ticks, so at 100000 the window begins at 60000. The
// frames at 60000, 61000 and so on to 100000 are 41, behind a time record and the pretrigger mark.
TEST_F(CanLoggerTest, PretriggerWindowKeepsTheRecentPartOrNothing) {
  LoadConfig("ReceiveAll=1\r\nInitTrigger=1\r\nPretrig10ms=100\r\n");
  for (uint32_t t = 1000; t <= 100000; t += 1000) Rx(0x100, t);
  CanLogFastTask();
  CanLogKeepPretrigger(100000);   // keeps 1 s: frames from 60000 on
  std::vector<std::string> kinds = DrainKinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "tim");
  EXPECT_EQ(kinds[1], "pre");
  EXPECT_EQ(kinds.size(), 2u + 41u);

  // A window of zero length keeps nothing, not even a frame received 500 ticks ago.
  CanLogCfg.db.pretrig10ms = 0;
  Rx(0x100, 100500);
  CanLogFastTask();
  ASSERT_GT(CanLogFifoFill(), 0);
  CanLogKeepPretrigger(101000);
  EXPECT_EQ(CanLogFifoFill(), 0);
}

// Script-variable records that fall out of the pretrigger window still give the values as last
// written; a record inside the window stays in the FIFO and gives none yet.
TEST_F(CanLoggerTest, VariableRecordsPassedByThePretriggerWindowGiveTheValuesAsLastWritten) {
  LoadConfig("InitTrigger=1\r\nPretrig10ms=100\r\n");
  std::snprintf(CanLogCore.slots[0].name, sizeof CanLogCore.slots[0].name, "v");
  // Takes one sample of slot 0 at the given time and moves it into the FIFO as a record of its
  // own. A failed assertion here leaves the lambda, not the test.
  auto record = [](const char* expression, uint32_t time) {
    std::snprintf(CanLogCore.slots[0].expression, sizeof CanLogCore.slots[0].expression, "%s", expression);
    CanLogCore.sampleTime = time;
    CanLogSampleVariables(0);
    ASSERT_TRUE(CanLogPutPendingRecord());
  };
  // The written value is kept as raw bytes, so the float is copied out instead of converted.
  auto writtenFloat = []() {
    float f;
    std::memcpy(&f, &CanLogCore.written[0].value, 4);
    return f;
  };
  EXPECT_EQ(CanLogCore.written[0].type, 0) << "nothing written yet";
  record("7", 10000);
  record("9", 20000);
  record("11", 90000);
  CanLogKeepPretrigger(100000);   // keeps 1 s: from 60000 on
  EXPECT_EQ(CanLogCore.written[0].type, 8);
  EXPECT_FLOAT_EQ(writtenFloat(), 9.0f) << "the later of the two records that fell out";
  // The window now begins at 160000, so the record of 90000 falls out as well and its value takes
  // over.
  CanLogKeepPretrigger(200000);
  EXPECT_FLOAT_EQ(writtenFloat(), 11.0f);
}

// The physical limit is turned into a raw one when the configuration is applied, so that received
// values are compared without scaling. Raw 120 stands for 120 * 0.5 + 10 = 70 km/h, above the
// limit of 60.
TEST_F(CanLoggerTest, ApplyingTheConfigurationArmsTriggersOnDecodedSignals) {
  LoadConfig(
      "InitTrigger=1\r\nSig00: id=0x00000321,sn=\"Speed\",ty=U,un=\"km/h\",fa=0.5,of=10,mi=0,ma=100,sb=8,nb=8,bo=I\r\n"
      "[TriggerCondition]\r\nSigName0=Speed\r\nCompOp0=3\r\nCompVal0=60\r\nActionOrCombi0=0\r\n");
  const CanLogTrigger& t = CanLogCore.triggers[0];
  EXPECT_EQ(t.id, 0x321);
  EXPECT_EQ(t.compareRaw, 100) << "(60 - 10) / 0.5";
  // The signal takes 8 bits from bit 8 on, which is the second data byte.
  uint8_t d[8] = {0, 120};
  RxData(0x321, 1000, d, 8);
  CanLogFastTask();
  EXPECT_EQ(t.raw, 120u);
  EXPECT_EQ(CanLogState(), CANLOG_TRIGGERED) << "the fast task evaluated the new value";
}

// The GPS records give speed (km/h) and height (m) in tenths in 16 signed bits: truncated toward zero,
// held at the ends of the range beyond them.
TEST_F(CanLoggerTest, GpsRecordsGiveSpeedAndHeightInTenthsHeldAtTheEndsOfSixteenBits) {
  GPS_Reset();   // no time of day left by another test: each sentence pair below is a new fix
  LoadConfig("InitTrigger=1\r\n");
  // 22.4 knots * 1.852 is 41.48 km/h, so 414 tenths after truncation. 4000.5 m would be 40005
  // tenths and is held at 32767.
  struct Case {
    const char* knots;
    const char* metres;
    int16_t speed, height;
  } cases[] = {
      {"022.4", "545.4", 414, 5454},   // 41.48 km/h
      {"999999.9", "4000.5", 32767, 32767},
      {"0", "-999999", 0, -32768},
  };
  int second = 10;
  for (const Case& c : cases) {
    std::string time = "1235" + std::to_string(second++) + ".00";
    // Height comes from the GGA sentence and speed from the RMC sentence; both carry the same time
    // and so belong to one fix.
    GPS_ParseSentence(("$GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9," + c.metres + ",M,46.9,M,,").c_str());
    GPS_ParseSentence(("$GPRMC," + time + ",A,4807.038,N,01131.000,E," + c.knots + ",084.4,230394,003.1,W").c_str());
    CanLogFastTask();
    int16_t speed = 0, height = 0;
    int records = 0;
    uint8_t u[16];
    while (CanLogFifoGet(u)) {
      if (u[0] == CANLOG_GPS1) speed = int16_t(u[14] | u[15] << 8), ++records;
      if (u[0] == CANLOG_GPS2) height = int16_t(u[2] | u[3] << 8), ++records;
    }
    // The count is needed because speed and height start at 0: in the last case a missing speed
    // record would otherwise pass for a speed of 0.
    EXPECT_EQ(records, 2) << c.knots;
    EXPECT_EQ(speed, c.speed) << c.knots;
    EXPECT_EQ(height, c.height) << c.metres;
  }
}

}  // namespace

namespace {
// FileSizeLimit ends a file: at the limit the log goes on in the next file, and the files together
// hold every frame in order with its full time.
TEST_F(CanLoggerTest, TheFileSizeLimitEndsAFileAndTheLogGoesOnInTheNext) {
  LoadConfig("ReceiveAll=1\r\nInitTrigger=2\r\nPretrig10ms=1000\r\nFileSizeLimit=16\r\n");
  ASSERT_TRUE(CanLogFile.open);
  const int frames = 3000;   // 48 KB of frame units
  for (int i = 0; i < frames; ++i) {
    Now = 1000 + uint32_t(i) * 4000;   // 100 ms apart, past several 24-bit wraps
    Rx(0x100 + uint32_t(i % 256), Now);
    // The fast task moves frames from the ring to the FIFO and the handler writes them to the
    // file. Doing both every 100 frames keeps the buffers from having to hold all 3000.
    if (i % 100 == 99) {
      CanLogFastTask();
      CanLogHdlr();
    }
  }
  CanLogFastTask();
  CanLogHdlr();
  CanLogHalt();
  std::vector<uint32_t> ids, times;
  int files = 0;
  for (int n = 0; n < 10; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "canlg%03d.cld", n);
    if (!std::filesystem::exists(PathOf(name))) break;
    ++files;
    // A file may pass the limit by one 16-byte unit.
    EXPECT_LE(std::filesystem::file_size(PathOf(name)), 16u * 1024u + 16u) << name;
    ASSERT_TRUE(CanLogOpenForReading(name)) << name;
    CanLogMessage m;
    while (CanLogReadRecord(&m)) {
      ids.push_back(m.id & 0x1FFFFFFF);
      times.push_back(m.tim);
    }
    CanLogCloseReading();
  }
  EXPECT_GE(files, 3);
  // Stops the test on a wrong count, since the loop below indexes both vectors up to frames.
  ASSERT_EQ(ids.size(), size_t(frames));
  for (int i = 0; i < frames; ++i) {
    EXPECT_EQ(ids[size_t(i)], 0x100 + uint32_t(i % 256)) << i;
    // Identifiers repeat every 256 frames, so it is the time that shows a frame to be the right
    // one and not one from another round.
    EXPECT_EQ(times[size_t(i)], 1000 + uint32_t(i) * 4000) << i;
    if (HasFailure()) break;
  }
}
}  // namespace
