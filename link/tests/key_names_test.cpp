#include <gtest/gtest.h>

#include <string>

#include "link/key_names.h"

TEST(KeyNames, NamesAndNumbers) {
  struct Case { const char* name; int code; } cases[] = {{"enter", 13}, {"Ret", 13}, {"ENTER", 13}, {"#200", 200},
                                                          {"200", 200}, {"Shift", 0}, {"f12", 70}, {"NR_5", '5'}, {"a", 'a'}};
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
