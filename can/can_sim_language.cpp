// The display language's simulator names: tsim, tsim_ms, initialising, sometimes, can_rx, can_tx and
// the sim. component (signals, variables, timers, the console), reached through the interpreter's
// simulator hooks.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "can/can_simulator.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/sim_language.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/can_msg_expr.h"
#include "terminal/script/script_keywords.h"

namespace {
// Gives the display language read and write access to the simulator state in CanSim.
// CanSim_InstallLanguage hooks in EvalName for expressions and ExecCommand for commands; both look
// at IntpCursor and return 0, leaving it alone, when the name is not theirs. Names under sim. go
// to CanSim_InterpretSim, whose component functions advance a local cursor, write through Result
// and return 0 or an error code. Operands are evaluated by Eval, which re-enters the interpreter's
// evaluator, so its global cursor and error are saved around each call. Timers expire only as
// CanSim_AdvanceTimers is called.
constexpr int kErrSyntax = 2, kErrRightParen = 5, kErrTypeConflict = 11, kErrMissingComponent = 18,
              kErrUnknownComponent = 19, kErrCommaOrParen = 24, kErrVarName = 33, kErrAssignment = 34,
              kErrUndefinedVariable = 40, kErrOutOfMemory = 41, kErrIllegalValue = 13;
// The component functions compare with kModeExec alone, so a different mode value reads.
constexpr int kModeEval = 0x20, kModeExec = 0x40;

// One evaluated expression.
struct Value {
  // The masked type code, which decides whether text holds the result.
  uint32_t type;
  int32_t i;
  // Filled for integer types as well, so numeric callers can use it without looking at the type.
  double d;
  // Filled for type 3 and otherwise empty; longer strings are cut to fit.
  char text[256];
  int error;
};

// Types 2, 10 and 11 have their result in CalcSumDouble; the integer types below have it in the
// return value of CalcSum. Type 3 is a string and belongs to neither group.
bool IsFloatType(uint32_t t) { return t == 2 || t == 10 || t == 11; }
bool IsIntType(uint32_t t) { return t == 1 || (t >= 4 && t <= 8) || t == 12; }
bool IsNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// A whole word at *p (no name character after it); the cursor moves past it.
bool Word(const char** p, const char* w) {
  size_t n = std::strlen(w);
  // The following character is checked so that "tsim" does not match the start of "tsim_ms". It is
  // read only after n characters matched, hence not beyond the terminator.
  if (std::strncmp(*p, w, n) != 0 || IsNameChar(uint8_t((*p)[n]))) return false;
  *p += n;
  return true;
}

bool Accept(const char** p, char c) {
  // Blanks are consumed even when the character is missing, so after a failed Accept the caller
  // stands on the next visible character.
  SkipBlanks(p);
  if (**p != c) return false;
  ++*p;
  return true;
}

// "=" or ":=" (not "==").
bool AcceptAssign(const char** p) {
  SkipBlanks(p);
  if ((*p)[0] == ':' && (*p)[1] == '=') {
    *p += 2;
    return true;
  }
  // "==" is left in place, since it is a comparison and not an assignment.
  if ((*p)[0] == '=' && (*p)[1] != '=') {
    ++*p;
    return true;
  }
  return false;
}

bool AcceptTwo(const char** p, const char* two) {
  SkipBlanks(p);
  if ((*p)[0] != two[0] || (*p)[1] != two[1]) return false;
  *p += 2;
  return true;
}

// Evaluates one expression of the display language at *p with the global evaluator; the caller's
// cursor and error state are kept.
void Eval(const char** p, Value* v) {
  // This runs while the interpreter is itself in the middle of a line, so both globals must be put
  // back on the way out.
  const char* savedCursor = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  IntpCursor = *p;
  IntpErrorCode = 0;
  int32_t i = CalcSum(0);
  uint32_t t = uint32_t(CalcSumType) & INTP_TYPE_MASK;
  v->type = t;
  v->i = i;
  v->d = IsFloatType(t) ? CalcSumDouble : double(i);
  v->text[0] = 0;
  if (t == 3 && CalcSumText) STR_CopyN(v->text, CalcSumText, int(sizeof v->text));
  // A result of type 15 without an error code still has to fail, and is reported as a syntax
  // error.
  v->error = IntpErrorCode ? IntpErrorCode : (t == 15 ? kErrSyntax : 0);
  *p = IntpCursor;
  IntpCursor = savedCursor;
  IntpErrorCode = savedError;
}

// A number for select, case, timers and colours; 11 for types that are no number.
int EvalNumber(const char** p, double* out) {
  Value v;
  Eval(p, &v);
  if (v.error) return v.error;
  if (!IsIntType(v.type) && !IsFloatType(v.type)) return kErrTypeConflict;
  *out = v.d;
  return 0;
}

// Bundles the output pointers, so a component sets type and value together. The methods are const
// because they change what the pointers refer to, not the pointers.
struct Result {
  // May be null; a string result then sets its type and drops the characters.
  char* text;
  int32_t* type;
  double* value;
  int textSize;
  void Int(int32_t v) const { *type = 1, *value = v; }
  void Double(double v) const { *type = 10, *value = v; }
  void Str(const char* s) const {
    *type = 3;
    *value = 0;
    if (text && textSize > 0) std::snprintf(text, size_t(textSize), "%s", s ? s : "");
  }
};

CanSim_Timer* TimerAt(int n) { return n >= 0 && n < CANSIM_TIMERS ? &CanSim.timers[n] : nullptr; }

// "t", "ts", "tr" or "tv", one digit and a character that cannot continue a name: any that is no
// letter, digit or underscore, so that an operator may follow at once ("sim.tv2*1000", "sim.tv1>2").
bool ReadTimerName(const char** p, char* kind, int* n) {
  // A local cursor is used so that a failed match leaves the caller's position for the signal and
  // variable lookup.
  const char* q = *p;
  if (*q != 't') return false;
  ++q;
  char k = 0;
  if (*q == 's' || *q == 'r' || *q == 'v') k = *q++;
  if (*q < '0' || *q > '9') return false;
  int digit = *q++ - '0';
  // "t12" fails here and can still be the name of a signal or variable.
  if (IsNameChar(uint8_t(*q))) return false;
  *kind = k;
  *n = digit;
  *p = q;
  return true;
}

// Returns the index and moves the cursor past the name, or gives -1. With duplicate names the
// lowest index wins.
int FindSignal(const char** p) {
  for (int s = 0; s < CanSim.signalCount && s < CANSIM_MAX_SIGNALS; ++s) {
    const char* name = CanSim.signalDefs[s].varName;
    // An empty name has to be skipped: Word would match it with zero characters wherever no name
    // character follows.
    if (name[0] && Word(p, name)) return s;
  }
  return -1;
}

void StartTimer(int n, double period, double tpulse, bool keepSame) {
  CanSim_Timer& t = CanSim.timers[n];
  // With keepSame, a line executed on each pass can repeat the same start without setting the
  // running timer back to zero. Changed values, or a stopped timer, do restart it.
  if (keepSame && t.running && t.period == period && t.tpulse == tpulse) return;
  t.expired = 0;
  t.running = 1;
  t.period = period;
  t.tpulse = tpulse;
  t.elapsed = 0;
  // The start is in simulator time, for the "value" member; elapsed is counted separately by
  // CanSim_AdvanceTimers.
  t.start = CanSim_GetTsim();
}

// Starting and resetting are commands and fail when read; the remaining forms are read-only and
// fail when executed.
int TimerComponent(const char** p, char kind, int n, int mode, const Result& r) {
  CanSim_Timer& t = *TimerAt(n);
  if (kind == 's') {
    if (mode != kModeExec) return kErrUnknownComponent;
    if (!Accept(p, '(')) {
      // A period of -1 means no expiry: CanSim_AdvanceTimers passes over it and elapsed stays 0,
      // but "value" still measures from the start.
      StartTimer(n, -1, 0, false);
      return 0;
    }
    double period = 0, tpulse = 0;
    if (int e = EvalNumber(p, &period)) return e;
    bool two = false;
    if (Accept(p, ',')) {
      if (int e = EvalNumber(p, &tpulse)) return e;
      two = true;
    }
    if (!Accept(p, ')')) return kErrRightParen;
    // The two-argument form asks StartTimer to leave an identical running timer alone; the
    // one-argument form restarts each time.
    StartTimer(n, period, tpulse, two);
    return 0;
  }
  if (kind == 'r') {
    if (mode != kModeExec) return kErrUnknownComponent;
    // Resetting clears the expired mark and does not touch running or elapsed.
    t.expired = 0;
    return 0;
  }
  if (mode == kModeExec) return kErrAssignment;
  if (kind == 'v') {
    // This is the time gathered by CanSim_AdvanceTimers, so it moves in steps and excludes pauses.
    r.Double(t.elapsed);
    return 0;
  }
  if (**p != '.') {
    r.Int(t.expired);
    return 0;
  }
  ++*p;
  if (Word(p, "expired")) r.Int(t.expired);
  else if (Word(p, "running")) r.Int(t.running);
  else if (Word(p, "period")) r.Double(t.period);
  else if (Word(p, "tpulse")) r.Double(t.tpulse);
  else if (Word(p, "value")) {
    double v = CanSim_GetTsim() - t.start;
    // With a pulse time the value repeats: started at 2, read at 5.5 with tpulse 2, the difference
    // 3.5 gives 1.5.
    if (t.tpulse > 0) v = std::fmod(v, t.tpulse);
    r.Double(v);
  } else {
    return kErrUnknownComponent;
  }
  return 0;
}

// The number assigned to a signal: float, double and integer results; strings are a type conflict.
int AssignedNumber(const char** p, double* out) {
  Value v;
  Eval(p, &v);
  if (v.error) return v.error;
  if (v.type == 3 || (!IsIntType(v.type) && !IsFloatType(v.type))) return kErrTypeConflict;
  *out = v.d;
  return 0;
}

void SetSignalValue(int s, double v) {
  // An assignment marks the signal for sending even when the number is the same; the changed mark
  // needs a real difference.
  CanSim.flags[s] |= CANSIM_SIG_TX_FLAG;
  if (v != CanSim.value[s]) CanSim.flags[s] |= CANSIM_SIG_CHANGED;
  CanSim.value[s] = v;
  CanSim.refreshValues = CanSim.refreshSignals = 1;
}

// Without a member the signal's value is meant. Members are matched on a copy of the cursor, and
// an unknown one is an error instead of being left for the caller.
int SignalComponent(const char** p, int s, int mode, const Result& r) {
  int32_t bit = 0;
  bool nameMember = false;
  if (**p == '.') {
    const char* q = *p + 1;
    if (Word(&q, "value")) *p = q;
    else if (Word(&q, "tx_flag")) *p = q, bit = CANSIM_SIG_TX_FLAG;
    else if (Word(&q, "enable_stimulus")) *p = q, bit = CANSIM_SIG_ENABLE_STIMULUS;
    else if (Word(&q, "name")) *p = q, nameMember = true;
    else return kErrUnknownComponent;
  }
  if (mode != kModeExec) {
    if (nameMember) r.Int(0);
    else if (bit) r.Int((CanSim.flags[s] & bit) ? 1 : 0);
    else r.Double(CanSim.value[s]);
    return 0;
  }
  if (nameMember) return 0;
  if (bit) {
    if (!AcceptAssign(p)) return kErrAssignment;
    Value v;
    Eval(p, &v);
    if (v.error) return v.error;
    // Integers are tested in their own register and floats as doubles, so 0.5 switches the flag
    // on.
    bool on = IsFloatType(v.type) ? v.d != 0 : v.i != 0;
    int32_t before = CanSim.flags[s];
    CanSim.flags[s] = on ? (before | bit) : (before & ~bit);
    // A flag change asks for a redraw of the signal list only if the word really changed; it does
    // not mark the value as changed.
    if (CanSim.flags[s] != before) CanSim.refreshSignals = 1;
    return 0;
  }
  if (AcceptTwo(p, "++") || AcceptTwo(p, "--")) {
    // AcceptTwo has already passed the operator, so the character before the cursor tells "++"
    // from "--".
    CanSim.value[s] += (*p)[-1] == '+' ? 1 : -1;
    CanSim.flags[s] |= CANSIM_SIG_TX_FLAG | CANSIM_SIG_CHANGED;
    CanSim.refreshValues = 1;
    return 0;
  }
  if (!AcceptAssign(p)) return kErrAssignment;
  double v = 0;
  if (int e = AssignedNumber(p, &v)) return e;
  SetSignalValue(s, v);
  return 0;
}

// Reading needs an existing variable; executing creates one on first use.
int VariableComponent(const char** p, const char* name, int mode, const Result& r) {
  int n = CanSim_FindVariable(name);
  if (mode != kModeExec) {
    if (n < 0) {
      // The name is recorded with the error because the returned code alone cannot tell which
      // variable was missing.
      CanSim_SetLastError(kErrUndefinedVariable, name);
      return kErrUndefinedVariable;
    }
    const CanSim_Variable& v = CanSim.variables[n];
    if (v.type == 2) *r.type = 2, *r.value = v.value;
    else if (v.type == 3) r.Str(v.text);
    else if (v.type == 10) r.Double(v.value);
    else r.Int(FloatToInt(v.value));
    return 0;
  }
  if (n < 0) {
    // Used entries stand together at the front, so the first empty name is both the end of the
    // table and the free slot.
    for (n = 0; n < CANSIM_VARIABLES && CanSim.variables[n].name[0]; ++n) {
    }
    if (n >= CANSIM_VARIABLES) return kErrOutOfMemory;
    CanSim_Variable& v = CanSim.variables[n];
    STR_CopyN(v.name, name, int(sizeof v.name));
    // The variable exists as a zero double before its right-hand side is evaluated. A first
    // "sim.var.n = sim.var.n + 1" therefore reads 0 and stores 1, and an expression that fails
    // leaves the variable at 0.
    v.type = 10;
    v.value = 0;
    v.text[0] = 0;
  }
  CanSim_Variable& v = CanSim.variables[n];
  if (AcceptTwo(p, "++") || AcceptTwo(p, "--")) {
    v.value += (*p)[-1] == '+' ? 1 : -1;
    return 0;
  }
  if (!AcceptAssign(p)) return kErrAssignment;
  Value x;
  Eval(p, &x);
  if (x.error) return x.error;
  // The variable takes the type of whatever is assigned, so it can turn from a number into a
  // string and back.
  v.type = int32_t(x.type);
  if (x.type == 3) {
    STR_CopyN(v.text, x.text, int(sizeof v.text));
  } else {
    v.value = x.d;
  }
  return 0;
}

// A value as the debugger writes it; 0 when it has no text form.
int FormatValue(const Value& v, char* out, int size) {
  // Type 2 is printed with six significant digits and the other float types with fifteen: one
  // third gives 0.333333 or 0.333333333333333.
  if (v.type == 3) std::snprintf(out, size_t(size), "%s", v.text);
  else if (IsIntType(v.type)) std::snprintf(out, size_t(size), "%d", v.i);
  else if (v.type == 2) std::snprintf(out, size_t(size), "%g", v.d);
  else if (IsFloatType(v.type)) std::snprintf(out, size_t(size), "%.15g", v.d);
  else return 0;
  return 1;
}

// A colour constant of the display language (clBlack, clRed ...) at *p.
bool ReadColourName(const char** p, uint16_t* colour) {
  const char* q = *p;
  SkipBlanks(&q);
  int n = ScriptIntConstantCount();
  for (int i = 0; i < n; ++i) {
    const ScriptConstRow& row = ScriptIntConstants[i];
    // Only constants whose low type byte is 12 are colours; other integer constants are left to be
    // evaluated as ordinary items.
    if ((row.type & 0xFF) != 12) continue;
    const char* w = q;
    if (Word(&w, row.name)) {
      *colour = uint16_t(row.value);
      *p = w;
      return true;
    }
  }
  return false;
}

// The list of print/write: items separated by "," (a blank between) or ";" (nothing between).
// Returns the code of the last item read; withParen: the list ends at ")".
int ComposeList(const char** p, char* out, int size, bool withParen, bool quiet, int* failed) {
  int used = 0, last = 0;
  out[0] = 0;
  for (;;) {
    SkipBlanks(p);
    // Control characters end the list as the terminator does, so evaluation does not run on into
    // another line.
    if (!**p || uint8_t(**p) < ' ' || (withParen && **p == ')')) break;
    Value v;
    Eval(p, &v);
    last = v.error;
    char piece[256];
    if (v.error) {
      if (failed) *failed = 1;
      if (quiet) std::snprintf(piece, sizeof piece, "<ERR%d>", v.error);
      else piece[0] = 0;
    } else if (!FormatValue(v, piece, sizeof piece)) {
      std::snprintf(piece, sizeof piece, "??");
    }
    // An item is appended only while more than 10 characters are free; with 128 bytes that ends at
    // 117 used. Later items are still evaluated, with their errors and effects, but not shown.
    if (size - 1 - used > 10) {
      int n = std::snprintf(out + used, size_t(size - used), "%s", piece);
      // snprintf returns the full length wanted, not what fitted. With 100 of 128 used and a piece
      // of 50, used becomes 127, the terminator's place.
      used += n < size - used ? n : size - used - 1;
    }
    SkipBlanks(p);
    if (**p == ',') {
      ++*p;
      if (size - 1 - used > 10) out[used++] = ' ', out[used] = 0;
    } else if (**p == ';') {
      ++*p;
    } else {
      break;
    }
  }
  return last;
}

int PrintComponent(const char** p, bool print, int mode, const Result& r) {
  char text[128];
  text[0] = 0;
  // The current colours are the defaults; a colour named in the call stays in force for later
  // output.
  uint16_t fg = CanSim.fg, bg = CanSim.bg;
  int code = 0;
  if (Accept(p, '(')) {
    // The first leading colour name is the text colour, and a background is looked for only after
    // it. Names further on are list items.
    if (ReadColourName(p, &fg)) {
      Accept(p, ',');
      if (ReadColourName(p, &bg)) Accept(p, ',');
    }
    code = ComposeList(p, text, sizeof text, true, false, nullptr);
    Accept(p, ')');
  }
  // In an expression the composed text is the result and the console stays untouched.
  if (mode != kModeExec) {
    r.Str(text);
    return code;
  }
  CanSim_ConsoleWrite(text, fg, bg);
  if (print) {
    // The rest of the row must be cleared before the newline, because clearing works on the
    // cursor's row.
    CanSim_ConsoleClearEol();
    CanSim_ConsolePutChar('\n');
  }
  return code;
}

// The names either finish here or leave one of target and colour set, so that reading and
// assigning can share the code at the end.
int TscreenComponent(const char** p, int mode, const Result& r) {
  if (**p != '.') return kErrMissingComponent;
  ++*p;
  int32_t* target = nullptr;
  uint16_t* colour = nullptr;
  int limit = 0;
  if (Word(p, "cx")) target = &CanSim.cursorX, limit = CANSIM_CONSOLE_COLS - 1;
  else if (Word(p, "cy")) target = &CanSim.cursorY, limit = CANSIM_CONSOLE_ROWS - 1;
  else if (Word(p, "fc")) colour = &CanSim.fg;
  else if (Word(p, "bc")) colour = &CanSim.bg;
  else if (Word(p, "width") || Word(p, "height")) {
    if (mode == kModeExec) {
      if (AcceptAssign(p)) {
        Value v;
        Eval(p, &v);   // taken, but the console keeps its size
      }
      return 0;
    }
    // The matched word is known by its last letter: "width" ends in h, "height" in t.
    r.Int((*p)[-1] == 'h' ? CANSIM_CONSOLE_COLS : CANSIM_CONSOLE_ROWS);
    return 0;
  } else if (Word(p, "cls")) {
    if (mode == kModeExec) CanSim_ConsoleClear();
    else r.Int(0);
    return 0;
  } else if (Word(p, "clreol")) {
    if (mode == kModeExec) CanSim_ConsoleClearEol();
    else r.Int(0);
    return 0;
  } else if (Word(p, "fill")) {
    // Filling takes four numbers and a fifth expression whose first character is used; a fifth
    // value that is no string fills with blanks.
    if (mode != kModeExec) return kErrUnknownComponent;
    if (!Accept(p, '(')) return kErrCommaOrParen;
    double c[4];
    for (int i = 0; i < 4; ++i) {
      if (int e = EvalNumber(p, &c[i])) return e;
      if (!Accept(p, ',')) return kErrCommaOrParen;
    }
    Value t;
    Eval(p, &t);
    if (t.error) return t.error;
    if (!Accept(p, ')')) return kErrCommaOrParen;
    CanSim_ConsoleFill(FloatToInt(c[0]), FloatToInt(c[1]), FloatToInt(c[2]), FloatToInt(c[3]), t.type == 3 ? uint8_t(t.text[0]) : ' ');
    return 0;
  } else {
    return kErrUnknownComponent;
  }
  if (mode != kModeExec) {
    if (target) r.Int(*target);
    else *r.type = 12, *r.value = *colour;
    return 0;
  }
  if (!AcceptAssign(p)) return kErrAssignment;
  double v = 0;
  if (int e = EvalNumber(p, &v)) return e;
  if (target) {
    // The cursor never leaves the console, whatever is assigned.
    int x = int(std::fmax(std::fmin(v, double(limit)), 0.0));
    *target = x;
  } else {
    // A colour is a 16-bit word: a number beyond it is refused, never wrapped into another colour.
    const int32_t c = FloatToInt(v);
    // 0xFFFF is the largest colour taken, so 65536 gives an error and leaves the old colour.
    if (std::isnan(v) || c < 0 || c > 0xFFFF) return kErrIllegalValue;
    *colour = uint16_t(c);
  }
  return 0;
}

// can_rx reading state outside the automation (display pages, stimuli).
CanSim_ActionLine outsideLine;

// Each action line has its own place in the received frames, so a frame taken by one line is still
// found by the others. Callers outside the automation share a single place.
CanSim_ActionLine& ReadingLine() {
  int n = CanSim.currentLine;
  return n >= 0 && n < CANSIM_ACTION_LINES ? CanSim.actions[n] : outsideLine;
}

void CanRxSyntaxError(int code = kErrSyntax) {
  int n = CanSim.currentLine;
  // Only an automation line has somewhere to show the message; elsewhere the returned error code
  // has to do.
  if (n < 0 || n >= CANSIM_ACTION_LINES) return;
  std::snprintf(CanSim.actions[n].errorText, sizeof CanSim.actions[n].errorText, "%s in 'can_rx()'",
                INTP_ErrorText(code));
  CanSim.actions[n].result |= 0x10;
  CanSim.refreshActions = 1;
}

// A hexadecimal number: blanks, optional "0x" or "$"; false when no digit follows. *wide (when
// given) tells a number beyond 32 bits.
bool ReadHex(const char** p, uint32_t* out, bool* wide = nullptr) {
  const char* q = *p;
  SkipBlanks(&q);
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
  else if (*q == '$') ++q;
  uint32_t v = 0;
  int digits = 0;
  for (;; ++q) {
    int c = *q, d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // The test precedes the shift: if the top four bits are in use, the next digit pushes them
    // out. For 123456789 it strikes at the ninth digit.
    if (wide && (v >> 28)) *wide = true;
    v = v * 16 + uint32_t(d);
    ++digits;
  }
  if (!digits) return false;
  *out = v;
  *p = q;
  return true;
}

// With parentheses it searches forward for the next matching frame and remembers it; without them
// it looks at the frame remembered before. "can_rx(1F0,12,xx)" needs id 0x1F0, two data bytes and
// a first byte of 0x12.
int CanRx(const char** p, const Result& r) {
  CanSim_ActionLine& line = ReadingLine();
  const CanFrame* frame = nullptr;
  int found = 0;
  if (Accept(p, '(')) {
    uint32_t id = 0;
    // If no hexadecimal digit stands here, frames with any id are accepted.
    bool anyId = !ReadHex(p, &id);
    int16_t pattern[64];
    int n = 0;
    while (n < 64) {
      // Each byte is tried on a copy, so when none follows the cursor stays in front of what must
      // be the closing parenthesis.
      const char* q = *p;
      Accept(&q, ',');
      SkipBlanks(&q);
      if (q[0] == 'x' && q[1] == 'x') {
        // -1 lies outside the byte range and marks a position that matches any data.
        pattern[n++] = -1;
        *p = q + 2;
        continue;
      }
      uint32_t b;
      bool wide = false;
      if (!ReadHex(&q, &b, &wide)) break;
      if (wide || b > 0xFF) {
        // A data byte beyond 8 bits matches no frame: refused, never matched as its low byte.
        CanRxSyntaxError(kErrIllegalValue);
        return kErrIllegalValue;
      }
      pattern[n++] = int16_t(b);
      *p = q;
    }
    if (!Accept(p, ')')) {
      CanRxSyntaxError();
      return kErrSyntax;
    }
    uint32_t newest = CanSim.seenCount;
    uint32_t pos = line.rxPosition;
    // A position the ring has overwritten (or one beyond its end) starts again at the oldest frame held.
    if (pos > newest || pos < CanSim_OldestSeenFrame()) pos = CanSim_OldestSeenFrame();
    for (; pos < newest; ++pos) {
      const CanSim_SeenFrame* e = CanSim_SeenFrameAt(pos);
      if (!e) continue;
      frame = &e->frame;
      // The number of pattern bytes must equal the frame's length, which also keeps the comparison
      // within the frame's data.
      bool match = (anyId || e->frame.id == id) && e->frame.length == n;
      for (int i = 0; match && i < n; ++i)
        if (pattern[i] >= 0 && e->frame.data[i] != pattern[i]) match = false;
      if (match) {
        found = 1;
        // The position is kept instead of a pointer because the ring may overwrite the frame
        // before it is read again.
        line.rxMatch = pos;
        line.rxHasMatch = 1;
        // Stepping past the match makes the next search begin behind it, so a line finds each
        // frame once.
        ++pos;
        break;
      }
    }
    // Without a match this equals the newest count, and the frames just searched are not looked at
    // again.
    line.rxPosition = pos;
  } else if (line.rxHasMatch) {
    const CanSim_SeenFrame* e = CanSim_SeenFrameAt(line.rxMatch);
    // If the ring no longer holds the frame, frame stays null and the members below read as 0.
    if (e) frame = &e->frame;
  }
  if (**p == '.') {
    const char* q = *p + 1;
    char member[8] = {};
    int k = 0;
    while (k < 7 && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) member[k++] = char(*q++ | 0x20);
    // Seven letters are taken at most; a longer member, or one with a digit, still has a name
    // character here and is refused.
    if (IsNameChar(uint8_t(*q))) return kErrUnknownComponent;
    if (std::strcmp(member, "id") == 0) {
      r.Int(frame ? int32_t(frame->id) : 0);
    } else if (std::strcmp(member, "len") == 0) {
      r.Int(frame ? frame->length : 0);
    } else if (std::strcmp(member, "b") == 0) {
      // ".b" without an index means the first data byte.
      int index = 0;
      if (Accept(&q, '[')) {
        double x = 0;
        if (int e = EvalNumber(&q, &x)) return e;
        if (!Accept(&q, ']')) {
          CanRxSyntaxError();
          return kErrSyntax;
        }
        index = FloatToInt(x);
      }
      // An index outside the frame's data reads as 0 and is no error.
      r.Int(frame && index >= 0 && index < frame->length ? frame->data[index] : 0);
    } else {
      return kErrUnknownComponent;
    }
    *p = q;
    return 0;
  }
  r.Int(found);
  return 0;
}

// Delivers a result of the simulator into the evaluator's registers.
int32_t Deliver(int code, int32_t type, double value, const char* text) {
  // A failure must set both the error and type 15, since the value returned beside them is just 0.
  if (code) {
    INTP_SetError(code);
    IntpResultType = 15;
    return 0;
  }
  IntpResultType = type;
  if (type == 3) {
    STR_CopyN(IntpResultText, text, int(sizeof IntpResultText));
    IntpResultDouble = 0;
    return 0;
  }
  IntpResultDouble = value;
  // Doubles need FloatToInt for the integer register; the full value is already in
  // IntpResultDouble.
  if (type == 2 || type == 10) return FloatToInt(value);
  return int32_t(value);
}

// Returns 1 when the name belongs to the simulator, even if evaluating it failed, and 0 to let the
// interpreter go on looking.
int EvalName(int mode, int32_t* out) {
  (void)mode;
  const char* p = IntpCursor;
  char text[256] = {};
  int32_t type = 1;
  double value = 0;
  Result r{text, &type, &value, int(sizeof text)};
  int code = 0;
  // The first letter sorts out most foreign names before any word is compared.
  switch (*p) {
    case 't':
      if (Word(&p, "tsim_ms")) r.Int(FloatToInt(CanSim_GetTsim() * 1000));
      else if (Word(&p, "tsim")) r.Double(CanSim_GetTsim());
      else return 0;
      break;
    case 'i':
      if (Word(&p, "initialising") || Word(&p, "initializing")) r.Int(CanSim.initialising);
      else return 0;
      break;
    case 's':
      if (Word(&p, "sometimes")) r.Int(CanSim_Sometimes());
      else if (std::strncmp(p, "sim", 3) == 0 && !IsNameChar(uint8_t(p[3])))
        code = CanSim_InterpretSim(&p, kModeEval, text, &type, &value, sizeof text);
      else return 0;
      break;
    case 'c':
      if (Word(&p, "can_rx")) {
        code = CanRx(&p, r);
      } else if (std::strncmp(p, "csim", 4) == 0 && !IsNameChar(uint8_t(p[4]))) {
        // Skipping the "c" makes "csim" read as "sim" for the shared function.
        ++p;
        code = CanSim_InterpretSim(&p, kModeEval, text, &type, &value, sizeof text);
      } else {
        return 0;
      }
      break;
    default:
      return 0;
  }
  IntpCursor = p;
  IntpLiveFlag = 1;
  *out = Deliver(code, type, value, text);
  return 1;
}

// Steps over one command without effects (dry runs check lines, they do not act).
void SkipCommand(const char** p) {
  int depth = 0;
  bool quoted = false;
  for (; **p && uint8_t(**p) >= ' '; ++*p) {
    char c = **p;
    if (quoted) {
      // An escaped character is passed as a pair, so \" does not end the text.
      if (c == '\\' && (*p)[1]) ++*p;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      // ":=" does not end the command, or an assignment would be cut in two.
      --depth;
    } else if ((c == ':' || c == ';') && depth == 0 && (*p)[1] != '=') {
      break;
    }
  }
}

int ExecCommand(int dryRun) {
  const char* p = IntpCursor;
  bool sim = false, canTx = false;
  if (std::strncmp(p, "sim", 3) == 0 && !IsNameChar(uint8_t(p[3]))) sim = true;
  else if (std::strncmp(p, "csim", 4) == 0 && !IsNameChar(uint8_t(p[4]))) sim = true, ++p;
  else if (Word(&p, "can_tx")) canTx = true, p = IntpCursor;
  if (!sim && !canTx) return 0;
  // The dry run only finds the end of the command, so it reports no errors from inside it.
  if (dryRun) {
    SkipCommand(&p);
    IntpCursor = p;
    return 1;
  }
  int code;
  if (sim) {
    // A command has no result; these variables only take what the shared function writes.
    char text[256];
    int32_t type;
    double value;
    code = CanSim_InterpretSim(&p, kModeExec, text, &type, &value, sizeof text);
  } else {
    code = CanSim_CanTxCommand(&p);
  }
  if (code) {
    // A failed command ends its line, as the interpreter's own failing commands do.
    INTP_SetError(code);
    p += std::strlen(p);
  }
  IntpCursor = p;
  return 1;
}
}  // namespace

