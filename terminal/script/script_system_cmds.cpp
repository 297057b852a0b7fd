#include "terminal/script/script_system_cmds.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_vm.h"
#include "terminal/script/script_waits.h"
#include "terminal/system/device_io.h"
#include "terminal/system/hardware.h"

namespace {
enum : int {
  kTimestamp = 0, kTimestampSec = 1, kOutputs = 6, kLed = 17, kNv = 19, kNvSave = 20, kFeedWatchdog = 24,
  kKeyMatrix = 25, kExec = 33,
};
enum : int { kLatD = 9, kLonD = 10, kLat = 11, kLon = 12, kNsat = 16 };
constexpr uint32_t kRW = SKU_WRITABLE | SKU_VALUE;
}  // namespace

const ScriptKeywordRow ScriptSystemSubTable[] = {
    {"timestamp", kTimestamp, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "firmware clock in ticks of 25 us"},
    {"timestamp_sec", kTimestampSec, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 10, 0, "firmware clock in seconds"},
    {"dwOutputs", kOutputs, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "the 32 digital outputs"},
    {"led", kLed, nullptr, nullptr, 0, 5, 0, nullptr, nullptr, 0x0, 0, 0, "(index, pattern, red, green, blue) : sets an LED, -1 keeps a value"},
    {"nv", kNv, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW | SKU_INDEX_UNIT, 1, 0, "[0..31] non-volatile values"},
    {"nv_save", kNvSave, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x0, 0, 0, "saves the non-volatile values when modified"},
    {"feed_watchdog", kFeedWatchdog, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(ms) : extends the running handler's time limit"},
    {"dwKeyMatrix", kKeyMatrix, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "the first four key-matrix bytes"},
    {"exec", kExec, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(file) : loads another application"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

const ScriptKeywordRow ScriptGpsSubTable[] = {
    {"lat_d", kLatD, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 10, 0, "latitude in degrees"},
    {"lon_d", kLonD, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 10, 0, "longitude in degrees"},
    {"lat", kLat, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "latitude in 1/100 arc seconds"},
    {"lon", kLon, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "longitude in 1/100 arc seconds"},
    {"nsat", kNsat, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "number of satellites"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

int System_Compile(ParseContext* c, const ScriptKeywordRow* group) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* top = ScriptKwPath[0].row;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  (void)group;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  int wanted = int((row->usage >> 16) & 3);
  if (ScriptKwPath[1].indexCount < wanted) return 21;
  if (wanted && ScriptCompileExprList(c, &ScriptKwPath[1])) return c->error;
  if (row->argCount > 0) {
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    int count = 0;
    if (int err = CollectCallArguments(c, 0x11, row->argCount, &count, starts, lines)) return err;
    const char* after = c->cursor;
    bool isLed = (row->token & 0x7F) == kLed && top->token == 0xD7;
    if (count < (isLed ? 1 : row->argCount)) return 3;
    for (int i = count; i < row->argCount; ++i) ScriptEmitPushInt(ctx, -1);   // led: -1 keeps a value
    if (count && CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
    c->cursor = after;
  }
  if (mode == 1) {
    if (!(row->usage & SKU_WRITABLE)) return 104;
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  if (mode == 0 && row->resultCount != 1) return 2;
  ScriptEmitOpcode(ctx, int(top->token));
  ScriptEmitByte(ctx, int(row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  if (mode == 2 && row->resultCount > 0) ScriptEmitDrop(ctx, row->resultCount);
  return c->error;
}

namespace {

char pendingExec[256];

bool PopInt(ScriptContext* ctx, int32_t* v) {
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 49);
    return false;
  }
  *v = ScriptVal_AsInt(&top->value);
  ScriptStack_Drop(ctx);
  return true;
}

int SubToken(ScriptContext* ctx, bool* write) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return -1;
  }
  int byte = *ScriptVm_Operand(ctx);
  ++ctx->codePtr;
  *write = byte & SCRIPT_SUBTOKEN_WRITE;
  return byte & 0x7F;
}

}  // namespace

const char* ScriptSysExec_TakePending() {
  static char taken[sizeof pendingExec];
  if (!pendingExec[0]) return nullptr;
  std::memcpy(taken, pendingExec, sizeof taken);
  pendingExec[0] = 0;
  return taken;
}

const char* ScriptSysExec_Resolve(const char* name) {
  static char path[sizeof pendingExec];
  if (!name || !name[0] || name[0] == '/' || name[0] == '\\') return nullptr;
  for (const char* p = name; *p; ++p) {
    if (static_cast<unsigned char>(*p) < ' ' || *p == ':' || *p == '\\') return nullptr;
  }
  // No ".." component, no drive prefix: the name stays inside the application's folder.
  for (const char* p = name; *p;) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? size_t(end - p) : std::strlen(p);
    if (n == 0 || (n == 2 && p[0] == '.' && p[1] == '.')) return nullptr;
    p += n + (end ? 1 : 0);
    if (end && !*p) return nullptr;
  }
  const char* current = APPL_GetFileName();
  if (!current || !current[0]) return nullptr;   // no application folder to stay in
  const char* slash = current ? std::strrchr(current, '/') : nullptr;
  int folder = slash ? int(slash - current) : 0;
  int written = std::snprintf(path, sizeof path, "%.*s%s%s", folder, slash ? current : "", slash ? "/" : "", name);
  if (written < 0 || written >= int(sizeof path)) return nullptr;
  return path;
}

namespace {

void Exec(ScriptContext* ctx) {
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  char name[256] = "";
  if ((ScriptBaseType(top->value.type) & 0xFF) == ST_STRING) {
    const char* t = ScriptVal_Text(&top->value);
    std::snprintf(name, sizeof name, "%s", t ? t : "");
  }
  ScriptStack_Drop(ctx);
  if (APPL_Modified()) {
    LogMessage(LOG_WARNING, "File modified but not saved. Refused to call system.exec(\"%s\").", name);
    ctx->running = 0;
    ScriptRaiseError(ctx, 16);
    return;
  }
  const char* path = ScriptSysExec_Resolve(name);
  if (!path) {
    LogMessage(LOG_WARNING, "system.exec: refused \"%s\": the file must lie in the application's folder.", name);
    ScriptRaiseError(ctx, 16);
    return;
  }
  std::snprintf(pendingExec, sizeof pendingExec, "%s", path);
  ctx->running = 0;
}

}  // namespace

void System_Run(ScriptContext* ctx) {
  bool write = false;
  int token = SubToken(ctx, &write);
  if (token < 0) return;
  int32_t v = 0;
  switch (token) {
    case kTimestamp:
    case kTimestampSec:
      if (write) break;
      TIM_UpdateTicks();
      if (token == kTimestamp) ScriptStack_PushInt(ctx, int32_t(TIM_GetTicksLow()));
      else {
        uint64_t t = 0;
        TIM_GetTicks64(&t);
        ScriptStack_PushDouble(ctx, double(t) * 0.000025);
      }
      return;
    case kOutputs:
      if (write) {
        if (PopInt(ctx, &v)) IntpOutputs = uint32_t(v);
      } else {
        ScriptStack_PushInt(ctx, int32_t(IntpOutputs));
      }
      return;
    case kKeyMatrix:
      if (write) {
        PopInt(ctx, &v);   // ignored
      } else {
        ScriptStack_PushInt(ctx, int32_t(ReadKeyMatrix()));
      }
      return;
    case kLed: {
      int32_t a[5];   // index, pattern, red, green, blue (the index on top)
      for (int i = 0; i < 5; ++i)
        if (!PopInt(ctx, &a[i])) return;
      if (a[0] < 0 || a[0] > 15) return;
      IntpLed& led = IntpLeds[a[0]];
      if (a[1] >= 0) led.pattern = uint8_t(a[1]);
      if (a[2] >= 0) led.red = uint8_t(a[2]);
      if (a[3] >= 0) led.green = uint8_t(a[3]);
      if (a[4] >= 0) led.blue = uint8_t(a[4]);
      return;
    }
    case kNv: {
      int32_t value = 0, index = 0;
      if (write && !PopInt(ctx, &value)) return;
      if (!PopInt(ctx, &index)) return;
      if (index < 0 || index >= NR_OF_NV_VALUES) {
        ScriptRaiseError(ctx, 17);
        return;
      }
      int32_t& nv = APPL_UserSettings().nv[index];
      if (!write) {
        ScriptStack_PushInt(ctx, nv);
      } else if (nv != value) {
        nv = value;
        APPL_NvChanged() = 1;
      }
      return;
    }
    case kNvSave:
      if (APPL_NvChanged() && IntpNvSaveCountdown <= 0) {
        APPL_NvChanged() = 0;
        IntpNvSaveCountdown = 100;
      }
      return;
    case kFeedWatchdog: {
      if (!PopInt(ctx, &v)) return;
      // 64-bit arithmetic, clamped: a large time no longer wraps the deadline into the past.
      int64_t ticks = (int64_t(v) * 40000 + 999) / 1000;
      if (ticks < 0) ticks = 0;
      if (ticks > INT32_MAX) ticks = INT32_MAX;
      ctx->call.handlerDeadline = ScriptNow() + uint32_t(ticks);
      return;
    }
    case kExec:
      if (write) break;
      Exec(ctx);
      return;
    default: ScriptRaiseError(ctx, 103); return;
  }
  ScriptRaiseError(ctx, 91);
}

void Gps_Run(ScriptContext* ctx) {
  bool write = false;
  int token = SubToken(ctx, &write);
  if (token < 0) return;
  if (write) {
    ScriptStack_Drop(ctx);
    ScriptRaiseError(ctx, 91);
    return;
  }
  constexpr double kDegreesPerUnit = 2.777777777777778e-6;
  switch (token) {
    case kLatD: ScriptStack_PushDouble(ctx, GPS_Pos.latitude * kDegreesPerUnit); return;
    case kLonD: ScriptStack_PushDouble(ctx, GPS_Pos.longitude * kDegreesPerUnit); return;
    case kLat: ScriptStack_PushInt(ctx, GPS_Pos.latitude); return;
    case kLon: ScriptStack_PushInt(ctx, GPS_Pos.longitude); return;
    case kNsat: ScriptStack_PushInt(ctx, GPS_Pos.satellites); return;
    default: ScriptRaiseError(ctx, 103); return;
  }
}
