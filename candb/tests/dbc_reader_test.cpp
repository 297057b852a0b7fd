/*
 * Tests for the DBC reader of CANdb, run end to end: a text is written to a temporary file,
 * ReadFile parses it into a fresh database, and the checks look at the resulting objects and at
 * the captured log. Log lines are part of the contract here, with exact wording and line numbers,
 * so moving a statement inside a test text changes the numbers expected further down. Most tests
 * go through the Reader fixture, which keeps log, database and return code together. The
 * robustness tests instead feed damaged variants of one sample and check only general rules: no
 * crash, no leaked objects, and line numbers that lie within the input.
 */
#include "candb/dbc_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "dbc_test_util.h"

namespace {
// The member order matters: log is built before db and destroyed after it, so whatever the
// database logs during its whole life is captured. The file is read in the constructor, so a test
// can start checking at once.
struct Reader {
  LogCapture log;
  CANdb db;
  int result = 0;
  explicit Reader(const std::string& text, const char* name = "test.dbc") {
    result = db.ReadFile(WriteTempDbc(text, name).c_str());
  }
  // The key is the number as written in the BO_ statement, with bit 31 still set for extended
  // identifiers: 0x98FF12FE, not the identifier 0x18FF12FE.
  CANdbMessage* Msg(uint32_t key) { return db.FindMessage(key); }
  // Gives null both for an unknown message and for an unknown signal. A test that expects null
  // should therefore check the message separately if the difference matters.
  CANdbSignal* Sig(uint32_t key, const char* name) {
    CANdbMessage* m = db.FindMessage(key);
    return m ? m->FindSignal(name) : nullptr;
  }
  // Moves the database's own iteration position, because NextMessage takes no argument. Don't call
  // it from inside another loop over the messages of the same database.
  int MessageCount() {
    int n = 0;
    for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage()) ++n;
    return n;
  }
  // Compares whole lines, so prefix, line number and wording must all match. A miss records a
  // failure by itself and prints the full log, which makes this unsuitable for checking that a
  // line is absent.
  bool Logged(const std::string& line) {
    for (const std::string& l : log.Lines())
      if (l == line) return true;
    ADD_FAILURE() << "missing log line: " << line << "\nlog:\n" << log.All();
    return false;
  }
  // Warnings and infos count too, not only errors: one captured line of any kind makes this false.
  bool Quiet() { return log.Lines().empty(); }
};

std::string Signal(const std::string& body) { return "BO_ 1 M: 8 N\n SG_ " + body + "\n"; }
}  // namespace

TEST(DbcReader, EmptyAndMissingFiles) {
  {
    // An empty file is a valid database without messages: success, loaded set, nothing logged.
    Reader r("");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.db.loaded, 1);
    EXPECT_EQ(r.db.FirstMessage(), nullptr);
    EXPECT_TRUE(r.Quiet());
  }
  LogCapture log;
  CANdb db;
  // A null path and a missing file both give -1 without a log line, and the database stays marked
  // as not loaded. Reporting these cases is left to the caller.
  EXPECT_EQ(db.ReadFile(nullptr), -1);
  EXPECT_EQ(db.ReadFile((::testing::TempDir() + "no/such/file.dbc").c_str()), -1);
  EXPECT_EQ(db.loaded, 0);
  EXPECT_TRUE(log.Lines().empty()) << log.All();
}

TEST(DbcReader, SpecialFilesAreRefusedAtOnce) {
  // Opening a pipe for reading normally blocks until a writer appears, and /dev/zero never ends,
  // so a reader that did not check the file type first would hang here instead of failing. The
  // process id keeps test processes running side by side apart.
  std::string fifo = ::testing::TempDir() + "dbc_pipe_" + std::to_string(getpid()) + ".dbc";
  // mkfifo fails if the name exists, so a pipe left by an aborted run has to go first.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, ::testing::TempDir(), std::string("/dev/zero")}) {
    LogCapture log;
    CANdb db;
    EXPECT_EQ(db.ReadFile(path.c_str()), -1) << path;
    EXPECT_EQ(db.loaded, 0);
    EXPECT_NE(log.All().find("is not a regular file"), std::string::npos) << log.All();
  }
  std::remove(fifo.c_str());
}

TEST(DbcReader, DatabaseNameFromThePath) {
  // The name is the file name without directory and without its last extension. Only the part
  // after the last dot goes, so "Body.v2.dbc" keeps "Body.v2", and the extension need not be dbc.
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {{"Body.v2.dbc", "Body.v2"}, {"Power.DBC", "Power"}, {"plain.txt", "plain"}, {"noext", "noext"}};
  for (const Case& c : cases) {
    Reader r("", c.file);
    EXPECT_STREQ(r.db.name, c.name);
  }
}

TEST(DbcReader, MessageIdentifiersAndHeaderFields) {
  Reader r("BU_: N1 N2\nBO_ 2566853374 Ext: 8 N1\nBO_ 256 Std: 3 N2\nBO_ 0x80000200 Hex: 64 N2\n");
  ASSERT_EQ(r.result, 0);
  // 2566853374 is 0x98FF12FE. Bit 31 marks the identifier as extended and is removed from the
  // identifier field, leaving 0x18FF12FE, while the lookup key keeps it.
  CANdbMessage* ext = r.Msg(0x98FF12FEu);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->identifier, 0x18FF12FEu);
  EXPECT_EQ(ext->extended, 1);
  EXPECT_STREQ(ext->name, "Ext");
  EXPECT_STREQ(ext->transmitter, "N1");
  EXPECT_EQ(ext->dlc, 8);
  CANdbMessage* std256 = r.Msg(256);
  ASSERT_NE(std256, nullptr);
  EXPECT_EQ(std256->identifier, 0x100u);
  EXPECT_EQ(std256->extended, 0);
  EXPECT_EQ(std256->dlc, 3);
  // Identifiers may also be written in hexadecimal, and a length of 64 is accepted as it stands,
  // without a cut to 8.
  ASSERT_NE(r.Msg(0x80000200u), nullptr);
  EXPECT_EQ(r.Msg(0x80000200u)->dlc, 64);
  EXPECT_STREQ(r.db.firstNode->name, "N1");
  EXPECT_STREQ(r.db.lastNode->name, "N2");
  EXPECT_TRUE(r.Quiet()) << r.log.All();
}

