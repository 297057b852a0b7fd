// The simulator's automation: 200 lines of condition and reaction in the display language, run once
// per tick from the top, with select/case blocks, breakpoints, F11 single steps and pauses when the
// display application stops at a breakpoint.
#include <cstdio>
#include <cstring>

#include "can/can_simulator.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

namespace {
constexpr uint32_t kLightRed = 0xFFC0C0, kYellow = 0xFFFF00;
constexpr int kErrTypeConflict = 11;

// Either the recorded flag or the live query is enough; the line errors and the pause and step
// messages are shown only when this is true.
bool Visible() { return CanSim.windowShown || CanSim_IsWindowVisible(); }
bool ErrorShown() { return CanSim.infoKind == CANSIM_INFO_ERROR; }

bool IsNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool Keyword(const char** p, const char* w) {
  size_t n = std::strlen(w);
  // The character after the word must not continue a name, so "select(x)" matches but "selected"
  // does not and is left for the expression evaluator. The cursor moves only on a match, which
  // lets callers try one keyword after another from the same place.
  if (std::strncmp(*p, w, n) != 0 || IsNameChar(uint8_t((*p)[n]))) return false;
  *p += n;
  return true;
}

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// Evaluates one expression at *p in quiet mode; the type word and values of the result.
int EvalAt(const char** p, uint32_t* type, int32_t* i, double* d) {
  // The interpreter works on global cursor and error variables, so both are saved here and put
  // back below. An evaluation nested in other interpreter work then leaves that work where it was,
  // and the error is passed on only as the return value.
  const char* saved = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  IntpCursor = *p;
  IntpErrorCode = 0;
  *i = CalcSum(0);
  *type = uint32_t(CalcSumType) & INTP_TYPE_MASK;
  *d = (*type == 2 || *type == 10 || *type == 11) ? CalcSumDouble : double(*i);
  int code = IntpErrorCode;
  *p = IntpCursor;
  IntpCursor = saved;
  IntpErrorCode = savedError;
  // Type 15 has no value that a condition or select could use, so it becomes an error even when
  // the evaluator itself reported none.
  if (!code && *type == 15) code = 2;
  return code;
}

// int, byte, word, dword, int16, bool and colour as their integer, float, double and int64 as they are.
int EvalDouble(const char** p, double* out) {
  uint32_t t;
  int32_t i;
  double d;
  int code = EvalAt(p, &t, &i, &d);
  if (code) return code;
  if (!((t == 1) || (t >= 4 && t <= 8) || t == 12 || t == 2 || t == 10 || t == 11)) return kErrTypeConflict;
  *out = d;
  return 0;
}

void ReportActionError(int line, int code, const char* place) {
  char text[80];
  // A code of 0 stands for a misplaced keyword, which has no interpreter error text, so the plain
  // word "Error" is put in front.
  std::snprintf(text, sizeof text, "%s %s", code ? INTP_ErrorText(code) : "Error", place);
  std::snprintf(CanSim.actions[line].errorText, sizeof CanSim.actions[line].errorText, "%s", text);
  CanSim_SetLastError(code, text);
}

void ShowLineError(int code, const char* where, int line) {
  if (!Visible()) return;
  char text[256];
  // Lines are counted from 0 inside and from 1 in what the user reads: index 12 is shown as
  // "condition[13]".
  int n = std::snprintf(text, sizeof text, "%s in %s[%d]", INTP_ErrorText(code), where, line + 1);
  if (CanSim.lastErrorText[0] && n > 0 && n < int(sizeof text))
    std::snprintf(text + n, sizeof text - size_t(n), " near \"%s\"", CanSim.lastErrorText);
  CanSim_ShowInfo(text, kLightRed, CANSIM_INFO_ERROR);
}

void SetResult(int line, int32_t bits) {
  // The refresh is requested only when the bits differ, so a tick that changes nothing causes no
  // redraw from here.
  if (CanSim.actions[line].result != bits) CanSim.refreshActions = 1;
  CanSim.actions[line].result = bits;
}

// Holds the log source and script location for the length of a block. The member initialisers copy
// the old values before the constructor body overwrites them, and the destructor restores them on
// every way out, early returns included.
struct QuietScope {
  uint8_t source = LogSourceId;
  IntpLocationRec location = IntpLocation;
  QuietScope() {
    LogSourceId = 2;
    IntpLocation = {-1, -1, -1};
  }
  ~QuietScope() {
    LogSourceId = source;
    IntpLocation = location;
  }
};
}  // namespace

void CanSim_StopDisplayApplication() {
  SetRunMode(0);
  ScriptControl(SCRIPT_CTRL_STOP, 0);
}

