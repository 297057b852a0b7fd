/*
 * Checks the conversion between key names and codes, the rules for short file names, and the
 * colour a simulated LED shows over time. The first two run tables through plain calls. The LED
 * test instead writes the global LED areas, LED states and tick counter that the colour is
 * computed from, and puts them back at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/key_names.h"

TEST(KeyNames, NamesAndNumbers) {
  // Case does not matter and 0 means no key. 4294967355 is 2^32 + 59 and -4294967283 is -2^32 +
  // 13, so a parser that wrapped at 32 bits would return real keys.
  struct Case { const char* name; int code; } cases[] = {{"enter", 13}, {"Ret", 13}, {"ENTER", 13}, {"#200", 200},
                                                          {"200", 200}, {"Shift", 0}, {"f12", 70}, {"NR_5", '5'}, {"a", 'a'},
                                                          {"#4294967355", 0}, {"-4294967283", 0}, {"#99999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(KeyNameToCode(c.name), c.code) << c.name;
  for (int code : std::initializer_list<int>{8, 9, 13, 14, 15, 16, 17, 27, 43, 46, 48, 57, 59, 70, 72, 75, 77, 80, 'a', 'z', 200})
    EXPECT_EQ(KeyNameToCode(KeyCodeToName(code)), code) << code;
  EXPECT_STREQ(KeyCodeToName('a'), "#97");
}

TEST(KeyNames, ShortFileNames) {
  struct Case { const char* name; int ok; const char* message; } cases[] = {
      {"Logo_1", 1, ""}, {"logo.bmp", 1, ""}, {"1logo", 0, "illegal 1st char (1)"}, {"lo-go", 0, "illegal char (-)"},
      {"abcdefgh", 1, ""}, {"abcdefghi", 0, "name too long (max 8 chars)"}, {nullptr, 0, "illegal pointer"}};
  for (const auto& c : cases) {
    char msg[64];
    EXPECT_EQ(CheckShortFileName(c.name, msg, sizeof msg), c.ok) << (c.name ? c.name : "null");
    EXPECT_STREQ(msg, c.message);
  }
}

#include "terminal/core/intp_commands.h"
#include "terminal/core/tick_timer.h"

TEST(KeyNames, SimulatedLedColours) {
  const SimLedArea savedArea = SimLedAreas[3];
  const IntpLed savedLed = IntpLeds[3], savedDark = IntpLeds[16];
  const uint32_t savedTicks = TimState.ticks32;
  // The three colour bytes run from the lowest up, giving 0x302010.
  IntpLeds[3] = {0x0F, 0x10, 0x20, 0x30};   // lit in the first four 100 ms steps of each 800 ms
  // Entry 16 supplies the colour of the unlit steps.
  IntpLeds[16] = {0, 7, 7, 7};
  auto colourAt = [](uint32_t ticks) {
    TimState.ticks32 = ticks;
    return GetSimLedColor(3, 0xABCDEF);
  };
  // No colours described: the application's colours.
  SimLedAreas[3] = SimLedArea{};
  int lit = 0;
  // Eighty ticks of 10 ms cover one whole period.
  for (uint32_t t = 0; t < 80; ++t) lit += colourAt(t) == 0x302010;
  EXPECT_EQ(lit, 40);   // 400 ms of every 800 ms
  EXPECT_EQ(colourAt(39), 0x302010u);
  EXPECT_EQ(colourAt(40), 0x070707u);
  EXPECT_EQ(colourAt(800 + 10), 0x302010u);
  // Described dark and lit colours whose two low bytes differ win over the application's.
  SimLedAreas[3].colours[0] = 0x000020;
  SimLedAreas[3].colours[1] = 0x00FF00;
  SimLedAreas[3].colourCount = 2;
  EXPECT_EQ(colourAt(5), 0x00FF00u);
  EXPECT_EQ(colourAt(45), 0x000020u);
  // A lit colour with two equal low bytes still leaves the colours to the application.
  SimLedAreas[3].colours[1] = 0x2222;
  EXPECT_EQ(colourAt(5), 0x302010u);
  // Index 16 and negative ones are no LEDs, so the caller's default colour returns.
  for (int led : {16, -1}) EXPECT_EQ(GetSimLedColor(led, 0xABCDEF), 0xABCDEFu) << led;
  SimLedAreas[3] = savedArea;
  IntpLeds[3] = savedLed;
  IntpLeds[16] = savedDark;
  TimState.ticks32 = savedTicks;
}
