// gfx_copy.h — copies of one drawing context into another: unscaled with format conversion, and
// scaled with a colour table and the source's key colour. Both read only inside their source
// bitmap and write only inside the destination's clip rectangle.
#pragma once
#include <cstdint>

#include "terminal/display/gfx_context.h"

// Copies the source from its pixel (0, 0) into the destination rectangle; 1 when copied.
int GFX_CopyContext(const GFX_Context* src, GFX_Context* dst, int x1, int y1, int x2, int y2);
// Scales the source rectangle onto the destination rectangle (negative second corners: to the
// context's far edge). colourTable null: the source's own table.
int GFX_StretchCopy(const GFX_Context* src, GFX_Context* dst, const uint16_t* colourTable, int sx1, int sy1,
                    int sx2, int sy2, int dx1, int dy1, int dx2, int dy2);
