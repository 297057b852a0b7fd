/*
 * Moves the focus over the lines of the page shown and edits the focused value by steps, single
 * keys or the virtual keyboard. SetEditMode switches between 0 (off), 1 (menu cursor) and 2
 * (editing); FocusLine decides whether a line takes the focus and sets the limits, value kind and
 * edit mark that EditFocusedValue relies on. Numbers change directly in the variable or the line's
 * value, while texts stay in the shared editText until StoreEditedValue writes them. The virtual
 * keyboard uses the same buffer, and its callback checks and stores what was typed.
 */
#include "terminal/display/line_focus.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/events.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/script_events.h"
#include "terminal/core/var_update.h"
#include "terminal/display/button.h"
#include "terminal/display/page_state.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"
#include "terminal/system/keyboard.h"

namespace {
constexpr int kEditTextMax = 128;
constexpr int kTitleMax = 40;

// The two extra bytes give room for 129 characters and the terminator, the highest length
// OpenEditKeyboard allows the keyboard. Step and key editing stays within kEditTextMax.
char editText[kEditTextMax + 2];
char keyboardOriginal[kEditTextMax + 2];   // the text the keyboard was opened with
// Limits of the variable focused last; both 0 means none. An expression line leaves them as they
// are, so EditFocusedValue applies them to variables only.
double editMinimum, editMaximum;
// Line the virtual keyboard is open for, -1 when closed. It doubles as the open flag for
// SetEditMode, CloseEditKeyboard and the callback.
int keyboardLine = -1;
char keyboardTitle[kTitleMax + 1];
char workBuffer[1028];

KlvCommand& Line(int n) { return Page.lines[n]; }
EEP_DisplDef& Def(int n) { return Page.lines[n].cmd.u.displ; }
bool IsDisplayLine(int n) { return n >= 0 && n < MAX_COMMANDS_PER_PAGE && Line(n).cmd.type == LINE_DISPLAY; }
bool IsMenuItem(int n) { return IsDisplayLine(n) && (Def(n).flags & LFL_MENU_ITEM); }
bool IsVariable(int32_t idx) { return idx >= 0 && idx < MAX_NR_OF_VARIABLES; }

// The button entry must name this very line before its options count.
bool BlockedButton(int n) {
  return Line(n).isButton && BTN_ForLine(n)->line == n && (BTN_ForLine(n)->options & BTN_OPT_NO_FOCUS);
}

// Only lines with a nonzero id produce events, and rendering offline produces none.
void SendEditEvent(int code, int n) {
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE || OfflineRendering) return;
  if (Page.lineId[n] != 0) HandleControlEvent(code, Page.lineId[n], 0, 0);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // An addition overflows only when both operands have the same sign, so the sign of b tells the
  // direction.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t r;
  // The true product is negative exactly when the signs differ, which selects the end to stop at.
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
  return r;
}

