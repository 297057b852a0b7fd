/*
 * Maps one settings record to the keys of one ini section and back. Reading and writing both go
 * through the list that CanInterfaceKeys binds to a record, so a key's name and limits stand in
 * one place. Loading parses the file, fills the global record and logs what was not taken, while
 * saving writes the section into the file's present content. The two text helpers at the end
 * convert numbers and do not touch the record.
 */
#include "can/can_interface_settings.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/ini_file.h"
#include "terminal/core/log_call.h"

CanInterfaceSettings CanIntfSettings;

namespace {
const char* const kSection = "CanInterface";
}  // namespace

// The list is bound to the fields of `s`, so use it only while that record exists. The text limits
// stay below the field sizes to leave room for the terminator: 254 in 256 bytes, 39 in 44, and 255
// in 256 for the peers.
std::vector<SettingsKey> CanInterfaceKeys(CanInterfaceSettings& s) {
  return {SettingsInt("DebugFlags", s.debugFlags, 0, 0xFFFF),
          SettingsInt("CanInterfaceType", s.interfaceType, CANINTF_NONE, CANINTF_VECTOR_XL, "no CAN interface type"),
          SettingsInt("CanDongleBaseAddr", s.dongleBaseAddr, 512, 4095, "no I/O address (512 to 4095)"),
          SettingsInt("NTCanNetNumber", s.ntcanNetNumber, 0, 255, "no net number"),
          SettingsInt("NTCanStartPCC", s.ntcanStartPcc, 0, 1, "no switch (0 off, 1 on)"),
          SettingsInt("NTCanStopPCC", s.ntcanStopPcc, 0, 1, "no switch (0 off, 1 on)"),
          SettingsInt("PCAN_IOaddress", s.pcanIoPort, 512, 4095, "no I/O address (512 to 4095)"),
          SettingsInt16("PCAN_Interrupt", s.pcanInterrupt, 3, 15, "no interrupt (3 to 15)"),
          SettingsBuffer("PCAN_NetName", s.pcanNetNames, 254),
          SettingsBuffer("VectorChannelName", s.vectorChannelName, 254),
          SettingsInt("VectorAccessMask", s.vectorAccessMask, 0, INT32_MAX, "no channel mask"),
          SettingsInt("CvUDP_flags", s.cvudpFlags, 0, 3, "no CAN-via-UDP mode (bit 0 client, bit 1 server)"),
          SettingsBuffer("CvUDP_RemoteIP", s.remoteIp, 39),
          SettingsBuffer("CvUDP_LocalIP", s.localIp, 39),
          SettingsInt16("CvUDP_remote_server_port", s.remoteServerPort, 0, 65535, "no UDP port"),
          SettingsInt16("CvUDP_local_server_port", s.localServerPort, 0, 65535, "no UDP port"),
          SettingsBuffer("CvUDP_AllowedPeers", s.cvudpAllowedPeers, CANINTF_PEERS_SIZE - 1),
          SettingsInt("CvUDP_GatewayForwarding", s.cvudpGatewayForwarding, 0, 1, "no switch (0 off, 1 on)"),
          SettingsBuffer("AdapterFolder", s.adapterFolder, 254)};
}

std::vector<std::string> ReadCanInterfaceSection(const IniFile& ini, CanInterfaceSettings& s) {
  // Keys the file does not hold take the values of a fresh record.
  CanInterfaceSettings defaults;
  defaults.localServerPort = 55556;
  std::snprintf(defaults.vectorChannelName, sizeof defaults.vectorChannelName, "%s", "Virtual Channel 1");
  CanInterfaceSettings fresh = defaults;
  // The CAN-via-UDP mode and addresses keep what the record held when the file has none of them.
  fresh.cvudpFlags = s.cvudpFlags;
  std::memcpy(fresh.remoteIp, s.remoteIp, sizeof fresh.remoteIp);
  std::memcpy(fresh.localIp, s.localIp, sizeof fresh.localIp);
  std::memcpy(fresh.cvudpAllowedPeers, s.cvudpAllowedPeers, sizeof fresh.cvudpAllowedPeers);
  // Replaces the whole record before any key is read, so apart from the four fields carried over
  // above nothing of its earlier content remains.
  s = fresh;
  return SettingsKeys_Read(ini, kSection, CanInterfaceKeys(s), CanInterfaceKeys(defaults));
}

void WriteCanInterfaceSection(IniFile& ini, const CanInterfaceSettings& s) {
  // The key list needs a record it may change, so a copy is bound and the caller's const one stays
  // untouched.
  CanInterfaceSettings copy = s;
  SettingsKeys_Write(ini, kSection, CanInterfaceKeys(copy));
}

int LoadCanInterfaceSettings(const std::string& iniPath) {
  IniFile ini;
  // A failed load does not end the function: the section is still read, from whatever `ini` then
  // holds. The return value tells only about the file, not about refused keys.
  int ok = ini.Load(iniPath) ? 1 : 0;
  for (const std::string& problem : ini.LoadProblems())
    LogMessage(LOG_WARNING, "Settings file \"%s\", %s.", iniPath.c_str(), problem.c_str());
  for (const std::string& problem : ReadCanInterfaceSection(ini, CanIntfSettings))
    LogMessage(LOG_WARNING, "Settings file \"%s\": %s.", iniPath.c_str(), problem.c_str());
  return ok;
}

int SaveCanInterfaceSettings(const std::string& iniPath) {
  IniFile ini;
  // The present content is loaded first so that the section is written into it. The result is not
  // checked; Save alone decides what is returned.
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
  // Unsigned, so a number too long wraps modulo 2^32: "4294967297" gives 1. "$378" gives 3*256 +
  // 7*16 + 8 = 888.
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
  // Takes the highest wanted digit first; the clamp to 8 digits keeps the shift at 28 or less. 888
  // with 4 digits gives "$0378", and 0x12345 gives "$2345".
  for (int i = 0; i < digits; ++i) buffer[1 + i] = hexDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
  buffer[1 + digits] = 0;
}
