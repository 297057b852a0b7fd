// can_udp_wire_test.h — the CAN bus between this process and a harness terminal: a CAN-via-UDP
// server on 127.0.0.1 whose client is the terminal's CAN adapter. What the terminal transmits waits
// here until Deliver hands it to this side's protocol as received frames; Send puts a frame on the
// bus for the terminal.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "link/cvudp.h"
#include "terminal/protocol/terminal_protocol.h"

struct CanUdpWire {
  CvUDP_Instance udp;
  std::mutex lock;
  std::deque<CanFrame> fromTerminal;

  // Listens on 127.0.0.1:port, for peers on 127.0.0.1 only.
  bool Open(uint16_t port) {
    const uint8_t loop[4] = {127, 0, 0, 1};
    CvUDP_Init(&udp);
    CvUDP_SetAllowedPeers(&udp, &loop, 1);
    CvUDP_SetGatewayHook(&udp, Take, reinterpret_cast<intptr_t>(this));
    return CvUDP_Open(&udp, CVUDP_SERVER, loop, 0, loop, port) != 0;
  }
  // The terminal's ini section that makes its CAN adapter the client of a wire on wirePort.
  static std::string TerminalIni(uint16_t terminalPort, uint16_t wirePort) {
    return "[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=1\nCvUDP_LocalIP=127.0.0.1\nCvUDP_RemoteIP=127.0.0.1\n"
           "CvUDP_local_server_port=" + std::to_string(terminalPort) +
           "\nCvUDP_remote_server_port=" + std::to_string(wirePort) + "\n";
  }
  void Deliver() {
    std::deque<CanFrame> frames;
    {
      std::lock_guard<std::mutex> hold(lock);
      frames.swap(fromTerminal);
    }
    for (const CanFrame& f : frames) KLV_Prot_InjectCanFrame(f);
  }
  int Send(const CanFrame& frame) {
    CanFrame f = frame;
    return CvUDP_SendCanFrame(&udp, 2, CVUDP_REC_FROM_BUS, &f);
  }

private:
  static int Take(CvUDP_Instance*, intptr_t user, CanFrame* frame) {
    auto* wire = reinterpret_cast<CanUdpWire*>(user);
    std::lock_guard<std::mutex> hold(wire->lock);
    wire->fromTerminal.push_back(*frame);
    return 1;
  }
};
