// Every way a variable's value goes onto the bus, for every data type of the terminal's type table,
// at the ends of the type's range and at the values a 32-bit float cannot hold (2^24 + 1, 2^31,
// 2^32 - 1): the frame carries the value the terminal holds, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "can/can_simulator.h"
#include "can/ucan_layer.h"
#include "link/ser_win.h"
#include "link/serial_line.h"
#include "serial_test_support.h"
#include "terminal/serial/lin_node.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/core/app_data.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/script_keywords.h"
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

// How a member of the script's CAN message (can_tx_msg.<member>[0]) lays a value into the data
// field. A member of the keyword table without an entry here fails the test.
struct MemberField {
  const char* name;
  int bytes;
  bool motorola;
  int kind;   // INTP_DATA_*: an integer count, or the bits of a float or a double
  const char* index;   // the member's index text
};
const MemberField kMembers[] = {
    {"b", 1, false, INTP_DATA_INTEGER, "0"},       {"i16", 2, false, INTP_DATA_INTEGER, "0"},
    {"u16", 2, false, INTP_DATA_INTEGER, "0"},     {"i32", 4, false, INTP_DATA_INTEGER, "0"},
    {"m16", 2, true, INTP_DATA_INTEGER, "0"},      {"m32", 4, true, INTP_DATA_INTEGER, "0"},
    {"bitfield", 4, false, INTP_DATA_INTEGER, "0,32"}, {"dw", 4, false, INTP_DATA_INTEGER, "0"},
    {"f32", 4, false, INTP_DATA_FLOAT, "0"},       {"f64", 8, false, INTP_DATA_DOUBLE, "0"},
};

// The members of can_tx_msg that address its data field (those with an index), from the script's
// own keyword table.
std::vector<const MemberField*> DataMembers() {
  std::vector<const MemberField*> out;
  const ScriptKeywordRow* msg = ScriptFindKeyword("can_tx_msg");
  EXPECT_TRUE(msg && msg->subTable);
  if (!msg || !msg->subTable) return out;
  for (const ScriptKeywordRow* r = msg->subTable; r->name; ++r) {
    if (!r->name[0] || ((r->usage >> 16) & 0xF) == 0) continue;
    const MemberField* found = nullptr;
    for (const MemberField& m : kMembers)
      if (std::string(m.name) == r->name) found = &m;
    if (found) out.push_back(found);
    else ADD_FAILURE() << "can_tx_msg." << r->name << " has no field in this test";
  }
  return out;
}

// The bytes a field of `bytes` holds for a value: the low bytes of the whole number (as 32 bits
// hold it, signed or unsigned), or the bits of the float or double the value is. Empty for a whole
// number beyond 32 bits, which an integer field cannot carry: it is clamped, checked elsewhere.
std::string FieldBytes(double value, int bytes, bool motorola, int kind) {
  if (kind == INTP_DATA_INTEGER && (value < -2147483648.0 || value > 4294967295.0)) return "";
  uint64_t raw = 0;
  if (kind == INTP_DATA_FLOAT) {
    float f = float(value);
    uint32_t b;
    std::memcpy(&b, &f, 4);
    raw = b;
  } else if (kind == INTP_DATA_DOUBLE) {
    std::memcpy(&raw, &value, 8);
  } else {
    raw = uint64_t(std::llround(value));
  }
  std::string hex;
  for (int i = 0; i < bytes; ++i) {
    char b[3];
    int shift = 8 * (motorola ? bytes - 1 - i : i);
    std::snprintf(b, sizeof b, "%02X", unsigned(raw >> shift) & 0xFF);
    hex += b;
  }
  return hex;
}

