// Side by side with canmatrix: one generated description gives a DBC file and the matching CAN-signal
// variables; random frames decoded by canmatrix and by the terminal's decoder give the same physical
// values, and frames packed by the terminal decode in canmatrix to the values sent. Skipped when no
// Python with canmatrix is found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "candb/tests/canmatrix_runner.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"

namespace {
const std::string kTests = std::string(VISTREL_SOURCE_DIR) + "/candb/tests/";


// A file that can't be opened reads as an empty string; Load then finds no messages and its size
// check fails.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One message of the generated description. The variable numbers in vars are in ascending order,
// because Load walks the definitions from 0 upwards.
struct Message {
  uint32_t idWord;   // with bit 29 for an extended frame
  int dlc;
  std::vector<int> vars;
};

// canmatrix's values by frame index and signal name.
std::map<std::pair<int, std::string>, std::string> Decode(const std::string& python, const std::string& dbc,
                                                          const std::string& framesPath) {
  // A failing command is recorded without ending the helper; the caller then works with whatever
  // was printed, possibly an empty map.
  int status = 0;
  std::string out = RunCommand(python + " " + kTests + "canmatrix_dump.py " + dbc + " --decode " + framesPath +
                                   " 2>/dev/null",
                               &status);
  EXPECT_EQ(status, 0);
  // The output is read as triples of frame index, signal name and value text. The index is the
  // frame's position in the file, which the tests use to find their own frame again. A signal
  // missing from the map was not reported for that frame.
  std::map<std::pair<int, std::string>, std::string> values;
  std::istringstream in(out);
  int index;
  std::string name, value;
  while (in >> index >> name >> value) values[{index, name}] = value;
  return values;
}

// The tolerance grows with the value and also with the offset, since a large offset can cancel
// against the scaled raw value and leave its rounding error behind. With value 0 and offset 1000
// the limit is 1e-5 * 1001, about 0.01.
bool Agrees(double ours, const std::string& theirs, double offset) {
  double v = std::strtod(theirs.c_str(), nullptr);
  if (std::isnan(v) || std::isnan(ours)) return std::isnan(v) && std::isnan(ours);
  // Infinities are settled before the subtraction: infinity minus infinity is NaN, and the
  // comparison below would then fail for equal values.
  if (std::isinf(v) || std::isinf(ours)) return v == ours || std::fabs(ours) > 1e300;
  // Factor and offset are single precision in a variable's definition, exact decimals in canmatrix.
  return std::fabs(ours - v) <= 1e-5 * (1 + std::fabs(v) + std::fabs(offset));
}

// Writes the identifier in hex, 1 or 0 for extended or standard, then the data bytes without gaps:
// 0x123 with bytes 50 03 gives "123 0 5003". The longest line, 8 identifier digits and 64 bytes,
// needs 140 characters with its terminator, so the buffer has room.
std::string FrameLine(uint32_t idWord, int length, const uint8_t* data) {
  char buf[200];
  int n = std::snprintf(buf, sizeof buf, "%X %d ", idWord & CANID_MASK, (idWord & CANID_EXTENDED) ? 1 : 0);
  for (int i = 0; i < length; ++i) n += std::snprintf(buf + n, sizeof buf - size_t(n), "%02X", data[i]);
  return buf;
}

class CanSignalsCanmatrix : public ::testing::Test {
 protected:
  std::string python, dir;
  void SetUp() override {
    python = FindPython();
    if (python.empty()) GTEST_SKIP() << "no Python with canmatrix";
    // The process number keeps test processes that run at the same time out of each other's files.
    dir = ::testing::TempDir() + "cansig_canmatrix_" + std::to_string(getpid()) + "/";
    std::string mk = "mkdir -p " + dir;
    ASSERT_EQ(std::system(mk.c_str()), 0);
    Log_Open();
    KLV_Init(1);
  }
  void TearDown() override {
    // dir is still empty when SetUp skipped the test, and then there is nothing to remove.
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    Log_Close();
  }
  // Generates the description and loads its variables; the messages with their variables.
  std::vector<Message> Load(int seed, std::string* dbc) {
    *dbc = dir + "s" + std::to_string(seed) + ".dbc";
    std::string vrec = dir + "s" + std::to_string(seed) + ".v";
    int status = 0;
    RunCommand(python + " " + kTests + "gen_dbc.py --out " + *dbc + " --messages 14 --signals 6 --seed " +
                   std::to_string(seed) + " --vrecords " + vrec,
               &status);
    EXPECT_EQ(status, 0);
    // Load runs once per seed in the same process; variables of the previous description must not
    // be left among the new ones.
    ClearApplication();
    std::istringstream lines(ReadFile(vrec));
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<char> buf(line.begin(), line.end());
      // Gives the importer a writable buffer, padded with zeros to one byte more than the 4096 it
      // is told about, so a line of up to 4096 characters stays terminated.
      buf.resize(4097, 0);
      ImportProgramLine(buf.data(), 4096, 0, 0, nullptr);
    }
    // The index and the tables are derived from the variable definitions, so they are built only
    // after the last line has been imported.
    VAR_BuildNameIndex();
    CanSig_ResetTables();
    CanSig_BuildTables(1);
    CanSig_BuildRxIdTable();
    // Frame lengths from the DBC's message lines.
    std::map<uint32_t, int> dlc;
    std::istringstream text(ReadFile(*dbc));
    while (std::getline(text, line)) {
      unsigned long raw;
      int length;
      char name[80];
      // A DBC file marks an extended identifier with bit 31, while the identifier word uses
      // CANID_EXTENDED. For example 2566844672 is 0x98FEF100 and becomes 0x18FEF100 with the
      // extended flag.
      if (std::sscanf(line.c_str(), "BO_ %lu %79[^:]: %d", &raw, name, &length) == 3)
        dlc[uint32_t(raw & CANID_MASK) | ((raw & 0x80000000ul) ? CANID_EXTENDED : 0)] = length;
    }
    // Keyed by identifier word, so the messages come out in ascending order and a seed gives the
    // same frames on each run.
    std::map<uint32_t, Message> byId;
    for (int n = 0; n < 255; ++n) {
      const EEP_VarDef* d = VAR_GetDef(n);
      if (d->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
      Message& m = byId[d->sig.idWord];
      m.idWord = d->sig.idWord;
      m.dlc = dlc[d->sig.idWord];
      m.vars.push_back(n);
    }
    std::vector<Message> out;
    for (auto& [id, m] : byId) out.push_back(m);
    // Guards against a comparison that passes because hardly anything was loaded.
    EXPECT_GT(out.size(), 5u);
    return out;
  }
};

TEST_F(CanSignalsCanmatrix, RandomFramesDecodeToTheSameValues) {
  for (int seed : {11, 12, 13}) {
    SCOPED_TRACE(seed);
    std::string dbc;
    std::vector<Message> messages = Load(seed, &dbc);
    std::mt19937 rnd{uint32_t(seed)};
    std::vector<CanFrame> frames;
    std::string lines;
    for (const Message& m : messages) {
      for (int k = 0; k < 12; ++k) {
        CanFrame f{};
        f.id = m.idWord;
        f.length = uint8_t(m.dlc);
        // Without the FD flag the decoder would cut the frame to 8 bytes and the signals behind
        // them would not be decoded.
        if (m.dlc > 8) f.flags |= CANFRAME_FLAG_FD;
        for (int i = 0; i < m.dlc; ++i) f.data[i] = uint8_t(rnd());
        if (k == 0) f.data[0] &= 0x03;   // low multiplexer values get their branches decoded
        frames.push_back(f);
        // Lines and frames are appended together, so a line's position in the file equals the
        // index in frames; the lookup below depends on that.
        lines += FrameLine(f.id, f.length, f.data) + "\n";
      }
    }
    std::ofstream(dir + "frames.txt") << lines;
    auto theirs = Decode(python, dbc, dir + "frames.txt");
    ASSERT_FALSE(theirs.empty());
    int compared = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      // NaN marks each variable as not received. One that still holds it after decoding was left
      // alone, which is the expected result for a multiplexer branch the frame doesn't carry.
      for (int n = 0; n < 255; ++n) VAR_GetVals(n)->value = NAN;
      CanSig_DecodeNow(&frames[i]);
      for (int n = 0; n < 255; ++n) {
        const EEP_VarDef* d = VAR_GetDef(n);
        if (d->channel != VAR_CHANNEL_CAN_SIGNAL || (d->sig.idWord != frames[i].id)) continue;
        auto it = theirs.find({int(i), d->name});
        double ours = VAR_GetVals(n)->value;
        if (it == theirs.end()) {
          EXPECT_TRUE(std::isnan(ours)) << d->name << " is not in the received branch";
          continue;
        }
        EXPECT_TRUE(Agrees(ours, it->second, d->sig.offset))
            << d->name << " frame " << FrameLine(frames[i].id, frames[i].length, frames[i].data) << ": ours "
            << ours << ", canmatrix " << it->second;
        ++compared;
      }
    }
    // Ensures that enough signals were really compared, as those outside the received branch are
    // skipped.
    EXPECT_GT(compared, 200);
  }
}

