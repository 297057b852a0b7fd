/*
 * Gives scripts a drawing surface: either a block of 16-bit pixels on the script heap or the
 * screen's own frame buffers. A canvas record is checked by its magic value whenever it is reached
 * by address. Setting a size only records it; Canvas_Prepare creates or replaces the pixel block
 * at the next drawing access, and Canvas_Describe turns a canvas into a graphics context after
 * checking the block's bounds. The script methods take their arguments from the script stack, get
 * one or two target contexts and draw into each. Canvas_Blit copies a finished canvas to the
 * screen.
 */
#include "terminal/display/canvas.h"

#include <cstddef>
#include <cstring>

#include "terminal/core/storage.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/gfx_copy.h"
#include "terminal/display/gfx_image.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value_ops.h"

// Scripts reach these members by fixed offsets, so a changed struct layout must stop the build.
static_assert(offsetof(tCanvas, data) == 12 && offsetof(tCanvas, font_nr) == 88 &&
                  offsetof(tCanvas, fg_color) == 90 && offsetof(tCanvas, bg_color) == 92 &&
                  offsetof(tCanvas, modified) == 96,
              "members of the script type tCanvas");

namespace {

constexpr uint32_t kCanvasType = 37;
constexpr uint32_t kWords2D = 0x3005, kBytes2D = 0x3004, kDwords2D = 0x3006;
constexpr uint32_t kRawCanvas = STF_RAWPTR | kCanvasType;   // 1061

bool UsableArrayType(uint32_t t) { return t == kWords2D || t == kBytes2D || t == kDwords2D; }
// Rounds up to a multiple of four pixels: 5 becomes 8 and 4 stays 4. This is the length of a
// stored row, not the visible width.
int32_t RoundedWidth(int32_t w) { return (w + 3) & ~3; }
int32_t ElementBytes(uint32_t t) { return t == kBytes2D ? 1 : t == kDwords2D ? 4 : 2; }

// Null for another array type, for no payload, and for a header that does not lie wholly inside
// script space.
tArrayHeader* HeaderOf(const ScriptValue& v) {
  if (!UsableArrayType(v.type) || !v.payload) return nullptr;
  return static_cast<tArrayHeader*>(ScriptSpace_Span(v.payload, sizeof(tArrayHeader)));
}

bool IsDisplay(const tCanvas* c) { return c->frameBufferLink != 0; }

// Colour of a script argument as RGB 5-6-5: plain 16-bit values are taken as they are.
int32_t ScriptColour(int32_t c) {
  // The unsigned comparison sends negative values to the conversion too, as they become large
  // numbers.
  if (uint32_t(c) <= 0xFFFF) return c;
  return ColorToRGB565(tColor(uint32_t(c)));
}

// The first argument lies on top of the stack and lands in out[0]. On failure the values already
// popped are gone.
bool PopInts(ScriptContext* ctx, int32_t* out, int n) {
  for (int i = 0; i < n; ++i)
    if (!ScriptStack_PopInt(ctx, &out[i])) return false;
  return true;
}

// The value of argument k (0 = first, on top), a reference followed.
const ScriptValue* Arg(ScriptContext* ctx, int k) {
  // Only looks at the cell without removing it, and follows a single level of reference. A
  // reference that cannot be resolved is returned as it is.
  ScriptStackCell* c = ScriptStack_Top(ctx, k);
  if (!c) return nullptr;
  ScriptValue* v = &c->value;
  if ((v->type & STF_PTR) == STF_REF) {
    ScriptValue* target = Script_ValueAt(v->payload);
    if (target) return target;
  }
  return v;
}

// The test against n comes first, because a cell below the last argument would belong to somebody
// else.
int32_t ArgInt(ScriptContext* ctx, int k, int n, int32_t fallback) {
  if (k >= n) return fallback;
  const ScriptValue* v = Arg(ctx, k);
  return v ? ScriptVal_AsInt(v) : fallback;
}

uint32_t DisplayRecordAddress() { return SCRIPT_RT_DISPLAY_CANVAS; }

// The contexts an operation draws into: the canvas's own pixels, or for the display canvas every
// frame buffer the screen shows (both blink phases).
int Targets(ScriptContext* ctx, tCanvas* c, GFX_Context gcs[2]) {
  // Returns the number of contexts filled, 0 when the canvas is missing or has no usable pixels,
  // so callers can simply loop over the result.
  if (!c || !Canvas_Prepare(ctx, c, &gcs[0])) return 0;
  if (!c->frameBufferLink || !LcdState.twoBuffers || !LcdState.buf2) return 1;
  // Both buffers have the same shape, so the second context is a copy with only the pixel address
  // changed.
  gcs[1] = gcs[0];
  gcs[1].pixels = LcdState.buf2;
  LCD_MarkAllWritten();
  return 2;
}

}  // namespace

