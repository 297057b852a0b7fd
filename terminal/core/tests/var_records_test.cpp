/*
 * Reads variable records from text into an EEP_VarDef and writes them back. Most tests compare the
 * fields after parsing or the text after writing; where both directions agree, the record must
 * come back character for character. Which keys are written depends on the channel, and the order
 * of keys matters when reading. KLV_Init puts the shared tables into their starting state before a
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tests/record_test_support.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/var_records.h"

namespace {
struct VarRecords : ::testing::Test {
  void SetUp() override { KLV_Init(1); }

  // ImportParser is given just the target; the text reaches it through the reader that ReadRecord
  // sets up around the call.
  static int Parse(const std::string& text, EEP_VarDef* def) { return ReadRecord(text, [&] { return ImportParser(def); }); }
  static std::string Write(const EEP_VarDef& def) { return WriteRecord([&] { VAR_WriteRecord(&def); }); }
};
}  // namespace

TEST_F(VarRecords, UpdateTimeInTenthsAndMilliseconds) {
  EEP_VarDef def;
  ASSERT_EQ(Parse("vn=\"a\",ut=5,dt=4", &def), 1);
  EXPECT_EQ(def.updateTime, 500);
  ASSERT_EQ(Parse("vn=\"a\",ut=5,ti=520,dt=4", &def), 1);
  // ut counts tenths of a second and ti milliseconds, and ti wins. On writing, 520 / 100 gives
  // ut=5, and ti is added because ut alone would lose the 20 ms.
  EXPECT_EQ(def.updateTime, 520);
  std::string text = Write(def);
  EXPECT_NE(text.find(",ut=5,ti=520,"), std::string::npos) << text;
}

TEST_F(VarRecords, DefaultsAndPlainRoundTrip) {
  EEP_VarDef def;
  // A bare quoted string counts as the name, and the fields not given take their defaults.
  ASSERT_EQ(Parse("\"speed\"", &def), 1);
  EXPECT_STREQ(def.name, "speed");
  EXPECT_EQ(def.scaleFactor, 1);
  EXPECT_EQ(def.channel, VAR_CHANNEL_NONE);
  EXPECT_EQ(def.daqChannel, -1);

  // The keys stand in the order the writer uses, since the texts are compared exactly. The channel
  // decides the set: 2 brings in and su, 11 the bit position, and 30 the signal keys.
  struct Case {
    const char* record;
  } cases[] = {
      {"vn=\"speed\",un=\"km/h\",ch=255,ut=1,dv=1.5,mi=-10,ma=250,sf=-3,sd=10,so=7,fl=3,dt=8,ar=1,dc=2,vt=\"0=\\\"off\\\"\""},
      {"vn=\"sdo\",un=\"\",ch=2,ut=0,fl=0,dt=4,ar=0,in=8192,su=3"},
      {"vn=\"pdo\",un=\"\",ch=11,ut=0,ti=20,fl=0,dt=2,ar=2,nb=8,fb=16"},
      // A signal variable that is sent keeps its flag; its numbers keep every digit the float holds.
      {"vn=\"tx\",un=\"\",ch=30,dt=7,ar=0,fl=4,bn=1,ty=U,sf=0.00012345679,so=-1.2345679,mi=0,ma=4.2949673e+09,fb=0,nb=32,bo=I,cy=100,ex=0,id=801"},
      {"vn=\"sig\",un=\"V\",ch=30,dt=8,ar=4,bn=2,ty=F,sf=0.1,so=-5,mi=-1000,ma=1000,fb=7,nb=12,bo=M,cy=100,ex=1,id=419364096,mu=(256,0,8,I),dc=0"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.record, &def), 1) << c.record;
    EXPECT_EQ(Write(def), c.record);
  }
  // ex=1 is not kept as a field of its own but as the bit 0x20000000 in the identifier word.
  EXPECT_EQ(def.sig.idWord, 0x20000000u | 419364096u);
  EXPECT_EQ(def.sig.mux.nbits, 8);
}

// Numbers a float does not hold (whole numbers past 2^24, the ends of the 32-bit ranges) read back
// as they were written, in the plain form older readers take; a field changed since gets its own text.
TEST_F(VarRecords, NumbersAFloatDoesNotHoldAreWrittenAsGiven) {
  EEP_VarDef def;
  // A float would turn 16777217 into 16777216, so the text as read must be kept beside the number.
  const char* records[] = {
      "vn=\"u32\",un=\"\",ch=255,ut=0,dv=16777217,mi=-2147483647,ma=4294967295,fl=0,dt=7,ar=0",
      "vn=\"s\",un=\"\",ch=30,dt=7,ar=0,bn=1,ty=U,sf=1,so=-2147483647,mi=0,ma=4294967295,fb=0,nb=32,bo=I,cy=0,ex=0,id=801",
      "vn=\"r\",un=\"\",ch=255,ut=0,dv=0.1,mi=-1.5,ma=123456789.5,fl=0,dt=8,ar=0",
  };
  for (const char* record : records) {
    ASSERT_EQ(Parse(record, &def), 1) << record;
    EXPECT_EQ(Write(def), record);
  }
  ASSERT_EQ(Parse(records[0], &def), 1);
  // The kept text no longer belongs to the new value, so the writer has to form it from the
  // number.
  def.maximum = 100;
  EXPECT_NE(Write(def).find(",ma=100,"), std::string::npos) << Write(def);
  // Read again with a number the float holds: the text kept before is gone.
  ASSERT_EQ(Parse("vn=\"u32\",ma=4294967296,dt=7", &def), 1);
  // 4294967296 is 2^32, which a float holds exactly, so it is printed from the number with eight
  // digits.
  EXPECT_NE(Write(def).find(",ma=4.2949673e+09,"), std::string::npos) << Write(def);
}

TEST_F(VarRecords, SdoFieldsOnlyForChannelsZeroToFour) {
  EEP_VarDef def;
  ASSERT_EQ(Parse("vn=\"x\",ch=7,in=100,su=1,dt=4", &def), 1);
  std::string text = Write(def);
  EXPECT_EQ(text.find("in="), std::string::npos);
  EXPECT_EQ(text.find("su="), std::string::npos);
}

TEST_F(VarRecords, ChannelAfterAKeyDoesNotMoveItsValue) {
  EEP_VarDef def;
  // The channel is not yet known when sf is read, so the 5 goes into the ordinary scale factor.
  // The later ch=30 does not carry it over, and the signal keeps its defaults.
  ASSERT_EQ(Parse("vn=\"late\",sf=5,ch=30,dt=8", &def), 1);
  EXPECT_EQ(def.scaleFactor, 5);
  EXPECT_EQ(def.sig.factor, 1.0f);
  EXPECT_EQ(def.sig.minimum, -1000.0f);
}

TEST_F(VarRecords, GuessesTheTypeOfCanSignals) {
  Log_Open();
  EEP_VarDef def;
  // With no dt given, a signal's type follows from its scaling: 0.1 needs a float, while factor 1
  // and offset 0 fit an integer. Channel 3 is no signal and stays unknown.
  ASSERT_EQ(Parse("vn=\"f\",ch=30,sf=0.1", &def), 1);
  EXPECT_EQ(def.dataType, CDT_REAL32);
  ASSERT_EQ(Parse("vn=\"i\",ch=30,sf=1,so=0,ty=U", &def), 1);
  EXPECT_EQ(def.dataType, CDT_INTEGER32);
  ASSERT_EQ(Parse("vn=\"u\",ch=3", &def), 1);
  EXPECT_EQ(def.dataType, CDT_UNKNOWN);
  Log_Close();
}

TEST_F(VarRecords, ProblemsKeepWhatWasRead) {
  EEP_VarDef def;
  EXPECT_EQ(Parse("vn=\"a\",zz=5,dt=4", &def), 1);   // an unknown key ends the record
  EXPECT_STREQ(def.name, "a");
  // dt stands after the unknown key and is never reached, although the record itself counts as
  // read.
  EXPECT_EQ(def.dataType, 0);
  // A comma must be followed by another key or by the ';' that ends the record; the end of the
  // text is an error.
  EXPECT_EQ(Parse("vn=\"a\",", &def), 0);
  EXPECT_EQ(Parse("vn=\"a\",;", &def), 1);
  EXPECT_EQ(ImportParser(nullptr), 0);
  std::string longName(60, 'n');
  ASSERT_EQ(Parse("vn=\"" + longName + "\",un=\"123456789\"", &def), 1);
  EXPECT_EQ(std::strlen(def.name), 40u);
  EXPECT_STREQ(def.unit, "12345678");
}
