// cvudp.h — CAN-via-UDP links: instances, connection state, receive handlers.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
constexpr int CVUDP_TERMINAL_INSTANCE = 0;   // the simulated terminal's own link
using CvUDP_RxHandler = void (*)(int instance, const uint8_t* data, int length, intptr_t user);
void CvUDP_ClearStatus();
void CvUDP_Init(int instance);
void CvUDP_SetRxHandler(int instance, CvUDP_RxHandler handler, intptr_t user);
int  CvUDP_OpenFromUserSettings(int instance);   // mode, addresses and ports of UserSettings
void CvUDP_Close(int instance);
void CvUDP_Exit(int instance);
int  CvUDP_PeerAddressSet();
int  CvUDP_ConnState();        // 0 not connected, 1 connected, 2 connecting, 3 disconnecting
int  CvUDP_ConnSubState();
uint16_t CvUDP_PeerAddress(uint8_t ip[4]);   // returns the port