// Overwrites the record without freeing anything, so it is meant for raw memory or the display
// record, not for a canvas that still holds a pixel block.
void Canvas_Init(tCanvas* c, int link) {
  if (!c) return;
  std::memset(c, 0, sizeof *c);
  c->owner = link ? CANVAS_OWNER_DISPLAY : OWNER_UNKNOWN;
  c->frameBufferLink = link ? 1u : 0u;
  c->magic = CANVAS_MAGIC;
}

void Canvas_Release(tCanvas* c) {
  if (!c) return;
  // The magic is cleared before the data is released, so Canvas_At refuses the record from then on
  // and a second release frees nothing.
  bool valid = c->magic == CANVAS_MAGIC;
  c->magic = 0;
  if (valid && !IsDisplay(c)) ScriptVal_Clear(&c->data);
}

tCanvas* Canvas_At(uint32_t address) {
  auto* c = static_cast<tCanvas*>(ScriptSpace_Span(address, sizeof(tCanvas)));
  // Alignment and magic are tested together: an address that merely lies in script space is not
  // enough to count as a canvas.
  if (!c || (address & 3) || c->magic != CANVAS_MAGIC) return nullptr;
  return c;
}

// Mode 1 sets up a new instance and mode 2 takes it down; other modes do nothing. The owner is
// kept because later pixel blocks are allocated under it.
int Canvas_TypeHandler(int mode, int32_t owner, uint32_t instance) {
  auto* c = static_cast<tCanvas*>(ScriptSpace_Span(instance, sizeof(tCanvas)));
  if (!c || (instance & 3)) return 0;
  if (mode == 1) {
    Canvas_Init(c, 0);
    c->owner = owner;
  } else if (mode == 2) {
    Canvas_Release(c);
  }
  return 0;
}

// The pixels stay as they are until Canvas_Prepare compares the new size with the block, so
// several changes in a row cost one allocation at most.
void Canvas_SetSize(tCanvas* c, int width, int height) {
  if (!c || c->magic != CANVAS_MAGIC) return;
  c->width = width;
  c->height = height;
}

// Never allocates: a canvas without a fitting block gives null. Canvas_Prepare is the variant that
// creates one.
uint8_t* Canvas_Describe(const tCanvas* c, GFX_Context* gc) {
  if (!c || c->magic != CANVAS_MAGIC || !gc) return nullptr;
  if (IsDisplay(c)) {
    if (!LcdState.buf1 || !GFX_InitScreenContext(gc)) return nullptr;
    return gc->pixels;
  }
  if (c->width <= 0 || c->height <= 0) return nullptr;
  const tArrayHeader* h = HeaderOf(c->data);
  if (!h) return nullptr;
  // The block must hold every pixel the context may address, whatever its declared shape says.
  int64_t need = int64_t(c->height) * RoundedWidth(c->width) * 2;
  // Computed in 64 bits so that large dimensions cannot wrap. A canvas of 5 x 3 needs 3 * 8 * 2 =
  // 48 bytes, and the array's declared shape must cover at least that.
  int64_t declared = int64_t(h->size[0] > 0 ? h->size[0] : 0) * (h->size[1] > 0 ? h->size[1] : 0) *
                     ElementBytes(c->data.type);
  if (need <= 0 || declared < need || need > int64_t(SCRIPT_SPACE_HEAP_SIZE)) return nullptr;
  // A nonzero data address points to pixels stored elsewhere; with 0 they follow the array header
  // in the same block, and the block's capacity is checked as well.
  uint32_t pixels = h->data;
  if (pixels) {
    if (!ScriptSpace_Span(pixels, uint32_t(need))) return nullptr;
  } else {
    pixels = c->data.payload + uint32_t(sizeof(tArrayHeader));
    int32_t cap = ScriptHeap_Capacity(c->data.payload);
    if (cap - int64_t(sizeof(tArrayHeader)) < need || !ScriptSpace_Span(pixels, uint32_t(need))) return nullptr;
  }
  auto* p = static_cast<uint8_t*>(ScriptSpace_At(pixels));
  if (!GFX_InitContext(gc, c->width, c->height, RoundedWidth(c->width), 16, p)) return nullptr;
  return p;
}

