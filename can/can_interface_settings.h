// can_interface_settings.h — the CAN adapter configuration, kept in section "CanInterface" of the
// tool's settings file. One record for the whole run: loaded first of all sections at start, edited
// in place by the CAN interface dialog, applied to the CAN layer with UCAN_ApplySettings and UCAN_Init.
// Each key is read through its check (what it may hold, as the dialog takes it); what the file gives
// that a key cannot hold is not taken and is told.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/settings_keys.h"
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/can_controller.h"

constexpr int CANINTF_TEXT_SIZE = 256;   // net names, Vector channel name
constexpr int CANINTF_IP_SIZE = 44;      // remote and local IP texts
constexpr int CANINTF_PEERS_SIZE = 256;  // allow-list of CAN-via-UDP peers

// CAN-via-UDP flags of the record: bit 0 client, bit 1 server (gateway).
constexpr int CANINTF_CVUDP_CLIENT = 1, CANINTF_CVUDP_SERVER = 2;

struct CanInterfaceSettings {
  int32_t debugFlags = 0;              // bit 0: the CAN layer writes debug lines
  int32_t interfaceType = 0;           // CanInterfaceType
  int32_t dongleBaseAddr = 888;
  int32_t ntcanNetNumber = 0;
  int32_t ntcanStartPcc = 0;
  int32_t ntcanStopPcc = 0;
  int32_t pcanIoPort = 888;
  uint16_t pcanInterrupt = 7;
  char pcanNetNames[CANINTF_TEXT_SIZE] = "OrvNet";
  int32_t vectorAccessMask = 1;
  char vectorChannelName[CANINTF_TEXT_SIZE] = "";
  int32_t cvudpFlags = 0;
  char remoteIp[CANINTF_IP_SIZE] = "127.0.0.1";
  char localIp[CANINTF_IP_SIZE] = "0.0.0.0";
  uint16_t remoteServerPort = 55556;
  uint16_t localServerPort = 0;
  // Besides the configured remote address, the hosts (comma-separated IPv4 texts) whose CONNECT a
  // CAN-via-UDP server accepts; empty = only the remote address.
  char cvudpAllowedPeers[CANINTF_PEERS_SIZE] = "";
  // 1 = a server transmits frames that its checked peer marks for sending on a local bus.
  int32_t cvudpGatewayForwarding = 0;
  // Absolute folder searched first for the adapter makers' libraries and control program.
  char adapterFolder[CANINTF_TEXT_SIZE] = "";
};

extern CanInterfaceSettings CanIntfSettings;

// Both return 1 on success. Loading keeps what the record held for keys that cannot be read.
int  LoadCanInterfaceSettings(const std::string& iniPath);
int  SaveCanInterfaceSettings(const std::string& iniPath);

class IniFile;
// The section's keys bound to a record, each with what it may hold.
std::vector<SettingsKey> CanInterfaceKeys(CanInterfaceSettings& s);
// Reads the section; what was not taken as it stood, one text a key, for the caller to tell.
std::vector<std::string> ReadCanInterfaceSection(const IniFile& ini, CanInterfaceSettings& s);
void WriteCanInterfaceSection(IniFile& ini, const CanInterfaceSettings& s);

// "$hex" or "0xhex" gives a hexadecimal number, else the leading decimal digits (0 when none).
int  ParseIntText(const char* text);
// "$" and the value as `digits` upper-case hex digits (the lowest ones); buffer of digits + 2 bytes.
void FormatHexDollar(uint32_t value, int digits, char* buffer);
