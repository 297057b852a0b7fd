// Script canvases: the pixel array a canvas gets and replaces, the memory it refuses, images drawn
// into it (icons, bitmap files made by an outside encoder, raw image bytes, clamped source
// rectangles), canvas lines and the screen canvas of the page-update handler through the harness.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/display/bitmap_cache.h"
#include "terminal/display/canvas.h"
#include "terminal/display/gfx_image.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/tests/lcd_test_support.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_ops.h"
#include "tests/support/terminal_harness.h"

namespace {

// A canvas record on the script heap, created as the script's type handler creates one.
struct HeapCanvas {
  uint32_t at = 0;
  tCanvas* c = nullptr;
  HeapCanvas() {
    at = ScriptHeap_Alloc(760, OWNER_UNKNOWN);
    EXPECT_NE(at, 0u);
    Canvas_TypeHandler(1, OWNER_UNKNOWN, at);
    c = Canvas_At(at);
  }
  ~HeapCanvas() {
    Canvas_TypeHandler(2, OWNER_UNKNOWN, at);
    ScriptHeap_Free(at);
  }
  const tArrayHeader* Header() const {
    return static_cast<const tArrayHeader*>(ScriptSpace_Span(c->data.payload, sizeof(tArrayHeader)));
  }
};

class CanvasRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptHeap_Reset();
    FreshLcd(320, 240, 16);
  }
};

TEST_F(CanvasRecord, FirstUseAllocatesRoundedRowsAndASizeChangeReplacesThem) {
  HeapCanvas k;
  ASSERT_NE(k.c, nullptr);
  GFX_Context gc;
  EXPECT_EQ(Canvas_Prepare(nullptr, k.c, &gc), nullptr) << "no size, no pixels";
  EXPECT_EQ(Canvas_Describe(k.c, &gc), nullptr);
  struct Case {
    int width, height, rowWords;
  } cases[] = {{100, 50, 100}, {101, 50, 104}, {1, 1, 4}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.width);
    Canvas_SetSize(k.c, t.width, t.height);
    uint8_t* px = Canvas_Prepare(nullptr, k.c, &gc);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(k.c->data.type, 0x3005u);
    ASSERT_NE(k.Header(), nullptr);
    EXPECT_EQ(k.Header()->size[0], t.height);
    EXPECT_EQ(k.Header()->size[1], t.rowWords);
    EXPECT_EQ(gc.lineLength, t.rowWords);
    EXPECT_EQ(gc.width, t.width);
    EXPECT_EQ(gc.bitsPerPixel, 16);
    EXPECT_GE(ScriptHeap_Capacity(k.c->data.payload), 64 + t.height * t.rowWords * 2);
  }
  // The same size keeps the array and its pixels; another width replaces both.
  Canvas_SetSize(k.c, 100, 50);
  uint8_t* first = Canvas_Prepare(nullptr, k.c, &gc);
  GFX_FillRect(&gc, 0, 0, 99, 49, 0xF800);
  EXPECT_EQ(Canvas_Prepare(nullptr, k.c, &gc), first);
  uint16_t p = 0;
  std::memcpy(&p, first, 2);
  EXPECT_EQ(p, 0xF800);
  Canvas_SetSize(k.c, 120, 50);
  uint8_t* second = Canvas_Prepare(nullptr, k.c, &gc);
  ASSERT_NE(second, nullptr);
  std::memcpy(&p, second, 2);
  EXPECT_EQ(p, 0) << "the old pixels are gone with the old array";
}

TEST_F(CanvasRecord, AnArrayTooSmallForThePixelsLeavesTheCanvasNotReady) {
  HeapCanvas k;
  Canvas_SetSize(k.c, 100, 50);
  GFX_Context gc;
  ASSERT_NE(Canvas_Prepare(nullptr, k.c, &gc), nullptr);
  // A script assigns a byte array of the same dimensions: kept, but half the bytes the pixels need.
  ScriptVal_Clear(&k.c->data);
  uint32_t bytes = ScriptHeap_Alloc(64 + 50 * 100, OWNER_UNKNOWN);
  ASSERT_NE(bytes, 0u);
  auto* h = static_cast<tArrayHeader*>(ScriptSpace_At(bytes));
  h->type = 4;
  h->size[0] = h->len[0] = 50;
  h->size[1] = h->len[1] = 100;
  k.c->data = {0x3004, bytes};
  EXPECT_EQ(Canvas_Prepare(nullptr, k.c, &gc), nullptr);
  EXPECT_EQ(Canvas_Describe(k.c, &gc), nullptr);
  EXPECT_EQ(Canvas_Blit(k.c, 0, 0, 99, 49), 0);
  // A header that claims more than its block holds is refused the same way.
  h->type = 5;
  k.c->data.type = 0x3005;
  EXPECT_EQ(Canvas_Prepare(nullptr, k.c, &gc), nullptr);
  // Another shape is replaced by a fresh array of the right size.
  h->size[1] = 40;
  ASSERT_NE(Canvas_Prepare(nullptr, k.c, &gc), nullptr);
  ASSERT_NE(k.Header(), nullptr);
  EXPECT_EQ(k.Header()->size[1], 100);
  EXPECT_EQ(k.c->data.type, 0x3005u);
}

