// The script's file and directory functions on a temporary memory-card folder and the ram disk.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "terminal/core/drive_files.h"
#include "terminal/core/tests/log_lines.h"
#include "terminal/core/flash_manager.h"
#include "terminal/script/script_files.h"
#include "terminal/script/tests/script_lib_fixture.h"

namespace {

// Small script programs run against a scratch folder that stands in for the card and two flash
// drives, and their variables and the files on disk are then compared with what is expected. Run
// wraps a test's statements in one fixed set of declarations and returns the error code, 0 for
// success; Int, Str and Val read the results. Put and Get reach the card's folder directly, past
// the script functions, so the two sides check each other. SetUp maps the drives before a script
// opens a file, and TearDown closes the handles before the folder is removed.
class ScriptFilesTest : public ScriptLibTest {
 protected:
  std::string root;
  void SetUp() override {
    ScriptLibTest::SetUp();
    if (root.empty()) {
      char tmpl[] = "/tmp/vistrel_scriptfilesXXXXXX";
      root = mkdtemp(tmpl);
      mkdir((root + "/card").c_str(), 0700);
      mkdir((root + "/fonts").c_str(), 0700);
      mkdir((root + "/audio").c_str(), 0700);
      PFS_SetFolder(PFS_DRIVE_MEMORY_CARD, (root + "/card").c_str());
      PFS_SetFolder(PFS_DRIVE_FONT_FLASH, (root + "/fonts").c_str());
      PFS_SetFolder(PFS_DRIVE_AUDIO_FLASH, (root + "/audio").c_str());
      PFS_SetMemoryCardOption(1);
      FlashMan_Init(0);
      // The ram disk lives outside the scratch folder, so it is emptied here; otherwise files of
      // an earlier test could remain.
      PFS_FormatRamdisk();
    }
  }
  void TearDown() override {
    CloseAllScriptFiles();
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream f(root + "/card/" + name, std::ios::binary);
    f << bytes;
  }
  // A missing file reads as an empty string, which is how the tests see that a file with content
  // was deleted.
  std::string Get(const std::string& name) {
    std::ifstream f(root + "/card/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A later Run compiles a new program, so its variables start over; some tests count on numbers
  // being 0 when the body does not set them.
  int Run(const std::string& body) {
    Compile(std::string("var\n int h;\n int h2;\n int r;\n int r2;\n int x;\n int y;\n char c;\n char d;\n string s;\n"
                        " string t;\n tDirEntry e;\n int i;\nendvar\n") + body);
    return RunSlices();
  }
};

// File handles are 1 to 4. Running out of them gives 0, not a negative error code, and after
// handle 2 is closed the next open gets 2 again.
TEST_F(ScriptFilesTest, AFifthFileFindsNoSlotAndEofFollowsTheBufferedData) {
  Put("a.txt", "xy");
  ASSERT_EQ(Run("for i = 1 to 4\n h = file.open(\"memory_card/a.txt\", O_RDONLY);\nnext i\n"
                "r = file.open(\"memory_card/a.txt\", O_RDONLY);\n"
                "file.close(2);\n"
                "h2 = file.open(\"memory_card/a.txt\", O_RDONLY);\n"
                "x = file.eof(h2);\n"
                "s = file.read_line(h2);\n"
                "y = file.eof(h2);\n"
                "t = file.name(h2);\n"
                "r2 = file.size(h2);\n"),
            0);
  EXPECT_EQ(Int("h"), 4);
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(Int("h2"), 2) << "a closed handle number is reused";
  EXPECT_EQ(Int("x"), 0);
  EXPECT_EQ(Str("s"), "xy");
  EXPECT_EQ(Int("y"), 1);
  EXPECT_EQ(Str("t"), "memory_card/a.txt");
  EXPECT_EQ(Int("r2"), 2);
}

TEST_F(ScriptFilesTest, ReadsUtf16LittleEndianLinesAsUtf8) {
  // The length 14 is given because the text holds zero bytes: a 2-byte mark and 6 units of 2
  // bytes. The literal is split after \xFE since the A would otherwise be read as another hex
  // digit.
  Put("u.txt", std::string("\xFF\xFE" "A\0B\0\r\0\n\0\xE4\0\r\0", 14));
  ASSERT_EQ(Run("h = file.open(\"memory_card/u.txt\", O_RDONLY + O_TEXT);\ns = file.read_line(h);\nt = file.read_line(h);\n"), 0);
  EXPECT_EQ(Str("s"), "AB");
  EXPECT_EQ(Val("s").type & STF_ENCODING, 0x300000u);
  EXPECT_EQ(Str("t"), "\xC3\xA4") << "the line feed after the carriage return is skipped";
}

// In text mode the result counts the characters matched, so 12;34 gives 2 + 1 + 2 = 5. A number
// that runs into the end of the file is not accepted: the second case returns 0 and puts the
// reader back to the start, although x already holds 12. NAME passes over abc without storing it,
// and NUMBER also accepts no digits, so 5 apples gives 1 + 0 + 1 = 2.
TEST_F(ScriptFilesTest, FormattedReadsInTextMode) {
  struct Case {
    const char* content;
    const char* items;
    int result, x, y;
    const char* next;   // what a line read finds afterwards
  } cases[] = {
      {"12;34\r\n", "x, \";\", y", 5, 12, 34, ""},
      {"12;34", "x, \";\", y", 0, 12, 0, "12;34"},
      {"-7,abc;", "x, \",\", NAME, \";\"", 7, -7, 0, ""},
      {"5 apples", "x, NUMBER, \" \"", 2, 5, 0, "apples"},
  };
  for (const Case& c : cases) {
    Put("f.txt", c.content);
    // No body closes h. With c.txt this makes five opens on four slots, so the test relies on a
    // new Run starting with free slots.
    ASSERT_EQ(Run(std::string("h = file.open(\"memory_card/f.txt\", O_RDONLY + O_TEXT);\nr = file.read(h, ") + c.items +
                  ");\ns = file.read_line(h);\n"),
              0)
        << c.content;
    EXPECT_EQ(Int("r"), c.result) << c.content;
    EXPECT_EQ(Int("x"), c.x) << c.content;
    EXPECT_EQ(Int("y"), c.y) << c.content;
    EXPECT_EQ(Str("s"), c.next) << c.content;
  }
  Put("c.txt", "a;b\xE4");
  ASSERT_EQ(Run("h = file.open(\"memory_card/c.txt\", O_RDONLY + O_TEXT);\nr = file.read(h, c, \";\", d);\n"
                "r2 = file.read(h, c);\n"),
            0);
  EXPECT_EQ(Int("r"), 3);
  EXPECT_EQ(Int("d"), 'b');
  EXPECT_EQ(Int("c"), -28) << "a text-mode char is a signed byte";
}

// Binary mode takes a number of bytes per item: 4 for the int, low byte first, 5 for the string as
// asked, 1 for the char. The reads follow on from one another, so the char is the blank after
// hello.
TEST_F(ScriptFilesTest, FormattedReadsInBinaryMode) {
  Put("b.bin", std::string("\x01\x02\x03\x04hello world", 15));
  ASSERT_EQ(Run("h = file.open(\"memory_card/b.bin\", O_RDONLY + O_BINARY);\nr = file.read(h, x);\n"
                "y = file.read(h, s, 5);\nr2 = file.read(h, c);\n"),
            0);
  EXPECT_EQ(uint32_t(Int("x")), 0x04030201u);
  EXPECT_EQ(Str("s"), "hello");
  EXPECT_EQ(Int("r"), 4);
  EXPECT_EQ(Int("y"), 5);
  EXPECT_EQ(Int("r2"), 1);
  EXPECT_EQ(Int("c"), ' ');
}

TEST_F(ScriptFilesTest, WritesBytesAndReportsItsLastWrite) {
  ASSERT_EQ(Run("h = file.create(\"memory_card/w.bin\", 1000, 0);\nx = 1;\nr = file.write(h, x, \"abc\");\n"
                "file.close(h);\n"
                "h = file.open(\"memory_card/w.bin\", O_RDONLY);\nr2 = file.write(h, x);\n"
                "i = file.seek(h, 2, SEEK_SET);\ny = file.seek(h, 0, 1);\n"
                "c = 0;\nfile.read(h, c);\nx = file.seek(h, 0, 1);\n"),
            0);
  // The int takes 4 bytes, low byte first, and the text 3 without a terminator. The literal is
  // split so that abc is not taken into the hex escape.
  EXPECT_EQ(Get("w.bin"), std::string("\x01\x00\x00\x00" "abc", 7));
  EXPECT_EQ(Int("r"), 3) << "the count of its last write, not the total";
  EXPECT_EQ(Int("r2"), 0) << "a read-only file is not written";
  EXPECT_EQ(Int("i"), 2);
  EXPECT_EQ(Int("y"), 2) << "seek 0 from the current position tells where the reader is";
  EXPECT_EQ(Int("x"), 3);
}

TEST_F(ScriptFilesTest, DirectoriesDeletesAndConfinedNames) {
  Put("one.txt", "1");
  Put("two.txt", "22");
  ASSERT_EQ(Run("h = directory.open(\"memory_card/*.*\", 0);\nh2 = directory.open(\"memory_card/*.*\", 0);\n"
                "x = directory.open(\"memory_card/*.*\", 0);\n"
                "for i = 1 to 10\n if directory.read(h, e) then\n  y = y + 1;\n endif\nnext i\n"
                "directory.close(h);\ndirectory.close(h2);\n"
                "r = file.delete(\"memory_card/one.txt\");\n"
                "r2 = file.open(\"memory_card/../escape.txt\", O_RDONLY);\n"
                "c = file.open(\"memory_card/sub/x.txt\", O_RDONLY);\n"),
            0);
  // Directory handles are numbered after the four file handles, so the two listings are 5 and 6.
  EXPECT_EQ(Int("h"), 5);
  EXPECT_EQ(Int("h2"), 6);
  EXPECT_EQ(Int("x"), 0) << "a third listing finds no slot";
  EXPECT_GE(Int("y"), 2);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(Get("one.txt"), "");
  EXPECT_EQ(Int("r2"), PFS_ILLEGAL_NAME);
  // The script variable c is a char, so the negative code is cut to a byte and its sign is read
  // back from that byte.
  EXPECT_LT(int8_t(Int("c")), 0);
  // "*.*" formats the ram disk and nothing else.
  ASSERT_EQ(Run("h = file.create(\"ramdisk/k.txt\", 100, 0);\nfile.write(h, \"k\");\nfile.close(h);\n"
                "r = file.delete(\"ramdisk/*.*\");\nr2 = file.open(\"ramdisk/k.txt\", O_RDONLY);\n"),
            0);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_LT(Int("r2"), 0);
  EXPECT_EQ(Get("two.txt"), "22");
  // On the memory card "*.*" deletes every file of the card, other wildcards what they match.
  Put("a.log", "a");
  Put("b.log", "b");
  ASSERT_EQ(Run("r = file.delete(\"memory_card/*.log\");\nr2 = file.delete(\"memory_card/*.log\");\n"), 0);
  // Two files matched, yet the result is 1: it tells success and is not a count.
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(Int("r2"), 0) << "nothing left to match";
  EXPECT_EQ(Get("a.log"), "");
  EXPECT_EQ(Get("two.txt"), "22");
  ASSERT_EQ(Run("r = file.delete(\"memory_card/*.*\");\n"), 0);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(Get("two.txt"), "");
}

// Every drive of the file layer's own table that stores files, opened in every mode a script can ask
// for: the file holds what the mode promises (appended, truncated, created, overwritten in place), or
// the open is refused with an error code and the file stays as it was. A drive on which a created
// file cannot be read back (the application's drive) must refuse every open for writing.
TEST_F(ScriptFilesTest, EveryOpenModeOnEveryDriveKeepsTheFileOrSaysWhy) {
  // An appending write goes to the end even after a seek to 0, so a1; becomes a1;c3;. Without
  // O_TRUNC or O_APPEND a write replaces just the bytes it covers: new over old old old leaves new
  // old old.
  struct Case {
    const char* flags;
    const char* seed;       // the file's content before the open; nullptr: the file does not exist
    bool seekToStart;       // seek to 0 before the write
    const char* write;
    const char* expected;   // the file's content afterwards; nullptr: the open is refused
  } cases[] = {
      {"O_WRONLY + O_APPEND", "a1;", false, "b2;", "a1;b2;"},
      {"O_RDWR + O_APPEND", "a1;b2;", false, "c3;", "a1;b2;c3;"},
      {"O_RDWR + O_APPEND", "a1;", true, "c3;", "a1;c3;"},
      {"O_WRONLY + O_CREAT + O_APPEND", "a1;", false, "b2;", "a1;b2;"},
      {"O_RDWR + O_CREAT + O_APPEND", nullptr, false, "b2;", "b2;"},
      {"O_WRONLY + O_TRUNC", "old old old", false, "new", "new"},
      {"O_RDWR + O_TRUNC", "old old old", false, "new", "new"},
      {"O_WRONLY + O_CREAT + O_TRUNC", "old old old", false, "new", "new"},
      {"O_WRONLY + O_CREAT", nullptr, false, "n1;", "n1;"},
      {"O_WRONLY + O_CREAT", "old old", false, "new", "new old"},
      {"O_WRONLY", "old old old", false, "new", "new old old"},
      {"O_RDWR", "old old old", false, "new", "new old old"},
      {"O_WRONLY", nullptr, false, "new", nullptr},
      {"O_RDONLY + O_APPEND", "a1;", false, "b2;", nullptr},
      {"O_RDONLY + O_TRUNC", "old", false, "new", nullptr},
      {"O_RDONLY + O_CREAT", nullptr, false, "new", nullptr},
  };
  const char* name;
  int type = 0, kind = 0;
  int drives = 0;
  for (int row = 0; PFS_GetDriveRow(row, &name, &type, &kind); ++row) {
    if (!(kind & 0x100)) continue;   // a stream device holds no files
    ++drives;
    const std::string path = std::string(name) + "/mode.txt";
    const std::string remove = "r2 = file.delete(\"" + path + "\");\n";
    const std::string readBack = "h2 = file.open(\"" + path + "\", O_RDONLY);\nif h2 > 0 then\n s = file.read_line(h2);\n"
                                 " file.close(h2);\nendif\n";
    auto seedWith = [&](const char* text) {
      return "h = file.create(\"" + path + "\", 1000, 0);\nif h > 0 then\n file.write(h, \"" + text +
             "\");\n file.close(h);\nendif\n";
    };
    ASSERT_EQ(Run(remove + seedWith("probe") + readBack), 0) << name;
    // A probe file that is created, written and read back decides what this drive has to fulfil;
    // where that fails, the cases below expect a refusal.
    const bool storesFiles = Int("h2") > 0 && Str("s") == "probe";
    for (const Case& c : cases) {
      // The parts run in this order: delete, seed, open in the mode under test, optional seek,
      // write, close, read back. Deleting first keeps the previous case's file from posing as this
      // one's result.
      std::string body = remove + (c.seed ? seedWith(c.seed) : std::string()) + "h = file.open(\"" + path + "\", " +
                         c.flags + ");\nif h > 0 then\n" + (c.seekToStart ? " x = file.seek(h, 0, SEEK_SET);\n" : "") +
                         " r = file.write(h, \"" + c.write + "\");\n file.close(h);\nendif\n" + readBack;
      const std::string what = std::string(name) + " " + c.flags + (c.seed ? " over an existing file" : " of a new file");
      ASSERT_EQ(Run(body), 0) << what;
      const int handle = Int("h");
      if (!storesFiles || !c.expected) {
        EXPECT_LT(handle, 0) << what << ": refused, and said so with an error code";
        if (storesFiles) {
          // After a refusal the file exists only if it was seeded, so a refused O_RDONLY + O_CREAT
          // must not leave a new file behind.
          EXPECT_EQ(Int("h2") > 0, c.seed != nullptr) << what;
          if (c.seed) EXPECT_EQ(Str("s"), c.seed) << what << ": a refused open leaves the file as it was";
        }
        continue;
      }
      EXPECT_GT(handle, 0) << what;
      EXPECT_EQ(Int("r"), int(std::strlen(c.write))) << what;
      EXPECT_GT(Int("h2"), 0) << what;
      EXPECT_EQ(Str("s"), c.expected) << what;
    }
  }
  EXPECT_GE(drives, 5) << "the drive table lists the storage drives";
  ASSERT_EQ(Run(std::string("r = file.delete(\"memory_card/mode.txt\");\n")), 0);
}

// The ramdisk's directory keeps 8.3 names: a longer name is refused with -17 and a log line, so two
// names that share their first eight characters never become one file; names that fit stay apart.
TEST_F(ScriptFilesTest, RamdiskNamesAreKeptWholeOrRefused) {
  // The limits are tried from both sides: abcdefgh.txt just fits, while abcdefghi.txt and
  // data.json are one character over in the name and the extension.
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"log_2024_01.csv", false}, {"log_2024_02.csv", false}, {"data.jsonl", false}, {"data.json", false},
      {"abcdefghi.txt", false},   {"abcdefgh.txt", true},     {"abcdefgh.tx", true}, {"abcdefgh", true},
      {"abcdefg.txt", true},      {"a.b.c", true},
  };
  // Opens the trace history for the log check below; the destructor closes it again even when an
  // ASSERT leaves the test early.
  struct OpenLog {
    OpenLog() { TraceHist_SetOpen(true); }
    ~OpenLog() { TraceHist_SetOpen(false); }
  } openLog;
  ASSERT_EQ(Run("r = file.delete(\"ramdisk/*.*\");\n"), 0);
  for (const Case& c : cases) {
    const std::string path = std::string("ramdisk/") + c.name;
    TraceHist_Clear();
    // A file holds its own name, so a mix-up would show in its content. The delete must succeed
    // while h2 is still open on the file. The second create, whose result is the h checked below,
    // leaves the file in place for the checks after the loop.
    ASSERT_EQ(Run("h = file.create(\"" + path + "\", 1000, 0);\nif h > 0 then\n file.write(h, \"" + c.name +
                  "\");\n file.close(h);\nendif\nh2 = file.open(\"" + path + "\", O_RDONLY);\n"
                  "r = file.delete(\"" + path + "\");\nh = file.create(\"" + path + "\", 1000, 0);\n"
                  "if h > 0 then\n file.write(h, \"" + c.name + "\");\n file.close(h);\nendif\n"),
              0)
        << c.name;
    if (c.kept) {
      EXPECT_GT(Int("h"), 0) << c.name;
      EXPECT_EQ(Int("r"), 1) << c.name;
    } else {
      EXPECT_EQ(Int("h"), PFS_ILLEGAL_NAME) << c.name;
      EXPECT_EQ(Int("h2"), PFS_ILLEGAL_NAME) << c.name << ": not opened as the file of another name";
      EXPECT_EQ(Int("r"), 0) << c.name << ": not deleted as the file of another name";
      EXPECT_GT(CountLogged(c.name), 0) << c.name << ": the refusal is logged";
    }
  }
  // Runs after the files that fit have been created, so one overwritten by a later name would be
  // found here.
  for (const Case& c : cases) {
    if (!c.kept) continue;
    ASSERT_EQ(Run(std::string("h = file.open(\"ramdisk/") + c.name + "\", O_RDONLY);\ns = file.read_line(h);\n"), 0);
    EXPECT_EQ(Str("s"), c.name) << "each name that fits is a file of its own";
  }
  // A listing of the ramdisk shows them; a pattern too long for its names is refused as well.
  ASSERT_EQ(Run("h = directory.open(\"ramdisk/*.*\", 0);\nx = 0;\nwhile directory.read(h, e)\n x = x + 1;\nendwhile\n"
                "directory.close(h);\nh2 = directory.open(\"ramdisk/log_2024_0?.csv\", 0);\n"),
            0);
  EXPECT_EQ(Int("x"), 1 + 5) << "\"..\" and the five files";
  EXPECT_EQ(Int("h2"), PFS_ILLEGAL_NAME);
}

// A listing of the ramdisk opens as one of the memory card does, by pattern or by the drive's name
// alone, and its slot is free again after directory.close.
TEST_F(ScriptFilesTest, ListsTheRamdiskAsTheMemoryCard) {
  Put("card.txt", "c");
  ASSERT_EQ(Run("r = file.delete(\"ramdisk/*.*\");\nh = file.create(\"ramdisk/k.txt\", 100, 0);\n"
                "file.write(h, \"k\");\nfile.close(h);\nh = file.create(\"ramdisk/noext\", 100, 0);\nfile.close(h);\n"),
            0);
  // The .. entry comes first with these patterns, and *.* also matches noext, which has no dot.
  struct Case {
    const char* pattern;
    const char* names;   // what the listing delivers, each name followed by ';'
  } cases[] = {
      {"ramdisk/*.*", "..;k.txt;noext;"}, {"ramdisk/*", "..;k.txt;noext;"}, {"ramdisk", "..;k.txt;noext;"},
      {"ramdisk/", "..;k.txt;noext;"},    {"ramdisk/*.txt", "..;k.txt;"},    {"ramdisk/noext", "..;noext;"},
      {"memory_card/*.*", "..;card.txt;"}, {"memory_card", "..;card.txt;"},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {   // more rounds than listing slots: close frees each one
      ASSERT_EQ(Run(std::string("h = directory.open(\"") + c.pattern + "\", 0);\nt = \"\";\n"
                    "while directory.read(h, e)\n t = t + e.name + \";\";\nendwhile\ndirectory.close(h);\n"),
                0)
          << c.pattern;
      EXPECT_EQ(Int("h"), 5) << c.pattern;
      EXPECT_EQ(Str("t"), c.names) << c.pattern;
    }
  }
}

TEST_F(ScriptFilesTest, WrongHandlesAndArguments) {
  struct Case {
    const char* line;
    int error;
  } cases[] = {
      {"file.close(0);", 23}, {"x = file.size(5);", 23}, {"x = file.read(7, y);", 11},
      {"x = file.seek_line(1, 2);", 94}, {"x = file.open(3, 0);", 11},
  };
  // An unopened handle or an argument of the wrong type ends the run with an error code, which Run
  // returns.
  for (const Case& c : cases) EXPECT_EQ(Run(std::string(c.line) + "\n"), c.error) << c.line;
  // For eof a bad handle is not an error but counts as the end, so a loop that waits for eof can
  // finish.
  EXPECT_EQ(Run("x = file.eof(9);\n"), 0);
  EXPECT_EQ(Int("x"), 1);
}

}  // namespace