TEST(DbcReader, SignalFieldsByteOrderAndReceivers) {
  Reader r(
      "BO_ 1 M: 8 N\n"
      " SG_ Mot : 7|16@0+ (0.5,-40) [-40|32727.5] \"km/h\" A,B\n"
      " SG_ Intel : 7|16@1- (1e-3,2E-2) [-1|1] \"\" A B\n"
      " SG_ Nib : 12|4@0+ (1,0) [0|15] \"x\" Vector__XXX\n"
      " SG_ Mx M : 56|8@1+ (1,0) [0|0] \"\" A\n"
      " SG_ Sel m2 : 48|8@1+ (1,0) [0|0] \"\" A\n"
      " SG_ SelM m3M : 40|8@1+ (1,0) [0|0] \"\" A\n");
  ASSERT_EQ(r.result, 0);
  CANdbSignal* mot = r.Sig(1, "Mot");
  ASSERT_NE(mot, nullptr);
  EXPECT_EQ(mot->motorola, 1);
  // A Motorola signal names its most significant bit in the file, but startBit holds the least
  // significant one. 7|16 begins at bit 7 of byte 0, fills bytes 0 and 1 and ends at bit 0 of byte
  // 1, which is number 8.
  EXPECT_EQ(mot->startBit, 8);
  EXPECT_EQ(mot->length, 16);
  EXPECT_EQ(mot->valueType, CDB_VT_UNSIGNED);
  EXPECT_EQ(mot->factor, 0.5);
  EXPECT_EQ(mot->offset, -40);
  EXPECT_EQ(mot->minimum, -40);
  EXPECT_EQ(mot->maximum, 32727.5);
  EXPECT_STREQ(mot->unit, "km/h");
  // -1 means not multiplexed; 0 can't serve for that because it is a possible multiplex value.
  EXPECT_EQ(mot->multiplexValue, -1);
  CANdbSignal* intel = r.Sig(1, "Intel");
  EXPECT_EQ(intel->motorola, 0);
  // For Intel order the file already gives the least significant bit, so 7 is taken over
  // unchanged.
  EXPECT_EQ(intel->startBit, 7);
  EXPECT_EQ(intel->valueType, CDB_VT_SIGNED);
  EXPECT_EQ(intel->factor, 1e-3);
  EXPECT_EQ(intel->offset, 2e-2);
  // Bits 12, 11, 10 and 9 of byte 1 are used, so the lowest is 9.
  EXPECT_EQ(r.Sig(1, "Nib")->startBit, 9);
  // Receivers with commas and with blanks give the same list.
  for (CANdbSignal* s : {mot, intel}) {
    ASSERT_NE(s->firstReceiver, nullptr);
    EXPECT_STREQ(s->firstReceiver->name, "A");
    EXPECT_STREQ(s->firstReceiver->next->name, "B");
    EXPECT_EQ(s->firstReceiver->next->next, nullptr);
  }
  EXPECT_EQ(r.Sig(1, "Mx")->multiplexor, 1);
  // Both Mx and SelM are multiplexors. The search must give Mx, the one that does not depend on
  // another multiplexor itself.
  EXPECT_EQ(r.Msg(1)->FindMultiplexor(), r.Sig(1, "Mx"));
  EXPECT_EQ(r.Sig(1, "Sel")->multiplexValue, 2);
  EXPECT_EQ(r.Sig(1, "SelM")->multiplexValue, 3);
  EXPECT_EQ(r.Sig(1, "SelM")->multiplexor, 1);   // multiplexed and a multiplexor itself
  EXPECT_EQ(r.Msg(1)->FindTopMultiplexor(), r.Sig(1, "Mx"));
  EXPECT_EQ(r.Msg(1)->signalCount, 6);
  EXPECT_TRUE(r.Quiet()) << r.log.All();
}

TEST(DbcReader, MotorolaWalkMatchesTheEightByteFormulaAndGoesBeyond) {
  for (int s = 0; s < 64; ++s) {
    // m counts bits in sending order from the top bit of byte 0, and x is the distance of the
    // signal's last bit from the end of the 64-bit frame. For s = 12 and len = 4, m is 11 and x is
    // 49, which gives 8 * (7 - 6) + 1 = 9.
    int m = 8 * (s / 8) + 7 - s % 8;
    // The length stops where the signal would leave the eight bytes, because the formula holds
    // only within them.
    for (int len = 1; len <= 64 - m; ++len) {
      int x = 64 - m - len;
      ASSERT_EQ(DbcMotorolaLsb(s, len), 8 * (7 - x / 8) + x % 8) << s << "/" << len;
    }
  }
  EXPECT_EQ(DbcMotorolaLsb(71, 16), 72);     // bytes 8 and 9 of a CAN FD message
  EXPECT_EQ(DbcMotorolaLsb(511, 8), 504);    // last byte of 64
  // Crosses from byte 7 into byte 8: bits 60 to 56 take five of the twelve, and the other seven
  // run from 71 down to 65.
  EXPECT_EQ(DbcMotorolaLsb(60, 12), 65);
  EXPECT_EQ(DbcMotorolaLsb(2147483647, 2147483647), INT32_MAX);   // absurd lengths stay in range
  // The result is left open; the call only has to return. The smallest int is written as a
  // difference because 2147483648 does not fit an int literal.
  DbcMotorolaLsb(-2147483647 - 1, -2147483647 - 1);
  for (int len : {1, 8, 16}) EXPECT_EQ(DbcMotorolaLsb(-1, len), -1);   // before the frame: no place, never another one
}

