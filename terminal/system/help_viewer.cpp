/*
 * Keeps the state of the help window, finds the text of a page, sizes the window and expands
 * macros. HelpWnd_ShowPage places the window if that is still to be done, then fetches the text
 * and lays all of it out once for its line and link counts. These steps share the global HelpWnd:
 * the text area follows from the window size and button height, and the layout from the text area,
 * the font and the text.
 */
#include "terminal/system/help_viewer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "terminal/core/drive_files.h"
#include "terminal/core/flash_manager.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/bios.h"
#include "terminal/system/sim_hardware.h"

HelpState HelpWnd;
void (*HelpWnd_SystemMenuRequest)(int request) = nullptr;

namespace {

constexpr int kPageFileMax = 2048;   // bytes of the page buffer, one of them for the terminator

// Takes '.' to '=' and '?' to '~', so a space, a hyphen, '$' or '>' ends a name.
bool IsNameChar(char c) { return (c >= '.' && c <= '=') || (c >= '?' && c != 127 && uint8_t(c) < 128); }

// Walks the whole page once: its line count and its links.
void Measure() {
  int w, h;
  HelpWnd_TextArea(&w, &h);
  HelpWnd_Layout(HelpWnd.text, w, h, 0, HelpWnd.normalFont, true, &HelpWnd.layout);
  HelpWnd.totalLines = HelpWnd.layout.lines;
  HelpWnd.linkCount = HelpWnd.layout.links;
}

// A name is preferred to the number and cut at its first character outside IsNameChar; page 7
// without a name gives "Invalid Page (#7)".
std::string InvalidPage(int number, const char* name) {
  std::string t = "Invalid Page (";
  if (name && *name) {
    for (const char* p = name; *p && IsNameChar(*p); p++) t += *p;
  } else {
    t += '#';
    t += std::to_string(number);
  }
  return t + ")";
}

void Refresh(int number, const char* name) {
  HelpWnd.text = HelpWnd_GetPageText(number, name);
  HelpWnd.firstLine = 0;
  HelpWnd.totalLines = -1;
  Measure();
}

}  // namespace

// Clears created as well, so the next HelpWnd_ShowPage places the window again.
void HelpWnd_Init() {
  HelpWnd = HelpState{};
}
void Help_Init() { HelpWnd_Init(); }

// Cuts the name to at most 40 accepted characters and splits it at the first dot: "a.b.c" is
// looked up as base "a", extension "b.c". The first drive holding the file wins, and an empty file
// still counts as found.
bool HelpWnd_FindFlashFile(const char* name, std::string* text) {
  char cut[41] = {};
  int n = 0;
  for (; name && name[n] && n < 40 && IsNameChar(name[n]); n++) cut[n] = name[n];
  if (!n) return false;
  char base[41] = {}, ext[41] = {};
  const char* dot = std::strchr(cut, '.');
  if (dot) {
    std::memcpy(base, cut, size_t(dot - cut));
    std::snprintf(ext, sizeof ext, "%s", dot + 1);
  } else {
    std::snprintf(base, sizeof base, "%s", cut);
  }
  for (int drive = 0; drive < 4; drive++) {
    if (!FlashMan_GetDriveInfo(drive)) continue;
    FlashManFile f;
    if (!FlashMan(drive, base, ext, 0, &f, 0)) continue;
    int32_t size = FlashMan_GetSize(&f);
    if (size > kPageFileMax - 1) size = kPageFileMax - 1;
    const uint8_t* data = size > 0 ? FlashMan_GetDataPointer(&f, 0) : nullptr;
    text->assign(data ? reinterpret_cast<const char*>(data) : "", data ? size_t(size) : 0);
    FlashMan_Close(&f);
    // The page ends at the first zero byte, as a stored text does.
    text->resize(strnlen(text->c_str(), text->size()));
    return true;
  }
  return false;
}