TEST_F(CanvasRecord, ValuesLeadToTheirCanvas) {
  HeapCanvas k;
  ScriptValue direct{37, k.at}, raw{0x425, k.at}, bogus{37, k.at + 4};
  EXPECT_EQ(Canvas_FromValue(&direct, direct.type), k.c);
  EXPECT_EQ(Canvas_FromValue(&raw, raw.type), k.c);
  EXPECT_EQ(Canvas_FromValue(&bogus, bogus.type), nullptr) << "no magic there";
  ScriptValue other{1, k.at};
  EXPECT_EQ(Canvas_FromValue(&other, other.type), nullptr);
  Canvas_Release(k.c);
  EXPECT_EQ(Canvas_At(k.at), nullptr);
  Canvas_Init(k.c, 0);
}

TEST(CanvasImages, RawImageBytesMustHoldTheirRows) {
  const uint8_t mono[] = {0, 8, 2, 0xF0, 0x0F};
  EXPECT_TRUE(GFX_ImageFits(mono, sizeof mono));
  EXPECT_FALSE(GFX_ImageFits(mono, sizeof mono - 1));
  uint8_t indexed[10 + 8 + 6] = {1, 4, 3, 0, 2, 0, 0, 0, 8, 0};   // 3 x 2 at 4 bits, 2 colours
  EXPECT_TRUE(GFX_ImageFits(indexed, sizeof indexed - 2));
  EXPECT_FALSE(GFX_ImageFits(indexed, sizeof indexed - 3));
  indexed[1] = 3;
  EXPECT_FALSE(GFX_ImageFits(indexed, sizeof indexed)) << "no such depth";
  const uint8_t unknown[] = {7, 1, 1, 0};
  EXPECT_FALSE(GFX_ImageFits(unknown, sizeof unknown));
}

std::string Fixture(const char* name) {
  return std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/" + name;
}

uint16_t CanvasPixel(const char* name, int x, int y) {
  tCanvas* c = Canvas_FindByName(name);
  GFX_Context gc;
  if (!c || !Canvas_Describe(c, &gc)) return 0xDEAD;
  uint16_t v = 0;
  std::memcpy(&v, gc.pixels + y * gc.rowBytes + 2 * x, 2);
  return v;
}

