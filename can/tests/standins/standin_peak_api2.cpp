// Stand-in of PEAK CAN API 2: one hardware (handle 7) with one channel (0); the nets it knows are
// the names set by the test ("OrvNet" by default), net handle = position + 1; one client at a time.
#include <cstring>

#include "can/peak_api.h"
#include "standin_common.h"

using namespace standin;

namespace {
constexpr uint8_t kHardware = 7;
// Only goes up: removing a client does not lower it, and standin_reset does not clear it.
int clients;

// Compares whole names, with case and spaces counting. The default is added to a copy, so the list
// set by the test stays empty. With "OrvNet,Net2", Net2 gets handle 2; an unknown or null name
// leaves net untouched.
bool KnownNet(const char* name, uint8_t* net) {
  std::vector<std::string> names = Names();
  if (names.empty()) names.push_back("OrvNet");
  for (size_t i = 0; i < names.size(); ++i)
    if (name && names[i] == name) {
      *net = uint8_t(i + 1);
      return true;
    }
  return false;
}
}  // namespace

// Entries without behaviour of their own: they count the call and return 0 or a planned failure.
// Text and parameter buffers passed to them are not filled.
#define STANDIN_ZERO(name) \
  STANDIN_EXPORT uint32_t name() { return uint32_t(Enter(#name)); }
STANDIN_ZERO(CAN_RegisterHardware)
STANDIN_ZERO(CAN_RegisterHardwarePCI)
STANDIN_ZERO(CAN_RegisterNet)
STANDIN_ZERO(CAN_RemoveNet)
STANDIN_ZERO(CAN_RemoveHardware)
STANDIN_ZERO(CAN_CloseAll)
STANDIN_ZERO(CAN_ResetClient)
STANDIN_ZERO(CAN_GetDriverName)
STANDIN_ZERO(CAN_Msg2Text)
STANDIN_ZERO(CAN_GetDiagnostic)
STANDIN_ZERO(CAN_GetErrText)
STANDIN_ZERO(CAN_SetNetParam)
STANDIN_ZERO(CAN_SetClientParam)
STANDIN_ZERO(CAN_GetClientParam)

STANDIN_EXPORT uint32_t CAN_RegisterClient(const char* name, uint32_t window, uint8_t* client) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  // Records the length of the name, or -1 for null, because the argument log holds numbers only.
  if (int64_t f = Enter("CAN_RegisterClient", {window, name ? int64_t(std::strlen(name)) : -1})) return uint32_t(f);
  ++clients;
  // Numbering starts at 1, which is why CAN_RemoveClient refuses 0.
  if (client) *client = uint8_t(clients);
  return 0;
}

STANDIN_EXPORT uint32_t CAN_RemoveClient(uint8_t client) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_RemoveClient", {client})) return uint32_t(f);
  // Any number handed out so far is accepted, even one already removed. Success marks the single
  // channel closed, whichever client it was.
  if (client == 0 || client > clients) return PEAK_ERR_ILLCLIENT;
  channels[0].open = 0;
  return 0;
}

STANDIN_EXPORT uint32_t CAN_ConnectToNet(uint8_t client, const char* netName, uint8_t* net) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  uint8_t n = 0;
  // Looked up before Enter so that the log holds the net found even if a failure is planned. An
  // unknown name is recorded as net 0, since real handles start at 1.
  bool known = KnownNet(netName, &n);
  if (int64_t f = Enter("CAN_ConnectToNet", {client, n})) return uint32_t(f);
  if (!known) return PEAK_ERR_ILLNET;
  if (net) *net = n;
  channels[0].open = 1;
  return 0;
}

STANDIN_EXPORT uint32_t CAN_DisconnectFromNet(uint8_t client, uint8_t net) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_DisconnectFromNet", {client, net})) return uint32_t(f);
  channels[0].open = 0;
  return 0;
}

STANDIN_EXPORT uint32_t CAN_RegisterMsg(uint8_t client, uint8_t net, const PeakMsg* first, const PeakMsg* last) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_RegisterMsg", {client, net})) return uint32_t(f);
  // The acceptance fields hold the two ends of the range here: messages with ids 0x100 and 0x1FF
  // give accCode 0x100 and accMask 0x1FF. A null message counts as id 0. Each call replaces the
  // range, and CAN_Read does not filter by it.
  channels[0].accCode = first ? first->id : 0;
  channels[0].accMask = last ? last->id : 0;
  channels[0].accExtra = first ? first->type : 0;
  return 0;
}

