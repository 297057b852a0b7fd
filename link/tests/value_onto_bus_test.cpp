// Every way a variable's value goes onto the bus, for every data type of the terminal's type table,
// at the ends of the type's range and at the values a 32-bit float cannot hold (2^24 + 1, 2^31,
// 2^32 - 1): the frame carries the value the terminal holds, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/var_update.h"
#include "tests/support/terminal_harness.h"

namespace {

// How a data type goes onto the bus: its field's width and range. A type of the table without an
// entry here fails the test, so that a type added later gets its cases.
struct BusField {
  bool number;    // false: a text or byte string, which no numeric path sends
  int bits;
  bool isSigned;
};

bool FieldOf(int type, BusField* f) {
  switch (type) {
    case CDT_BOOLEAN: *f = {true, 1, false}; return true;
    case CDT_INTEGER8: *f = {true, 8, true}; return true;
    case CDT_INTEGER16: *f = {true, 16, true}; return true;
    case CDT_INTEGER32: *f = {true, 32, true}; return true;
    case CDT_UNSIGNED8: *f = {true, 8, false}; return true;
    case CDT_UNSIGNED16: *f = {true, 16, false}; return true;
    case CDT_UNSIGNED32: *f = {true, 32, false}; return true;
    // Real values go out as a signed 32-bit count.
    case CDT_REAL32: *f = {true, 32, true}; return true;
    case CDT_REAL64: *f = {true, 32, true}; return true;
    case CDT_VISIBLE_STRING:
    case CDT_OCTET_STRING: *f = {false, 0, false}; return true;
    default: return false;
  }
}

// The ways a variable reaches the bus: a transmit PDO channel and a CAN-signal variable.
struct Way {
  const char* name;
  const char* variable;   // the variable's name in the application
  const char* frameId;    // as the harness prints it
};
const Way kWays[] = {{"PDO channel", "P", "181"}, {"CAN-signal variable", "S", "300"}};

std::string Application(int type, const BusField& f) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "Description=\"bus\"\nEncryption=0\nt display_type=1\nt max_pdo_channels=4\n"
                "c10 pr=385,fl=2,tt=255,td=0,cy=50\n"
                "v vn=\"P\",ch=10,ut=1,dt=%d,ar=3,nb=%d,fb=0\n"
                "v vn=\"S\",ch=30,dt=%d,ar=4,bn=1,ty=%c,fb=0,nb=%d,bo=I,id=768,cy=50\n"
                "p0 pn=\"P\",dw=320,dh=240\nd xp=8,yp=8,fs=\"x\"\n",
                type, f.bits, type, f.isSigned ? 'S' : 'U', f.bits);
  return text;
}

// The last frame of an identifier the terminal sent, as its data bytes in hex.
std::string LastFrameData(const char* id) {
  std::string found;
  const std::string key = std::string(" ") + id + "#";
  for (const std::string& f : Harness_SentFrames()) {
    size_t at = f.find(key);
    if (at != std::string::npos) found = f.substr(at + key.size());
  }
  return found;
}

std::string ExpectedBytes(double held, const BusField& f) {
  const int64_t count = std::llround(held);
  const uint64_t mask = f.bits >= 64 ? ~0ull : (1ull << f.bits) - 1;
  const uint64_t raw = uint64_t(count) & mask;
  std::string hex;
  for (int i = 0; i < (f.bits + 7) / 8; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", unsigned(raw >> (8 * i)) & 0xFF);
    hex += b;
  }
  return hex;
}

TEST(ValueOntoTheBus, EveryWayAndDataTypeCarriesTheValueHeld) {
  int typesChecked = 0;
  for (int type = 1; type < 32; ++type) {
    if (std::string(INTP_DataTypeName(type)) == "???") continue;
    BusField f{};
    if (!FieldOf(type, &f)) {
      ADD_FAILURE() << "data type " << INTP_DataTypeName(type) << " has no bus field in this test";
      continue;
    }
    if (!f.number) continue;
    SCOPED_TRACE(INTP_DataTypeName(type));
    ++typesChecked;
    const double lo = f.bits == 1 ? 0 : f.isSigned ? -std::ldexp(1.0, f.bits - 1) : 0;
    const double hi = f.bits == 1 ? 1 : f.isSigned ? std::ldexp(1.0, f.bits - 1) - 1 : std::ldexp(1.0, f.bits) - 1;
    std::vector<double> values;
    for (double v : {lo, hi, 0.0, 1.0, -1.0, 16777217.0, 2147483648.0, 4294967295.0, hi - 1})
      if (v >= lo && v <= hi) values.push_back(v);

    const std::string path = ::testing::TempDir() + "onto_bus_" + std::to_string(getpid()) + ".rxb";
    std::ofstream(path) << Application(type, f);
    HarnessBootOptions boot;
    boot.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_RecordSentFrames(true);
    for (double value : values) {
      char text[64];
      for (const Way& way : kWays) {
        std::snprintf(text, sizeof text, "%s=%.17g", way.variable, value);
        Harness_ScheduleCommand(text, Harness_TickCount() + 1);
      }
      Harness_Tick(4);
      for (int n = 0; n < 2; ++n) {
        const Way& way = kWays[n];
        const double held = VAR_GetVals(n)->value;
        EXPECT_EQ(held, value) << way.name << ": the terminal holds another value than the one assigned";
        EXPECT_EQ(LastFrameData(way.frameId).substr(0, size_t((f.bits + 7) / 8 * 2)), ExpectedBytes(held, f))
            << way.name << " with " << std::to_string(value);
      }
    }
    Harness_RecordSentFrames(false);
    Harness_Shutdown();
    std::remove(path.c_str());
  }
  EXPECT_GE(typesChecked, 9);
}

}  // namespace