int CanSim_InterpretSim(const char** cursor, int mode, char* textOut, int32_t* typeOut, double* valueOut,
                        int textSize) {
  // The caller's cursor moves only when 0 is returned; on an error it still points at "sim".
  if (!cursor || !*cursor) return kErrSyntax;
  int32_t dummyType;
  double dummyValue;
  Result r{textOut, typeOut ? typeOut : &dummyType, valueOut ? valueOut : &dummyValue, textOut ? textSize : 0};
  r.Int(0);
  const char* p = *cursor;
  if (std::strncmp(p, "sim", 3) != 0) return kErrUnknownComponent;
  p += 3;
  if (*p != '.') return kErrMissingComponent;
  ++p;
  int code = 0;
  bool sigGiven = false, varGiven = false;
  char kind;
  int n;
  // Fixed words are tried first, then timers, signals and variables. A signal named "print" or
  // "t1" is therefore reached only through "sim.sig.".
  if (Word(&p, "stop")) {
    CanSim_Stop();
    if (mode == kModeExec && (CanSim.options & CANSIM_OPT_STOP_DISPLAY)) CanSim_StopDisplayApplication();
  } else if (Word(&p, "tsim")) {
    if (mode == kModeExec) {
      if (!AcceptAssign(&p)) return kErrAssignment;
      double v = 0;
      if ((code = EvalNumber(&p, &v))) return code;
      CanSim_SetTsim(v);
    } else {
      r.Double(CanSim_GetTsim());
    }
  } else if (Word(&p, "print") || Word(&p, "write")) {
    // Of the two words only "print" ends in t, which tells PrintComponent whether to end the row.
    code = PrintComponent(&p, p[-1] == 't', mode, r);
  } else if (Word(&p, "tscreen")) {
    code = TscreenComponent(&p, mode, r);
  } else if (Word(&p, "sig")) {
    if (*p != '.') return kErrMissingComponent;
    ++p;
    sigGiven = true;
  } else if (Word(&p, "var")) {
    if (*p != '.') return kErrMissingComponent;
    ++p;
    varGiven = true;
  } else if (ReadTimerName(&p, &kind, &n)) {
    code = TimerComponent(&p, kind, n, mode, r);
  } else {
    varGiven = false;
    sigGiven = false;
    // A bare name has neither prefix set, so it must jump over the return that ends the finished
    // components.
    goto names;
  }
  if (!sigGiven && !varGiven) {
    if (!code) *cursor = p;
    return code;
  }
names:
  if (!varGiven) {
    // A signal hides a variable of the same name unless "sim.var." is written.
    int s = FindSignal(&p);
    if (s >= 0) {
      code = SignalComponent(&p, s, mode, r);
      if (!code) *cursor = p;
      return code;
    }
    // After "sim.sig." an unknown name is an error and must not create a variable.
    if (sigGiven) return kErrVarName;
  }
  char name[80];
  int k = 0;
  if (!(std::isalpha(uint8_t(*p)) || *p == '_')) return kErrUnknownComponent;
  while (IsNameChar(uint8_t(*p))) {
    // Characters beyond 79 are dropped, but the cursor still passes the whole name.
    if (k < 79) name[k++] = *p;
    ++p;
  }
  name[k] = 0;
  code = VariableComponent(&p, name, mode, r);
  if (!code) *cursor = p;
  return code;
}

