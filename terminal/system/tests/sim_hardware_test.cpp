// The simulated board: palette loads, bit helpers, the housekeeping measurement in virtual time,
// sleeps, port bits, and the display language's view of the ports and the analog table.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/system/sim_lcd.h"
#include "terminal/system/bios.h"
#include "terminal/system/hardware.h"
#include "terminal/system/serial_port.h"
#include "tests/support/terminal_harness.h"

namespace {

// The four- and eight-bit tables carry three header bytes before 16 entries of three colour bytes,
// 3 + 48 in all, and the register block is read back in that same layout. The plain table has no
// header, so its colours begin at byte 0.
TEST(SimHardware, PaletteTablesOfFourAndEightBitsAndAStartIndex) {
  LCD_Init();
  uint8_t four[3 + 48], eight[3 + 48], plain[48];
  four[0] = 0xFE, four[1] = 4, four[2] = 16;
  eight[0] = 0xFE, eight[1] = 8, eight[2] = 16;
  for (int i = 0; i < 48; ++i) {
    four[3 + i] = uint8_t(i % 16);
    eight[3 + i] = uint8_t(0xF0 - i);
    plain[i] = uint8_t(15 - i % 16);
  }
  const uint8_t* regs = LCD_GetPaletteBlock();
  SIM_SetLcdPalette(four, 0);
  EXPECT_EQ(regs[0], 0xFE);
  EXPECT_EQ(regs[1], 4);
  EXPECT_EQ(regs[2], 16);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(regs[3 + i], i % 16) << i;
  SIM_SetLcdPalette(eight, 0);
  EXPECT_EQ(regs[3], 15) << "0xF0 keeps its high four bits";
  EXPECT_EQ(regs[4], 14) << "0xEF";
  // Loading the four-bit table again gives the entries below 14 known values, so the partial load
  // that follows can be seen to leave them alone.
  SIM_SetLcdPalette(four, 0);
  // From entry 14 only two entries are left, so six bytes of the table matter: plain[0] to
  // plain[2] go to entry 14 and plain[3] to plain[5] to entry 15, whose last colour is 15 - 5 =
  // 10.
  SIM_SetLcdPalette(plain, 14);
  EXPECT_EQ(regs[3 + 13 * 3], four[3 + 39]) << "entry 13 untouched";
  EXPECT_EQ(regs[3 + 14 * 3], 15) << "entry 14 from the table's first entry";
  EXPECT_EQ(regs[3 + 15 * 3 + 2], plain[5]);
  EXPECT_EQ(regs[0], plain[0]) << "the first four bytes are copied whatever the table";
}

// The terminal's device start-up leaves inputs, outputs and the serial command line as a
// terminal has them at power-on; its configuration memory has nothing stored to fail reading.
TEST(SimHardware, DeviceStartUpClearsPortsInputsAndTheCommandLine) {
  // Everything gets a nonzero value first; otherwise the zeros checked after the start-up would
  // prove nothing.
  HW_SetDigitalInputs(0x5);
  IntpOutputs = 0x3;
  HW_SetAnalogIn(2, 700);
  HW_SetAnalogOutValue(1, 55);
  std::snprintf(SerCmdLine.text, sizeof SerCmdLine.text, "%s", "list");
  SerCmdLine.count = 4;
  SerCmdLine.channel = 1;
  InitDevicesFromConfig();
  EXPECT_EQ(HW_DigitalInputs(), 0u);
  EXPECT_EQ(IntpOutputs, 0u);
  EXPECT_EQ(HW_AnalogIn(2), 0);
  EXPECT_EQ(HW_AnalogOut(1), 0);
  EXPECT_EQ(SerCmdLine.count, 0);
  EXPECT_STREQ(SerCmdLine.text, "");
  // The idle channel is 16, not 0, so a cleared command line can't be recognised by a zero
  // channel.
  EXPECT_EQ(SerCmdLine.channel, 16);
  EXPECT_EQ(BIOS_ReadConfigEeprom(), 0);
}

// A bit shifted out at one end must come back at the other: 0x81 rotated left by one gives 0x02
// plus the wrapped top bit, 0x03. A rotation by the full width of 16 changes nothing.
TEST(SimHardware, BitHelpers) {
  EXPECT_EQ(RotateRight16(0x0001, 1), 0x8000);
  EXPECT_EQ(RotateRight16(0x1234, 16), 0x1234);
  EXPECT_EQ(RotateRight16(0x00F0, 4), 0x000F);
  EXPECT_EQ(RotateLeft8(0x81, 1), 0x03);
  int port = SIM_REG_PORT_FIRST;
  SIM_WriteRegister(port, 0);
  EXPECT_EQ(SIM_ChangePortBit(1, port, 3), 0x0008);
  EXPECT_EQ(SIM_TestPortBit(port, 3), 1);
  // Clearing returns the mask, 0xFFFF without bit 3, and not the register's contents, so the bit
  // itself is read back separately.
  EXPECT_EQ(SIM_ChangePortBit(0, port, 3), 0xFFF7) << "the inverted mask";
  EXPECT_EQ(SIM_TestPortBit(port, 3), 0);
  EXPECT_EQ(SIM_ChangePortBit(2, port, 3), 0) << "no such mode";
  EXPECT_EQ(SIM_ChangePortBit(1, SIM_REGISTER_BYTES, 0), 0) << "outside the block";
  EXPECT_EQ(SIM_TestPortBit(-2, 0), 0);
  // The register runs against the value: 0 gives the full 4095, and 200 gives half of that,
  // rounded down to 2047.
  SIM_SetAnalogOut(0);
  EXPECT_EQ(SIM_ReadRegister(SIM_REG_DAC_ANALOG), 4095);
  SIM_SetAnalogOut(200);
  EXPECT_EQ(SIM_ReadRegister(SIM_REG_DAC_ANALOG), 2047);
}

// Each step delivers one quantity: the supply voltage changes after 200 ms while the temperature
// still holds its starting value, and the temperature follows 200 ms later.
TEST(SimHardware, MeasurementSettlesInTwoHundredMillisecondSteps) {
  ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
  TimState.housekeepingCountdown = 0;   // a fresh board: no step is pending
  HW_InitPorts();
  EXPECT_EQ(Housekeeping.boardTemperature, 200) << "the first step only starts a conversion";
  EXPECT_EQ(Housekeeping.supplyVoltage, 120);
  // Ticks singly, so the returned time is that of the first tick showing the change. The limit of
  // 20 ticks makes a value that never changes fail the time check instead of looping forever.
  auto tickUntil = [](auto changed) {
    int64_t start = Harness_ElapsedMs();
    for (int i = 0; i < 20 && !changed(); ++i) Harness_Tick(1);
    return Harness_ElapsedMs() - start;
  };
  int64_t first = tickUntil([] { return Housekeeping.supplyVoltage != 120; });
  EXPECT_EQ(Housekeeping.supplyVoltage, 553);
  EXPECT_EQ(Housekeeping.boardTemperature, 200);
  EXPECT_EQ(first, 200);
  int64_t second = tickUntil([] { return Housekeeping.boardTemperature != 200; });
  EXPECT_EQ(Housekeeping.boardTemperature, 730);
  EXPECT_EQ(second, 200);
  Harness_Shutdown();
}

TEST(SimHardware, SleepsOutsideTheirRangeReturnAtOnce) {
  // On the virtual clock a sleep moves the time by exactly its length, so nanoseconds can be
  // compared for equality.
  Plat_UseVirtualClock(true);
  int64_t t0 = Plat_NowNs();
  SIM_SleepMs(6000);
  SIM_SleepMs(0);
  SIM_SleepMs(-5);
  EXPECT_EQ(Plat_NowNs(), t0);
  SIM_SleepMs(120);
  EXPECT_EQ(Plat_NowNs() - t0, 120'000'000);
  SIM_Sleep10ms();
  // Still counted from t0: 120 ms and 10 ms make 130 ms.
  EXPECT_EQ(Plat_NowNs() - t0, 130'000'000);
  EXPECT_EQ(InPortByte(0x60), 0);
}

TEST(SimHardware, DisplayLanguageReadsPortsAndTheAnalogTable) {
  ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
  // Evaluates one name as the interpreter would, from its text cursor. The error code is cleared
  // first, so an error found afterwards belongs to this name and not to an earlier one.
  auto read = [](const char* name) {
    IntpCursor = name;
    IntpErrorCode = 0;
    int32_t v = CalcSum(0);
    EXPECT_EQ(IntpErrorCode, 0) << name;
    return v;
  };
  // 0x0C is binary 1100, hence out3 on and out1 off.
  INTP_RunCommandText("out(0x0C)", 0);
  EXPECT_EQ(read("out"), 0x0C);
  EXPECT_EQ(read("out3"), 1);
  EXPECT_EQ(read("out1"), 0);
  // 0x05 is binary 101. That inp1 reads 1 and inp2 reads 0 shows the inputs are numbered from 1,
  // with inp1 as the lowest bit.
  HW_SetDigitalInputs(0x05);
  EXPECT_EQ(read("inp"), 5);
  EXPECT_EQ(read("inp1"), 1);
  EXPECT_EQ(read("inp2"), 0);
  HW_SetAnalogIn(2, 300);
  HW_SetAnalogOutValue(1, 77);
  EXPECT_EQ(read("ain2"), 300);
  // Without a number, ain does not find the 300 of channel 2, while aout gives the value set on
  // output 1.
  EXPECT_EQ(read("ain"), 0);
  EXPECT_EQ(read("aout"), 77);
  HW_SetDigitalInputs(0);
  HW_SetAnalogIn(2, 0);
  HW_SetAnalogOutValue(1, 0);
  Harness_Shutdown();
}

}  // namespace