TEST(DbcReader, NumberForms) {
  // Hexadecimal numbers are taken as 32-bit signed values, so 0xFFFFFFFF gives -1. Decimal
  // integers beyond the 64-bit range become floating numbers instead of wrapping. Exponents out of
  // range give zero or infinity and are not reported as errors.
  struct Case {
    const char* text;
    double factor;
  } cases[] = {{"+5", 5}, {"-5", -5}, {"0x1F", 31}, {"-0x10", -16}, {"1.5", 1.5}, {"1e3", 1000},
               {"2E-2", 0.02}, {".5", 0.5}, {"0xFFFFFFFF", -1}, {"7.", 7}, {"1.5e+2", 150},
               {"99999999999999999999999", 1e23}, {"18446744073709551615", 18446744073709551615.0},
               {"-9223372036854775809", -9223372036854775808.0}, {"0.1", 0.1}, {"-0.0625", -0.0625},
               {"123456789012345678", 123456789012345678.0}, {"1234567890123456789", 1234567890123456789.0},
               {"1.2345678901234567", 1.2345678901234567}, {"1e22", 1e22}, {"1e23", 1e23}, {"4.35e-5", 4.35e-5},
               {"0.000000000000000000000000001", 1e-27}, {".25E+2", 25}, {"1e-400", 0}, {"2e400", HUGE_VAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader r(Signal(std::string("S : 0|8@1+ (") + c.text + ",0) [0|0] \"\" A"));
    CANdbSignal* s = r.Sig(1, "S");
    ASSERT_NE(s, nullptr) << r.log.All();
    // An exact comparison on purpose: the reader must give the same double as the compiler does
    // for the literal, not merely a close one.
    EXPECT_EQ(s->factor, c.factor);
    EXPECT_TRUE(r.Quiet()) << r.log.All();
  }
}

TEST(DbcReader, MalformedNumbersCostTheirStatementWithALineNumberedError) {
  const char* bad[] = {"12x3", "1e", "0x", "1E+", "-0x"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Reader r("BO_ 5 Before: 8 N\n\n" + Signal(std::string("S : 0|8@1+ (") + text + ",0) [0|0] \"\" A") +
             "BO_ 6 After: 8 N\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.Msg(5), nullptr);
    ASSERT_NE(r.Msg(1), nullptr);
    EXPECT_EQ(r.Sig(1, "S"), nullptr);
    EXPECT_NE(r.Msg(6), nullptr);
    std::string log = r.log.All();
    EXPECT_NE(log.find("E: CANdb-Import-Error (line 4): "), std::string::npos) << log;
  }
}

TEST(DbcReader, BlockCommentsStringsAndLineNumbers) {
  {
    Reader r("/* one\n two\n three */ BO_ 1 A: 8 N\r\n\r\nBO_ 2 B 8 N\n");
    EXPECT_NE(r.Msg(1), nullptr);
    EXPECT_EQ(r.Msg(2), nullptr);
    EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 5): ':' expected after message name"));
  }
  {
    Reader r("BO_ 1 A: 8 N\n/* still **/\n/* open\n\n");
    EXPECT_NE(r.Msg(1), nullptr);
    EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 3): Error: Unexpected eof in comment"));
  }
  {
    Reader r("BO_ 1 A: 8 N\nCM_ BO_ 1 \"open\nstring\n");
    // An unterminated string is dropped with its statement, so the message gets no comment at all
    // rather than a partial one.
    EXPECT_EQ(r.Msg(1)->comment, nullptr);
    EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 2): Error: Unexpected eof in string"));
  }
  {
    // Escapes and doubled quotes; line feeds inside strings count.
    Reader r("BO_ 1 A: 8 N\nCM_ BO_ 1 \"a\"\"b\\\"c\\n\\x\nd\";\nBO_ 2 B 8 N\n");
    EXPECT_STREQ(r.Msg(1)->comment, "a\"b\"c\n\\x\nd");
    EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 4): ':' expected after message name"));
  }
  {
    // "//" is no comment: its words are skipped token by token.
    Reader r("// BO_TX_BU_ words 12 ; \nBO_ 1 A: 8 N\n");
    // The words after the slashes must not be taken for statements, although one of them begins
    // with BO_. The message on the next line still has to be found.
    EXPECT_NE(r.Msg(1), nullptr);
    EXPECT_TRUE(r.Quiet()) << r.log.All();
  }
}

TEST(DbcReader, OverlongTokensAreCutWithoutHarm) {
  std::string longName(3000, 'n');
  std::string longNumber = "1" + std::string(2500, '0');
  std::string longText(5000, 't');
  Reader r("BU_: " + longName + "\nBO_ 1 M: 8 N\n SG_ S : 0|8@1+ (" + longNumber + ",0) [0|0] \"" + longText +
           "\" A\nCM_ BO_ 1 \"" + longText + "\";\n");
  ASSERT_EQ(r.result, 0);
  ASSERT_NE(r.db.firstNode, nullptr);
  // The cut keeps the first 998 characters and the statement goes on with the shortened token, so
  // an over-long name costs a warning but not the node.
  EXPECT_EQ(std::string(r.db.firstNode->name), longName.substr(0, 998));
  CANdbSignal* s = r.Sig(1, "S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->unit).size(), 998u);
  EXPECT_EQ(std::string(r.Msg(1)->comment).size(), 998u);
  // The 998 digits that remain after the cut are still a number near 1e997, so the result is
  // infinite with or without the cut.
  EXPECT_EQ(s->factor, HUGE_VAL);   // beyond the 64-bit range: a floating number, too large for one
  // None of the over-long texts contains an 'i', so a token or its terminator written into the
  // last element of the buffer would show here.
  EXPECT_EQ(r.db.tokenText[CANdb::TOKEN_SIZE - 1], 'i');
  EXPECT_TRUE(r.Logged("W: CANdb-Import-Warning (line 1): Identifier longer than 998 characters, cut"));
  EXPECT_TRUE(r.Logged("W: CANdb-Import-Warning (line 3): Number longer than 998 characters, cut"));
}

TEST(DbcReader, BrokenSignalCostsThatSignalOnly) {
  Reader r("BO_ 1 Good: 8 N\n SG_ a : 0|8@1+ (1,0) [0|0] \"\" X\n"
           "BO_ 2 Bad: 8 N\n SG_ a : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ b : 8|8@1+ (1,0) [0|0] \"\" X\n"
           " SG_ c : 16|8@1+ (1,0) [0|0] X\n SG_ d : 24|8@1+ (1,0) [0|0] \"\" X\n"
           "BO_ 3 Later: 8 N\n");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.MessageCount(), 3);
  ASSERT_NE(r.Msg(2), nullptr);
  EXPECT_EQ(r.Msg(2)->signalCount, 3);
  EXPECT_NE(r.Sig(2, "d"), nullptr);
  EXPECT_EQ(r.Sig(2, "c"), nullptr);
  EXPECT_EQ(r.db.badStatements, 1);
  // Lost signals are counted separately, next to the number of bad statements.
  EXPECT_EQ(r.db.signalsInBadStatements, 1);
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 6): Signal unit expected"));
  EXPECT_TRUE(r.Logged("W: CANdb-Import-Warning (line 6): Statement skipped: SG_ c : 16|8@1+ (1,0) [0|0] X"));
}

