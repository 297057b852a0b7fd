// The display object's line components: "display.li[n].xx" or "display.<line name>.xx", read and
// assigned by the display language and the script, on the lines of the page shown.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/display_line.h"
#include "terminal/display/page_state.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/calc_arg.h"

namespace {

constexpr int kErrSyntax = 2, kErrBracket = 7, kErrIndex = 17, kErrComponent = 18;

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

int32_t Colour(uint32_t v) {
  IntpResultType = 12;
  IntpResultDouble = double(v);
  return int32_t(v);
}

int32_t Text(const char* s, size_t max) {
  size_t n = strnlen(s, max);
  if (n > sizeof IntpResultText - 1) n = sizeof IntpResultText - 1;
  std::memcpy(IntpResultText, s, n);
  IntpResultText[n] = 0;
  IntpResultType = 3;
  return 0;
}

bool Acting(int flags) { return (flags & 0x40) && IntpEvalMode != INTP_MODE_INSPECT && !IntpNoSideEffects; }

// The line a name designates on the page shown, -1 none.
int LineByName(const char* name) {
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n)
    if (Page.lines[n].cmd.type != LINE_UNUSED && std::strncmp(Page.lines[n].cmd.name, name, 20) == 0 && name[0])
      return n;
  return -1;
}

}  // namespace

int32_t CalcDisplayLine(int flags) {
  if (!INTP_AcceptChar('.')) return Fail(kErrComponent);
  int n = -1;
  if (std::strncmp(IntpCursor, "li[", 3) == 0) {
    IntpCursor += 3;
    n = CalcSum(0);
    INTP_SkipSpaces();
    if (*IntpCursor != ']') return Fail(kErrBracket);
    ++IntpCursor;
  } else {
    if (uint8_t(*IntpCursor) <= ' ') return Fail(kErrComponent);
    char name[21] = "";
    INTP_ReadNameOrString(name, 20);
    n = LineByName(name);
  }
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE) return Fail(kErrIndex);
  if (!INTP_AcceptChar('.')) return Fail(kErrComponent);
  char a = IntpCursor[0], b = a ? IntpCursor[1] : 0;
  if (!(a >= 'a' && a <= 'z') || !((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))) return Fail(kErrComponent);
  IntpCursor += 2;
  bool assign = (flags & 0x40) != 0;
  if (assign) {
    INTP_SkipSpaces();
    if (!INTP_SkipAssign()) return Fail(kErrSyntax);
  }
  KlvCommand& k = Page.lines[n];
  if (assign && k.cmd.type != LINE_DISPLAY) return Fail(kErrIndex);
  EEP_DisplDef& d = k.cmd.u.displ;
  bool act = Acting(flags);
  bool changed = false;
  auto number = [&](auto& field, int32_t mask) -> int32_t {
    if (assign) {
      int32_t v = CalcSum(0);
      if ((CalcSumType & int32_t(INTP_TYPE_MASK)) == 15) return Fail(kErrSyntax);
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
      if (assign && act) {
        CountFormatDigits(&k);
        changed = true;
      }
      if (!assign) IntpResultText[255] = 0;
      break;
    case 'h' << 8 | 'p': result = number(d.height, 0xFFFF); break;
    case 'n' << 8 | 'a': result = text(k.cmd.name, sizeof k.cmd.name, 20, false); break;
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
      int32_t zo = (d.zoomX / 16) + (d.zoomY & 0xF0);
      if (assign) {
        int32_t v = CalcSum(0);
        if (act && v != zo) {
          d.zoomX = uint8_t((v & 15) * 16);
          d.zoomY = uint8_t(v & 0xF0);
          changed = true;
        }
        zo = (d.zoomX / 16) + (d.zoomY & 0xF0);
      }
      result = Int(zo);
      break;
    }
    default: return Fail(kErrSyntax);
  }
  if (changed) {
    MarkLineForRedraw(n);
    int panel = TextScreen_PanelIndex(n);
    if (panel >= 0) TextPanel[panel].modified[0] = TextPanel[panel].modified[1] = 1;
  }
  return result;
}
