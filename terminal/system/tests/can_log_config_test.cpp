// The logger's and the snooper's configuration files: records, the line interpreter in store and
// compare mode, and write -> read -> write of full configurations.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "terminal/system/can_log_codecs.h"
#include "terminal/system/tests/can_log_fixture.h"

namespace {

// Puts configuration text and filled structures through the logger's and the snooper's readers and
// writers, and checks what comes back. Text goes in through a temporary file or straight into the
// line and record parsers; results are read from the global CanLogCfg, SnoopCfg and
// CanLogStatusText. Because that state is global, a later read in the same test works on what an
// earlier one left behind. The round-trip tests compare saved files as raw bytes, so line ends
// count too. A file that can't be opened reads as an empty string here, which is why such
// comparisons need a separate check that something was written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int ReadConfigText(const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it.
  std::ofstream(CanLoggerTest::PathOf("t.clc"), std::ios::binary) << text;
  return CanLogReadConfig(0, CanLoggerTest::PathOf("t.clc").c_str());
}

// The return value and the loaded flag answer different questions: 1 means the file could be read,
// even when no line in it was recognised; the flag and the status text tell whether it held a
// configuration.
TEST_F(CanLoggerTest, LoadedFlagAndStatusFollowTheRecognisedLines) {
  EXPECT_EQ(ReadConfigText("[Common]\r\n"), 1);
  EXPECT_TRUE(CanLogCfgLoaded) << "[Common] alone counts";
  EXPECT_STREQ(CanLogStatusText, "Logger cfg loaded");
  EXPECT_EQ(ReadConfigText("junk\r\nReceiveAll=1\r\n"), 1);
  EXPECT_FALSE(CanLogCfgLoaded) << "keys outside a section are not recognised";
  EXPECT_STREQ(CanLogStatusText, "Logger cfg INVALID");
  EXPECT_EQ(CanLogReadConfig(0, PathOf("missing.clc").c_str()), 0);
  EXPECT_STREQ(CanLogStatusText, "No Logger config");
}

TEST_F(CanLoggerTest, LinesOfTheLoggerSection) {
  // CompOp12 would hit index 1 if the parser took just the first digit, while CompOpA3 does reach
  // index 3 in spite of the letter. No line sets compOp[2], so it shows an untouched neighbour.
  ReadConfigText(
      "[CanLoggerConfig]\r\nReopenToAppend=1\r\nTrigOptions=0x00000011\r\nTimestampFreq=123\r\n"
      "Sig03: id=0x00000100,sn=\"D\",ty=F,sb=0,nb=64,bo=I\r\n"
      "[TriggerCondition]\r\nCompOp12=5\r\nCompOpA3=6\r\nSigName4=\"Oil temp\"\r\nCompVal2=1.5\r\n");
  const CDB_Database& db = CanLogCfg.db;
  // The key and the field have opposite senses: ReopenToAppend=1 gives newFileOnStartup 0, and the
  // second read at the end of this test checks the reverse.
  EXPECT_EQ(db.newFileOnStartup, 0);
  EXPECT_EQ(db.trigOptions, 0x11);
  // The 123 in the text must not get through: the frequency stays at 40000 whatever the file says.
  EXPECT_DOUBLE_EQ(db.timestampFreq, 40000.0);
  EXPECT_EQ(CanLogCfg.signals[3].type, 'D') << "F with 64 bits is a double";
  // The text has no message line. Reading Sig03 with identifier 0x100 makes the entry, under a
  // placeholder name.
  EXPECT_EQ(db.messages[0].id, 0x100) << "a message entry for the signal";
  EXPECT_STREQ(db.messages[0].name, "<UnknownMessageName>");
  EXPECT_EQ(db.compOp[1], 3) << "a two-digit condition changes nothing";
  EXPECT_EQ(db.compOp[2], 1);
  EXPECT_EQ(db.compOp[3], 6);
  EXPECT_STREQ(db.sigName[4], "Oil temp");
  EXPECT_DOUBLE_EQ(db.compVal[2], 1.5);
  ReadConfigText("[CanLoggerConfig]\r\nReopenToAppend=0\r\n");
  EXPECT_EQ(CanLogCfg.db.newFileOnStartup, 1);
}

