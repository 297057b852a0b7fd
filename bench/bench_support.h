// bench_support.h — set-ups several benchmarks share: the generated DBC file, 255 CAN-signal
// variables, and a CAN-via-UDP gateway on loopback linked to the headless terminal's CAN layer.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "terminal/can/can_signals.h"
#include "link/cvudp.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "tests/support/loopback_udp.h"

namespace bench {

// DBC_BENCH_FILE, or a file of about 2,000 messages and 30,000 signals that candb/tests/gen_dbc.py
// writes once into /tmp; empty when neither is there.
inline std::string DbcBenchFile() {
  if (const char* env = std::getenv("DBC_BENCH_FILE")) return env;
#ifdef VISTREL_SOURCE_DIR
  std::string root = VISTREL_SOURCE_DIR;   // __FILE__ may be relative to the compiler cache's base
#else
  std::string source = __FILE__;
  std::string root = source.substr(0, source.rfind("/bench/"));
#endif
  std::string path = "/tmp/dbc_bench_default.dbc";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::string cmd = "python3 " + root + "/candb/tests/gen_dbc.py --out " + path +
                      " --messages 2000 --signals 15 --seed 1 --size-mb 2";
    if (std::system(cmd.c_str()) != 0) return "";
  }
  return path;
}

// 255 CAN-signal variables on `idOf(n)`: an Intel signal at bit 4 for n < 128, a signed Motorola one
// at bit 40 above, 12 bits each, factor 0.25, offset -40; the signal tables built.
inline void DefineSignalVariables(uint32_t (*idOf)(uint32_t), uint8_t bus) {
  for (int n = 0; n < 255; ++n) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::memset(d->name, 0, sizeof d->name);
    std::snprintf(d->name, sizeof d->name, "Sig%d", n);
    d->channel = VAR_CHANNEL_CAN_SIGNAL;
    d->dataType = CDT_REAL64;
    bool second = n >= 128;
    d->sig.type = second ? 'S' : 'U';
    d->sig.byteOrder = second ? 'M' : 'I';
    d->sig.firstBit = int16_t(second ? 40 : 4);
    d->sig.nbits = 12;
    d->sig.factor = 0.25f;
    d->sig.offset = -40;
    d->sig.idWord = idOf(uint32_t(n));
    d->sig.bus = bus;
  }
  VAR_BuildNameIndex();
  CanSig_ResetTables();
  CanSig_BuildTables(1);
  CanSig_BuildRxIdTable();
}

// Opens `gateway` as a CAN-via-UDP server on loopback and the CAN layer as its client; true when
// channel 0 is open and the link stands within 3 s.
inline bool LinkGateway(CvUDP_Instance* gateway) {
  static const uint8_t kLoopback[4] = {127, 0, 0, 1};
  uint16_t gatewayPort = FreeUdpPort();
  CvUDP_Init(gateway);
  if (!CvUDP_Open(gateway, CVUDP_SERVER, kLoopback, 0, kLoopback, gatewayPort)) return false;
  CanInterfaceSettings s;
  s.interfaceType = CANINTF_CVUDP;
  s.cvudpFlags = CANINTF_CVUDP_CLIENT;
  std::strcpy(s.localIp, "127.0.0.1");
  s.localServerPort = FreeUdpPort();
  s.remoteServerPort = gatewayPort;
  UCAN_ApplySettings(&s);
  if (!UCAN_Init(&s)) return false;
  for (int i = 0; i < 3000 && !(UCAN_IsChannelOpen(0) && gateway->linkState == CVUDP_CONNECTED); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return UCAN_IsChannelOpen(0) == 1;
}

inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace bench
