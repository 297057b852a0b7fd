// terminal_protocol.h — the terminal command and transfer protocol, terminal side.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
struct CanFrame;
struct CvUDP_Instance;
int  KLV_Prot_InitCan(int flags, int bitRate);
void KLV_Prot_InstallCanRxHandler();
void KLV_Prot_RefreshCmdPortSettings();
void KLV_Prot_SetCmdPortOn(int on);
int  KLV_Prot_CmdPortOn();
int  KLV_Prot_AnswerPending();
uint32_t KLV_Prot_CmdPortTxId();
void KLV_Prot_ResetState();
int  KLV_Prot_RegisterRxIds(int reload);
int  KLV_Prot_FinishInit();
int  KLV_Prot_TransferState();
void KLV_Prot_HandleCanRx(int maxFrames);
void KLV_Prot_ServeCmdPort();
void KLV_Prot_ServeSerialPort();
void KLV_Prot_SendDuePdos();
int  KLV_Prot_SendCanFrame(int bus, const CanFrame* frame);
int  KLV_Prot_TakeRemoteControlRequest();   // 1 when one was pending (it is dropped)
int  KLV_Prot_SessionFlag();
// The simulated terminal's CAN-via-UDP endpoint and the block hook that serves it.
CvUDP_Instance* KLV_Prot_CvUdpInstance();
uint32_t KLV_Prot_CvUdpBlockHook(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload);
// The display language's crx and udp. components; until the protocol's receive lists and the
// terminal's UDP port land they read 0.
int32_t CalcCrx(int mode);
int32_t CalcUdpComponent(int mode);
