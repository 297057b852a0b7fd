// lcd_contrast.h — the table that maps the board temperature to the LCD contrast PWM: 12 fixed
// temperature points (tenths of a degree Celsius) with their PWM values, kept in the clock's
// non-volatile memory.
#pragma once
#include <cstdint>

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