TEST(DbcReader, SignalSyntaxErrors) {
  // Each body breaks the signal syntax one token later than the case before it, roughly from left
  // to right. The texts are compared whole, so rewording a message in the reader has to be matched
  // here.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"1 : 0|8@1+ (1,0) [0|0] \"\"", "Signal name expected"},
      {"S 0|8@1+ (1,0) [0|0] \"\"", "':' expected after signal name"},
      {"S : x|8@1+ (1,0) [0|0] \"\"", "Signal bit position expected"},
      {"S : 0/8@1+ (1,0) [0|0] \"\"", "'|' expected after signal name"},
      {"S : 0|@1+ (1,0) [0|0] \"\"", "Signal length expected"},
      {"S : 0|8 1+ (1,0) [0|0] \"\"", "'@' expected after signal name"},
      {"S : 0|8@+ (1,0) [0|0] \"\"", "Signal number expected"},
      {"S : 0|8@1 (1,0) [0|0] \"\"", "'+' or '-' expected"},
      {"S : 0|8@1+ 1,0) [0|0] \"\"", "'(' expected after signal name"},
      {"S : 0|8@1+ (a,0) [0|0] \"\"", "Factor expected"},
      {"S : 0|8@1+ (1;0) [0|0] \"\"", "',' expected after signal name"},
      {"S : 0|8@1+ (1,) [0|0] \"\"", "Offset expected"},
      {"S : 0|8@1+ (1,0] [0|0] \"\"", "')' expected after signal name"},
      {"S : 0|8@1+ (1,0) (0|0] \"\"", "'[' expected after signal name"},
      {"S : 0|8@1+ (1,0) [|0] \"\"", "Min value expected"},
      {"S : 0|8@1+ (1,0) [0,0] \"\"", "'|' expected after signal name"},
      {"S : 0|8@1+ (1,0) [0|] \"\"", "Max value expected"},
      {"S : 0|8@1+ (1,0) [0|0) \"\"", "']' expected after signal name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Reader r(Signal(c.body));
    ASSERT_NE(r.Msg(1), nullptr);
    // The signal must not be attached before its statement has been read far enough; a failed one
    // leaves no half-filled entry.
    EXPECT_EQ(r.Msg(1)->signalCount, 0);
    EXPECT_TRUE(r.Logged(std::string("E: CANdb-Import-Error (line 2): ") + c.error));
  }
  // Headers fail as a whole: with any of these errors no message is created. The texts have no
  // final line feed, so an error close to the end of the input is covered too.
  struct MsgCase {
    const char* text;
    const char* error;
  } msgCases[] = {{"BO_ X M: 8 N", "CAN id expected"}, {"BO_ 1 : 8 N", "Message name expected"},
                  {"BO_ 1 M 8 N", "':' expected after message name"}, {"BO_ 1 M: N N", "DLC expected"},
                  {"BO_ 1 M: 8 ;", "Sender name expected"}};
  for (const MsgCase& c : msgCases) {
    Reader r(c.text);
    EXPECT_EQ(r.MessageCount(), 0);
    EXPECT_TRUE(r.Logged(std::string("E: CANdb-Import-Error (line 1): ") + c.error));
  }
}

