// An outside reader checks what the simulator packs: canmatrix decodes the frames the simulator passes
// on with a DBC file that describes the same signals, and gets the signals' values back (Intel and
// Motorola, signed, scaled, float and double, extended identifier, both branches of a multiplexed
// message, a signal near the end of a CAN FD frame). Skipped when no Python with canmatrix is found.
#include <cmath>
#include <fstream>
#include <map>
#include <unistd.h>

#include "can/tests/can_sim_fixture.h"
#include "candb/tests/canmatrix_runner.h"

namespace {
class CanSimCanmatrix : public CanSimFixture {};

// The Motorola start bit a DBC file names (the most significant bit) for our lowest bit.
int MotorolaMsb(int lsb, int nbits) {
  int pos = lsb;
  for (int i = 1; i < nbits; ++i) pos = (pos % 8 == 7) ? (pos / 8 - 1) * 8 : pos + 1;
  return pos;
}

TEST_F(CanSimCanmatrix, CanmatrixDecodesTheSimulatedSignals) {
  std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "no Python with canmatrix";
  struct Sig { const char* name; uint32_t id; int start, nbits; char order, type; float factor, offset; double value; const char* mux; };
  const Sig sigs[] = {
      {"U12", 0x123, 4, 12, 'I', 'U', 0.5f, 10, 36.5, ""},
      {"S8M", 0x123, 16, 8, 'M', 'S', 1, 0, -2, ""},
      {"SM12", 0x124, 12, 12, 'M', 'S', 0.1f, -50, 123.4, ""},
      {"F32", 0x18FEF100 | CANID_EXTENDED, 32, 32, 'I', 'F', 1, 0, -24.5, ""},
      {"D64", 0x7FF, 0, 64, 'I', 'D', 1, 0, 1234.5678, ""},
      {"Mux", 0x400, 0, 8, 'I', 'U', 1, 0, 0, ""},
      {"A", 0x400, 8, 8, 'I', 'U', 1, 0, 11, "2,0,8,I"},
      {"B", 0x400, 16, 8, 'I', 'U', 1, 0, 22, "5,0,8,I"},
      {"Far", 0x300, 488, 16, 'M', 'U', 1, 0, 13330, ""},
  };
  std::map<uint32_t, int> size = {{0x123, 3}, {0x124, 2}, {0x18FEF100 | CANID_EXTENDED, 8}, {0x7FF, 8}, {0x400, 3}, {0x300, 64}};
  std::string dbc = "VERSION \"\"\nNS_ :\nBS_:\nBU_: Sim\n";
  for (auto& [id, length] : size) {
    unsigned long raw = (id & CANID_MASK) | ((id & CANID_EXTENDED) ? 0x80000000ul : 0);
    dbc += "BO_ " + std::to_string(raw) + " M" + std::to_string(raw) + ": " + std::to_string(length) + " Sim\n";
    for (const Sig& s : sigs) {
      if (s.id != id) continue;
      char line[200];
      bool moto = s.order == 'M';
      std::string mux = std::strcmp(s.name, "Mux") == 0 ? " M" : s.mux[0] ? std::string(" m") + s.mux[0] : "";
      std::snprintf(line, sizeof line, " SG_ %s%s : %d|%d@%c%c (%.9g,%.9g) [0|0] \"\" Sim\n", s.name, mux.c_str(),
                    moto ? MotorolaMsb(s.start, s.nbits) : s.start, s.nbits, moto ? '0' : '1',
                    s.type == 'U' ? '+' : '-', double(s.factor), double(s.offset));
      dbc += line;
    }
  }
  dbc += "SIG_VALTYPE_ 2566844672 F32 : 1;\nSIG_VALTYPE_ 2047 D64 : 2;\n";
  for (const Sig& s : sigs) {
    int n = AddSignal(s.name, s.id, 1, s.start, s.nbits, "", 50, s.mux, s.order, s.type);
    CanSim.signalDefs[n].factor = s.factor;
    CanSim.signalDefs[n].offset = s.offset;
    CanSim.value[n] = s.value;
  }
  CanSim_Run();
  Tick(2);
  std::string dir = ::testing::TempDir();
  std::string dbcPath = dir + "cansim_canmatrix_" + std::to_string(getpid()) + ".dbc", framesPath = dir + "cansim_canmatrix_" + std::to_string(getpid()) + ".frames";
  std::ofstream(dbcPath) << dbc;
  {
    std::ofstream frames(framesPath);
    for (const PassedFrame& p : PassedFrames()) {
      uint32_t id = p.frame.id & (CANID_MASK | CANID_EXTENDED);
      char hex[8];
      frames << std::hex << (id & CANID_MASK) << std::dec << ((id & CANID_EXTENDED) ? " 1 " : " 0 ");
      // Sent as a whole message of its database length (a CAN FD frame in a length its DLC can state).
      for (int i = 0; i < size[id]; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", p.frame.data[i]);
        frames << hex;
      }
      frames << "\n";
    }
  }
  int status = 0;
  std::string out = RunCommand(python + " " + VISTREL_SOURCE_DIR "/candb/tests/canmatrix_dump.py " + dbcPath +
                                   " --decode " + framesPath + " 2>/dev/null",
                               &status);
  ASSERT_EQ(status, 0) << out;
  std::map<std::string, std::vector<double>> decoded;
  std::istringstream in(out);
  int index;
  std::string name;
  double value;
  while (in >> index >> name >> value) decoded[name].push_back(value);
  for (const Sig& s : sigs) {
    if (std::strcmp(s.name, "Mux") == 0) continue;
    ASSERT_FALSE(decoded[s.name].empty()) << s.name << "\n" << out;
    for (double v : decoded[s.name]) EXPECT_NEAR(v, s.value, 1e-5 * (1 + std::fabs(s.value))) << s.name;
  }
  EXPECT_EQ(decoded["A"].size(), decoded["B"].size()) << "both branches in every due tick";
  std::vector<double> muxValues = decoded["Mux"];
  ASSERT_GE(muxValues.size(), 2u);
  EXPECT_EQ(muxValues[0], 2);
  EXPECT_EQ(muxValues[1], 5);
  std::remove(dbcPath.c_str());
  std::remove(framesPath.c_str());
}
}  // namespace
