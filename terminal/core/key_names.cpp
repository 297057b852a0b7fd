/*
 * Translates terminal keys between names and codes, checks short file names and works out the
 * colour a simulated LED shows at this moment. Both key directions search one table from the top,
 * so row order decides which of several names a code returns. A code without a name becomes a "#n"
 * text, which the name lookup can read back. The LED colour combines SimLedAreas with IntpLeds and
 * the 10 ms tick count.
 */
#include "terminal/core/key_names.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "terminal/core/intp_commands.h"
#include "terminal/core/tick_timer.h"

namespace {
struct KeyName {
  const char* name;
  int code;
};
// In the order in which names are compared.
const KeyName kNames[] = {
    {"F1", 59},     {"F2", 60},     {"F3", 61},    {"F4", 62},     {"F5", 63},      {"F6", 64},    {"F7", 65},
    {"F8", 66},     {"F9", 67},     {"F10", 68},   {"F11", 69},    {"F12", 70},     {"ESC", 27},   {"TAB", 9},
    {"HELP", 15},   {"ALPHA", 17},  {"A_TO_Z", 17}, {"BACK", 8},   {"BS", 8},       {"ENTER", 13}, {"RET", 13},
    {"NR_0", '0'},  {"NR_1", '1'},  {"NR_2", '2'}, {"NR_3", '3'},  {"NR_4", '4'},   {"NR_5", '5'}, {"NR_6", '6'},
    {"NR_7", '7'},  {"NR_8", '8'},  {"NR_9", '9'}, {"DOT", '.'},   {"PLUS", '+'},   {"MODE", 16},  {"SAVE", 14},
    {"LEFT", 75},   {"RIGHT", 77},  {"UP", 72},    {"DOWN", 80},   {"A", 'a'},      {"B", 'b'},    {"C", 'c'},
    {"D", 'd'},     {"E", 'e'},     {"F", 'f'},    {"X", 'x'},     {"Y", 'y'},      {"Z", 'z'}};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

// Table names win over numbers: "#200" and "200" both give 200, but "5" gives code 5, not the
// digit key "NR_5" (53).
int KeyNameToCode(const char* name) {
  if (!name) return 0;
  for (const KeyName& k : kNames)
    if (strcasecmp(name, k.name) == 0) return k.code;
  // A number beyond an int names no key: it must not wrap onto one (#4294967355 was F1).
  const long long number = std::strtoll(name[0] == '#' ? name + 1 : name, nullptr, 10);
  return number >= INT_MIN && number <= INT_MAX ? int(number) : 0;
}

const char* KeyNameTableRow(int i, int* code) {
  if (i < 0 || i >= int(sizeof kNames / sizeof kNames[0])) return nullptr;
  if (code) *code = kNames[i].code;
  return kNames[i].name;
}

const char* KeyCodeToName(int code) {
  // Letter keys have no name of their own here; they come back as numbers.
  if (!(code >= 'a' && code <= 'z'))
    for (const KeyName& k : kNames)
      if (k.code == code) return k.name;   // the first name of a code is its own
  // Shared by all calls, so a returned number text holds only until the next code without a name.
  static char buf[16];
  std::snprintf(buf, sizeof buf, "#%d", code);
  return buf;
}

int CheckShortFileName(const char* name, char* message, int size) {
  auto say = [&](const char* fmt, char c) {
    if (message && size > 0) std::snprintf(message, size_t(size), fmt, c);
  };
  if (message && size > 0) message[0] = 0;
  if (!name) {
    say("illegal pointer", 0);
    return 0;
  }
  if (!IsLetter(name[0])) {
    say("illegal 1st char (%c)", name[0]);
    return 0;
  }
  int count = 0;
  // The check ends at the first dot, so "ABCDEFGH.X" passes whatever its extension holds.
  for (const char* p = name; *p && *p != '.'; ++p) {
    if (!IsLetter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') {
      say("illegal char (%c)", *p);
      return 0;
    }
    if (++count == 9) {
      say("name too long (max 8 chars)", 0);
      return 0;
    }
  }
  return 1;
}

SimLedArea SimLedAreas[16];

uint32_t GetSimLedColor(int led, uint32_t defaultColour) {
  if (led < 0 || led > 15) return defaultColour;
  // Blink patterns step every 100 ms through an 800 ms cycle; 255 keeps the LED lit.
  const int step = static_cast<int>((TIM_Get10msTicks() & 0xFFFF) / 10) % 8;
  // Tick count 1234 gives 123 % 8 = step 3, so bit 3 of the pattern decides.
  const bool lit = (IntpLeds[led].pattern >> step) & 1;
  const SimLedArea& area = SimLedAreas[led];
  const uint32_t litColour = area.colourCount > 1 ? area.colours[1] : 0;
  const uint32_t darkColour = area.colourCount > 0 ? area.colours[0] : 0;
  // Equal red and green bytes, as in 0 or 0x808080, select the application's colours: the LED's
  // own when lit, entry 16 when dark. With 0x0000FF they differ (255 and 0), so the picture's
  // colours apply.
  const bool fromApplication = (litColour & 0xFF) == ((litColour >> 8) & 0xFF);
  auto rgb = [](const IntpLed& e) { return uint32_t(e.red) | uint32_t(e.green) << 8 | uint32_t(e.blue) << 16; };
  if (lit) return fromApplication ? rgb(IntpLeds[led]) : litColour;
  return fromApplication ? rgb(IntpLeds[16]) : darkColour;
}
