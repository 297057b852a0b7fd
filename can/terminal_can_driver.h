// terminal_can_driver.h — the simulated terminal's CAN driver interface over the CAN layer.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
struct CanFrame;
void CanDrv_InitBus(int bus, int kbitPerSec, int sjw, int dataKbitPerSec, int samplePoint);  // bus 0..3
int  CanDrv_AttachSerialLink(int bus, int attach, void* serialPortRecord);                   // 1, 0 bad bus
void CanDrv_ClearFrame(CanFrame* frame);   // id 0, length 8, no flags
