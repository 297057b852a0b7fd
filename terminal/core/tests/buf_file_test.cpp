/*
 * Checks buffered file access, directory searches and text parsing by comparing their results with
 * known bytes. The file tests share a fixture that gives each test a new temporary directory and
 * one file object. Its raw helpers go through stdio, so what the buffered layer wrote or read is
 * confirmed by a second route. The line helper opens and closes that same file object, so a test
 * must have closed it before calling the helper. The text cursor tests need no files: they pass a
 * pointer into a string and check both the result and where the pointer stops.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "terminal/core/buf_file.h"

namespace {
using Lines = std::vector<std::string>;

struct BufFileTest : ::testing::Test {
  std::string dir;
  std::unique_ptr<BufFile> file = std::make_unique<BufFile>();   // 64 KB: not on the stack

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/buffile_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // Closes the file before its directory is removed. Tests that have already closed it rely on a
  // second close doing no harm.
  void TearDown() override {
    BufFile_Close(file.get());
    std::string command = "rm -rf " + dir;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  // Writes by length in binary mode, so NUL bytes and line ends reach the disk unchanged. Returns
  // the full path, ready for opening.
  std::string WriteRaw(const char* name, const std::string& bytes) {
    std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // A file that can't be opened gives an empty string, so a size of 0 alone doesn't prove that the
  // file exists.
  std::string ReadRaw(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
  }
  // Splits the bytes into lines through a real file. maxlen counts characters without the
  // terminator, hence the extra byte in the buffer. A length of 0 is an empty line and is kept;
  // only a negative result ends the loop.
  std::vector<std::string> ReadLines(const std::string& bytes, int maxlen = 1023) {
    std::string path = WriteRaw("lines.txt", bytes);
    EXPECT_EQ(BufFile_Open(file.get(), path.c_str(), 0), 1);
    std::vector<std::string> lines;
    std::vector<char> line(size_t(maxlen) + 1);
    int n;
    while ((n = BufFile_ReadLine(file.get(), line.data(), maxlen)) >= 0) {
      EXPECT_EQ(int(std::strlen(line.data())), n);
      lines.emplace_back(line.data());
    }
    BufFile_Close(file.get());
    return lines;
  }
};
}  // namespace

TEST_F(BufFileTest, LineEnds) {
  // CR LF in this order is one line end, while LF CR counts as two. A lone CR, a form feed and a
  // NUL also end a line, but a tab stays in the text. A last line without an end still counts, and
  // an end at the close of the file adds no empty line. The NUL case passes its length because the
  // literal would otherwise stop at "p".
  struct Case { std::string bytes; Lines want; } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\n", {"", ""}},
      {"\n\r", {"", ""}},
      {"x\ty\fz", {"x\ty", "z"}},
      {std::string("p\0q", 3), {"p", "q"}},
      {"a\rb\n", {"a", "b"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLines(c.bytes), c.want) << c.bytes;
}

TEST_F(BufFileTest, CrLfAcrossTheBufferBoundaryIsOneLineEnd) {
  // One byte less than the buffer puts the CR in its last place and the LF at the start of the
  // next fill. A reader that forgot the CR when refilling would report an empty line between the
  // two.
  std::string first(BUFFILE_SIZE - 1, 'x');
  Lines lines = ReadLines(first + "\r\nnext\r\n", 70000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], "next");
}

TEST_F(BufFileTest, LongLinesComeInPieces) {
  // With the default limit of 1023 the 3000 characters come as 1023 + 1023 + 954.
  Lines lines = ReadLines(std::string(3000, 'a') + "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[1].size(), 1023u);
  EXPECT_EQ(lines[2].size(), 954u);
  // A line that fills the destination exactly brings no empty line after it.
  EXPECT_EQ(ReadLines("abc\r\nd\n", 3), (Lines{"abc", "d"}));
  EXPECT_EQ(ReadLines("abcd\n", 3), (Lines{"abc", "d"}));
}

TEST_F(BufFileTest, FiveThousandCharacterLinesRoundTrip) {
  std::string path = Path("long.txt");
  std::vector<std::string> written;
  ASSERT_EQ(BufFile_Create(file.get(), path.c_str(), 0), 1);
  for (int i = 0; i < 40; ++i) {
    std::string line(5000, char('A' + i % 26));
    // The tab moves 7 places per line, up to 273 in the last one, so lines that share a letter,
    // such as 0 and 26, still differ. It also shows that a tab doesn't split a line.
    line[size_t(i) * 7] = '\t';
    written.push_back(line);
    EXPECT_EQ(BufFile_WriteString(file.get(), line.c_str()), 1);
    EXPECT_EQ(BufFile_WriteString(file.get(), "\r\n"), 1);
  }
  EXPECT_EQ(BufFile_Close(file.get()), 1);
  Lines back = ReadLines(ReadRaw(path), 5000);
  // Comparing inside EXPECT_TRUE prints just the line count on failure, not the long lines
  // themselves.
  EXPECT_TRUE(back == written) << back.size() << " lines read back";
}

TEST_F(BufFileTest, SmallThenLargeRead) {
  std::string bytes(300000, 0);
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so data taken from a wrong
  // offset shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  std::string path = WriteRaw("big.bin", bytes);
  ASSERT_EQ(BufFile_Open(file.get(), path.c_str(), 0), 1);
  EXPECT_EQ(BufFile_GetSize(file.get()), 300000u);
  std::vector<char> got(200000);
  EXPECT_EQ(BufFile_Read(file.get(), got.data(), 100), 100);
  // The short read before leaves the position at 100, so this long one has to continue exactly
  // there and end at 200100. The next request for 200000 then gets only the 99900 bytes that are
  // left.
  EXPECT_EQ(BufFile_Read(file.get(), got.data(), 200000), 200000);
  EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 100, 200000), 0);
  EXPECT_EQ(BufFile_Seek(file.get(), 0, 1), 200100);
  EXPECT_EQ(BufFile_Read(file.get(), got.data(), 200000), 99900);
  EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 200100, 99900), 0);
  EXPECT_EQ(BufFile_Read(file.get(), got.data(), 10), 0);
  EXPECT_EQ(BufFile_Seek(file.get(), 5, 0), 5);
  EXPECT_EQ(BufFile_Read(file.get(), got.data(), 3), 3);
  EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 5, 3), 0);
  // The last argument selects the origin: 0 is the start, 1 the current position, 2 the end. Ten
  // bytes before the end is 299990, so a read of 100 yields 10. An unknown origin returns -1 and
  // leaves the position at 300000.
  EXPECT_EQ(BufFile_Seek(file.get(), -10, 2), 299990);
  EXPECT_EQ(BufFile_Read(file.get(), got.data(), 100), 10);
  EXPECT_EQ(BufFile_Seek(file.get(), 0, 3), -1);
  EXPECT_EQ(BufFile_Seek(file.get(), 0, 1), 300000);
}

TEST_F(BufFileTest, WritesReachTheFileInWholeBuffers) {
  std::string path = Path("out.bin");
  ASSERT_EQ(BufFile_Create(file.get(), path.c_str(), BUFFILE_CREATE_SHARED), 1);
  std::string block(BUFFILE_SIZE, 'w');
  EXPECT_EQ(BufFile_Write(file.get(), block.data(), int(block.size())), 1);
  EXPECT_EQ(ReadRaw(path).size(), 0u);   // still in the buffer
  // The full buffer is written out only when more data arrives. The file then holds exactly one
  // buffer, and these three bytes wait in memory.
  EXPECT_EQ(BufFile_Write(file.get(), "xyz", 3), 1);
  EXPECT_EQ(ReadRaw(path).size(), size_t(BUFFILE_SIZE));
  // Going back inside the buffer overwrites bytes not yet written.
  EXPECT_EQ(BufFile_Seek(file.get(), BUFFILE_SIZE + 1, 0), BUFFILE_SIZE + 1);
  EXPECT_EQ(BufFile_Write(file.get(), "Y", 1), 1);
  EXPECT_EQ(BufFile_Close(file.get()), 1);
  EXPECT_EQ(ReadRaw(path), block + "xYz");
  EXPECT_EQ(BufFile_Write(file.get(), "late", 4), 0);   // closed
  EXPECT_EQ(BufFile_Write(file.get(), nullptr, 0), 0);
}

TEST_F(BufFileTest, FailedWriteIsReported) {
  // A file size limit of 0 makes every write fail as a full disk would (EFBIG instead of a signal).
  std::string path = Path("full.txt");
  ASSERT_EQ(BufFile_Open(file.get(), path.c_str(), BUFFILE_O_WRONLY | BUFFILE_O_CREAT), 1);
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ would end the whole test program.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again at the end.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  // From here on the checks are EXPECT and not ASSERT: an early return would leave the limit and
  // the signal handler changed for the tests that follow.
  EXPECT_EQ(BufFile_Write(file.get(), "abc", 3), 1);   // only buffered so far
  EXPECT_EQ(BufFile_Flush(file.get()), 0);
  std::string big(BUFFILE_SIZE + 1, 'b');
  EXPECT_EQ(BufFile_Write(file.get(), big.data(), int(big.size())), 0);
  EXPECT_EQ(BufFile_Close(file.get()), 0);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
}

// A plain open of a FIFO waits for the other end, so a missing check would show up as a hanging
// test and not as a failed one.
TEST_F(BufFileTest, SpecialFilesAreRefusedAtOnce) {
  std::string fifo = Path("pipe"), folder = Path("folder");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
    EXPECT_EQ(BufFile_Open(file.get(), path.c_str(), 0), 0) << path;
    EXPECT_EQ(BufFile_Open(file.get(), path.c_str(), BUFFILE_O_WRONLY), 0) << path;
    EXPECT_EQ(file->open, 0);
  }
  EXPECT_EQ(BufFile_Create(file.get(), fifo.c_str(), 0), 0) << "no wait for a reader of the FIFO";
}

TEST_F(BufFileTest, OpenCreateDeleteAndTime) {
  std::string path = Path("new.txt");
  // After a failed open the object must still accept the other calls: reading gives -1, the size
  // and the time give 0, and closing reports success.
  EXPECT_EQ(BufFile_Open(file.get(), path.c_str(), 0), 0);
  EXPECT_EQ(file->open, 0);
  EXPECT_LT(file->handle, 0);
  char line[8];
  EXPECT_EQ(BufFile_ReadLine(file.get(), line, 7), -1);
  EXPECT_EQ(BufFile_GetSize(file.get()), 0u);
  EXPECT_EQ(BufFile_GetFileTime(file.get(), nullptr, nullptr), 0);
  EXPECT_EQ(BufFile_Close(file.get()), 1);

  // The backslash has to be taken as a separator: deleting the file by its slash path succeeds
  // below. The stored path keeps the caller's spelling.
  std::string windowsStyle = dir + "\\new.txt";
  ASSERT_EQ(BufFile_Open(file.get(), windowsStyle.c_str(), BUFFILE_O_RDWR | BUFFILE_O_CREAT), 1);
  EXPECT_STREQ(file->path, windowsStyle.c_str());
  uint16_t date = 0, time = 0;
  EXPECT_EQ(BufFile_GetFileTime(file.get(), &date, &time), 1);
  // The date is packed in DOS form, with the years since 1980 from bit 9 up and the month in bits
  // 5 to 8. The bound of 45 therefore stands for 2025.
  EXPECT_GE(date >> 9, 2026 - 1980 - 1);
  EXPECT_GE((date >> 5) & 15, 1);
  BufFile_Close(file.get());
  EXPECT_EQ(BufFile_Delete(path.c_str()), 1);
  EXPECT_EQ(BufFile_Delete(path.c_str()), 0);
}

TEST_F(BufFileTest, DirSearch) {
  WriteRaw("b.TXT", "12345");
  WriteRaw("a_long_file_name.txt", "");
  WriteRaw("c.bin", "");
  ASSERT_EQ(mkdir(Path("sub.txt").c_str(), 0755), 0);
  DirSearch search;
  // The pattern ignores case, so b.TXT matches, and a directory with a fitting name is reported
  // too.
  std::string pattern = dir + "\\*.txt";
  ASSERT_EQ(DirSearch_First(&search, pattern.c_str(), 1), 1);
  std::vector<std::string> names;
  while (DirSearch_Next(&search)) {
    names.emplace_back(search.name);
    if (names.back() == "b.TXT") {
      EXPECT_EQ(search.size, 5u);
      EXPECT_EQ(search.attributes & DIRATTR_DIRECTORY, 0);
      EXPECT_GE(search.year, 2025);
    }
    if (names.back() == "sub.txt") {
      EXPECT_NE(search.attributes & DIRATTR_DIRECTORY, 0);
    }
  }
  // The file system returns entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a_long_file_name.txt", "b.TXT", "sub.txt"}));
  EXPECT_EQ(search.count, 3);
  // Running out of entries already resets the handle, and further calls to Next or Close must cope
  // with that.
  EXPECT_EQ(search.handle, -1);
  EXPECT_EQ(DirSearch_Next(&search), 0);
  DirSearch_Close(&search);

  pattern = dir + "/*.*";
  ASSERT_EQ(DirSearch_First(&search, pattern.c_str(), 0), 1);
  int all = 0;
  while (DirSearch_Next(&search)) ++all;
  EXPECT_EQ(all, 4);
  pattern = dir + "/*.none";
  EXPECT_EQ(DirSearch_First(&search, pattern.c_str(), 0), 0);
  EXPECT_EQ(DirSearch_Next(&search), 0);
  EXPECT_EQ(DirSearch_First(&search, "/no/such/folder/*", 0), 0);
  // Searches left open do not use up the table: closing frees the slot.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(DirSearch_First(&search, pattern.c_str(), 0) + DirSearch_First(&search, (dir + "/*").c_str(), 0), 1);
    DirSearch_Close(&search);
  }
}

TEST(TextCursor, ParseInt) {
  // The fallback -7 marks input without digits. A lower-case 0x switches to hexadecimal even with
  // base 10, while 0X yields 0 and stops at the X. The digit limit cuts 12345 to 1234 and leaves
  // the 5. A lone sign is consumed although the fallback is returned.
  struct Case { const char* text; int maxDigits; int base; int32_t value; const char* rest; } cases[] = {
      {"  -42,", 10, 10, -42, ","}, {"0x1f", 8, 10, 31, ""},  {"0x1F", 8, 10, 31, ""},
      {"0X1F", 8, 10, 0, "X1F"},    {"q", 8, 10, -7, "q"},     {"12345", 4, 10, 1234, "5"},
      {"ff", 8, 16, 255, ""},       {" +", 8, 10, -7, ""},
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(TXT_ParseInt(&p, c.maxDigits, c.base, -7), c.value) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
  const char* p = "1, 2 ,3";
  int32_t got[3];
  // The last number is right only if both commas and the blanks around them were passed over. The
  // third round finds no comma, which is no error here.
  for (int i = 0; i < 3; ++i) {
    got[i] = TXT_ParseInt(&p, 4, 10, 0);
    TXT_AcceptChar(&p, ',');
  }
  EXPECT_EQ(got[2], 3);
  p = "  x";
  // A failed match must not move the pointer, not even past the blanks, so that the caller can try
  // something else at the same place.
  EXPECT_EQ(TXT_AcceptChar(&p, ','), 0);
  EXPECT_STREQ(p, "  x");
  EXPECT_EQ(TXT_AcceptText(&p, "x"), 1);
}

TEST(TextCursor, QuotedStrings) {
  const char* p = " \"a\\\"b\\n\" tail";
  char dest[16];
  // The result counts the source characters used, including the leading blank, both quotes and the
  // backslashes: 9 here, for 4 characters stored.
  EXPECT_EQ(TXT_ParseQuoted(&p, dest, sizeof dest), 9);
  EXPECT_STREQ(dest, "a\"b\n");
  EXPECT_STREQ(p, " tail");
  p = "\"open";
  EXPECT_EQ(TXT_ParseQuoted(&p, dest, sizeof dest), 0);
  EXPECT_STREQ(p, "\"open");
  // An unknown escape such as \q gives the character after the backslash.
  p = "\"\\t\\/\\q\\b\\f\\r\"";
  EXPECT_GT(TXT_ParseQuoted(&p, dest, sizeof dest), 0);
  EXPECT_STREQ(dest, "\t/q\b\f\r");
  p = "\"abcdef\"";
  // Text that doesn't fit is cut to 3 characters and a terminator, but the whole string is still
  // consumed, so parsing can go on after the closing quote.
  EXPECT_EQ(TXT_ParseQuoted(&p, dest, 4), 8);
  EXPECT_STREQ(dest, "abc");

  char out[32];
  // The line feed becomes two characters while the tab is written as it is, which makes 8 with the
  // quotes. With 4 bytes of room the text is dropped and only the quotes remain; with 3 nothing is
  // reported as written.
  EXPECT_EQ(TXT_WriteQuoted(out, sizeof out, "a\nb\tc"), 8);
  EXPECT_STREQ(out, "\"a\\nb\tc\"");
  EXPECT_EQ(TXT_WriteQuoted(out, 4, "abc"), 2);
  EXPECT_STREQ(out, "\"\"");
  EXPECT_EQ(TXT_WriteQuoted(out, 3, "abc"), 0);

  // What is written reads back the same.
  const char* texts[] = {"plain", "q\"uo\\te", "line\r\nend\b\f", "tab\tand/slash", ""};
  for (const char* text : texts) {
    char written[64], back[64];
    int n = TXT_WriteQuoted(written, sizeof written, text);
    const char* q = written;
    // Writer and parser both count the quoted form, so the two numbers must agree, even for the
    // empty text with its 2 quotes.
    EXPECT_EQ(TXT_ParseQuoted(&q, back, sizeof back), n) << text;
    EXPECT_STREQ(back, text);
  }
}
