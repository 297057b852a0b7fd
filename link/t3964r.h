// t3964r.h — the 3964R link protocol on the serial port.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void T3964R_Init(int timeoutSetting);
void T3964R_10msTick();