TEST_F(CanSignalsCanmatrix, EncodedFramesDecodeToTheValuesSent) {
  for (int seed : {21, 22}) {
    SCOPED_TRACE(seed);
    std::string dbc;
    std::vector<Message> messages = Load(seed, &dbc);
    std::mt19937 rnd{uint32_t(seed)};
    std::string lines;
    // One entry per message, in the order of the lines written, so the index matches canmatrix's
    // frame index.
    std::vector<std::vector<std::pair<int, double>>> sentValues;
    for (const Message& m : messages) {
      CanTxMsg msg{};
      msg.id = m.idWord;
      uint8_t used[64] = {};
      std::vector<std::pair<int, double>> values;
      // The multiplexer (when there is one) first, then whichever signals fit beside it without
      // sharing a bit, from its branch 0 or from no branch.
      std::vector<int> order = m.vars;
      for (int n : order) {
        const EEP_VarDef* d = VAR_GetDef(n);
        // Signals of other branches are left out, because the multiplexer is sent as 0 and
        // canmatrix would not report them.
        if (d->sig.mux.nbits > 0 && d->sig.mux.id != 0) continue;
        uint8_t mask[64] = {};
        // Inserting all ones yields exactly the bits the signal occupies in its own byte order, so
        // Intel and Motorola signals can be checked against each other byte by byte.
        CanSigInsertRaw(mask, 64, 'U', d->sig.nbits, d->sig.firstBit, d->sig.byteOrder, ~uint64_t(0));
        bool overlap = false;
        for (int i = 0; i < 64; ++i) overlap |= (mask[i] & used[i]) != 0;
        // A variable is the multiplexer when another variable's multiplexer field has the same
        // first bit and width.
        bool isMuxer = false;
        for (int o : m.vars)
          if (VAR_GetDef(o)->sig.mux.nbits > 0 && VAR_GetDef(o)->sig.mux.firstBit == d->sig.firstBit &&
              VAR_GetDef(o)->sig.mux.nbits == d->sig.nbits)
            isMuxer = true;
        if (overlap) continue;
        for (int i = 0; i < 64; ++i) used[i] |= mask[i];
        const CANdbSignalDef& s = d->sig;
        double raw;
        if (isMuxer) {
          // Has to be 0 to select the branch whose signals are packed beside it.
          raw = 0;
        } else if (s.type == 'F' || s.type == 'D') {
          // Multiples of 1/8 between -12500 and 12500, which a single-precision float holds
          // exactly.
          raw = double(int(rnd() % 200001) - 100000) / 8;
        } else {
          int bits = s.nbits > 31 ? 31 : s.nbits;
          uint32_t span = bits >= 31 ? 0x7FFFFFFFu : (1u << bits) - 1;
          raw = double(rnd() & span);
          // Shifts the range to both sides of zero: with 8 bits span is 255, 128 is taken off and
          // raw lies in -128..127.
          if (s.type == 'S') raw -= std::floor(double(span) / 2) + 1;
        }
        VarVals* v = VAR_GetVals(n);
        // Integer raw values are sent rounded to the nearest count: a quarter step away keeps them exact.
        double step = (s.type == 'F' || s.type == 'D') ? 0 : (raw < 0 ? -0.25 : 0.25);
        v->value = double(s.offset) + double(s.factor) * (raw + step);
        CanSig_EncodeVariable(n, &msg);
        // The expected value leaves out the quarter step. With factor 0.5, offset 10 and raw 30
        // the variable holds 25.125 and the frame must decode to 25.
        values.emplace_back(n, double(s.offset) + double(s.factor) * raw);
      }
      // Uses the length from the DBC rather than the encoder's, so bytes that no packed signal
      // reaches go out as 0.
      lines += FrameLine(m.idWord, m.dlc, msg.data) + "\n";
      sentValues.push_back(values);
    }
    std::ofstream(dir + "sent.txt") << lines;
    auto theirs = Decode(python, dbc, dir + "sent.txt");
    int compared = 0;
    for (size_t i = 0; i < sentValues.size(); ++i) {
      for (const auto& [n, value] : sentValues[i]) {
        const EEP_VarDef* d = VAR_GetDef(n);
        auto it = theirs.find({int(i), d->name});
        // Each packed signal belongs to branch 0 or to no branch, so canmatrix has to report it.
        ASSERT_NE(it, theirs.end()) << d->name;
        EXPECT_TRUE(Agrees(value, it->second, d->sig.offset))
            << d->name << ": sent " << value << ", canmatrix " << it->second;
        ++compared;
      }
    }
    EXPECT_GT(compared, 25);
  }
}
}  // namespace
