// CAN-via-UDP datagrams come from the network: whatever their bytes, the reader must stay inside
// its buffers, refuse what does not fit and keep its queues consistent.
// Byte 0 picks the instance's role (client, server, or both when bits 1 and 5 are set), its gateway
// or own reception of frames for the bus, and the sender; the rest is one datagram.
#include <cstdint>
#include <cstring>
#include <string>

#include "link/cvudp.h"

namespace {
CvUDP_Instance inst;
uint32_t Hook(CvUDP_Instance*, intptr_t, int type, int n, const uint8_t* payload) {
  volatile uint8_t sink = 0;
  for (int i = 0; i < n; ++i) sink = sink ^ payload[i];
  return type == 6 ? 0x10000 : 0;
}
void Trace(CvUDP_Instance*, int, const char* line) {
  volatile size_t n = std::strlen(line);
  (void)n;
}
int Gateway(CvUDP_Instance*, intptr_t, CanFrame* f) { return f->length <= 64; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t peer[4] = {127, 0, 0, 1}, stranger[4] = {10, 1, 2, 3};
  uint8_t control = size ? data[0] : 0;
  CvUDP_Init(&inst);
  CvUDP_Open(&inst, 0, peer, 5000, peer, 6000);   // no link: the datagrams are handed in directly
  inst.mode = (control & 0x22) == 0x22 ? CVUDP_CLIENT | CVUDP_SERVER : (control & 1) ? CVUDP_SERVER : CVUDP_CLIENT;
  CvUDP_SetBlockHook(&inst, Hook, 0);
  CvUDP_SetTraceHook(&inst, (control >> 1) & 1 ? 1 : 2, Trace);
  if (control & 4) CvUDP_SetGatewayHook(&inst, Gateway, 0);
  CvUDP_TakeTransmitFrames(&inst, (control >> 6) & 1);   // a server that is the only node behind the link
  if (control & 0x80) CvUDP_SetAllowedPeers(&inst, &peer, 1);   // a CONNECT of the datagram can link it
  const uint8_t* from = (control & 8) ? stranger : peer;
  const uint8_t* d = size > 1 ? data + 1 : nullptr;
  int n = size > 1 ? int(size - 1) : 0;
  for (int round = 0; round < 1 + ((control >> 4) & 3); ++round) CvUDP_HandleDatagram(&inst, from, 5000, d, n);
  const CanFrame* f;
  while (CvUDP_PeekRxFrame(&inst, &f)) {
    if (f->length > 64) __builtin_trap();
    CvUDP_DropRxFrame(&inst);
  }
  uint8_t list[CVUDP_MAX_ALLOWED_PEERS][4];
  std::string text(reinterpret_cast<const char*>(d ? d : data), d ? size_t(n) : 0);
  CvUDP_ParseAddressList(text.c_str(), list, CVUDP_MAX_ALLOWED_PEERS);
  CvUDP_Exit(&inst);
  return 0;
}
