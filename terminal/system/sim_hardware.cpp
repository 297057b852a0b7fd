/*
 * Keeps the simulated board in memory: a register block that the port, ADC and DAC helpers access
 * as 16-bit words, the housekeeping record, and tables for digital and analog inputs and outputs.
 * HW_InitPorts sets the start values and begins the measurement; repeated calls of
 * HW_MeasureTempAndVsup then alternate between temperature and supply, each evaluating the channel
 * its predecessor selected. The waiting functions yield to the host so that the program stays
 * responsive.
 */
#include "terminal/system/sim_hardware.h"

#include <cstring>

#include "platform/clock.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/sys_yield.h"

HW_Housekeeping Housekeeping = {{}, 120, 200, 0, 0, 0, 0, 0};

namespace {
int ledsChangedByTest;
}  // namespace

void HW_MarkLedsChangedByTest(int changed) { ledsChangedByTest = changed ? 1 : 0; }
int HW_LedsChangedByTest() { return ledsChangedByTest; }

namespace {
uint8_t registers[SIM_REGISTER_BYTES];
uint16_t startupStatus;
int supplyPower = 1;
uint32_t digitalInputs;
int16_t analogIn[4], analogOut[4];

constexpr int kMeasureTicks = 20;   // 10 ms ticks between two measurement steps
constexpr int kTestPinLed = 3;

// A register takes two bytes, low byte first, so the last usable address is 2042.
bool Inside(int address) { return address >= 0 && address + 1 < SIM_REGISTER_BYTES; }
}  // namespace

uint16_t SIM_ReadRegister(int address) {
  if (!Inside(address)) return 0;
  return uint16_t(registers[address] | registers[address + 1] << 8);
}

void SIM_WriteRegister(int address, uint16_t value) {
  if (!Inside(address)) return;
  registers[address] = uint8_t(value);
  registers[address + 1] = uint8_t(value >> 8);
}

// Returns the mask it applied: for bit 3, 0x0008 when setting and 0xFFF7 when clearing. A bad
// address or mode gives 0 and changes nothing.
int SIM_ChangePortBit(int mode, int address, int bit) {
  if (!Inside(address) || (mode != 0 && mode != 1)) return 0;
  uint16_t mask = uint16_t(1u << (bit & 15));
  uint16_t v = SIM_ReadRegister(address);
  if (mode == 1) {
    SIM_WriteRegister(address, uint16_t(v | mask));
    return mask;
  }
  SIM_WriteRegister(address, uint16_t(v & ~mask));
  return uint16_t(~mask);
}

int SIM_TestPortBit(int address, int bit) {
  if (!Inside(address)) return 0;
  return (SIM_ReadRegister(address) >> (bit & 15)) & 1;
}

void SIM_SelectAdcChannel(int channel) { SIM_WriteRegister(SIM_REG_ADC_CONTROL, uint16_t(channel | 0xA180)); }

int SIM_ReadAdc() {
  static const int kResult[4] = {0, 256, 511, 1023};
  return kResult[SIM_ReadRegister(SIM_REG_ADC_CONTROL) & 3];
}

void SIM_SetContrastDac(int value) { SIM_WriteRegister(SIM_REG_DAC_CONTRAST, uint16_t(value * 16)); }

void SIM_SetAnalogOut(int value) {
  int v = 4095;
  if (value != 0) {
    // 10 gives 4095 - 160 = 3935; from 128 on the result stays at 2047.
    v = 4095 - value * 16;
    if (v < 2047) v = 2047;
    if (v > 4095) v = 4095;
  }
  SIM_WriteRegister(SIM_REG_DAC_ANALOG, uint16_t(v));
}