// The range of a variable's integer data type.
void TypeRange(int dataType, int64_t* lo, int64_t* hi) {
  // The bounds are 64-bit so that the full unsigned 32-bit range fits. Types without a case get
  // the signed 32-bit range.
  switch (dataType) {
    case CDT_BOOLEAN: *lo = 0, *hi = 1; break;
    case CDT_INTEGER8: *lo = -128, *hi = 127; break;
    case CDT_INTEGER16: *lo = -32768, *hi = 32767; break;
    case CDT_UNSIGNED8: *lo = 0, *hi = 255; break;
    case CDT_UNSIGNED16: *lo = 0, *hi = 65535; break;
    case CDT_UNSIGNED32: *lo = 0, *hi = 4294967295LL; break;
    default: *lo = INT32_MIN, *hi = INT32_MAX; break;
  }
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Steps through a ring made for typing names and numbers: blank, underscore, A to Z, a to z, 0 to
// 9, point, plus, minus and back to blank. Stepping down runs the same ring backwards. Other
// characters move by their code, and leaving 32 to 126 gives a blank: '~' stepped up becomes ' '.
char StepChar(char c, bool up) {
  if (up) {
    switch (c) {
      case ' ': return '_';
      case '_': return 'A';
      case 'Z': return 'a';
      case 'z': return '0';
      case '9': return '.';
      case '.': return '+';
      case '+': return '-';
      case '-': return ' ';
      default: break;
    }
    int n = uint8_t(c) + 1;
    return (n < 32 || n > 126) ? ' ' : char(n);
  }
  switch (c) {
    case '_': return ' ';
    case 'A': return '_';
    case 'a': return 'Z';
    case '0': return 'z';
    case '.': return '9';
    case '+': return '.';
    case '-': return '+';
    case ' ': return '-';
    default: break;
  }
  int n = uint8_t(c) - 1;
  return (n < 32 || n > 126) ? ' ' : char(n);
}

// A base outside 2 to 36, such as an unset 0, is treated as decimal.
int LineBase(int n) {
  int b = Def(n).base;
  return b >= 2 && b <= 36 ? b : 10;
}

// Reads digits of `base` after an optional sign; saturates instead of wrapping.
int64_t ReadRadix(const char* text, int base) {
  // Characters that are no digit of the base are skipped and do not end the number: "1.234" in
  // base 10 reads as 1234, "19" in base 8 as 1. A sign counts only in first place.
  bool neg = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint64_t v = 0;
  for (; *text; ++text) {
    int c = uint8_t(*text), d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else continue;
    if (d >= base) continue;
    // The test is made before multiplying, so v cannot wrap; once at the maximum it stays there
    // for all further digits.
    if (v > (uint64_t(INT64_MAX) - uint64_t(d)) / uint64_t(base)) v = uint64_t(INT64_MAX);
    else v = v * uint64_t(base) + uint64_t(d);
  }
  int64_t s = int64_t(v);
  return neg ? -s : s;
}

// A decimal number with an optional sign, point as separator and exponent, read the same whatever
// the C locale says; characters behind the number are ignored, no number gives 0.
double ReadDecimalText(const char* text) {
  while (*text == ' ') ++text;
  // The sign is taken off by hand because std::from_chars does not accept a leading plus.
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  double v = 0;
  const char* end = text + std::strlen(text);
  // A number too large for a double is an error here as well and reads as 0.
  if (std::from_chars(text, end, v, std::chars_format::general).ec != std::errc()) v = 0;
  return negative ? -v : v;
}

// The float text of a line: sign, integer digits with leading zeros, separator, decimals.
int FormatEditFloat(double v, int digits, int decimals, char* out, int size) {
  // `digits` counts the places on both sides of the separator, and at least one stays in front of
  // it. With 5 digits and 2 decimals the width is 3 + 3 = 6, so 12.5 becomes "+012.50".
  int intDigits = digits - decimals;
  if (intDigits < 1) intDigits = 1;
  int width = intDigits + (decimals > 0 ? decimals + 1 : 0);
  // snprintf returns the length the text would need, which may exceed `size`; the caller has to
  // cut it back.
  return std::snprintf(out, size_t(size), "%c%0*.*f", v < 0 ? '-' : '+', width, decimals, std::fabs(v));
}
// Whether a number typed for line n fits the places of the line's format, so that the line can show
// it: the digits of its magnitude (with the separator and decimals of a float) in decimal base.
// Other bases and texts are not measured here.
bool FitsLineFormat(const char* text, int n, int type) {
  const KlvCommand& k = Line(n);
  if (k.digits <= 0 || LineBase(n) != 10) return true;
  char shown[400];
  int length;
  if (type == CDT_REAL32 || type == CDT_REAL64) {
    // Measured as typed: a float that rounds a typed value up to the next digit is still shown
    // with the overflow mark rather than refused.
    double d = ReadDecimalText(text);
    if (!std::isfinite(d)) return true;
    const int decimals = k.decimals > 0 ? k.decimals : 0;
    length = std::snprintf(shown, sizeof shown, "%.*f", decimals, std::fabs(d));
    // The separator takes a character but no digit place. With 5 digits and 2 decimals, 123.45
    // needs 6 of 6 characters and fits, while 1234.5 becomes "1234.50" with 7 and does not.
    return length <= k.digits + (decimals > 0 ? 1 : 0);
  }
  if (type < 1 || type > 7) return true;
  int64_t i = ReadRadix(text, 10);
  // The magnitude is measured, so a minus sign needs no place: -123 fits three digits.
  length = std::snprintf(shown, sizeof shown, "%llu", static_cast<unsigned long long>(i < 0 ? 0 - uint64_t(i) : uint64_t(i)));
  return length <= k.digits;
}

// A text edit starts from the text the line shows, so that the operator steps or types over it
// instead of losing it. Lines that edit numbers keep the edit text as it is.
void LoadEditText(int n) {
  if (!IsDisplayLine(n)) return;
  int32_t idx = Line(n).varIndex;
  const char* text = nullptr;
  if (IsVariable(idx)) {
    const EEP_VarDef* def = VAR_GetDef(idx);
    if (def && def->dataType == CDT_VISIBLE_STRING) text = VAR_GetStringValue(idx);
  } else if (idx == LINE_STRING_EXPR || (idx == LINE_NUMERIC_EXPR && Page.values[n].kind == VK_STRING)) {
    text = LineStringText(n);
  }
  if (text) STR_CopyN(editText, text, kEditTextMax);
}
// Stores a text typed for variable v: a whole number in the number base the line shows (with its
// sign), a floating number, or the text itself; numbers are kept within the variable's limits (mi,
// ma; none when both are 0) and its data type. 1 when the value changed.
int StoreText(const char* text, int v, int base) {
  if (!text || !IsVariable(v)) return 0;
  const EEP_VarDef* def = VAR_GetDef(v);
  VarVals* vals = VAR_GetVals(v);
  if (!def || !vals) return 0;
  const int type = def->dataType;
  // Limits that are equal or reversed count as no limits.
  const bool limited = (def->minimum != 0 || def->maximum != 0) && def->minimum < def->maximum;
  bool changed = false;
  if (type >= 1 && type <= 7) {
    int64_t i = ReadRadix(text, base);
    // Fractional limits are rounded inwards so that the whole number still lies between them: 0.5
    // to 9.5 allows 1 to 9. The range of the data type is applied afterwards and has the last
    // word.
    if (limited) i = Clamp64(i, FloatToInt64(std::ceil(def->minimum)), FloatToInt64(std::floor(def->maximum)));
    int64_t lo, hi;
    TypeRange(type, &lo, &hi);
    i = Clamp64(i, lo, hi);
    // intValue keeps the low 32 bits, so an unsigned 4294967295 is stored there as -1 while
    // `value` holds the true number. The comparison uses the same bit pattern.
    changed = int32_t(uint32_t(uint64_t(i))) != vals->intValue;
    vals->intValue = int32_t(uint32_t(uint64_t(i)));
    vals->value = double(i);
  } else if (type == CDT_REAL32 || type == CDT_REAL64) {
    double d = ReadDecimalText(text);
    if (!std::isfinite(d)) d = 0;
    if (limited) d = d < def->minimum ? def->minimum : d > def->maximum ? def->maximum : d;
    // Narrowed before the comparison; otherwise retyping 0.1 would differ from the stored float
    // and count as a change.
    if (type == CDT_REAL32) d = double(float(d));
    changed = d != vals->value;
    vals->value = d;
    vals->intValue = FloatToInt(d);
  } else if (type == CDT_VISIBLE_STRING) {
    VAR_SetStringValue(v, text);
    // A string counts as changed even when the text is equal, so confirming it requests a write.
    changed = true;
  } else {
    return 0;
  }
  if (changed) {
    vals->valid = 1;
    vals->writeRequest = 1;
    VAR_UnscaleValue(v);
  }
  return changed ? 1 : 0;
}
}  // namespace

