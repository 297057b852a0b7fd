// line_scaling.h — a display line moved to a display of another size: position, size and text zoom
// scale by the ratio of the new to the designed size (zoom kept within 1..255 sixteenths).
#pragma once

#include "terminal/core/app_data.h"

// Character cell of a display-line font number: 0 x 0 (result 0) for fonts without one here.
int GetLineFontCell(int font, int* width, int* height);
// The built-in font 1..9 and integer zoom factors that fill a w x h cell best; 0 when none fits.
int FindBestFont(int w, int h, int* font, int* zoomX, int* zoomY);
// Adapts a display line designed for dw x dh to a screen of sw x sh (the page shown, or a page the
// editor adapts): position, size, zoom and (plain text) the font. 1 when it changed a display line.
int ScaleDisplayLine(EEP_Command* line, int dw, int dh, int sw, int sh);
