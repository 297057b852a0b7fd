// line_scaling.h — a display line moved to a display of another size: position, size and text zoom
// scale by the ratio of the new to the designed size (zoom kept within 1..255 sixteenths).
#pragma once

#include "terminal/core/app_data.h"

void ScaleDisplayLine(EEP_Command* line, int designedWidth, int designedHeight, int newWidth, int newHeight);