const char* EditText() { return editText; }

// Clears the state without touching the keyboard window. CloseEditKeyboard does nothing after
// this, because it looks at keyboardLine.
void ResetLineEditing() {
  editText[0] = 0;
  keyboardLine = -1;
  editMinimum = editMaximum = 0;
}

double EditValueLimit(int upper) { return upper ? editMaximum : editMinimum; }
void SetEditValueLimit(int upper, double v) { (upper ? editMaximum : editMinimum) = v; }

// A looser test than FocusLine's, which also refuses lines without access, blocked buttons and
// lines beyond the page's line count.
int IsLineSelectable(int n) { return IsDisplayLine(n) && (IsMenuItem(n) || Line(n).digits > 0) ? 1 : 0; }

// Tries to give line n the focus and returns nonzero on success; a refused line leaves the
// selection where it was. Calling it again for the line already selected is normal: the cursor
// methods do so to bound the cursor and redraw.
int FocusLine(int n) {
  int old = Page.selectedLine;
  if (Page.editState == 2 && n != old) SendEditEvent(EVT_END_EDIT, old);
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE || n >= LinesPerPage() || !IsDisplayLine(n) || BlockedButton(n)) return 0;
  // Marks of all variables go first; the variable of line n gets its own back below while editing.
  VAR_ClearEditMarks();
  // The edit text is emptied only when the focus really moves, so refocusing the same line keeps
  // what was typed.
  bool changes = n != old;
  KlvCommand& k = Line(n);
  int result = 0;
  if (IsMenuItem(n)) {
    if (old < MAX_COMMANDS_PER_PAGE) MarkLineForRedraw(old);
    MarkLineForRedraw(n);
    Page.selectedLine = uint8_t(n);
    result = 1;
  } else if (k.elementKind == ELEM_TABLE) {
    // Selected before the table handles the event, and the table's answer decides the result.
    Page.selectedLine = uint8_t(n);
    result = Table_HandleLineEvent(n, 7, Page.lineId[n]);
  } else if (k.digits > 0) {
    // The old line is redrawn only if it could have shown the focus: it has digits and is either
    // accessible or a menu item.
    if (old < MAX_COMMANDS_PER_PAGE && Line(old).digits && (Def(old).access || IsMenuItem(old))) MarkLineForRedraw(old);
    MarkLineForRedraw(n);
    if (Def(n).access != 0) {
      // The cursor counts digit places from the right, 0 being the last digit. Coming from a
      // longer line it is pulled back: on 3 digits the highest place is 2.
      if (Page.editCursor > k.digits - 1) Page.editCursor = uint8_t(k.digits - 1);
      int32_t idx = k.varIndex;
      if (idx == LINE_NUMERIC_EXPR) {
        if (changes) {
          Page.editValueKind = 0;
          editText[0] = 0;
        }
      } else if (idx == LINE_STRING_EXPR) {
        Page.editValueKind = CDT_VISIBLE_STRING;
        if (changes) editText[0] = 0;
      } else if (IsVariable(idx)) {
        const EEP_VarDef* def = VAR_GetDef(idx);
        VarVals* vals = VAR_GetVals(idx);
        if (changes) editText[0] = 0;
        if (def && vals) {
          editMinimum = def->minimum;
          editMaximum = def->maximum;
          Page.editValueKind = def->dataType;
          // EditFocusedValue and StoreEditedValue refuse a variable without this mark. It is set
          // only in edit state 2, so SetEditMode has to change the state before it calls here.
          if (Page.editState == 2) vals->flags |= VARF_EDITING;
          vals->flags &= uint8_t(~(VARF_READ_REQUEST | VARF_ACTIVE));
          vals->receptionMarker = 0;
        }
      }
      Page.selectedLine = uint8_t(n);
      result = 1;
    }
  }
  if (result && TouchedLine >= 0) HandleDisplayLineTouch(1, TouchedLine, 1, 0, 0, 0);
  // Entering edit state 2 sends its own begin-edit; here only a move of the focus while editing.
  if (result && Page.editState == 2 && changes) {
    LoadEditText(Page.selectedLine);
    SendEditEvent(EVT_BEGIN_EDIT, Page.selectedLine);
  }
  return result;
}