int CanSim_CanTxCommand(const char** cursor) {
  const char* p = *cursor;
  if (!Word(&p, "can_tx")) return kErrSyntax;
  if (!Accept(&p, '(')) return kErrSyntax;
  // ParseCanMsgExpr reads at the global cursor, so that is lent to it and put back even when
  // parsing fails.
  const char* saved = IntpCursor;
  IntpCursor = p;
  CanFrame frame;
  int ok = ParseCanMsgExpr(&frame);
  p = IntpCursor;
  IntpCursor = saved;
  if (!ok || !Accept(&p, ')')) return kErrSyntax;
  *cursor = p;
  // The remote and extended properties are copied into the flags, so both forms agree in the frame
  // that is sent.
  if (frame.remote) frame.flags |= CANFRAME_FLAG_REMOTE;
  if (frame.id & CANID_EXTENDED) frame.flags |= CANFRAME_FLAG_EXTENDED;
  // The tick count is refreshed first, so the frame carries the time of sending.
  TIM_UpdateTicks();
  frame.timeStamp = TIM_GetTicksLow();
  CanSim_SendFrame(CanId_Bus(frame.id), &frame);
  return 0;
}

int CanSim_FindVariable(const char* name) {
  if (!name || !name[0]) return -1;
  // The search ends at the first empty name, which requires the table to have no gaps; names are
  // case-sensitive.
  for (int i = 0; i < CANSIM_VARIABLES && CanSim.variables[i].name[0]; ++i)
    if (std::strcmp(CanSim.variables[i].name, name) == 0) return i;
  return -1;
}

