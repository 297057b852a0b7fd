/*
 * Exercises the file store of drive 3, a ramdisk of 15 blocks of 64 KB, from creation and writing
 * to lookup, deletion and damaged chains. Files lie one behind the other as a 32-byte entry plus
 * data, and the distance in an entry leads to the next one. A file is created with some room and
 * gets its final size on closing; until then it cannot be opened again. The fixture formats the
 * drive before and after each test, since the ramdisk outlives a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/flash_manager.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tests/log_lines.h"

namespace {
struct FlashMan_ : ::testing::Test {
  void SetUp() override {
    FlashMan_Init(0);
    ASSERT_TRUE(FormatDrive(3, "ramdisk", 3, 0, 0));
  }
  // Later tests of the process find a whole ramdisk, not the broken chains made here.
  void TearDown() override { FormatDrive(3, "ramdisk", 3, 0, 0); }
  static int Create(const char* name, int flags, int32_t size, FlashManFile* f) {
    return FlashMan(3, name, nullptr, flags, f, size);
  }
  static void WriteFile(const char* name, int n, int32_t size = 0) {
    FlashManFile f{};
    ASSERT_TRUE(Create(name, FM_CREATE | FM_WRITE1, size, &f));
    std::vector<uint8_t> data(size_t(n), 0x5A);
    ASSERT_EQ(FlashMan_WriteBlock(&f, data.data(), n), n);
    ASSERT_TRUE(FlashMan_Close(&f));
  }
};
}  // namespace

TEST_F(FlashMan_, FreshRamdiskAndSizeZeroFileShrinksOnClose) {
  int32_t used = -1;
  EXPECT_EQ(FlashMan_GetFreeSpace(3, &used), 960);
  EXPECT_EQ(used, 0);

  FlashManFile f{};
  ASSERT_TRUE(Create("first.txt", FM_CREATE | FM_WRITE1, 0, &f));
  // Size 0 reserves all but nearly 64 KB of the drive: 983040 - 65535 + 3 = 917508, already a
  // multiple of 4, plus 32 for the entry makes 917540. After closing, 32 + 1000 = 1032 remains,
  // and the next file starts there.
  EXPECT_EQ(f.entry.distance, 32u + ((960u * 1024 - 65535 + 3) & ~3u));
  std::vector<uint8_t> data(1000, 7);
  EXPECT_EQ(FlashMan_WriteBlock(&f, data.data(), 1000), 1000);
  ASSERT_TRUE(FlashMan_Close(&f));
  uint8_t* first = FlashMan_FindEntry(3, "first.txt", nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(FlashMan_ReadEntry(first).distance, 1032u);
  EXPECT_EQ(FlashMan_ReadEntry(first).size, 1000);

  WriteFile("second.dat", 10);
  EXPECT_EQ(FlashMan_FindEntry(3, "second.dat", nullptr, nullptr), first + 1032);

  FlashManFile r{};
  ASSERT_TRUE(FlashMan(3, "first.txt", nullptr, 0, &r, 0));
  uint8_t back[2000];
  EXPECT_EQ(FlashMan_ReadBlock(&r, back, sizeof back), 1000);
  EXPECT_EQ(std::memcmp(back, data.data(), 1000), 0);
  EXPECT_EQ(FlashMan_ReadBlock(&r, back, sizeof back), 0);
  EXPECT_EQ(FlashMan_Seek(&r, 10), 10);
  EXPECT_NE(FlashMan_GetDataPointer(&r, 999), nullptr);
  EXPECT_EQ(FlashMan_GetDataPointer(&r, 1000), nullptr);
  FlashMan_Close(&r);
}

TEST_F(FlashMan_, ExistingNamesOpenFlagsAndFilesStillBeingWritten) {
  WriteFile("a.txt", 4, 64);
  FlashManFile f{};
  EXPECT_FALSE(Create("a.txt", FM_EXCL | FM_WRITE1, 64, &f));
  EXPECT_EQ(FlashMan_GetLastError(), -12);

  uint8_t* old = FlashMan_FindEntry(3, "a.txt", nullptr, nullptr);
  // Creating over an existing name does not overwrite in place: a new entry goes further on and
  // the old one is only marked.
  ASSERT_TRUE(Create("a.txt", FM_CREATE | FM_WRITE1, 64, &f));
  EXPECT_EQ(old[0], 0) << "the old entry is marked deleted";
  EXPECT_GT(f.entryAddr, old);

  FlashManFile g{};
  EXPECT_FALSE(FlashMan(3, "a.txt", nullptr, 0, &g, 0)) << "size -1 while the first is still open";
  EXPECT_EQ(FlashMan_GetLastError(), -16);
  FlashMan_Close(&f);
  EXPECT_TRUE(FlashMan(3, "a.txt", nullptr, 0, &g, 0));

  EXPECT_FALSE(FlashMan(3, "missing.txt", nullptr, FM_CREATE, &g, 64)) << "no write bit";
  EXPECT_EQ(FlashMan_GetLastError(), -11);
}

TEST_F(FlashMan_, WritesStayInsideTheFilesRoom) {
  FlashManFile f{};
  ASSERT_TRUE(Create("small.bin", FM_CREATE | FM_WRITE1, 16, &f));
  uint8_t data[32] = {};
  EXPECT_EQ(FlashMan_WriteBlock(&f, data, 12), 12);
  EXPECT_EQ(FlashMan_WriteBlock(&f, data, 8), 0) << "12 + 8 exceeds the room of 16";
  EXPECT_EQ(FlashMan_GetLastError(), -8);
  // The refused block must not have moved the write position: 12 + 4 fills the 16 bytes exactly.
  EXPECT_EQ(FlashMan_WriteBlock(&f, data, 4), 4);
  FlashMan_Close(&f);
  EXPECT_EQ(FlashMan_ReadEntry(f.entryAddr).size, 16);
}

// Name fields are padded with zeros. '?' needs a real character, so A?C fails on "AB"; a
// lower-case pattern matches an upper-case field; a field of width 0 matches.
TEST_F(FlashMan_, NamePatterns) {
  struct Case {
    const char* pattern;
    const char* field;
    int width;
    int match;
  } cases[] = {
      {"A?C", "ABC\0\0\0\0\0", 8, 1}, {"A?C", "AB\0\0\0\0\0\0", 8, 0}, {"*", "ANY\0\0\0\0\0", 8, 1},
      {"abc", "ABC\0\0\0\0\0", 8, 1}, {"AB", "ABC\0\0\0\0\0", 8, 0},  {"", "\0\0\0", 3, 1},
      {"", "TXT", 3, 0},              {"x", "y", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlashMan_MatchName(c.pattern, c.field, c.width), c.match) << c.pattern << " / " << c.field;
  WriteFile("noext", 4, 16);
  WriteFile("with.ext", 4, 16);
  EXPECT_NE(FlashMan_FindEntry(3, "*", "*", nullptr), nullptr);
  uint8_t* e = FlashMan_FindEntry(3, "*", "", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e + 1), 5), "noext");
  // Passing e resumes the search behind it, so the entry itself is not found again.
  EXPECT_EQ(FlashMan_FindEntry(3, "*", "", e), nullptr) << "a name without '.' matches only entries without extension";
}

TEST_F(FlashMan_, DeletedFilesKeepTheirRoomExceptOneReachingTheDriveEnd) {
  WriteFile("one", 100, 128);
  int32_t before = FlashMan_GetFreeSpace(3, nullptr);
  uint8_t* one = FlashMan_FindEntry(3, "one", nullptr, nullptr);
  ASSERT_TRUE(FlashMan_DeleteEntry(3, one));
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(FlashMan_FindEntry(3, "one", nullptr, nullptr), nullptr);
  EXPECT_EQ(FlashMan_GetFreeSpace(3, nullptr), before) << "nothing is compacted";

  int32_t rest = 15 * 65536 - FLASHMAN_FIRST_ENTRY - 160;   // behind "one" (32 + 128)
  FlashManFile f{};
  // The entry takes 32 bytes, so a size of rest - 36 leaves 4 bytes at the end of the drive, too
  // few for another entry. Free space is then 0, and deleting this file sets its start back to
  // 0xFF instead of marking it with 0, which makes the room usable again.
  ASSERT_TRUE(FlashMan(3, "big", nullptr, FM_CREATE | FM_WRITE1, &f, rest - 36));
  uint8_t* big = FlashMan_FindEntry(3, "big", nullptr, nullptr);
  ASSERT_EQ(big, one + 160);
  EXPECT_EQ(FlashMan_GetFreeSpace(3, nullptr), 0);
  ASSERT_TRUE(FlashMan_DeleteEntry(3, big));
  EXPECT_EQ(big[0], 0xFF);
  EXPECT_EQ(FlashMan_GetFreeSpace(3, nullptr), before);
}

TEST_F(FlashMan_, BrokenChainsAreReportedNotWalked) {
  WriteFile("one", 10, 16);
  uint8_t* e = FlashMan_FindEntry(3, "one", nullptr, nullptr);
  // Bytes 28 to 31 hold the distance, low byte first. 0, 1 and 16 are shorter than an entry, and 0
  // would lead back to the same entry for ever; 0x7FFFFFFF and 0x40FFFE point past the 983040
  // bytes of the drive. Creating a file on such a chain must fail as well.
  for (uint32_t bad : {0u, 1u, 16u, 0x7FFFFFFFu, 0x40FFFEu}) {
    e[28] = uint8_t(bad);
    e[29] = uint8_t(bad >> 8);
    e[30] = uint8_t(bad >> 16);
    e[31] = uint8_t(bad >> 24);
    FlashMan_ClearError();
    EXPECT_EQ(FlashMan_FindEntry(3, "zzz", nullptr, nullptr), nullptr) << bad;
    EXPECT_EQ(FlashMan_GetLastError(), -13) << bad;
    FlashManFile f{};
    EXPECT_FALSE(FlashMan(3, "new", nullptr, FM_CREATE | FM_WRITE1, &f, 16)) << bad;
  }
}

TEST_F(FlashMan_, InitKeepsTheRamdiskAndOnlyTwentyClosesAreLogged) {
  WriteFile("keep", 4, 16);
  FlashMan_Init(0);
  EXPECT_NE(FlashMan_FindEntry(3, "keep", nullptr, nullptr), nullptr);
  EXPECT_FALSE(FormatDrive(0, "fonts", 0, 15, 0));
  EXPECT_EQ(FlashMan_GetLastError(), -9);

  // Init also starts the count of logged closes anew; otherwise the closes of earlier tests and of
  // WriteFile would use up part of the twenty.
  FlashMan_Init(0);
  Log_Open();
  TraceHist_Clear();
  for (int i = 0; i < 25; ++i) {
    FlashManFile f{};
    ASSERT_TRUE(FlashMan(3, "keep", nullptr, 0, &f, 0));
    FlashMan_Close(&f);
  }
  EXPECT_EQ(CountLogged("FlashMan: closed"), 20);
  Log_Close();
}
