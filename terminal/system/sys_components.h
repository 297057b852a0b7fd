// sys_components.h — the display language's "sys." component handler (mode bit 0x40: assigned or
// executed as a command) and the settings it keeps: the icon bar's three settings and the shutdown
// count-down. An unknown name (and "menu", "off", "reset" when read) is a syntax error.
#pragma once
#include <cstdint>

extern int32_t SysIconBar[3];
extern int32_t SysShutdownCountdown;
int32_t CalcSys(int mode);