STANDIN_EXPORT uint32_t CAN_Read(uint8_t client, PeakMsg* msg, uint8_t* net, PeakTime* time) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Read", {client})) return uint32_t(f);
  // Emptiness is reported as an error word, so a polling caller must tell PEAK_ERR_QRCVEMPTY from
  // a real failure.
  if (channels[0].rx.empty()) return PEAK_ERR_QRCVEMPTY;
  StandinFrame s = channels[0].rx.front();
  channels[0].rx.pop_front();
  msg->id = s.id;
  msg->type = uint8_t(s.flags);
  msg->length = uint8_t(s.length);
  std::memcpy(msg->data, s.data, 8);
  // Always net 1, even when the client is connected to another one.
  if (net) *net = 1;
  if (time) {
    // The millisecond count is split into 32 low bits and 16 bits above them: 2^32 + 5 ms gives
    // millis 5 and millisOverflow 1. The part below a millisecond is dropped, so micros is 0.
    uint64_t ms = (s.timeNs ? s.timeNs : ClockNs()) / 1000000u;
    time->millis = uint32_t(ms);
    time->millisOverflow = uint16_t(ms >> 32);
    time->micros = 0;
  }
  return 0;
}

// The frame is queued before the error word is returned, so it shows up in tx even when the call
// reports a failure. This fits words such as 0x0004, which the layer's test expects to count as a
// successful write.
STANDIN_EXPORT uint32_t CAN_Write(uint8_t client, uint8_t net, const PeakMsg* msg, const PeakTime*) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Write", {client, net})) return uint32_t(f);
  StandinFrame s;
  s.id = msg->id;
  s.flags = msg->type;
  s.length = msg->length;
  std::memcpy(s.data, msg->data, 8);
  channels[0].tx.push_back(s);
  return channels[0].error;
}

STANDIN_EXPORT uint32_t CAN_Status(uint8_t hw) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Status", {hw})) return uint32_t(f);
  // Only handle 7 has a status; the word is whatever the test set, and 0 until then.
  return hw == kHardware ? channels[0].status : PEAK_ERR_ILLHW;
}

STANDIN_EXPORT uint32_t CAN_ResetHardware(uint8_t hw) {
  if (int64_t f = Enter("CAN_ResetHardware", {hw})) return uint32_t(f);
  return hw == kHardware ? 0 : PEAK_ERR_ILLHW;
}

STANDIN_EXPORT uint32_t CAN_GetNetParam(uint8_t net, uint16_t param, void* buffer, uint16_t length) {
  if (int64_t f = Enter("CAN_GetNetParam", {net, param, length})) return uint32_t(f);
  // Parameter 19 is the only one answered: it leads a caller from a net to the hardware handle
  // that CAN_Status and CAN_SetHwParam require. The net number itself is not checked.
  if (param != 19 || length < 4 || !buffer) return PEAK_ERR_ILLPARAMTYPE;
  uint8_t v[4] = {kHardware, 0, 0, 0};
  std::memcpy(buffer, v, 4);
  return 0;
}

// Parameter 7 carries the bit-rate code. It is stored without a check, so a test can compare it
// through standin_bitrate.
STANDIN_EXPORT uint32_t CAN_SetHwParam(uint8_t hw, uint16_t param, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_SetHwParam", {hw, param, value})) return uint32_t(f);
  if (hw != kHardware) return PEAK_ERR_ILLHW;
  if (param != 7) return PEAK_ERR_ILLPARAMTYPE;
  channels[0].bitrate = value;
  return 0;
}

STANDIN_EXPORT uint32_t CAN_GetHwParam(uint8_t hw, uint16_t param, void* buffer, uint16_t length) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_GetHwParam", {hw, param, length})) return uint32_t(f);
  if (hw != kHardware) return PEAK_ERR_ILLHW;
  if (param != 7 || length < 2 || !buffer) return PEAK_ERR_ILLPARAMTYPE;
  // Built byte by byte, low byte first: 0x011C is returned as 1C 01. Bits above the low 16 are not
  // returned.
  uint8_t v[2] = {uint8_t(channels[0].bitrate), uint8_t(channels[0].bitrate >> 8)};
  std::memcpy(buffer, v, 2);
  return 0;
}

STANDIN_EXPORT uint32_t CAN_GetSystemTime(PeakTime* time, uint32_t* millis) {
  if (int64_t f = Enter("CAN_GetSystemTime")) return uint32_t(f);
  // Read once so that both outputs describe the same instant. It is the clock that stamps frames
  // injected without a time.
  uint64_t ms = ClockNs() / 1000000u;
  if (time) {
    time->millis = uint32_t(ms);
    time->millisOverflow = uint16_t(ms >> 32);
    time->micros = 0;
  }
  if (millis) *millis = uint32_t(ms);
  return 0;
}

STANDIN_EXPORT uint32_t CAN_VersionInfo(char* text) {
  if (int64_t f = Enter("CAN_VersionInfo")) return uint32_t(f);
  // The caller's buffer must have room for 19 bytes, the terminating zero included, as no size is
  // passed.
  if (text) std::strcpy(text, "stand-in CAN API 2");
  return 0;
}
