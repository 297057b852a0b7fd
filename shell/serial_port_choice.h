// serial_port_choice.h — the settings tab's list of the PC's serial ports and the start-up offer to
// switch to a port whose device names the terminal product line.
// Rules a caller must know:
// - A port is a device path; the settings keep the path (SerialDevice) and the list number
//   (SerialIntfNr, 1-based, 0 = none) beside it. A selected path that is not present any more stays
//   in the list, marked " *INVALID*".
// - BuildSerialPortList is the list logic without a window; gui/serial_port_combo puts it into a box.
#pragma once
#include <string>
#include <vector>

constexpr const char* SERIAL_PORT_NONE = "none / don't occupy";

// "COM" (any case) and a decimal number at the cursor: the number, cursor advanced, 1; else 0.
int ParseComPortName(const char** cursor, int* number);

struct SerialPortList {
  std::vector<std::string> entries;   // the texts shown
  std::vector<std::string> devices;   // the device path of each entry ("" for "none")
  int selected = -1;
  std::string recognised;             // the whole entry of the last port of the product line
  std::string recognisedDevice;
  int recognisedNumber = 0;
};

// A path the user typed for a port no list shows (a pty, a /dev/serial/by-id link): an absolute path
// to a character device, links followed.
bool IsSerialDevicePath(const std::string& path);
// portTexts: "name" or "name (description)" as the port list gives them. A selected device that is
// not listed but is a serial device path (typed) is listed as it is.
SerialPortList BuildSerialPortList(const std::vector<std::string>& portTexts, int selectedNr,
                                   const std::string& selectedDevice);
// The PC's ports right now.
std::vector<std::string> CurrentSerialPortTexts();

// The question of the start-up offer, or "" when there is nothing to ask.
std::string SerialPortOfferQuestion(const SerialPortList& list, int selectedNr,
                                    const std::string& selectedDevice, int languageCode);
// The start-up offer: asks (through `ask`, returning the message-box answer) and on Yes switches
// the settings and the terminal's serial port 1 to the recognised port. Returns 1 when switched.
int OfferRecognisedSerialPort(const SerialPortList& list, int (*ask)(const char* question));
const SerialPortList& LastSerialPortList();