// The limit sits in the formatter, not in the caller's buffer. With INT_MIN the whole field would
// be "mu=(-2147483648,0,8,M)", 22 characters, which fits in mux[32], yet the last two are dropped.
// With the value 3 it needs 12 and stays whole.
TEST_F(CanLoggerTest, MultiplexerFieldIsCutToTwentyCharacters) {
  CDB_Signal s;
  CDB_InitSignal(&s);
  s.messageId = 0x10;
  s.muxNbits = 8;
  s.muxFirstBit = 0;
  s.muxValue = INT_MIN;
  char mux[32];
  CanLogFormatMux(&s, mux, sizeof mux);
  EXPECT_STREQ(mux, "mu=(-2147483648,0,8,");
  s.muxValue = 3;
  CanLogFormatMux(&s, mux, sizeof mux);
  EXPECT_STREQ(mux, "mu=(3,0,8,M)");
  CDB_Signal back;
  char text[300];
  CanLogFormatSig(&s, text, sizeof text);
  CanLogParseSig(text, &back);
  EXPECT_EQ(back.muxValue, 3);
  EXPECT_EQ(back.muxNbits, 8);
  // The multiplexer value is read over the whole 32-bit range.
  for (int32_t value : {INT_MIN, INT_MIN + 1, INT_MAX, -1}) {
    // The line is built by hand because the formatter would cut the longest values before the
    // parser saw them.
    std::string line = "id=0x10,sn=M,mu=(" + std::to_string(value) + ",0,8,I),nb=4";
    CanLogParseSig(line.c_str(), &back);
    EXPECT_EQ(int32_t(back.muxValue), value) << line;
    EXPECT_EQ(back.muxByteOrder, 'I') << line;
  }
  // The record is reused from the loop above, where muxNbits was 8, so the 0 shows that parsing
  // clears old multiplexer settings.
  CanLogParseSig("id=0x10,sn=M,mu=(MUX_SIGNAL),nb=4", &back);
  EXPECT_EQ(back.muxNbits, 0);
  EXPECT_EQ(back.nbits, 4) << "keys go on behind the multiplexer";
  // Parsing stops at zz, so nb=4 is not reached; nbits falls back to 0 although the previous parse
  // left 4 in the same record.
  CanLogParseSig("id=0x10,zz=1,nb=4", &back);
  EXPECT_EQ(back.nbits, 0) << "an unknown key ends the record";
}

