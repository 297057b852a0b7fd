// terminal_protocol.h — the terminal command and transfer protocol, terminal side.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
struct CanFrame;
struct CvUDP_Instance;
// Sets up the terminal's CAN buses from its settings (bus mask, bus-1 rate; 0 = the configured one)
// and logs what the adapter really runs; the layer being down is reported once.
int  KLV_Prot_InitCanBuses(int busMask, int bitRate);
void KLV_Prot_InitCan2();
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
// A frame that enters the terminal's reception without an adapter (replay, simulator, harness);
// 0 when the signal FIFO was full.
int  KLV_Prot_InjectCanFrame(const CanFrame& frame);
void KLV_Prot_ServeCmdPort();
void KLV_Prot_ServeSerialPort();
void KLV_Prot_SendDuePdos();
int  KLV_Prot_SendCanFrame(int bus, const CanFrame* frame);
int  KLV_Prot_TakeRemoteControlRequest();   // 1 when one was pending (it is dropped)
int  KLV_Prot_SessionFlag();
// The simulated terminal's CAN-via-UDP endpoint and the block hook that serves it.
CvUDP_Instance* KLV_Prot_CvUdpInstance();
uint32_t KLV_Prot_CvUdpBlockHook(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload);
// The display language's udp. component; until the terminal's UDP port lands it reads 0.
int32_t CalcUdpComponent(int mode);
