// page_preview.h — a picture of what the terminal would draw, for dialogs: the terminal's frame
// buffers are lent for one drawing between Begin and End and then put back unchanged; the drawing
// stays in the preview's own buffer, so later drawings add to it unless the caller clears the screen.
// GUI thread only; the terminal must not run its display update between Begin and End.
#pragma once
#include <cstdint>
#include <vector>

class TPagePreview {
public:
  TPagePreview() = default;
  TPagePreview(const TPagePreview&) = delete;
  TPagePreview& operator=(const TPagePreview&) = delete;

  void Begin();
  void End();
  // Converts the preview into a width x height picture (stretched, nearest pixel). Returns 1.
  int PaintTo(int width, int height, std::vector<uint32_t>* picture) const;

private:
  std::vector<uint8_t> saved_;     // both terminal frame buffers while a drawing runs
  std::vector<uint8_t> preview_;   // the preview's picture, kept between drawings
};
