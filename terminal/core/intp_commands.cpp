/*
 * Runs the command lines of the display language. INTP_ExecCommands walks the text at IntpCursor
 * command by command and Dispatch picks a handler from the leading letters. What no command
 * handler takes is tried as an assignment to a display variable, then to a script global. Handlers
 * share the cursor and leave it behind what they consumed; their Outcome decides whether the line
 * goes on, ends, or the next interpretation is tried. A dry run still parses arguments to find the
 * next command, while the handlers hold back their effects. With INTP_INPUT_VALUE set,
 * IntpInputValue must be filled before the call, because it stands in for a missing "= expr".
 */
#include "terminal/core/intp_commands.h"

#include <cstdio>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_command_parts.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/tone.h"
#include "terminal/display/diagram.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"
#include "terminal/display/line_focus.h"
#include "terminal/display/page_state.h"
#include "terminal/can/can_rx_monitors.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/sim_language.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/device_io.h"
#include "terminal/system/sys_components.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/script/builtin_names.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_can_text.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_display_link.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/core/charset.h"
#include "terminal/script/display_vars.h"
#include "terminal/system/audio_commands.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_lcd.h"

// Points into the text being run, not at a copy, so it is good only while that text lives. Error
// messages quote from here to the end of the text.
const char* IntpCommandStart;
// Distance of the current command from the start of its line: in "cls; led(1)" the led command has
// offset 5.
int32_t IntpCommandOffset;
int32_t IntpDrewFlag;
int32_t IntpCurrentCallerKind;
uint32_t IntpOutputs;
// The led command reaches entries 0 to 15 only; entry 16 gets its own default in
// INTP_ResetCommandState.
IntpLed IntpLeds[17];
// -1 means no key is pending; the "bk" command sets it.
int32_t IntpPendingButtonKey = -1;
int32_t IntpGestureCode;
uint8_t IntpLevelByte = 127;   // the backlight's level at start
int32_t IntpInverseScreen;
int32_t IntpKeyClick;
// 0 for none, otherwise a tenth of the value assigned to "keyrepeat", kept within 1 to 255.
int32_t IntpKeyRepeat;
int32_t IntpContrast;
int32_t IntpResetPending;
int32_t IntpPeakHoldTime = 20;

using namespace intp;