// Makes the canvas ready for drawing and returns its pixels, or null. Drawing calls go through
// here, so a changed size takes effect at this point.
uint8_t* Canvas_Prepare(ScriptContext* ctx, tCanvas* c, GFX_Context* gc) {
  if (!c || c->magic != CANVAS_MAGIC) return nullptr;
  if (IsDisplay(c)) {
    // The display canvas takes its size from the driver each time; 800 stands in while the driver
    // reports none.
    c->width = LcdState.width > 0 ? LcdState.width : 800;
    c->height = LcdState.height > 0 ? LcdState.height : 800;
    return Canvas_Describe(c, gc);
  }
  if (c->width <= 0 || c->height <= 0) return nullptr;
  int32_t w4 = RoundedWidth(c->width);
  bool needed = true;
  // The rounded width is compared, so going from 5 to 8 pixels keeps the block and its contents.
  if (const tArrayHeader* h = HeaderOf(c->data)) needed = h->size[0] != c->height || h->size[1] != w4;
  if (needed) {
    // The old block is released before the new one is requested. A resize therefore loses the
    // picture, and a failed allocation leaves the canvas without pixels.
    ScriptVal_Clear(&c->data);
    int64_t bytes = int64_t(c->height) * w4 * 2 + int64_t(sizeof(tArrayHeader));
    // The size is tested against the whole heap before it is narrowed to 32 bits; too large a
    // canvas is handled like a failed allocation.
    uint32_t block = bytes <= int64_t(SCRIPT_SPACE_HEAP_SIZE) ? ScriptHeap_Alloc(int32_t(bytes), c->owner) : 0;
    if (!block) {
      // Callers without a script context get only the null result.
      if (ctx) ScriptRaiseError(ctx, 41);
      return nullptr;
    }
    auto* h = static_cast<tArrayHeader*>(ScriptSpace_At(block));
    h->type = ST_WORD;
    // The first dimension counts rows and the second the pixels of a row.
    h->size[0] = h->len[0] = c->height;
    h->size[1] = h->len[1] = w4;
    c->data.type = kWords2D;
    c->data.payload = block;
  }
  // The record's own header repeats the shape of the block; its other members stay zero.
  std::memset(&c->header, 0, sizeof c->header);
  c->header.type = ST_WORD;
  c->header.size[0] = c->header.len[0] = c->height;
  c->header.size[1] = c->header.len[1] = w4;
  return Canvas_Describe(c, gc);
}

tCanvas* Canvas_FindByName(const char* name) {
  ScriptContext* ctx = GetScriptContext();
  if (!ctx || !name || !*name) return nullptr;
  int32_t ref = -1;
  const ScriptGlobalSlot* s = LookupScriptVariable(ctx, 0, name, &ref);
  // Only a variable whose own type is canvas matches; a reference to one is not followed here.
  if (!s || s->value.type != kCanvasType) return nullptr;
  return Canvas_At(s->value.payload);
}

// The type is passed apart from the value and decides how the payload is read: as the canvas
// address itself, or as a reference that is followed once.
tCanvas* Canvas_FromValue(const ScriptValue* v, uint32_t type) {
  if (!v) return nullptr;
  if (type == kRawCanvas || type == kCanvasType) return Canvas_At(v->payload);
  if ((type & STF_PTR) == STF_REF) {
    const ScriptValue* t = Script_ValueAt(v->payload);
    if (!t) return nullptr;
    if (t->type == kRawCanvas || t->type == kCanvasType) return Canvas_At(t->payload);
  }
  return nullptr;
}