TEST(DbcReader, NodeStatementAndSkippedSections) {
  {
    // The keywords listed under NS_ are plain words there and must not start statements. The same
    // goes for the BO_ 9 inside the CAT_ statement, which would otherwise produce a second message
    // or an error.
    Reader r("VERSION \"1\"\nNS_ :\n CM_\n BA_DEF_\n SG_MUL_VAL_\n VAL_\nBS_:\nBU_: A B C\n"
             "VAL_TABLE_ T 1 \"one\" 0 \"zero\";\nBO_TX_BU_ 1 : A,B;\nEV_ x: 0 [0|1] \"\" 0 1 DUMMY Vector__XXX;\n"
             "CAT_ 1 \"x\" BO_ 9 ;\nBO_ 1 M: 8 A\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_STREQ(r.db.firstNode->name, "A");
    EXPECT_STREQ(r.db.lastNode->name, "C");
    EXPECT_EQ(r.MessageCount(), 1);
    EXPECT_EQ(r.Msg(9), nullptr);
    EXPECT_TRUE(r.Quiet()) << r.log.All();
  }
  {
    Reader r("BO_ 1 M: 8 A\nBU_ A B\nBO_ 2 M2: 8 A\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.Msg(1), nullptr);
    EXPECT_NE(r.Msg(2), nullptr);
    // Without the colon no node is taken over, not even the names that follow correctly.
    EXPECT_EQ(r.db.firstNode, nullptr);
    EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 2): ':' expected"));
    EXPECT_TRUE(r.Logged("W: CANdb-Import-Warning (line 2): Statement skipped: BU_ A B"));
  }
}

TEST(DbcReader, CommentsValueDescriptionsAndValueTypes) {
  Reader r(
      "BO_ 100 M: 8 N\n SG_ s : 0|32@1- (1,0) [0|0] \"\" X\n SG_ d : 0|64@1- (1,0) [0|0] \"\" X\n"
      " SG_ e : 0|64@1- (1,0) [0|0] \"\" X\n SG_ v : 0|8@1+ (1,0) [0|0] \"\" X\n"
      "CM_ \"Database\";\nCM_ BO_ 100 \"Message\";\nCM_ SG_ 100 s \"Signal\";\nCM_ BU_ N \"node\";\n"
      "CM_ SG_ 999 s \"nobody\";\n"
      "CM_ SG_ 100 nosuch \"x\";\n"
      "SIG_VALTYPE_ 100 s : 1;\nSIG_VALTYPE_ 100 d : 2;\nSIG_VALTYPE_ 100 e : 1;\n"
      "SIG_VALTYPE_ 101 s : 1;\n"
      "VAL_ 100 v 0 \"Off\" 1 \"On\" 0 \"Zero\" ;\n"
      "VAL_ 101 v 0 \"x\" ;\n"
      "VAL_ envvar 1 \"a\" ;\n"
      "VAL_ 100 v 2 \"Two\" 3 ;\n"
      "SIG_VALTYPE_ 100 v : x;\n"
      "SIG_VALTYPE_ 100 v 1;\n"
      "BO_ 200 After: 8 N\n");
  ASSERT_NE(r.Msg(200), nullptr);   // comment, value-type and value errors do not end the reading
  EXPECT_STREQ(r.db.comment, "Database");
  EXPECT_STREQ(r.Msg(100)->comment, "Message");
  EXPECT_STREQ(r.Sig(100, "s")->comment, "Signal");
  // Type code 1 normally means a 32-bit float and code 2 a double.
  EXPECT_EQ(r.Sig(100, "s")->valueType, CDB_VT_FLOAT);
  EXPECT_EQ(r.Sig(100, "d")->valueType, CDB_VT_DOUBLE);
  EXPECT_EQ(r.Sig(100, "e")->valueType, CDB_VT_DOUBLE);   // 64 bits long
  CANdbSignal* v = r.Sig(100, "v");
  // The second text for value 0 is ignored, so "Off" stays. "Two" stays as well, although its
  // statement fails later at the 3 without a string: pairs already read are kept.
  EXPECT_EQ(v->ValueDescriptionCount(), 3);
  EXPECT_STREQ(v->FindValueDescription(0), "Off");
  EXPECT_STREQ(v->FindValueDescription(1), "On");
  EXPECT_STREQ(v->FindValueDescription(2), "Two");
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 10): No message found for comment line"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 11): Signal not found: 'nosuch' in message 'M' (identifier 100)"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 15): Message (id=101) NOT found for type info"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 17): Message (id=101) NOT found for type info"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 19): String expected for signal value"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 20): Number expected for signal type"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 21): Expected ':'"));
  // The two faulty SIG_VALTYPE_ statements for v must leave the type as the SG_ statement set it.
  EXPECT_EQ(v->valueType, CDB_VT_UNSIGNED);
  // Seven lines and no more: the comment for the undeclared node N and the VAL_ for an environment
  // variable pass silently.
  EXPECT_EQ(r.log.Lines().size(), 7u) << r.log.All();
  // Each statement that was lost is counted for the import's summary.
  EXPECT_EQ(r.db.statementsWithoutTarget, 4);
  EXPECT_EQ(r.db.badStatements, 3);
}

// Messages that share an identifier: each statement goes to the message that has what it names;
// of several that have it, the n-th statement of a kind to the n-th message, and the log says so.
TEST(DbcReader, StatementsForASharedIdentifier) {
  Reader r(
      "BO_ 100 A: 8 N\n SG_ x : 0|32@1- (1,0) [0|0] \"\" X\n"
      "BO_ 100 B: 8 N\n SG_ x : 0|32@1- (1,0) [0|0] \"\" X\n SG_ y : 32|32@1- (1,0) [0|0] \"\" X\n"
      "BA_DEF_ BO_ \"Cycle\" INT 0 1000;\n"
      "CM_ BO_ 100 \"first\";\nCM_ BO_ 100 \"second\";\n"
      "BA_ \"Cycle\" BO_ 100 10;\nBA_ \"Cycle\" BO_ 100 20;\n"
      "SIG_VALTYPE_ 100 y : 1;\nSIG_VALTYPE_ 100 x : 1;\n");
  CANdbMessage* a = r.db.firstMessage;
  ASSERT_TRUE(a && a->next);
  CANdbMessage* b = a->next;
  EXPECT_TRUE(a->sharesIdentifier && b->sharesIdentifier);
  // Only the later message is counted, not the pair, although both carry the sharesIdentifier
  // mark.
  EXPECT_EQ(r.db.sharedIdMessages, 1);
  EXPECT_STREQ(a->comment, "first");
  EXPECT_STREQ(b->comment, "second");
  ASSERT_TRUE(a->attributes.first && b->attributes.first);
  EXPECT_EQ(a->attributes.first->intValue, 10);
  EXPECT_EQ(b->attributes.first->intValue, 20);
  EXPECT_EQ(b->FindSignal("y")->valueType, CDB_VT_FLOAT);   // only B has y: no question
  EXPECT_EQ(a->FindSignal("x")->valueType, CDB_VT_FLOAT);
  // There is just one statement for x and it went to A, so the x of B keeps the signed type from
  // its SG_ line. The earlier statement for y does not move the turn on to B.
  EXPECT_EQ(b->FindSignal("x")->valueType, CDB_VT_SIGNED);
  EXPECT_EQ(r.log.Lines(),
            (std::vector<std::string>{
                "W: CANdb-Import-Warning (line 3): Message 'B' has the identifier 100 of message 'A' (line 1): both are kept",
                "W: CANdb-Import-Warning (line 7): Comment of identifier 100: the messages 'A' (line 1) and 'B' (line 3) "
                "share it; given to 'A'",
                "W: CANdb-Import-Warning (line 8): Comment of identifier 100: the messages 'A' (line 1) and 'B' (line 3) "
                "share it; given to 'B'",
                "W: CANdb-Import-Warning (line 9): Attribute 'Cycle' of identifier 100: the messages 'A' (line 1) and 'B' "
                "(line 3) share it; given to 'A'",
                "W: CANdb-Import-Warning (line 10): Attribute 'Cycle' of identifier 100: the messages 'A' (line 1) and 'B' "
                "(line 3) share it; given to 'B'",
                "W: CANdb-Import-Warning (line 12): Value type of signal 'x' of identifier 100: the messages 'A' (line 1) "
                "and 'B' (line 3) share it and have such a signal; given to the one of 'A'"}));
}