namespace {
// Every way a frame comes in (received from the bus, played from a log) with a frame shorter than,
// as long as and longer than what its receive PDO maps and its database signal needs: a short frame
// leaves the variables as they were (and is counted and told), the others set them.
TEST(ValueOffTheBus, ShortFramesLeaveTheVariablesAsTheyWere) {
  const std::string path = ::testing::TempDir() + "off_bus_" + std::to_string(getpid()) + ".rxb";
  std::ofstream(path) << "Description=\"in\"\nEncryption=0\nt display_type=1\nt max_pdo_channels=4\n"
                         "c10 pr=513,fl=1,tt=255,td=0,cy=0\n"
                         "v vn=\"A\",ch=10,ut=1,dt=5,ar=1,nb=8,fb=0\n"
                         "v vn=\"B\",ch=10,ut=1,dt=5,ar=1,nb=8,fb=8\n"
                         "v vn=\"C\",ch=10,ut=1,dt=6,ar=1,nb=16,fb=16\n"
                         "v vn=\"T\",ch=30,dt=3,bn=1,ty=S,fb=0,nb=16,bo=I,id=256\n"
                         "p0 pn=\"P\",dw=320,dh=240\n"
                         "d xp=8,yp=8,vn=\"A\",fs=\"***\"\nd xp=8,yp=24,vn=\"B\",fs=\"***\"\n"
                         "d xp=8,yp=40,vn=\"C\",fs=\"*****\"\nd xp=8,yp=56,vn=\"T\",fs=\"******\"\n";
  struct Case {
    const char* pdo;          // the frame to the receive PDO (its mapping: 4 bytes)
    const char* signal;       // the frame of the signal T (16 bits from bit 0)
    const char* a, *b, *c, *t;   // what the variables show afterwards
    bool short_;
  } cases[] = {
      {"201#01020304", "100#3412", "1", "2", "1027", "4660", false},            // as long as the message
      {"201#09", "100#80", "1", "2", "1027", "4660", true},                     // shorter: kept
      {"201#090807", "100#", "1", "2", "1027", "4660", true},
      {"201#0506070809000000", "100#FFFF00000000", "5", "6", "2055", "-1", false},   // longer
  };
  enum { kReceived, kReplayed };
  for (int way : {kReceived, kReplayed}) {
    SCOPED_TRACE(way == kReceived ? "received" : "replayed");
    HarnessBootOptions boot;
    boot.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_Tick(2);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pdo);
      if (way == kReceived) {
        ASSERT_TRUE(Harness_ScheduleCanFrame(c.pdo, Harness_TickCount() + 1));
        ASSERT_TRUE(Harness_ScheduleCanFrame(c.signal, Harness_TickCount() + 1));
      } else {
        // The same frames as a log the tool plays into the terminal.
        auto asc = [](const char* frame, double t) {
          std::string f(frame);
          size_t hash = f.find('#');
          std::string data = f.substr(hash + 1), line;
          char head[64];
          std::snprintf(head, sizeof head, "%.4f 1 %s Rx d %zu", t, f.substr(0, hash).c_str(), data.size() / 2);
          line = head;
          for (size_t i = 0; i < data.size(); i += 2) line += " " + data.substr(i, 2);
          return line + "\n";
        };
        const std::string log = ::testing::TempDir() + "off_bus_" + std::to_string(getpid()) + ".asc";
        std::ofstream(log) << "base hex  timestamps absolute\n" << asc(c.pdo, 0.0) << asc(c.signal, 0.001);
        std::string error;
        ASSERT_TRUE(Harness_StartReplay(log.c_str(), &error)) << error;
      }
      Harness_Tick(6);
      for (auto [name, shown] : {std::pair{"A", c.a}, {"B", c.b}, {"C", c.c}, {"T", c.t}}) {
        std::string text;
        ASSERT_TRUE(Harness_ReadVariable(name, &text));
        EXPECT_EQ(text, shown) << name;
      }
    }
    std::string logged;
    for (const std::string& l : Harness_LogLines()) logged += l + "\n";
    EXPECT_NE(logged.find("PDO 0x201: 1 byte received, its mapping needs 4: not processed"), std::string::npos) << logged;
    EXPECT_NE(logged.find("CAN signal \"T\": frame 0x100 has 1 byte, the signal needs more: value kept"),
              std::string::npos)
        << logged;
    Harness_Shutdown();
  }
  std::remove(path.c_str());
}
}  // namespace
