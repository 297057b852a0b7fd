/*
 * Compiles and executes the members of two script keyword groups, system and gps. System_Compile
 * emits any index, the arguments and an assigned value, then the group's opcode and one sub-token
 * byte holding the member number and a write flag. System_Run and Gps_Run fetch that byte, pop the
 * operands in reverse order and push the result of a read, so emitting and popping order must be
 * changed together. An accepted system.exec only records a path and stops the script;
 * ScriptSysExec_TakePending hands that path over once.
 */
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
#include "terminal/serial/serial_port1.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tone.h"
#include "terminal/display/page_state.h"
#include "terminal/system/device_io.h"
#include "terminal/system/gps_receiver.h"
#include "terminal/system/hardware.h"
#include "terminal/system/help_viewer.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_hardware.h"

namespace {
// These numbers link the table rows to the cases in System_Run and are stored in compiled code.
// They must be unique within the group and stay below 128, because only seven bits of the
// sub-token byte hold them.
enum : int {
  kTimestamp = 0, kTimestampSec = 1, kTiMs = 2, kUnixTime = 3, kUnixTimeBoot = 4, kInputs = 5, kOutputs = 6,
  kFirmware = 7, kVersion = 8, kBeep = 9, kPlayNotes = 10, kAudioVol = 11, kClickVol = 12, kB2sVol = 13,
  kBacklight = 14, kBacklightLow = 15, kBlTimeout = 16, kLed = 17, kResources = 18, kNv = 19, kNvSave = 20,
  kSerialNr = 21, kShutdown = 22, kAudioPtt = 23, kFeedWatchdog = 24, kKeyMatrix = 25, kAnalogIn = 26, kVsup = 27,
  kVcap = 28, kTemp = 29, kAmbLight = 30, kKeybdLight = 31, kReboot = 32, kExec = 33, kCounterMode = 34,
  kCounterGate = 35, kCounterFreq = 36, kCounterValue = 37, kEncoderPos = 38, kEncoderFreq = 39, kShowHelp = 40,
  kTest = 41,
};
// Numbered independently of the system group, so values overlap: 17 is led there and prot here.
// The opcode in front of the byte decides which set applies.
enum : int {
  kBaud = 1, kCfg = 2, kCfs = 3, kDa = 4, kDstr = 5, kHasl = 6, kHdop = 7, kHr = 8, kLatD = 9, kLonD = 10, kLat = 11,
  kLon = 12, kMi = 13, kMo = 14, kMjd = 15, kNsat = 16, kProt = 17, kPos = 18, kRstr = 19, kRbuf = 20, kRbcnt = 21,
  kSe = 22, kSec = 23, kSpeed = 24, kTx = 25, kTime = 26, kTstr = 27, kUstr = 28, kGpsUnixTime = 29, kYr = 30,
};
constexpr uint32_t kRW = SKU_WRITABLE | SKU_VALUE;
}  // namespace

#define ROW(name, token, args, results, usage, type, help) \
  {name, token, nullptr, nullptr, 0, args, results, nullptr, nullptr, usage, type, 0, help}