// The ways a variable reaches the bus: a transmit PDO channel, a CAN-signal variable, the script's
// can_transmit (on a CAN bus and on a bus the serial port's LIN node carries), the test command's
// frame ("ctx(...)") and the CAN simulator.
std::string Application(int type, const BusField& f) {
  std::string text;
  char line[512];
  std::snprintf(line, sizeof line,
                "Description=\"bus\"\nEncryption=0\nt display_type=1\nt max_pdo_channels=4\n"
                "c10 pr=385,fl=2,tt=255,td=0,cy=50\n"
                "v vn=\"P\",ch=10,ut=1,dt=%d,ar=3,nb=%d,fb=0\n"
                "v vn=\"S\",ch=30,dt=%d,ar=4,bn=1,ty=%c,fb=0,nb=%d,bo=I,id=768,cy=50\n"
                "v vn=\"Val\",ch=255,dt=%d,ar=4\n"
                "v vn=\"Mir\",ch=30,dt=%d,ar=4,bn=1,ty=%c,fb=0,nb=%d,bo=I,id=2016\n"
                // The same type on a scaled signal (factor 0.5, offset -10), 64 bits wide for every count.
                "v vn=\"Sc\",ch=30,dt=%d,ar=4,bn=1,ty=%c,fb=0,nb=64,bo=I,id=769,cy=50,sf=0.5,so=-10\n"
                "v vn=\"R\",ch=255,dt=4,ar=4\n"
                "p0 pn=\"P\",dw=320,dh=240\nd xp=8,yp=8,fs=\"x\"\n\\___begin_script___\n",
                type, f.bits, type, f.isSigned ? 'S' : 'U', f.bits, type, type, f.isSigned ? 'S' : 'U', f.bits, type,
                f.isSigned ? 'S' : 'U');
  text = line;
  // One function per data member: it sends display.Val in that member, on the CAN bus (Tx) and
  // on the LIN node's bus (Lin).
  int n = 0;
  for (const MemberField& m : kMembers) {
    for (int lin = 0; lin < 2; ++lin) {
      std::snprintf(line, sizeof line,
                    "func %s_%s(int x)\n  can_tx_msg.id = 0x%X;\n  can_tx_msg.len = 8;\n"
                    "  can_tx_msg.%s[%s] = display.Val;\n  can_transmit;\n  return x;\nendfunc\n",
                    lin ? "Lin" : "Tx", m.name, lin ? 0x40000000u | unsigned(0x10 + n) : unsigned(0x600 + n), m.name,
                    m.index);
      text += line;
    }
    ++n;
  }
  return text + "\\___end_script___\n";
}

// The last frame of an identifier the terminal sent, as its data bytes in hex.
std::string LastFrameData(const std::string& id) {
  std::string found;
  const std::string key = " " + id + "#";
  for (const std::string& f : Harness_SentFrames()) {
    size_t at = f.find(key);
    if (at != std::string::npos) found = f.substr(at + key.size());
  }
  return found;
}

std::string Hex3(unsigned id) {
  char b[16];
  std::snprintf(b, sizeof b, "%03X", id);
  return b;
}

// The frames on the LIN line from event `from` on: identifier -> data bytes in hex (the last of each).
std::map<int, std::string> LinFrames(const std::vector<WireEvent>& log, size_t from, int* count) {
  std::map<int, std::string> frames;
  *count = 0;
  for (size_t i = from; i < log.size(); ++i) {
    // break, sync 0x55, protected identifier, 8 data bytes, checksum
    if (log[i].kind != WireEvent::BreakEnd || i + 11 >= log.size() || log[i + 1].value != 0x55) continue;
    const int id = log[i + 2].value & 0x3F;
    std::string hex;
    for (int b = 0; b < 8; ++b) {
      char t[3];
      std::snprintf(t, sizeof t, "%02X", log[i + 3 + size_t(b)].value);
      hex += t;
    }
    frames[id] = hex;
    ++*count;
  }
  return frames;
}

double Held(const char* name) {
  for (int i = 0; i < VAR_GetDefinedCount(); ++i)
    if (std::string(VAR_GetDef(i)->name) == name) return VAR_GetVals(i)->value;
  ADD_FAILURE() << "no variable " << name;
  return 0;
}