TEST(DbcReader, AttributeDefinitionsDefaultsAndValues) {
  Reader r(
      "BU_: N\nBO_ 100 M: 8 N\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" X\n"
      "BA_DEF_ BO_ \"Cycle\" INT 0 10000;\n"
      "BA_DEF_ SG_ \"Start\" FLOAT -1.5 1e3;\n"
      "BA_DEF_ \"Bus\" STRING ;\n"
      "BA_DEF_ BU_ \"Layer\" HEX 0 0xFF;\n"
      "BA_DEF_ BO_ \"Send\" ENUM \"Cyclic\",\"Event\",\"None\";\n"
      "BA_DEF_ EV_ \"Odd\" WEIRD 1 2;\n"
      "BA_DEF_DEF_ \"Cycle\" 100;\nBA_DEF_DEF_ \"Start\" 2.5;\nBA_DEF_DEF_ \"Bus\" \"CAN\";\n"
      "BA_DEF_DEF_ \"Send\" \"Event\";\n"
      "BA_ \"Bus\" \"CAN FD\";\nBA_ \"Cycle\" BO_ 100 20;\nBA_ \"Start\" SG_ 100 s 7;\n"
      "BA_ \"Start\" SG_ 100 nosuch 8.5;\nBA_ \"Layer\" BU_ N 0x10;\nBA_ \"Layer\" BU_ Unknown 1;\n"
      "BA_ \"Cycle\" BO_ 555 10;\nBA_ \"Undefined\" BO_ 100 1;\nBA_ \"Send\" BO_ 100 2;\n"
      "BA_DEF_ BO_ \"Floats\" INT -1.5E3 1e+09;\nBA_DEF_ BO_ \"Huge\" HEX 0 1e12;\n"
      "BO_ 200 After: 8 N\n");
  ASSERT_NE(r.Msg(200), nullptr) << r.log.All();
  CANdbAttributeDefinition* cycle = r.db.FindAttributeDefinition("Cycle");
  ASSERT_NE(cycle, nullptr);
  EXPECT_EQ(cycle->objectKind, CDB_OBJ_MESSAGE);
  EXPECT_EQ(cycle->valueType, CDB_ATTR_INT);
  EXPECT_EQ(cycle->intMax, 10000);
  EXPECT_EQ(cycle->intDefault, 100);
  CANdbAttributeDefinition* start = r.db.FindAttributeDefinition("Start");
  EXPECT_EQ(start->floatMin, -1.5);
  EXPECT_EQ(start->floatMax, 1000);
  EXPECT_EQ(start->floatDefault, 2.5);
  EXPECT_STREQ(r.db.FindAttributeDefinition("Bus")->defaultText, "CAN");
  EXPECT_EQ(r.db.FindAttributeDefinition("Bus")->objectKind, CDB_OBJ_DATABASE);
  EXPECT_EQ(r.db.FindAttributeDefinition("Layer")->intMax, 255);
  EXPECT_EQ(r.db.FindAttributeDefinition("Floats")->intMin, -1500);   // INT limits written as floating numbers
  EXPECT_EQ(r.db.FindAttributeDefinition("Floats")->intMax, 1000000000);
  // 1e12 does not fit an int and is limited to the largest one instead of wrapping.
  EXPECT_EQ(r.db.FindAttributeDefinition("Huge")->intMax, INT32_MAX);
  // An enum default is written as text but stored as its index: "Event" is the second entry, so 1.
  EXPECT_EQ(r.db.FindAttributeDefinition("Send")->enumDefault, 1);
  // An unknown type still creates the definition, without a value type, and reading goes on.
  EXPECT_EQ(r.db.FindAttributeDefinition("Odd")->valueType, CDB_ATTR_NONE);
  EXPECT_EQ(r.db.FindAttributeDefinition("Odd")->objectKind, CDB_OBJ_ENVVAR);

  ASSERT_NE(r.db.attributes.first, nullptr);
  EXPECT_STREQ(r.db.attributes.first->text, "CAN FD");
  CANdbAttribute* ma = r.Msg(100)->attributes.first;
  ASSERT_NE(ma, nullptr);
  EXPECT_EQ(ma->intValue, 20);
  ASSERT_NE(ma->next, nullptr);
  EXPECT_EQ(ma->next->floatValue, 8.5);   // unknown signal: the message's list
  ASSERT_NE(ma->next->next, nullptr);
  EXPECT_EQ(ma->next->next->intValue, 2);
  EXPECT_EQ(r.Sig(100, "s")->attributes.first->floatValue, 7);
  EXPECT_EQ(r.db.firstNode->attributes.first->intValue, 16);
  // The value meant for the unknown node must not end up at N.
  EXPECT_EQ(r.db.firstNode->attributes.first->next, nullptr);
  EXPECT_TRUE(r.Logged("W: CANdb-Import-Warning (line 20): Message 555 not found"));
  EXPECT_TRUE(r.Logged("E: CANdb-Import-Error (line 21): Attribute 'Undefined' not found"));
}

