// lcd_sim.h — the LCD emulator's side of the frame buffer: its size and per-frame state.
// Until its own work lands this module offers the least working form of its services.
#pragma once

void LcdSim_Init();      // takes the LCD driver's size, clears the frame-ready and palette flags
int  LcdSim_Present();   // 1 once initialised
void LcdSim_SetFrameReady();       // the LCD driver handed over a finished frame
void LcdSim_SetPaletteChanged();   // a new palette was loaded; counts as a new frame too
int  LcdSim_TakeFrameReady();      // 1 when a frame is waiting; clears the flag