int Canvas_Blit(const tCanvas* c, int x1, int y1, int x2, int y2) {
  GFX_Context src, screen;
  // Uses Canvas_Describe, so a canvas that was never drawn to is not allocated here but reported
  // as 0.
  if (!c || IsDisplay(c) || !Canvas_Describe(c, &src)) return 0;
  if (!LcdState.buf1 || !GFX_InitScreenContext(&screen)) return 0;
  // Into the buffers the draw mode writes; where it paints the background the area takes it.
  GFX_ScreenTarget targets[2];
  int n = GFX_ScreenTargets(targets), copied = 0;
  for (int i = 0; i < n; ++i) {
    screen.pixels = targets[i].pixels;
    // Filling with the background does not count as copied, so the result is 0 when each target
    // takes the background.
    if (targets[i].useBackground) GFX_FillRect(&screen, x1, y1, x2, y2, LcdState.bg);
    else copied |= GFX_CopyContext(&src, &screen, x1, y1, x2, y2);
  }
  return copied;
}

// Sets the record up on first use, or again after its memory was overwritten and the magic is
// gone.
tCanvas* Canvas_Display() {
  auto* c = static_cast<tCanvas*>(ScriptSpace_At(DisplayRecordAddress()));
  if (c && c->magic != CANVAS_MAGIC) Canvas_Init(c, 1);
  return c;
}

uint32_t Canvas_DisplayAddress() {
  // Called for its side effect: the record must be valid before its address is handed out.
  Canvas_Display();
  return DisplayRecordAddress();
}

// Unlike Canvas_Display it starts the record afresh even when its magic is intact.
void Canvas_ResetDisplay() {
  if (auto* c = static_cast<tCanvas*>(ScriptSpace_At(DisplayRecordAddress()))) Canvas_Init(c, 1);
}

// Mode 1 writes a pixel, any other mode reads one and pushes it. Returns 0 on success, otherwise
// an error number.
int Canvas_PixelMember(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t) {
  if (!m || !(m->type & STF_DIM2)) {
    ScriptRaiseError(ctx, 129);
    return 129;
  }
  int32_t y = 0, x = 0;
  // The compiled access pushes its indices last to first: x is on top, then y.
  if (!ScriptStack_PopInt(ctx, &x) || !ScriptStack_PopInt(ctx, &y)) return 49;
  int32_t value = 0;
  // The value to write lies below both indices. All operands are popped before any range check, so
  // an access outside the canvas still leaves the stack balanced.
  if (mode == 1 && !ScriptStack_PopInt(ctx, &value)) return 49;
  tCanvas* c = Canvas_At(address);
  GFX_Context gcs[2];
  int n = Targets(ctx, c, gcs);
  // The test of n has to stand first, as c may be null when there are no targets. Outside the
  // canvas a write does nothing and a read gives 0.
  if (n < 1 || x < 0 || y < 0 || x >= c->width || y >= c->height || x >= gcs[0].width || y >= gcs[0].height) n = 0;
  // Depths below 8 bits have no whole byte per pixel and are treated like an access outside.
  int bytes = n ? (gcs[0].bitsPerPixel == 8 ? 1 : gcs[0].bitsPerPixel == 16 ? 2 : gcs[0].bitsPerPixel > 8 ? 4 : 0) : 0;
  if (!bytes) n = 0;
  size_t offset = size_t(y) * size_t(gcs[0].rowBytes) + size_t(x) * size_t(bytes);
  if (mode == 1) {
    for (int i = 0; i < n; ++i) {
      uint8_t* at = gcs[i].pixels + offset;
      // The screen code is told of each context written to, the display canvas being drawn
      // directly into the frame buffers.
      GFX_NoteScreenWrite(&gcs[i]);
      if (bytes == 1) *at = uint8_t(value);
      else if (bytes == 2) { uint16_t w = uint16_t(value); std::memcpy(at, &w, 2); }
      else std::memcpy(at, &value, 4);
    }
    return 0;
  }
  // Reading uses the first context only, even when two buffers were written.
  uint8_t* at = n ? gcs[0].pixels + offset : nullptr;
  int32_t read = 0;
  if (at && bytes == 1) read = *at;
  else if (at && bytes == 2) { uint16_t w; std::memcpy(&w, at, 2); read = w; }
  else if (at) std::memcpy(&read, at, 4);
  return ScriptStack_PushInt(ctx, read) ? 48 : 0;
}

