// Firmware images written by outside tools (python3-intelhex, srec_cat) and ".bi2" chunk files
// built by link/tests/data/make_firmware.py, compared byte for byte with python3-intelhex's view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "link/firmware_image.h"

namespace {
// The static initializer runs once per process, so the first caller starts the script and later
// tests reuse its files. A nonzero exit status is recorded as a failure of that first test, yet
// the path is still returned.
std::string Dir() {
  static std::string dir = [] {
    std::string d = std::string(VISTREL_BINARY_DIR) + "/link/fw_images";
    std::string cmd = "/usr/bin/python3 " + std::string(VISTREL_SOURCE_DIR) + "/link/tests/data/make_firmware.py " + d;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d;
  }();
  return dir;
}

// Every byte of the reference is in the image and the image holds nothing else.
void ExpectImageEquals(const std::string& ref) {
  // The reference holds pairs of a hex address and a run of hex digits, two per byte: "1F0 AABB"
  // would demand 0xAA at 0x1F0 and 0xBB at 0x1F1. An ASSERT here leaves only this helper; the
  // calling test goes on.
  std::ifstream in(ref);
  std::string address, hex;
  size_t total = 0;
  while (in >> address >> hex) {
    uint32_t a = uint32_t(std::stoul(address, nullptr, 16));
    for (size_t i = 0; i < hex.size() / 2; ++i, ++total)
      ASSERT_EQ(FirmwareCell(a + uint32_t(i)), std::stoi(hex.substr(2 * i, 2), nullptr, 16)) << ref << " at " << a + i;
  }
  // Without this, a missing or empty reference would skip the loop and compare nothing.
  ASSERT_GT(total, 0u);
  // A lowest address of 0xFFFFFFFF marks a region without data, and a negative cell is a gap
  // between bytes. As the reference bytes have already matched, an equal count rules out extra
  // ones.
  size_t count = 0;
  for (int region = 0; region < 2; ++region)
    if (FirmwareImage.lowest[region] != 0xFFFFFFFF)
      for (uint32_t a = FirmwareImage.lowest[region]; a <= FirmwareImage.highest[region]; ++a)
        count += FirmwareCell(a) >= 0;
  EXPECT_EQ(count, total) << ref;
}

TEST(FirmwareImage, OutsideToolsFilesEqualTheReferenceView) {
  struct Case { const char* file; int swId; int bigEndian; uint32_t top; } cases[] = {
      {"int_16.hex", 1, 0, 0}, {"int_32.hex", 1, 0, 0}, {"int_255.hex", 1, 0, 0}, {"ext.hex", 1, 1, 0x80000000},
      {"seg.hex", 0, 0, 0},    {"srec.hex", 0, 0, 0},   {"good.BI2", 1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    char error[200];
    std::string path = Dir() + "/" + c.file;
    int n = ReadFirmwareImage(path.c_str(), error, sizeof error);
    EXPECT_GT(n, 0) << error;
    EXPECT_STREQ(error, "");
    std::string ref = path.substr(0, path.rfind('.')) + ".ref";
    ExpectImageEquals(ref);
    EXPECT_EQ(FirmwareImage.swIdFound, c.swId);
    // Both numbers lie low byte first: 11222 is 0x2BD6, so 0xD6 is expected at 0x0C and 0x2B at
    // 0x0D.
    if (c.swId) {
      // Article number 11222 and step 15, whatever the byte order of the file.
      EXPECT_EQ(FirmwareImage.swId[0x0C] | FirmwareImage.swId[0x0D] << 8, 11222);
      EXPECT_EQ(FirmwareImage.swId[0x0E] | FirmwareImage.swId[0x0F] << 8, 15);
    }
    if (c.top) {
      EXPECT_GE(FirmwareImageTop(), c.top) << "the external region's highest address is the total";
    }
  }
}

TEST(FirmwareImage, BlocksStayInsideTheirPageAndCarryEveryByteOnce) {
  char error[200];
  ASSERT_GT(ReadFirmwareImage((Dir() + "/int_255.hex").c_str(), error, sizeof error), 0);
  std::set<uint32_t> seen;
  uint8_t block[252];
  int n, blocks = 0;
  bool first = true;
  while ((n = NextFirmwareBlock(block, sizeof block)) > 0) {
    ++blocks;
    // The address is little-endian in bytes 2 to 5. The top byte is widened first because 0x80
    // shifted by 24 does not fit a signed int.
    uint32_t a = block[2] | block[3] << 8 | block[4] << 16 | uint32_t(block[5]) << 24;
    int count = block[6];
    // Eight bytes surround the count: 244 data bytes give the full 252.
    ASSERT_EQ(n, count + 8);
    ASSERT_EQ(block[0], 'H');
    ASSERT_EQ(block[1], 'D');
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint8_t(sum + block[i]);
    EXPECT_EQ(sum, 0) << "block at " << a;
    if (first) {
      EXPECT_EQ(a, 0x1F0u);
      EXPECT_EQ(count, 16) << "the first block ends at 0x1FF";
      first = false;
    }
    // First and last byte must share a page: 0x1F0 with 16 bytes ends at 511, still page 0, while
    // a 17th byte would be on page 1.
    EXPECT_EQ(a / 512, (a + uint32_t(count) - 1) / 512) << "crosses a 512-byte boundary";
    EXPECT_LE(count, 244) << "a block fits the sequencer's 252 bytes";
    for (int i = 0; i < count; ++i) {
      // insert reports false for an address already sent, so a repeated byte fails here and a lost
      // one in the size check below.
      EXPECT_TRUE(seen.insert(a + uint32_t(i)).second);
      EXPECT_EQ(block[8 + i], FirmwareCell(a + uint32_t(i)));
    }
  }
  EXPECT_EQ(seen.size(), 700u + 2300u + 256u);
  EXPECT_GE(FirmwareImage.sendAddress, 0x80000000u) << "after the last block";
  EXPECT_EQ(NextFirmwareBlock(block, sizeof block), 0);
}

TEST(FirmwareImage, DamagedFilesFailWithTheirErrorText) {
  struct Case { const char* file; const char* text; } cases[] = {
      {"magic.bi2", "Illegal file structure in magic.bi2 ."},
      {"sum.bi2", "CHECKSUM ERROR in sum.bi2 !!"},
      {"cut.bi2", "Illegal file structure in cut.bi2 ."},
      {"badsum.hex", "ChkSum (l4)? in badsum.hex, line 4 !"},
      {"cutline.hex", "bad length(5) in cutline.hex, line 5 !"},
  };
  for (const auto& c : cases) {
    char error[200];
    // A file that opens but is rejected gives 0, one that cannot be opened gives -2. The text
    // names the file without its folder.
    EXPECT_EQ(ReadFirmwareImage((Dir() + "/" + c.file).c_str(), error, sizeof error), 0) << c.file;
    EXPECT_STREQ(error, c.text);
  }
  char error[200];
  EXPECT_EQ(ReadFirmwareImage((Dir() + "/missing.hex").c_str(), error, sizeof error), -2);
  EXPECT_STREQ(error, "Open-Error");
}

TEST(FirmwareImage, AddressesOutsideBothRegionsFail) {
  std::string path = Dir() + "/outside.hex";
  std::ofstream(path) << ":020000040010EA\n:0100000055AA\n:00000001FF\n";
  char error[200];
  EXPECT_EQ(ReadFirmwareImage(path.c_str(), error, sizeof error), 0);
  EXPECT_STREQ(error, "Illegal ADDRESS (0x00100000) in outside.hex, line 2 !");
}
}  // namespace
