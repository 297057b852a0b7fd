// The light page-file reader, file passwords and user font files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "link/page_file.h"
#include "terminal/core/app_file_check.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/user_fonts.h"
#include "terminal/core/app_data.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/file_password.h"
#include "terminal/core/storage.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

namespace {
// Binary mode keeps CR, LF and control bytes exactly as given, which these tests depend on. The
// stream is a temporary that is closed at the end of its statement, so the file is complete before
// the path is returned. A name used again replaces the earlier file.
std::string TempFile(const std::string& name, const std::string& content) {
  std::string path = std::string(VISTREL_BINARY_DIR) + "/link/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Shared by the tests below, so it still holds the page of the load before. Checks for empty slots
// therefore also show that a load clears what was there.
DisplayPage page;

// The result counts page records, not page numbers: p0, p1 and p7 make 3, whichever page is
// wanted. The unfinished p9 at the end is not counted.
TEST(PageFile, PagesAreCountedAndTheWantedOneReturned) {
  // Fixes the slot in which the first event lands: with 150 commands per page it is 149.
  TerminalConstants.max_commands_per_page = 150;
  std::string text =
      "Encryption=0\r\np0 pn=\"A\"\r\nd xp=1,fs=\"a\"\r\n"
      "p1 pn=\"B\"\r\nd xp=2,fs=\"b\"\r\ng cm=\"x=1\"\r\ne ev=\"t0\",re=\"x=2\"\r\n"
      "p7 pn=\"C\"\r\nd xp=3\r\n"
      "pi.flags = 7\r\npi.descr2 = \"second\"\r\np9";   // the last line lacks its CR
  std::string path = TempFile("pages3.rxb", text);
  PageGalleryInfo gallery;
  // The password output is not wanted here and may be null.
  EXPECT_EQ(LoadPageFromFile(path.c_str(), 1, &page, nullptr, &gallery), 3);
  EXPECT_STREQ(page.header.name, "B");
  EXPECT_EQ(page.lines[0].cmd.type, LINE_DISPLAY);
  EXPECT_EQ(page.lines[1].cmd.type, LINE_COMMAND);
  EXPECT_EQ(page.lines[149].cmd.type, LINE_EVENT) << "events fill the slots from the top";
  EXPECT_EQ(page.lines[2].cmd.type, 0);
  EXPECT_EQ(gallery.flags, 7u);
  EXPECT_STREQ(gallery.descr[2], "second");
  // A page number that does not exist is no error: the count is still 3, and only the cleared page
  // tells the caller that nothing was found.
  EXPECT_EQ(LoadPageFromFile(path.c_str(), 5, &page, nullptr, nullptr), 3);
  EXPECT_EQ(page.header.name[0], 0) << "a page that is not there comes back cleared";
  EXPECT_EQ(page.lines[0].cmd.type, 0);
}

// The results differ by cause: -1 for a file that cannot be opened, -2 for one that is no text,
// and 0 for a readable file without a page record. One stray control byte is tolerated, 17 of them
// are not.
TEST(PageFile, BinaryLongLinesAndSurplusRecords) {
  // A stray control byte is dropped as the loader drops it; text full of them, or of two bytes a
  // character, is no program file.
  EXPECT_EQ(LoadPageFromFile(TempFile("stray.rxb", std::string("p0\r\nd xp=1,\x02" "fs=\"a\"\r\n")).c_str(), 0, &page, nullptr, nullptr), 1);
  EXPECT_EQ(page.lines[0].cmd.type, LINE_DISPLAY);
  EXPECT_EQ(LoadPageFromFile(TempFile("bin.rxb", "p0\r\n" + std::string(17, '\x02')).c_str(), 0, &page, nullptr, nullptr), -2);
  // The length 8 is given because the text contains zero bytes, at which a plain string
  // constructor would stop. The literal is split so that the digit 0 is not read as part of the
  // escape before it.
  EXPECT_EQ(LoadPageFromFile(TempFile("u16.rxb", std::string("p\0" "0\0\r\0\n\0", 8)).c_str(), 0, &page, nullptr, nullptr), -2);
  EXPECT_EQ(LoadPageFromFile((std::string(VISTREL_BINARY_DIR) + "/link/none.rxb").c_str(), 0, nullptr, nullptr, nullptr), -1);
  // The rest of a line past 4096 characters is dropped, not read as a record of its own.
  std::string longLine = "C" + std::string(4095, 'x') + "p0 pn=\"tail\"" + std::string(900, 'y') + "\r\n";
  // The C and 4095 x make exactly 4096 characters, so "p0" begins right at the cut. A reader that
  // took the rest as a new line would return 1 here.
  EXPECT_EQ(LoadPageFromFile(TempFile("long.rxb", longLine).c_str(), 0, &page, nullptr, nullptr), 0);
  std::string many = "p0\r\n";
  // 160 display lines are more than the 150 slots of a page, and five events follow that want
  // slots from the top. The count of 2 shows that the surplus neither ends the reading nor hides
  // the page after it.
  for (int i = 0; i < 160; ++i) many += "d xp=" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 5; ++i) many += "e ev=\"t0\",re=\"x=1\"\r\n";
  many += "p1\r\n";
  EXPECT_EQ(LoadPageFromFile(TempFile("many.rxb", many).c_str(), 0, &page, nullptr, nullptr), 2);
  EXPECT_NE(page.lines[149].cmd.type, 0);
}

// The same records with CR LF, LF or CR ends, with TABs as editors put them, read alike; the
// script's own lines are no records.
TEST(PageFile, EitherLineEndTabsAndTheScript) {
  // Set again here, so that the test does not depend on an earlier one having run.
  TerminalConstants.max_commands_per_page = 150;
  const std::string records =
      "Password1=\"pw\"\np0 pn=\"A\"\nd xp=1,\tfs=\"a\"\n\\___begin_script___\n"
      "print(1);\nPassword1=\"other\"\n\tpasses := 0;\n\\___end_script___\np1 pn=\"B\"\nd\txp=2\n";
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string text;
    // Each LF of the sample becomes the line end under test, so the three files differ in nothing
    // else.
    for (char c : records) text += c == '\n' ? std::string(end) : std::string(1, c);
    FilePasswordInfo info;
    // Two pages are p0 before the script and p1 after it; the script line starting with "passes"
    // must not count as a third. The number in the message is 10 for CR LF and 0 for the two
    // single-character ends.
    EXPECT_EQ(LoadPageFromFile(TempFile("ends.rxb", text).c_str(), 0, &page, &info, nullptr), 2) << int(end[1]);
    EXPECT_STREQ(info.Password1, "pw") << "a script line is no password record";
    EXPECT_STREQ(page.header.name, "A");
    EXPECT_EQ(page.lines[0].cmd.type, LINE_DISPLAY) << "a TAB in a record is no binary byte";
    EXPECT_EQ(page.lines[1].cmd.type, 0);
  }
}