bool HelpWnd_LoadFile(const char* name, int offset, std::string* text) {
  // Static, so all calls share this one block and two loads must not overlap.
  static PFS_FileCtrlBlock fcb;
  PFS_InitFileCtrlBlock(&fcb);
  if (!name || PFS_Open(&fcb, name, 0) != 0) {
    PFS_Close(&fcb);
    return false;
  }
  char buffer[kPageFileMax];
  if (offset > 0) PFS_Seek(&fcb, offset, 0);
  int got = PFS_Read(&fcb, buffer, kPageFileMax - 1);
  PFS_Close(&fcb);
  if (got < 0) return false;
  text->assign(buffer, size_t(got));
  text->resize(strnlen(text->c_str(), text->size()));
  return true;
}

// The order decides which source wins: index.htm on flash replaces page 1, a built-in page goes
// before the name, and flash goes before the file system. A failed search still returns text, the
// "Invalid Page" message.
std::string HelpWnd_GetPageText(int number, const char* name) {
  std::string text;
  if (number == 1 && HelpWnd_FindFlashFile("index.htm", &text)) return text;
  if (const char* builtin = HelpWnd_BuiltinPage(number)) return builtin;
  // Here the name is itself the text to show.
  if (number == -2) return name ? name : "";
  if (name && *name && (HelpWnd_FindFlashFile(name, &text) || HelpWnd_LoadFile(name, 0, &text))) return text;
  return InvalidPage(number, name);
}

// On 800 x 480 the margin leaves 780 x 460, four fifths of that is 624 x 368, placed at (88, 56).
// Its client width of 602 is just enough for font 11.
void HelpWnd_Place(int sw, int sh) {
  // A small display gives the window all of itself.
  const bool tiny = sw < 200 || sh < 120;
  const int margin = tiny ? 0 : 20;
  int w = sw - margin, h = sh - margin;
  if (w > 480) w = w * 4 / 5;
  if (h > 272) h = h * 4 / 5;
  if (w > sw - 2) w = sw - 2;
  if (h > sh) h = sh;
  int oldTextWidth = 0, oldTextHeight = 0;
  HelpWnd_TextArea(&oldTextWidth, &oldTextHeight);
  HelpWnd.width = w;
  HelpWnd.height = h;
  HelpWnd.x = (sw - w) / 2;
  HelpWnd.y = (sh - h) / 2;
  int cw, ch;
  HelpWnd_ClientSize(&cw, &ch);
  // The text takes a font that leaves it rows between the title and the buttons: 6x8 where 8x16
  // would leave fewer than six rows (on a small display none at all).
  bool small = cw <= 600;
  int font = small ? 8 : 11;
  HelpWnd.buttonHeight = small ? 22 : 30;
  int textWidth, textHeight;
  // HelpWnd_TextArea subtracts buttonHeight, so that is set first and the area asked for again
  // after it changes. On 128 x 64 the text height is 34 with 22-pixel buttons, under 96, and
  // becomes 44 with 12-pixel ones.
  HelpWnd_TextArea(&textWidth, &textHeight);
  if (small && textHeight < 6 * 16) {
    font = 2;
    HelpWnd.buttonHeight = 12;
    HelpWnd_TextArea(&textWidth, &textHeight);
  }
  // A change of height alone moves no line breaks, so it keeps the layout and the scroll position.
  bool relayout = font != HelpWnd.normalFont || textWidth != oldTextWidth;
  HelpWnd.normalFont = font;
  HelpWnd.created = 1;
  if (relayout && !HelpWnd.text.empty()) {
    HelpWnd.firstLine = 0;
    Measure();
  }
}

void HelpWnd_ClientSize(int* width, int* height) {
  *width = HelpWnd.width - 2 - 20;
  *height = HelpWnd.height - 2;
  if (*width < 0) *width = 0;
  if (*height < 0) *height = 0;
}