TEST(DbcReader, AttributeErrorsCostTheirStatement) {
  // Where a case has two lines, the first sets up a valid definition and the second holds the
  // error. Some name message 1 before it is declared: the syntax error has to be reported all the
  // same, not a missing target.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"BA_DEF_ BO_ Name INT 0 1;", "Attribute name expected"},
      {"BA_DEF_ \"A\" 5;", "Attribute type expected"},
      {"BA_DEF_ \"A\" INT x 1;", "Attribute min value expected"},
      {"BA_DEF_ \"A\" HEX 0 y;", "Attribute max value expected"},
      {"BA_DEF_ \"A\" FLOAT x 1;", "Attributes min value expected"},
      {"BA_DEF_ \"A\" FLOAT 0 y;", "Attributes max value expected"},
      {"BA_DEF_ \"A\" STRING \"\";", "';' expected (String Attribute)"},
      {"BA_DEF_DEF_ A 1;", "Attribute name expected"},
      {"BA_DEF_DEF_ \"Nope\" 1;", "Attribute 'Nope' not found"},
      {"BA_DEF_ \"A\" STRING ;\nBA_DEF_DEF_ \"A\" 1;", "String expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_DEF_DEF_ \"A\" 1.5;", "Integer value expected"},
      {"BA_DEF_ \"A\" FLOAT 0 9;\nBA_DEF_DEF_ \"A\" \"x\";", "Float value expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_DEF_DEF_ \"A\" 1 2;", "';' expected (attribute default value)"},
      {"BA_ A 1;", "Attribute name expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_ \"A\" BU_ 5 1;", "Node name expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_ \"A\" BO_ x 1;", "Message Id expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_ \"A\" SG_ 1 2 1;", "Signal name expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_ \"A\" EV_ e 1;", "Integer value expected"},
      {"BA_DEF_ \"A\" INT 0 9;\nBA_ \"A\" 1 2;", "';' expected (attribute value)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Reader r(std::string(c.text) + "\nBO_ 1 After: 8 N\n");
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.Msg(1), nullptr);
    std::string wanted = std::string("E: CANdb-Import-Error (line ") + (std::string(c.text).find('\n') == std::string::npos ? "1" : "2") +
                         "): " + c.error;
    EXPECT_TRUE(r.Logged(wanted));
  }
}

TEST(DbcReader, ManySignalsAndMessagesAreFoundByCommentsAndValues) {
  // Extended identifiers, 300 of them in one hash bucket.
  auto id = [](int m) { return 0x80000000u + unsigned(m) * 2048 + 7; };
  std::string text;
  for (int m = 0; m < 300; ++m) {
    text += "BO_ " + std::to_string(id(m)) + " M" + std::to_string(m) + ": 64 N\n";
    for (int s = 0; s < 40; ++s)
      text += " SG_ S" + std::to_string(s) + " : " + std::to_string(s) + "|1@1+ (1,0) [0|1] \"\" X\n";
  }
  // Every 13th message is enough, from 0 to 299. S39 is the last of 40 signals, so the search has
  // to get past all the others.
  for (int m = 0; m < 300; m += 13)
    text += "VAL_ " + std::to_string(id(m)) + " S39 1 \"one\";\nCM_ SG_ " + std::to_string(id(m)) +
            " S20 \"c\";\n";
  Reader r(text);
  EXPECT_TRUE(r.Quiet()) << r.log.All();
  EXPECT_EQ(r.MessageCount(), 300);
  for (int m = 0; m < 300; m += 13) {
    EXPECT_STREQ(r.Sig(id(m), "S39")->FindValueDescription(1), "one");
    EXPECT_STREQ(r.Sig(id(m), "S20")->comment, "c");
  }
}

namespace {
// Base for the truncation and mutation tests, so it mixes many statement kinds, a comment and a
// string over several lines, and both number styles. It must stay free of warnings, and signals A
// and B are checked by value in SampleReadsCleanly.
const char kSample[] =
    "VERSION \"x\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\nBS_:\n\nBU_: ECU1 ECU2\nVAL_TABLE_ T 1 \"On\" 0 \"Off\" ;\n\n"
    "BO_ 2566853374 Ext: 64 ECU1\n SG_ Mux M : 7|8@0+ (1,0) [0|255] \"\" ECU2\n"
    " SG_ A m1 : 71|16@0- (0.5,-40) [-16424|16343.5] \"degC\" ECU1,ECU2\n"
    " SG_ F : 128|32@1- (1,0) [-1E6|1e+6] \"V\" Vector__XXX\n\n"
    "BO_ 256 Std: 8 ECU2\n SG_ B : 0|8@1+ (0x1,.5) [0|0] \"km/h\" ECU1\n\n"
    "/* block\n comment */\n"
    "CM_ \"Database \"\"quoted\"\" \\n text\";\nCM_ BU_ ECU1 \"node\";\nCM_ BO_ 256 \"msg\";\n"
    "CM_ SG_ 2566853374 A \"sig\nover lines\";\n"
    "BA_DEF_ BO_ \"Cycle\" INT 0 1000;\nBA_DEF_ SG_ \"Start\" FLOAT -1 1;\nBA_DEF_ \"Bus\" STRING ;\n"
    "BA_DEF_ BU_ \"Kind\" ENUM \"a\",\"b\";\nBA_DEF_ \"H\" HEX 0 0xFF;\n"
    "BA_DEF_DEF_ \"Cycle\" 100;\nBA_DEF_DEF_ \"Start\" 0.5;\nBA_DEF_DEF_ \"Bus\" \"CAN\";\nBA_DEF_DEF_ \"Kind\" \"b\";\n"
    "BA_ \"Bus\" \"CAN FD\";\nBA_ \"Cycle\" BO_ 256 20;\nBA_ \"Start\" SG_ 2566853374 A 0.25;\nBA_ \"Kind\" BU_ ECU1 1;\n"
    "VAL_ 256 B 0 \"Zero\" 1 \"One\" ;\nSIG_VALTYPE_ 2566853374 F : 1;\n";

int LineCount(const std::string& text) { return 1 + int(std::count(text.begin(), text.end(), '\n')); }

// Every line a read logs names a line of the input.
void CheckReadOf(const std::string& text) {
  LogCapture log;
  // Taken before the database exists and compared after it is gone, so objects that a broken
  // statement allocated and lost show up as a difference.
  int dynObj = CdbCounters.dynObj;
  {
    CANdb db;
    // The return code is not checked, since damaged input may be accepted or not; what counts is
    // that the database can be walked and destroyed afterwards.
    db.ReadFile(WriteTempDbc(text, "robust.dbc").c_str());
    for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage())
      for (CANdbSignal* s = m->FirstSignal(); s; s = m->NextSignal()) ASSERT_NE(s->name, nullptr);
  }
  EXPECT_EQ(CdbCounters.dynObj, dynObj);
  for (const std::string& l : log.Lines()) {
    int n = 0;
    // sscanf gives 1 once the prefix has matched and a number was read, so this accepts any
    // message text but no line without a line number.
    ASSERT_TRUE(std::sscanf(l.c_str(), "E: CANdb-Import-Error (line %d)", &n) == 1 ||
                std::sscanf(l.c_str(), "W: CANdb-Import-Warning (line %d)", &n) == 1 ||
                std::sscanf(l.c_str(), "I: CANdb-Import-Info (line %d)", &n) == 1)
        << l;
    EXPECT_GE(n, 1);
    EXPECT_LE(n, LineCount(text)) << l;
  }
}
}  // namespace

