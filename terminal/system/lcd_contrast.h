// lcd_contrast.h — the table that maps the board temperature to the LCD contrast PWM: 12 fixed
// temperature points (tenths of a degree Celsius) with their PWM values, kept in the clock's
// non-volatile memory.
#pragma once
#include <cstdint>
#include <string>

constexpr int LCDC_POINTS = 12;
extern const int16_t LcdContrast_Temps[LCDC_POINTS];
extern const uint16_t LcdContrast_DefaultPwm[LCDC_POINTS];

struct LcdContrastTable {
  uint16_t pwm[LCDC_POINTS];
  int changed;
};
extern LcdContrastTable LcdContrast;
extern int LcdContrast_StoreAddress;   // byte address in the clock's memory; negative: not stored

void LcdContrast_Load();
// The table from its 24 stored bytes; busOk 0 (the clock could not be read) or any value outside
// 1..4095 gives the defaults. "changed" ends cleared.
void LcdContrast_LoadFrom(const uint8_t bytes[2 * LCDC_POINTS], int busOk);
int  LcdContrast_Save();       // 1 written, 0 on a clock-bus error (changed kept)
void LcdContrast_Defaults();
int  LcdContrast_IntervalIndex(int t);
int  LcdContrast_NearestIndex(int t);
int  LcdContrast_PointTemp(int i);
int  LcdContrast_PwmAt(int t);
int  LcdContrast_NearestPwm(int t);
void LcdContrast_SetNearestPwm(int t, int pwm);
int  LcdContrast_Changed();

// The calibration screen's state and its key handling (the screen draws from these).
struct LcdContrastScreen {
  int selected = -1;   // -1: the point nearest to the current temperature
  int step = 10;       // 1, 10 or 100
  int page = 0;        // 0..2
  int curveRedraw = 1;
  int textRedraw = 1;
};
extern LcdContrastScreen LcdContrastUi;
void LcdContrast_ScreenStart();
// One key on the screen; flags bit 2: opened from the system menu. Returns 1 to stay, 0 to leave;
// *showTable is set when the numeric table is to be shown.
int  LcdContrast_ScreenKey(int key, int flags, int temperature, int* showTable);
// The text block below the curve for the current page.
std::string LcdContrast_MenuText(int flags, int temperature);
// The numeric table as the screen lists it.
std::string LcdContrast_TableText();
// The label of the selected point on the curve: "[t°C,pwm]" with the degree sign 0xF8.
std::string LcdContrast_PointLabel();
void LcdContrast_Paint(int flags, int temperature);   // the whole screen into the LCD