namespace {

// The five int arguments of rect, vscroll and hscroll, popped first to last.
int RectLike(ScriptContext* ctx, uint32_t address, void (*op)(GFX_Context*, int, int, int, int, int)) {
  // The arguments are removed before the canvas is looked up, so an invalid canvas is passed over
  // quietly with the stack in order.
  int32_t a[5];
  if (!PopInts(ctx, a, 5)) return 49;
  tCanvas* c = Canvas_At(address);
  GFX_Context gcs[2];
  int n = Targets(ctx, c, gcs);
  for (int i = 0; i < n; ++i) op(&gcs[i], a[0], a[1], a[2], a[3], a[4]);
  return 0;
}

// Brings the fill into the common signature and converts the colour; the scroll operations get
// their fifth number unchanged.
void FillOp(GFX_Context* gc, int x1, int y1, int x2, int y2, int colour) {
  GFX_FillRect(gc, x1, y1, x2, y2, ScriptColour(colour));
}

// The source image of drawImage: an icon or bitmap by name, or raw image bytes.
bool ImageSource(const ScriptValue* v, GFX_Context* src) {
  if (!v) return false;
  if (ScriptBaseType(v->type) == ST_STRING && !(v->type & STF_ARRAY)) {
    const char* name = ScriptVal_Text(v);
    if (!name || !*name) return false;
    const IconHeader* h = nullptr;
    const uint8_t* pixels = nullptr;
    bool cached = false;
    // A stored icon wins over a bitmap file of the same name; the file is tried only when no icon
    // is found.
    if (FindIconByName(name)) {
      h = &STOR_CurrentIconHeader();
      int32_t size = 0;
      pixels = STOR_IconPixels(h, &size);
      // An icon whose stored data is shorter than its header demands is refused, as the copy would
      // read past its end.
      if (pixels && size < GetIconDataSize(h)) pixels = nullptr;
    } else {
      h = LoadBitmapFromFile(name, &pixels);
      cached = true;
    }
    if (!h || !pixels || h->width <= 0 || h->height <= 0) return false;
    int w = h->width, bpp = GetIconBitsPerPixel(h->type), line = w;
    // Rows of packed pixels end on whole bytes, so 10 pixels at one bit take a row of 16, and 5
    // pixels at four bits a row of 6.
    if (h->type == ICON_1BPP) line = (w + 7) / 8 * 8;
    else if (h->type == ICON_4BPP) line = (w + 1) / 2 * 2;
    else if (bpp != 8 && bpp != 16) return false;
    if (!GFX_InitContext(src, w, h->height, line, bpp, const_cast<uint8_t*>(pixels))) return false;
    if (h->type == ICON_1BPP) {
      src->colorTable[0] = 0xFFFF;   // set bits are the picture's dark foreground
      src->colorTable[1] = 0x0000;
    } else if (h->type == ICON_4BPP) {
      std::memcpy(src->colorTable, GFX_DefaultColourTable(4), 16 * sizeof(uint16_t));
    } else if (h->type == ICON_8BPP_PALETTE && cached && (h->data & 0xFFFFFF) >= 1024) {
      // A bitmap file's palette lies in front of its rows in the cache.
      const uint8_t* pal = pixels - 1024;
      // The entries hold blue, green, red and a fourth byte. Red 255, green 128, blue 0 becomes 31
      // << 11 | 32 << 5 | 0 = 0xFC00.
      for (int i = 0; i < 256; ++i)
        src->colorTable[i] = uint16_t((pal[4 * i + 2] >> 3) << 11 | (pal[4 * i + 1] >> 2) << 5 | (pal[4 * i] >> 3));
    } else if (bpp == 8) {
      std::memcpy(src->colorTable, GFX_Expand332, sizeof GFX_Expand332);
    }
    return true;
  }
  if (v->type == (STF_DIM1 | ST_BYTE) && v->payload) {
    const auto* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(v->payload, sizeof(tArrayHeader)));
    if (!h) return false;
    int64_t count = int64_t(h->size[0] > 0 ? h->size[0] : 0);
    uint32_t data = h->data ? h->data : v->payload + uint32_t(sizeof(tArrayHeader));
    // Bytes stored behind the header must fit the heap block; a separate data address is covered
    // by the span check that follows.
    if (count <= 0 || (!h->data && ScriptHeap_Capacity(v->payload) - int64_t(sizeof(tArrayHeader)) < count))
      return false;
    const auto* bytes = static_cast<const uint8_t*>(ScriptSpace_Span(data, uint32_t(count)));
    // The length check has to run first, because setting up the context relies on the image's own
    // header.
    return bytes && GFX_ImageFits(bytes, uint32_t(count)) && GFX_InitImageContext(src, bytes);
  }
  return false;
}

}  // namespace

