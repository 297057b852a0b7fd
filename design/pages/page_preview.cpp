// page_preview.cpp — lending the terminal's frame buffer to a dialog's drawing.
#include "design/pages/page_preview.h"

#include <cstring>

#include "design/pages/page_editor.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_sim.h"

void TPagePreview::Begin() {
  if (preview_.empty()) preview_.assign(LCD_FRAMEBUFFER_SIZE, 0);
  // The terminal's picture must be saved before the preview is copied over it, or End would have
  // nothing to put back.
  SaveFrameBuffers(saved_);
  std::memcpy(const_cast<uint8_t*>(LCD_FrameBuffer(0)), preview_.data(), LCD_FRAMEBUFFER_SIZE);
  LCD_MarkAllWritten();
}

void TPagePreview::End() {
  // The drawing is taken out first, since restoring overwrites the buffer it was made in.
  if (!preview_.empty()) std::memcpy(preview_.data(), LCD_FrameBuffer(0), LCD_FRAMEBUFFER_SIZE);
  RestoreFrameBuffers(saved_);
  // clear alone would keep the memory allocated between drawings.
  saved_.clear();
  saved_.shrink_to_fit();
}

int TPagePreview::PaintTo(int width, int height, std::vector<uint32_t>* picture) const {
  picture->assign(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0), 0);
  // Before the first Begin the picture stays all zero.
  if (preview_.empty() || width <= 0 || height <= 0) return 1;
  LcdSim_Bitmap bmp;
  LcdSim_FrameBufferToBitmap(preview_.data(), &bmp);
  if (bmp.width <= 0 || bmp.height <= 0) return 1;
  for (int y = 0; y < height; ++y) {
    // Nearest row: 64 LCD rows on a height of 128 map y = 127 to row 63.
    int sy = static_cast<int>(static_cast<int64_t>(y) * bmp.height / height);
    for (int x = 0; x < width; ++x)
      (*picture)[static_cast<size_t>(y) * width + x] =
          bmp.pixels[static_cast<size_t>(sy) * bmp.width + static_cast<int64_t>(x) * bmp.width / width];
  }
  return 1;
}
