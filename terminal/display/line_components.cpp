// The display object's line components: "display.li[n].xx" or "display.<line name>.xx", read and
// assigned by the display language and the script, on the lines of the page shown.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "terminal/can/can_signals.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/log_call.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/var_update.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/display_line.h"
#include "terminal/display/line_components.h"
#include "terminal/display/page_state.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

namespace {

// Codes the reference parser below passes to FailReference; kErrIndex also answers an assignment
// to a line that is not a LINE_DISPLAY line.
constexpr int kErrSyntax = 2, kErrBracket = 7, kErrIndex = 17, kErrComponent = 18;

// Result type 15 marks a failed result, the same mark that CalcDisplayLine looks for after it has
// evaluated an assigned value.
int32_t Fail(int code) {
  INTP_SetError(code);
  IntpResultType = 15;
  IntpResultDouble = 0;
  return 0;
}

int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

// The double is made from the unsigned value, so a colour with its top bit set stays positive
// there although the returned integer is negative: 0xFF000000 gives 4278190080.0 and -16777216.
int32_t Colour(uint32_t v) {
  IntpResultType = 12;
  IntpResultDouble = double(v);
  return int32_t(v);
}

// The text travels in IntpResultText, the return value is just a filler. The field may lack a
// terminator, so its length is bounded by `max` and then by the result buffer.
int32_t Text(const char* s, size_t max) {
  size_t n = strnlen(s, max);
  if (n > sizeof IntpResultText - 1) n = sizeof IntpResultText - 1;
  std::memcpy(IntpResultText, s, n);
  IntpResultText[n] = 0;
  IntpResultType = 3;
  return 0;
}

// A reference that fails inside an expression is told here with its own error, once per line (the
// command form is told by the command's own check), and the rest of the reference is stepped over so
// that it is not taken for a command of its own.
int32_t FailReference(int flags, int code) {
  // Read before Fail sets the code, so that an error already pending is not reported a second
  // time.
  const bool first = IntpErrorCode == 0;
  // Stepping stops at the first character that cannot belong to a reference: a failure at "q+1"
  // leaves the cursor on "+1".
  while (INTP_IsAlnum(uint8_t(*IntpCursor)) || *IntpCursor == '_' || *IntpCursor == '.' || *IntpCursor == ']')
    ++IntpCursor;
  const bool quiet = LogSourceId == 2 || IntpEvalMode == INTP_MODE_INSPECT;
  if ((flags & 0x20) && first && !quiet) INTP_ReportError(63, "CalcDisplayLine: %s .", INTP_ErrorText(code));
  return Fail(code);
}

// An assignment is parsed in any case but stored only when this is true, so inspecting an
// expression or running it without side effects moves the cursor and changes nothing.
bool Acting(int flags) { return (flags & 0x40) && IntpEvalMode != INTP_MODE_INSPECT && !IntpNoSideEffects; }

// The line a name designates on the page shown, -1 none.
int LineByName(const char* name) {
  // The lowest matching line wins when names repeat. An empty name matches nothing, otherwise it
  // would find the first unnamed line.
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n)
    if (Page.lines[n].cmd.type != LINE_UNUSED && std::strncmp(Page.lines[n].cmd.name, name, 20) == 0 && name[0])
      return n;
  return -1;
}

}  // namespace

