#include "terminal/system/lcd_contrast.h"

#include <cstring>

#include "terminal/system/bios.h"

const int16_t LcdContrast_Temps[LCDC_POINTS] = {-200, -180, -150, -100, 0, 100, 200, 300, 400, 500, 600, 700};
const uint16_t LcdContrast_DefaultPwm[LCDC_POINTS] = {770,  840,  940,  1100, 1420, 1730,
                                                      2070, 2430, 2740, 3040, 3320, 3670};
LcdContrastTable LcdContrast = {{770, 840, 940, 1100, 1420, 1730, 2070, 2430, 2740, 3040, 3320, 3670}, 0};
int LcdContrast_StoreAddress = 32;

void LcdContrast_LoadFrom(const uint8_t bytes[2 * LCDC_POINTS], int busOk) {
  uint16_t v[LCDC_POINTS];
  bool good = busOk != 0;
  for (int i = 0; i < LCDC_POINTS; i++) {
    v[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (v[i] == 0 || v[i] > 4095) good = false;
  }
  std::memcpy(LcdContrast.pwm, good ? v : LcdContrast_DefaultPwm, sizeof v);
  LcdContrast.changed = 0;
}

void LcdContrast_Load() {
  uint8_t bytes[2 * LCDC_POINTS] = {};
  int ok = LcdContrast_StoreAddress >= 0 &&
           BIOS_RtcReadRegister(LcdContrast_StoreAddress, int(sizeof bytes), bytes) != 0;
  LcdContrast_LoadFrom(bytes, ok);
}

int LcdContrast_Save() {
  if (LcdContrast_StoreAddress < 0) return 0;
  for (int i = 0; i < LCDC_POINTS; i++) {
    if (!BIOS_RtcWriteRegister(LcdContrast_StoreAddress + 2 * i, LcdContrast.pwm[i] & 0xFF) ||
        !BIOS_RtcWriteRegister(LcdContrast_StoreAddress + 2 * i + 1, LcdContrast.pwm[i] >> 8))
      return 0;
  }
  LcdContrast.changed = 0;
  return 1;
}

void LcdContrast_Defaults() {
  if (std::memcmp(LcdContrast.pwm, LcdContrast_DefaultPwm, sizeof LcdContrast.pwm) != 0) LcdContrast.changed = 1;
  std::memcpy(LcdContrast.pwm, LcdContrast_DefaultPwm, sizeof LcdContrast.pwm);
}

int LcdContrast_IntervalIndex(int t) {
  int i = 0;
  while (i + 1 < LCDC_POINTS && LcdContrast_Temps[i + 1] <= t) i++;
  return i;
}

int LcdContrast_NearestIndex(int t) {
  int i = LcdContrast_IntervalIndex(t);
  if (i + 1 < LCDC_POINTS) {
    int below = t - LcdContrast_Temps[i], above = LcdContrast_Temps[i + 1] - t;
    if (below < 0) below = -below;
    if (above < 0) above = -above;
    if (above < below) return i + 1;
  }
  return i;
}

int LcdContrast_PointTemp(int i) {
  i = i < 0 ? 0 : i >= LCDC_POINTS ? LCDC_POINTS - 1 : i;
  return LcdContrast_Temps[i];
}

// Straight line through the interval's two points, also beyond the table's ends.
int LcdContrast_PwmAt(int t) {
  int i = LcdContrast_IntervalIndex(t);
  if (i > LCDC_POINTS - 2) i = LCDC_POINTS - 2;
  int t0 = LcdContrast_Temps[i], t1 = LcdContrast_Temps[i + 1];
  int p0 = LcdContrast.pwm[i], p1 = LcdContrast.pwm[i + 1];
  long p = p0 + long(p1 - p0) * (t - t0) / (t1 - t0);
  return int(p < 0 ? 0 : p > 4095 ? 4095 : p);
}

int LcdContrast_NearestPwm(int t) { return LcdContrast.pwm[LcdContrast_NearestIndex(t)]; }

void LcdContrast_SetNearestPwm(int t, int pwm) {
  int i = LcdContrast_NearestIndex(t);
  pwm = pwm < 0 ? 0 : pwm > 4095 ? 4095 : pwm;
  if (LcdContrast.pwm[i] != pwm) LcdContrast.changed = 1;
  LcdContrast.pwm[i] = uint16_t(pwm);
}

int LcdContrast_Changed() { return LcdContrast.changed; }