// Emptying the whole table at once keeps the used entries gapless, as CanSim_FindVariable needs.
void CanSim_ClearVariablesAndTimers() {
  for (CanSim_Variable& v : CanSim.variables) v = CanSim_Variable{};
  for (CanSim_Timer& t : CanSim.timers) t = CanSim_Timer{};
}

void CanSim_AdvanceTimers() {
  double now = TIM_GetSeconds();
  double delta = 0;
  // Time counts only while running and not paused, and a clock that went backwards counts as zero.
  if (CanSim.running && !CanSim.paused && now - CanSim.lastTickTime > 0) delta = now - CanSim.lastTickTime;
  // Updated even when nothing counts, so that the length of a pause is not added on resuming.
  CanSim.lastTickTime = now;
  for (CanSim_Timer& t : CanSim.timers) {
    if (!t.running || t.period <= 0) continue;
    t.elapsed += delta;
    if (t.elapsed < t.period) continue;
    // The mark stays set until the timer is reset or started anew.
    t.expired = 1;
    if (t.tpulse > 0) {
      // The remainder is carried over so that repeated periods do not drift. With period 0.5, an
      // elapsed 0.6 leaves 0.1; after a long gap 1.7 gives 1.2 and then 0.2, with the missed
      // periods merged into one expiry.
      t.elapsed -= t.period;
      if (t.elapsed >= t.period) t.elapsed = std::fmod(t.elapsed, t.period);
    } else {
      // Without a pulse time the timer fires once and stops, keeping its elapsed time.
      t.running = 0;
    }
  }
}