// Parses one line reference and returns the component's value; with flag 0x40 it also takes an
// assignment and returns what the field holds afterwards. The lambdas below carry both directions,
// so a component needs just one case in the switch.
int32_t CalcDisplayLine(int flags) {
  if (!INTP_AcceptChar('.')) return FailReference(flags, kErrComponent);
  int n = -1;
  if (std::strncmp(IntpCursor, "li[", 3) == 0) {
    IntpCursor += 3;
    // The index is a full expression, so its value may be anything; the range check after both
    // forms catches it, and also the -1 of an unknown name.
    n = CalcSum(0);
    INTP_SkipSpaces();
    if (*IntpCursor != ']') return FailReference(flags, kErrBracket);
    ++IntpCursor;
  } else {
    if (uint8_t(*IntpCursor) <= ' ') return FailReference(flags, kErrComponent);
    char name[21] = "";
    INTP_ReadNameOrString(name, 20);
    n = LineByName(name);
  }
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE) return FailReference(flags, kErrIndex);
  if (!INTP_AcceptChar('.')) return FailReference(flags, kErrComponent);
  // The second character is read only when the first is not the terminator, which keeps the read
  // inside the text.
  char a = IntpCursor[0], b = a ? IntpCursor[1] : 0;
  if (!(a >= 'a' && a <= 'z') || !((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')))
    return FailReference(flags, kErrComponent);
  IntpCursor += 2;
  bool assign = (flags & 0x40) != 0;
  if (assign) {
    INTP_SkipSpaces();
    if (!INTP_SkipAssign()) return FailReference(flags, kErrSyntax);
  }
  KlvCommand& k = Page.lines[n];
  // Only an assignment is tied to LINE_DISPLAY lines; a read passes this check for other line
  // types.
  if (assign && k.cmd.type != LINE_DISPLAY) return FailReference(flags, kErrIndex);
  EEP_DisplDef& d = k.cmd.u.displ;
  bool act = Acting(flags);
  bool changed = false;
  // The expression is evaluated even when nothing may be stored, since the cursor has to pass it.
  // The mask cuts the value before the comparison: 300 assigned to a 0xFF component becomes 44,
  // and the line is redrawn only if the field was not 44 already.
  auto number = [&](auto& field, int32_t mask) -> int32_t {
    if (assign) {
      int32_t v = CalcSum(0);
      if ((CalcSumType & int32_t(INTP_TYPE_MASK)) == 15) return FailReference(flags, kErrSyntax);
      using T = std::remove_reference_t<decltype(field)>;
      T value = static_cast<T>(v & mask);
      if (act && field != value) {
        field = value;
        changed = true;
      }
    }
    return Int(int32_t(field));
  };
  auto colour = [&](tColor& field) -> int32_t {
    if (assign) {
      uint32_t v = INTP_ReadColor(0);
      if (act && field != v) {
        field = v;
        changed = true;
      }
    }
    return Colour(field);
  };
  // `room` is the size of the field with its terminator, `readMax` the longest text taken from the
  // source. No caller may pass more than 511 as `readMax`, which is what buf holds. With `redraw`
  // false a new text is stored without repainting the line.
  auto text = [&](char* field, size_t room, size_t readMax, bool redraw) -> int32_t {
    if (assign) {
      char buf[512] = "";
      INTP_ReadNameOrString(buf, int(readMax < room - 1 ? readMax : room - 1));
      if (act && std::strncmp(field, buf, room) != 0) {
        std::snprintf(field, room, "%s", buf);
        changed = redraw;
      }
    }
    return Text(field, room);
  };
  int32_t result = 0;
  // The two letters form one 16-bit key, the first in the high byte: "fc" is 0x6663.
  switch (a << 8 | b) {
    case 'a' << 8 | 'r': result = number(d.access, 0xFF); break;
    case 'b' << 8 | '2': result = colour(d.bgColor2); break;
    case 'b' << 8 | 'a': result = number(d.base, 0xFF); break;
    case 'b' << 8 | 'c': result = colour(d.bgColor); break;
    case 'd' << 8 | 'm': result = number(d.drawMode, 0xFF); break;
    case 'f' << 8 | 'c': result = colour(d.fgColor); break;
    case 'f' << 8 | 'l': result = number(d.flags, 0xFF); break;
    case 'f' << 8 | 'n': result = number(d.font, 0xFF); break;
    case 'f' << 8 | 's':
      result = text(d.format, sizeof d.format, 511, true);
      // An executed assignment recounts and redraws even when the text is equal. The count has to
      // follow the store because it works on the line command that now holds the new format.
      if (assign && act) {
        CountFormatDigits(&k);
        changed = true;
      }
      // A format is handed out with at most 255 characters.
      if (!assign) IntpResultText[255] = 0;
      break;
    case 'h' << 8 | 'p': result = number(d.height, 0xFFFF); break;
    case 'n' << 8 | 'a': result = text(k.cmd.name, sizeof k.cmd.name, 20, false); break;
    // The line number is fixed. Assigning a different one merely requests a redraw, and the result
    // is still the line's own number.
    case 'n' << 8 | 'r':
      if (assign) {
        int32_t v = CalcSum(0);
        if (act && v != n) changed = true;
      }
      result = Int(n);
      break;
    case 's' << 8 | 'f': result = number(k.runFlags, 0xFF); break;
    case 'v' << 8 | 'n': result = text(d.varName, sizeof d.varName, 64, false); break;
    case 'w' << 8 | 'p': result = number(d.width, 0xFFFF); break;
    case 'x' << 8 | 'p': result = number(d.x, 0xFFFF); break;
    case 'y' << 8 | 'p': result = number(d.y, 0xFFFF); break;
    case 'z' << 8 | 'o': {
      // Both zooms share one byte: the high nibble of zoomX goes low, that of zoomY stays high.
      // zoomX 0x20 and zoomY 0x10 read as 18, and assigning 18 restores exactly these two.
      int32_t zo = (d.zoomX / 16) + (d.zoomY & 0xF0);
      if (assign) {
        int32_t v = CalcSum(0);
        if (act && v != zo) {
          d.zoomX = uint8_t((v & 15) * 16);
          d.zoomY = uint8_t(v & 0xF0);
          changed = true;
        }
        // Packed again from the fields, so the result shows what was kept: bits above the low
        // eight are lost, and without permission to act the old value is returned.
        zo = (d.zoomX / 16) + (d.zoomY & 0xF0);
      }
      result = Int(zo);
      break;
    }
    default: return FailReference(flags, kErrSyntax);
  }
  // A line that belongs to no text panel has a negative panel index and needs just its own redraw
  // mark.
  if (changed) {
    MarkLineForRedraw(n);
    int panel = TextScreen_PanelIndex(n);
    if (panel >= 0) TextPanel[panel].modified[0] = TextPanel[panel].modified[1] = 1;
  }
  return result;
}

// ---- Services of the script's display object ----

namespace {

// Numbers above 254 count as not found, like a null or empty name.
int VariableNamed(const char* name) {
  int n = name && name[0] ? VAR_FindByName(name) : -1;
  return n >= 0 && n <= 254 ? n : -1;
}

// The script value takes a float as its bit pattern, so the double is narrowed first and its bits
// copied: 1.5 is passed as 0x3FC00000.
void SetFloatValue(ScriptValue* v, double d) {
  float f = float(d);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  ScriptVal_SetFloat(v, bits);
}

}  // namespace

int GetPageComponent(int page, const char* key, ScriptValue* result) {
  if (page < 0 || page >= APPL_GetPageCount()) return kErrIndex;
  if (!key || std::strcmp(key, "name") != 0) return 19;
  const EEP_PageDef* def = APPL_GetPage(page);
  char name[MAX_PAGE_NAME_LENGTH + 1] = "";
  // The stored name may fill its field without a terminator; the zeroed buffer, one byte longer,
  // supplies it. A page without a definition gives an empty name and still succeeds.
  if (def) std::memcpy(name, def->header.name, strnlen(def->header.name, MAX_PAGE_NAME_LENGTH));
  return ScriptVal_SetString(result, name, 0, OWNER_UNKNOWN) ? 0 : 41;
}

// The script type selects the kind passed on: 1 integer, 2 float, 3 string, 10 double. Numbers go
// along both as double and as integer.
int SetDisplayVarComponent(const char* name, uint16_t component, const ScriptValue* value) {
  int n = VariableNamed(name);
  if (n < 0) return 33;
  // Pointers and arrays are refused before the base type is taken, because the masked type no
  // longer shows those flags.
  if (!value || (value->type & (STF_PTR | STF_ARRAY))) return 11;
  uint32_t type = ScriptBaseType(value->type) & 0xFF;
  int accepted = 0;
  if (type == ST_FLOAT) {
    double d = ScriptVal_AsDouble(value);
    accepted = AssignVarComponent(n, component, 2, nullptr, d, FloatToInt(d));
  } else if (type == ST_STRING) {
    const char* text = ScriptVal_Text(value);
    accepted = AssignVarComponent(n, component, 3, text ? text : "", 0, 0);
  } else if (type == ST_DOUBLE) {
    if (!value->payload) return 0;   // a double without its data block: nothing to store
    double d = ScriptVal_AsDouble(value);
    accepted = AssignVarComponent(n, component, 10, nullptr, d, FloatToInt(d));
  } else if (ScriptIsIntegerKind(type)) {
    int32_t i = ScriptVal_AsInt(value);
    accepted = AssignVarComponent(n, component, 1, nullptr, i, i);
  }
  // Exactly 1 means accepted; a script type without a branch above leaves 0 and so ends as error
  // 11.
  return accepted == 1 ? 0 : 11;
}

int GetDisplayVarComponent(const char* name, uint16_t component, ScriptValue* result) {
  int n = VariableNamed(name);
  if (n < 0) return 33;
  const EEP_VarDef* d = VAR_GetDef(n);
  VarVals* v = VAR_GetVals(n);
  if (!d || !v) return 33;
  // Reading has a side effect: whichever component is asked for, flag bit 0 is set, except when
  // the log source is 2.
  if (LogSourceId.load() != 2) v->flags |= 1;
  // Variables of other channels answer the signal components with neutral values: identifier and
  // type -1, no bits, factor 1 and offset 0.
  bool signal = d->channel == VAR_CHANNEL_CAN_SIGNAL;
  switch (component) {
    case 'b' << 8 | 'o': ScriptVal_SetInt(result, signal && d->sig.byteOrder == 'M'); return 0;
    case 'c' << 8 | 'i': ScriptVal_SetInt(result, signal ? int32_t(CanSig_GetVarCanId(n)) : -1); return 0;
    case 'd' << 8 | 'e': SetFloatValue(result, d->defaultValue); return 0;
    case 'd' << 8 | 'i': ScriptVal_SetInt(result, d->scaleDivisor); return 0;
    case 'f' << 8 | 'a': ScriptVal_SetInt(result, d->scaleFactor); return 0;
    case 'f' << 8 | 'b': ScriptVal_SetInt(result, signal ? d->sig.firstBit : 0); return 0;
    case 'i' << 8 | 'c': ScriptVal_SetInt(result, v->receptionCounter); return 0;
    case 'i' << 8 | 'n': ScriptVal_SetInt(result, v->rawValue); return 0;
    case 'i' << 8 | 'u': ScriptVal_SetInt(result, v->receptionMarker & 1); return 0;
    case 'm' << 8 | 'a': SetFloatValue(result, d->maximum); return 0;
    case 'm' << 8 | 'i': SetFloatValue(result, d->minimum); return 0;
    case 'n' << 8 | 'b': ScriptVal_SetInt(result, signal ? d->sig.nbits : 0); return 0;
    case 'o' << 8 | 'd': ScriptVal_SetInt(result, v->reserved6[0] & 1); return 0;
    case 'o' << 8 | 'f': ScriptVal_SetInt(result, d->scaleOffset); return 0;
    case 'o' << 8 | 'u': ScriptVal_SetInt(result, v->rawOutput); return 0;
    case 's' << 8 | 'f': SetFloatValue(result, signal ? d->sig.factor : 1.0); return 0;
    case 's' << 8 | 'o': SetFloatValue(result, signal ? d->sig.offset : 0.0); return 0;
    case 's' << 8 | 't': {
      int t = !signal ? -1 : d->sig.type == 'U' ? 0 : d->sig.type == 'S' ? 1 : d->sig.type == 'F' ? 2
            : d->sig.type == 'D' ? 3 : -1;
      ScriptVal_SetInt(result, t);
      return 0;
    }
    case 't' << 8 | 'i': ScriptVal_SetInt(result, v->updateCountdown); return 0;
    case 'u' << 8 | 'o': ScriptVal_SetInt(result, int32_t(v->writeRequest)); return 0;
    // Rounded to the nearest hundred of the countdown: 149 gives 1, 150 gives 2.
    case 'u' << 8 | 't': ScriptVal_SetInt(result, (v->updateCountdown + 50) / 100); return 0;
    case 'v' << 8 | 'a': ScriptVal_SetInt(result, int32_t(v->valid)); return 0;
    // Two more definition fields that the display language reads by the same names.
    case 't' << 8 | 'y': ScriptVal_SetInt(result, d->dataType); return 0;
    case 'u' << 8 | 'n': {
      // One byte longer than the field, because a unit that fills it completely has no terminator.
      char unit[sizeof d->unit + 1] = "";
      std::memcpy(unit, d->unit, sizeof d->unit);
      return ScriptVal_SetString(result, unit, 0, OWNER_UNKNOWN) ? 0 : 11;
    }
    default: break;
  }
  // No component, or one of no meaning here: the value by its data type.
  if (d->dataType >= 1 && d->dataType <= 7) {
    ScriptVal_SetInt(result, v->intValue);
  } else if (d->dataType == CDT_REAL32) {
    SetFloatValue(result, v->value);
  } else if (d->dataType == CDT_VISIBLE_STRING) {
    const char* text = VAR_GetStringValue(n);
    if (!ScriptVal_SetString(result, text ? text : "", 0, OWNER_UNKNOWN)) return 11;
  } else if (d->dataType == CDT_REAL64) {
    if (!ScriptVal_SetDouble(result, v->value)) return 11;
  } else {
    return 11;
  }
  return 0;
}