void HelpWnd_TextArea(int* width, int* height) {
  int cw, ch;
  HelpWnd_ClientSize(&cw, &ch);
  *width = cw - 4;
  *height = ch - 4 - HelpWnd.buttonHeight - 2;
}

// Client width 438 caps the buttons at 64 and spreads the rest as four gaps of 61, giving x = 61,
// 186 and 311. A narrow window keeps gaps of 4 and shrinks the buttons.
void HelpWnd_ButtonPlace(int i, int* x, int* y, int* w, int* h) {
  int cw, ch;
  HelpWnd_ClientSize(&cw, &ch);
  const int maxW = cw <= 600 ? 64 : 80;
  int bw = (cw - 16) / 3, gap = 4;
  if (bw > maxW) {
    bw = maxW;
    gap = (cw - 3 * bw) / 4;
  }
  *w = bw;
  *h = HelpWnd.buttonHeight;
  *x = gap + i * (bw + gap);
  *y = ch - 3 - HelpWnd.buttonHeight;
}

int HelpWnd_ShowPage(int number, const char* name) {
  if (number == 0) return 0;
  if (!HelpWnd.created) HelpWnd_Place(LCD_GetWidth(), LCD_GetHeight());
  if (number != HelpWnd.page) HelpWnd.selectedLink = -1;
  HelpWnd.page = number;
  std::snprintf(HelpWnd.name, sizeof HelpWnd.name, "%s", name ? name : "");
  // Passes the caller's name, not the copy cut to 40 characters, because for page -2 it holds the
  // whole text.
  Refresh(number, name);
  HelpWnd.shown = 1;
  return 1;
}

void HelpWnd_Hide() {
  if (HelpWnd.shown) HelpWnd.shown = 0;
}

int HelpWnd_ExpandMacro(const char* t, std::string* out) {
  if (t[0] != '$') return 0;
  for (int i = 1; i <= 3; i++)
    if (t[i] < 'A' || t[i] > 'Z') return 0;
  if (t[4] != '$') return 0;
  char name[4] = {t[1], t[2], t[3], 0};
  char buf[64] = {};
  if (!std::strcmp(name, "AIT")) {
    int v = Housekeeping.boardTemperature;
    // The value is in tenths: 235 gives "23.5". The remainder is taken from the absolute value so
    // that -235 gives "-23.5" without a second minus sign.
    std::snprintf(buf, sizeof buf, "%2d.%01d", v / 10, (v < 0 ? -v : v) % 10);
  } else if (!std::strcmp(name, "AIV")) {
    int v = Housekeeping.supplyVoltage;
    std::snprintf(buf, sizeof buf, "%2d.%01d", v / 10, (v < 0 ? -v : v) % 10);
  } else if (!std::strcmp(name, "AIU")) {
    std::snprintf(buf, sizeof buf, "%1d.%02d", 0, 0);
  } else if (!std::strcmp(name, "FWA")) {
    std::snprintf(buf, sizeof buf, "%ld", 0L);
  } else if (!std::strcmp(name, "FWN")) {
    std::snprintf(buf, sizeof buf, "%s", "Simulated terminal");
  } else if (!std::strcmp(name, "FWV")) {
    std::snprintf(buf, sizeof buf, "%s", __DATE__);
  } else if (!std::strcmp(name, "RTC")) {
    BIOS_FormatDateTime("YYYY-MM-DD hh:mm:ss", BIOS_GetUnixTime(), buf, sizeof buf);
  } else if (!std::strcmp(name, "SCH")) {
    std::snprintf(buf, sizeof buf, "%4d", LCD_GetHeight());
  } else if (!std::strcmp(name, "SCW")) {
    std::snprintf(buf, sizeof buf, "%4d", LCD_GetWidth());
  } else {
    // An unknown macro of the right form: only its first dollar sign is shown.
    out->assign(1, '$');
    return 5;
  }
  *out = buf;
  return 5;
}
