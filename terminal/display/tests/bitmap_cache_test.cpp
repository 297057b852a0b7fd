/*
 * Checks the bitmap cache against BMP files written byte by byte here or produced by ImageMagick.
 * Files go in through LoadBitmapFromMemory or LoadBitmapFromFile, and the tests read back the
 * returned icon header, its pixel rows or the frame buffer. The display and the cache are global
 * state, so the tests set up a display and clear the cache before loading, and clear it again
 * where an earlier entry could answer a later request. Once a name is cached, passing null data
 * with size 0 asks whether its entry is still there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "terminal/core/drive_files.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {

// The folder lies in the build tree and is not removed afterwards, so files from an earlier run
// can still be there. The quotes keep a build path with spaces in one piece for the shell.
std::string TempDir() {
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/bmp_test";
  std::string cmd = "mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return dir;
}

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// A file that cannot be opened gives an empty vector; the empty braces stand for the end-of-stream
// iterator.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream closes at the end of the function, so the bytes are in the file before a loader opens
// it.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// BMP fields are stored low byte first: 0x1234 becomes 34 12. Bits above the low 16 are dropped,
// and the vector must already reach past at + 1.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A BMP with the information header, no palette, rows bottom first; pixel(x, y) gives the bytes.
std::vector<uint8_t> MakeDeepBmp(int w, int h, int bpp) {
  // File rows are padded to a multiple of 4 bytes. For 9 pixels at 24 bits: (216 + 31) / 32 = 7,
  // times 4 gives 28 bytes, 27 of them pixels.
  uint32_t row = uint32_t((w * bpp + 31) / 32 * 4);
  // 54 is the 14-byte file header plus the 40-byte information header. The zero fill also supplies
  // the fields not set below, such as compression and colours used.
  std::vector<uint8_t> f(54 + row * h, 0);
  f[0] = 'B', f[1] = 'M';
  Put32(f, 2, uint32_t(f.size()));
  Put32(f, 10, 54);
  Put32(f, 14, 40);
  Put32(f, 18, uint32_t(w));
  Put32(f, 22, uint32_t(h));
  Put16(f, 26, 1);
  Put16(f, 28, uint32_t(bpp));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Picture row 0 lands in the last file row. The byte offset x * bpp / 8 is exact because the
      // depths used are 16, 24 and 32.
      uint8_t* p = &f[54 + row * uint32_t(h - 1 - y) + uint32_t(x * bpp / 8)];
      // The factors make neighbouring pixels differ in every component, so swapped rows, columns
      // or channels show up. Pixel (0, 0) is black, which a later test relies on.
      int r = (x * 37 + y * 11) & 255, g = (x * 5 + y * 53) & 255, b = (x * 97 + y * 29) & 255;
      if (bpp == 16) {
        // 16-bit BMPs without compression hold 5-5-5, with red in bits 10 to 14, not the 5-6-5 of
        // the display.
        uint32_t v = uint32_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
      } else {
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
        if (bpp == 32) p[3] = 0xFF;
      }
    }
  return f;
}

struct Decoded {
  std::vector<uint8_t> rgb;   // ImageMagick's view, 8 bits a component
};

// Writes headerless RGB triples, top row first, beside the bitmap. Pixel (x, y) therefore starts
// at (y * w + x) * 3. On failure the output is left as it was.
bool DecodeWithConvert(const std::string& bmp, Decoded& out) {
  std::string raw = bmp + ".rgb";
  std::string cmd = "convert '" + bmp + "' -depth 8 'rgb:" + raw + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  out.rgb = ReadFile(raw);
  return true;
}

// The colour the cached pixel (x, y) stands for, as 8-bit components comparable at `bits` precision.
void CachedColor(const IconHeader* h, const std::vector<uint8_t>& file, int x, int y, int rgb[3]) {
  int stride = GetIconBytesPerLine(h);
  const uint8_t* row = APPL_IconData(h->data) + stride * y;
  // The older 12-byte header is followed by 3-byte palette entries, the 40-byte one by 4-byte
  // entries. Both store blue first, hence the reversed indices below.
  uint32_t headerSize = file[14] | file[15] << 8;
  int entry = headerSize == 12 ? 3 : 4;
  const uint8_t* filePalette = file.data() + 14 + headerSize;
  switch (h->type) {
    case ICON_1BPP: {
      int bit = (row[x / 8] >> (7 - x % 8)) & 1;
      const uint8_t* e0 = filePalette;
      const uint8_t* e1 = filePalette + entry;
      // In a cached 1-bit icon a set bit means the darker of the two palette colours, whichever
      // index it had in the file. The component sums decide which entry that is.
      bool zeroDarker = e0[0] + e0[1] + e0[2] < e1[0] + e1[1] + e1[2];
      const uint8_t* e = (bit == 1) == zeroDarker ? e0 : e1;
      rgb[0] = e[2], rgb[1] = e[1], rgb[2] = e[0];
      break;
    }
    case ICON_4BPP: {
      // Two pixels share a byte, the even x in the high half.
      int index = (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
      const uint8_t* e = filePalette + entry * index;
      rgb[0] = e[2], rgb[1] = e[1], rgb[2] = e[0];
      break;
    }
    case ICON_8BPP_PALETTE: {
      // An 8-bit icon carries its own palette, 256 entries of 4 bytes, directly before the pixels.
      // Reading it there rather than from the file checks the cached copy too.
      const uint8_t* e = APPL_IconData(h->data) - 1024 + 4 * row[x];
      rgb[0] = e[2], rgb[1] = e[1], rgb[2] = e[0];
      break;
    }
    default: {
      // Deeper bitmaps are cached as 5-6-5, low byte first. Shifting back leaves the low bits
      // zero, which is why the comparison needs masks.
      uint32_t v = uint32_t(row[2 * x] | row[2 * x + 1] << 8);
      rgb[0] = int(v >> 11) << 3, rgb[1] = int((v >> 5) & 63) << 2, rgb[2] = int(v & 31) << 3;
      break;
    }
  }
}

TEST(BitmapCache, DecodedPixelsMatchAnOutsideDecoder) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed; side-by-side check skipped";
  std::string dir = TempDir();
  struct Case {
    const char* name;
    const char* convertArgs;   // null: written by the test itself
    // Cached rows are packed to whole bytes, without the file's 4-byte padding: 33 pixels at 1 bit
    // take 5 bytes here but 8 in the file.
    int bpp, headerSize, bytesPerRow;
    int mask[3];               // bits of each component that must agree
  } cases[] = {
      {"i1", "-size 33x10 gradient:yellow-blue -colors 2 -type Palette -compress None BMP3:", 1, 40, 5, {255, 255, 255}},
      {"i4", "-size 33x10 gradient:yellow-blue -colors 16 -type Palette -compress None BMP3:", 4, 40, 17, {255, 255, 255}},
      {"i8", "-size 33x10 -seed 7 plasma: -colors 200 -type Palette -compress None BMP3:", 8, 40, 33, {255, 255, 255}},
      {"i24", "-size 33x10 -seed 7 plasma: -type TrueColor BMP3:", 24, 40, 66, {0xF8, 0xFC, 0xF8}},
      {"c1", "-size 31x7 gradient:white-black -colors 2 -type Palette BMP2:", 1, 12, 4, {255, 255, 255}},
      {"c4", "-size 33x10 gradient:yellow-blue -colors 16 -type Palette BMP2:", 4, 12, 17, {255, 255, 255}},
      {"c8", "-size 33x10 -seed 7 plasma: -colors 100 -type Palette BMP2:", 8, 12, 33, {255, 255, 255}},
      {"c24", "-size 33x10 -seed 7 plasma: -type TrueColor BMP2:", 24, 12, 66, {0xF8, 0xFC, 0xF8}},
      {"i16", nullptr, 16, 40, 66, {0xF8, 0xF8, 0xF8}},
      {"i32", nullptr, 32, 40, 66, {0xF8, 0xFC, 0xF8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshLcd(320, 240, 16);
    ClearBitmapCache();
    std::string path = dir + "/" + c.name + ".bmp";
    if (c.convertArgs) {
      std::string cmd = std::string("convert ") + c.convertArgs + "'" + path + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    } else {
      WriteFile(path, MakeDeepBmp(33, 10, c.bpp));
    }
    std::vector<uint8_t> file = ReadFile(path);
    ASSERT_EQ(file[14], c.headerSize);
    // The depth field sits at offset 24 behind a 12-byte header and at 28 behind a 40-byte one. A
    // different depth would test another path than the case names.
    ASSERT_EQ(file[c.headerSize == 12 ? 24 : 28], c.bpp) << "the encoder chose another depth";
    Decoded ref;
    ASSERT_TRUE(DecodeWithConvert(path, ref));
    const uint8_t* pixels = nullptr;
    IconHeader* h = LoadBitmapFromMemory(c.name, file.data(), uint32_t(file.size()), &pixels);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(pixels, APPL_IconData(h->data));
    EXPECT_EQ(GetIconBytesPerLine(h), c.bytesPerRow);
    int w = h->width, hh = h->height;
    ASSERT_EQ(ref.rgb.size(), size_t(w * hh * 3));
    int mismatches = 0;
    for (int y = 0; y < hh; ++y)
      for (int x = 0; x < w; ++x) {
        int rgb[3];
        CachedColor(h, file, x, y, rgb);
        // Counting gives one failure per case instead of up to 990 for a 33 x 10 picture. The
        // 16-bit case masks green to 5 bits, as its source has no sixth.
        for (int k = 0; k < 3; ++k)
          if ((rgb[k] & c.mask[k]) != (ref.rgb[(y * w + x) * 3 + k] & c.mask[k])) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(BitmapCache, SizesAndPaletteInversion) {
  FreshLcd(320, 240, 16);
  ClearBitmapCache();
  // 1-bit 8 x 1 image, one byte 0xF0, palette white-black keeps its bits, black-white inverts them.
  auto oneBit = [](bool blackFirst) {
    // 62 is 54 bytes of headers plus two 4-byte palette entries; the single row is padded to 4
    // bytes. The file size field stays 0 and the load must still succeed.
    std::vector<uint8_t> f(62 + 4, 0);
    f[0] = 'B', f[1] = 'M';
    Put32(f, 10, 62);
    Put32(f, 14, 40);
    Put32(f, 18, 8);
    Put32(f, 22, 1);
    Put16(f, 26, 1);
    Put16(f, 28, 1);
    uint8_t white[4] = {255, 255, 255, 0}, black[4] = {0, 0, 0, 0};
    std::memcpy(&f[54], blackFirst ? black : white, 4);
    std::memcpy(&f[58], blackFirst ? white : black, 4);
    f[62] = 0xF0;
    return f;
  };
  std::vector<uint8_t> wb = oneBit(false), bw = oneBit(true);
  IconHeader* h = LoadBitmapFromMemory("wb", wb.data(), uint32_t(wb.size()), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(APPL_IconData(h->data)[0], 0xF0);
  h = LoadBitmapFromMemory("bw", bw.data(), uint32_t(bw.size()), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(APPL_IconData(h->data)[0], 0x0F);

  std::vector<uint8_t> big = MakeDeepBmp(320, 240, 24);
  // A row is 960 bytes, so the full file has 54 + 230400 bytes. The same name must load once the
  // missing byte is back, so the failure may not block it.
  big.resize(big.size() - 1);
  h = LoadBitmapFromMemory("big24", big.data(), uint32_t(big.size()), nullptr);
  EXPECT_EQ(h, nullptr) << "one byte short of its pixel rows";
  big = MakeDeepBmp(320, 240, 24);
  h = LoadBitmapFromMemory("big24", big.data(), uint32_t(big.size()), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, ICON_16BPP);
  // 320 x 240 pixels at 2 bytes; the size covers the pixels without the icon header.
  EXPECT_EQ(GetIconDataSize(h), 153600);
  // The first stored row is the picture's top row: (0, 0) has the colour r 0, g 0, b 0.
  EXPECT_EQ(APPL_IconData(h->data)[0] | APPL_IconData(h->data)[1] << 8, 0);
  EXPECT_EQ(GetIconBitsPerPixel(5), 32);
  EXPECT_EQ(GetIconBitsPerPixel(9), 1);
}

TEST(BitmapCache, TruncatedAndLyingHeadersFailCleanly) {
  FreshLcd(320, 240, 16);
  const std::vector<uint8_t> good = MakeDeepBmp(9, 5, 24);
  struct Lie {
    const char* what;
    size_t at;
    uint32_t value;
    int width;   // 2 or 4 bytes
  } lies[] = {{"signature", 0, 'X', 2},        {"pixel offset past the end", 10, 100000, 4},
              {"header size 20", 14, 20, 4},   {"header size huge", 14, 0x7FFFFFF0, 4},
              {"width 0", 18, 0, 4},           {"width 1024", 18, 1024, 4},
              {"height negative", 22, 0xFFFFFFFB, 4}, {"height huge", 22, 2000, 4},
              {"depth 2", 28, 2, 2},           {"compressed", 30, 1, 4},
              {"colours used 300", 46, 300, 4}};
  for (const Lie& lie : lies) {
    // One field is changed in a new copy, so a refusal can be put down to that field. The height
    // 0xFFFFFFFB is -5 as a signed number, the real height with its sign turned.
    std::vector<uint8_t> f = good;
    if (lie.width == 2) Put16(f, lie.at, lie.value);
    else Put32(f, lie.at, lie.value);
    // A palette count matters for a palette depth, so this case also becomes 8 bits, where 300
    // exceeds the 256 possible entries.
    if (std::strcmp(lie.what, "colours used 300") == 0) Put16(f, 28, 8);
    ClearBitmapCache();
    EXPECT_EQ(LoadBitmapFromMemory("lie", f.data(), uint32_t(f.size()), nullptr), nullptr) << lie.what;
    EXPECT_EQ(LoadBitmapFromMemory("lie", nullptr, 0, nullptr), nullptr) << lie.what << ": no entry left behind";
  }
  // The file has 54 + 5 * 28 = 194 bytes. The cuts run from 0 to 189, through both headers and
  // into the last pixel row.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    ClearBitmapCache();
    EXPECT_EQ(LoadBitmapFromMemory("cut", good.data(), uint32_t(cut), nullptr), nullptr) << cut;
  }
}

TEST(BitmapCache, NamesFilesAndTheBootPicture) {
  FreshLcd(320, 240, 16);
  std::string dir = TempDir();
  std::string card = dir + "/card";
  ASSERT_EQ(std::system(("mkdir -p '" + card + "'").c_str()), 0);
  PFS_SetFolder(PFS_DRIVE_FONT_FLASH, dir.c_str());
  PFS_SetFolder(PFS_DRIVE_MEMORY_CARD, card.c_str());
  WriteFile(dir + "/logo.bmp", MakeDeepBmp(9, 5, 24));
  WriteFile(dir + "/a_rather_long_logo_name.bmp", MakeDeepBmp(9, 5, 24));
  ClearBitmapCache();
  IconHeader* first = LoadBitmapFromFile("logo", nullptr);
  ASSERT_NE(first, nullptr) << "found in a drive folder, \".bmp\" added";
  EXPECT_EQ(LoadBitmapFromFile("logo", nullptr), first);
  IconHeader* longName = LoadBitmapFromFile("a_rather_long_logo_name", nullptr);
  ASSERT_NE(longName, nullptr);
  EXPECT_NE(LoadBitmapFromFile("a_rather_long_logo_name", nullptr), longName)
      << "a long name is loaded again on every request";

  // A page names files of the drives only: a host path or a way out of the folders opens nothing,
  // even where the file exists.
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(1);
  // The first two are host paths; the others climb out with "..", and the third leads back to the
  // existing logo.bmp. The pointer starts as the marker value 1, so a failed load that stored null
  // would be noticed.
  for (std::string name : {dir + "/logo", dir + "/logo.bmp", std::string("../bmp_test/logo"), std::string("font_flash/../logo")}) {
    ClearBitmapCache();
    EXPECT_EQ(LoadBitmapFromFile(name.c_str(), &pixels), nullptr) << name;
    EXPECT_NE(pixels, nullptr);
  }
  EXPECT_EQ(LoadBitmapFromFile("missing", nullptr), nullptr);

  // A named drive: the memory card's mapped folder, while a card is in.
  WriteFile(card + "/card.bmp", MakeDeepBmp(9, 5, 24));
  PFS_SetMemoryCardOption(1);
  EXPECT_NE(LoadBitmapFromFile("memory_card/card.bmp", nullptr), nullptr);
  // The card option is global, so it is switched off again for what follows.
  PFS_SetMemoryCardOption(0);

  // A FIFO in a drive folder is refused at once instead of hanging the page.
  std::string fifo = dir + "/pipe.bmp";
  // mkfifo fails if the path exists, so a pipe left by an interrupted run goes first. With no
  // writer, a plain blocking open would wait forever.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadBitmapFromFile("pipe", nullptr), nullptr);
  std::remove(fifo.c_str());

  std::vector<uint8_t> small = MakeDeepBmp(9, 5, 24);
  ClearBitmapCache();
  IconHeader* a = LoadBitmapFromMemory("logo", small.data(), uint32_t(small.size()), nullptr);
  EXPECT_EQ(LoadBitmapFromMemory("logo", nullptr, 0, nullptr), a) << "served from the cache";

  // Filling the cache empties it for the next bitmap.
  std::vector<uint8_t> large = MakeDeepBmp(250, 600, 24);
  // At 2 bytes a pixel each large picture takes 300000 bytes. Two exceed 512 KB (524288), so
  // storing the second drops the first and the small logo with it.
  EXPECT_NE(LoadBitmapFromMemory("large1", large.data(), uint32_t(large.size()), nullptr), nullptr);
  EXPECT_NE(LoadBitmapFromMemory("large2", large.data(), uint32_t(large.size()), nullptr), nullptr);
  EXPECT_EQ(LoadBitmapFromMemory("large1", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(LoadBitmapFromMemory("logo", nullptr, 0, nullptr), nullptr);
  // 256 x 1100 x 2 is 563200 bytes, too much even for an empty cache.
  std::vector<uint8_t> huge = MakeDeepBmp(256, 1100, 32);
  EXPECT_EQ(LoadBitmapFromMemory("huge", huge.data(), uint32_t(huge.size()), nullptr), nullptr)
      << "needs more than 512 KB";

  // The boot picture is drawn centred, and comes back after the cache was emptied.
  WriteFile(dir + "/b.bmp", MakeDeepBmp(10, 6, 24));
  ASSERT_EQ(LoadBootPicture("b"), 1);
  EXPECT_EQ(DrawBootPicture(), 1);
  // Centred, the 10 x 6 picture covers x 155 to 164 and y 117 to 122. This pixel is its (5, 3),
  // with r 218, g 184, b 60, so it cannot be black.
  EXPECT_NE(PixelAt(0, 160, 120), 0u);
  ClearBitmapCache();
  FreshLcd(320, 240, 16);
  EXPECT_EQ(DrawBootPicture(), 1);
  EXPECT_NE(PixelAt(0, 160, 120), 0u);
  FreshLcd(320, 240, 1);
  EXPECT_EQ(DrawBootPicture(), 0) << "a 1-bpp display cannot show a 16-bit picture";
  EXPECT_EQ(DrawBootPicture(), 0);
  EXPECT_EQ(LoadBootPicture("none"), 0);
}

}  // namespace
