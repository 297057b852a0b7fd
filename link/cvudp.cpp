#include "link/cvudp.h"

void CvUDP_ClearStatus() {}
void CvUDP_Init(int) {}
void CvUDP_SetRxHandler(int, CvUDP_RxHandler, intptr_t) {}
int CvUDP_OpenFromUserSettings(int) { return 0; }
void CvUDP_Close(int) {}
void CvUDP_Exit(int) {}
int CvUDP_PeerAddressSet() { return 0; }
int CvUDP_ConnState() { return 0; }
int CvUDP_ConnSubState() { return 0; }
uint16_t CvUDP_PeerAddress(uint8_t ip[4]) {
  ip[0] = ip[1] = ip[2] = ip[3] = 0;
  return 0;
}