int CanSim_Sometimes() {
  if (!CanSim.running) return 0;
  // One step lasts five update intervals: 100 ms gives 0.5 s. Intervals of 5 ms or less use a step
  // of one second.
  double step = CanSim.updateIntervalMs > 5 ? CanSim.updateIntervalMs * 0.005 : 1.0;
  double x = std::floor(CanSim_GetTsim() / step);
  // Simulator time can be assigned, so a negative step number is possible and would make the shift
  // count below too large.
  if (x < 0) x = 0;
  int n = int(std::fmod(x, 32.0));
  // The bits are taken from the top, one per step, so step 0 reads bit 31 and the pattern repeats
  // after 32 steps.
  return int((0x5515D000u >> (31 - n)) & 1u);
}

// Returns 1 if every item could be evaluated; a null text counts as success with an empty buffer.
int CanSim_EvalTextList(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!text) return 1;
  uint8_t savedSource = LogSourceId;
  // The log source is switched for the evaluation alone and restored afterwards.
  LogSourceId = 2;
  int failed = 0;
  const char* p = text;
  // Quiet mode puts "<ERRn>" in place of a failed item, so the caller gets a text to show even
  // when 0 is returned.
  ComposeList(&p, buffer, size, false, true, &failed);
  LogSourceId = savedSource;
  return failed ? 0 : 1;
}

// Until this has run, the interpreter's hook table does not contain these two functions.
void CanSim_InstallLanguage() {
  IntpSimLanguage.evalName = EvalName;
  IntpSimLanguage.execCommand = ExecCommand;
}
