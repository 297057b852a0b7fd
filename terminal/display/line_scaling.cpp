#include "terminal/display/line_scaling.h"

namespace {
int Scale(int v, int from, int to) { return static_cast<int>((static_cast<long long>(v) * to * 2 + from) / (2LL * from)); }
int ClampZoom(int v) { return v < 1 ? 1 : v > 255 ? 255 : v; }
}  // namespace

void ScaleDisplayLine(EEP_Command* line, int designedWidth, int designedHeight, int newWidth, int newHeight) {
  if (!line || line->type != LINE_DISPLAY || designedWidth <= 0 || designedHeight <= 0) return;
  EEP_DisplDef& d = line->u.displ;
  d.x = static_cast<int16_t>(Scale(d.x, designedWidth, newWidth));
  d.width = static_cast<int16_t>(Scale(d.width, designedWidth, newWidth));
  d.y = static_cast<int16_t>(Scale(d.y, designedHeight, newHeight));
  d.height = static_cast<int16_t>(Scale(d.height, designedHeight, newHeight));
  if (d.zoomX) d.zoomX = static_cast<uint8_t>(ClampZoom(Scale(d.zoomX, designedWidth, newWidth)));
  if (d.zoomY) d.zoomY = static_cast<uint8_t>(ClampZoom(Scale(d.zoomY, designedHeight, newHeight)));
}