// Goes in steps from the selected line until FocusLine accepts one, passing over those that
// refuse. On a circular page the search wraps, from the last line to 0 or back; elsewhere it ends
// at the edge with 0.
int MoveFocus(int step) {
  int last = (LinesPerPage() < MAX_COMMANDS_PER_PAGE ? LinesPerPage() : MAX_COMMANDS_PER_PAGE) - 1;
  bool circular = Page.header.flags & PFL_CIRCULAR_MENU;
  int n = Page.selectedLine;
  // The bound ends the search on a circular page where no line takes the focus.
  for (int attempt = 1; attempt < MAX_COMMANDS_PER_PAGE; ++attempt) {
    n += step;
    if (n > last) {
      if (!circular) return 0;
      n = 0;
    } else if (n < 0) {
      if (!circular) return 0;
      n = last;
    }
    if (FocusLine(n)) return 1;
  }
  return 0;
}

// Leaving state 2 runs in a fixed order: end-edit event for the old line, edit marks, keyboard,
// and then the new state. Setting the mode that is already active repeats the focus but neither
// reopens the keyboard nor reloads the text.
int SetEditMode(int mode) {
  if (mode < 0 || mode > 2) return 0;
  int old = Page.editState;
  int oldLine = Page.selectedLine;
  bool leaving = old == 2 && mode != 2;
  if (leaving) SendEditEvent(EVT_END_EDIT, oldLine);
  if (leaving || mode == 0) VAR_ClearEditMarks();
  if (leaving) CloseEditKeyboard();
  if (mode == 2 && old != 2) OpenEditKeyboard(oldLine);
  Page.editState = uint8_t(mode);
  // While the virtual keyboard is open the encoder mode is left alone.
  if (keyboardLine < 0) {
    if (mode == 1) KBD_SetEncoderMode(2);
    else if (mode == 2) KBD_SetEncoderMode(3);
  }
  if (IsLineSelectable(Page.selectedLine)) MarkLineForRedraw(Page.selectedLine);
  if (mode == 1 || mode == 2) {
    // When the selected line refuses the focus the next willing one is taken; if there is none,
    // the page falls back to state 0.
    if (!FocusLine(Page.selectedLine) && !MoveFocus(+1)) {
      Page.editState = 0;
      return 0;
    }
  }
  if (mode == 2 && (old != 2 || Page.selectedLine != oldLine)) {
    if (old != 2) LoadEditText(Page.selectedLine);
    SendEditEvent(EVT_BEGIN_EDIT, Page.selectedLine);
  }
  return 1;
}