// Every number of a signal and of an expression record, and a trigger's compare value, reads back
// as the value written: whole
// numbers up to 2^53 keep every digit (a 32-bit maximum 4294967295 stays that, not 4.29497e+09),
// fractions keep the digits a double holds.
TEST_F(CanLoggerTest, SignalAndExpressionNumbersReadBackExactly) {
  // Some values sit just past a precision limit: 16777217 is 2^24+1, the first whole number a
  // float can't hold, and 9007199254740993 is 2^53+1, which the compiler already rounds to 2^53.
  // The comparison below is exact, with no tolerance.
  const double values[] = {0, 1, -1, 0.1, 0.000123456789, 16383.75, 4294967295.0, -2147483648.0, 2147483647.0,
                           16777217.0, 9007199254740993.0, 123456789.123456789, 1e-300, -1.7976931348623157e308};
  // Pointers to members let each value pass through one field at a time while the others keep
  // their initial values, so a failure points to a single key.
  double CDB_Signal::*signalKeys[] = {&CDB_Signal::factor, &CDB_Signal::offset, &CDB_Signal::minimum,
                                      &CDB_Signal::maximum};
  double CDB_Expression::*expressionKeys[] = {&CDB_Expression::minimum, &CDB_Expression::maximum};
  char text[400];
  for (double value : values) {
    for (auto key : signalKeys) {
      CDB_Signal s, back;
      CDB_InitSignal(&s);
      s.messageId = 0x10;
      s.*key = value;
      CanLogFormatSig(&s, text, sizeof text);
      CanLogParseSig(text, &back);
      EXPECT_EQ(back.*key, value) << text;
    }
    for (auto key : expressionKeys) {
      CDB_Expression e, back;
      CDB_InitExpression(&e);
      e.*key = value;
      CanLogFormatExpr(&e, text, sizeof text);
      CanLogParseExpr(text, &back);
      EXPECT_EQ(back.*key, value) << text;
    }
  }
  // A logger configuration read and saved again, and the snooper's with that signal, keep the digits.
  LoadConfig("Sig00: id=0x00000321,sn=\"Count\",ty=U,un=\"\",fa=0.000123456789,of=0,mi=0,ma=4294967295,sb=0,nb=32,bo=I\r\n"
             "Exp00: ex=\"Count*2\",na=\"Twice\",mi=-2147483648,ma=4294967295\r\n"
             "[TriggerCondition]\r\nSigName0=Count\r\nCompOp0=3\r\nCompVal0=4294967294.5\r\nActionOrCombi0=0\r\n");
  // Saving takes a bare name and puts the file in the logger folder; reading it back here needs
  // the full path.
  ASSERT_TRUE(CanLogSaveConfig("exact.clc"));
  const std::string saved = ReadFile(PathOf("exact.clc"));
  // The commas on both sides pin the complete fields, so a rounded 0.000123457 or a 4.29497e+09
  // can't match.
  EXPECT_NE(saved.find(",fa=0.000123456789,of=0,mi=0,ma=4294967295,"), std::string::npos) << saved;
  EXPECT_NE(saved.find(",mi=-2147483648,ma=4294967295"), std::string::npos) << saved;
  EXPECT_NE(saved.find("CompVal0=4294967294.5\r\n"), std::string::npos) << saved;
  SnoopCfg.decoders[0] = CanLogCfg.signals[0];
  ASSERT_TRUE(SnoopWriteConfig(PathOf("EXACT.CFG").c_str()));
  const std::string snooper = ReadFile(PathOf("EXACT.CFG"));
  EXPECT_NE(snooper.find(",fa=0.000123456789,of=0,mi=0,ma=4294967295,"), std::string::npos) << snooper;
}

