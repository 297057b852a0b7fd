#include "link/terminal_protocol.h"

#include "link/cvudp.h"

namespace {
int cmdPortOn;
CvUDP_Instance terminalLink;
}
int KLV_Prot_InitCan(int, int) { return 1; }
void KLV_Prot_InstallCanRxHandler() {}
void KLV_Prot_RefreshCmdPortSettings() {}
void KLV_Prot_SetCmdPortOn(int on) { cmdPortOn = on; }
int KLV_Prot_CmdPortOn() { return cmdPortOn; }
int KLV_Prot_AnswerPending() { return 0; }
uint32_t KLV_Prot_CmdPortTxId() { return 0xFFFF; }
void KLV_Prot_ResetState() {}
int KLV_Prot_RegisterRxIds(int) { return 1; }
int KLV_Prot_FinishInit() { return 1; }
int KLV_Prot_TransferState() { return 0; }
void KLV_Prot_HandleCanRx(int) {}
void KLV_Prot_ServeCmdPort() {}
void KLV_Prot_ServeSerialPort() {}
void KLV_Prot_SendDuePdos() {}
int KLV_Prot_SendCanFrame(int, const CanFrame*) { return 0; }
int KLV_Prot_TakeRemoteControlRequest() { return 0; }
int KLV_Prot_SessionFlag() { return 0; }
CvUDP_Instance* KLV_Prot_CvUdpInstance() { return &terminalLink; }
uint32_t KLV_Prot_CvUdpBlockHook(CvUDP_Instance*, intptr_t, int, int, const uint8_t*) { return 0; }

#include "terminal/script/calc_arg.h"
int32_t CalcCrx(int mode) { return CalcSkipComponent(mode); }
int32_t CalcUdpComponent(int mode) { return CalcSkipComponent(mode); }