int Canvas_RectMethod(ScriptContext* ctx, const ScriptTypeMember*, int, uint32_t address, uint32_t) {
  return RectLike(ctx, address, FillOp);
}

int Canvas_VScrollMethod(ScriptContext* ctx, const ScriptTypeMember*, int, uint32_t address, uint32_t) {
  return RectLike(ctx, address, GFX_ScrollVert);
}

int Canvas_HScrollMethod(ScriptContext* ctx, const ScriptTypeMember*, int, uint32_t address, uint32_t) {
  return RectLike(ctx, address, GFX_ScrollHorz);
}

// Arguments are only looked at while drawing and dropped together at the end. They are the image,
// an optional palette, then a destination or a source and a destination rectangle.
int Canvas_DrawImageMethod(ScriptContext* ctx, const ScriptTypeMember*, int, uint32_t address, uint32_t) {
  int n = ScriptMethodArgCount;
  if (n < 1 || !ScriptStack_Top(ctx, n - 1)) return 3;
  GFX_Context src;
  // The context was zeroed first, so a failed source has width 0 and nothing is drawn.
  std::memset(&src, 0, sizeof src);
  bool haveSource = ImageSource(Arg(ctx, 0), &src);
  uint16_t palette[256];
  std::memcpy(palette, haveSource ? src.colorTable : GFX_Expand332, sizeof palette);
  int d = 0;
  if (n > 1) {
    const ScriptValue* p = Arg(ctx, 1);
    if (p && (p->type == (STF_DIM1 | ST_COLOR) || p->type == (STF_DIM1 | ST_INT)) && p->payload) {
      // A palette moves all following arguments by one place, which d accounts for.
      d = 1;
      if (const auto* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(p->payload, sizeof(tArrayHeader)))) {
        // At most 256 entries are taken; with a shorter array the remaining colours stay those of
        // the image.
        int32_t count = h->size[0] > 256 ? 256 : h->size[0];
        for (int32_t i = 0; i < count; ++i) palette[i] = uint16_t(ScriptArray_ElementAsInt(p->payload, i, 0, 0));
      }
    }
  }
  int sx = 0, sy = 0, sw = src.width, sh = src.height, dx, dy, dw, dh;
  // Fewer than eight numbers describe only the destination: with 10 and 20 alone the whole image
  // is drawn there in its own size.
  if (n < d + 9) {
    dx = ArgInt(ctx, d + 1, n, 0);
    dy = ArgInt(ctx, d + 2, n, 0);
    dw = ArgInt(ctx, d + 3, n, src.width);
    dh = ArgInt(ctx, d + 4, n, src.height);
  } else {
    sx = ArgInt(ctx, d + 1, n, 0);
    sy = ArgInt(ctx, d + 2, n, 0);
    sw = ArgInt(ctx, d + 3, n, 0);
    sh = ArgInt(ctx, d + 4, n, 0);
    dx = ArgInt(ctx, d + 5, n, 0);
    dy = ArgInt(ctx, d + 6, n, 0);
    dw = ArgInt(ctx, d + 7, n, 0);
    dh = ArgInt(ctx, d + 8, n, 0);
    // The source rectangle never reaches outside the image.
    if (sx < 0) { sw += sx; sx = 0; }
    // A start of -5 with height 20 becomes start 0 with height 15. The destination is not reduced,
    // so the remaining part is stretched over all of it.
    if (sy < 0) { sh += sy; sy = 0; }
    // Added in 64 bits, since two large script numbers would overflow 32. A start beyond the image
    // gives a width of 0 or less, which the next test rejects.
    if (int64_t(sx) + sw > src.width) sw = src.width - sx;
    if (int64_t(sy) + sh > src.height) sh = src.height - sy;
  }
  if (haveSource && src.width > 0 && sw > 0 && sh > 0 && dw > 0 && dh > 0) {
    GFX_Context gcs[2];
    int targets = Targets(ctx, Canvas_At(address), gcs);
    for (int i = 0; i < targets; ++i)
      GFX_StretchCopy(&src, &gcs[i], palette, sx, sy, sx + sw - 1, sy + sh - 1, dx, dy, dx + dw - 1, dy + dh - 1);
  }
  // Reached whether or not anything was drawn, so a missing image leaves the stack as a successful
  // call would.
  ScriptStack_DropN(ctx, n);
  return 0;
}