void CanSim_SetLastError(int code, const char* text) {
  // The first error wins until CanSim_ClearLastError is called, since the first is nearest to the
  // cause. The callers therefore clear it before each line and again before a reaction; otherwise
  // a stale text would end up in the "near" part of the next message.
  if (CanSim.lastErrorCode || CanSim.lastErrorText[0]) return;
  CanSim.lastErrorCode = code;
  std::snprintf(CanSim.lastErrorText, sizeof CanSim.lastErrorText, "%s", text ? text : "");
}

void CanSim_ClearLastError() {
  CanSim.lastErrorCode = 0;
  CanSim.lastErrorText[0] = 0;
}

void CanSim_ClearActions() {
  for (CanSim_ActionLine& l : CanSim.actions) l = CanSim_ActionLine{};
  std::memset(CanSim.stepResult, 0, sizeof CanSim.stepResult);
  std::memset(CanSim.stepSelect, 0, sizeof CanSim.stepSelect);
  CanSim.selectDepth = 0;
  CanSim.stepLine = -1;
  CanSim.currentLine = -1;
  CanSim.refreshActions = 1;
}

void CanSim_PushSelect(int line, double value) {
  // Depth 0 means outside any block, so levels are used from 1 to 5 and a select nested deeper
  // takes over level 5.
  if (CanSim.selectDepth < 5) ++CanSim.selectDepth;
  CanSim_SelectLevel& level = CanSim.select[CanSim.selectDepth];
  level.someCaseMatched = 0;
  level.caseActive = 0;
  if (line >= 0 && line < CANSIM_ACTION_LINES) {
    if (CanSim.reusingSelects && line < CanSim.stepLine) value = CanSim.stepSelect[line];
    else CanSim.stepSelect[line] = value;
  }
  level.value = value;
}

int CanSim_EvalCondition(int line, int32_t* bits, int* errorCode) {
  // Only the condition's error bit is cleared and, at the end, bit 0x01 set or cleared; the other
  // bits, such as the 0x40 tested for breakpoints, pass through unchanged.
  int32_t b = *bits & ~0x10;
  const char* p = CanSim.actions[line].ifText;
  SkipBlanks(&p);
  bool holds = false;
  int reported = 0;
  // Taken before any keyword is handled, so it is the enclosing block and null outside of one.
  CanSim_SelectLevel* level = CanSim.selectDepth > 0 ? &CanSim.select[CanSim.selectDepth] : nullptr;
  if (Keyword(&p, "select")) {
    double v = 0;
    if (int code = EvalDouble(&p, &v)) {
      ReportActionError(line, code, "in 'select'-value");
      b |= 0x10;
      reported = code;
    } else {
      CanSim_PushSelect(line, v);
    }
  } else if (Keyword(&p, "case")) {
    if (!level) {
      ReportActionError(line, 0, "'case' without 'select'");
      b |= 0x10;
    } else {
      double first = 0, second = 0;
      if (int code = EvalDouble(&p, &first)) {
        ReportActionError(line, code, "in 'case'-value");
        b |= 0x10;
        reported = code;
      } else {
        SkipBlanks(&p);
        if (Keyword(&p, "to")) {
          if (int code2 = EvalDouble(&p, &second)) {
            ReportActionError(line, code2, "in 2nd 'case'-value");
            b |= 0x10;
            reported = code2;
          } else {
            // Both ends belong to the range: with a select value of 7, "case 3 to 7" holds and
            // "case 8 to 9" does not.
            holds = first <= level->value && level->value <= second;
          }
        } else {
          holds = level->value == first;
        }
        // This stays set for the rest of the block, while caseActive follows the latest case. A
        // later case with the same value therefore holds as well.
        if (holds) level->someCaseMatched = 1;
        level->caseActive = holds;
      }
    }
  } else if (Keyword(&p, "default")) {
    if (!level) {
      ReportActionError(line, 0, "'default' without 'select'");
      b |= 0x10;
    } else {
      // Looks only at the cases already passed, so a default placed above the matching case holds
      // too.
      holds = !level->someCaseMatched;
      level->caseActive = holds;
    }
  } else if (Keyword(&p, "endselect")) {
    if (!level) {
      ReportActionError(line, 0, "'endselect' without 'select'");
      b |= 0x10;
    } else {
      --CanSim.selectDepth;
    }
  } else {
    if (*p) {
      uint32_t t;
      int32_t i;
      double d;
      int code = EvalAt(&p, &t, &i, &d);
      if (code) {
        // An error in a plain condition is kept in the line's error text and bit 0x10 only; the
        // caller gets 0 as error code and shows no message for it.
        char text[80];
        std::snprintf(text, sizeof text, "%s in condition", INTP_ErrorText(code));
        std::snprintf(CanSim.actions[line].errorText, sizeof CanSim.actions[line].errorText, "%s", text);
        b |= 0x10;
      } else if (t == 1 || (t >= 4 && t <= 8) || t == 12) {
        holds = i != 0;
      } else if (t == 2 || t == 10 || t == 11) {
        holds = d != 0;
      }
    } else {
      // An empty condition continues the line above: the flag is 0 after a line that held and 1
      // after one that did not. It starts at 0 in each pass, so an empty first line holds.
      holds = IntpElseFlag == 0;
    }
    // Inside a block an ordinary line also needs the active case. Lines between the select and its
    // first case never hold, because a new level starts with caseActive 0.
    if (level) holds = holds && level->caseActive;
  }
  b = holds ? (b | 0x01) : (b & ~0x01);
  *bits = b;
  if (errorCode) *errorCode = reported;
  return holds ? 1 : 0;
}

