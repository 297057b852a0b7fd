#include "link/editor_helpers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/terminal_constants.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

int32_t UsedPageCount;

namespace {

struct ColourName {
  const char* name;
  tColor value;
};
const ColourName colourNames[] = {
    {"Black", 0},         {"Blue", 1},          {"Green", 2},         {"Cyan", 3},
    {"Red", 4},           {"Magenta", 5},       {"Yellow", 6},        {"White", 7},
    {"Darkgray", 8},      {"Lightblue", 9},     {"Lightgreen", 10},   {"Lightcyan", 11},
    {"Lightred", 12},     {"Lightmagenta", 13}, {"Brown", 14},        {"Lightgray", 15},
    {"Default", COLOR_DEFAULT}, {"Transparent", COLOR_TRANSPARENT},
};

// The 16 standard colours as 8-bit value written, 8-bit value recognised and 24-bit value recognised.
const uint8_t std8Written[16] = {0x00, 0xC0, 0x38, 0xF8, 0x07, 0xC7, 0x3F, 0xFF,
                                 0x5B, 0xDB, 0x7B, 0xFB, 0x5F, 0xDF, 0x1B, 0xAD};
const uint8_t std8Known[16] = {0x00, 0xC0, 0x38, 0xF8, 0x07, 0xC7, 0x3F, 0xFF,
                               0x5B, 0xDB, 0x7B, 0xFB, 0x5F, 0xDF, 0x1F, 0xA4};
const uint32_t std24Known[16] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                                 0x7F7F7F, 0xFF7F7F, 0x7FFF7F, 0xFFFF7F, 0x7F7FFF, 0xFF7FFF, 0x007FFF, 0xC0C0C0};

char colourTexts[8][44];
int colourTextNext;
char zoomText[44];

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The interpreter's readers work on the global cursor; point it at the text for one read.
template <typename F>
auto ReadAt(const char* text, const char** end, F read) {
  const char* saved = IntpCursor;
  IntpCursor = text;
  auto value = read();
  if (end) *end = IntpCursor;
  IntpCursor = saved;
  return value;
}

bool NameByteUsed(const char* name) {
  uint8_t c = static_cast<uint8_t>(name[0]);
  return c > ' ' && c != 0xFF;
}

}  // namespace

int32_t ParseIntOrDefault(const char* text, int32_t def) {
  if (!text) return def;
  const char* end = text;
  int32_t v = ReadAt(text, &end, [] { return INTP_ReadInt(0); });
  return end == text ? def : v;
}

double ParseFloatOrDefault(const char* text, double def) {
  if (!text) return def;
  const char* end = text;
  double v = ReadAt(text, &end, [] { return INTP_ReadFloat(); });
  return end == text ? def : v;
}

tColor ParseDisplayColor(const char* text, const char** end, tColor def) {
  if (!text) {
    if (end) *end = text;
    return def;
  }
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  tColor result = def;
  if (*p == '#') {
    ++p;
    int hex = 0;
    while (hex < 6 && HexValue(p[hex]) >= 0) ++hex;
    char after = p[hex];
    if (hex == 6 && (static_cast<uint8_t>(after) < '!' || after == ',' || after == ':')) {
      uint32_t r = HexValue(p[0]) * 16 + HexValue(p[1]);
      uint32_t g = HexValue(p[2]) * 16 + HexValue(p[3]);
      uint32_t b = HexValue(p[4]) * 16 + HexValue(p[5]);
      result = COLOR_FLAG_24BIT | b << 16 | g << 8 | r;
      p += 6;
    } else {
      int digits[3] = {0, 0, 0};
      int n = 0;
      while (n < 3 && *p >= '0' && *p <= '9') {
        int d = *p++ - '0';
        digits[n++] = d > 7 ? 7 : d;
      }
      uint32_t v = static_cast<uint32_t>(digits[0]) | static_cast<uint32_t>(digits[1]) << 3;
      if (n >= 3) v |= static_cast<uint32_t>((digits[2] + 1) * 3 / 7) << 6;
      result = COLOR_FLAG_8BIT | v;
    }
  } else {
    bool named = false;
    for (const auto& c : colourNames) {
      size_t len = strlen(c.name);
      if (strncasecmp(p, c.name, len) == 0 && !isalnum(static_cast<unsigned char>(p[len])) && p[len] != '_') {
        result = c.value;
        p += len;
        named = true;
        break;
      }
    }
    if (!named) {
      const char* q = p;
      bool negative = false;
      if (*q == '-' || *q == '+') negative = *q++ == '-';
      if (*q >= '0' && *q <= '9') {
        long v = 0;
        while (*q >= '0' && *q <= '9') {
          if (v < 100000) v = v * 10 + (*q - '0');
          ++q;
        }
        if (negative) v = -v;
        p = q;
        if (v == -2) result = COLOR_TRANSPARENT;
        else if (v == -1) result = COLOR_DEFAULT;
        else if (v >= 0 && v <= 255) result = static_cast<tColor>(v);
        else result = def;
      }
    }
  }
  if (end) *end = p;
  return result;
}

