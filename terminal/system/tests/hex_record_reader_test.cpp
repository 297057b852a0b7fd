// The hex-record reader: the record cases, and random images written by srec_cat as Intel HEX (linear
// and segment addressing, several record lengths) and as address dumps, read back byte-exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "terminal/system/hex_record_reader.h"

namespace {

// The process id in the name keeps test programs running at the same time from using each other's
// files.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("hexrd_" + std::to_string(::getpid()) + "_" + name)).string();
}

struct Parsed {
  int kind;
  HEX_Record record;
};

// The record starts zeroed, so lines that carry no data leave nothing undefined. The reader is
// passed by reference because base address, end mark and error carry over from line to line.
Parsed Parse(HEX_Reader& r, const char* line) {
  Parsed p{};
  p.kind = HEX_ParseLine(r, line, p.record);
  return p;
}

TEST(HexRecordReader, RecordCases) {
  HEX_Reader r{};
  // No file is read here, so the line number that error texts quote is set by hand.
  r.line = 1;
  // Count 03, address 0030, type 00, data 02 33 7A. These bytes add up to E2, and the checksum 1E
  // brings the sum to 0 in 8 bits.
  Parsed p = Parse(r, ":0300300002337A1E");
  ASSERT_EQ(p.kind, 1);
  EXPECT_EQ(p.record.address, 0x30u);
  ASSERT_EQ(p.record.count, 3);
  EXPECT_EQ(p.record.data[0], 0x02);
  EXPECT_EQ(p.record.data[2], 0x7A);

  // The data 0800 becomes the upper half of the addresses that follow, so the next record at 0100
  // lands at 0x08000100.
  EXPECT_EQ(Parse(r, ":020000040800F2").kind, 2);
  EXPECT_EQ(r.base, 0x08000000u);
  p = Parse(r, ":01010000AA54");
  EXPECT_EQ(p.kind, 1);
  EXPECT_EQ(p.record.address, 0x08000100u);

  EXPECT_EQ(Parse(r, ":00000001FF").kind, 3);
  EXPECT_EQ(r.endOfFile, 1);
  EXPECT_EQ(r.errorLine, 0) << r.error;

  // A dump line carries its full address: the base 0x08000000 left by the record above is not
  // added. It is also still read after the end record.
  p = Parse(r, "00001000: 01 02 03");
  ASSERT_EQ(p.kind, 1);
  EXPECT_EQ(p.record.address, 0x1000u);
  EXPECT_EQ(p.record.count, 3);
  EXPECT_EQ(p.record.data[2], 0x03);
  EXPECT_EQ(Parse(r, "00001000:0A0B").record.count, 2) << "the blank between bytes is optional";

  // The window 0x1000..0x1001 keeps AA and BB of a record of three bytes.
  HEX_Reader w{};
  w.lowest = 0x1000;
  w.highest = 0x1001;
  // The record covers 0x1000 to 0x1002, one byte beyond the window. Kind 4 tells a record cut this
  // way from a whole one, which is kind 1.
  p = Parse(w, ":03100000AABBCCBC");
  EXPECT_EQ(p.kind, 4);
  EXPECT_EQ(p.record.data[0], 0xAA);
  EXPECT_EQ(p.record.data[1], 0xBB);
  EXPECT_EQ(Parse(w, "00002000: 01").kind, 0) << "a dump line wholly outside the window";

  // The address offset moves every record; segment records wrap inside their 64 KB.
  HEX_Reader s{};
  s.offset = 0x100;
  EXPECT_EQ(Parse(s, ":020000021000EC").kind, 2);
  // Segment 1000 stands for 0x10000. The first byte goes to 0x1FFFF and the second wraps to
  // 0x10000, with the offset 0x100 added after the wrap. Addresses must therefore come from
  // HEX_ByteAddress for each byte, not from the record address plus an index.
  p = Parse(s, ":02FFFF001122CD");
  ASSERT_EQ(p.kind, 1);
  EXPECT_EQ(HEX_ByteAddress(p.record, 0), 0x1FFFFu + 0x100);
  EXPECT_EQ(HEX_ByteAddress(p.record, 1), 0x10000u + 0x100);
}

