// canvas.h — script-owned off-screen pictures (script type tCanvas, 37): 16-bit pixels in a
// two-dimensional script array, drawn into through a drawing context of the graphics library, shown
// by "\canvas(" lines, diagrams and the icon commands; and the display canvas, which wraps the frame
// buffer and is handed to the script's page-update handler.
// Rules a caller must know:
// - A canvas record lives in script memory. It holds no host pointer: the drawing context is derived
//   from the record and its pixel array on every use (Canvas_Prepare / Canvas_Describe), so a script
//   that replaces `data` never leaves a context on released or too small memory.
// - A pixel array is usable only when its block holds height x (width rounded up to 4) 16-bit pixels;
//   anything smaller leaves the canvas not ready.
#pragma once
#include <cstdint>

#include "terminal/display/gfx_context.h"
#include "terminal/script/script_value.h"

struct ScriptContext;
struct ScriptTypeMember;

constexpr uint32_t CANVAS_MAGIC = 0x12B9B0A1u;
constexpr int32_t CANVAS_OWNER_DISPLAY = -99995;

struct tCanvas {
  int32_t width, height;
  uint32_t frameBufferLink;   // non-zero for the display canvas
  ScriptValue data;           // the pixel array
  tArrayHeader header;        // array header of the display canvas
  uint8_t reserved0[4];
  uint8_t font_nr;
  uint8_t reserved1;
  uint16_t fg_color, bg_color;
  uint16_t reserved2;
  int32_t modified;
  uint32_t magic;
  int32_t owner;
};
static_assert(sizeof(tCanvas) == 108, "canvas record layout");

void Canvas_Init(tCanvas* canvas, int frameBufferLink);
void Canvas_Release(tCanvas* canvas);
// Create (1) and destroy (2) handler of the script type; the instance is a script-space offset.
int Canvas_TypeHandler(int mode, int32_t owner, uint32_t instance);
void Canvas_SetSize(tCanvas* canvas, int width, int height);
// Makes the canvas ready to draw (allocating or replacing its pixel array) and sets up `gc` over its
// pixels; the pixel address, or null when the canvas cannot be used. Allocation failures are raised
// in the script context when one is given.
uint8_t* Canvas_Prepare(ScriptContext* ctx, tCanvas* canvas, GFX_Context* gc);
// The same without allocating: null when the canvas has no usable pixels yet.
uint8_t* Canvas_Describe(const tCanvas* canvas, GFX_Context* gc);
tCanvas* Canvas_FindByName(const char* name);
// Copies the canvas onto the screen at (x1,y1)..(x2,y2); 0 when it cannot be shown.
int Canvas_Blit(const tCanvas* canvas, int x1, int y1, int x2, int y2);
tCanvas* Canvas_FromValue(const ScriptValue* value, uint32_t type);
// The record at a script-space offset when it is a valid canvas, else null.
tCanvas* Canvas_At(uint32_t address);

// The display canvas (initialised at every page reset) and its script-space offset.
tCanvas* Canvas_Display();
uint32_t Canvas_DisplayAddress();
void Canvas_ResetDisplay();

// Member accessors of the script type.
int Canvas_PixelMember(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t type);
int Canvas_RectMethod(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t type);
int Canvas_VScrollMethod(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t type);
int Canvas_HScrollMethod(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t type);
int Canvas_DrawImageMethod(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t address, uint32_t type);