tColor StrToDisplayColor(const char* text, tColor def) { return ParseDisplayColor(text, nullptr, def); }

void DisplayColorToPaletteIndex(tColor* colour) {
  if (!colour) return;
  if ((*colour & 0xFF000000u) == COLOR_FLAG_8BIT) {
    for (int i = 0; i < 16; ++i)
      if ((*colour & 0xFF) == std8Known[i]) {
        *colour = static_cast<tColor>(i);
        return;
      }
  } else if ((*colour & 0xFF000000u) == COLOR_FLAG_24BIT) {
    uint32_t rgb = *colour & 0xFFFFFF;
    for (int i = 0; i < 16; ++i)
      if (rgb == std24Known[i]) {
        *colour = static_cast<tColor>(i);
        return;
      }
  }
}

tColor PaletteIndexToColor8(tColor index) {
  return index < 16 ? (COLOR_FLAG_8BIT | std8Written[index]) : index;
}

const char* DisplayColorToTextEx(tColor colour, int options) {
  char* out = colourTexts[colourTextNext];
  colourTextNext = (colourTextNext + 1) % 8;
  if (colour == COLOR_DEFAULT) return strcpy(out, "-1");
  if (colour == COLOR_TRANSPARENT) return strcpy(out, "-2");
  if (options & 1) DisplayColorToPaletteIndex(&colour);
  if ((colour & 0xFF000000u) == COLOR_FLAG_8BIT) {
    unsigned v = colour & 0xFF;
    snprintf(out, 44, "#%u%u%u", v & 7, (v >> 3) & 7, ((v >> 6) & 3) * 7 / 3);
  } else if ((colour & 0xFF000000u) == COLOR_FLAG_24BIT) {
    snprintf(out, 44, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  } else {
    snprintf(out, 44, "%u", colour & 0xFF);
  }
  return out;
}

const char* DisplayColorToText(tColor colour) { return DisplayColorToTextEx(colour, 1); }

int ParseZoom16(const char* text) {
  double v = ParseFloatOrDefault(text, 1.0) * 16.0;
  if (!(v > 0)) v = 16;
  if (v > 255) v = 255;
  return static_cast<int>(v + 0.5);
}

const char* FormatZoom16(int /*fontNr*/, int zoom) {
  if (zoom <= 0) zoom = 16;
  if (zoom % 16 == 0) snprintf(zoomText, sizeof zoomText, "%d", (zoom + 8) / 16);
  else snprintf(zoomText, sizeof zoomText, "%.2f", zoom / 16.0);
  return zoomText;
}

int PageSlotInUse(int page) {
  const EEP_PageDef* p = APPL_GetPage(page);
  return p && NameByteUsed(p->header.name) ? 1 : 0;
}

namespace {
int PageLimit() {
  int n = APPL_GetPageCount();
  return n < MAX_DISPLAY_PAGES_WOS ? (n < 0 ? 0 : n) : MAX_DISPLAY_PAGES_WOS;
}
}  // namespace

int FindFreePage(int start) {
  for (int page = start < 0 ? 0 : start; page < PageLimit(); ++page)
    if (!PageSlotInUse(page)) return page;
  return -1;
}

int FirstFreePageSlot(int start) {
  int page = FindFreePage(start);
  return page < 0 ? APPL_GetPageCount() : page;
}

int FindPageByName(const char* name) {
  if (!name) return -1;
  for (int page = 0; page < PageLimit(); ++page) {
    const EEP_PageDef* p = APPL_GetPage(page);
    if (PageSlotInUse(page) && strncmp(p->header.name, name, MAX_PAGE_NAME_LENGTH) == 0) return page;
  }
  return -1;
}

int MakeUniquePageName(const char* base, char out[MAX_PAGE_NAME_LENGTH + 1]) {
  char name[MAX_PAGE_NAME_LENGTH + 1] = {};
  STR_CopyN(name, base && base[0] ? base : "NewPg", sizeof name);
  int length = static_cast<int>(strlen(name));
  int at = length < 14 ? length : 14;
  for (int suffix = 2; FindPageByName(name) >= 0; ++suffix) {
    snprintf(name + at, sizeof name - at, "%02d", suffix);
    if (suffix >= 98) {
      STR_CopyN(out, name, MAX_PAGE_NAME_LENGTH + 1);
      return 0;
    }
  }
  STR_CopyN(out, name, MAX_PAGE_NAME_LENGTH + 1);
  return 1;
}

int CountUsedPages() {
  int n = 0;
  for (int page = 0; page < PageLimit(); ++page) n += PageSlotInUse(page);
  UsedPageCount = n;
  return n;
}

void NormalizePageHeader(Page_Header* h) {
  if (!h) return;
  if (h->updateTime > 5000) h->updateTime = 5000;
  if (h->textColorDay == h->bgColorDay) {
    h->textColorDay = 0;
    h->bgColorDay = 7;
  }
  if (h->textColorNight == h->bgColorNight) {
    h->textColorNight = h->bgColorDay;
    h->bgColorNight = h->textColorDay;
  }
}

int FillPageFromTemplate(int /*page*/, int /*templateKinds*/) { return 0; }

void InitDisplayLineDef(EEP_Command* line) {
  if (!line) return;
  memset(line, 0, sizeof *line);
  line->type = LINE_DISPLAY;
  line->u.displ.base = 10;
  line->u.displ.visible = 1;
  line->u.displ.fgColor = line->u.displ.bgColor = line->u.displ.bgColor2 = COLOR_DEFAULT;
}

void InitDisplayLineWithText(EEP_Command* line, const char* text) {
  InitDisplayLineDef(line);
  if (!line) return;
  if (text) STR_CopyN(line->u.displ.format, text, sizeof line->u.displ.format);
  line->u.displ.font = TerminalConstants.display_width < 256 ? 0 : 5;
}

int ElementHasSize(int kind) {
  return kind == ELEM_BUTTON || kind == ELEM_BAR || (kind >= ELEM_PANEL && kind <= ELEM_CANVAS) ? 1 : 0;
}

int ParseIconCommand(const char* text, IconCommandInfo* out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  for (int k = 0; k < 8; ++k) out->value[k] = k;
  if (!text) return 1;
  const char* p = text;
  while (static_cast<uint8_t>(*p) >= 32 && *p != '\\') ++p;
  if (p[0] != '\\' || p[1] != 'i') return 1;
  p += 2;
  int result = 1;
  for (int k = 0;; ++k) {
    int slot = k < 8 ? k : 7;
    if (k >= 8) result = 0;
    int32_t value = -1;
    if (*p == '(') {
      const char* close = strchr(p, ')');
      if (!close) break;
      char arg[81];
      int len = static_cast<int>(close - p - 1);
      STR_CopyN(arg, p + 1, len + 1 < (int)sizeof arg ? len + 1 : (int)sizeof arg);
      const char* a = arg;
      value = INTP_EvalIntAt(&a);
      p = close + 1;
    }
    char* name = out->name[slot];
    int n = 0;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        if (*p == '\\' && p[1] == '"') ++p;
        if (n < 80) name[n++] = *p;
        ++p;
      }
      if (*p == '"') ++p;
    } else {
      while (isalnum(static_cast<unsigned char>(*p)) || *p == '_') {
        if (n < 80) name[n++] = *p;
        ++p;
      }
    }
    name[n] = 0;
    if (!n) break;
    out->value[slot] = value;
    out->count = k + 1 < 8 ? k + 1 : 8;
    if (*p == ':') {
      ++p;
      continue;
    }
    if (*p == ',') {
      ++p;
      out->invert = 1;
      int m = 0;
      while (*p && static_cast<uint8_t>(*p) >= 32 && m < 80) out->invertExpr[m++] = *p++;
      out->invertExpr[m] = 0;
    }
    break;
  }
  out->defaultIndex = out->count > 0 ? out->count - 1 : 0;
  return result;
}

int FindTextRangeOfObject(int line, int charPos, int* first, int* last) {
  int start = -1, next = -1;
  for (int i = 0; i < MAX_OBJECT_AREAS; ++i) {
    const ObjectArea* a = GetObjectArea(i);
    if (!a || a->objectId != line) continue;
    if (a->subItem <= charPos && a->subItem > start) start = a->subItem;
    if (a->subItem > charPos && (next < 0 || a->subItem < next)) next = a->subItem;
  }
  int end = -1;
  if (start >= 0) {
    if (next >= 0) {
      end = next - 1;
    } else {
      int length = 0;
      if (line >= 0 && line < MAX_COMMANDS_PER_PAGE && Page.lines[line].cmd.type == LINE_DISPLAY)
        length = STR_LengthN(Page.lines[line].cmd.u.displ.format, MAX_FORMAT_STRING_LEN + 1);
      end = length > 0 ? length - 1 : start + 1;
    }
  }
  if (first) *first = start;
  if (last) *last = end;
  return start >= 0 ? 1 : 0;
}
