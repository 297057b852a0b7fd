/*
 * Checks how variables get their values: scaling from raw to shown values and back, timed read
 * requests, signal timeouts, write requests and start values. Tests define variables directly in
 * the shared tables, and those that run UpdVar call VAR_BuildNameIndex after defining them. Time
 * comes from the virtual clock or, for signal timeouts, from TimState.ticks8, so a test decides
 * when a step is due. UpdVar then works through the variables and leaves its results in VarVals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "terminal/can/can_signals.h"
#include "terminal/can/pdo_channels.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/display/page_state.h"

namespace {
struct VarUpdateTest : ::testing::Test {
  void SetUp() override {
    Plat_UseVirtualClock(true);
    KLV_Init(1);
    RunMode = 1;
    CanSig_Timeout = 0;
    VAR_ResetUpdateState();
  }
  void TearDown() override {
    RunMode = 0;
    CanSig_Timeout = 0;
    // Definitions and values are global, so they are reset here too and do not reach tests outside
    // this fixture.
    KLV_Init(1);
    Plat_UseVirtualClock(false);
  }
  // Sets the name, channel and flags and leaves the rest as KLV_Init made it. The flags are
  // replaced, not added to, so requests left from before are gone.
  static EEP_VarDef* Define(int n, const char* name, int channel) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::snprintf(d->name, sizeof d->name, "%s", name);
    d->channel = static_cast<uint8_t>(channel);
    d->daqChannel = -1;
    VAR_GetVals(n)->flags = VARF_ACTIVE;
    return d;
  }
  static void AdvanceMs(int ms) { Plat_AdvanceVirtualClock(int64_t(ms) * 1'000'000); }
};

TEST_F(VarUpdateTest, OrdinaryScalingOverDataTypes) {
  struct Case {
    int32_t raw, sf, sd, so;
    int32_t intValue;
    double value;
  } cases[] = {
      {7, 3, 2, 1, 11, 11.5},                        // the documented example
      {7, 0, 0, 0, 7, 7.0},                          // zero factor and divisor skip their steps
      {-7, 3, 2, 0, -10, -10.5},                     // integer division truncates toward zero
      {100, 1, 0, -50, 50, 50.0},
      {0x7FFFFFFF, 4, 0, 0, INT32_MAX, 4.0 * 0x7FFFFFFF},   // out-of-range result saturates
      {INT32_MIN, 2, 0, 0, INT32_MIN, 2.0 * INT32_MIN},
  };
  EEP_VarDef* d = Define(0, "v", 0);
  for (const Case& c : cases) {
    d->scaleFactor = c.sf;
    d->scaleDivisor = c.sd;
    d->scaleOffset = c.so;
    VAR_GetVals(0)->rawValue = c.raw;
    ASSERT_EQ(VAR_ScaleRawValue(0, nullptr), 1);
    EXPECT_EQ(VAR_GetVals(0)->intValue, c.intValue) << c.raw << " " << c.sf << "/" << c.sd;
    EXPECT_DOUBLE_EQ(VAR_GetVals(0)->value, c.value);
  }
  EXPECT_EQ(VAR_ScaleRawValue(255, nullptr), 0);
}

TEST_F(VarUpdateTest, SignalScalingByTypeLetter) {
  EEP_VarDef* d = Define(1, "sig", VAR_CHANNEL_CAN_SIGNAL);
  VarVals* v = VAR_GetVals(1);
  d->sig.factor = 1.0f;
  d->sig.offset = 0.0f;

  // With type U the 32 bits are read as unsigned, so a raw -1 stands for 4294967295.
  d->sig.type = 'U';
  v->rawValue = -1;
  v->intValue = 123;
  VAR_ScaleRawValue(1, nullptr);
  EXPECT_DOUBLE_EQ(v->value, 4294967295.0);

  d->sig.type = 'I';
  d->sig.factor = 0.5f;
  d->sig.offset = 10.7f;
  v->rawValue = -5;
  VAR_ScaleRawValue(1, nullptr);
  EXPECT_EQ(v->intValue, -2 + 10);              // trunc(0.5 x -5) + trunc(10.7)
  // The double keeps the fractions, 8.2, where the integer gives 8. The tolerance is needed
  // because 10.7f is not exactly 10.7.
  EXPECT_NEAR(v->value, 10.7 - 2.5, 1e-5);

  d->sig.type = 'F';
  d->sig.factor = 2.0f;
  d->sig.offset = 0.0f;
  float f = 1.25f;
  // For type F rawValue carries the bit pattern of a float, so the bytes are copied and not
  // converted.
  std::memcpy(&v->rawValue, &f, 4);
  v->intValue = 77;
  VAR_ScaleRawValue(1, nullptr);
  EXPECT_DOUBLE_EQ(v->value, 2.5);
  EXPECT_EQ(v->intValue, 77);                   // float signals leave the integer value alone

  // A 64-bit value does not fit into rawValue, so type D needs the pointer and reports 0 without
  // it. The factor is still 2, hence 3.0 becomes 6.0.
  d->sig.type = 'D';
  EXPECT_EQ(VAR_ScaleRawValue(1, nullptr), 0);
  double raw = 3.0;
  EXPECT_EQ(VAR_ScaleRawValue(1, &raw), 1);
  EXPECT_DOUBLE_EQ(v->value, 6.0);
}

TEST_F(VarUpdateTest, UnscaleAndLimits) {
  EEP_VarDef* d = Define(2, "out", 10);
  d->scaleFactor = 4;
  d->scaleDivisor = 3;
  d->scaleOffset = 2;
  // The reverse takes the steps backwards: (10 - 2) x 3 / 4 = 6. A result beyond 32 bits is held
  // at the limit.
  VAR_GetVals(2)->value = 10.0;
  VAR_UnscaleValue(2);
  EXPECT_EQ(VAR_GetVals(2)->rawOutput, 6);
  VAR_GetVals(2)->value = 1e30;
  VAR_UnscaleValue(2);
  EXPECT_EQ(VAR_GetVals(2)->rawOutput, INT32_MAX);

  d->minimum = -1.0f;
  d->maximum = 9.0f;
  d->sig.minimum = -5.0f;
  float lo = 0, hi = 0;
  VAR_GetMinMax(2, &lo, &hi);
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 9.0f);
  // The same variable now takes its limits from sig instead of from its own fields. Either output
  // pointer may be null.
  d->channel = VAR_CHANNEL_CAN_SIGNAL;
  VAR_GetMinMax(2, &lo, nullptr);
  EXPECT_EQ(lo, -5.0f);
}

TEST_F(VarUpdateTest, UpdateTimersRaiseReadRequests) {
  EEP_VarDef* d = Define(0, "fast", 0);
  d->updateTime = 0;   // counts as 20 ms
  VAR_BuildNameIndex();
  // The first run after the reset may raise a request of its own, so the flag is cleared before
  // the timed steps begin.
  UpdVar();
  VarVals* v = VAR_GetVals(0);
  v->flags &= static_cast<uint8_t>(~VARF_READ_REQUEST);
  AdvanceMs(3);        // below 5 ms: no timer step, the time accumulates
  UpdVar();
  EXPECT_FALSE(v->flags & VARF_READ_REQUEST);
  AdvanceMs(3);
  UpdVar();            // 6 ms since the last step: the countdown was 0 and reloads with a request
  EXPECT_TRUE(v->flags & VARF_READ_REQUEST);
  EXPECT_EQ(v->updateCountdown, 20);
  v->flags &= static_cast<uint8_t>(~VARF_READ_REQUEST);
  // The countdown stands at 20, so even the shortened 100 ms let it run out and raise a new
  // request.
  AdvanceMs(250);      // counts as 100 ms
  UpdVar();
  EXPECT_TRUE(v->flags & VARF_READ_REQUEST);

  v->flags = VARF_ACTIVE | VARF_EDITING;
  v->updateCountdown = 0;
  AdvanceMs(10);
  UpdVar();
  EXPECT_FALSE(v->flags & VARF_READ_REQUEST);   // a value being edited is not read
}

TEST_F(VarUpdateTest, SignalTimeoutInvalidatesOnlyWhenConfigured) {
  Define(0, "sig", VAR_CHANNEL_CAN_SIGNAL);
  VAR_BuildNameIndex();
  VarVals* v = VAR_GetVals(0);
  v->valid = 1;
  v->signalTimeout = 50;
  for (int i = 0; i < 60; ++i) {
    // The timeout is counted in changes of ticks8, so one increment before a run of UpdVar stands
    // for one step.
    ++TimState.ticks8;
    UpdVar();
  }
  EXPECT_EQ(v->valid, 1u);       // signals.timeout 0: never invalid

  CanSig_Timeout = 50;
  // The countdown is set again so that the second part starts from a known value. Fifty steps use
  // it up with the value still valid, and the fifty-first makes it invalid.
  v->signalTimeout = 50;
  for (int i = 0; i < 50; ++i) {
    ++TimState.ticks8;
    UpdVar();
  }
  EXPECT_EQ(v->valid, 1u);
  ++TimState.ticks8;
  UpdVar();
  EXPECT_EQ(v->valid, 0u);
}

TEST_F(VarUpdateTest, WriteBackHandsChangedValuesToTheirPdoRoundRobin) {
  for (int n = 0; n < 10; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "v%d", n);
    // Only number 5 is on a PDO channel, so a single run of UpdVar has to find it among the ten.
    EEP_VarDef* d = Define(n, name, n == 5 ? 10 : 0);
    d->access = 1;
  }
  VAR_BuildNameIndex();
  VarVals* v = VAR_GetVals(5);
  v->value = 42.0;
  v->writeRequest = 1;
  UpdVar();
  EXPECT_EQ(v->rawOutput, 42);
  EXPECT_EQ(v->writeRequest, 0u);
  EXPECT_FALSE(v->flags & VARF_TX_PENDING);   // handed to the PDO, which clears it

  RunMode = 0;   // outside normal running nothing is served
  v->writeRequest = 1;
  UpdVar();
  EXPECT_EQ(v->writeRequest, 1u);
}

TEST_F(VarUpdateTest, InitialValuesStringsAndDaqChannels) {
  EEP_VarDef* a = Define(0, "a", 0);
  a->defaultValue = 2.75f;
  a->daqChannel = 3;
  EEP_VarDef* b = Define(1, "b", VAR_CHANNEL_CAN_SIGNAL);
  b->daqChannel = 3;
  // The integer start value is cut, 2.75 to 2. The signal variable stays invalid, as its value has
  // yet to arrive from the bus.
  VAR_InitValues();
  EXPECT_EQ(VAR_GetVals(0)->intValue, 2);
  EXPECT_DOUBLE_EQ(VAR_GetVals(0)->value, 2.75);
  EXPECT_EQ(VAR_GetVals(0)->valid, 1u);
  EXPECT_EQ(VAR_GetVals(1)->valid, 0u);
  // A double variable takes its float default as the decimal number it was written as.
  a->dataType = CDT_REAL64;
  // Widening 0.05f to double gives about 0.0500000007, not 0.05, and the comparison is exact. So
  // the conversion has to go through the decimal number and not through a plain cast.
  const struct {
    float f;
    double written;
  } defaults[] = {{0.05f, 0.05}, {0.1f, 0.1}, {1234567.0f, 1234567.0}, {-2.75f, -2.75}, {3.4e38f, 3.4e38}};
  for (const auto& d : defaults) {
    a->defaultValue = d.f;
    VAR_InitValues();
    EXPECT_EQ(VAR_GetVals(0)->value, d.written);
  }
  a->dataType = 0;

  APPL_GeneralSettings().DAQ_analog_inputs = 0x101;   // inputs 0 and 8
  APPL_GeneralSettings().DAQ_digital_inputs = 0x2;
  // Both variables ask for channel 3; the first keeps it and the second moves to 0, the lowest
  // free one. Inputs then fill the free channels in order, analog before digital: 1, 2 and, as 3
  // is taken, 4. A source is the variable number + 1, 1000 + the analog input or 1010 + the
  // digital input.
  VAR_AssignDaqChannels();
  EXPECT_EQ(VAR_DaqChannelSource(3), 1);
  EXPECT_EQ(VAR_DaqChannelSource(0), 2);
  EXPECT_EQ(VAR_DaqChannelSource(1), 1000);
  EXPECT_EQ(VAR_DaqChannelSource(2), 1008);
  EXPECT_EQ(VAR_DaqChannelSource(4), 1011);
  EXPECT_EQ(VAR_DaqAnalogChannel(0), 1);
  EXPECT_EQ(VAR_DaqDigitalChannel(1), 4);

  // Twenty variables use up the string slots. A further one finds none free and is dropped without
  // pushing another out.
  for (int n = 0; n < 20; ++n) VAR_SetStringValue(100 + n, "x");
  VAR_SetStringValue(150, "dropped");
  bool stored = false;
  for (int i = 0; i < MAX_VAR_STRING_SLOTS; ++i) stored |= VAR_GetStringSlot(i)->varNr == 150;
  EXPECT_FALSE(stored);
  std::string longText(300, 'q');
  // Variable 100 already owns slot 0, so its text is replaced there even though the slots are
  // full, and cut to 128 characters.
  VAR_SetStringValue(100, longText.c_str());
  EXPECT_EQ(std::strlen(VAR_GetStringSlot(0)->text), 128u);
}

TEST(VarTypes, UnsignedAndValueTypeMapping) {
  for (int t : {1, 5, 6, 7, 22, 24, 27}) EXPECT_EQ(VAR_IsUnsignedDataType(t), 1) << t;
  for (int t : {0, 2, 4, 8, 23, 28}) EXPECT_EQ(VAR_IsUnsignedDataType(t), 0) << t;
  EXPECT_EQ(VAR_ValueTypeToDataType(1 | 0x100000), 4);
  EXPECT_EQ(VAR_ValueTypeToDataType(10), 17);
  EXPECT_EQ(VAR_ValueTypeToDataType(13), 5);
  // An unknown value type gives 0, which is also the data type of a variable that has none set.
  EXPECT_EQ(VAR_ValueTypeToDataType(99), 0);
}
}  // namespace
