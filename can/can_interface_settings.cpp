#include "can/can_interface_settings.h"

#include <cstdio>
#include <cstring>

#include "platform/ini_file.h"

CanInterfaceSettings CanIntfSettings;

namespace {
const char* const kSection = "CanInterface";

void CopyText(char* dest, int size, int maxChars, const std::string& text) {
  int n = int(text.size());
  if (n > maxChars) n = maxChars;
  if (n > size - 1) n = size - 1;
  std::memcpy(dest, text.data(), size_t(n));
  dest[n] = 0;
}
}  // namespace

void ReadCanInterfaceSection(const IniFile& ini, CanInterfaceSettings& s) {
  s.debugFlags = ini.ReadInteger(kSection, "DebugFlags", 0);
  s.interfaceType = ini.ReadInteger(kSection, "CanInterfaceType", 0);
  s.dongleBaseAddr = ini.ReadInteger(kSection, "CanDongleBaseAddr", 888);
  s.ntcanNetNumber = ini.ReadInteger(kSection, "NTCanNetNumber", 0);
  s.ntcanStartPcc = ini.ReadInteger(kSection, "NTCanStartPCC", 0);
  s.ntcanStopPcc = ini.ReadInteger(kSection, "NTCanStopPCC", 0);
  s.pcanIoPort = ini.ReadInteger(kSection, "PCAN_IOaddress", 888);
  s.pcanInterrupt = uint16_t(ini.ReadInteger(kSection, "PCAN_Interrupt", 7));
  CopyText(s.pcanNetNames, CANINTF_TEXT_SIZE, 254, ini.ReadString(kSection, "PCAN_NetName", "OrvNet"));
  CopyText(s.vectorChannelName, CANINTF_TEXT_SIZE, 254,
           ini.ReadString(kSection, "VectorChannelName", "Virtual Channel 1"));
  s.vectorAccessMask = ini.ReadInteger(kSection, "VectorAccessMask", 1);
  s.cvudpFlags = ini.ReadInteger(kSection, "CvUDP_flags", s.cvudpFlags);
  CopyText(s.remoteIp, CANINTF_IP_SIZE, 39, ini.ReadString(kSection, "CvUDP_RemoteIP", s.remoteIp));
  CopyText(s.localIp, CANINTF_IP_SIZE, 39, ini.ReadString(kSection, "CvUDP_LocalIP", s.localIp));
  s.remoteServerPort = uint16_t(ini.ReadInteger(kSection, "CvUDP_remote_server_port", 55556));
  s.localServerPort = uint16_t(ini.ReadInteger(kSection, "CvUDP_local_server_port", 55556));
  CopyText(s.cvudpAllowedPeers, CANINTF_PEERS_SIZE, CANINTF_PEERS_SIZE - 1,
           ini.ReadString(kSection, "CvUDP_AllowedPeers", s.cvudpAllowedPeers));
  s.cvudpGatewayForwarding = ini.ReadInteger(kSection, "CvUDP_GatewayForwarding", 0) ? 1 : 0;
  CopyText(s.adapterFolder, CANINTF_TEXT_SIZE, 254, ini.ReadString(kSection, "AdapterFolder", ""));
}

void WriteCanInterfaceSection(IniFile& ini, const CanInterfaceSettings& s) {
  ini.WriteInteger(kSection, "DebugFlags", s.debugFlags);
  ini.WriteInteger(kSection, "CanInterfaceType", s.interfaceType);
  ini.WriteInteger(kSection, "CanDongleBaseAddr", s.dongleBaseAddr);
  ini.WriteInteger(kSection, "NTCanNetNumber", s.ntcanNetNumber);
  ini.WriteInteger(kSection, "NTCanStartPCC", s.ntcanStartPcc);
  ini.WriteInteger(kSection, "NTCanStopPCC", s.ntcanStopPcc);
  ini.WriteInteger(kSection, "PCAN_IOaddress", s.pcanIoPort);
  ini.WriteInteger(kSection, "PCAN_Interrupt", s.pcanInterrupt);
  ini.WriteString(kSection, "PCAN_NetName", s.pcanNetNames);
  ini.WriteString(kSection, "VectorChannelName", s.vectorChannelName);
  ini.WriteInteger(kSection, "VectorAccessMask", s.vectorAccessMask);
  ini.WriteInteger(kSection, "CvUDP_flags", s.cvudpFlags);
  ini.WriteString(kSection, "CvUDP_RemoteIP", s.remoteIp);
  ini.WriteString(kSection, "CvUDP_LocalIP", s.localIp);
  ini.WriteInteger(kSection, "CvUDP_remote_server_port", s.remoteServerPort);
  ini.WriteInteger(kSection, "CvUDP_local_server_port", s.localServerPort);
  ini.WriteString(kSection, "CvUDP_AllowedPeers", s.cvudpAllowedPeers);
  ini.WriteInteger(kSection, "CvUDP_GatewayForwarding", s.cvudpGatewayForwarding);
  ini.WriteString(kSection, "AdapterFolder", s.adapterFolder);
}

int LoadCanInterfaceSettings(const std::string& iniPath) {
  IniFile ini;
  int ok = ini.Load(iniPath) ? 1 : 0;
  ReadCanInterfaceSection(ini, CanIntfSettings);
  return ok;
}

int SaveCanInterfaceSettings(const std::string& iniPath) {
  IniFile ini;
  ini.Load(iniPath);
  WriteCanInterfaceSection(ini, CanIntfSettings);
  return ini.Save(iniPath) ? 1 : 0;
}

int ParseIntText(const char* text) {
  if (!text) return 0;
  const char* p = text;
  bool hex = false;
  if (*p == '$') {
    hex = true;
    ++p;
  } else if (p[0] == '0' && p[1] == 'x') {
    hex = true;
    p += 2;
  }
  uint32_t value = 0;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (hex && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (hex && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else break;
    value = value * (hex ? 16u : 10u) + uint32_t(digit);
  }
  return int(value);
}

void FormatHexDollar(uint32_t value, int digits, char* buffer) {
  static const char hexDigits[] = "0123456789ABCDEF";
  if (digits < 0) digits = 0;
  if (digits > 8) digits = 8;
  buffer[0] = '$';
  for (int i = 0; i < digits; ++i) buffer[1 + i] = hexDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
  buffer[1 + digits] = 0;
}