TEST_F(CanLoggerTest, FullConfigurationsSurviveWriteReadWrite) {
  CDB_Database& db = CanLogCfg.db;
  std::snprintf(db.infoString, sizeof db.infoString, "%s", "Info \"quoted\" \\ text");
  std::snprintf(db.pwdHint, sizeof db.pwdHint, "%s", "think");
  db.receiveAll = 1;
  db.trigOptions = 0x25;
  db.trigOnRxId = 0x80000123u;
  for (int i = 0; i < CDB_SIGNALS; ++i) {
    CDB_Signal& s = CanLogCfg.signals[i];
    std::snprintf(s.name, sizeof s.name, "Signal_%d", i);
    s.messageId = 0x100 + i;
    s.bus = uint8_t(i % 4);
    // The types go round U, S, F, D. D gets 64 bits and the others 1 to 32: i=2 is an F of 3 bits,
    // i=3 a D of 64. An F of 64 bits would be read back as D and the second file would differ.
    s.type = "USFD"[i % 4];
    s.nbits = int16_t(s.type == 'D' ? 64 : 1 + i % 32);
    s.firstBit = int16_t(i % 8);
    s.factor = 0.125 * (i + 1);
    s.offset = -i;
    s.maximum = 1000 + i;
    std::snprintf(s.unit, sizeof s.unit, "u%d", i);
    if (i % 5 == 0) {
      s.muxNbits = 4;
      s.muxValue = i;
    }
    CDB_Message& m = db.messages[i];
    // Identifier and bus match signal i, so each signal finds its message entry when the file is
    // read.
    m.id = 0x100 + i;
    m.bus = uint8_t(i % 4);
    std::snprintf(m.name, sizeof m.name, "Msg_%d", i);
    std::snprintf(m.senderNode, sizeof m.senderNode, "Node_%d", i);
    m.interval = uint16_t(i);
  }
  // Filling every third expression leaves gaps, so the entries have to come back at their own
  // index and not packed together.
  for (int i = 0; i < CDB_EXPRESSIONS; i += 3) {
    std::snprintf(db.expressions[i].text, sizeof db.expressions[i].text, "v%d*2", i);
    std::snprintf(db.expressions[i].name, sizeof db.expressions[i].name, "x%d", i);
    db.expressions[i].maximum = 1e6;
  }
  for (int i = 0; i < CDB_TRIGGERS; ++i) {
    std::snprintf(db.sigName[i], sizeof db.sigName[i], "Signal_%d", i);
    db.compVal[i] = i * 2.5;
  }
  CanLogSetPassword("pw");
  ASSERT_TRUE(CanLogSaveConfig("one.clc"));
  ASSERT_TRUE(CanLogReadConfig(0, PathOf("one.clc").c_str()));
  EXPECT_NE(CanLogCfg.key, 0) << "the key comes back from the Encryption line";
  ASSERT_TRUE(CanLogSaveConfig("two.clc"));
  std::string one = ReadFile(PathOf("one.clc")), two = ReadFile(PathOf("two.clc"));
  // Two empty strings would also be equal; the size shows that a full configuration was really
  // written.
  EXPECT_GT(one.size(), 256u * 100u);
  EXPECT_EQ(one, two);

  for (int i = 0; i < SNOOP_MESSAGES; ++i) SnoopCfg.messages[i] = db.messages[i];
  for (int i = 0; i < SNOOP_DECODERS; ++i) SnoopCfg.decoders[i] = CanLogCfg.signals[i];
  SnoopCfg.beeperVolume = 42;
  SnoopCfg.replayIntvl = 400;
  ASSERT_TRUE(SnoopWriteConfig(PathOf("SNOOPER.CFG").c_str()));
  // Resetting first makes sure that the values checked below come from the file and not from what
  // is still in memory.
  SnoopConfig_Defaults();
  ASSERT_TRUE(SnoopReadConfig(PathOf("SNOOPER.CFG").c_str()));
  EXPECT_STREQ(CanLogStatusText, "Snooper config ok");
  EXPECT_EQ(SnoopCfg.beeperVolume, 42);
  ASSERT_TRUE(SnoopWriteConfig(PathOf("SNOOPER2.CFG").c_str()));
  EXPECT_EQ(ReadFile(PathOf("SNOOPER.CFG")), ReadFile(PathOf("SNOOPER2.CFG")));
  EXPECT_NE(ReadFile(PathOf("SNOOPER.CFG")).find("Sig31: "), std::string::npos);
}

TEST_F(CanLoggerTest, LongLinesAreReadInPieces) {
  // The reader takes at most 254 bytes at a time, so the x's use up one piece and "ReceiveAll=1"
  // starts the next. MsgRateLimit then shows that reading is back in step with the line ends.
  ReadConfigText("[CanLoggerConfig]\r\n" + std::string(254, 'x') + "ReceiveAll=1\r\nMsgRateLimit=30\r\n");
  EXPECT_EQ(CanLogCfg.db.receiveAll, 1) << "the piece behind 254 bytes is a line of its own";
  EXPECT_EQ(CanLogCfg.db.msgRateLimit, 30);
}

TEST_F(CanLoggerTest, ComparingAHeaderIgnoresThePasswordAndKeepsTheConfiguration) {
  CanLogConfig_Defaults();
  // The parser remembers its section and the compatibility result between calls, so both must
  // start afresh before the first line.
  CanLogResetParser();
  const char* lines[] = {"[Common]", "PwdHint1=\"other\"", "Password1=\"old secret\"", "[CanLoggerConfig]",
                         "KeepFileOpened=1", "InfoString=\"different\"", "ReopenToAppend=1"};
  for (const char* l : lines) CanLogParseLine(CANLOG_PARSE_COMPARE, l);
  EXPECT_TRUE(CanLogHeaderCompatible);
  // Compare mode stores nothing: the hint "other" was parsed above, yet the field is still empty.
  EXPECT_STREQ(CanLogCfg.db.pwdHint, "");
  // The parser is still in [CanLoggerConfig] from the loop. A signal the default configuration
  // lacks is a real difference, unlike the password, the texts and the file handling keys before
  // it.
  CanLogParseLine(CANLOG_PARSE_COMPARE, "Sig00: id=0x00000100,sn=\"A\"");
  EXPECT_FALSE(CanLogHeaderCompatible);
}

}  // namespace