// The key is read as the application reader reads it (a number past 15 bits keeps its low 15 bits
// there), so that both readers restore the same texts.
TEST(PageFile, ScrambledPasswordIsRestoredWithTheKeyBeforeIt) {
  // The third number does not fit in 15 bits: 99999 less three times 32768 leaves 1695. Its
  // expected key comes from the application reader's own function, so the two readers are compared
  // directly.
  const struct {
    const char* header;
    uint16_t key;
  } cases[] = {{"1234", 1234}, {"32767", 32767}, {"99999", uint16_t(APPL_FileKeyOfHeader("99999"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    char line[64], page0[8];
    // Only the lines after the Encryption record are scrambled. That record stays plain, because
    // the key has to be known before the next line can be restored.
    ScrambleTextLine("Password1=\"secret\"", line, sizeof line - 1, c.key);
    ScrambleTextLine("p0", page0, sizeof page0 - 1, c.key);
    std::string path = TempFile("secret.rxb", "Encryption=" + std::string(c.header) + "\r\n" + std::string(line) +
                                                  "\r\n" + page0 + "\r\n");
    FilePasswordInfo info;
    // A null page is allowed when only the password data and the count are wanted. The count of 1
    // also shows that the page record after the password line was restored.
    EXPECT_EQ(LoadPageFromFile(path.c_str(), 0, nullptr, &info, nullptr), 1);
    EXPECT_STREQ(info.Password1, "secret");
    EXPECT_EQ(info.Encryption, int16_t(c.key));
  }
}

// The hooks are plain functions without a context argument, so the test talks to them through
// these globals: it sets the first three before a call and reads the box count and the sounds
// after it.
std::string typed;
int askResult;
int rememberTick;
int boxes;
std::string sounds;   // beeps by kind, then 'B' for the box
// Stands in for the password dialog. The hint must be the one stored in the file, and the remember
// pointer may be null.
int Ask(const char*, int* remember, char* password, char* hint) {
  EXPECT_STREQ(hint, "pet");
  std::snprintf(password, PWD_MAX_LENGTH + 1, "%s", typed.c_str());
  if (remember) *remember = rememberTick;
  return askResult;
}
void Box(const char*, const char* caption) {
  EXPECT_STREQ(caption, "WRONG PASSWORD !");
  ++boxes;
  sounds += 'B';
}

// Results by case: 3 for a password typed correctly, 2 for one already known, 1 for a file without
// a password, 0 for a file that is no text, -1 for a cancelled dialog and -2 for a wrong password.
// Only the wrong password gives beeps and a box; cancelling stays silent.
TEST(PageFile, PasswordCheckAsksAndRemembersForTheSession) {
  PWD_SetAskFunctions(Ask, Ask);
  SimHostService.messageBox = Box;
  SimHostService.beep = [](int kind) { sounds += char('0' + kind); };
  // Forgets a password remembered earlier, with which the first case would return 2 instead of
  // asking.
  SIM_SetRememberedFilePassword(nullptr);
  std::string path = TempFile("pw.rxb", "PwdHint1=\"pet\"\r\nPassword1=\"rex\"\r\np0\r\n");
  // The case with the remember tick has to be the last one, since after it the file opens without
  // a question. The wrong password in the second case also shows that the first, unticked entry
  // was not kept.
  struct Case { const char* typed; int ok, remember; int result, boxes; } cases[] = {
      {"rex", 1, 0, 3, 0}, {"max", 1, 0, -2, 1}, {"", 0, 0, -1, 0}, {"rex", 1, 1, 3, 0}};
  for (const auto& c : cases) {
    typed = c.typed;
    askResult = c.ok;
    rememberTick = c.remember;
    boxes = 0;
    sounds.clear();
    EXPECT_EQ(CheckProgramFilePassword(path.c_str(), ""), c.result) << c.typed;
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(sounds, c.boxes ? "01B" : "") << "two beeps, the default one first, then the box";
  }
  // A dialog would now be cancelled and give -1, so the 2 below proves that nobody was asked.
  askResult = 0;
  EXPECT_EQ(CheckProgramFilePassword(path.c_str(), ""), 2) << "remembered for this session";
  SIM_SetRememberedFilePassword(nullptr);
  // With nothing remembered, a fitting password passed by the caller is enough, again without a
  // question.
  EXPECT_EQ(CheckProgramFilePassword(path.c_str(), "rex"), 2);
  EXPECT_EQ(CheckProgramFilePassword(TempFile("open.rxb", "p0\r\n").c_str(), ""), 1);
  EXPECT_EQ(CheckProgramFilePassword(TempFile("bin.rxb", "p0\r\n" + std::string(17, '\x01')).c_str(), ""), 0);
  // The hooks are global and refer to this test's variables, so they are taken out again for the
  // tests that follow.
  SimHostService.messageBox = nullptr;
  SimHostService.beep = nullptr;
  PWD_SetAskFunctions(nullptr, nullptr);
}

// Builds an eight-byte header, with the first and last character in bytes 4 and 5 and the cell
// size in bytes 6 and 7, and fills the glyph data with 0x55 so that it can be told from zeroed
// memory.
std::string FontFile(const std::string& name, uint8_t byte0, int first, int last, int width, int height, int dataBytes) {
  std::string data(8, '\0');
  data[0] = char(byte0);
  data[4] = char(first);
  data[5] = char(last);
  data[6] = char(width);
  data[7] = char(height);
  data += std::string(size_t(dataBytes), '\x55');
  return TempFile(name, data);
}

// The size follows from the header, not from the file length: characters 32 to 127 are 96, each
// with 16 rows of 2 bytes for 10 pixels, which makes 3072 and with the header 3080. The name loses
// its last extension and is cut to eight characters, and it is set even when the font is refused.
TEST(UserFonts, NamesSizesAndRefusals) {
  struct Case { const char* file; uint8_t byte0; int dataBytes; int ok; const char* name; int32_t size; } cases[] = {
      {"Big.Font.fnt", 0, 3072, 1, "Big.Font", 3080},
      {"VeryLongName.fnt", 0, 3072, 1, "VeryLong", 3080},
      {"nodotname", 0, 3072, 1, "nodotnam", 3080},
      {"lownib.fnt", 0x01, 3072, 0, "lownib", 0},
      {"short.fnt", 0, 100, 1, "short", 3080},   // the rest stays zero
      {"empty.fnt", 0, 0, 0, "empty", 0},
  };
  for (const auto& c : cases) {
    std::string path = FontFile(c.file, c.byte0, 32, 127, 10, 16, c.dataBytes);
    EXPECT_EQ(LoadUserFont(2, path.c_str()), c.ok) << c.file;
    const UserFontSlot* slot = STOR_GetUserFontSlot(2);
    EXPECT_STREQ(slot->name, c.name);
    EXPECT_EQ(slot->size, c.size) << c.file;
    if (std::strcmp(c.file, "short.fnt") == 0) {
      // The 100 data bytes of the short file lie behind the 8-byte header, so offset 107 is the
      // last one read and 108 the first that was never in the file.
      EXPECT_EQ(STOR_GetUserFontData(2)[8 + 99], 0x55);
      EXPECT_EQ(STOR_GetUserFontData(2)[8 + 100], 0);
    }
  }
  // A slot number past the end is refused.
  EXPECT_EQ(LoadUserFont(6, "x.fnt"), 0);
  // A reload frees first, also when the new file cannot be read.
  ASSERT_EQ(LoadUserFont(1, FontFile("a.fnt", 0, 32, 127, 10, 16, 3072).c_str()), 1);
  // The failed load has already given up the old font and stored the new name, so the slot ends
  // with the name "b" and no data.
  EXPECT_EQ(LoadUserFont(1, "/nonexistent/b.fnt"), 0);
  EXPECT_EQ(STOR_GetUserFontData(1), nullptr);
  EXPECT_STREQ(STOR_GetUserFontSlot(1)->name, "b");
}

TEST(UserFonts, PathsStayInsideTheFontsFolder) {
  PFS_SetFolder(PFS_DRIVE_FONT_FLASH, (std::string(VISTREL_BINARY_DIR) + "/link").c_str());
  char path[300];
  // A closing quote left on the name is dropped before the path is built.
  EXPECT_EQ(MakeUserFontPath("Font1\"", path, sizeof path), 1);
  EXPECT_NE(std::strstr(path, "/link/Font1.fnt"), nullptr) << path;
  // Refused are names with a path separator or a dot, names over eight characters, and those with
  // nothing left once the quote is gone.
  for (const char* bad : {"../x", "a/b", "..", "", "TooLongName", "a.b", "\""}) EXPECT_EQ(MakeUserFontPath(bad, path, sizeof path), 0) << bad;
}

TEST(UserFonts, FreeAllMakesTheDefaultFontCurrentFirst) {
  LCD_SetGeometry(64, 48, 1, 0);
  LCD_Init();
  // 96 characters of 8 by 8 pixels take 8 bytes each, so the 768 data bytes are the complete font.
  ASSERT_EQ(LoadUserFont(0, FontFile("cur.fnt", 0, 32, 127, 8, 8, 96 * 8).c_str()), 1);
  const uint8_t* user = STOR_GetUserFontData(0);
  ASSERT_TRUE(LCD_SetUserFont(user, uint32_t(STOR_GetUserFontSlot(0)->size)));
  // Makes sure that the user font is really in use; otherwise the checks after the freeing would
  // prove nothing.
  ASSERT_EQ(LcdState.font.current, user);
  FreeAllUserFonts();
  EXPECT_EQ(STOR_GetUserFontData(0), nullptr);
  EXPECT_NE(LcdState.font.current, nullptr);
  // Only the pointer values are compared; the freed memory itself is not read.
  EXPECT_NE(LcdState.font.current, user) << "no text may go on drawing with the freed font";
}
}  // namespace