// Does one step when the countdown has reached zero. The first step has no result to read and only
// selects a channel.
void HW_MeasureTempAndVsup() {
  HW_Housekeeping& h = Housekeeping;
  if (TimState.housekeepingCountdown != 0 || h.measureState > 1) return;
  TimState.housekeepingCountdown = kMeasureTicks;
  ++h.measureCount;
  if (h.measureState == 1) {
    int result = SIM_ReadAdc();
    if (h.measurePhase == 0) {
      // Channel 0 reads 0, which gives 730, or 73.0 degrees.
      int t = 730 - result * 10 / 9;
      h.boardTemperature = t < -500 ? -500 : t > 1999 ? 1999 : t;
      h.backlightChanged = 1;
    } else {
      int v = result + 16;
      // Channel 3 reads 1023, so v is 1039 and the sum 34 + 519 = 553.
      h.supplyVoltage = v / 30 + v / 2;
    }
  }
  h.measurePhase ^= 1;
  SIM_SelectAdcChannel(h.measurePhase == 0 ? 0 : 3);
  h.measureState = 1;
}

int HW_InitPorts() {
  startupStatus = 0;
  for (int a = SIM_REG_PORT_FIRST; a <= SIM_REG_PORT_LAST; a += 2) SIM_WriteRegister(a, 0);
  HW_Housekeeping& h = Housekeeping;
  h.measureState = h.measurePhase = 0;
  h.measureCount = 0;
  h.ambientLight = 0;
  h.supplyVoltage = 120;
  h.boardTemperature = 200;
  SIM_SelectAdcChannel(0);
  // Selects the supply channel if the countdown is zero, so the value returned below is then 1023.
  // The backlight flag is cleared afterwards.
  HW_MeasureTempAndVsup();
  h.backlightChanged = 0;
  return SIM_ReadAdc();
}

void SIM_SleepMs(int ms) {
  if (ms <= 0 || ms > 5000) return;
  Plat_SleepMs(ms);
}

void SIM_Sleep10ms() { Plat_SleepMs(10); }

void SIM_SetSupplyPower(int on) { supplyPower = on ? 1 : 0; }

// Blocks until SIM_SetSupplyPower switches the supply on, which has to happen from within the
// calls made in this loop.
void SIM_PowerDown() {
  while (!supplyPower) {
    SIM_YieldToHost("PWRDN");
    Plat_SleepMs(10);
  }
}

// Shows the lowest bit first, yields 16 * 25 = 400 times and leaves the pin lit.
void SIM_ShowBlinkCode(uint16_t pattern) {
  uint8_t& pin = Housekeeping.leds[kTestPinLed][0];
  for (int bit = 0; bit < 16; ++bit) {
    pin = ((pattern >> bit) & 1) ? 255 : 0;
    // each bit is held for 25 of 1,024 steps of the blink period
    for (int step = 0; step < 25; ++step) SIM_YieldToHost(nullptr);
  }
  pin = 255;
}

// Bits leaving at the bottom return at the top: 0x0001 by 1 gives 0x8000. A count of zero or less
// changes nothing.
uint16_t RotateRight16(uint16_t value, int n) {
  for (int i = 0; i < n; ++i) value = uint16_t((value >> 1) | ((value & 1) << 15));
  return value;
}

uint8_t RotateLeft8(uint8_t value, int n) {
  for (int i = 0; i < n; ++i) value = uint8_t((value << 1) | (value >> 7));
  return value;
}

// The PC's timer and speaker ports are not the program's to drive: tones go out through the sound device.
void OutPortByte(int, uint8_t) {}
// Nor are they read: no port answers, so a read gives 0.
uint8_t InPortByte(int) { return 0; }

uint32_t HW_DigitalInputs() { return digitalInputs; }
void HW_SetDigitalInputs(uint32_t bits) { digitalInputs = bits; }

int32_t HW_AnalogIn(int channel) { return channel >= 1 && channel <= 4 ? analogIn[channel - 1] : 0; }
int32_t HW_AnalogOut(int channel) { return channel >= 1 && channel <= 4 ? analogOut[channel - 1] : 0; }
// Channels 1..4 map to entries 0..3; others are ignored, and values are narrowed to 16 bits.
void HW_SetAnalogIn(int channel, int32_t value) {
  if (channel >= 1 && channel <= 4) analogIn[channel - 1] = int16_t(value);
}
void HW_SetAnalogOutValue(int channel, int32_t value) {
  if (channel >= 1 && channel <= 4) analogOut[channel - 1] = int16_t(value);
}
