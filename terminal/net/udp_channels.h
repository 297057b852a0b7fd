// udp_channels.h — the display language's four UDP channels ("udp" component): open a channel with
// local and remote address and port, fill the transmit buffer with typed values, send it, and read
// the counters and the last datagram received; and the PC's own address and host name for the web
// server and the script. Datagrams that arrive are read without blocking by UdpChan_Poll on every
// pass of the terminal's main task. One datagram is held until the application clears "rcvd".
#pragma once
#include <cstdint>

constexpr int UDP_CHANNELS = 4;
constexpr int UDP_CHAN_BUFFER = 1472;

struct UdpChannel {
  int open;
  uint8_t localIp[4];
  uint16_t localPort;
  uint8_t remoteIp[4];
  uint16_t remotePort;
  uint8_t txData[UDP_CHAN_BUFFER];
  int32_t txLength, txCount;
  uint8_t rxData[UDP_CHAN_BUFFER];
  int32_t rxLength, received, rxCount;
};
extern UdpChannel UdpChannels[UDP_CHANNELS];

void UdpChan_Init();
int  UdpChan_Open(int channel);
void UdpChan_Close(int channel);
int  UdpChan_Send(int channel, uint16_t remotePort, const uint8_t* remoteIp);   // null: the channel's
void UdpChan_Received(int channel, const uint8_t* datagram, int length);
void UdpChan_Poll();
const char* UdpChan_ErrorText();

int  UDP_Connect(int channel, const uint8_t* localIp, uint16_t localPort);
int  UDP_Send(int channel, const uint8_t* data, uint16_t remotePort, const uint8_t* remoteIp, int length);
void UDP_Close(int channel);
int  UDP_GetError(int channel);

int  WSock_Init();
const char* WSock_GetHostName();
// Byte 0..3 of the PC's own IPv4 address (the first non-loopback interface address, else
// 127.0.0.1); a negative index gives all four bytes in one word (byte 0 lowest); other indexes 0.
uint32_t WSock_GetOwnIP(int index);
uint32_t GetOwnIPAddress(int index);
void EmptyDebugHook();
int32_t IdentityHelper(int32_t value);
