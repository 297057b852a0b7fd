// hot_spots.cpp — the device photo's hot-spot file, hit test, joystick and I/O colours.
#include "debug/hot_spots.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/emu_keys.h"
#include "terminal/core/key_names.h"
#include "terminal/core/terminal_constants.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_hardware.h"

// Turns the text file that accompanies a device photo into clickable areas, then turns mouse
// positions on the photo into key presses and joystick deflections. Loading clears the shared
// tables, splits the text into lines and fills hot spots, LCD rectangle and LED areas line by
// line; key wiring goes straight into the keyboard layout. Mouse handling then looks up the tables
// in unzoomed photo coordinates, so a file has to be parsed before clicks find its areas. The
// colour and toggle functions at the end work on live I/O bits and use none of these tables.
LcdEmuHotSpot LcdEmuHotSpots[LCDEMU_HOTSPOTS];
LcdEmuArea LcdEmuLcdArea;
// Index into LcdEmuHotSpots, or -1 without a usable joystick area. When a file has several, the
// last one with a non-empty rectangle wins.
int LcdEmuJoystickIndex = -1;

namespace {

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// Two values within this limit differ by at most 1999999998, which still fits a 32-bit int, so
// width and height subtractions on parsed corners cannot overflow.
constexpr int64_t kLargestNumber = 999999999;
bool numberTooLarge = false;   // set by ReadInt, told once per line

// A decimal number, optionally preceded by blanks and a sign; 0 when there is none. One of more
// than nine digits is taken as +-999999999 and sets numberTooLarge.
int32_t ReadInt(const char** p) {
  SkipBlanks(p);
  bool negative = false;
  if (**p == '-' || **p == '+') {
    negative = **p == '-';
    ++*p;
  }
  int64_t v = 0;
  while (isdigit(static_cast<unsigned char>(**p))) {
    v = v * 10 + (**p - '0');
    // Clamping inside the loop keeps v small enough for the next multiplication while the
    // remaining digits are still consumed, leaving the cursor after the whole number.
    if (v > kLargestNumber) {
      v = kLargestNumber;
      numberTooLarge = true;
    }
    ++*p;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

// A comma with optional blanks around it; 0 (cursor unchanged but blanks) when there is none.
int Comma(const char** p) {
  SkipBlanks(p);
  if (**p != ',') return 0;
  ++*p;
  SkipBlanks(p);
  return 1;
}

// Takes at most 16 letters, digits or underscores, so the buffer needs 17 bytes. The rest of a
// longer name stays at the cursor, where the next Comma call then fails.
void ReadName(const char** p, char* name) {
  SkipBlanks(p);
  int n = 0;
  while (n < 16 && (isalnum(static_cast<unsigned char>(**p)) || **p == '_')) name[n++] = *(*p)++;
  name[n] = 0;
}

uint32_t ParseHex(const char** cursor, int* found);

// A key by its name or its code (a number); false for a code beyond the byte a keyboard layout
// holds for it, which would wire another key.
bool KeyOfName(const char* name, int* code) {
  if (isdigit(static_cast<unsigned char>(name[0]))) {
    const long long v = std::strtoll(name, nullptr, 10);   // the name has at most 16 digits
    *code = v <= 255 ? int(v) : 0;
    return v <= 255;
  }
  *code = KeyNameToCode(name);
  return *code >= 0 && *code <= 255;
}

// Lives for one whole parse, not one line: it carries the next free slot and whether the layout
// has been wiped or rewired.
struct ParseState {
  int used = 0;
  bool layoutCleared = false;
  bool wired = false;
};

void ParseLine(const char* line, ParseState& st);

void ReadLine(const char* line, ParseState& st) {
  numberTooLarge = false;
  ParseLine(line, st);
  if (numberTooLarge)
    LogMessage(LOG_WARNING, "Hot spots: a number beyond %lld was taken as %lld: %.80s", (long long)kLargestNumber,
               (long long)kLargestNumber, line);
}

void ParseLine(const char* line, ParseState& st) {
  // All keywords are eight characters long, so the arguments start at offset 8; the caller must
  // not pass a shorter line.
  const char* p = line + 8;
  if (strncmp(line, "key_area", 8) == 0 || strncmp(line, "joystick", 8) == 0) {
    if (st.used >= LCDEMU_HOTSPOTS) return;
    LcdEmuHotSpot& h = LcdEmuHotSpots[st.used++];
    h = LcdEmuHotSpot{};
    h.kind = line[0] == 'j' ? 1 : 0;
    // The results of Comma are ignored, so blanks alone also separate the coordinates, and a
    // missing number reads as 0.
    h.x1 = ReadInt(&p); Comma(&p);
    h.y1 = ReadInt(&p); Comma(&p);
    h.x2 = ReadInt(&p); Comma(&p);
    h.y2 = ReadInt(&p);
    if (Comma(&p)) {
      ReadName(&p, h.name);
      int code = 0;
      const bool key = KeyOfName(h.name, &code);
      if (!key) {
        LogMessage(LOG_WARNING, "Hot spots: key code %s is outside 0..255; the area has no key: %.80s", h.name, line);
        h.name[0] = 0;
      }
      h.keyCode = static_cast<uint16_t>(code);
      if (key && Comma(&p)) {
        SkipBlanks(&p);
        // Without this digit test a missing position would read as 0 and wire the key to the first
        // matrix place.
        if (isdigit(static_cast<unsigned char>(*p))) {
          int pos = ReadInt(&p);
          if (pos >= 0 && pos < KBD_MATRIX_KEYS) {
            // The old layout is wiped only when the first valid position turns up, so a file that
            // gives no positions leaves the keyboard wiring alone.
            if (!st.layoutCleared) {
              memset(KBD.layout, 0, sizeof KBD.layout);
              st.layoutCleared = true;
            }
            // Positions in the file count from 0 while layout slots are used from 1: position 3
            // lands in slot 4.
            KBD.layout[0][pos + 1] = static_cast<uint8_t>(h.keyCode);
            st.wired = true;
          }
        }
      }
    }
    if (h.kind == 1 && h.x1 < h.x2 && h.y1 < h.y2) LcdEmuJoystickIndex = st.used - 1;
  } else if (strncmp(line, "lcd_area", 8) == 0) {
    LcdEmuLcdArea.x1 = ReadInt(&p); Comma(&p);
    LcdEmuLcdArea.y1 = ReadInt(&p); Comma(&p);
    LcdEmuLcdArea.x2 = ReadInt(&p); Comma(&p);
    LcdEmuLcdArea.y2 = ReadInt(&p);
  } else if (strncmp(line, "led_area", 8) == 0) {
    int n = ReadInt(&p);
    if (n < 0 || n > 15 || !Comma(&p)) return;
    SimLedArea& led = SimLedAreas[n];
    led = SimLedArea{};
    led.x = ReadInt(&p); Comma(&p);
    led.y = ReadInt(&p); Comma(&p);
    led.size = ReadInt(&p);
    // Stops after eight colours or at the first item without hex digits; colours already read are
    // kept.
    while (led.colourCount < 8 && Comma(&p)) {
      int found = 0;
      uint32_t c = ParseHex(&p, &found);
      if (!found) break;
      led.colours[led.colourCount++] = c;
    }
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Clamp511(int v) { return v < -511 ? -511 : v > 511 ? 511 : v; }

// Skips blanks, takes "0x" (lower-case x) or "$", reads hex digits of either case; advances the
// cursor and sets *found when at least one digit was read.
uint32_t ParseHex(const char** cursor, int* found) {
  const char* p = *cursor;
  SkipBlanks(&p);
  // The prefix is skipped only if a hex digit follows; a bare "0x" reads as 0 and leaves the
  // cursor on the x.
  if (p[0] == '0' && p[1] == 'x' && HexDigit(p[2]) >= 0) p += 2;
  else if (p[0] == '$') ++p;
  uint32_t v = 0;
  int digits = 0;
  // Each digit shifts the value by four bits, so beyond eight digits only the last eight count.
  for (int d; (d = HexDigit(*p)) >= 0; ++p, ++digits) v = v << 4 | uint32_t(d);
  if (found) *found = digits > 0;
  *cursor = p;
  return v;
}

}  // namespace

std::string LcdEmu_HotSpotFileName(const std::string& photoPath) {
  const size_t dot = photoPath.rfind('.');
  if (dot == std::string::npos) return photoPath;
  return photoPath.substr(0, dot) + ".txt";
}

void LcdEmu_ClearHotSpots() {
  memset(LcdEmuHotSpots, 0, sizeof LcdEmuHotSpots);
  LcdEmuLcdArea = LcdEmuArea{};
  for (SimLedArea& led : SimLedAreas) led = SimLedArea{};
  LcdEmuJoystickIndex = -1;
}

void LcdEmu_ParseHotSpots(const char* text, size_t length) {
  LcdEmu_ClearHotSpots();
  ParseState st;
  char line[256];
  size_t i = 0;
  while (i < length) {
    int n = 0;
    while (i < length && text[i] != '\n' && text[i] != '\r') {
      // Characters past 255 are dropped up to the line end, and a NUL becomes a blank so that it
      // cannot cut the line short for the string functions.
      if (n < 255) line[n++] = text[i] ? text[i] : ' ';
      ++i;
    }
    while (i < length && (text[i] == '\n' || text[i] == '\r')) ++i;
    line[n] = 0;
    if (n >= 8) ReadLine(line, st);
  }
  // Rebuilt once after the last line, when the layout is complete.
  if (st.wired) KBD_BuildVirtualKeyTable();
}

int LcdEmu_LoadHotSpots(const std::string& photoPath) {
  LcdEmu_ClearHotSpots();   // a file that cannot be read leaves nothing behind
  const std::string name = LcdEmu_HotSpotFileName(photoPath);
  FILE* f = Plat_FileOpenRegular(Plat_NativePath(name.c_str()).c_str(), PLAT_CAP_SETTINGS);
  if (!f) return 0;
  std::vector<char> text;
  char buf[4096];
  // Reading stops once 1 MiB has been collected; anything beyond that is ignored.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20);) text.insert(text.end(), buf, buf + n);
  fclose(f);
  LcdEmu_ParseHotSpots(text.data(), text.size());
  return 1;
}

// Edges are inclusive and the lowest index wins, so where areas overlap the one listed earlier in
// the file takes the click.
int LcdEmu_HotSpotAt(int px, int py) {
  for (int i = 0; i < LCDEMU_HOTSPOTS; ++i) {
    const LcdEmuHotSpot& h = LcdEmuHotSpots[i];
    if (px >= h.x1 && px <= h.x2 && py >= h.y1 && py <= h.y2) return i;
  }
  return -1;
}

// The area spans -600..600 on each axis, then is clamped to +-511, so full deflection comes
// slightly before the edge. With x1=100, x2=300 and px=250, jx is 150*1200/200-600 = 300. The y
// axis is flipped: up is positive.
void LcdEmu_JoystickFromPoint(const LcdEmuHotSpot& a, int px, int py, int* jx, int* jy) {
  const int64_t w = a.x2 - a.x1, h = a.y2 - a.y1;
  *jx = w > 0 ? Clamp511(int((int64_t(px) - a.x1) * 1200 / w - 600)) : 0;
  *jy = h > 0 ? Clamp511(int(600 - (int64_t(py) - a.y1) * 1200 / h)) : 0;
}

// Inverse of LcdEmu_JoystickFromPoint: with x1=100 and x2=300, jx=300 gives 100+200*900/1200 =
// 250. The clamp keeps the marker inside the area.
void LcdEmu_JoystickMarkerPoint(const LcdEmuHotSpot& a, int jx, int jy, int* px, int* py) {
  jx = Clamp511(jx);
  jy = Clamp511(jy);
  *px = int(a.x1 + int64_t(a.x2 - a.x1) * (jx + 600) / 1200);
  *py = int(a.y2 - int64_t(a.y2 - a.y1) * (jy + 600) / 1200);
}

// Action 1 presses a key, 2 centres the stick and 4 leaves the stick alone. The result is 1 only
// when the joystick was set, not for a key press.
int LcdEmu_PhotoMouse(LcdEmuPhotoMouse* st, int action, int x, int y, int zoomX, int zoomY) {
  // A key still held from an earlier press is released first, even if the new click hits nothing,
  // so it cannot stay stuck.
  if (action == 1 && st->heldKey) {
    KBD_OnHotSpotKey(0, st->heldKey);
    st->heldKey = 0;
    st->matrixTextPending = 1;
  }
  if (zoomX == 0 || zoomY == 0) return 0;
  // Zoom is in sixteenths: at zoom 32, x=300 is photo column 150.
  const int px = int(int64_t(x) * 16 / zoomX), py = int(int64_t(y) * 16 / zoomY);
  const int i = LcdEmu_HotSpotAt(px, py);
  if (i < 0) return 0;
  const LcdEmuHotSpot& h = LcdEmuHotSpots[i];
  int moved = 0;
  if (h.kind == 1 && h.x1 < h.x2 && h.y1 < h.y2 && action != 4) {
    int jx = 0, jy = 0;
    if (action != 2) LcdEmu_JoystickFromPoint(h, px, py, &jx, &jy);
    KBD_SetJoystick(jx, jy);
    moved = 1;
  }
  if (action == 1) {
    st->heldKey = h.keyCode;
    KBD_OnHotSpotKey(1, h.keyCode);
    st->matrixTextPending = 1;
  }
  return moved;
}

// Releases the remembered key rather than the one under the pointer, so dragging off an area
// before letting go still works. The stick is not touched here.
void LcdEmu_PhotoMouseUp(LcdEmuPhotoMouse* st) {
  if (st->heldKey) KBD_OnHotSpotKey(0, st->heldKey);
  st->heldKey = 0;
  st->matrixTextPending = 1;
}

// Inputs count from 1, so n=3 tests bit 2. 0 means there is no such input, which differs from both
// state colours.
uint32_t LcdEmu_DigitalInputColour(int n) {
  if (n < 1 || n > 16 || n - 1 >= TerminalConstants.n_digital_in) return 0;
  return (HW_DigitalInputs() >> (n - 1)) & 1 ? 0x00FF00 : 0x808080;
}

uint32_t LcdEmu_DigitalOutputColour(int n) {
  if (n < 1 || n > 16 || n - 1 >= TerminalConstants.n_digital_out) return 0;
  return (IntpOutputs >> (n - 1)) & 1 ? 0x00FFFF : 0x808080;
}

void LcdEmu_ToggleDigitalInput(int n) {
  if (n < 1 || n > 16) return;
  // The exclusive-or flips one bit and keeps the others: n=3 gives mask 4.
  HW_SetDigitalInputs(HW_DigitalInputs() ^ (1u << (n - 1)));
}
