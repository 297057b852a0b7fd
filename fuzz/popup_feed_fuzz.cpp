// The payload of CAN frames addressed to the popup: any bytes, fed in frames of up to 8 bytes, then
// the popup drawn.
#include <cstddef>
#include <cstdint>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
  }
  MessageBox_Reset();
  for (size_t at = 0; at < size; at += 8) PopupFeed(data + at, int(size - at < 8 ? size - at : 8));
  if (PopupShown()) DrawPopup();
  ExpireTimedBoxes();
  return 0;
}
