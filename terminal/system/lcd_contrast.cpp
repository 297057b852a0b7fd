/*
 * Keeps a temperature-to-PWM curve in RAM, loads and saves it through the BIOS clock registers,
 * and handles the keys and texts of the screen that edits it. Lookups first find the table
 * interval holding a temperature, then either interpolate in it or take its closer end. Edits go
 * straight into the shared LcdContrast table and raise its changed flag, which a load or a
 * complete save clears. The key handler and the text builders share LcdContrastUi, so
 * LcdContrast_ScreenStart belongs before the first key of a session.
 */
#include "terminal/system/lcd_contrast.h"

#include <cstdio>
#include <cstring>

#include "terminal/system/bios.h"

// Must stay strictly ascending: the interval search stops at the first larger point, and
// LcdContrast_PwmAt divides by the difference of two neighbours.
const int16_t LcdContrast_Temps[LCDC_POINTS] = {-200, -180, -150, -100, 0, 100, 200, 300, 400, 500, 600, 700};
const uint16_t LcdContrast_DefaultPwm[LCDC_POINTS] = {770,  840,  940,  1100, 1420, 1730,
                                                      2070, 2430, 2740, 3040, 3320, 3670};
LcdContrastTable LcdContrast = {{770, 840, 940, 1100, 1420, 1730, 2070, 2430, 2740, 3040, 3320, 3670}, 0};
int LcdContrast_StoreAddress = 32;

void LcdContrast_LoadFrom(const uint8_t bytes[2 * LCDC_POINTS], int busOk) {
  uint16_t v[LCDC_POINTS];
  bool good = busOk != 0;
  for (int i = 0; i < LCDC_POINTS; i++) {
    // Low byte first, as LcdContrast_Save writes it: bytes 0x02, 0x03 give 0x0302 = 770.
    v[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (v[i] == 0 || v[i] > 4095) good = false;
  }
  // One bad value rejects all twelve, so stored and default points never mix in a loaded curve.
  std::memcpy(LcdContrast.pwm, good ? v : LcdContrast_DefaultPwm, sizeof v);
  LcdContrast.changed = 0;
}

void LcdContrast_Load() {
  uint8_t bytes[2 * LCDC_POINTS] = {};
  // A negative address skips the bus read and counts as a failed one, which selects the defaults.
  int ok = LcdContrast_StoreAddress >= 0 &&
           BIOS_RtcReadRegister(LcdContrast_StoreAddress, int(sizeof bytes), bytes) != 0;
  LcdContrast_LoadFrom(bytes, ok);
}

// Writes two registers per point, so address 32 occupies 32 to 55. The first failed write stops
// the loop: earlier points are then already stored, and changed stays set so that a later save
// repeats them all.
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
  // Compared before the copy overwrites the evidence. The flag is only raised here, so an earlier
  // unsaved edit stays pending even when the curve already equals the defaults.
  if (std::memcmp(LcdContrast.pwm, LcdContrast_DefaultPwm, sizeof LcdContrast.pwm) != 0) LcdContrast.changed = 1;
  std::memcpy(LcdContrast.pwm, LcdContrast_DefaultPwm, sizeof LcdContrast.pwm);
}

// Gives the last point not above t, or 0 when t lies below the whole table: 250 gives 6 (200), 700
// and above give 11.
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
    // A tie stays with the lower point: 250 is 50 from both 200 and 300 and gives index 6.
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
  // The last point starts no interval; stepping back one keeps i + 1 inside the arrays and extends
  // the final line.
  if (i > LCDC_POINTS - 2) i = LCDC_POINTS - 2;
  int t0 = LcdContrast_Temps[i], t1 = LcdContrast_Temps[i + 1];
  int p0 = LcdContrast.pwm[i], p1 = LcdContrast.pwm[i + 1];
  // With the default curve, t = 250 gives 2070 + 360 * 50 / 100 = 2250, and t = 750 gives 3320 +
  // 350 * 150 / 100 = 3845.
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

LcdContrastScreen LcdContrastUi;

namespace {
constexpr int kEnter = 13, kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kUp = 0x48, kDown = 0x50;

// Returns 0, the screen's leave code, whether or not the save succeeded; an unchanged table causes
// no bus writes.
int SaveAndLeave() {
  if (LcdContrast.changed) LcdContrast_Save();
  return 0;
}
}  // namespace

void LcdContrast_ScreenStart() { LcdContrastUi = LcdContrastScreen{}; }