std::vector<uint8_t> MakeBmp(const std::string& dir, const char* name, const char* args) {
  std::string path = dir + "/" + name + ".bmp";
  std::string cmd = std::string("convert ") + args + "'" + path + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CanvasImages, IconsBitmapsAndRawBytesAreDrawnWithinTheirSources) {
  HarnessBootOptions boot;
  std::string app = Fixture("canvas_images.rxb");
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  bool bitmaps = std::system("command -v convert >/dev/null 2>&1") == 0;
  uint16_t b8Pixel = 0;
  if (bitmaps) {
    std::string dir = std::string(VISTREL_BINARY_DIR) + "/canvas_test";
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    struct Bmp {
      const char* name;
      const char* args;
    } files[] = {{"b24", "-size 4x4 xc:red -type TrueColor BMP3:"},
                 {"b8", "-size 20x20 -seed 7 plasma: -colors 200 -type Palette -compress None BMP3:"},
                 {"b4", "-size 4x4 gradient:yellow-blue -colors 16 -type Palette -compress None BMP3:"},
                 {"b1", "-size 4x4 xc:white -fill black -draw 'rectangle 0,2 3,3' -type Palette -colors 2 -compress None BMP3:"}};
    for (const Bmp& b : files) {
      std::vector<uint8_t> file = MakeBmp(dir, b.name, b.args);
      ASSERT_FALSE(file.empty()) << b.name;
      ASSERT_NE(LoadBitmapFromMemory(b.name, file.data(), uint32_t(file.size()), nullptr), nullptr) << b.name;
    }
    // The outside decoder's colour of pixel (1, 1) of the 8-bit file, as RGB 5-6-5.
    std::string cmd = "convert '" + dir + "/b8.bmp' -format '%[fx:int(255*p{1,1}.r)] %[fx:int(255*p{1,1}.g)] "
                      "%[fx:int(255*p{1,1}.b)]' info: > '" + dir + "/b8.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int r = 0, g = 0, b = 0;
    std::ifstream txt(dir + "/b8.txt");
    ASSERT_TRUE(txt >> r >> g >> b);
    b8Pixel = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }
  Harness_Tick(20);
  // The monochrome icon at (2, 3): its frame dark, its inside light.
  EXPECT_EQ(CanvasPixel("pic", 2, 3), 0x0000);
  EXPECT_EQ(CanvasPixel("pic", 4, 4), 0xFFFF);
  EXPECT_EQ(CanvasPixel("pic", 9, 5), 0x0000);
  EXPECT_EQ(CanvasPixel("pic", 10, 5), 0xFFFF) << "nothing right of the icon";
  // The 8-bit icon scaled to 4 x 4: each source pixel covers 2 x 2; with a palette of its own.
  EXPECT_EQ(CanvasPixel("pic", 20, 0), CanvasPixel("pic", 21, 1));
  EXPECT_EQ(CanvasPixel("pic", 30, 0), 0x07E0);
  EXPECT_EQ(CanvasPixel("pic", 31, 0), 0x001F);
  EXPECT_EQ(CanvasPixel("pic", 30, 1), 0xF800);
  EXPECT_EQ(CanvasPixel("pic", 31, 1), 0xFFE0);
  // Raw image bytes: a two-row monochrome image.
  EXPECT_NE(CanvasPixel("pic", 40, 0), CanvasPixel("pic", 47, 0));
  EXPECT_EQ(CanvasPixel("pic", 40, 0), CanvasPixel("pic", 47, 1));
  // Long forms: a source far larger than the icon draws just the icon; a corner of it scales up.
  EXPECT_EQ(CanvasPixel("pic", 0, 20), 0x0000);
  EXPECT_EQ(CanvasPixel("pic", 3, 21), 0xFFFF);
  EXPECT_EQ(CanvasPixel("pic", 7, 22), 0x0000);
  EXPECT_EQ(CanvasPixel("pic", 8, 21), 0xFFFF);
  EXPECT_EQ(CanvasPixel("pic", 50, 30), 0xFFFF) << "(6, 1) of the icon is clear";
  EXPECT_EQ(CanvasPixel("pic", 52, 30), 0x0000);
  EXPECT_EQ(CanvasPixel("pic", 50, 32), 0x0000);
  EXPECT_EQ(CanvasPixel("pic", 54, 30), 0xFFFF) << "nothing beyond the 4 x 4 destination";
  if (bitmaps) {
    EXPECT_EQ(CanvasPixel("pic", 1, 11), 0xF800) << "24 bits";
    EXPECT_EQ(CanvasPixel("pic", 11, 11), b8Pixel) << "8 bits with the file's palette";
    EXPECT_NE(CanvasPixel("pic", 21, 11), 0xFFFF) << "4 bits";
    EXPECT_EQ(CanvasPixel("pic", 30, 10), 0xFFFF) << "1 bit, light top";
    EXPECT_EQ(CanvasPixel("pic", 30, 13), 0x0000) << "1 bit, dark bottom";
    EXPECT_EQ(CanvasPixel("pic", 34, 11), 0xFFFF) << "nothing right of the 4-pixel bitmap";
  }
  Harness_Shutdown();
}

// The canvas page: a canvas line sized from its line, drawn by the script, and the screen canvas of
// the page-update handler; compared with its reviewed picture.
TEST(CanvasPage, CanvasLineAndScreenCanvasGolden) {
  HarnessBootOptions boot;
  std::string app = Fixture("canvas_page.rxb");
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  tCanvas* pic = Canvas_FindByName("pic");
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->width, 101);
  EXPECT_EQ(pic->height, 50);
  EXPECT_EQ(CanvasPixel("pic", 20, 10), 0x001F) << "drawn, then scrolled right by 10";
  HarnessImage screen = Harness_Screen();
  CheckGoldenPicture("canvas_page_16bpp", screen.width, screen.height, screen.rgb);
  Harness_Shutdown();
}

// A diagram's background canvas takes the plot area's size and shows under the curve.
TEST(CanvasPage, DiagramBackgroundFillsThePlotArea) {
  HarnessBootOptions boot;
  std::string app = Fixture("diagram_background.rxb");
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  tCanvas* back = Canvas_FindByName("back");
  ASSERT_NE(back, nullptr);
  EXPECT_GT(back->width, 200);
  EXPECT_GT(back->height, 150);
  auto screen = [](int x, int y) {
    uint16_t v = 0;
    std::memcpy(&v, LCD_ShownFrameBuffer() + y * LCD_BytesPerRow() + 2 * x, 2);
    return v;
  };
  EXPECT_EQ(screen(150, 40), 0xFFFF);
  EXPECT_EQ(screen(150, 150), 0x7BFF);
  EXPECT_NE(screen(10, 150), 0x7BFF) << "the scale is no part of the plot area";
  Harness_Shutdown();
}

}  // namespace
