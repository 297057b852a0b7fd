// serial_port_list.h — the PC's serial ports for the settings dialogs' port lists.
// Ports are found in /sys/class/tty (devices with hardware behind them; unpopulated legacy UARTs are
// left out), described by the bus's product name or else the udev model, the driver or the
// /dev/serial/by-id name, and named by their device path ("/dev/ttyUSB0" where a Windows PC says
// "COM3"). Symbolic links to character devices in the folder named by the environment variable
// VISTREL_SERIAL_LINKS (for example pty pairs made by socat) count as ports as well, named by the link.
// The table keeps 20 ports of 84-byte names and descriptions.
#pragma once
#include <cstdint>

constexpr int UTL_MAX_COM_PORTS = 20, UTL_COM_PORT_TEXT = 84;

// Index 0 refreshes the table; call with index 0 and go on until the result is 0. The text is the
// port name and, when there is a description, " (" description ")".
int UTL_GetComPortText(int* index, char* buffer, int size);
// The number of ports stored (names and descriptions are maximum x entrySize bytes each), or a
// negative code: -5 when the tty class folder cannot be read.
int UTL_EnumComPorts(int maximum, int entrySize, char* names, char* descriptions);
int UTL_Utf16ToUtf8(const uint16_t* text, char* output, int size);   // bytes written, no terminator

// Where the ports are looked for; null keeps the system's folder (tests point them at a made-up tree).
void UTL_SetComPortRoots(const char* sysClassTty, const char* udevData, const char* serialById,
                         const char* linkFolder);
