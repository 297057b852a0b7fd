/*
 * Bus setup does nothing, serial attachment only checks the bus number, and clearing resets a
 * frame.
 */
#include "can/terminal_can_driver.h"
#include <cstring>
#include "can/can_frame.h"

void CanDrv_InitBus(int, int, int, int, int) {}
int CanDrv_AttachSerialLink(int bus, int, void*) { return bus >= 0 && bus <= 3 ? 1 : 0; }
void CanDrv_ClearFrame(CanFrame* f) {
  if (!f) return;
  std::memset(f, 0, sizeof *f);
  f->length = 8;
}