// A nonzero delta steps the character or digit under the cursor, otherwise `key` is entered there.
// The value is loaded into iv and dval, changed, limited and written back. Returns 1 when the line
// can be edited, even if the key had no effect.
int EditFocusedValue(int delta, int key) {
  int n = Page.selectedLine;
  if (Page.editState != 2 || n >= MAX_COMMANDS_PER_PAGE || !IsDisplayLine(n)) return 0;
  KlvCommand& k = Line(n);
  DisplayValue& dv = Page.values[n];
  int32_t idx = k.varIndex;
  enum { kNone, kNumber, kText } what = kNone;
  bool isFloat = false, isUnsigned = false;
  int dataType = 0;
  int64_t iv = 0;
  double dval = 0;
  VarVals* vals = nullptr;
  if (IsVariable(idx)) {
    const EEP_VarDef* def = VAR_GetDef(idx);
    vals = VAR_GetVals(idx);
    if (def && vals && (vals->flags & VARF_EDITING)) {
      dataType = def->dataType;
      if (dataType == CDT_VISIBLE_STRING) {
        what = kText;
      } else {
        what = kNumber;
        isUnsigned = VAR_IsUnsignedDataType(dataType);
        isFloat = dataType == CDT_REAL32 || dataType == CDT_REAL64;
        // A variable without a valid value starts from its default.
        if (vals->valid) {
          // Unsigned values are widened without their sign bit, so a stored -1 is edited as
          // 4294967295.
          iv = isUnsigned ? int64_t(uint32_t(vals->intValue)) : vals->intValue;
          dval = vals->value;
        } else {
          dval = def->defaultValue;
          iv = FloatToInt64(dval);
        }
        if (isFloat) iv = FloatToInt64(dval);
      }
    }
  } else if (idx == LINE_NUMERIC_EXPR) {
    if (dv.kind == VK_STRING) {
      what = kText;
    } else {
      what = kNumber;
      isFloat = dv.kind == VK_FLOAT || dv.kind == VK_DOUBLE;
      iv = dv.intValue;
      dval = isFloat ? dv.value : double(dv.intValue);
    }
  } else if (idx == LINE_STRING_EXPR) {
    what = kText;
  }
  if (what == kNone) return 0;

  if (what == kText) {
    editText[kEditTextMax - 1] = 0;
    int len = int(std::strlen(editText));
    // The cursor may stand on the terminator, where the next character is appended, but not behind
    // it.
    if (Page.editCursor > len) Page.editCursor = uint8_t(len);
    int at = Page.editCursor;
    char c = editText[at];
    bool changed = false;
    if (delta != 0) {
      // At the end of the text a step first appends a blank; further steps then run through the
      // ring of StepChar.
      c = c == 0 ? ' ' : StepChar(c, delta > 0);
      changed = true;
    } else if (key == 0 || (key >= 32 && key <= 127)) {
      c = char(key);
      changed = true;
    }
    if (changed && at < kEditTextMax - 1) {
      editText[at] = c;
      // An appended character has overwritten the terminator, so a new one follows it.
      if (at == len && c != 0) editText[at + 1] = 0;
    }
    dv.kind = VK_STRING;
    dv.changed = 1;
    MarkLineForRedraw(n);
    if (Def(n).flags & LFL_UPDATE_WHILE_EDITING) StoreEditedValue();
    return 1;
  }

  int base = LineBase(n);
  int decimals = k.decimals;
  if (delta != 0) {
    int64_t power = 1;
    // One step is worth the base to the power of the cursor place: base 10 at place 2 gives 100. A
    // float is scaled by its decimals, so with 2 decimals the same place is worth 100 * 0.01 = 1.
    for (int i = 0; i < Page.editCursor; ++i) power = SaturatingMul(power, base);
    int64_t step = SaturatingMul(delta, power);
    if (isFloat) dval += double(step) * std::pow(0.1, decimals);
    else iv = SaturatingAdd(iv, step);
  } else if (key == '-') {
    // The minus key switches the sign back and forth; an unsigned value ignores it.
    if (!isUnsigned) {
      iv = iv == INT64_MIN ? INT64_MAX : -iv;
      dval = -dval;
    }
  } else if (!isFloat) {
    char text[40];
    uint64_t mag = iv < 0 ? uint64_t(0) - uint64_t(iv) : uint64_t(iv);
    // The digits occupy text[1] to text[32], zero padded. An unsigned value gets a leading zero in
    // the sign place, which does not alter the number.
    text[0] = isUnsigned ? '0' : iv < 0 ? '-' : '+';
    APPL_FormatRadix(uint32_t(mag > 0xFFFFFFFFu ? 0xFFFFFFFFu : mag), text + 1, base, '0', 32);
    int cursor = Page.editCursor;
    if (key != '.' && key != ',' && cursor < 32) {
      // Place 0 is text[32], so place 1 is text[31]: key 7 there turns 25 into 75.
      text[32 - cursor] = char(key);
      // The cursor moves one place to the right after each key, so a number is typed from left to
      // right.
      if (Page.editCursor > 0) --Page.editCursor;
    }
    iv = ReadRadix(text, base);
  } else {
    char text[80];
    int digits = k.digits;
    int len = FormatEditFloat(dval, digits, decimals, text, sizeof text);
    if (len >= int(sizeof text)) len = int(sizeof text) - 1;
    int p = Page.editCursor;
    // The usual length is digits + 2, for sign and separator. A value wider than the format shifts
    // the place by the excess, so the leftmost cursor place stays on the first digit: with 5
    // digits and 2 decimals, "+12345.67" has 9 characters and place 4 becomes 6.
    if (len > digits + 2) p += len - digits - 2;
    char* sep = std::strchr(text, '.');
    if (key == '+') {
      text[0] = '+';
    } else if (key == '.' || key == ',') {
      if (!sep) {
        Page.editCursor = 0;
      } else if (p < decimals) {
        // The separator moves right: the digits behind place p are dropped.
        std::memmove(sep, sep + 1, std::strlen(sep));
        int end = int(std::strlen(text)) - p;
        if (end > 1) text[end] = 0;
      } else {
        int at = len - 1 - p;
        for (char* q = sep; *q; ++q) *q = '0';
        if (at >= 1 && at < len) {
          std::memmove(text + at + 2, text + at + 1, std::strlen(text + at + 1) + 1);
          text[at + 1] = '.';
          text[len] = 0;
        }
      }
      // After a separator key, typing goes on at the first decimal: with 2 decimals that is place
      // 1.
      Page.editCursor = uint8_t(decimals > 0 ? decimals - 1 : 0);
    } else if (key >= '0' && key <= '9') {
      // Places in front of the decimals lie one character further left because of the separator:
      // in "+123.45" place 1 is index 5, the 4, and place 2 is index 3, the 3.
      int at = len - 1 - p - (decimals && p >= decimals ? 1 : 0);
      if (at >= 1 && at < len) text[at] = char(key);
      if (Page.editCursor > 0) --Page.editCursor;
    }
    dval = ReadDecimalText(text);
    iv = FloatToInt64(dval);
  }
  MarkLineForRedraw(n);
  // Both copies are limited, as either may be the one written back.
  if ((editMinimum != 0 || editMaximum != 0) && editMinimum < editMaximum && IsVariable(idx)) {
    if (dval < editMinimum) dval = editMinimum;
    if (dval > editMaximum) dval = editMaximum;
    iv = Clamp64(iv, FloatToInt64(std::ceil(editMinimum)), FloatToInt64(std::floor(editMaximum)));
  }
  if (idx == LINE_NUMERIC_EXPR) {
    if (!isFloat) dval = double(Clamp64(iv, INT32_MIN, INT32_MAX));
    dv.intValue = FloatToInt(isFloat ? dval : double(iv));
    dv.value = dval;
    dv.changed = 1;
  } else if (vals) {
    if (dataType == CDT_REAL32 || dataType == CDT_REAL64) {
      vals->value = dataType == CDT_REAL32 ? double(float(dval)) : dval;
      vals->intValue = FloatToInt(dval);
    } else {
      int64_t lo, hi;
      // The data type bounds the result even without limits of its own: an unsigned 8-bit 250
      // stepped by 10 stops at 255.
      TypeRange(dataType, &lo, &hi);
      int64_t v = Clamp64(iv, lo, hi);
      vals->intValue = int32_t(uint32_t(uint64_t(v)));
      vals->value = double(v);
    }
    // The variable already shows the new number here, but it is marked for sending only by
    // StoreEditedValue.
    vals->valid = 1;
    MarkVariableLinesForRedraw(idx);
  }
  if (Def(n).flags & LFL_UPDATE_WHILE_EDITING) StoreEditedValue();
  return 1;
}

