/*
 * Checks IniFile through its public calls: text loaded, changed and written out again, floats
 * under a comma locale, and a save followed by a load from disk. The cases share no state, but the
 * locale belongs to the whole process and has to be put back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/ini_file.h"

// Read with CR LF or LF line ends alike; written with this system's line feeds.
TEST(IniFile, CaseInsensitiveLookupKeepsOrderAndUnknownKeys) {
  for (const char* eol : {"\r\n", "\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    const std::string e = eol;
    IniFile ini;
    ini.LoadFromText("; comment" + e + "[ToolSettings]" + e + "Language=49" + e + "Mystery=keep me" + e + "[Directories]" +
                     e + "Programs=/x" + e);
    EXPECT_EQ(ini.ReadInteger("toolsettings", "LANGUAGE", 1), 49);
    EXPECT_EQ(ini.ReadString("Directories", "programs", ""), "/x");
    EXPECT_EQ(ini.ReadString("ToolSettings", "Mystery", ""), "keep me");
    EXPECT_EQ(ini.ReadInteger("ToolSettings", "Missing", 7), 7);
    ini.WriteInteger("ToolSettings", "UserSkills", 2);
    ini.WriteString("toolsettings", "language", "33");
    // The comment line is dropped, the changed key keeps its first spelling and place, and the new
    // key goes to the end of its section.
    EXPECT_EQ(ini.ToText(), "[ToolSettings]\nLanguage=33\nMystery=keep me\nUserSkills=2\n\n[Directories]\nPrograms=/x\n\n");
  }
}

TEST(IniFile, NumbersUseThePointWhateverTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");   // may not exist; the rule must hold either way
  IniFile ini;
  ini.WriteFloat("S", "f", 2.5);
  EXPECT_EQ(ini.ReadString("S", "f", ""), "2.5");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 0), 2.5);
  ini.WriteString("S", "bad", "2,5");
  // The whole text must be a number: "2,5" gives the default -1, not 2.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "bad", -1), -1);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(IniFile, SaveIsWholeAndFailsCleanly) {
  std::string path = ::testing::TempDir() + "/ini_file_test_" + std::to_string(getpid()) + ".ini";
  IniFile ini;
  ini.WriteString("A", "k", "v");
  ASSERT_TRUE(ini.Save(path));
  IniFile back(path);
  EXPECT_EQ(back.ReadString("a", "K", ""), "v");
  std::string why;
  EXPECT_FALSE(ini.Save("/nonexistent-folder/x.ini", &why));
  EXPECT_NE(why.find("/nonexistent-folder/x.ini"), std::string::npos) << why;   // the reason comes along
  std::remove(path.c_str());
}
