/*
 * Builds the list of serial ports shown for selection and offers a switch to a port whose
 * description marks a recognised device. BuildSerialPortList turns port texts into entries, finds
 * the selected one and notes the recognised one; SerialPortOfferQuestion words the question from
 * that list, and OfferRecognisedSerialPort asks it and changes settings and port. The entries and
 * devices vectors run in parallel, so one index serves both.
 */
#include "shell/serial_port_choice.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/serial_port_list.h"

namespace {

// A copy of the list built last, handed out by LastSerialPortList; each build replaces it.
SerialPortList Last;

// The device path wins over the number; "COM" and the number serve only when no path is stored.
std::string CurrentPortText(int selectedNr, const std::string& device) {
  if (selectedNr <= 0) return "none";
  if (!device.empty()) return device;
  return "COM" + std::to_string(selectedNr);
}

// The device description in parentheses after the name, "" when there is none.
std::string DescriptionOf(const std::string& text) {
  size_t open = text.find(" (");
  if (open == std::string::npos) return "";
  size_t start = text.find_first_not_of(' ', open);
  if (start == std::string::npos || text[start] != '(') return "";
  size_t close = text.find(')', start);
  if (close == std::string::npos) return "";
  std::string d = text.substr(start + 1, close - start - 1);
  // An empty description or one above 79 characters counts as none.
  return d.size() >= 1 && d.size() <= 79 ? d : "";
}

std::string NameOf(const std::string& text) {
  size_t open = text.find(" (");
  return open == std::string::npos ? text : text.substr(0, open);
}

}  // namespace

// On failure neither the cursor nor the number is touched. "com12x" gives 12 and leaves the cursor
// at "x".
int ParseComPortName(const char** cursor, int* number) {
  const char* p = *cursor;
  if (strncasecmp(p, "COM", 3) != 0 || !isdigit(static_cast<unsigned char>(p[3]))) return 0;
  p += 3;
  // Digits are taken only while n is below 100000, so the result is at most 999999 and fits an
  // int; further digits stay unread.
  long n = 0;
  while (isdigit(static_cast<unsigned char>(*p)) && n < 100000) n = n * 10 + (*p++ - '0');
  *number = int(n);
  *cursor = p;
  return 1;
}

bool IsSerialDevicePath(const std::string& path) {
  // stat follows links, so a link to a character device passes as well; a relative path is refused
  // before the file system is asked.
  struct stat st {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

SerialPortList BuildSerialPortList(const std::vector<std::string>& portTexts, int selectedNr,
                                   const std::string& selectedDevice) {
  SerialPortList list;
  bool matched = false;
  for (size_t i = 0; i < portTexts.size(); i++) {
    const std::string text = portTexts[i].substr(0, 80);
    if (i == 0) {
      // The "none" entry takes index 0, so the port with number n stands at index n.
      list.entries.push_back(SERIAL_PORT_NONE);
      list.devices.push_back("");
      if (selectedNr <= 0) list.selected = 0;
    }
    std::string name = NameOf(text);
    int number = int(i) + 1;
    list.entries.push_back(text);
    list.devices.push_back(name);
    // A stored path is compared by name and the number is then ignored, because numbers shift when
    // ports come and go. The first match wins.
    if (selectedNr > 0 && !matched &&
        (selectedDevice.empty() ? number == selectedNr : name == selectedDevice)) {
      list.selected = int(list.entries.size()) - 1;
      matched = true;
    }
    // There is no early exit here, so of several recognised ports the last one is kept.
    std::string description = DescriptionOf(text);
    if (strncasecmp(description.c_str(), "Lumora", 6) == 0) {
      list.recognised = text;
      list.recognisedDevice = name;
      list.recognisedNumber = number;
    }
  }
  // The selected port is not present. It is appended so that the selection stays visible, and
  // devices receives the plain path without the *INVALID* mark.
  if (selectedNr > 0 && !matched) {
    char text[300];
    if (selectedDevice.empty()) snprintf(text, sizeof text, "COM%d *INVALID*", selectedNr);
    else if (IsSerialDevicePath(selectedDevice)) snprintf(text, sizeof text, "%s", selectedDevice.c_str());   // typed
    else snprintf(text, sizeof text, "%s *INVALID*", selectedDevice.c_str());
    list.entries.push_back(text);
    list.devices.push_back(selectedDevice);
    list.selected = int(list.entries.size()) - 1;
  }
  Last = list;
  return list;
}

std::vector<std::string> CurrentSerialPortTexts() {
  std::vector<std::string> texts;
  char buffer[UTL_COM_PORT_TEXT + 4];
  // Holds the position of the enumeration between calls; a result of 0 or less ends it.
  int index = 0;
  while (UTL_GetComPortText(&index, buffer, sizeof buffer) > 0) texts.push_back(buffer);
  return texts;
}

std::string SerialPortOfferQuestion(const SerialPortList& list, int selectedNr,
                                    const std::string& selectedDevice, int languageCode) {
  if (list.recognised.empty()) return "";
  std::string current = CurrentPortText(selectedNr, selectedDevice);
  // The recognised text may carry a description after the name, so only the length of the current
  // name is compared. A match means the port is already selected and there is nothing to ask.
  if (strncasecmp(list.recognised.c_str(), current.c_str(), current.size()) == 0) return "";
  char text[1024];
  if (languageCode == 49)
    snprintf(text, sizeof text,
             "Die Schnittstelle \"%s\"\r\ndeutet auf ein von diesem Programm speziell unterstütztes Gerät hin.\r\n"
             "Momentan selektiert ist aber '%s' .\r\nWollen sie zum COM-Port mit dem erkannten Gerät umschalten ?\r\n",
             list.recognised.c_str(), current.c_str());
  else
    snprintf(text, sizeof text,
             "The interface port \"%s\"\r\nseems to be a device specifically supported by this program.\r\n"
             "But currently selected is '%s' .\r\nSwitch to the COM port with the recognized device now ?\r\n",
             list.recognised.c_str(), current.c_str());
  return text;
}

int OfferRecognisedSerialPort(const SerialPortList& list, int (*ask)(const char* question)) {
  std::string question =
      SerialPortOfferQuestion(list, ToolSettings.SerialIntfNr, ToolSettings.SerialDevice, LanguageCode);
  if (question.empty() || !ask) return 0;
  if (ask(question.c_str()) != 6 /* IDYES */) return 0;
  SerWin_Exit();
  if (list.recognisedNumber <= 0 || list.recognisedDevice.empty()) return 0;
  // Taken before the settings are overwritten, since the log line below names the old port.
  std::string old = CurrentPortText(ToolSettings.SerialIntfNr, ToolSettings.SerialDevice);
  ToolSettings.SerialIntfNr = list.recognisedNumber;
  ToolSettings.SerialDevice = list.recognisedDevice;
  ToolSettings.TransferMedium = 2;
  // The name is set before SerWin_Init and SER_Init so that they start with the new port.
  SER_SetPortName(list.recognisedDevice.c_str());
  SerWin_Init();
  // The settings already hold the new port at this point, so a return of 0 does not mean that they
  // are unchanged.
  if (!SER_Init(1, ToolSettings.SerialBaudrate, 0)) return 0;
  char line[400];
  snprintf(line, sizeof line, "Successfully switched from '%s' to '%s'", old.c_str(), list.recognisedDevice.c_str());
  AppendLogText(4, 1, -1, line);
  return 1;
}

const SerialPortList& LastSerialPortList() { return Last; }
