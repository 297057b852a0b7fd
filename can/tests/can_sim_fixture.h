// can_sim_fixture.h — a booted terminal in virtual time with an empty CAN simulator whose passed-on
// frames are recorded; signals are added in code and the engine ticks every 100 ms of virtual time.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "can/can_simulator.h"
#include "platform/clock.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/expr_sum.h"
#include "tests/support/terminal_harness.h"

struct PassedFrame {
  int target;
  CanFrame frame;
};

inline std::vector<PassedFrame>& PassedFrames() {
  static std::vector<PassedFrame> frames;
  return frames;
}

class CanSimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Harness_Boot({});
    CanSim.path[0] = 0;
    CanSim_Init();
    CanSim.seenCount = 0;
    CanSim.options = 0;   // neither injected nor sent: the hook sees every frame passed on
    CanSimWindow = CanSimWindowHooks{};
    CanSimWindow.framePassedOn = [](int target, const CanFrame* f) { PassedFrames().push_back({target, *f}); };
    PassedFrames().clear();
  }
  void TearDown() override {
    CanSimWindow = CanSimWindowHooks{};
    CanSim.windowShown = 0;
    Harness_Shutdown();
  }

  int AddSignal(const char* name, uint32_t id, uint8_t bus, int start, int nbits, const char* stimulus = "",
                int cycle = 0, const char* mux = "", char order = 'I', char type = 'U') {
    int s = CanSim.signalCount++;
    CANdbFileDef& d = CanSim.signalDefs[s];
    d = CANdbFileDef{};
    std::snprintf(d.varName, sizeof d.varName, "%s", name);
    std::snprintf(d.mux, sizeof d.mux, "%s", mux);
    d.idWord = id;
    d.bus = bus;
    d.startBit = int16_t(start);
    d.nbits = int16_t(nbits);
    d.byteOrder = uint8_t(order);
    d.type = uint8_t(type);
    d.factor = 1;
    d.cycle = cycle;
    d.maximum = 1000;
    std::snprintf(CanSim.stimulus[s], CANSIM_STIMULUS_SIZE, "%s", stimulus);
    return s;
  }

  // One update interval of 100 ms; the terminal took in the frames of the previous tick.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(100'000'000);
      CanSim_ClearUpdateRequest();
      CanSim_Tick();
    }
  }

  static int Exec(const char* text) { return CanSim_ExecCommands(text); }

  // An expression of the display language as a double (simulator names included).
  static double Eval(const char* text) {
    const char* saved = IntpCursor;
    IntpCursor = text;
    IntpErrorCode = 0;
    int32_t v = CalcSum(0);
    uint32_t t = uint32_t(CalcSumType) & INTP_TYPE_MASK;
    IntpCursor = saved;
    return (t == 2 || t == 10 || t == 11) ? CalcSumDouble : double(v);
  }
};