// A text cursor is an index from the left and goes down; a number cursor is a place from the right
// and goes up. FocusLine comes first in the result so that the line is redrawn even when the
// cursor stayed.
int EditCursorLeft() {
  int n = Page.selectedLine;
  if (n >= MAX_COMMANDS_PER_PAGE) return 0;
  bool text = Page.editValueKind == CDT_VISIBLE_STRING;
  bool moved = false;
  if (text) {
    if (Page.editCursor > 0) --Page.editCursor, moved = true;
  } else if (Page.editCursor + 1 < Line(n).digits) {
    ++Page.editCursor;
    moved = true;
  }
  return FocusLine(n) && moved ? 1 : 0;
}

int EditCursorRight() {
  int n = Page.selectedLine;
  if (n >= MAX_COMMANDS_PER_PAGE) return 0;
  bool text = Page.editValueKind == CDT_VISIBLE_STRING;
  bool moved = false;
  if (text) {
    // The cursor may go one position behind the last character, where typing appends.
    if (Page.editCursor < int(std::strlen(editText))) ++Page.editCursor, moved = true;
  } else if (Page.editCursor > 0) {
    --Page.editCursor;
    moved = true;
  }
  return FocusLine(n) && moved ? 1 : 0;
}

int EditDeleteChar() {
  if (Page.editValueKind != CDT_VISIBLE_STRING) return 0;
  int len = STR_LengthN(editText, kEditTextMax - 1);
  int at = Page.editCursor;
  bool removed = at < len;
  // The count of len - at bytes includes the terminator: deleting at 1 in "abc" moves "c" and the
  // zero, leaving "ac".
  if (removed) std::memmove(editText + at, editText + at + 1, size_t(len - at));
  FocusLine(Page.selectedLine);
  return removed ? 1 : 0;
}

int EditTextLength() { return int(std::strlen(editText)); }

// Commits the edit of the focused line, either at its end or after each change on lines with
// LFL_UPDATE_WHILE_EDITING. A variable's number is already in place and needs only its follow-up
// steps; a text is copied from editText now.
int StoreEditedValue() {
  int n = Page.selectedLine;
  if (Page.editState != 2 || n >= MAX_COMMANDS_PER_PAGE || !IsDisplayLine(n)) return 0;
  int32_t idx = Line(n).varIndex;
  if (IsVariable(idx)) {
    const EEP_VarDef* def = VAR_GetDef(idx);
    VarVals* vals = VAR_GetVals(idx);
    if (!def || !vals || !(vals->flags & VARF_EDITING)) return 0;
    if (def->dataType == CDT_VISIBLE_STRING) VAR_SetStringValue(idx, editText);
    else vals->valid = 1;
    VAR_UnscaleValue(idx);
    // A variable without a channel has nowhere to be sent.
    if (def->channel != VAR_CHANNEL_NONE) vals->flags |= VARF_TX_PENDING;
    MarkVariableLinesForRedraw(idx);
    return 1;
  }
  const DisplayValue& dv = Page.values[n];
  if ((idx == LINE_NUMERIC_EXPR || idx == LINE_STRING_EXPR) && dv.hasValue) {
    // An expression line is stored by executing the text in its varName as a command, with the
    // edited value as the interpreter's input. Cursor and input value are put back afterwards, so
    // that a command already being interpreted can go on.
    const char* saved = IntpCursor;
    IntpInputValueRec savedInput = IntpInputValue;
    // The input's type codes are 3 for text, 2 for floating and 1 for whole numbers.
    uint8_t type = dv.kind == VK_STRING || idx == LINE_STRING_EXPR ? 3 : (dv.kind == VK_FLOAT || dv.kind == VK_DOUBLE) ? 2 : 1;
    IntpInputValue = {dv.intValue, type == 2 ? dv.value : INTP_NO_DOUBLE, editText, type};
    IntpCursor = Def(n).varName;
    INTP_ExecCommandAtCursor();
    IntpInputValue = savedInput;
    IntpCursor = saved;
    return 1;
  }
  return 0;
}