int CanSim_ExecCommands(const char* text) {
  if (!text || !text[0]) return 0;
  QuietScope quiet;
  // Saved and restored as in EvalAt, because a command list may be started while the interpreter
  // is busy with another text.
  const char* saved = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  IntpErrorCode = 0;
  IntpCursor = text;
  INTP_ExecCommands(0);
  int code = IntpErrorCode;
  IntpCursor = saved;
  IntpErrorCode = savedError;
  return code;
}

int CanSim_ExecReaction(int line, int32_t* bits) {
  int code = CanSim_ExecCommands(CanSim.actions[line].thenText);
  if (code) {
    *bits |= 0x20;
    std::snprintf(CanSim.actions[line].errorText, sizeof CanSim.actions[line].errorText, "%s in reaction",
                  INTP_ErrorText(code));
  } else {
    *bits &= ~0x20;
  }
  return code;
}

int CanSim_EvalAllConditions(int fresh) {
  // A fresh pass forgets the remembered select values; otherwise those above the step line are
  // reused by CanSim_PushSelect.
  if (fresh) {
    std::memset(CanSim.stepResult, 0, sizeof CanSim.stepResult);
    std::memset(CanSim.stepSelect, 0, sizeof CanSim.stepSelect);
  }
  // From here on the pass only evaluates: no reaction is run. It fills stepResult, from which
  // CanSim_SingleStep picks the next line, and returns the first line that holds, or -1 if none
  // does.
  QuietScope quiet;
  IntpElseFlag = 0;
  CanSim.selectDepth = 0;
  CanSim.reusingSelects = !fresh;
  int first = -1;
  for (int i = 0; i < CANSIM_ACTION_LINES; ++i) {
    CanSim.currentLine = i;
    CanSim_ClearLastError();
    int32_t bits = CanSim.actions[i].result;
    int err = 0;
    int holds = CanSim_EvalCondition(i, &bits, &err);
    if (err) ShowLineError(err, "condition", i);
    SetResult(i, bits);
    CanSim.stepResult[i] = holds;
    IntpElseFlag = holds ? 0 : 1;
    if (holds && first < 0) first = i;
  }
  CanSim.reusingSelects = 0;
  CanSim.currentLine = -1;
  return first;
}

void CanSim_RunActions() {
  QuietScope quiet;
  IntpElseFlag = 0;
  CanSim.selectDepth = 0;
  bool completed = true;
  for (int i = 0; i < CANSIM_ACTION_LINES; ++i) {
    CanSim.currentLine = i;
    // Tested before every line and not once per tick, because a reaction may itself cause the
    // pause; the lines after it must then wait.
    if (CanSim.paused) {
      completed = false;
      break;
    }
    CanSim_ClearLastError();
    int32_t bits = CanSim.actions[i].result;
    int err = 0;
    int holds = CanSim_EvalCondition(i, &bits, &err);
    if (err) ShowLineError(err, "condition", i);
    if (holds) {
      IntpElseFlag = 0;
      // The breakpoint counts only when the condition holds, and it stops before the reaction. The
      // line becomes the step line, so the next single step runs exactly this reaction.
      if (bits & 0x40) {
        SetResult(i, bits);
        // This pass changes currentLine and the select stack, which is harmless only because the
        // loop is left right after it.
        CanSim_EvalAllConditions(0);
        CanSim.stepLine = i;
        CanSim.paused = 1;
        if (CanSim.options & CANSIM_OPT_STOP_DISPLAY) CanSim_StopDisplayApplication();
        if (Visible() && !ErrorShown()) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "Conditional actions hit breakpoint in line %d, press F11 for single-step", i + 1);
          CanSim_ShowInfo(text, kYellow, CANSIM_INFO_MESSAGE);
          CanSim_GoToAction(i);
        }
        completed = false;
        break;
      }
      CanSim_ClearLastError();
      if (int code = CanSim_ExecReaction(i, &bits)) ShowLineError(code, "reaction", i);
    } else {
      IntpElseFlag = 1;
    }
    SetResult(i, bits);
  }
  CanSim.currentLine = -1;
  // The initialising state ends only after a pass through all lines; a pause part way keeps it for
  // the next tick.
  if (completed) CanSim.initialising = 0;
  if (Visible() && CanSimWindow.recheckWatch) CanSimWindow.recheckWatch();
}

