// Values edited on the running terminal the way an operator does it: a display line selected and
// edited with the terminal's keys, or on the virtual keyboard by touching its keys, for every data
// type of a variable, with signs, hexadecimal lines, limits, and empty and full texts. Whatever is
// confirmed without a change keeps the value; what is typed is stored within the type and limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/display/tests/element_page_support.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"

namespace {

constexpr int kEnter = 13, kUp = 72, kDown = 80, kLeft = 75;

const std::string k100(100, 'M');
const std::string k127 = std::string(126, 'Q') + "Z";

struct EditCase {
  const char* variable;   // the variable's keys behind its name
  const char* line;       // the display line's own keys before fs
  const char* format;
  std::string text;       // the initial text of a text variable
  const char* steps;      // after the line was selected and its edit began: keys E U D L, '-', digits,
                          // letters ("#A" the key of that character), k:TEXT typed on the keyboard
                          // ('>' its Enter), t:C a touch where the keyboard's key C was
  std::string expected;
  bool refusesLast = false;   // the last character typed before Enter did not fit the line's format
};

const EditCase kCases[] = {
    // the terminal's keys
    {"dt=3,dv=-1234", "", "#####", "", "E", "-1234"},                       // confirmed as it is
    {"dt=4,dv=1234", "", "#####", "", "- E", "-1234"},                     // the sign key
    {"dt=6,dv=1234", "", "#####", "", "- E", "1234"},                      // no sign for unsigned
    {"dt=4,mi=0,ma=500,dv=450", "", "####", "", "L L U E", "500"},          // +100, kept at ma
    {"dt=5,dv=255", "ba=16,", "##", "", "D E", "254"},                      // hexadecimal digits
    {"dt=8,dv=12.5", "", "##.#", "", "U E", "12.6"},                        // the last decimal
    {"dt=17,dv=-0.25", "", "##.##", "", "U E", "-0.24"},                    // double
    {"dt=1,dv=0", "", "#", "", "U U E", "1"},                               // a boolean stays 0..1
    {"dt=2,dv=120", "", "###", "", "U U U U U U U U U U E", "127"},         // int8 saturates
    {"dt=7,dv=4000000000", "", "##########", "", "E", "4000000000"},        // unsigned 32 bits
    {"dt=7,dv=4294967295", "", "##########", "", "E", "4294967295"},        // its top (a float default of 2^32)
    {"dt=7,dv=4294967295", "", "##########", "", "U E", "4294967295"},      // stays at the top
    {"dt=7,dv=4294967168", "", "##########", "", "D E", "4294967294"},      // one below the top
    {"dt=9", "", "******", "Z9-", "U E", "a9-"},                            // a text starts from its text
    {"dt=9", "", "******", "", "#A #B E", "AB"},                            // an empty text is filled
    {"dt=9", "", "******", k127, "U E", "R" + k127.substr(1)},              // a full text keeps its tail
    // the virtual keyboard
    {"dt=3,dv=-1234", "fl=32,", "#####", "", "k:>", "-1234"},
    {"dt=4,dv=-5", "fl=32,", "####", "", "k:>", "-5"},
    {"dt=4,dv=0", "fl=32,", "####", "", "k:-0007>", "-7"},                    // typed over "0000"
    {"dt=5,dv=255", "ba=16,fl=32,", "##", "", "k:>", "255"},
    {"dt=5,dv=255", "ba=16,fl=32,", "##", "", "k:A0>", "160"},
    {"dt=4,mi=0,ma=500,dv=100", "fl=32,", "####", "", "k:4123> t:2", "500"},   // kept at ma; closed after Enter
    {"dt=7,dv=4000000000", "fl=32,", "##########", "", "k:>", "4000000000"},
    {"dt=8,dv=12.5", "fl=32,", "##.#", "", "k:>", "12.5"},
    {"dt=8,dv=12.5", "fl=32,", "##.#", "", "k:03.5>", "3.5"},
    {"dt=17,dv=-0.25", "fl=32,", "##.##", "", "k:>", "-0.25"},
    {"dt=9", "fl=32,", "******", "abc", "k:>", "abc"},
    {"dt=9", "fl=32,", "******", "", "k:QWERTZUI>", "QWERTZUI"},             // filled beyond its old length
    {"dt=9", "fl=32,", "******", k100, "k:>", k100},
    {"dt=9", "fl=32,", "******", k127, "k:>", k127},                       // more than the edit line holds
    // The keyboard takes as many characters as the line's format shows (digits, separator and, for
    // a signed type, the sign), whatever the old value's text was: each numeric type in a narrow, a
    // middle and a wide format, typed one character beyond that width, which is refused as typed.
    {"dt=1,dv=0", "fl=32,", "#", "", "k:10>", "1", true},
    {"dt=1,dv=0", "fl=32,", "###", "", "k:0011>", "1", true},
    {"dt=1,dv=0", "fl=32,", "##########", "", "k:00000000011>", "1", true},
    {"dt=2,dv=0", "fl=32,", "#", "", "k:-12>", "-1", true},
    {"dt=2,dv=0", "fl=32,", "###", "", "k:-1289>", "-128", true},
    {"dt=2,dv=0", "fl=32,", "##########", "", "k:-00000001279>", "-127", true},
    {"dt=3,dv=0", "fl=32,", "#", "", "k:-45>", "-4", true},
    {"dt=3,dv=0", "fl=32,", "###", "", "k:-9995>", "-999", true},
    {"dt=3,dv=0", "fl=32,", "##########", "", "k:-00000327681>", "-32768", true},
    {"dt=4,dv=0", "fl=32,", "#", "", "k:789>", "0", true},   // 78 has no place on "#": refused, told
    {"dt=4,dv=5", "fl=32,", "###", "", "k:-1234>", "-123", true},
    {"dt=4,dv=0", "fl=32,", "##########", "", "k:-21474836489>", "-2147483648", true},
    {"dt=5,dv=0", "fl=32,", "#", "", "k:79>", "7", true},
    {"dt=5,dv=0", "fl=32,", "###", "", "k:2559>", "255", true},
    {"dt=5,dv=0", "fl=32,", "##########", "", "k:00000002551>", "255", true},
    {"dt=6,dv=0", "fl=32,", "#", "", "k:95>", "9", true},
    {"dt=6,dv=0", "fl=32,", "###", "", "k:6553>", "655", true},
    {"dt=6,dv=0", "fl=32,", "##########", "", "k:00000655359>", "65535", true},
    {"dt=7,dv=0", "fl=32,", "#", "", "k:34>", "3", true},
    {"dt=7,dv=0", "fl=32,", "###", "", "k:9991>", "999", true},
    {"dt=7,dv=0", "fl=32,", "##########", "", "k:42949672951>", "4294967295", true},
    {"dt=8,dv=0", "fl=32,", "#.#", "", "k:-1.55>", "-1.5", true},
    {"dt=8,dv=5.5", "fl=32,", "###.##", "", "k:123.45>", "123.45"},
    {"dt=8,dv=5.5", "fl=32,", "###.##", "", "k:-123.456>", "-123.45", true},
    {"dt=8,dv=0", "fl=32,", "*****.***", "", "k:1013.25>", "1013.25"},
    {"dt=8,dv=0", "fl=32,", "*****.***", "", "k:0.123456>", "0.123456"},
    {"dt=8,dv=0", "fl=32,", "*****.***", "", "k:-99999.9991>", "-99999.999", true},
    {"dt=17,dv=0", "fl=32,", "#.#", "", "k:-9.99>", "-9.9", true},
    {"dt=17,dv=5.5", "fl=32,", "###.##", "", "k:-123.456>", "-123.45", true},
    {"dt=17,dv=0", "fl=32,", "*****.***", "", "k:-99999.9991>", "-99999.999", true},
};

// The screen point of the shown keyboard's key with that code, in its current layout.
bool KeyPoint(int code, int* x, int* y) {
  VKey_Control* vk = VKey_Default();
  MWin_Window* w = &vk->window;
  int ax = 0, ay = 0;
  MWin_GetAbsolutePos(w, &ax, &ay);
  const int top = vk->layout >= 2 ? vk->editLineHeight : 0, height = w->clientHeight - top;
  for (int r = 0; r < vk->rows; ++r)
    for (int c = 0; c < vk->columns; ++c) {
      if (VKey_KeyAt(vk->layout, vk->portrait, r, c).code != code) continue;
      *x = ax + w->clientLeft + (c * w->clientWidth / vk->columns + (c + 1) * w->clientWidth / vk->columns) / 2;
      *y = ay + w->clientTop + top + (r * height / vk->rows + (r + 1) * height / vk->rows) / 2;
      return true;
    }
  return false;
}

int KeyCodeOf(char c) {
  if (c == '>') return 13;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return uint8_t(c);
}

void Touch(int x, int y) {
  Harness_ScheduleTouch(x, y, Harness_TickCount());
  Harness_Tick(3);
}

void Press(int key) {
  Harness_ScheduleKey(key, Harness_TickCount());
  Harness_Tick(3);
}

std::string editLineAtEnter;

// Types a character on the keyboard, turning to the next layout until one has its key.
void TypeOnKeyboard(char c, std::vector<std::pair<char, std::pair<int, int>>>* seen) {
  int x = 0, y = 0;
  for (int turns = 0; !KeyPoint(KeyCodeOf(c), &x, &y); ++turns) {
    ASSERT_LT(turns, 5) << "no key for " << c;
    int nx = 0, ny = 0;
    ASSERT_TRUE(KeyPoint(514, &nx, &ny));
    Touch(nx, ny);
  }
  seen->push_back({c, {x, y}});
  if (c == '>') editLineAtEnter = VKey_Default()->edit.text;
  Touch(x, y);
}

bool SameValue(const std::string& got, const std::string& expected) {
  char* end = nullptr;
  double e = std::strtod(expected.c_str(), &end);
  if (expected.empty() || *end) return got == expected;
  double g = std::strtod(got.c_str(), &end);
  return *end == 0 && std::fabs(g - e) <= 1e-6 * std::fmax(1.0, std::fabs(e));
}

TEST(ValueEdit, EveryDataTypeByKeysAndKeyboard) {
  std::string variables, script;
  std::vector<std::string> pages;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const EditCase& c = kCases[i];
    const std::string name = "V" + std::to_string(i);
    variables += "v vn=\"" + name + "\",ch=255,ut=100,ar=2," + c.variable + "\n";
    if (!c.text.empty()) script += "display." + name + " = \"" + c.text + "\";\n";
    pages.push_back(std::string("d xp=0,yp=0,ar=2,") + c.line + "vn=\"" + name + "\",fs=\"" + c.format + "\"\n");
  }
  ElementPages shown;
  shown.Boot(ElementApp(pages, variables, script), kElementScreens[0]);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const EditCase& c = kCases[i];
    SCOPED_TRACE("edit case " + std::to_string(i) + ": " + c.variable + " " + c.steps);
    shown.Show(int(i));
    Press(kEnter);   // the menu cursor on the line
    Press(kEnter);   // its value edited
    std::vector<std::pair<char, std::pair<int, int>>> keys;
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      if (step == "E") Press(kEnter);
      else if (step == "U") Press(kUp);
      else if (step == "D") Press(kDown);
      else if (step == "L") Press(kLeft);
      else if (step == "-") Press('-');
      else if (step.size() == 2 && step[0] == '#') Press(uint8_t(step[1]));
      else if (step.size() == 1) Press(uint8_t(step[0]));
      else if (step.rfind("k:", 0) == 0) {
        ASSERT_TRUE(MWin_IsWindowVisible(&VKey_Default()->window)) << "the keyboard opened";
        for (char ch : step.substr(2)) TypeOnKeyboard(ch, &keys);
        // What did not fit was refused as it was typed: the edit line showed what the line keeps.
        if (c.refusesLast) EXPECT_EQ(editLineAtEnter, step.substr(2, step.size() - 4));
      } else if (step.rfind("t:", 0) == 0) {
        for (const auto& k : keys)
          if (k.first == step[2]) Touch(k.second.first, k.second.second);
      }
    }
    // Enter on the keyboard closes it and ends the edit.
    EXPECT_FALSE(MWin_IsWindowVisible(&VKey_Default()->window));
    EXPECT_NE(Page.editState, 2);
    std::string got;
    ASSERT_TRUE(Harness_ReadVariable(("V" + std::to_string(i)).c_str(), &got));
    EXPECT_TRUE(SameValue(got, c.expected)) << "got \"" << got << "\", expected \"" << c.expected << "\"";
  }
}

}  // namespace