TEST(DbcReaderRobustness, SampleReadsCleanly) {
  Reader r(kSample);
  EXPECT_TRUE(r.Quiet()) << r.log.All();
  EXPECT_EQ(r.MessageCount(), 2);
  // 71|16 in Motorola order fills bytes 8 and 9, so its lowest bit is 72, beyond the classic eight
  // bytes.
  EXPECT_EQ(r.Sig(0x98FF12FEu, "A")->startBit, 72);
  EXPECT_EQ(r.Sig(256, "B")->offset, 0.5);
  EXPECT_STREQ(r.db.comment, "Database \"quoted\" \n text");
}

TEST(DbcReaderRobustness, TruncatedAnywhere) {
  std::string sample = kSample;
  // Runs from the empty text up to and including the whole sample, so each token, string and
  // comment is cut at each of its positions.
  for (size_t cut = 0; cut <= sample.size(); ++cut) {
    SCOPED_TRACE(cut);
    CheckReadOf(sample.substr(0, cut));
    // A fatal assertion leaves only CheckReadOf, not this test. Without the check the loop would
    // go on and repeat the failure for many more cuts.
    if (HasFatalFailure()) return;
  }
}

TEST(DbcReaderRobustness, RandomBytesAndMutations) {
  // The fixed seed makes the inputs the same in each run, so the round number in a failure is
  // enough to reproduce it.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    // Odd rounds read pure noise of up to 599 bytes. Even rounds overwrite one to seven bytes of
    // the sample, which gets deeper into the parser because most statements stay intact.
    if (round % 2) {
      text.resize(next() % 600);
      // Takes the top byte, as the low bits of such a generator repeat after short periods.
      for (char& c : text) c = char(next() >> 24);
    } else {
      text = kSample;
      for (int k = 0; k < 1 + round % 7; ++k) text[next() % text.size()] = char(next() >> 24);
    }
    CheckReadOf(text);
    if (HasFatalFailure()) return;
  }
}

TEST(DbcReader, CharacterSlotAndClosedInput) {
  LogCapture log;
  CANdb db;
  // There is one slot for a returned character, and it works without an open file. The second
  // unget is refused and must not replace the first, so 'a' comes back.
  EXPECT_EQ(db.GetChar(), -1);
  EXPECT_EQ(db.UngetChar('a'), 0);
  EXPECT_EQ(db.UngetChar('b'), -1);
  EXPECT_EQ(db.GetChar(), 'a');
  CdbTokenValue v;
  EXPECT_EQ(db.NextToken(v), DBC_TOK_END);   // no file: the end, not an endless run of blanks
  std::string all = log.All();
  EXPECT_NE(all.find("W: CANdb-Import-Warning (line 1): Attempted to read from a non-open file"), std::string::npos) << all;
  EXPECT_NE(all.find("W: CANdb-Import-Warning (line 1): Attempted to 'unget' two characters at once"), std::string::npos);
}

TEST(DbcReader, NumbersMatchAFullConversion) {
  // Random decimal and floating texts; every one must give what a full, correctly rounded
  // conversion of the same text gives.
  uint64_t seed = 99;
  // Unsigned arithmetic wraps by definition, and the users below shift the result down to get at
  // the better high bits.
  auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t = (next() >> 60) & 1 ? "-" : "";
    // Five bits modulo 12 give 0 to 11 digits on each side of the point. Eleven digits go beyond
    // 32 bits, and both parts together beyond what a double holds exactly.
    int intDigits = int(next() >> 59) % 12, fracDigits = int(next() >> 59) % 12;
    for (int k = 0; k < intDigits; ++k) t += char('0' + (next() >> 50) % 10);
    if (intDigits == 0) t += (next() >> 62) ? "0" : "";
    if (fracDigits || t.empty() || t == "-") {
      // A digit in front of the point is guaranteed here; the form ".5" is covered by NumberForms
      // instead.
      if (t.empty() || t == "-") t += "0";
      t += '.';
      for (int k = 0; k < fracDigits; ++k) t += char('0' + (next() >> 50) % 10);
    }
    // About one text in eight gets an exponent, from -30 to 30.
    if ((next() >> 61) == 0) {
      t += 'e';
      t += std::to_string(int((next() >> 40) % 61) - 30);
    }
    texts.push_back(t);
  }
  std::string dbc = "BO_ 1 M: 8 N\n";
  for (size_t i = 0; i < texts.size(); ++i)
    dbc += " SG_ S" + std::to_string(i) + " : 0|8@1+ (" + texts[i] + ",0) [0|0] \"\" X\n";
  Reader r(dbc);
  // Stops here if any text was refused, as the comparison below needs a signal for each of them.
  ASSERT_TRUE(r.Quiet()) << r.log.All();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    // The sign is skipped and applied afterwards, so from_chars converts only the digits, point
    // and exponent.
    const char* p = t.c_str() + (t[0] == '-');
    double want = 0;
    std::from_chars(p, t.c_str() + t.size(), want);
    if (t[0] == '-') want = -want;
    CANdbSignal* s = r.Sig(1, ("S" + std::to_string(i)).c_str());
    ASSERT_NE(s, nullptr) << t;
    EXPECT_EQ(s->factor, want) << t;
  }
}