void CanSim_SingleStep() {
  if (!CanSim.paused) {
    CanSim.paused = 1;
    CanSim.stepLine = -1;
  }
  // Without a step line a fresh pass looks for the first line that holds. If there is none,
  // nothing is run and the next step searches again.
  if (CanSim.stepLine == -1) CanSim.stepLine = CanSim_EvalAllConditions(1);
  int line = CanSim.stepLine;
  if (line < 0 || line >= CANSIM_ACTION_LINES) return;
  CanSim_ClearLastError();
  int32_t bits = CanSim.actions[line].result;
  CanSim.currentLine = line;
  {
    QuietScope quiet;
    if (int code = CanSim_ExecReaction(line, &bits)) ShowLineError(code, "reaction", line);
  }
  CanSim.currentLine = -1;
  SetResult(line, bits);
  // The reaction may have changed variables, so the conditions are evaluated again before the next
  // line is chosen. stepLine must still be the line just run, as it decides which select values
  // are kept.
  CanSim_EvalAllConditions(0);
  int next = -1;
  for (int i = line + 1; i < CANSIM_ACTION_LINES; ++i)
    if (CanSim.stepResult[i]) {
      next = i;
      break;
    }
  // No line further down holds, so this pass is finished and stepping wraps round to the top with
  // fresh select values.
  if (next < 0) {
    CanSim.initialising = 0;
    next = CanSim_EvalAllConditions(1);
  }
  CanSim.stepLine = next;
  if (next != line) {
    CanSim.refreshActions = 1;
    if (Visible() && !ErrorShown()) {
      char text[160];
      std::snprintf(text, sizeof text, "Single-stepped over line %d, press F11 to step into line %d", line + 1,
                    next + 1);
      CanSim_ShowInfo(text, kYellow, CANSIM_INFO_MESSAGE);
      if (next >= 0) CanSim_GoToAction(next);
    }
  }
}

void CanSim_Resume() {
  // Steps wrap round to the top, so a condition that stays true would keep this loop going for
  // ever; the limit of 200 steps ends it.
  for (int k = 0; k < 200 && CanSim.paused && CanSim.stepLine != -1; ++k) CanSim_SingleStep();
  CanSim.running = 1;
  CanSim.paused = 0;
  CanSim.stepLine = -1;
  if (CanSim.infoKind == CANSIM_INFO_MESSAGE || CanSim.infoKind == CANSIM_INFO_ERROR)
    CanSim_ShowInfo("Resumed running after single-step debugging", kYellow, CANSIM_INFO_MESSAGE);
}

void CanSim_InsertActionLine(int n) {
  if (n < 0 || n >= CANSIM_ACTION_LINES) return;
  std::memmove(&CanSim.actions[n + 1], &CanSim.actions[n], sizeof CanSim.actions[0] * size_t(CANSIM_ACTION_LINES - 1 - n));
  CanSim.actions[n] = CanSim_ActionLine{};
  CanSim.modified = 1;
  CanSim.refreshActions = 1;
}

void CanSim_OnDisplayBreakpoint(const char* place) {
  if (!(CanSim.options & CANSIM_OPT_PAUSE_ON_DISPLAY_BP) || CanSim.paused) return;
  CanSim.paused = 1;
  // Remembers that the display application caused the pause, so that CanSim_OnDisplayResumed shows
  // its message only in that case.
  CanSim.displayPaused = 1;
  if (Visible() && !ErrorShown()) {
    char text[200];
    std::snprintf(text, sizeof text, "Paused after the DISPLAY APPLICATION hit a breakpoint in %s", place ? place : "");
    CanSim_ShowInfo(text, kYellow, CANSIM_INFO_MESSAGE);
  }
}

void CanSim_OnDisplayResumed() {
  if (CanSim.paused || CanSim.displayPaused) {
    CanSim.paused = 0;
    if (CanSim.displayPaused && Visible() && !ErrorShown())
      CanSim_ShowInfo("Resumed after the DISPLAY APPLICATION was allowed to run", kYellow, CANSIM_INFO_MESSAGE);
  }
  // Cleared last, because the message above still depends on it.
  CanSim.displayPaused = 0;
}