TEST(ValueOntoTheBus, EveryWayAndDataTypeCarriesTheValueHeld) {
  const std::vector<const MemberField*> members = DataMembers();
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
    // Real variables hold more than their 32-bit count: the script and the frame text carry them too.
    const bool real = type == CDT_REAL32 || type == CDT_REAL64;
    if (real)
      for (double v : {4294967295.0, 16777217.0, -2147483649.0})
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);

    const std::string base = ::testing::TempDir() + "onto_bus_" + std::to_string(getpid());
    const std::string path = base + ".rxb", sim = base + ".csv";
    std::ofstream(path) << Application(type, f);
    std::ofstream(sim) << "CANSimulatorOptions=1\nUpdateInterval_ms=50\n"
                          "# CAN Signal Definitions: Name, Value, Stimulus, Cycle/ms, MessageID, BusNr, LSBit, nBits, "
                          "ByteOrder, DataType, Factor, Offset, Min, Max, Multiplexer\n"
                       << "\"Sim\",,\"0\",50,\"0x7E0\",1,0," << f.bits << ",\"I\",\"" << (f.isSigned ? 'S' : 'U')
                       << "\",1,0," << std::to_string(lo) << "," << std::to_string(hi) << ",\"\",0,\n";
    HarnessBootOptions boot;
    boot.appFile = path.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    std::string error;
    ASSERT_TRUE(Harness_StartCanSim(sim.c_str(), &error)) << error;
    // The script's bus 1 is carried by the serial port's LIN node, on an in-memory line.
    SerWin_Exit();
    auto linePair = MemoryLine::MakePair();
    MemoryLine* line = linePair.first.get();
    SerWin_UseLine(std::move(linePair.first));
    ASSERT_EQ(SerWin_Open("memory", 19200, 0), 1);
    ASSERT_EQ(LaunchSerialThread(1), 1);
    LinNode* node = SerWin_GetLinNode(1);
    LIN_InitNode(node, 1);
    node->active = 1;
    ASSERT_EQ(UCAN_AttachLinNode(1, 0, node), 1);
    Harness_RecordSentFrames(true);
    for (double value : values) {
      const size_t lineFrom = line->sentLog().size();
      SCOPED_TRACE(std::to_string(value));
      char text[96];
      const bool inRange = value >= lo && value <= hi;
      const int t = Harness_TickCount();
      for (const char* v : {"P", "S", "Sc", "Val"}) {
        if (!inRange && v[0] != 'V') continue;
        std::snprintf(text, sizeof text, "%s=%.17g", v, value);
        Harness_ScheduleCommand(text, t + 1);
      }
      std::snprintf(CanSim.stimulus[0], CANSIM_STIMULUS_SIZE, "%.17g", value);
      int n = 0;
      for (const MemberField& m : kMembers) {
        std::snprintf(text, sizeof text, "R=script.Tx_%s(1)", m.name);
        Harness_ScheduleCommand(text, t + 2);
        std::snprintf(text, sizeof text, "R=script.Lin_%s(1)", m.name);
        Harness_ScheduleCommand(text, t + 2);
        ++n;
      }
      for (int k = 0; k < IntpDataSuffixCount; ++k) {
        std::snprintf(text, sizeof text, "ctx(%X, Val.%s)", 0x700 + k, IntpDataSuffixes[k].text);
        Harness_ScheduleCommand(text, t + 2);
      }
      Harness_ScheduleCommand("ctx(6FF, Val)", t + 2);
      Harness_Tick(4);

      const double held = Held("Val");
      EXPECT_EQ(held, value) << "the terminal holds another value than the one assigned";
      if (inRange) {
        EXPECT_EQ(Held("P"), value);
        EXPECT_EQ(Held("S"), value);
        const std::string want = FieldBytes(held, (f.bits + 7) / 8, false, INTP_DATA_INTEGER);
        EXPECT_EQ(LastFrameData("181").substr(0, want.size()), want) << "PDO channel";
        EXPECT_EQ(LastFrameData("300").substr(0, want.size()), want) << "CAN-signal variable";
        // On a scaled signal the frame carries the count that a reader of the database decodes
        // (count x factor + offset) as the value the terminal holds.
        EXPECT_EQ(Held("Sc"), value);
        const std::string scaled = LastFrameData("301");
        uint64_t count = 0;
        for (size_t i = 0; i < 8 && 2 * i + 2 <= scaled.size(); ++i)
          count |= uint64_t(std::stoul(scaled.substr(2 * i, 2), nullptr, 16)) << (8 * i);
        const double decoded = (f.isSigned ? double(int64_t(count)) : double(count)) * 0.5 - 10;
        EXPECT_EQ(decoded, value) << "CAN-signal variable on a scaled signal, frame 301#" << scaled;
        // The CAN simulator's frame, and the terminal's variable that receives it.
        EXPECT_EQ(CanSim.value[0], value) << "CAN simulator";
        std::string simBytes;
        for (int i = 0; i < (f.bits + 7) / 8; ++i) {
          char b[3];
          std::snprintf(b, sizeof b, "%02X", CanSim.messages[0].data[i]);
          simBytes += b;
        }
        EXPECT_EQ(simBytes, want) << "CAN simulator";
        EXPECT_EQ(Held("Mir"), value) << "CAN simulator's frame received";
      }
      // Every member's frame reaches the LIN line, one after the other.
      int onLine = 0;
      std::map<int, std::string> lin;
      EXPECT_TRUE(WaitFor([&] {
        lin = LinFrames(line->sentLog(), lineFrom, &onLine);
        return onLine >= int(std::size(kMembers));
      }, 60000)) << onLine << " LIN frames on the line";
      n = 0;
      for (const MemberField& m : kMembers) {
        const std::string want = FieldBytes(held, m.bytes, m.motorola, m.kind);
        if (std::find(members.begin(), members.end(), &m) == members.end() || want.empty()) {
          ++n;
          continue;
        }
        EXPECT_EQ(LastFrameData(Hex3(0x600 + n)).substr(0, want.size()), want) << "can_transmit, can_tx_msg." << m.name;
        EXPECT_EQ(lin[0x10 + n].substr(0, want.size()), want) << "can_transmit on LIN, can_tx_msg." << m.name;
        ++n;
      }
      for (int k = 0; k < IntpDataSuffixCount; ++k) {
        const IntpDataSuffix& s = IntpDataSuffixes[k];
        const std::string want = FieldBytes(held, s.bytes, s.bigEndian, s.kind);
        if (!want.empty()) EXPECT_EQ(LastFrameData(Hex3(0x700 + k)), want) << "test command ctx, data item Val." << s.text;
      }
      if (const std::string want = FieldBytes(held, 1, false, INTP_DATA_INTEGER); !want.empty())
        EXPECT_EQ(LastFrameData("6FF"), want) << "test command ctx, data item Val";
    }
    Harness_RecordSentFrames(false);
    UCAN_AttachLinNode(1, -1, nullptr);
    SerWin_Exit();
    Harness_Shutdown();
    std::remove(path.c_str());
    std::remove(sim.c_str());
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
                         "d xp=8,yp=40,vn=\"C\",fs=\"*****\"\nd xp=8,yp=56,vn=\"T\",fs=\"******\"\n"
                         "v vn=\"L\",ch=255,dt=4,ar=4\nv vn=\"D0\",ch=255,dt=7,ar=4\nv vn=\"D1\",ch=255,dt=7,ar=4\n"
                         // The script takes the frames of 0x120 from its receive queue.
                         "\\___begin_script___\ncan_add_id(0x120);\nwhile 1\n  if can_receive then\n"
                         "    display.L = can_rx_msg.len & 0xFF;\n    display.D0 = can_rx_msg.dw[0];\n"
                         "    display.D1 = can_rx_msg.dw[1];\n  endif;\n  wait_ms(10);\nendwhile;\n"
                         "\\___end_script___\n";
  struct Case {
    const char* pdo;          // the frame to the receive PDO (its mapping: 4 bytes)
    const char* signal;       // the frame of the signal T (16 bits from bit 0)
    const char* script;       // the frame the script receives (its message: 8 bytes)
    const char* a, *b, *c, *t;   // what the variables show afterwards
    const char* len, *d0, *d1;   // what the script read: length and the two doublewords
    bool short_;
  } cases[] = {
      // as long as the message
      {"201#01020304", "100#3412", "120#0102030405060708", "1", "2", "1027", "4660", "8", "67305985", "134678021", false},
      // shorter: the variables are kept; the script reads the frame's length and nothing of the one before
      {"201#09", "100#80", "120#AA", "1", "2", "1027", "4660", "1", "170", "0", true},
      {"201#090807", "100#", "120#", "1", "2", "1027", "4660", "0", "0", "0", true},
      // longer: a CAN FD frame gives the script its first 8 bytes, and the log says the rest was not kept
      {"201#0506070809000000", "100#FFFF00000000", "120#1112131415161718191A1B1C", "5", "6", "2055", "-1", "8",
       "336794129", "404166165", false},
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
        ASSERT_TRUE(Harness_ScheduleCanFrame(c.script, Harness_TickCount() + 1));
      } else {
        // The same frames as a log the tool plays into the terminal.
        auto asc = [](const char* frame, double t) {
          std::string f(frame);
          size_t hash = f.find('#');
          std::string data = f.substr(hash + 1), line;
          char head[64];
          // A frame of more than 8 bytes is a CAN FD line (bit rate switch 0, error state 0, DLC code, length).
          const size_t n = data.size() / 2;
          if (n > 8)
            std::snprintf(head, sizeof head, "%.4f CANFD 1 Rx %s 0 0 %X %zu", t, f.substr(0, hash).c_str(),
                          n <= 12 ? 9 : n <= 16 ? 10 : n <= 20 ? 11 : n <= 24 ? 12 : n <= 32 ? 13 : n <= 48 ? 14 : 15, n);
          else
            std::snprintf(head, sizeof head, "%.4f 1 %s Rx d %zu", t, f.substr(0, hash).c_str(), n);
          line = head;
          for (size_t i = 0; i < data.size(); i += 2) line += " " + data.substr(i, 2);
          return line + "\n";
        };
        const std::string log = ::testing::TempDir() + "off_bus_" + std::to_string(getpid()) + ".asc";
        std::ofstream(log) << "base hex  timestamps absolute\n" << asc(c.pdo, 0.0) << asc(c.signal, 0.001)
                            << asc(c.script, 0.002);
        std::string error;
        ASSERT_TRUE(Harness_StartReplay(log.c_str(), &error)) << error;
      }
      Harness_Tick(6);
      for (auto [name, shown] : {std::pair{"A", c.a}, {"B", c.b}, {"C", c.c}, {"T", c.t}, {"L", c.len}, {"D0", c.d0},
                                 {"D1", c.d1}}) {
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
    EXPECT_NE(logged.find("CAN frame 0x120 has 12 data bytes, the script's CAN message holds 8: the bytes after the 8th are not kept"),
              std::string::npos)
        << logged;
    Harness_Shutdown();
  }
  std::remove(path.c_str());
}
}  // namespace
