// keyboard.h — the terminal's keyboard driver: key matrix scan, repeat and the key FIFO.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
extern uint16_t KBD_SecondsCountdown;   // counted down once per second by the 10 ms tick
void KBD_Init();
void KBD_ScanMatrix();
int  KBD_KeyAvailable();
int  KBD_GetKey();                      // the next key, 0 when none waits
int  KBD_PutKey(int key);