// The type column must agree with what System_Run pushes: 1 goes with an int, 2 with a float, 10
// with a double. The row with the null name ends the table and has to stay last.
const ScriptKeywordRow ScriptSystemSubTable[] = {
    ROW("timestamp", kTimestamp, 0, 1, SKU_VALUE, 1, "firmware clock in ticks of 25 us"),
    ROW("timestamp_sec", kTimestampSec, 0, 1, SKU_VALUE, 10, "firmware clock in seconds"),
    ROW("ti_ms", kTiMs, 0, 1, SKU_VALUE, 1, "milliseconds since the application started"),
    ROW("unix_time", kUnixTime, 0, 1, SKU_VALUE, 10, "current time in seconds since 1970"),
    ROW("unix_time_boot", kUnixTimeBoot, 0, 1, SKU_VALUE, 1, "the Unix second of clock zero"),
    ROW("dwInputs", kInputs, 0, 1, SKU_VALUE, 1, "the 32 digital inputs"),
    ROW("dwOutputs", kOutputs, 0, 1, kRW, 1, "the 32 digital outputs"),
    ROW("dwFirmware", kFirmware, 0, 1, kRW, 1, "firmware article number"),
    ROW("dwVersion", kVersion, 0, 1, kRW, 1, "firmware version, one byte per part"),
    ROW("beep", kBeep, 5, 0, 0x0, 0, "(freq, time, volume, freq_mod, ampl_mod) : plays a tone"),
    ROW("play_notes", kPlayNotes, 1, 0, 0x0, 0, "(text) : plays a melody"),
    ROW("audio_vol", kAudioVol, 0, 1, kRW, 1, "audio volume, 0..127"),
    ROW("click_vol", kClickVol, 0, 1, kRW, 1, "key click volume, 0..127"),
    ROW("b2s_vol", kB2sVol, 0, 1, kRW, 1, "beeper-to-speaker volume, 0..127"),
    ROW("backlight", kBacklight, 0, 1, kRW, 1, "backlight, 0..255"),
    ROW("backlight_low", kBacklightLow, 0, 1, kRW, 1, "dimmed backlight, 0..255"),
    ROW("bl_timeout", kBlTimeout, 0, 1, kRW, 1, "backlight time-out in seconds"),
    ROW("led", kLed, 5, 0, 0x0, 0, "(index, pattern, red, green, blue) : sets an LED, -1 keeps a value"),
    ROW("resources", kResources, 0, 1, kRW, 1, "free share of stack and heap in percent"),
    ROW("nv", kNv, 0, 1, kRW | SKU_INDEX_UNIT, 1, "[0..31] non-volatile values"),
    ROW("nv_save", kNvSave, 0, 0, 0x0, 0, "saves the non-volatile values when modified"),
    ROW("serial_nr", kSerialNr, 0, 1, kRW, 1, "serial number"),
    ROW("shutdown", kShutdown, 0, 0, 0x0, 0, "stops the application and switches off"),
    ROW("audio_ptt", kAudioPtt, 0, 1, kRW, 1, "audio push-to-talk"),
    ROW("feed_watchdog", kFeedWatchdog, 1, 0, 0x0, 0, "(ms) : extends the running handler's time limit"),
    ROW("dwKeyMatrix", kKeyMatrix, 0, 1, kRW, 1, "the first four key-matrix bytes"),
    ROW("analog_in", kAnalogIn, 0, 1, kRW | SKU_INDEX_UNIT, 2, "[0..3] analog input, 0..1"),
    ROW("vsup", kVsup, 0, 1, kRW, 2, "supply voltage in volts"),
    ROW("vcap", kVcap, 0, 1, kRW, 2, "Ultracap voltage in volts"),
    ROW("temp", kTemp, 0, 1, kRW, 2, "board temperature in degrees Celsius"),
    ROW("amb_light", kAmbLight, 0, 1, kRW, 2, "ambient light, 0..1"),
    ROW("keybd_light", kKeybdLight, 0, 1, kRW, 1, "keyboard light"),
    ROW("reboot", kReboot, 0, 0, 0x0, 0, "restarts the terminal"),
    ROW("exec", kExec, 1, 0, 0x0, 0, "(file) : loads another application"),
    ROW("counter_mode", kCounterMode, 0, 1, kRW, 1, "counter mode"),
    ROW("counter_gate_time", kCounterGate, 0, 1, kRW, 1, "counter gate time"),
    ROW("counter_frequency", kCounterFreq, 0, 1, kRW | SKU_INDEX_UNIT, 2, "[n] measured frequency"),
    ROW("counter_value", kCounterValue, 0, 1, kRW | SKU_INDEX_UNIT, 1, "[n] counter value"),
    ROW("encoder_pos", kEncoderPos, 0, 1, kRW, 1, "rotary encoder position"),
    ROW("encoder_freq", kEncoderFreq, 0, 1, kRW, 1, "rotary encoder speed"),
    ROW("show_help", kShowHelp, 2, 1, SKU_VALUE, 1, "(file, options) : opens the help viewer"),
    ROW("test", kTest, 1, 0, 0x0, 0, "(n) : test functions"),
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

// The four rows marked kRW (baud, cfg, prot, tx) are exactly those with a case in the write switch
// of Gps_Run; a new writable row needs a case there too. Type 3 goes with a pushed string.
const ScriptKeywordRow ScriptGpsSubTable[] = {
    ROW("baud", kBaud, 0, 1, kRW, 1, "bit rate of the GPS port"),
    ROW("cfg", kCfg, 0, 1, kRW, 1, "configuration selector; writing configures the receiver"),
    ROW("cfs", kCfs, 0, 1, SKU_VALUE, 1, "configuration state"),
    ROW("da", kDa, 0, 1, SKU_VALUE, 1, "day"),
    ROW("dstr", kDstr, 0, 1, SKU_VALUE, 3, "date as YYYY-MM-DD"),
    ROW("hasl", kHasl, 0, 1, SKU_VALUE, 2, "height above sea level"),
    ROW("hdop", kHdop, 0, 1, SKU_VALUE, 2, "horizontal dilution of precision"),
    ROW("hr", kHr, 0, 1, SKU_VALUE, 1, "hour"),
    ROW("lat_d", kLatD, 0, 1, SKU_VALUE, 10, "latitude in degrees"),
    ROW("lon_d", kLonD, 0, 1, SKU_VALUE, 10, "longitude in degrees"),
    ROW("lat", kLat, 0, 1, SKU_VALUE, 1, "latitude in 1/100 arc seconds"),
    ROW("lon", kLon, 0, 1, SKU_VALUE, 1, "longitude in 1/100 arc seconds"),
    ROW("mi", kMi, 0, 1, SKU_VALUE, 1, "minute"),
    ROW("mo", kMo, 0, 1, SKU_VALUE, 1, "month"),
    ROW("mjd", kMjd, 0, 1, SKU_VALUE, 1, "modified Julian date"),
    ROW("nsat", kNsat, 0, 1, SKU_VALUE, 1, "number of satellites"),
    ROW("prot", kProt, 0, 1, kRW, 3, "protocol name"),
    ROW("pos", kPos, 2, 1, SKU_VALUE, 3, "(lat, lon) : a position as text"),
    ROW("rstr", kRstr, 0, 1, SKU_VALUE, 3, "the last received string"),
    ROW("rbuf", kRbuf, 0, 1, SKU_VALUE, 3, "the raw receive buffer"),
    ROW("rbcnt", kRbcnt, 0, 1, SKU_VALUE, 1, "characters in the receive buffer"),
    ROW("se", kSe, 0, 1, SKU_VALUE, 1, "second"),
    ROW("sec", kSec, 0, 1, SKU_VALUE, 2, "second with hundredths"),
    ROW("speed", kSpeed, 0, 1, SKU_VALUE, 2, "speed over ground"),
    ROW("tx", kTx, 0, 1, kRW, 3, "the last transmitted text; writing sends a text"),
    ROW("time", kTime, 0, 1, SKU_VALUE, 2, "seconds since midnight"),
    ROW("tstr", kTstr, 0, 1, SKU_VALUE, 3, "time as text"),
    ROW("ustr", kUstr, 0, 1, SKU_VALUE, 3, "the last unhandled string"),
    ROW("unix_time", kGpsUnixTime, 0, 1, SKU_VALUE, 10, "GPS time in seconds since 1970"),
    ROW("yr", kYr, 0, 1, SKU_VALUE, 1, "year"),
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};
#undef ROW

// Arguments that may be left out, and what stands for them: led -1 (keeps a value), beep a volume
// of 100 and no modulation, show_help no options, gps.pos the current position.
int System_RequiredArgs(const ScriptKeywordRow* row, bool isSystem) {
  // The group has to be tested along with the number, since the same number names different
  // members: 9 is beep in system but lat_d in gps.
  int token = int(row->token & 0x7F);
  if (isSystem && token == kLed) return 1;
  if (isSystem && token == kBeep) return 2;
  if (isSystem && token == kShowHelp) return 1;
  if (!isSystem && token == kPos) return 0;
  return row->argCount;
}

// `given` is the number of arguments written and `i` the zero-based position of the missing one.
// For beep with two arguments, position 2 yields volume 100 and positions 3 and 4 yield 0.
int32_t System_ArgStandIn(const ScriptKeywordRow* row, bool isSystem, int given, int i) {
  int token = int(row->token & 0x7F);
  if (isSystem && token == kBeep) return i == 2 ? 100 : 0;
  if (isSystem && token == kShowHelp) return 0;
  if (!isSystem && token == kPos) return given == 0 ? int32_t(0x80000000u) : -1;
  return -1;
}

// Returns 0 or an error number. The keyword path must already hold the group at [0] and the member
// at [1]. The call mode tells the use: 0 needs a value, 1 is an assignment, 2 a statement whose
// result is thrown away.
int System_Compile(ParseContext* c, const ScriptKeywordRow* group) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* top = ScriptKwPath[0].row;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  (void)group;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  // Bits 16 and 17 of the usage word give the number of indices the member needs. They are
  // compiled before everything else and so lie deepest on the stack.
  int wanted = int((row->usage >> 16) & 3);
  if (ScriptKwPath[1].indexCount < wanted) return 21;
  if (wanted && ScriptCompileExprList(c, &ScriptKwPath[1])) return c->error;
  if (row->argCount > 0) {
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    int count = 0;
    if (int err = CollectCallArguments(c, 0x11, row->argCount, &count, starts, lines)) return err;
    const char* after = c->cursor;
    bool isSystem = top->token == 0xD7;
    if (count < System_RequiredArgs(row, isSystem)) return 3;
    // Pushing runs from the last parameter to the first, which leaves the first on top. beep(440,
    // 200) pushes 0, 0 and 100 here, then 200 and 440 from the source text.
    for (int i = row->argCount - 1; i >= count; --i) ScriptEmitPushInt(ctx, System_ArgStandIn(row, isSystem, count, i));
    if (count && CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
    // Compiling the arguments moved the cursor back into their text; parsing must resume behind
    // the call.
    c->cursor = after;
  }
  if (mode == 1) {
    if (!(row->usage & SKU_WRITABLE)) return 104;
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    // The assigned value is compiled after any index and ends up above it, so the run-time side
    // pops the value first.
    if (CompileExpr(c, 0)) return c->error;
  }
  // A member without a result cannot stand in an expression, as nothing would be on the stack for
  // the expression to use.
  if (mode == 0 && row->resultCount != 1) return 2;
  ScriptEmitOpcode(ctx, int(top->token));
  ScriptEmitByte(ctx, int(row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  // A statement such as a bare show_help call must drop the pushed result, or each execution would
  // leave one more cell on the stack.
  if (mode == 2 && row->resultCount > 0) ScriptEmitDrop(ctx, row->resultCount);
  return c->error;
}

namespace {

// The single outstanding request; an empty string means none. A second exec before it is taken
// replaces the first.
char pendingExec[256];

// On an empty stack it raises 49 and leaves *v untouched, so a caller has only to return. The
// value is read before the drop, while its cell is still in use.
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

// Must run once at the start of a handler: it moves codePtr past the sub-token byte, which would
// otherwise be executed as the next opcode. Returns -1 with error 102 raised when the code ends
// before the byte.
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

// The request is cleared as it is handed out, so it is seen once. The returned text lives in a
// static buffer and stays valid until the next successful take.
const char* ScriptSysExec_TakePending() {
  static char taken[sizeof pendingExec];
  if (!pendingExec[0]) return nullptr;
  std::memcpy(taken, pendingExec, sizeof taken);
  pendingExec[0] = 0;
  return taken;
}

// Builds the path of a file relative to the folder of the current application, or returns null to
// refuse the name. The result is a static buffer that the next successful call overwrites.
const char* ScriptSysExec_Resolve(const char* name) {
  static char path[sizeof pendingExec];
  if (!name || !name[0] || name[0] == '/' || name[0] == '\\') return nullptr;
  for (const char* p = name; *p; ++p) {
    // The cast keeps bytes above 127 from counting as negative and so as control characters;
    // accented or UTF-8 names therefore pass.
    if (static_cast<unsigned char>(*p) < ' ' || *p == ':' || *p == '\\') return nullptr;
  }
  // No ".." component, no drive prefix: the name stays inside the application's folder.
  for (const char* p = name; *p;) {
    const char* end = std::strchr(p, '/');
    size_t n = end ? size_t(end - p) : std::strlen(p);
    // Only a whole component of two dots is refused, so "a..b" passes while "a/../b" does not. A
    // length of 0 comes from a doubled slash as in "a//b".
    if (n == 0 || (n == 2 && p[0] == '.' && p[1] == '.')) return nullptr;
    p += n + (end ? 1 : 0);
    // A name ending in a slash would name a folder, not a file.
    if (end && !*p) return nullptr;
  }
  const char* current = APPL_GetFileName();
  if (!current || !current[0]) return nullptr;   // no application folder to stay in
  const char* slash = current ? std::strrchr(current, '/') : nullptr;
  int folder = slash ? int(slash - current) : 0;
  // The precision copies just the folder part: with "apps/main" as current file and "sub/next" as
  // name, folder is 4 and the result is "apps/sub/next". Without a slash in the current name, the
  // result is the name alone.
  int written = std::snprintf(path, sizeof path, "%.*s%s%s", folder, slash ? current : "", slash ? "/" : "", name);
  // A path cut to the buffer size could name a different file, so it is refused instead.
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
  // Anything but a string leaves the name empty, which ScriptSysExec_Resolve then refuses.
  char name[256] = "";
  if ((ScriptBaseType(top->value.type) & 0xFF) == ST_STRING) {
    const char* t = ScriptVal_Text(&top->value);
    std::snprintf(name, sizeof name, "%s", t ? t : "");
  }
  ScriptStack_Drop(ctx);
  // Loading another application would lose unsaved edits. This refusal also stops the script
  // itself, unlike a refused path below, which only raises the error.
  if (APPL_Modified()) {
    LogMessage(LOG_WARNING, "File modified but not saved. Refused to call system.exec(\"%s\").", name);
    ctx->running = 0;
    ctx->call.continueFlag = 0;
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
  // The script stops at once; the main task loads the other application.
  ctx->running = 0;
  ctx->call.continueFlag = 0;
}

}  // namespace

namespace {

// The text of the value on top of the stack (empty for anything but a string); the value is dropped.
bool PopText(ScriptContext* ctx, char* out, size_t size, bool requireString = false) {
  // Emptied first, so the caller has a terminated string on every way out; size must be at least
  // 1.
  out[0] = 0;
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 49);
    return false;
  }
  bool isString = (ScriptBaseType(top->value.type) & 0xFF) == ST_STRING;
  if (isString) {
    const char* t = ScriptVal_Text(&top->value);
    std::snprintf(out, size, "%s", t ? t : "");
  }
  ScriptStack_Drop(ctx);
  // Checked after the drop, so the wrong value is already off the stack when 39 is raised. Without
  // requireString a non-string counts as empty text and as success.
  if (requireString && !isString) {
    ScriptRaiseError(ctx, 39);
    return false;
  }
  return true;
}

// A property the simulated terminal has no model of: reads 0, a written value is dropped.
void Unmodelled(ScriptContext* ctx, bool write, bool isFloat, bool indexed) {
  int32_t v = 0;
  // The operands are popped even though they go unused, value before index as System_Compile
  // pushed them; otherwise they would stay on the stack.
  if (write && !PopInt(ctx, &v)) return;
  if (indexed && !PopInt(ctx, &v)) return;
  if (write) return;
  if (isFloat) ScriptStack_PushFloatValue(ctx, 0.0);
  else ScriptStack_PushInt(ctx, 0);
}

// Read-only properties pushed by System_Run; writes to them are dropped without an error.
bool IgnoredWrite(int token) {
  // The cases for these members in System_Run push a value without looking at the write flag. A
  // member handled that way must be listed here if its row is writable, or an assignment would
  // push a result nobody expects.
  switch (token) {
    case kFirmware: case kVersion: case kResources: case kKeyMatrix: case kVsup: case kTemp: case kAmbLight:
    case kEncoderPos: case kEncoderFreq:
      return true;
    default: return false;
  }
}

}  // namespace

// Each case must take exactly the operands System_Compile emitted for it and push one value only
// when read. A case that is done returns; leaving the switch with break means a write to a
// read-only member.
void System_Run(ScriptContext* ctx) {
  bool write = false;
  int token = SubToken(ctx, &write);
  if (token < 0) return;
  int32_t v = 0;
  if (write && IgnoredWrite(token)) {
    // The assigned value still has to come off the stack.
    PopInt(ctx, &v);
    return;
  }
  constexpr double kAdcScale = 0.0009775171;   // 1/1023
  switch (token) {
    case kTimestamp:
    case kTimestampSec:
      if (write) break;
      // Brings the tick count up to date before either form of it is read.
      TIM_UpdateTicks();
      // Only the low 32 bits fit a script int, so the number turns negative after 2^31 ticks of 25
      // us, about 14.9 hours. timestamp_sec uses the 64-bit count: 40000 ticks give 1.0.
      if (token == kTimestamp) ScriptStack_PushInt(ctx, int32_t(TIM_GetTicksLow()));
      else {
        uint64_t t = 0;
        TIM_GetTicks64(&t);
        ScriptStack_PushDouble(ctx, double(t) * 0.000025);
      }
      return;
    case kTiMs:
      if (write) break;
      ScriptStack_PushInt(ctx, int32_t(TIM_GetMs()));
      return;
    case kUnixTime:
      if (write) break;
      // Microseconds become seconds, with the fraction kept in the double.
      ScriptStack_PushDouble(ctx, double(TIM_GetTimeUs(nullptr)) * 1e-6);
      return;
    case kUnixTimeBoot:
      if (write) break;
      ScriptStack_PushInt(ctx, ClockStartSeconds);
      return;
    case kInputs:
      if (write) break;
      ScriptStack_PushInt(ctx, int32_t(HW_DigitalInputs()));
      return;
    case kOutputs:
      if (write) {
        if (PopInt(ctx, &v)) IntpOutputs = uint32_t(v);
      } else {
        ScriptStack_PushInt(ctx, int32_t(IntpOutputs));
      }
      return;
    case kFirmware: ScriptStack_PushInt(ctx, SwId_ArticleNumber() & 0xFFFF); return;
    case kVersion: {
      uint32_t word = 0;
      // Part 0 ends in the highest byte: parts 1, 2, 3, 4 give 0x01020304.
      for (int i = 0; i < 4; ++i) word = word << 8 | uint32_t(SwId_VersionNumber(i) & 0xFF);
      ScriptStack_PushInt(ctx, int32_t(word));
      return;
    }
    case kBeep: {
      int32_t a[5];   // frequency on top, then time, volume, frequency and amplitude modulation
      // A failed pop has already raised its error, so no tone is played from incomplete arguments.
      for (int i = 0; i < 5; ++i)
        if (!PopInt(ctx, &a[i])) return;
      TONE_Play(a[0], a[1], a[2], a[3], a[4]);
      return;
    }
    case kPlayNotes: {
      char melody[TONE_MELODY_MAX + 1];
      if (PopText(ctx, melody, sizeof melody)) TONE_PlayMelody(melody);
      return;
    }
    case kAudioVol: case kClickVol: case kB2sVol: case kBacklight: case kBacklightLow: case kBlTimeout:
    case kSerialNr: case kAudioPtt: case kKeybdLight: case kCounterMode: case kCounterGate:
      Unmodelled(ctx, write, false, false);
      return;
    case kCounterFreq: Unmodelled(ctx, write, true, true); return;
    case kCounterValue: Unmodelled(ctx, write, false, true); return;
    case kVcap: Unmodelled(ctx, write, true, false); return;
    case kKeyMatrix: ScriptStack_PushInt(ctx, int32_t(ReadKeyMatrix())); return;
    case kLed: {
      int32_t a[5];   // index, pattern, red, green, blue (the index on top)
      for (int i = 0; i < 5; ++i)
        if (!PopInt(ctx, &a[i])) return;
      // Tested only after all five values are popped, so an index outside 0..15 is ignored without
      // upsetting the stack.
      if (a[0] < 0 || a[0] > 15) return;
      IntpLed& led = IntpLeds[a[0]];
      // Negative values keep what is there: led(2, -1, 255, 0, -1) sets red to 255 and green to 0
      // and leaves pattern and blue. Of other values only the low eight bits are stored.
      if (a[1] >= 0) led.pattern = uint8_t(a[1]);
      if (a[2] >= 0) led.red = uint8_t(a[2]);
      if (a[3] >= 0) led.green = uint8_t(a[3]);
      if (a[4] >= 0) led.blue = uint8_t(a[4]);
      return;
    }
    case kResources: ScriptStack_PushInt(ctx, ScriptFreeMemoryPercent(ctx)); return;
    case kNv: {
      int32_t value = 0, index = 0;
      if (write && !PopInt(ctx, &value)) return;
      if (!PopInt(ctx, &index)) return;
      // Both operands are already popped here, so error 17 leaves neither of them behind.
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
      // The save the main task makes when the hold-off has run out, made at once.
      if (APPL_NvChanged() && APPL_NvSaveHoldOff() == 0) {
        APPL_NvChanged() = 0;
        APPL_NvSaveHoldOff() = 100;
      }
      return;
    case kShutdown:
      // The application stops here: its OnSystemShutdown has run, and not one more instruction does.
      StopApplication(0x20000);
      ctx->running = 0;
      ctx->call.continueFlag = 0;
      return;
    case kFeedWatchdog: {
      if (!PopInt(ctx, &v)) return;
      // 64-bit arithmetic, clamped: a large time no longer wraps the deadline into the past.
      int64_t ticks = (int64_t(v) * 40000 + 999) / 1000;
      // A negative time counts as 0, which puts the deadline at the present moment.
      if (ticks < 0) ticks = 0;
      if (ticks > INT32_MAX) ticks = INT32_MAX;
      // The limit counts from now and replaces the old deadline, so a small value can also shorten
      // it. 500 ms gives 20000 ticks of 25 us.
      ctx->call.handlerDeadline = ScriptNow() + uint32_t(ticks);
      return;
    }
    case kAnalogIn: {
      if (!PopInt(ctx, &v)) return;
      // Script channels 0..3 are hardware channels 1..4. Another index reads 0.0 without an error,
      // and a raw 1023 reads as about 1.0.
      ScriptStack_PushFloatValue(ctx, v >= 0 && v <= 3 ? HW_AnalogIn(v + 1) * kAdcScale : 0.0);
      return;
    }
    // The stored figure is in tenths: 124 reads as 12.4 volts. The temperature below is scaled the
    // same way.
    case kVsup: ScriptStack_PushFloatValue(ctx, Housekeeping.supplyVoltage * 0.1); return;
    case kTemp: ScriptStack_PushFloatValue(ctx, Housekeeping.boardTemperature * 0.1); return;
    case kAmbLight: ScriptStack_PushFloatValue(ctx, Housekeeping.ambientLight * kAdcScale); return;
    case kReboot: SystemReboot(); return;
    case kExec:
      if (write) break;
      Exec(ctx);
      return;
    case kEncoderPos: ScriptStack_PushInt(ctx, KBD_GetEncoderPosition()); return;
    case kEncoderFreq: ScriptStack_PushInt(ctx, 0); return;   // the emulator's encoder has no speed
    case kShowHelp: {
      char file[256];
      if (!PopText(ctx, file, sizeof file, true)) return;
      // Not used further, but it must be popped because the compiler pushes it even when the
      // script leaves it out.
      PopInt(ctx, &v);   // the options
      bool named = file[0] && file[0] != '#';
      ScriptStack_PushInt(ctx, HelpWnd_ShowPage(named ? -1 : 50, file));
      return;
    }
    case kTest:
      if (!PopInt(ctx, &v)) return;
      // Only 1 has an effect, a pause of one second; other numbers are accepted and ignored.
      if (v == 1) SIM_SleepMs(1000);
      return;
    default: ScriptRaiseError(ctx, 103); return;
  }
  // Reached only through the breaks above. System_Compile already refuses these assignments with
  // 104, so this catches a write flag that is present in the code all the same.
  ScriptRaiseError(ctx, 91);
}

// Writes are handled completely in the first switch and reads in the second, so no read case has
// to look at the flag. Reads take their data from GPS_Pos and Gps; only pos has operands to pop.
void Gps_Run(ScriptContext* ctx) {
  bool write = false;
  int token = SubToken(ctx, &write);
  if (token < 0) return;
  const GPS_Position& p = GPS_Pos;
  // Baud rate and configuration changes reach the receiver only in run modes 1 and 2 and not
  // during offline rendering. The operand is popped in any case, which keeps the stack level the
  // same.
  bool live = (RunMode == 1 || RunMode == 2) && !OfflineRendering;
  if (write) {
    int32_t v = 0;
    char text[GPS_LINE_SIZE * 2];
    switch (token) {
      case kBaud:
        if (!PopInt(ctx, &v)) return;
        if (live) {
          if (v > 0) Gps.baud = uint32_t(v);
          // The rate asked for stays in Gps.baud even when the port refuses it; the script gets a
          // log line, not an error.
          if (!SER_SetBaudrate(v)) LogMessage(LOG_INFO, "gps.baud: Couldn't set %ld bits/sec", long(v));
        }
        return;
      case kCfg:
        if (!PopInt(ctx, &v)) return;
        if (live && v >= 0) GPS_Configure(v);
        return;
      case kProt:
        if (!PopText(ctx, text, sizeof text)) return;
        if (!OfflineRendering) {
          // The name is compared without regard to case against protocols 0 and 1; an unknown name
          // leaves the setting as it is.
          for (int n = 0; n <= 1; ++n)
            if (strcasecmp(text, GPS_ProtocolName(n)) == 0) Gps.protocol = uint8_t(n);
        }
        return;
      case kTx: {
        if (!PopText(ctx, text, sizeof text)) return;
        if (OfflineRendering) return;
        // The copy kept for reading back is cut to fit Gps.txText, while the transmission below
        // sends the text at its full popped length.
        size_t kept = std::strlen(text) < sizeof Gps.txText - 1 ? std::strlen(text) : sizeof Gps.txText - 1;
        std::memcpy(Gps.txText, text, kept);
        Gps.txText[kept] = 0;
        GPS_Transmit(reinterpret_cast<const uint8_t*>(text), int(std::strlen(text)));
        return;
      }
      default:
        // The value is dropped before 91 is raised, so a refused write does not leave it on the
        // stack.
        ScriptStack_Drop(ctx);
        ScriptRaiseError(ctx, 91);
        return;
    }
  }
  char text[48];
  switch (token) {
    case kBaud: ScriptStack_PushInt(ctx, SER_GetBaudrate()); return;
    case kCfg: ScriptStack_PushInt(ctx, Gps.cfgSelector); return;
    case kCfs: ScriptStack_PushInt(ctx, Gps.cfgState); return;
    case kDa: ScriptStack_PushInt(ctx, p.day); return;
    case kMo: ScriptStack_PushInt(ctx, p.month); return;
    // Years are stored as an offset from 2000, so 24 reads as 2024; 0 stays 0 and shows that no
    // year is known.
    case kYr: ScriptStack_PushInt(ctx, p.year ? p.year + 2000 : 0); return;
    case kHr: ScriptStack_PushInt(ctx, p.hour); return;
    case kMi: ScriptStack_PushInt(ctx, p.minute); return;
    case kSe: ScriptStack_PushInt(ctx, p.second); return;
    // Second 7 with 25 hundredths reads as 7.25.
    case kSec: ScriptStack_PushFloatValue(ctx, p.second + p.hundredths * 0.01); return;
    case kDstr:
      // The remainders hold month and day to two digits. Without a valid date the placeholder has
      // the same ten characters, so a display field keeps its width.
      if (p.dateValid) std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.year + 2000, p.month % 100, p.day % 100);
      else std::snprintf(text, sizeof text, "YYYY-MM-DD");
      ScriptStack_PushString(ctx, text, 0);
      return;
    case kHasl: ScriptStack_PushFloatValue(ctx, p.altitude); return;
    case kHdop: ScriptStack_PushFloatValue(ctx, p.hdop); return;
    case kSpeed: ScriptStack_PushFloatValue(ctx, p.speed); return;
    // The factor is 1/360000, since a degree has 3600 arc seconds of 100 units each: 18000000
    // reads as 50.0 degrees.
    case kLatD: ScriptStack_PushDouble(ctx, p.latitude * 2.777777777777778e-6); return;
    case kLonD: ScriptStack_PushDouble(ctx, p.longitude * 2.777777777777778e-6); return;
    case kLat: ScriptStack_PushInt(ctx, p.latitude); return;
    case kLon: ScriptStack_PushInt(ctx, p.longitude); return;
    case kMjd: ScriptStack_PushInt(ctx, GPS_DateMJD(p)); return;
    case kNsat: ScriptStack_PushInt(ctx, p.satellites); return;
    case kProt: ScriptStack_PushString(ctx, GPS_ProtocolName(Gps.protocol), 0); return;
    case kPos: {
      int32_t lat = 0, lon = 0;   // the latitude on top; 0x80000000 stands for the current value
      if (!PopInt(ctx, &lat) || !PopInt(ctx, &lon)) return;
      // The marker cannot clash with a real coordinate, because 180 degrees is only 64800000 in
      // these units. Each coordinate is replaced on its own.
      if (lat == int32_t(0x80000000u)) lat = p.latitude;
      if (lon == int32_t(0x80000000u)) lon = p.longitude;
      char pos[40];
      GPS_FormatPosition(pos, lat, lon);
      ScriptStack_PushString(ctx, pos, 0);
      return;
    }
    case kRstr: ScriptStack_PushString(ctx, Gps.sentence, 0); return;
    case kRbuf: ScriptStack_PushString(ctx, Gps.protocol == 1 ? Gps.line : Gps.sentence, 0); return;
    case kRbcnt:
      // Must choose the same buffer as rbuf above, or the count would not match the text the
      // script reads.
      ScriptStack_PushInt(ctx, Gps.protocol == 1 ? Gps.lineLength : int32_t(std::strlen(Gps.sentence)));
      return;
    case kTx: ScriptStack_PushString(ctx, Gps.txText, 0); return;
    case kTime: ScriptStack_PushFloatValue(ctx, GPS_TimeOfDay(p)); return;
    case kTstr: {
      char t[9];
      GPS_TimeText(p, t);
      ScriptStack_PushString(ctx, t, 0);
      return;
    }
    case kUstr: ScriptStack_PushString(ctx, Gps.unknown, 0); return;
    case kGpsUnixTime: ScriptStack_PushDouble(ctx, GPS_UnixTime(p)); return;
    default: ScriptRaiseError(ctx, 103); return;
  }
}