namespace intp {
// Offline rendering counts as a dry run even when the caller did not ask for one. Handlers that
// test INTP_CHECK_ONLY directly, such as KeySimulation and the page calls, therefore still act
// while OfflineRendering is set.
bool DryRun(int options) { return OfflineRendering || (options & INTP_CHECK_ONLY); }

// Nothing but the command's end stands where a value is due.
bool ValueMissing() {
  // INTP_SkipSpaces returns the character the cursor now stands on without consuming it, so
  // IntpCursor[1] below is the one behind it.
  char c = INTP_SkipSpaces();
  // The unsigned cast keeps characters above 127 from turning negative and passing for control
  // characters. A single '/' does not count as the end; only "//" does.
  return static_cast<uint8_t>(c) < ' ' || c == ';' || c == ':' || c == ')' || c == ',' ||
         (c == '/' && IntpCursor[1] == '/');
}

// Moves the cursor to the end of the command: the next ':' or ';' outside quotes and parentheses, or
// the end of the text.
void SkipRestOfCommand() {
  // In "f(1:2):cls" the first colon is met at depth 1 and passed over, the second at depth 0,
  // where the scan stops. The separator itself is left for the command loop.
  int depth = 0;
  bool quoted = false;
  for (char c; (c = *IntpCursor) != 0 && static_cast<uint8_t>(c) >= ' '; ++IntpCursor) {
    // Brackets and separators inside quotes are not counted. A closing bracket without an opening
    // one leaves the depth at 0, since a negative depth would hide the next separator.
    if (c == '"') quoted = !quoted;
    else if (quoted) continue;
    else if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    else if ((c == ':' || c == ';') && depth == 0) break;
  }
}

// A command whose value is missing does nothing and says so (not while the tool renders pages).
Outcome MissingArgument() {
  // The code is recorded during offline rendering too; only the message is held back. Ending the
  // line keeps the leftover text from being read as commands.
  INTP_SetError(kErrMissingArgument);
  if (!OfflineRendering) INTP_ReportError(63, "%s near \"%s\" .", INTP_ErrorText(kErrMissingArgument), IntpCommandStart);
  return kEndLine;
}
bool Running() { return RunMode == 1; }

// Takes as many letters as match and stops at the first that differs, so with "d" as the rest both
// "le(" and "led(" leave the cursor on the parenthesis. The result is true even when nothing
// matched.
bool AcceptWord(const char* rest) {
  // the letters after the two that name a command may be written or left out, one by one
  while (*rest && *IntpCursor == *rest) {
    ++IntpCursor;
    ++rest;
  }
  return true;
}

// An argument list can only be cut short at its end: where one comma is missing, the calls for the
// later arguments find none either and give their fallbacks.
int32_t ArgOr(int32_t fallback) {
  if (!INTP_SkipComma()) return fallback;
  return CalcSum(0);
}

void Drew() {
  IntpDrewFlag = 1;
  APPL_ExtendChangedArea();
}

// After a component handler ran as a command: a component it could not execute (an error it
// recorded, or no value) ends the line and is told once; the handler stopped where it could not go
// on, which is no command of its own. A dry run only steps over the component.
Outcome ComponentDone(int errorBefore, int options) {
  if (DryRun(options)) return kHandled;
  // Two signs of failure: an error code that was not there before the handler ran, or result type
  // 15. If an earlier command of the line had already recorded an error, a new one cannot be told
  // from it, and only the type counts.
  bool failed = (!errorBefore && IntpErrorCode) || (static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK) == 15;
  // A value assigned to a component that only reads is left standing.
  if (!failed && INTP_SkipSpaces() == '=' && IntpCursor[1] != '=') {
    failed = true;
    if (!IntpErrorCode) INTP_SetError(kErrReadOnly);
  }
  if (!failed) return kHandled;
  // Reached without a code when the handler gave type 15 and recorded nothing; the message below
  // needs a code to have a text.
  if (!IntpErrorCode) INTP_SetError(kErrUnknownComponent);
  INTP_ReportError(63, "%s near \"%s\" .", INTP_ErrorText(IntpErrorCode), IntpCommandStart);
  return kEndLine;
}

// How a dry run steps over a component command: the handler executes without side effects, reads
// the component and skips an assignment, or the component's text is skipped unread.
enum DryComponent { kDryPure, kDryRead, kDrySkip };

// The component commands: the handler (called with the cursor behind the prefix) executes the
// component.
Outcome Component(int32_t (*handler)(int), int prefix, int options, DryComponent dry) {
  IntpCursor += prefix;
  int errorBefore = IntpErrorCode;
  // Starts from a valid type, so that a 15 left behind by an earlier expression is not taken by
  // ComponentDone for a failure of this component.
  IntpResultType = 1;
  if (!DryRun(options)) {
    handler(0x40);
  } else if (dry == kDryPure) {
    // The flag is put back to its former value instead of 0, because this component may itself run
    // inside an evaluation that already forbids side effects.
    int saved = IntpNoSideEffects;
    IntpNoSideEffects = 1;
    handler(0x40);
    IntpNoSideEffects = saved;
  } else if (dry == kDryRead) {
    // Called with 0 the handler only reads, so an assignment behind the component is still unread.
    // It is evaluated and dropped here to bring the cursor to the command's end.
    handler(0);
    if (INTP_SkipAssign()) CalcSum(0);
  } else {
    CalcSkipComponent(0);
    if (INTP_SkipAssign()) CalcSum(0);
  }
  return ComponentDone(errorBefore, options);
}

// Reads a name, an optional two-letter component such as ".xy", and then takes the value from "=
// expr" or, failing that, from IntpInputValue. Where it gives up, kNotHandled lets Assignment try
// the script globals with the same text.
Outcome DisplayVariable(int options) {
  if (DryRun(options)) return kNotHandled;
  // Variables are written only in run modes 1 and 2 or for log source 3, and not at all for log
  // source 2. The refusal is quiet: INTP_ExecCommands finds that the variable exists and ends the
  // line without a message.
  if (!(RunMode == 1 || RunMode == 2 || LogSourceId == 3) || LogSourceId == 2) return kNotHandled;
  char name[MAX_VAR_NAME_LENGTH + 1];
  const char* start = IntpCursor;
  if (!INTP_ReadNameOrString(name, MAX_VAR_NAME_LENGTH)) return kNotHandled;
  uint16_t component = 0;
  // Exactly two lower-case letters behind the dot are taken; with anything else the dot stays
  // unread and the component remains 0.
  if (IntpCursor[0] == '.' && IntpCursor[1] >= 'a' && IntpCursor[1] <= 'z' && IntpCursor[2] >= 'a' && IntpCursor[2] <= 'z') {
    component = VarComp(IntpCursor[1], IntpCursor[2]);
    IntpCursor += 3;
  }
  int n = VAR_FindByName(name);
  // Only numbers 0 to 254 are usable variables. The cursor goes back so that the next
  // interpretation reads the name again.
  if (n < 0 || n > 254) {
    IntpCursor = start;
    return kNotHandled;
  }
  VarVals* v = VAR_GetVals(n);
  v->flags |= 0x01;
  INTP_SkipSpaces();
  int type;
  const char* text = nullptr;
  double d;
  int32_t i;
  if (INTP_SkipAssign()) {
    i = CalcSum(0);
    // The masked type tells which result is valid: 3 means CalcSumText, 15 means that the
    // expression failed. The integer and the double are fetched in either case.
    type = static_cast<int>(CalcSumType & INTP_TYPE_MASK);
    d = CalcSumDouble;
    if (type == 3) text = CalcSumText;
    if (type == 15) SkipRestOfCommand();   // what the failed expression left is no command of its own
  } else if (options & INTP_INPUT_VALUE) {
    type = IntpInputValue.type;
    i = IntpInputValue.i;
    // INTP_NO_DOUBLE marks an input value that came as an integer only; the integer then serves as
    // the double too.
    d = IntpInputValue.d == INTP_NO_DOUBLE ? static_cast<double>(i) : IntpInputValue.d;
    text = IntpInputValue.text;
  } else {
    IntpCursor = start;
    return kNotHandled;
  }
  // For log source 17 the expression has been evaluated and the cursor moved on, but the variable
  // is not stored and no line is marked for redrawing. The command still counts as handled.
  if (LogSourceId != 17) {
    AssignVarComponent(n, component, type, text, d, i);
    MarkVariableLinesForRedraw(n);
  }
  return kHandled;
}

// A plain global variable of the compiled script by name; -1 when there is none.
int FindScriptGlobal(const char* name) {
  ScriptContext* ctx = Script_Context();
  // Without a compiled script there are no globals to search, and an empty name is refused before
  // it is compared with any slot.
  if (!ctx || !ctx->compiled || !name[0]) return -1;
  for (int i = 0; i < static_cast<int>(SCRIPT_GLOBAL_SLOTS); ++i) {
    const ScriptGlobalSlot* g = Script_GlobalSlot(i);
    // Only slots of kind 1 qualify, and the first match wins. The comparison never looks at more
    // characters than the slot's name field holds.
    if (g && g->kind == 1 && std::strncmp(g->name, name, sizeof g->name) == 0) return i;
  }
  return -1;
}

// A script variable as the target of an input value (step after the display variables).
Outcome ScriptVariable(int options) {
  const char* start = IntpCursor;
  char name[MAX_VAR_NAME_LENGTH + 1];
  if (!INTP_ReadNameOrString(name, MAX_VAR_NAME_LENGTH)) return kNotHandled;
  int slot = FindScriptGlobal(name);
  // This path serves input values only. A plain "name = expr" naming a script global is not stored
  // here; that form needs the "script." prefix, which ScriptLink handles.
  if (slot < 0 || !(options & INTP_INPUT_VALUE)) {
    IntpCursor = start;
    return kNotHandled;
  }
  if (!DryRun(options)) INTP_AssignScriptVariable(slot);
  return kHandled;
}

// Display variables come first, so a name that exists both there and in the script means the
// display variable. The cursor is set back before each attempt.
Outcome Assignment(int options, bool atSign) {
  const char* start = IntpCursor;
  Outcome o = DisplayVariable(options);
  if (o != kNotHandled) return o;
  IntpCursor = start;
  o = ScriptVariable(options);
  if (o != kNotHandled) return o;
  IntpCursor = start;
  // The '@' says that a variable was meant, so failure is reported here by name. Without it the
  // caller decides whether the text is an unknown command.
  if (atSign && !DryRun(options)) {
    char name[MAX_VAR_NAME_LENGTH + 1];
    INTP_ReadNameOrString(name, MAX_VAR_NAME_LENGTH);
    INTP_ReportError(63, "Cannot assign a value to \"%s\".", name);
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  return kNotHandled;
}

// A bare "nv" without brackets means nv[0].
Outcome Nv(int options) {
  int32_t index = 0;
  if (INTP_AcceptChar('[')) {
    index = CalcSum(0);
    INTP_AcceptChar(']');
  }
  INTP_SkipSpaces();
  if (!INTP_SkipAssign()) {
    INTP_ReportError(63, "Expect assignment near \"%s\" .", IntpCommandStart);
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  // Evaluated before the index is checked, so the whole assignment is consumed even when the index
  // turns out to be illegal.
  int32_t value = CalcSum(0);
  if (index < 0 || index > 31) {
    INTP_ReportError(63, "Illegal array index: nv[%d].", index);
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  if (LogSourceId == 6 || (options & INTP_CHECK_ONLY)) return kHandled;
  // The application's non-volatile values: what nv[i] reads and what the application file keeps.
  int32_t& nv = APPL_UserSettings().nv[index];
  // Only a real change raises the flag. A page line that executes nv[3]=7 on every update marks
  // the values as changed the first time and not again.
  if (nv != value) {
    nv = value;
    APPL_NvChanged() = 1;
  }
  return kHandled;
}

// Missing colour parts copy the one before them: led(3,255,100) gives red, green and blue 100
// each, while led(3) gives pattern 255 and 127 for all three.
Outcome Led(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  int32_t index = CalcSum(0);
  int32_t pattern = ArgOr(255);
  int32_t red = ArgOr(127);
  int32_t green = ArgOr(red);
  int32_t blue = ArgOr(green);
  INTP_SkipRightParen();
  // An index outside 0 to 15 is ignored without an error. The test stands behind the arguments
  // because the cursor has to pass them in any case.
  if (index < 0 || index > 15 || DryRun(options)) return kHandled;
  // Each value keeps only its low 8 bits: 256 is stored as 0, not as 255.
  IntpLeds[index] = {static_cast<uint8_t>(pattern), static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                     static_cast<uint8_t>(blue)};
  return kHandled;
}

// The timer number is a single digit, and whatever follows it is the value: in "ts0200" timer 0 is
// started with 200.
Outcome Timer(bool start) {
  if (!INTP_IsDigit(*IntpCursor)) return kNotHandled;
  int t = *IntpCursor++ - '0';
  if (!start) {
    // 0xFFFF is the mark of a stopped timer, the same value that INTP_ResetCommandState writes.
    ProtState.userTimers[t] = 0xFFFF;
    return kHandled;
  }
  int32_t v = CalcSum(0);
  // Clamped to 0..0xFFFE so that no start value looks like the stopped mark: 70000 becomes 65534
  // and -5 becomes 0.
  ProtState.userTimers[t] = static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFE ? 0xFFFE : v));
  return kHandled;
}

// Takes out(mask), out(bit, value) and outN with a value. Bits count from 0 inside the parentheses
// but from 1 in outN, so out1=1 and out(0,1) switch the same output.
Outcome Output(int options) {
  if (INTP_SkipLeftParen()) {
    int32_t a = CalcSum(0);
    if (INTP_SkipComma()) {
      int32_t b = CalcSum(0);
      INTP_SkipRightParen();
      if (!DryRun(options)) INTP_SetOutputBit(a, b != 0);
    } else {
      INTP_SkipRightParen();
      if (!DryRun(options)) INTP_SetOutputs(static_cast<uint32_t>(a));
    }
    return kHandled;
  }
  // Numbering starts at 1, so a leading 0 is no output. Such text goes back to be tried as a
  // variable.
  if (*IntpCursor < '1' || *IntpCursor > '9') return kNotHandled;
  int32_t n = static_cast<int32_t>(INTP_ReadDigitsAt(&IntpCursor));
  int32_t value;
  INTP_SkipSpaces();
  if (INTP_SkipLeftParen()) {
    value = CalcSum(0);
    INTP_SkipRightParen();
  } else if (INTP_SkipAssign()) {
    value = CalcSum(0);
  } else if (options & INTP_INPUT_VALUE) {
    value = IntpInputValue.i;
  } else {
    return kNotHandled;
  }
  // out32 is the last that has a bit; a higher number is parsed and has no effect.
  if (!DryRun(options) && n - 1 < 32) INTP_SetOutputBit(n - 1, value != 0);
  return kHandled;
}

Outcome Beep(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  int32_t freq = CalcSum(0);
  bool hasTime = false;
  int32_t time = 0, volume = 100, fmod = 0, amod = 0;
  if (INTP_SkipComma()) {
    hasTime = true;
    time = CalcSum(0);
    volume = ArgOr(100);
    fmod = ArgOr(0);
    amod = ArgOr(0);
  }
  INTP_SkipRightParen();
  // A terminal that is not running, or a dry run, still makes the call to TONE_Play but with
  // volume 0.
  if (!Running() || DryRun(options)) volume = 0;
  if (!hasTime) {
    // Time 0 stands for a beep given without a duration. Frequency 0 also forces the volume to 0,
    // so beep(0) is silent.
    TONE_Play(freq, 0, freq == 0 ? 0 : volume, 0, 0);
  } else {
    // A given time is raised to at least 1, because 0 is what the form without a duration passes.
    // fmod is scaled to a tenth, 50 giving 5, with a 64-bit product since fmod * 10 could overflow
    // 32 bits.
    TONE_Play(freq, time < 1 ? 1 : time, volume, static_cast<int>(static_cast<int64_t>(fmod) * 10 / 100), amod);
  }
  return kHandled;
}

Outcome Play(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  // 80 characters and the terminator.
  char notes[81];
  INTP_ReadNameOrString(notes, 80);
  INTP_SkipRightParen();
  if (!Running() || DryRun(options)) TONE_PlayMelody(nullptr);
  else TONE_PlayMelody(notes);
  return kHandled;
}

Outcome KeySimulation(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  // A copy of the cursor looks ahead for the quote, so the real one still stands before the
  // argument for whichever reader is chosen.
  const char* p = IntpCursor;
  INTP_SkipSpacesAt(&p);
  char text[256];
  int isText = *p == '"';
  int32_t key = 0;
  if (isText) INTP_ReadNameOrString(text, 255);
  else key = CalcSum(options);
  INTP_SkipRightParen();
  if (options & INTP_CHECK_ONLY) return kHandled;
  if (isText) {
    // The cast hands characters above 127 over as 128 to 255 instead of negative numbers.
    for (const char* c = text; *c; ++c) INTP_HandleKey(static_cast<uint8_t>(*c));
  } else {
    // Only the low byte is a key code: 321 arrives as 65.
    INTP_HandleKey(key & 0xFF);
  }
  return kHandled;
}

// Callers that must adjust the value first pass a local variable and options 0, then test DryRun
// with their own options before they act on it. In offline rendering the local keeps its initial
// value, so that test must not be left out.
Outcome ValueCommand(int32_t* target, int options) {
  INTP_SkipSpaces();
  if (!INTP_SkipAssign()) {
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  // Tested before CalcSum so that "contrast=" leaves the old value standing and is reported as a
  // missing argument.
  if (ValueMissing()) return MissingArgument();
  int32_t v = CalcSum(0);
  if (target && !DryRun(options)) *target = v;
  return kHandled;
}

Outcome ArrayAssignment(int options) {
  FloatArrayAccess a;
  FloatArrayAccess_Init(&a, &DisplayArray);
  int shape = FloatArrayAccess_ParseIndices(&a, 0);
  INTP_SkipSpaces();
  if (INTP_SkipAssign()) {
    // FloatArrayAccess_AssignFromText reads the right side itself, so a dry run has to evaluate
    // and drop the expression to move the cursor past it.
    if (DryRun(options)) {
      CalcSum(0);
      return kHandled;
    }
    FloatArrayAccess_AssignFromText(&a);
    return kHandled;
  }
  // An input value is a single number, so it is stored only when the index parser returned shape
  // 3; other shapes end as a syntax error.
  if ((options & INTP_INPUT_VALUE) && shape == 3) {
    if (!DryRun(options)) {
      double d = IntpInputValue.d == INTP_NO_DOUBLE ? static_cast<double>(IntpInputValue.i) : IntpInputValue.d;
      FloatArrayAccess_Set(&a, static_cast<float>(d));
    }
    return kHandled;
  }
  INTP_SetError(kErrSyntax);
  return kEndLine;
}

Outcome Dimension(int options) {
  INTP_SkipSpaces();
  if (std::strncmp(IntpCursor, "arr", 3) != 0) {
    INTP_ReportError(63, "Missing array name in \"dim\"-command.");
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  IntpCursor += 3;
  FloatArrayAccess a;
  FloatArrayAccess_Init(&a, &DisplayArray);
  int shape = FloatArrayAccess_ParseIndices(&a, 1);
  if (shape < 0) {
    if (LogSourceId != 2) INTP_ReportError(63, "Illegal \"dim\"- syntax.");
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  if (DryRun(options)) return kHandled;
  // The parser gives the last index of each dimension, one less than its size: a.last[0] = 9 makes
  // 10 rows.
  int rows = a.last[0] + 1, columns = a.last[1] + 1, components = a.last[2] + 1;
  // An array that already has this size is not initialised again, so a "dim" that is executed
  // repeatedly leaves it as it is.
  if (rows == DisplayArray.dim[0] && columns == DisplayArray.dim[1] && components == DisplayArray.dim[2]) return kHandled;
  FloatArray_Init(&DisplayArray, rows, columns, components);
  return kHandled;
}

// "kl600" sets both the running countdown and the value it is reloaded with; "kl600t" sets the
// countdown alone. The value is held within 0 to 43200, which fits the 16-bit fields.
Outcome KeyboardSeconds() {
  int32_t v = CalcSum(0);
  if (v < 0) v = 0;
  if (v > 43200) v = 43200;
  bool onlyCountdown = *IntpCursor == 't';
  if (onlyCountdown) ++IntpCursor;
  KBD_SecondsCountdown = static_cast<uint16_t>(v);
  if (!onlyCountdown) KBD.secondsReload = static_cast<uint16_t>(v);
  return kHandled;
}

Outcome Rotary(int options) {
  if (!INTP_AcceptChar('.')) return kNotHandled;
  char which = *IntpCursor;
  if (which != 'f' && which != 'p') {
    // At the end of the text the character is 0; a space takes its place so that %c does not put a
    // terminator into the message.
    INTP_ReportError(63, "Cannot assign \"rot.%c\"-component .", which ? which : ' ');
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  ++IntpCursor;
  INTP_SkipSpaces();
  if (!INTP_SkipAssign()) {
    INTP_ReportError(63, "Expect assignment to rot.%c near \"%s\" .", which, IntpCommandStart);
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  int32_t v = CalcSum(0);
  // With the encoder at 40, rot.p=100 stores the offset 60, and 40 + 60 reads back as 100. Unlike
  // the mode below, the offset can also be set while the terminal is not running.
  if (which == 'p') {
    // rot.p reads the position plus this offset, so the assigned value is what it reads next.
    if (!DryRun(options)) RotaryRefs.offset = v - KBD_GetEncoderPosition();
    return kHandled;
  }
  if (DryRun(options) || !Running() || LogSourceId == 17) return kHandled;
  if (which == 'f') {
    // The language numbers the modes differently from the keyboard driver: 1 and 2 change places,
    // 0 and 3 stay. Values outside 0 to 3 are ignored, which also keeps the table index in range.
    static const int kModes[4] = {0, 2, 1, 3};
    if (v >= 0 && v <= 3) KBD_SetEncoderMode(kModes[v]);
  }
  return kHandled;
}

// The channel may be written as "pdo[2].", "pdo2." or left out, which means channel 0.
Outcome Pdo(int options) {
  int32_t n = 0;
  if (INTP_AcceptChar('[')) {
    n = CalcSum(0);
    INTP_AcceptChar(']');
  } else if (INTP_IsDigit(*IntpCursor)) {
    n = *IntpCursor++ - '0';
  }
  bool valid = n >= 0 && n < 4 && n < TerminalConstants.max_pdo_channels;
  // An illegal channel is reported at once, but parsing goes on to the component. From here on
  // each access is guarded by valid or by def, and the command ends the line instead of returning
  // kHandled.
  if (!valid) {
    INTP_ReportError(63, "Illegal PDO-Number (%ld) near \"%s\".", static_cast<long>(n), IntpCommandStart);
    INTP_SetError(kErrSyntax);
  }
  if (!INTP_AcceptChar('.')) {
    INTP_ReportError(63, "PDO-component missing near \"%s\".", IntpCommandStart);
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  EEP_PdoChnl* def = valid ? APPL_GetPdoChannel(n) : nullptr;
  if (INTP_AcceptText("cyc")) {
    INTP_SkipSpaces();
    if (!INTP_SkipAssign()) return kEndLine;
    int32_t v = CalcSum(0);
    // Held within 16 bits: -1 becomes 0 and 70000 becomes 65535.
    if (def && !DryRun(options)) def->cy = static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
    return valid ? kHandled : kEndLine;
  }
  if (INTP_AcceptText("dat")) {
    int32_t i = 0;
    if (INTP_AcceptChar('[')) {
      i = CalcSum(0);
      INTP_AcceptChar(']');
    }
    INTP_SkipSpaces();
    if (!INTP_SkipAssign()) {
      INTP_ReportError(63, "Expect assignment to pdo.dat[i] near \"%s\" .", IntpCommandStart);
      INTP_SetError(kErrSyntax);
      return kEndLine;
    }
    int32_t v = CalcSum(0);
    // The index wraps within the eight data bytes, so dat[9] writes byte 1 and cannot leave the
    // frame.
    if (valid && !DryRun(options)) PdoChannels[n].frame.data[i & 7] = static_cast<uint8_t>(v);
    return valid ? kHandled : kEndLine;
  }
  if (INTP_AcceptText("id")) {
    INTP_SkipSpaces();
    if (!INTP_SkipAssign()) {
      INTP_ReportError(63, "Expect assignment to pdo.id near \"%s\" .", IntpCommandStart);
      INTP_SetError(kErrSyntax);
      return kEndLine;
    }
    int32_t v = CalcSum(0);
    if (def && !DryRun(options)) def->pr = static_cast<uint32_t>(v);
    return valid ? kHandled : kEndLine;
  }
  if (INTP_AcceptText("tx")) {
    // Only raises a request; the frame is not sent from here.
    if (valid && !DryRun(options) && Running()) PdoChannels[n].sendRequest = 1;
    return valid ? kHandled : kEndLine;
  }
  INTP_ReportError(63, "Unknown pdo-component near \"%s\" .", IntpCommandStart);
  INTP_SetError(kErrSyntax);
  return kEndLine;
}

// Commands beginning with c; the bare letter c (or ca) is a page call.
Outcome CommandC(int options, int lowerCount) {
  // Longer words are tested before the bare page call at the end, and the two-letter forms check
  // what follows them. "co" needs its parenthesis, for example, so "contrast" passes on to its own
  // test.
  const char* p = IntpCursor;
  if (p[1] == 'i') {
    IntpCursor += 2;
    return Draw('c', options);
  }
  if (p[1] == 'o' && p[2] == '(') {
    IntpCursor += 2;
    return Colours();
  }
  if (std::strncmp(p, "crx", 3) == 0 && (p[3] == '(' || (p[3] >= '0' && p[3] <= '9') || p[3] == ' ')) {
    return Component(CalcCrx, 3, options, kDryRead);
  }
  if (std::strncmp(p, "card.", 5) == 0) return Component(CalcCardComponent, 4, options, kDryRead);
  if (std::strncmp(p, "ctx", 3) == 0 && !INTP_IsLetter(static_cast<uint8_t>(p[3]))) {
    IntpCursor += 3;
    if (INTP_IsDigit(static_cast<uint8_t>(*IntpCursor))) ++IntpCursor;   // a bus digit is read and skipped
    if (*IntpCursor != '(') {
      INTP_ReportError(63, "Missing left parenthesis after \"ctx\".");
      INTP_SetError(kErrSyntax);
      return kEndLine;
    }
    ++IntpCursor;
    CanFrame frame{};
    // A frame carries at most eight data bytes: a ninth leaves the list unread, and nothing is sent.
    if (!StringToCan(&frame) || !INTP_AcceptChar(')')) {
      // The recorded error matters to INTP_ExecCommands: kNotHandled leads it through the
      // assignment attempt, and seeing a new error code it does not report an unknown command on
      // top.
      INTP_SetError(kErrSyntax);
      INTP_ReportError(63, "StringToCan() failed near \"%s\".", IntpCommandStart);
      return kNotHandled;
    }
    if (!DryRun(options) && Running()) {
      // The flags byte is derived from the parsed frame, remote from its field and extended from
      // the marker bit in the identifier, before the frame is copied to the transmit buffer.
      frame.flags = uint8_t((frame.remote ? CANFRAME_FLAG_REMOTE : 0) | ((frame.id & CANID_EXTENDED) ? CANFRAME_FLAG_EXTENDED : 0));
      CanDrv_TxBuffer = frame;
      CanDrv_SendTxBuffer(0);
    }
    return kHandled;
  }
  // Matches "cr1", "cr2" and a "cr" that no letter or digit follows, so a variable name such as
  // "cross" is not taken for a bus reset.
  if (p[1] == 'r' && (p[2] == '1' || p[2] == '2' || !INTP_IsAlnum(static_cast<uint8_t>(p[2])))) {
    int bus = p[2] == '1' ? 1 : p[2] == '2' ? 2 : 0;
    IntpCursor += bus ? 3 : 2;
    if (!DryRun(options) && Running()) InitCanAndProtocols(bus == 0 ? 0x0F : bus, APPL_Bus1BitRate());   // cr: all buses
    return kHandled;
  }
  if (std::strncmp(p, "cls", 3) == 0) {
    IntpCursor += 3;
    return DryRun(options) ? kHandled : ClearScreen();
  }
  if (std::strncmp(p, "cgate", 5) == 0) {
    IntpCursor += 5;
    return kHandled;
  }
  if (std::strncmp(p, "contrast", 8) == 0) {
    IntpCursor += 8;
    return ValueCommand(&IntpContrast, options);
  }
  // Only "c" or "ca" followed by something other than a lower-case letter is a page call; longer
  // words remain free for variable names.
  if (lowerCount == 1 || (lowerCount == 2 && p[1] == 'a')) {
    IntpCursor += lowerCount;
    if (!(options & INTP_CHECK_ONLY)) INTP_GotoPage(1, "CALL");
    // The line ends here in a check as well: what stands behind a page call is not executed.
    return kEndLine;
  }
  return kNotHandled;
}

Outcome CommandG(int options, int lowerCount) {
  const char* p = IntpCursor;
  if (std::strncmp(p, "gesture", 7) == 0) {
    IntpCursor += 7;
    return ValueCommand(&IntpGestureCode, options);
  }
  // The same form as the page call in CommandC, with 0 instead of 1 telling INTP_GotoPage that
  // this is a jump and not a call.
  if (lowerCount == 1 || (lowerCount == 2 && p[1] == 'o')) {
    IntpCursor += lowerCount;
    if (!(options & INTP_CHECK_ONLY)) INTP_GotoPage(0, "GOTO");
    return kEndLine;
  }
  return kNotHandled;
}

// "script." name with an input value: the value goes into the script's global of that name.
Outcome ScriptLink(int options) {
  const char* nameStart = IntpCursor;
  char name[MAX_VAR_NAME_LENGTH + 2];
  if (!INTP_ReadNameOrString(name, MAX_VAR_NAME_LENGTH)) {
    INTP_ReportError(63, "Missing name after 'script.'");
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  // A type suffix may follow the name; it is stepped over and takes no part in the lookup.
  if (*IntpCursor == '%' || *IntpCursor == '!' || *IntpCursor == '$') ++IntpCursor;
  if (!(options & INTP_INPUT_VALUE)) {
    // "script.name = expression" stores into the global; "script.Routine(...)" calls it.
    const char* after = IntpCursor;
    if (INTP_SkipAssign()) {
      if (DryRun(options)) CalcSum(0);
      else ScriptDisplayAssign(name);
      return kHandled;
    }
    IntpCursor = after;
    while (*IntpCursor == ' ') ++IntpCursor;
    // "script.group.member = value" writes a member of a keyword group of the script.
    bool member = *IntpCursor == '.' || *IntpCursor == '[';
    if (member && DryRun(options)) {
      IntpCursor = after;
      while (*IntpCursor && *IntpCursor != ';' && *IntpCursor != '\r' && *IntpCursor != '\n') ++IntpCursor;
      return kHandled;
    }
    if (!member && DryRun(options)) {
      // The arguments are skipped unevaluated, and the script routine is not called in a dry run.
      if (*IntpCursor == '(') {
        ++IntpCursor;
        INTP_SkipPastClosingParen(&IntpCursor);
      }
      return kHandled;
    }
    // A call, a member of a keyword group, or a name the script link resolves.
    IntpCursor = nameStart;
    // The cursor was set back to the name because CallScriptFromDisplay parses name, members and
    // arguments itself and moves the cursor through the pointer it gets.
    char text[64];
    int type = 0;
    double value = 0;
    int rc = CallScriptFromDisplay(&IntpCursor, text, int(sizeof text), &type, &value);
    // These four results let the line go on; any other becomes the line's error code and ends it.
    if (rc == 0 || rc == 1 || rc == 16 || rc == 125) return kHandled;
    INTP_ReportError(63, "Script error: \"%s\" .", INTP_ErrorText(rc));
    INTP_SetError(rc);
    return kEndLine;
  }
  int slot = FindScriptGlobal(name);
  if (slot < 0) {
    INTP_ReportError(63, "Unknown name of script-variable.");
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  if (!DryRun(options)) INTP_AssignScriptVariable(slot);
  return kHandled;
}

// Within a letter the order of tests matters: a longer word must stand before a shorter one that
// begins it, or the shorter would swallow it. Command words also win over variables, so a handler
// that finds its syntax missing has to return kNotHandled if the text may still be a variable
// name.
Outcome Dispatch(char c, int options, int lowerCount) {
  const char* p = IntpCursor;
  switch (c) {
    case 'a':
      if (std::strncmp(p, "arr", 3) == 0) {
        IntpCursor += 3;
        return ArrayAssignment(options);
      }
      if (std::strncmp(p, "audio.", 6) == 0) {
        // Moves past "audio" only and leaves the dot, just as the prefixes of most component
        // commands below stop in front of theirs.
        IntpCursor += 5;
        return Outcome(AudioRec_IntpCommand(options, DryRun(options)));
      }
      return kNotHandled;
    case 'b':
      if (std::strncmp(p, "beep", 4) == 0) {
        IntpCursor += 4;
        return Beep(options);
      }
      if (p[1] == 'k' || p[1] == 's' || p[1] == 't' || p[1] == 'l') {
        char which = p[1];
        IntpCursor += 2;
        int32_t v = 0;
        // Options 0 makes ValueCommand deliver the number; the dry-run test follows on the next
        // line, before anything uses it.
        Outcome o = ValueCommand(&v, 0);
        if (o != kHandled || DryRun(options)) return o;
        // "bk" and "bs" both press the hotkey, but only "bk" also leaves the key pending.
        if (which == 'k') IntpPendingButtonKey = v;
        if (which == 'k' || which == 's') SetPressedHotkey(v);
        if (which == 'l') {
          // Held within a byte, 300 giving 255. The level has to reach LcdState before
          // SIM_ApplyBacklight is called.
          IntpLevelByte = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
          LcdState.backlight = IntpLevelByte;
          SIM_ApplyBacklight();
        }
        return kHandled;
      }
      return kNotHandled;
    case 'c':
      return CommandC(options, lowerCount);
    case 'd':
      if (std::strncmp(p, "dia.", 4) == 0 || std::strncmp(p, "diagram.", 8) == 0)
        return Component(CalcDiagram, p[3] == '.' ? 3 : 7, options, kDryRead);
      if (std::strncmp(p, "display.", 8) == 0) return Component(CalcDisplayLine, 7, options, kDryRead);
      if (std::strncmp(p, "dim", 3) == 0) {
        IntpCursor += 3;
        return Dimension(options);
      }
      // "dim" and "dis" are kept out, so names that begin with them are not read as the
      // inverse-screen command.
      if (p[1] == 'i' && p[2] != 'm' && p[2] != 's') {
        IntpCursor += 2;
        int32_t v = 0;
        Outcome o = ValueCommand(&v, 0);
        // Compared as on or off, not as numbers: after di=1 a di=5 changes nothing, and a line
        // that repeats the command does not cause a redraw each time.
        if (o == kHandled && (RunMode == 1 || RunMode == 2 || LogSourceId == 3) && !DryRun(options) &&
            (IntpInverseScreen != 0) != (v != 0)) {
          // Every page update applies it again, together with the page's own flag.
          IntpInverseScreen = v != 0;
          LCD_SetInverseScreen(uint8_t(ScreenInverted()));
          Drew();
        }
        return o;
      }
      if (p[1] == 'm') {
        IntpCursor += 2;
        int32_t v = 0;
        Outcome o = ValueCommand(&v, 0);
        if (o == kHandled && !DryRun(options)) LCD_SetDrawMode(static_cast<LCD_DrawMode>(v));
        return o;
      }
      return kNotHandled;
    case 'f':
      if (p[1] == 'i' || p[1] == 'r') {
        char kind = p[1] == 'i' ? 'f' : 'r';
        IntpCursor += 2;
        return Draw(kind, options);
      }
      return kNotHandled;
    case 'g':
      if (std::strncmp(p, "gps.", 4) == 0) return Component(CalcGps, 3, options, kDryPure);
      if (p[1] == 'f' && p[2] == '(') {
        IntpCursor += 2;
        return Gradient(options);
      }
      if (std::strncmp(p, "ggr", 3) == 0 && !INTP_IsLetter(static_cast<uint8_t>(p[3]))) {
        IntpCursor += 3;
        return GotoGroup(options);
      }
      return CommandG(options, lowerCount);
    case 'h':
      if (p[1] == 'k') {
        IntpCursor += 2;
        return KeySimulation(options);
      }
      return kNotHandled;
    case 'i':
      if (p[1] == 'c' && (p[2] == '(' || p[2] == ' ')) {
        IntpCursor += 2;
        return IconCommand(options);
      }
      return kNotHandled;
    case 'k':
      if (std::strncmp(p, "kcb", 3) == 0) {
        IntpCursor += 3;
        return ValueCommand(&IntpKeyClick, options);
      }
      if (p[1] == 'l') {
        IntpCursor += 2;
        return KeyboardSeconds();
      }
      if (std::strncmp(p, "keytable", 8) == 0) {
        IntpCursor += 8;
        int32_t v = 0;
        Outcome o = ValueCommand(&v, 0);
        // The table a single key is taken from: 0 plain, 1 first shift, 2 second shift.
        if (o == kHandled && !DryRun(options)) KBD.shiftLockTable = v;
        return o;
      }
      if (std::strncmp(p, "keyrepeat", 9) == 0) {
        IntpCursor += 9;
        int32_t v = 0;
        Outcome o = ValueCommand(&v, 0);
        // 250 is stored as 25. 5 would give 0, which means none, and is raised to 1; 5000 is cut
        // to 255. Zero and negative values give 0.
        if (o == kHandled && !DryRun(options)) IntpKeyRepeat = v > 0 ? (v / 10 < 1 ? 1 : (v / 10 > 255 ? 255 : v / 10)) : 0;
        return o;
      }
      return kNotHandled;
    case 'l':
      if (std::strncmp(p, "logger.", 7) == 0) return Component(CalcLogger, 6, options, kDrySkip);
      if (p[1] == 'e') {
        IntpCursor += 2;
        AcceptWord("d");
        return Led(options);
      }
      if (p[1] == 'i') {
        IntpCursor += 2;
        return Draw('l', options);
      }
      return kNotHandled;
    case 'm':
      if (p[1] == 'i' || p[1] == 'm') {
        bool focus = p[1] == 'i';
        IntpCursor += 2;
        int32_t v;
        if (INTP_SkipLeftParen()) {
          v = CalcSum(0);
          INTP_SkipRightParen();
        } else if (INTP_SkipAssign()) {
          v = CalcSum(0);
        } else {
          INTP_SetError(kErrSyntax);
          return kEndLine;
        }
        if (!Running() || LogSourceId == 17 || DryRun(options)) return kHandled;
        if (focus) {
          FocusLine(v);
        } else {
          // Bit 3 leaves edit mode without storing what was typed.
          if (!(v & 8) && Page.editState == 2) StoreEditedValue();
          // mm=1 first stores the typed value if the edit state is 2, then sets mode 1. mm=9
          // carries bit 3, skips the store and sets the same mode, 9 & 3 = 1.
          SetEditMode(v & 3);
        }
        return kHandled;
      }
      return kNotHandled;
    case 'n':
      if (std::strncmp(p, "night", 5) == 0) {
        IntpCursor += 5;
        int32_t v = 0;
        Outcome o = ValueCommand(&v, 0);
        if (o == kHandled && !DryRun(options) && (Running() || LogSourceId == 3)) SelectDayNightColors(v != 0);
        return o;
      }
      // Has to stand before the "nv" test, which would match the same two letters and then
      // complain about a missing assignment.
      if (std::strncmp(p, "nvs", 3) == 0) {
        IntpCursor += 3;
        if (LogSourceId == 6 || (options & INTP_CHECK_ONLY)) return kHandled;
        // The save the main task makes when the hold-off has run out, made at once.
        if (APPL_NvChanged() && APPL_NvSaveHoldOff() == 0) {
          APPL_NvChanged() = 0;
          APPL_NvSaveHoldOff() = 100;
        }
        return kHandled;
      }
      if (p[1] == 'v') {
        IntpCursor += 2;
        return Nv(options);
      }
      return kNotHandled;
    case 'o':
      if (std::strncmp(p, "obd", 3) == 0) {
        IntpCursor += 3;
        return kHandled;
      }
      if (std::strncmp(p, "out", 3) == 0) {
        IntpCursor += 3;
        return Output(options);
      }
      return kNotHandled;
    case 'p':
      if (p[1] == 'a' && (p[2] == '(' || p[2] == ' ')) {
        IntpCursor += 2;
        return PrintAt(options);
      }
      if (std::strncmp(p, "pdo", 3) == 0) {
        IntpCursor += 3;
        return Pdo(options);
      }
      if (std::strncmp(p, "pktime", 6) == 0) {
        IntpCursor += 6;
        INTP_SkipSpaces();
        int32_t v;
        if (INTP_SkipAssign()) {
          v = CalcSum(0);
        } else if (options & INTP_INPUT_VALUE) {
          v = IntpInputValue.i;
        } else {
          INTP_ReportError(63, "Expect assignment after 'pktime' near \"%s\" .", IntpCommandStart);
          INTP_SetError(kErrSyntax);
          return kEndLine;
        }
        // Out of range is told but records no error code, so the old time stays and the rest of
        // the line is still executed.
        if (v < 0 || v > 0xFFFF) {
          INTP_ReportError(63, "pktime=%d is outside 0..65535 near \"%s\", the hold time stays %d .", int(v), IntpCommandStart,
                           int(IntpPeakHoldTime));
          return kHandled;
        }
        if (!DryRun(options)) IntpPeakHoldTime = static_cast<uint16_t>(v);
        return kHandled;
      }
      if (std::strncmp(p, "play", 4) == 0) {
        IntpCursor += 4;
        return Play(options);
      }
      if (std::strncmp(p, "pscan", 5) == 0) {
        IntpCursor += 5;
        return PageScan(options);
      }
      if (std::strncmp(p, "power", 5) == 0) {
        IntpCursor += 5;
        int32_t v = 0;
        Outcome o = ValueCommand(&v, 0);
        if (o == kHandled && !DryRun(options)) SetPowerGoodFlag(v != 0);
        return o;
      }
      if (std::strncmp(p, "popup", 5) == 0) return Component(CalcPopup, 5, options, kDryRead);
      if (p[1] == 'i') {
        IntpCursor += 2;
        return Draw('p', options);
      }
      return kNotHandled;
    case 'r':
      if (std::strncmp(p, "reset", 5) == 0) {
        IntpCursor += 5;
        if (!DryRun(options)) {
          // Only requests the reset; the remaining commands of the line are still executed.
          IntpResetPending = 1;
          ResetRequests.appReset = 1;
        }
        return kHandled;
      }
      if (std::strncmp(p, "rot", 3) == 0) {
        IntpCursor += 3;
        return Rotary(options);
      }
      // lowerCount tells the bare "r" from longer words: "r" and "ret" return from a page, while a
      // name such as "rpm" goes on to the variables.
      if (lowerCount == 1 || (lowerCount == 3 && std::strncmp(p, "ret", 3) == 0)) {
        IntpCursor += lowerCount;
        return PageReturn(options);
      }
      return kNotHandled;
    case 's':
      if (std::strncmp(p, "script.", 7) == 0) {
        IntpCursor += 7;
        return ScriptLink(options);
      }
      if (std::strncmp(p, "signals.", 8) == 0) return Component(CalcSignalsComponent, 7, options, kDryRead);
      // Accepts "ser." and "ser1.". The prefix of 3 leaves the digit unread, so the handler sees
      // which port is meant.
      if (std::strncmp(p, "ser", 3) == 0 && (p[3] == '.' || (INTP_IsDigit(uint8_t(p[3])) && p[4] == '.')))
        return Component(CalcSer, 3, options, kDryPure);
      if (std::strncmp(p, "sys.", 4) == 0) return Component(CalcSys, 3, options, kDryPure);
      if (std::strncmp(p, "snooper.", 8) == 0 || std::strncmp(p, "snoop.", 6) == 0)
        return Component(CalcSnoop, p[5] == '.' ? 5 : 7, options, kDrySkip);
      if (std::strncmp(p, "sdo", 3) == 0) {
        IntpCursor += 3;
        return kHandled;
      }
      return kNotHandled;
    case 'u':
      if (std::strncmp(p, "udp", 3) == 0 && (p[3] == '.' || p[3] == '['))
        return Component(CalcUdpComponent, 3, options, kDrySkip);
      return kNotHandled;
    case 'v':
      if (std::strncmp(p, "var", 3) == 0 && (p[3] == '(' || p[3] == ' '))
        return Component(CalcVarByName, 3, options, kDryRead);
      if (std::strncmp(p, "vkey", 4) == 0) return Component(CalcVKey, 4, options, kDryRead);
      return kNotHandled;
    case 't':
      if (p[1] == 'r' || p[1] == 's') {
        bool start = p[1] == 's';
        IntpCursor += 2;
        return Timer(start);
      }
      return kNotHandled;
    case 'z':
      if (p[1] == 'o') {
        IntpCursor += 2;
        return Zoom();
      }
      return kNotHandled;
    default:
      return kNotHandled;
  }
}

// The three letters are enough, whatever follows them, so a name that begins with "rem" or "REM"
// cannot start a command. Mixed case such as "Rem" is no comment.
bool IsComment() {
  const char* p = IntpCursor;
  return (p[0] == '/' && p[1] == '/') || std::strncmp(p, "REM", 3) == 0 || std::strncmp(p, "rem", 3) == 0;
}
}  // namespace intp

// Executes from IntpCursor up to the end of the line and returns the error code left there, 0 if
// none. The code is cleared at the start, so a caller that needs an older one must keep it.
int INTP_ExecCommands(int options) {
  const char* lineStart = IntpCursor;
  IntpCommandOffset = 0;
  IntpErrorCode = 0;
  // The limit also ends a line on which a handler returns kHandled without moving the cursor,
  // which would otherwise loop for ever.
  for (int count = 0; count < kMaxCommands; ++count) {
    char c = INTP_SkipSpaces();
    while (c == ':' || c == ';') {
      ++IntpCursor;
      c = INTP_SkipSpaces();
    }
    // A carriage return or line feed ends the line like the terminating 0.
    if (static_cast<uint8_t>(c) < ' ') break;
    IntpCommandStart = IntpCursor;
    IntpCommandOffset = static_cast<int32_t>(IntpCursor - lineStart);
    if (IsComment()) break;
    bool atSign = false;
    if (c == '@') {
      atSign = true;
      // Behind '@' a lower-case name is offered to the commands first. With any other character c
      // stays '@', Dispatch is not called, and the text goes straight to the assignment.
      if (IntpCursor[1] >= 'a' && IntpCursor[1] <= 'z') {
        ++IntpCursor;
        c = *IntpCursor;
      }
    }
    // Counts the leading lower-case letters, at most five, which is enough for the handlers that
    // compare it with 1, 2 or 3.
    int lower = 0;
    while (lower < 5 && IntpCursor[lower] >= 'a' && IntpCursor[lower] <= 'z') ++lower;
    Outcome o = kNotHandled;
    // A command can record an error and still let the line go on, so the code may already be set
    // when the next one starts.
    int errorBefore = IntpErrorCode;
    bool simulator = false;
    if ((c == 'c' || c == 's') && IntpSimLanguage.execCommand) {
      int32_t savedType = IntpResultType;
      // Gives ComponentDone a valid type to start from if the hook takes the command; if it
      // declines, the former type is put back before Dispatch runs.
      IntpResultType = 1;
      simulator = IntpSimLanguage.execCommand(DryRun(options));
      if (simulator) o = ComponentDone(errorBefore, options);
      else IntpResultType = savedType;
    }
    if (!simulator && c >= 'a' && c <= 'z') o = Dispatch(c, options, lower);
    if (o == kNotHandled) {
      // A handler may have read part of the text before it declined, so the assignment starts
      // again from the beginning, past the '@' if there is one.
      IntpCursor = IntpCommandStart;
      if (atSign) ++IntpCursor;
      o = Assignment(options, atSign);
    }
    if (o == kNotHandled) {
      IntpCursor = IntpCommandStart;
      // an assignment to a known variable that is not allowed now (not running normally) ends the
      // line quietly; anything else is no command at all
      char name[MAX_VAR_NAME_LENGTH + 1];
      // INTP_ReadNameOrString works on the shared cursor, so the cursor is moved to the name for
      // this test and put back afterwards.
      const char* p = IntpCommandStart + (*IntpCommandStart == '@' ? 1 : 0);
      const char* saved = IntpCursor;
      IntpCursor = p;
      bool knownVariable = INTP_ReadNameOrString(name, MAX_VAR_NAME_LENGTH) && VAR_FindByName(name) >= 0 &&
                           VAR_FindByName(name) <= 254;
      IntpCursor = saved;
      if (!knownVariable && (errorBefore || !IntpErrorCode)) {
        // A command that failed has recorded (and told) why; only a text that is no command at all
        // is told as such.
        INTP_SetError(kErrUnknownCommand);
        if (!DryRun(options)) INTP_ReportError(63, "Unknown interpreter command  near \"%s\".", IntpCommandStart);
      }
      // The end of a text that nothing recognised is unknown, so the rest of the line is given up
      // even when no error was recorded.
      break;
    }
    if (o == kEndLine) break;
  }
  return IntpErrorCode;
}

// Restoring the cursor lets a running command execute another text and then go on with its own
// line. The error code is not restored: the inner run clears it and leaves its own. A null text
// returns 0 and touches nothing.
int INTP_RunCommandText(const char* text, int options) {
  if (!text) return 0;
  const char* saved = IntpCursor;
  IntpCursor = text;
  int result = INTP_ExecCommands(options);
  IntpCursor = saved;
  return result;
}

int INTP_ExecCommands(const char* text, int options) { return INTP_RunCommandText(text, options); }

// Only caller 1 is accepted; for others nothing runs. The caller kind is put back afterwards so
// that nested calls keep their own, and a null text is an error here, unlike in
// INTP_RunCommandText.
int INTP_ExecCommandString(int caller, const char* text, int callerKind) {
  if (caller != 1) return kErrConflict;
  if (!text) return kErrBadPointer;
  int32_t savedKind = IntpCurrentCallerKind;
  IntpCurrentCallerKind = callerKind;
  int result = INTP_RunCommandText(text, 0);
  IntpCurrentCallerKind = savedKind;
  return result;
}

// The result is 1 whatever happened; errors are found in IntpErrorCode.
int INTP_ExecCommandAtCursor() {
  INTP_ExecCommands(INTP_INPUT_VALUE);
  return 1;
}

// Converts IntpInputValue to the type of the global and returns 1 if the global now holds it, even
// when it held it before. A change is marked only when the stored value really differs.
int INTP_AssignScriptVariable(int slot) {
  ScriptGlobalSlot* g = Script_GlobalSlot(slot);
  if (!g) return 0;
  // Bits 19 to 21 and bit 10 are masked off, so values that differ only in these compare equal
  // with the plain types below.
  uint32_t type = g->value.type & 0xFFC7FFFF & ~0x400u;
  double d = IntpInputValue.d == INTP_NO_DOUBLE ? static_cast<double>(IntpInputValue.i) : IntpInputValue.d;
  uint32_t payload;
  if (type == ST_INT) {
    // A floating-point input is cut toward zero and saturated, so 2.9 is stored as 2; other inputs
    // use their integer directly.
    payload = static_cast<uint32_t>(IntpInputValue.type == 2 ? FloatToInt(d) : IntpInputValue.i);
  } else if (type == ST_FLOAT) {
    float f = static_cast<float>(d);
    // The payload holds the bit pattern of the float, not a converted number: 1.0 is stored as
    // 0x3F800000.
    std::memcpy(&payload, &f, sizeof payload);
  } else if (type == ST_STRING) {
    // A text is stored in the terminal's own character set; a number leaves the string alone.
    if (IntpInputValue.type != 3 || !IntpInputValue.text) return 0;
    const char* old = ScriptVal_Text(&g->value);
    // An equal text returns before the string is replaced, so the script does not see a change.
    if (old && std::strcmp(old, IntpInputValue.text) == 0) return 1;
    if (!ScriptVal_SetString(&g->value, IntpInputValue.text, uint32_t(ceDOS) << 20, OWNER_DISPLAY)) {
      INTP_SetError(41);
      return 0;
    }
    Script_MarkGlobalChanged(slot);
    ScriptStackChanged = 1;
    return 1;
  } else {
    INTP_SetError(11);
    return 0;
  }
  if (g->value.payload != payload) {
    g->value.payload = payload;
    Script_MarkGlobalChanged(slot);
    ScriptStackChanged = 1;
  }
  return 1;
}

// Numbers outside 0 to 31 are ignored, as a shift by 32 or more is undefined. Bit 3 switches the
// mask 8 and leaves the others alone.
void INTP_SetOutputBit(int n, int on) {
  if (n < 0 || n > 31) return;
  if (on) IntpOutputs |= 1u << n;
  else IntpOutputs &= ~(1u << n);
}

// Replaces the whole word by the low 8 bits: 0x1FF gives 0xFF, and outputs 8 to 31 that were
// switched on singly go off.
void INTP_SetOutputs(uint32_t value) { IntpOutputs = value & 0xFF; }

// Drops pending page calls and puts outputs, LEDs, keys and timers back to their start. Backlight
// level, contrast, key click, key repeat and peak hold time are settings and keep their values.
void INTP_ResetCommandState() {
  callDepth = 0;
  IntpOutputs = 0;
  std::memset(IntpLeds, 0, sizeof IntpLeds);
  // Has to follow the memset, which clears this entry with the others.
  IntpLeds[16] = {0, 7, 7, 7};
  IntpPendingButtonKey = -1;
  IntpGestureCode = 0;
  IntpResetPending = 0;
  IntpInverseScreen = 0;
  for (auto& t : ProtState.userTimers) t = 0xFFFF;
}