int LcdContrast_ScreenKey(int key, int flags, int temperature, int* showTable) {
  LcdContrastScreen& s = LcdContrastUi;
  if (showTable) *showTable = 0;
  // Resolved once and then kept, so later temperature changes do not move the selection.
  if (s.selected < 0) s.selected = LcdContrast_NearestIndex(temperature);
  if (s.page < 0 || s.page > 2) s.page = 0;
  s.textRedraw = 1;
  switch (key) {
    case kEnter:
      if (s.page == 0)
        s.step = s.step == 1 ? 10 : s.step == 10 ? 100 : 1;
      else
        s.page = 0;
      return 1;
    case kF1:
      if (s.page == 0) {
        s.selected = s.selected == 0 ? LCDC_POINTS - 1 : s.selected - 1;
        s.curveRedraw = 1;
        return 1;
      }
      if (s.page == 1) {
        LcdContrast_Save();
        return 0;
      }
      if (showTable) *showTable = 1;
      return 1;
    case kF2:
      if (s.page == 0) {
        s.selected = s.selected == LCDC_POINTS - 1 ? 0 : s.selected + 1;
        s.curveRedraw = 1;
        return 1;
      }
      // Only the store is skipped; LcdContrast keeps the edited points.
      if (s.page == 1) return 0;   // leave without saving
      LcdContrast_Defaults();
      s.curveRedraw = 1;
      return 1;
    case kF3:
      // From the system menu F3 cycles pages 0, 1, 2, 0; otherwise only page 0 is reachable by
      // key, so F3 has to be the exit.
      if (flags & 4) {
        s.page = s.page == 2 ? 0 : s.page + 1;
        return 1;
      }
      return SaveAndLeave();
    case kUp:
    case kDown:
      if (s.page == 0) {
        int pwm = LcdContrast.pwm[s.selected] + (key == kUp ? s.step : -s.step);
        // Clamped before the comparison, so pressing UP at 4095 does not mark the table changed.
        pwm = pwm < 0 ? 0 : pwm > 4095 ? 4095 : pwm;
        if (LcdContrast.pwm[s.selected] != pwm) LcdContrast.changed = 1;
        LcdContrast.pwm[s.selected] = uint16_t(pwm);
        s.curveRedraw = 1;
      }
      return 1;
    default: return 1;
  }
}

std::string LcdContrast_MenuText(int flags, int temperature) {
  (void)temperature;
  const LcdContrastScreen& s = LcdContrastUi;
  int sel = s.selected < 0 ? 0 : s.selected;
  char buf[200];
  switch (s.page) {
    case 1: return "F1: SAVE changes and EXIT\r\nF2: EXIT without saving\r\nF3: next menu";
    case 2: return "F1: Show numeric table\r\nF2: Restore default curve\r\nF3: next menu";
    default: {
      int t = LcdContrast_PointTemp(sel);
      // The literal is split after \xF8 because C is a hex digit and would be read as part of the
      // escape.
      std::snprintf(buf, sizeof buf, "F1,F2: Select Temperature ( %d.%d \xF8" "C )\r\nUP/DOWN: PWM-value=%d ENTER:Step=%d%s",
                    t / 10, (t < 0 ? -t : t) % 10, LcdContrast.pwm[sel], s.step,
                    (flags & 4) ? "\r\nF3: next menu" : "\r\nF3: SAVE and EXIT");
      return buf;
    }
  }
}

std::string LcdContrast_TableText() {
  std::string out = "LCD contrast calibration table";
  char buf[64];
  for (int i = 0; i < LCDC_POINTS; i++) {
    // The sign counts towards the width of three: 0 prints as +00, -200 as -20.
    std::snprintf(buf, sizeof buf, "\r\n   Temp = %+03d   PWM = %04d", LcdContrast_Temps[i] / 10, LcdContrast.pwm[i]);
    out += buf;
  }
  return out + " <p.a.k.>";
}

std::string LcdContrast_PointLabel() {
  int sel = LcdContrastUi.selected < 0 ? 0 : LcdContrastUi.selected;
  int t = LcdContrast_PointTemp(sel);
  char buf[40];
  // t is exactly a table point, so the nearest lookup returns the selected point's own PWM.
  std::snprintf(buf, sizeof buf, "[%d\xF8" "C,%d]", t / 10, LcdContrast_NearestPwm(t));
  return buf;
}