// Each damaged line gives 0 and its text; only the first error is kept, an unknown type replaces it.
TEST(HexRecordReader, ErrorsNameTheirLine) {
  std::string path = TempPath("errors.hex");
  // The stream is a temporary, so the file is closed at the end of this statement, before HEX_Open
  // reads it.
  std::ofstream(path, std::ios::binary) << ":0300300002337A1E\r\n"
                                           ":0300300002337A1F\r\n"   // checksum
                                           ":10003000023\n"          // count beyond the line
                                           ":00000001FF\n";
  HEX_Reader r;
  ASSERT_EQ(HEX_Open(r, path.c_str()), 1);
  char line[HEX_MAX_LINE];
  std::vector<int> kinds;
  HEX_Record rec;
  while (HEX_ReadLine(r, line, sizeof line) >= 0) kinds.push_back(HEX_ParseLine(r, line, rec));
  HEX_Close(r);
  // An error does not stop the reading: the lines after it are still judged, up to the end record.
  EXPECT_EQ(kinds, (std::vector<int>{1, 0, 0, 3}));
  EXPECT_STREQ(r.error, "ChkSum (l2)?");
  EXPECT_EQ(r.errorLine, 2);

  // The third and fifth lines have right checksums, 01+04+55+A6 and 06+FA both giving 00 in 8
  // bits, so they are refused for their count and their type alone.
  struct Case { const char* line; const char* text; } cases[] = {
      {":10003000023", "bad length(1)"},
      {":02000004080", "bad length(1)"},
      {":0100000455A6", "bad length(1)"},
      {":0300300002337G1E", "no HEX dig(1)"},
      {":00000006FA", "HEX-record6??"},
  };
  for (const auto& c : cases) {
    // Each case needs a new reader because the first error would otherwise stay.
    HEX_Reader e{};
    e.line = 1;
    EXPECT_EQ(HEX_ParseLine(e, c.line, rec), 0) << c.line;
    EXPECT_STREQ(e.error, c.text) << c.line;
  }
  std::remove(path.c_str());
}

TEST(HexRecordReader, LongLinesAreCutToTheBuffer) {
  std::string path = TempPath("long.hex");
  std::ofstream(path, std::ios::binary) << std::string(100, '1') << "\n:00000001FF\n";
  HEX_Reader r;
  ASSERT_EQ(HEX_Open(r, path.c_str()), 1);
  // The buffer has one byte more than the reader is told of; the 'x' in it shows whether anything
  // is written past the limit.
  char line[17];
  line[16] = 'x';
  EXPECT_EQ(HEX_ReadLine(r, line, 16), 15);
  EXPECT_EQ(line[15], 0);
  EXPECT_EQ(line[16], 'x');
  EXPECT_EQ(HEX_ReadLine(r, line, 16), 11);
  EXPECT_STREQ(line, ":00000001FF");
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(HEX_ReadLine(r, line, 16), -1);
  HEX_Close(r);
  std::remove(path.c_str());
  EXPECT_EQ(HEX_Open(r, TempPath("missing.hex").c_str()), 0);
  EXPECT_STREQ(r.error, "Open-Error");
}

// Gathers a whole file as address and byte pairs. The map is empty when the file does not open,
// and *error is written only when a line failed, so the caller passes an empty string.
std::map<uint32_t, uint8_t> ReadAll(const std::string& path, std::string* error) {
  std::map<uint32_t, uint8_t> bytes;
  HEX_Reader r;
  if (!HEX_Open(r, path.c_str())) return bytes;
  char line[HEX_MAX_LINE];
  HEX_Record rec;
  while (HEX_ReadLine(r, line, sizeof line) >= 0) {
    // Only whole data records count; no window is set here, so none is cut.
    if (HEX_ParseLine(r, line, rec) != 1) continue;
    for (int i = 0; i < rec.count; ++i) bytes[HEX_ByteAddress(rec, i)] = rec.data[i];
  }
  if (r.errorLine) *error = r.error;
  HEX_Close(r);
  return bytes;
}

TEST(HexRecordReader, ReadsWhatSrecCatWrites) {
  if (std::system("srec_cat -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat is not installed";
  // The fixed seed makes the same images on every run, so a failure can be repeated.
  std::mt19937 random(36);
  // The offsets put 64 KB boundaries inside images: from 0x0002FFF0 the 37-byte image crosses one
  // after 16 bytes. The image of 70001 bytes crosses at least one from any offset. 255 is the
  // largest count a record's single count byte can hold.
  struct Form { const char* options; uint32_t offset; } forms[] = {
      {"-intel -obs=16", 0x08000000},
      {"-intel -obs=32", 0x0001FF80},
      {"-intel -obs=255", 0x00300000},
      {"-intel -address-length=3 -obs=16", 0x0002FFF0},
      {"-intel -address-length=3 -obs=64", 0x00050000},
      {"-hex-dump", 0x00012340},
  };
  std::string bin = TempPath("image.bin"), out = TempPath("image.txt");
  for (size_t size : {1u, 37u, 4096u, 70001u})
    for (const Form& f : forms) {
      std::vector<uint8_t> data(size);
      for (auto& b : data) b = uint8_t(random());
      std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
      char command[512];
      std::snprintf(command, sizeof command, "srec_cat %s -binary -offset 0x%X -o %s %s", bin.c_str(),
                    unsigned(f.offset), out.c_str(), f.options);
      ASSERT_EQ(std::system(command), 0) << command;
      std::string error;
      std::map<uint32_t, uint8_t> got = ReadAll(out, &error);
      EXPECT_EQ(error, "") << f.options << " size " << size;
      // The equal size rules out surplus bytes, and the loop below finds missing and wrong ones.
      ASSERT_EQ(got.size(), size) << f.options << " size " << size;
      size_t mismatches = 0;
      for (size_t i = 0; i < size; ++i) {
        auto it = got.find(f.offset + uint32_t(i));
        if (it == got.end() || it->second != data[i]) ++mismatches;
      }
      EXPECT_EQ(mismatches, 0u) << f.options << " size " << size;
    }
  std::remove(bin.c_str());
  std::remove(out.c_str());
}

}  // namespace
