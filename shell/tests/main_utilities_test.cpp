/*
 * Checks the helpers that choose a list entry, print external file references and offer help
 * languages. Reference records are built by hand as raw bytes at first, then produced by importing
 * program lines, so formatter and importer are held to one layout. The reference table is shared
 * state, which the importing test clears before and after use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shell/main_utilities.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"

namespace {

TEST(MainUtilities, FillSelectsTheLastPrefixOfTheGivenText) {
  const char* const texts[] = {"CAN", "CAN1", "LIN", nullptr};
  // Both "CAN" and "CAN1" are prefixes here, so the later index wins; "CAN2" falls back to 0.
  // Matching is case-sensitive, and -1 means no selection.
  EXPECT_EQ(ListFillSelection(texts, "CAN1 (500 kBit/s)"), 1);
  EXPECT_EQ(ListFillSelection(texts, "CAN2"), 0);
  EXPECT_EQ(ListFillSelection(texts, "can1"), -1);
  EXPECT_EQ(ListFillSelection(texts, nullptr), -1);
}

TEST(MainUtilities, ExternalFileReferenceLines) {
  // Packs the name into bytes 0-15, then page, line and date as native 32-bit integers at 16, 20
  // and 24. Short names stay zero-padded; a 16-character name has no terminator.
  auto entry = [](const char* name, int32_t page, int32_t line, int32_t date) {
    std::string e(kExternalFileRefSize, '\0');
    std::memcpy(e.data(), name, std::strlen(name) < 16 ? std::strlen(name) : 16);
    std::memcpy(e.data() + 16, &page, 4);
    std::memcpy(e.data() + 20, &line, 4);
    std::memcpy(e.data() + 24, &date, 4);
    return e;
  };
  std::string line;
  EXPECT_TRUE(FormatExternalFileRef(reinterpret_cast<const uint8_t*>(entry("logo.bmp", 3, 12, 20261214).data()), line));
  // Page, line and date are right-aligned in 4, 9 and 10 columns.
  EXPECT_EQ(line, "\"logo.bmp\"" + std::string(6, ' ') + "   3       12  20261214");   // padded to 14
  EXPECT_TRUE(FormatExternalFileRef(reinterpret_cast<const uint8_t*>(entry("abcdefghij.bmp", 300, 1, 7).data()), line));
  EXPECT_EQ(line, "\"abcdefghij.bmp\" 300        1         7");   // 14 characters: the page column follows
  // 16 characters without a terminator: cut at 15.
  EXPECT_TRUE(FormatExternalFileRef(reinterpret_cast<const uint8_t*>(entry("abcdefghijklmnop", 1, 1, 1).data()), line));
  EXPECT_EQ(line.substr(0, 17), "\"abcdefghijklmno\"");
  EXPECT_FALSE(FormatExternalFileRef(reinterpret_cast<const uint8_t*>(entry("", 3, 12, 1).data()), line));
  std::string unused = entry("", 3, 12, 1);
  // The first name byte is now nonzero, so an emptiness test alone would not reject this entry.
  std::memset(unused.data(), 0xFF, 4);
  EXPECT_FALSE(FormatExternalFileRef(reinterpret_cast<const uint8_t*>(unused.data()), line));
}

TEST(MainUtilities, OnlyInstalledHelpLanguagesAreOffered) {
  const std::set<std::string> files = {"help/index01.htm", "help/index49.htm"};
  auto exists = [&](const std::string& f) { return files.count(f) > 0; };
  auto languages = InstalledHelpLanguages("help/indexNN.htm", exists);
  ASSERT_EQ(languages.size(), 2u);
  EXPECT_EQ(languages[0].text, "01 English");
  EXPECT_EQ(languages[1].text, "49 Deutsch");
  EXPECT_EQ(languages[1].number, 49);
  EXPECT_TRUE(InstalledHelpLanguages("help/index.htm", exists).empty());
}

TEST(MainUtilities, ExternalFileReferencesAreTheProgramFilesOnes) {
  ClearExternalFileRefs();
  char record[] = "a file3=\"beep.wav\" pn=2 li=5 da=20261214";
  char broken[] = "a file7=\"x\" pn=2 li=5 da=20261214";   // a one-letter name is no valid reference
  ASSERT_EQ(ImportProgramLine(record, int(sizeof record), 0, 0, nullptr), 1);
  ImportProgramLine(broken, int(sizeof broken), 0, 0, nullptr);
  std::vector<std::string> lines;
  // Scanning every slot also proves that the rejected line left no printable entry.
  for (int n = 0; n < kExternalFileRefs; ++n) {
    std::string line;
    if (FormatExternalFileRef(ExternalFileRefTable() + n * kExternalFileRefSize, line)) lines.push_back(line);
  }
  EXPECT_EQ(lines, std::vector<std::string>{"\"beep.wav\"         2        5  20261214"});
  ClearExternalFileRefs();
  EXPECT_EQ(APPL_GetFileRef(3)->name[0], 0);
}

}  // namespace
