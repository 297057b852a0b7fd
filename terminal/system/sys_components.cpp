// The display language's sys. component: housekeeping values, backlight, CAN counters, the system
// menu, the shutdown count-down, the icon bar and the commands "off" and "reset".
#include "terminal/system/sys_components.h"

#include <cstring>

#include "terminal/host/can_controller.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_host.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/hardware.h"
#include "terminal/system/lcd_contrast.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/system/sim_lcd.h"

int32_t SysIconBar[3];
int32_t SysShutdownCountdown;

namespace {

bool CheckOnly() { return IntpEvalMode == INTP_MODE_INSPECT || IntpNoSideEffects; }

int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

int32_t Fail() {
  INTP_SetError(2);
  IntpResultType = 15;
  return 0;
}

// The name at the cursor, not followed by a further letter, digit or '_'.
bool Word(const char* w) {
  size_t n = std::strlen(w);
  if (std::strncmp(IntpCursor, w, n) != 0) return false;
  char c = IntpCursor[n];
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return false;
  IntpCursor += n;
  return true;
}

// The value after "=" of an assignment; *has tells whether there was one.
int32_t Assigned(bool assign, bool* has) {
  *has = assign && INTP_SkipAssign();
  return *has ? CalcSumAsInt(0) : 0;
}

// A component whose value is only read: an assigned value is evaluated and dropped.
int32_t ReadOnly(bool assign, int32_t v) {
  bool has;
  Assigned(assign, &has);
  return Int(v);
}

// Up to `max` integer arguments in parentheses; their count, -1 on a syntax error.
int Arguments(int32_t* out, int max) {
  if (!INTP_AcceptChar('(')) return 0;
  int n = 0;
  do {
    if (n < max) out[n] = CalcSumAsInt(0);
    else CalcSumAsInt(0);
    ++n;
  } while (INTP_SkipComma());
  if (!INTP_SkipRightParen()) return -1;
  return n < max ? n : max;
}

int32_t CanComponent(bool assign) {
  if (INTP_IsDigit(uint8_t(*IntpCursor))) ++IntpCursor;
  if (!INTP_AcceptChar('.')) return Fail();
  if (INTP_AcceptText("debug")) return ReadOnly(assign, 0);
  if (!INTP_AcceptChar('r')) return Fail();
  for (const char* rest = "cnt"; *rest && *IntpCursor == *rest; ++rest) ++IntpCursor;
  return ReadOnly(assign, int32_t(UCAN_RxCount));
}

}  // namespace

int32_t CalcSys(int mode) {
  bool assign = (mode & 0x40) != 0;
  bool effects = !CheckOnly();
  bool has = false;
  if (!INTP_AcceptChar('.')) return Fail();
  if (Word("alight")) {
    int32_t v = Assigned(assign, &has);
    if (has && effects && (v < 0 || v > 255))
      LogMessage(LOG_WARNING, "sys.alight: %d is outside 0..255, it stays %d", int(v), int(Housekeeping.ambientLight));
    else if (has && effects)
      Housekeeping.ambientLight = uint8_t(v);
    return Int(Housekeeping.ambientLight);
  }
  if (Word("audio_vol") || Word("click_vol")) {
    int32_t v = Assigned(assign, &has);
    if (has) v = v < 0 ? 0 : v > 127 ? 127 : v;   // checked, no volume control to apply it to
    return Int(100);
  }
  if (Word("can1") || Word("can2") || Word("can")) return CanComponent(assign);
  if (Word("edit_contrast")) {
    // The contrast screen runs as a system screen (entry 43); the page is drawn again when it ends.
    if (effects) {
      MainTask_SetSysMenuRequest(43);
      RequestFullRedraw();
    }
    return Int(1);
  }
  if (Word("lost")) return ReadOnly(assign, int32_t(UCAN_RxFramesLost(-1) + ScriptCanFramesLost()));
  if (Word("menu")) {
    int32_t n = Assigned(assign, &has);
    if (!has) return Fail();
    if (effects) MainTask_SetSysMenuRequest(n);
    return Int(n);
  }
  if (Word("pwm0")) return ReadOnly(assign, SIM_BacklightOutput());
  if (Word("off")) {
    if (!assign) return Fail();
    Assigned(assign, &has);   // a value given to the command is taken (and has no meaning)
    if (effects) StopApplication(0x20000);
    return Int(0);
  }
  if (Word("reset")) {
    if (!assign) return Fail();
    Assigned(assign, &has);
    if (effects) {
      CanLogStop();
      CloseAllScriptFiles();
      Inet_CloseAllSockets();
      BIOS_WriteRtcRamMarker(111);
      ResetRequests.appReset = 1;
      MainTask_SetSysMenuRequest(-1);
    }
    return Int(0);
  }
  if (Word("set_time")) {
    Assigned(assign, &has);
    if (effects) MainTask_SetSysMenuRequest(9);
    return Int(1);
  }
  if (Word("show_icons")) {
    int32_t a[3] = {SysIconBar[0], SysIconBar[1], SysIconBar[2]};
    int n = Arguments(a, 3);
    if (n < 0) return Fail();
    if (n > 0 && effects)
      for (int i = 0; i < n; ++i) SysIconBar[i] = a[i];
    return Int(1);
  }
  if (Word("t_shutdown")) {
    int32_t a[1] = {0};
    int n = Arguments(a, 1);
    if (n < 0) return Fail();
    if (n > 0 && effects) SysShutdownCountdown = a[0];
    return Int(1);
  }
  if (Word("temp")) return ReadOnly(assign, Housekeeping.boardTemperature);
  if (Word("vsup")) return ReadOnly(assign, Housekeeping.supplyVoltage);
  if (Word("vcap")) return ReadOnly(assign, 0);
  return Fail();
}
