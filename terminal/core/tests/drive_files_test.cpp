/*
 * Tests the drive layer, where a path's drive name, or else its file extension, selects the drive
 * that serves it. The fixture puts the font, audio and memory card drives on folders of a new
 * temporary directory and formats the ramdisk, so that tests can prepare and inspect files from
 * the PC side as well. Reading, listing and writing go through one shared control block, which has
 * to be closed before its next use. The last two tests write to data_flash, where closing the file
 * loads it as the application, first by direct calls and then from a running script.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "tests/support/terminal_harness.h"

namespace {
// fcb serves both files and listings. ReadAll and List use it too, so a test must not call them
// while it has a file of its own open.
struct Drives : ::testing::Test {
  std::string root;
  PFS_FileCtrlBlock fcb;
  void SetUp() override {
    // mkdtemp writes the unique name over the six X, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vistrel_drivesXXXXXX";
    root = mkdtemp(tmpl);
    for (const char* sub : {"/fonts", "/audio", "/card"}) mkdir((root + sub).c_str(), 0700);
    PFS_SetFolder(PFS_DRIVE_FONT_FLASH, (root + "/fonts").c_str());
    PFS_SetFolder(PFS_DRIVE_AUDIO_FLASH, (root + "/audio").c_str());
    PFS_SetFolder(PFS_DRIVE_MEMORY_CARD, (root + "/card").c_str());
    // The card option and the ramdisk's contents live outside the fixture and would carry over
    // from the test before, so both are set again here.
    PFS_SetMemoryCardOption(1);
    FlashMan_Init(0);
    PFS_FormatRamdisk();
    PFS_InitFileCtrlBlock(&fcb);
  }
  void TearDown() override {
    // Needed when a failed ASSERT leaves a test with a file or listing open. After a normal test
    // both calls meet a block that is closed already.
    PFS_Close(&fcb);
    PFS_CloseDir(&fcb);
    // rm deletes symbolic links without following them, which matters for the test whose link
    // points back to root.
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Writes past the drive layer, straight into the PC folder. The content may hold zero bytes,
  // since its size is used. The ASSERT leaves only this helper, so the calling test would go on.
  void WritePc(const std::string& rel, const std::string& content) {
    FILE* f = std::fopen((root + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // A pattern that cannot be opened gives an empty list, just like one without entries. Tests that
  // care about the difference call PFS_OpenDir themselves.
  std::vector<std::string> List(const char* pattern) {
    std::vector<std::string> names;
    if (PFS_OpenDir(&fcb, pattern) != 0) return names;
    tDirEntry e;
    // The guard ends a listing that would repeat forever; it also means that at most 100 names are
    // returned.
    for (int guard = 0; guard < 100 && PFS_ReadDir(&fcb, &e) == 0; ++guard) names.push_back(e.name);
    PFS_CloseDir(&fcb);
    return names;
  }
  // The text for a failed open differs from the empty string of an empty file. A read error ends
  // the loop like the end of the file does.
  std::string ReadAll(const char* path, int flags = 0) {
    if (PFS_Open(&fcb, path, flags) != 0) return "<open failed>";
    std::string out;
    char buf[64];
    int n;
    while ((n = PFS_Read(&fcb, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    PFS_Close(&fcb);
    return out;
  }
};
}  // namespace

TEST_F(Drives, DriveOfAPath) {
  // Without a drive name the extension decides, in any letter case. With one, the drive name
  // decides, written with slashes or backslashes and in capitals or not. An extension that belongs
  // to no drive gives the unknown type.
  struct Case {
    const char* path;
    int type;
  } cases[] = {
      {"demo.RXB", PFS_DRIVE_DATA_FLASH}, {"x.Klv", PFS_DRIVE_DATA_FLASH}, {"/data_flash/a", PFS_DRIVE_DATA_FLASH},
      {"f.fnt", PFS_DRIVE_FONT_FLASH},    {"s.wav", PFS_DRIVE_AUDIO_FLASH}, {"notes.txt", PFS_DRIVE_UNKNOWN},
      {"ramdisk2/file", PFS_DRIVE_RAMDISK}, {"\\MEMORY_CARD\\x", PFS_DRIVE_MEMORY_CARD},
      {"serial1/9600", PFS_DRIVE_SERIAL1},
  };
  for (const Case& c : cases) EXPECT_EQ(PFS_GetDriveType(c.path, nullptr), c.type) << c.path;
  int kind = 0;
  // The second result describes the kind of path: 1 for a pattern that names no drive, 0x200 for a
  // serial port. It may be null, as in the loop above.
  PFS_GetDriveType("*.*", &kind);
  EXPECT_EQ(kind, 1);
  PFS_GetDriveType("serial2", &kind);
  EXPECT_EQ(kind, 0x200);
  EXPECT_STREQ(PFS_ErrorCodeToText(-17), "illegal file or path name");
  // A code without a text of its own is shown by its number.
  EXPECT_STREQ(PFS_ErrorCodeToText(-19), "error code -19");
}

TEST_F(Drives, ReadWriteListAndDeleteOnEachStorageDrive) {
  for (const char* drive : {"memory_card", "ramdisk", "font_flash", "audio_flash"}) {
    SCOPED_TRACE(drive);
    std::string path = std::string(drive) + "/hello.txt";
    ASSERT_EQ(PFS_Create(&fcb, path.c_str(), 256), 0);
    EXPECT_EQ(PFS_Write(&fcb, "hello drive", 11), 11);
    // The file has to be closed before ReadAll opens it again through the same block.
    PFS_Close(&fcb);
    EXPECT_EQ(ReadAll(path.c_str()), "hello drive");
    std::vector<std::string> names = List((std::string(drive) + "/*.*").c_str());
    // At least two, for the parent entry and the new file; without this check names[0] could read
    // an empty list.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "..");
    EXPECT_NE(std::find(names.begin(), names.end(), "hello.txt"), names.end());
  }
  // Each row of a PC drive's listing is an entry of its folder: a name and its own date.
  ASSERT_EQ(PFS_OpenDir(&fcb, "memory_card/*.*"), 0);
  tDirEntry e;
  std::vector<std::string> rows;
  for (int guard = 0; guard < 100 && PFS_ReadDir(&fcb, &e) == 0; ++guard) {
    rows.push_back(e.name);
    EXPECT_NE(e.name[0], 0) << "row " << rows.size();
    EXPECT_GT(e.year, 0) << e.name;
  }
  PFS_CloseDir(&fcb);
  EXPECT_EQ(rows, (std::vector<std::string>{"..", "hello.txt"}));
  EXPECT_EQ(PFS_Delete("memory_card/hello.txt", -1), 0);
  EXPECT_NE(ReadAll("memory_card/hello.txt"), "hello drive");
  EXPECT_EQ(PFS_Delete("ramdisk/hello.txt", -1), 0);
  // The second delete finds nothing, which proves that the first one removed the file.
  EXPECT_EQ(PFS_Delete("ramdisk/hello.txt", -1), PFS_FILE_NOT_FOUND);
  EXPECT_EQ(PFS_Delete("font_flash/*.*", -1), PFS_ERASE_FAILED) << "the font flash cannot be formatted";
  EXPECT_EQ(ReadAll("font_flash/hello.txt"), "hello drive") << "the PC's font files stay";

  PFS_DriveInfo info{};
  // The drive is set by hand because PFS_GetDriveInfo takes it from the control block; no file
  // needs to be open.
  fcb.driveType = PFS_DRIVE_RAMDISK;
  EXPECT_EQ(PFS_GetDriveInfo(&fcb, &info), 0);
  EXPECT_GT(info.freeKb, 900);
}

// A delete acts where create wrote, on the storage drives: a name deletes that file, a name with
// wildcards every file it matches, and "*.*" empties the drive (on the ramdisk by formatting it). In
// the PC folders, folders, links and hidden files are not the drive's files. The font flash is the
// PC's font folder: it cannot be formatted (-14) and patterns find nothing to delete there, but a
// single named file is deleted as on the memory card.
TEST_F(Drives, DeletesByNameAndPatternOnEveryStorageDrive) {
  // The folder, the hidden file and the link are bystanders in the card's folder. They have to
  // survive each delete below, including the "*.*" that empties the drive.
  mkdir((root + "/card/sub").c_str(), 0700);
  WritePc("/card/.hidden", "x");
  WritePc("/outside.txt", "x");
  // The target lies outside the drive, so a delete that followed the link would be noticed by the
  // last check.
  symlink((root + "/outside.txt").c_str(), (root + "/card/link.txt").c_str());
  // left is what remains after the row. The rows build on each other, as the files are created
  // once per drive and not again between rows.
  struct Case {
    const char* pattern;
    int result;
    std::vector<std::string> left;
  };
  // The first "*.txt" removes B.TXT, so patterns ignore letter case, and the second one finds
  // nothing more. "*.*" also takes noext, a name without a dot.
  const std::vector<Case> emptied = {
      {"a.txt", 0, {"B.TXT", "c.dat", "noext"}},
      {"*.txt", 0, {"c.dat", "noext"}},
      {"*.txt", PFS_FILE_NOT_FOUND, {"c.dat", "noext"}},
      {"?.dat", 0, {"noext"}},
      {"*.*", 0, {}},
      {"*.*", 0, {}},   // an empty drive is emptied again
  };
  const std::vector<std::string> others = {"B.TXT", "c.dat", "noext"};
  // On the font flash only the named file goes. B.TXT outlasts "*.txt", which reports that it
  // found nothing.
  const std::vector<Case> kept = {
      {"a.txt", 0, others},
      {"a.txt", PFS_FILE_NOT_FOUND, others},
      {"*.txt", PFS_FILE_NOT_FOUND, others},
      {"*.*", PFS_ERASE_FAILED, others},
  };
  for (const char* drive : {"memory_card", "ramdisk", "font_flash", "audio_flash"}) {
    SCOPED_TRACE(drive);
    std::string d = std::string(drive) + "/";
    for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext"}) {
      ASSERT_EQ(PFS_Create(&fcb, (d + name).c_str(), 64), 0) << name;
      PFS_Close(&fcb);
    }
    for (const Case& c : std::string(drive) == "font_flash" ? kept : emptied) {
      EXPECT_EQ(PFS_Delete((d + c.pattern).c_str(), -1), c.result) << c.pattern;
      std::vector<std::string> names = List((d + "*.*").c_str());
      // Takes out the parent entry and the bystanders, which may appear in the card's listing but
      // are not files that a delete should count.
      names.erase(std::remove_if(names.begin(), names.end(),
                                 [](const std::string& n) { return n == ".." || n == "sub" || n == "link.txt"; }),
                  names.end());
      // The order of a listing is not part of this test. Sorted by character code, capitals come
      // first, which is why left begins with B.TXT.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, c.left) << c.pattern;
    }
  }
  struct stat st;
  EXPECT_EQ(stat((root + "/card/sub").c_str(), &st), 0) << "folders stay";
  EXPECT_EQ(stat((root + "/card/.hidden").c_str(), &st), 0) << "hidden files stay";
  // lstat looks at the link itself; stat would follow it and only repeat the check of the target.
  EXPECT_EQ(lstat((root + "/card/link.txt").c_str(), &st), 0) << "links stay";
  EXPECT_EQ(stat((root + "/outside.txt").c_str(), &st), 0) << "and what they point to";
}

TEST_F(Drives, TheDriveListAndHiddenOrLongPcNames) {
  // A pattern without a drive name lists the drives themselves, in this fixed order and without a
  // parent entry.
  std::vector<std::string> drives = List("*.*");
  std::vector<std::string> expected = {"data_flash", "font_flash", "audio_flash", "memory_card",
                                       "ramdisk",    "serial1",    "serial2"};
  EXPECT_EQ(drives, expected);
  ASSERT_EQ(PFS_OpenDir(&fcb, "*.*"), 0);
  tDirEntry e;
  // Six reads leave the sixth entry in e, which is serial1, the first of the serial ports.
  for (int i = 0; i < 6; ++i) PFS_ReadDir(&fcb, &e);
  EXPECT_EQ(e.attributes, 0x40);
  PFS_CloseDir(&fcb);

  WritePc("/card/.hidden", "x");
  // The listing cuts a name to 14 characters, so this one appears as a_name_of_20_c.
  WritePc("/card/a_name_of_20_chars", "x");
  std::vector<std::string> names = List("memory_card/*");
  EXPECT_EQ(std::find(names.begin(), names.end(), ".hidden"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), ""), names.end()) << "no entry without a name";
  EXPECT_NE(std::find(names.begin(), names.end(), "a_name_of_20_c"), names.end());
}

TEST_F(Drives, NamesNeverLeaveTheirDrivesFolder) {
  WritePc("/secret.txt", "secret");
  // The link has a harmless name inside the card's folder, but its target is outside, so checking
  // the name alone would let it through.
  symlink((root + "/secret.txt").c_str(), (root + "/card/link.txt").c_str());
  const char* refused[] = {"memory_card/../secret.txt", "memory_card/sub/x.txt", "memory_card/..",
                           "memory_card/", "memory_card/link.txt", "memory_card/bad\x01name"};
  // Open, create and delete have to refuse alike; a check in only one of them would leave the
  // others a way out. The folder sub does not exist yet, so its path is refused for its form and
  // not for a missing file.
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(PFS_Open(&fcb, path, 0), PFS_ILLEGAL_NAME);
    EXPECT_EQ(PFS_Create(&fcb, path, 0), PFS_ILLEGAL_NAME);
    EXPECT_EQ(PFS_Delete(path, -1), PFS_ILLEGAL_NAME);
  }
  // The drive is flat: a folder or a link to one below it is no listing of the drive again.
  mkdir((root + "/card/sub").c_str(), 0700);
  WritePc("/card/sub/inner.txt", "x");
  // Points to the folder above the drive, so following it would list the directories of all three
  // PC drives.
  symlink(root.c_str(), (root + "/card/dirlink").c_str());
  for (const char* pattern : {"memory_card/sub/*.*", "memory_card/dirlink/*.*", "memory_card/dirlink/"}) {
    EXPECT_EQ(PFS_OpenDir(&fcb, pattern), PFS_ILLEGAL_NAME) << pattern;
    EXPECT_TRUE(List(pattern).empty()) << pattern;
  }
  EXPECT_EQ(PFS_Open(&fcb, "ramdisk/../x", 0), PFS_ILLEGAL_NAME);
  // A PC path names no drive. Any negative code will do here, since only the refusal matters.
  EXPECT_LT(PFS_Open(&fcb, "/etc/passwd", 0), 0);
  EXPECT_LT(PFS_Create(&fcb, "/tmp/x", 0), 0);
  char out[24];
  // The temporary folder's path alone has 25 characters and cannot fit in 24 bytes. The call has
  // to report an error and not hand back a shortened path, which could name another file.
  EXPECT_EQ(PFS_MakePcPath("memory_card/a_rather_long_file_name.txt", PFS_DRIVE_MEMORY_CARD, out, sizeof out),
            PFS_ILLEGAL_NAME);
  struct stat st;
  EXPECT_EQ(stat((root + "/secret.txt").c_str(), &st), 0) << "the file outside stays";
}

TEST_F(Drives, MemoryCardOffAndFallbackOpen) {
  PFS_SetMemoryCardOption(0);
  // The card's folder is still there; the option alone makes open, create and listing report a
  // missing card.
  EXPECT_EQ(PFS_Open(&fcb, "memory_card/x", 0), PFS_NOT_INSERTED);
  EXPECT_EQ(PFS_Create(&fcb, "memory_card/x", 0), PFS_NOT_INSERTED);
  EXPECT_EQ(PFS_OpenDir(&fcb, "memory_card/*.*"), PFS_NOT_INSERTED);
  PFS_SetMemoryCardOption(1);
  // The name has no drive and no known extension, so open searches the drives. It fails while none
  // has the file and succeeds once the audio folder holds it.
  EXPECT_EQ(PFS_Open(&fcb, "notes.txt", 0), PFS_FILE_NOT_FOUND);
  WritePc("/audio/notes.txt", "from audio");
  EXPECT_EQ(ReadAll("notes.txt"), "from audio");
}

TEST_F(Drives, ByteOrderMarks) {
  struct Case {
    // The lengths are given where the bytes contain zeros, which would end a plain literal early.
    // FF FE also begins the four-byte mark FF FE 00 00, so the longer one has to be tried first,
    // or the first row would come out as encoding 4 with two zeros before the Z. The last row is
    // shorter than any mark, and its only byte must still reach the reader.
    std::string bytes;
    int encoding;
    std::string rest;
  } cases[] = {
      {std::string("\xFF\xFE\0\0Z", 5), 6, "Z"},
      {std::string("\xFF\xFE" "A\0", 4), 4, std::string("A\0", 2)},
      {"\xEF\xBB\xBFtext", 3, "text"},
      {"1", 0, "1"},
  };
  for (const Case& c : cases) {
    WritePc("/card/bom.txt", c.bytes);
    ASSERT_EQ(PFS_Open(&fcb, "memory_card/bom.txt", PFS_O_TEXT), 0);
    EXPECT_EQ(fcb.encoding, c.encoding);
    char buf[16];
    int n = PFS_Read(&fcb, buf, sizeof buf);
    // An error code is turned into length 0, since a negative value cast to size_t would ask for a
    // huge string.
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), c.rest);
    PFS_Close(&fcb);
  }
}

// A program written to data_flash replaces the application only when its file is closed, and then
// as a load of the same file would: the last line without its line end counts, the application takes
// the file's name and starts at once. A file that holds no application, or one whose writing did not
// finish, leaves the application that ran.
TEST_F(Drives, WritingToDataFlashLoadsTheWholeFileWhenItCloses) {
  // Copies the text at once, because loading another line replaces the current one.
  auto textLine = [](int n) { return STOR_LoadTextLine(n) ? std::string(APPL_CurrentTextLine().text) : "<none>"; };
  // A known application to start from, so that the checks can tell whether it was kept or
  // replaced.
  ASSERT_EQ(APPL_LoadProgramText("before.klv", "t nr_text_lines=10\ns1 ms=\"before\"\n", nullptr, 0), 1);
  RunMode = 1;
  ResetRequests = {};
  ASSERT_EQ(PFS_Create(&fcb, "data_flash/app.klv", 0), 0);
  // Creating the file changes the run mode from 1 to 3 until the close; the later checks expect 1
  // again.
  EXPECT_EQ(RunMode, 3);
  // The piece ends in the middle of the word two, and the next write supplies the rest. Pieces
  // therefore have to be joined before they are split into lines. Both kinds of line end occur.
  const char* first = "t nr_text_lines=10\r\ns1 ms=\"one\"\r\ns2 ms=\"tw";
  EXPECT_EQ(PFS_Write(&fcb, first, int(std::strlen(first))), int(std::strlen(first)));
  EXPECT_EQ(PFS_Write(&fcb, "o\"\n", 3), 3);
  std::string longLine = "s3 ms=\"" + std::string(3000, 'x') + "\"\n";
  EXPECT_EQ(PFS_Write(&fcb, longLine.data(), int(longLine.size())), int(longLine.size()));
  PFS_Write(&fcb, "s4 ms=\"open\"", 12);
  EXPECT_EQ(textLine(1), "before") << "nothing is loaded while the file is written";
  PFS_Close(&fcb);
  EXPECT_EQ(textLine(1), "one");
  EXPECT_EQ(textLine(2), "two");
  // Of the 3000 characters 80 are kept, and the line after it still loads as a line of its own.
  EXPECT_EQ(textLine(3).size(), 80u) << "a long line is kept as a load keeps it";
  EXPECT_EQ(textLine(4), "open") << "the last line without its line end is loaded too";
  EXPECT_STREQ(APPL_GeneralSettings().fileName, "app.klv");
  EXPECT_EQ(ResetRequests.appReset, 1);
  EXPECT_EQ(ResetRequests.runAfterReset, 1);
  EXPECT_EQ(RunMode, 1);

  ResetRequests = {};
  struct Case {
    // The first text is written completely but has no record, so closing it fails. The second has
    // a valid record but is closed as incomplete; it is dropped without an attempt to load it, and
    // the close reports 0.
    const char* text;
    int complete;
  } refused[] = {{"this is not an application\nfoo=bar\n", 1}, {"s1 ms=\"partial\"\n", 0}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(PFS_Create(&fcb, "data_flash/other.rxb", 0), 0);
    PFS_Write(&fcb, c.text, int(std::strlen(c.text)));
    EXPECT_EQ(PFS_CloseWritten(&fcb, c.complete), c.complete ? PFS_FAILED : 0);
    EXPECT_EQ(textLine(1), "one") << "the application stays";
    EXPECT_STREQ(APPL_GeneralSettings().fileName, "app.klv");
    EXPECT_EQ(ResetRequests.appReset, 0);
    EXPECT_EQ(RunMode, 1);
  }
  // Still the reason from the first row: the incomplete file left no load error of its own.
  EXPECT_EQ(APPL_LastLoadError(), "it holds no record of an application");
}

// A program that the running script writes to data_flash: the script ends at the file's close, with
// no error line and not one statement more (its code and tables are about to change), and the
// program is loaded between two passes and starts. A text that holds no application is refused at
// the close and the script goes on.
TEST_F(Drives, AProgramTheScriptWritesEndsThatScriptAndRunsNext) {
  std::string demo;
  {
    FILE* f = std::fopen(VISTREL_SOURCE_DIR "/examples/demo.rxb", "rb");
    ASSERT_TRUE(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) demo.append(buf, n);
    std::fclose(f);
  }
  // Everything before the script is kept as the frame for both programs, so they differ only in
  // variable names and script.
  const std::string head = demo.substr(0, demo.find("\\___begin_script___"));
  auto write = [](const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  };
  // The new program's variables have other names: an old statement running on would miss them.
  std::string renamed = head;
  // The search resumes at the replaced word. That ends because Velocity does not contain Speed.
  for (size_t at = renamed.find("Speed"); at != std::string::npos; at = renamed.find("Speed", at))
    renamed.replace(at, 5, "Velocity");
  struct Case {
    const char* what;
    std::string program;    // the text the script copies to data_flash
    bool replaced;
  } cases[] = {
      {"an application", renamed + "\\___begin_script___\ntrace.print(\"new script\");\n\\___end_script___\n", true},
      {"no application", "this is not an application\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy on the card is the source; the script below reads it line by line and writes it to
    // data_flash.
    write(root + "/card/new.rxb", c.program);
    // Closing h2 is the decisive statement. One print follows it inside the procedure and one
    // after the call, so the log shows whether both the procedure and its caller ended there.
    std::string old = head +
                      "\\___begin_script___\n"
                      "proc Copy(out int ok)\n"
                      "  local int h;\n  local int h2;\n  local string s;\n"
                      "  h = file.open(\"memory_card/new.rxb\", O_RDONLY);\n"
                      "  h2 = file.create(\"data_flash/new.rxb\", 100000, 0);\n"
                      "  while (file.eof(h) == 0)\n    s = file.read_line(h);\n    file.write(h2, s, \"\\r\\n\");\n  endwhile\n"
                      "  file.close(h);\n  trace.print(\"closing\");\n  file.close(h2);\n  ok = 1;\n"
                      "  trace.print(\"after the close\");\n"
                      "endproc\n"
                      "var\n  int k;\nendvar\n"
                      "Copy(k);\nSpeed = 3;\ntrace.print(\"after the copy\");\n"
                      "\\___end_script___\n";
    write(root + "/old.rxb", old);
    std::string oldPath = root + "/old.rxb";
    // Each row boots the terminal anew with the old program, as the row before may have replaced
    // it.
    ASSERT_EQ(Harness_Boot({oldPath.c_str()}), 1);
    // Enough ticks for the copy, the load between two passes and the new script's first run.
    Harness_Tick(40);
    std::string log;
    for (const std::string& line : Harness_LogLines()) log += line + "\n";
    EXPECT_NE(log.find("closing"), std::string::npos) << log;
    // Compares two truth values: the line must be in the log exactly when the program was refused.
    EXPECT_EQ(log.find("after the close") != std::string::npos, !c.replaced) << log;
    EXPECT_EQ(log.find("after the copy") != std::string::npos, !c.replaced) << log;
    EXPECT_EQ(log.find("new script") != std::string::npos, c.replaced) << log;
    // Ending the old script this way must not look like a script error in the log.
    EXPECT_EQ(log.find("Script stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find(" E: "), std::string::npos) << log;
    std::string value;
    // The variable exists only under its new name in the new program, so finding it shows which
    // one is loaded.
    EXPECT_EQ(Harness_ReadVariable("Velocity", &value), c.replaced);
    EXPECT_EQ(RunMode, 1);
    Harness_Shutdown();
  }
}