// Makes the keyboard's title from the line's display format by leaving out the digit placeholders:
// "Speed: ###.## km/h" becomes "Speed: . km/h". Reading ends at the first control character or
// when the title is full; one byte is kept for the terminator.
void MakeEditTitle(const char* format, int encoding, const char* varName, int size, char* title) {
  if (!title || size < 1) return;
  int o = 0;
  auto put = [&](uint8_t c) {
    if (o < size - 1) title[o++] = char(c);
  };
  const char* p = format ? format : "";
  for (int i = 0; i < kTitleMax && uint8_t(*p) >= ' ' && o < size - 1; ++i) {
    uint8_t c = uint8_t(*p);
    if (c == '*' || c == '#' || c == '0') {
      ++p;
      continue;
    }
    if (c == '\\') {
      char next = p[1];
      // An escaped placeholder, sign or backslash is meant literally and stays in the title.
      if (next == '*' || next == '#' || next == '0' || next == '+' || next == '-' || next == '\\') {
        put(uint8_t(next));
        p += 2;
      } else if (next == 'v') {
        // A run of v's stands for the variable's name once, however long it is.
        p += 1;
        while (*p == 'v') ++p;
        for (const char* v = varName ? varName : ""; *v; ++v) put(uint8_t(*v));
      } else {
        // An unknown escape is dropped with its letter. A backslash at the very end advances by
        // one only, so the terminator is not passed.
        p += next ? 2 : 1;
      }
      continue;
    }
    // The title is built in the DOS character set, so characters above 127 are converted from the
    // format's encoding, with 168 where no DOS character results.
    if (c > 127) {
      if (encoding == ceANSI) {
        put(STR_AnsiToDosChar(c));
        ++p;
      } else if (encoding == ceUnicode) {
        uint32_t cp = 0;
        int used = 0;
        STR_DecodeToUnicode(p, ceUnicode, &cp, &used, 1);
        char dos[4] = "";
        STR_EncodeFromUnicode(&cp, 1, ceDOS, sizeof dos, dos);
        put(dos[0] ? uint8_t(dos[0]) : 168);
        // Advances at least one byte, even when decoding used none.
        p += used > 0 ? used : 1;
      } else if (encoding == ceCodeUnits32) {
        put(168);
        ++p;
      } else {
        put(c);
        ++p;
      }
      continue;
    }
    put(c);
    ++p;
  }
  title[o] = 0;
  // A format that leaves nothing, such as a bare "###", falls back to the variable's name.
  if (o == 0) STR_CopyN(title, varName ? varName : "", size);
}

