// sim_hardware.h — the stand-in for the terminal board's registers and waits: the special-function
// register block with its ports, ADC and DAC registers, the emulated housekeeping measurement of
// board temperature and supply voltage, sleeps through the program's clock, blink codes on the test
// pin and small bit helpers. Register addresses are byte offsets into the 2,044-byte block; the
// helpers refuse addresses outside it. GUI thread only.
#pragma once
#include <cstdint>

constexpr int SIM_REGISTER_BYTES = 2044;
// Byte offsets of the registers this layer names.
constexpr int SIM_REG_ADC_CONTROL = 0x100, SIM_REG_DAC_CONTRAST = 0x110, SIM_REG_DAC_ANALOG = 0x112,
              SIM_REG_PORT_FIRST = 0x200, SIM_REG_PORT_LAST = 0x21E;

// Housekeeping record shared with the system menu and the display language.
struct HW_Housekeeping {
  uint8_t leds[16][4];          // the first byte of LED 3 doubles as the test pin
  int32_t supplyVoltage;        // tenths of a volt
  int32_t boardTemperature;     // tenths of a degree Celsius
  uint8_t backlightChanged;
  uint8_t ambientLight;
  uint8_t measureState;         // 0 not started, 1 running
  uint8_t measurePhase;         // 0 temperature, 1 supply
  uint16_t measureCount;
};
extern HW_Housekeeping Housekeeping;
// The LED test leaves the LED table changed; the tool's restart of the simulated terminal clears
// the marker.
void HW_MarkLedsChangedByTest(int changed);
int  HW_LedsChangedByTest();

int      HW_InitPorts();                 // the ADC result of the first measurement step
void     HW_MeasureTempAndVsup();
uint16_t SIM_ReadRegister(int address);  // 0 outside the block
void     SIM_WriteRegister(int address, uint16_t value);
int      SIM_ChangePortBit(int mode, int address, int bit);
int      SIM_TestPortBit(int address, int bit);
void     SIM_SelectAdcChannel(int channel);
int      SIM_ReadAdc();
void     SIM_SetContrastDac(int value);
void     SIM_SetAnalogOut(int value);
void     SIM_SleepMs(int ms);            // 0 < ms <= 5000, else at once
void     SIM_Sleep10ms();
void     SIM_PowerDown();
void     SIM_SetSupplyPower(int on);     // the emulator's supply switch, on at start
void     SIM_ShowBlinkCode(uint16_t pattern);
uint16_t RotateRight16(uint16_t value, int n);
uint8_t  RotateLeft8(uint8_t value, int n);

// Port stubs of the board: nothing is written, nothing is read.
void     OutPortByte(int port, uint8_t value);
uint8_t  InPortByte(int port);

// The terminal's digital inputs and its analog table (channels 1..4 in and out), as the display
// language reads them (inp, ain, aout); the tool's simulated inputs set them.
uint32_t HW_DigitalInputs();
void     HW_SetDigitalInputs(uint32_t bits);
int32_t  HW_AnalogIn(int channel);       // 0 outside 1..4
int32_t  HW_AnalogOut(int channel);
void     HW_SetAnalogIn(int channel, int32_t value);
void     HW_SetAnalogOutValue(int channel, int32_t value);