// Opens the keyboard for a line with a writable variable, digits and LFL_VIRTUAL_KEYBOARD; any
// other line returns 0 and is edited in place. The starting text comes from the normal display
// path, so the operator sees the value as the line formats it.
int OpenEditKeyboard(int n) {
  if (!IsDisplayLine(n)) return 0;
  const EEP_DisplDef& d = Def(n);
  KlvCommand& k = Line(n);
  if (!IsVariable(k.varIndex) || k.digits == 0 || d.access == 0 || !(d.flags & LFL_VIRTUAL_KEYBOARD)) return 0;
  keyboardTitle[0] = 0;
  editText[0] = 0;
  workBuffer[0] = 0;
  CurrentKlv = k;
  int32_t savedLine = CurrentLineNr;
  CurrentLineNr = n;
  FetchLineValue(n);
  // The format is prepared as if the line were being edited. State and current line number are
  // borrowed for this and restored below.
  uint8_t savedState = Page.editState;
  Page.editState = 2;
  int encoding = 0;
  PrepareLineFormat(n, 0, &encoding);
  const EEP_VarDef* def = VAR_GetDef(k.varIndex);
  const int type = def ? def->dataType : 0;
  const DisplayValue& v = CurrentValue;
  const bool text = type == CDT_VISIBLE_STRING || v.kind == VK_STRING;
  // The edit line starts with the value as the line shows it, its sign included and without the
  // blanks that align it, so that Enter without typing keeps the value.
  const char* shown = ValueText();
  if (!text)
    while (*shown == ' ') ++shown;
  const bool floating = v.kind == VK_FLOAT || v.kind == VK_DOUBLE;
  const bool unsignedValue = VAR_IsUnsignedDataType(type) || (v.kind >= 4 && v.kind <= 6);
  // The minus is added only when the shown text does not begin with one, since a format can leave
  // it out.
  const bool negative = !text && !unsignedValue && (floating ? v.value < 0 : v.intValue < 0) && shown[0] != '-';
  // The sign takes one character of the allowance, so the text stays at 127 characters either way.
  std::snprintf(editText, sizeof editText, "%s%.*s", negative ? "-" : "", kEditTextMax - 1 - (negative ? 1 : 0), shown);
  STR_CopyN(keyboardOriginal, editText, int(sizeof keyboardOriginal));
  // A text may take as many characters as the variable holds. A number takes as many characters as
  // its line can show: every digit place of the format, the separator when it has decimals and a
  // sign unless the type is unsigned; never fewer than the value it starts from, so that a value
  // shown wider than its format is confirmed whole. The old value's own text is no measure: 5.5 on a
  // line of ###.## starts as "5.50" and must still take 123.45.
  int maxLength = kEditTextMax - 1;
  if (!text) {
    const int signRoom = unsignedValue ? 0 : 1;
    // A signed line of ###.## gets 5 + 1 + 1 = 7 characters, just enough for "-123.45".
    maxLength = k.digits + (k.decimals > 0 ? 1 : 0) + signRoom;
    const int started = int(std::strlen(editText));
    if (maxLength < started) maxLength = started;
  }
  if (maxLength > 129) maxLength = 129;
  Page.editState = savedState;
  // Digits above 9 need the letter keys.
  if (type == CDT_VISIBLE_STRING || LineBase(n) > 10) VKey_SetLayout(VKey_Default(), 3);
  else if (type >= CDT_UNSIGNED8 && type <= CDT_UNSIGNED32) VKey_SetLayout(VKey_Default(), 2);
  MakeEditTitle(PreparedFormat(), encoding, def ? def->name : "", kTitleMax + 1, keyboardTitle);
  CurrentLineNr = savedLine;
  // Set before VKey_Open passes on the callback, which ignores messages while this is -1; taken
  // back when opening fails.
  keyboardLine = n;
  VKey_Control* vk = VKey_Default();
  if (!MWin_IsWindow(vk->hwnd) || !VKey_Open(vk, keyboardTitle, editText, maxLength, EditKeyboardCallback)) {
    keyboardLine = -1;
    return 0;
  }
  MWin_ShowWindow(vk->hwnd, 5);
  MWin_SetFocus(vk->hwnd);
  return 1;
}

void CloseEditKeyboard() {
  if (keyboardLine < 0) return;
  VKey_Control* vk = VKey_Default();
  // Opening with null arguments replaces text and callback before the window is hidden, so the
  // keyboard no longer refers to editText.
  VKey_Open(vk, nullptr, nullptr, 0, nullptr);
  MWin_ShowWindow(vk->hwnd, 0);
  keyboardLine = -1;
}

int32_t EditKeyboardCallback(MWin_Window*, int32_t message, MWin_Param first, MWin_Param) {
  int n = keyboardLine;
  // Messages are ignored once the focus has moved away from the line the keyboard was opened for.
  if (n < 0 || n != Page.selectedLine || !IsDisplayLine(n) || !(Def(n).flags & LFL_VIRTUAL_KEYBOARD)) return -1;
  bool accept = false, close = false;
  int code = int((first >> 16) & 0xFFFF);
  // Enter and code 769 store and close, character 512 closes without storing. Code 768 stores
  // while the keyboard stays open, and only on lines that update during editing.
  if (message == MWM_CHAR && first == 13) accept = close = true;
  else if (message == MWM_CHAR && first == 512) close = true;
  else if (message == MWM_COMMAND && code == 768) accept = (Def(n).flags & LFL_UPDATE_WHILE_EDITING) != 0;
  else if (message == MWM_COMMAND && code == 769) accept = close = true;
  if (accept) {
    int32_t idx = Line(n).varIndex;
    // A text longer than the keyboard's edit line holds comes back cut; confirmed as it was shown,
    // it keeps its whole length.
    const size_t shown = std::strlen(editText);
    const char* text = editText;
    if (shown == size_t(MWIN_EDIT_MAX) && std::strlen(keyboardOriginal) > shown &&
        std::strncmp(keyboardOriginal, editText, shown) == 0)
      text = keyboardOriginal;
    const EEP_VarDef* def = VAR_GetDef(idx);
    const int type = def ? def->dataType : 0;
    // A number too long for the line is refused whole, not cut. The keyboard still closes if the
    // message asked for it.
    if (def && !FitsLineFormat(text, n, type))
      LogMessage(LOG_WARNING, "Virtual keyboard: \"%.40s\" does not fit the %d digits of the line of \"%s\", the value stays",
                 text, int(Line(n).digits), def->name);
    else if (StoreText(text, idx, LineBase(n)))
      MarkVariableLinesForRedraw(idx);
  }
  if (close) {
    // Closing without accepting leaves edit state 2 as it is; only an accepted entry returns to
    // the menu cursor.
    CloseEditKeyboard();
    // Enter ends the edit as the terminal's ENTER key does: the line keeps the menu cursor, and
    // further keys no longer change the value.
    if (accept && Page.editState == 2) SetEditMode(1);
  }
  return -1;
}

// Always reads whole numbers as decimal, as there is no line here to supply a base.
int StoreTextInVariable(const char* text, int v) { return StoreText(text, v, 10); }
