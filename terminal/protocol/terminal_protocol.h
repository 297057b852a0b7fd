// terminal_protocol.h — the terminal command protocol: text command lines between the tool and a
// display terminal over the CAN command port (a pair of identifiers, one-byte acknowledges), RS-232
// with 3964R (t3964r_port.cpp) and CAN-via-UDP application blocks. One module serves both ends: in
// the simulated terminal it answers a tool; in run mode 3, driven by the transfer sequencer, it is the
// tool talking to a terminal.
// Rules a caller must know:
// - Everything runs on the thread that owns the terminal (GUI thread or the transfer thread under
//   TransferLock), except KLV_Prot_CvUdpBlockHook, which runs on the CAN-via-UDP receive thread and
//   only hands the application blocks over: the owner handles them (KLV_Prot_OnUdpBlock) in
//   KLV_Prot_HandleCanRx.
// - Received lines are stored as at most 4111 characters plus the terminating zero.
#pragma once
#include <atomic>
#include <cstdint>

struct CanFrame;
struct CvUDP_Instance;

constexpr int KLV_LINE_SIZE = 4112;
constexpr int KLV_MAX_UDP_LINE_BLOCK = 1024;   // what every CAN-via-UDP receiver accepts in one block

// TransferMedium
constexpr int MEDIUM_NONE = 0, MEDIUM_CAN = 1, MEDIUM_3964R = 2, MEDIUM_RS232 = 3, MEDIUM_YMODEM = 4,
              MEDIUM_YMODEM_TCP = 5, MEDIUM_UDP = 7, MEDIUM_FILE = 255;
const char* TransferMediumName(int medium);
int FileTransferChannelOfMedium(int medium);   // 18 CAN, 17 3964R/YMODEM, 36 YMODEM/TCP, 128 UDP, 0 other

// What the tool learned from the terminal's answers.
struct PeerTerminalInfoRec {
  char compDate[81], hardwareName[81], softwareName[81], protocolInfo[81];
  int version[4];          // major, minor, revision, build of the "!comp_date!=" answer
  int32_t softwareArtNr, softwareStep, bootArtNr;
};
extern PeerTerminalInfoRec PeerTerminalInfo;

// The protocol's state; module-wide, cleared by KLV_Prot_Reset. Tests read it.
struct KlvProtRec {
  uint16_t cmdPortRxId = 0x7F1, cmdPortTxId = 0x7F0;
  int32_t textStreamRxId = -1;
  int cmdPortEnabled = 1;
  std::atomic<int> ackEnabled{0};
  // Receive line and the two complete-line buffers (bit 0 / bit 1 of pending).
  char rxLine[KLV_LINE_SIZE];
  uint16_t rxLength;              // below KLV_LINE_SIZE: rxLine[rxLength] is always inside the line
  bool rxTooLong;                 // the line being received lost characters: it is refused at its end
  uint8_t lastRxByte;
  uint8_t ackValue;               // last acknowledge byte computed, 0 none
  char line1[KLV_LINE_SIZE], line2[KLV_LINE_SIZE];
  std::atomic<int> pending{0};
  // Sending.
  char txBuffer[KLV_LINE_SIZE];
  int txPos, txLeft;
  uint16_t framesInLine;
  std::atomic<int> ackReceived{0}, awaitingAck{0};
  // Over UDP: lines sent that the peer has not answered yet (its acknowledge or an answer line).
  std::atomic<int> udpLinesOpen{0};
  // Counts what the peer sent on the command port (frames, blocks, telegrams, acknowledges too):
  // a transfer that sees it stand still knows the peer has gone quiet.
  std::atomic<uint32_t> peerHeard{0};
  int sendBusy;
  uint16_t lastTxTick;
  char preambleAnswer[KLV_LINE_SIZE];
  // Counters.
  uint16_t framesSent, framesReceived, errors;
  uint32_t framesHandled;
  // Remote keyboard.
  int remoteActive, toolPresent, remoteOverCan, keyboardChannel;
  uint8_t prevKeyByte;
  uint16_t escTick;
  int escHeld;
  // Screenshot sender.
  int screenshotState;
  int32_t screenshotOffset;
  // Preamble receiver.
  int preState, preCount;
  uint32_t preSeed;
  char preLine[KLV_LINE_SIZE];
  int preLength;
  // File-transfer ring read by the terminal's shell.
  uint8_t ftRing[2048];
  int ftWrite, ftRead;
  int nodeId = 1;   // CANopen node id of this terminal, 1..127
};
extern KlvProtRec KlvProt;

// Link configuration from the tool's settings (command-port identifiers, 0xFFFF = none).
void KLV_Prot_ConfigureCmdPort(uint32_t rxId, uint32_t txId);
// The simulated terminal's CANopen node id from the tool's settings; KLV_Prot_Reset takes it over.
void KLV_Prot_ConfigureNodeId(int nodeId);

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
void KLV_Prot_Reset();
void KLV_Prot_ResetState();
int  KLV_Prot_RegisterRxIds(int reload);
void KLV_Prot_RegisterCmdPortIds();        // part of KLV_Prot_RegisterRxIds
// Sees every frame the protocol hands to the CAN layer (the harness prints them).
void KLV_Prot_SetTxObserver(void (*observer)(const CanFrame& frame));
// Test seam: called by KLV_Prot_ServeCmdPort between the steps of serving a line (outside the line
// lock) with the line served, so that a test can put the receive thread's next block exactly there.
constexpr int KLV_SERVE_LINE_TAKEN = 1, KLV_SERVE_LINE_HANDLED = 2, KLV_SERVE_LINE_ANSWERED = 3;
void KLV_Prot_SetServeStepHook(void (*hook)(int step, const char* line));
// The software name the terminal gives a peer's "!software_name!": its own (nullptr or ""), or the
// one of the firmware it stands in for (a terminal in its boot loader answers "BOOTLOADER").
void KLV_Prot_SetReportedSoftwareName(const char* name);
int  KLV_Prot_FinishInit();
int  KLV_Prot_TransferState();             // 1 while a program is received line by line
void KLV_Prot_HandleCanRx(int maxFrames);
int  HandleCanRxMsg(CanFrame* frame);          // 1 consumed by a script handler or a receive PDO
// A frame that enters the terminal's reception without an adapter (simulator, harness, tests),
// stamped with the CAN layer's clock as it arrives; 0 when the signal FIFO was full.
int  KLV_Prot_InjectCanFrame(const CanFrame& frame);
// A replayed frame after its count and trace: the protocol first; a frame it does not take (nor the
// command port's own) goes to the CAN-signal FIFO, which refuses it when full. 1 when taken.
int  KLV_Prot_InjectReplayFrame(const CanFrame& frame);
void KLV_Prot_ServeCmdPort();
void KLV_Prot_ServeSerialPort();
int  SendCmdStr(const char* text, int length);   // length 0xFFFF: up to the zero, CR LF added
int  ContinueSendingCmd();
int  SendCmdBytes(const uint8_t* bytes, int n);
// Bytes to the peer of the terminal's UDP link in KLV_APP blocks, without acknowledges; 1 when sent.
int  KLV_Prot_SendUdpBytes(const uint8_t* bytes, int n);
int  KLV_Prot_SendCanFrame(int bus, const CanFrame* frame);
int  KLV_Prot_TakeRemoteControlRequest();   // 1 when a remote control ran (it is ended)
int  KLV_Prot_SessionFlag();
// The per-byte receivers.
void RxCmdLineChar(int index, uint8_t byte);
void RxPrnPreambleChar(uint8_t byte, int medium);
void RemoteKeyboardChar(uint8_t byte);
void PutRemoteKey(int key);   // a remote keyboard's key, as a press and a release
// The remote keyboard listens on the serial port while remote control runs over a serial medium
// (3964R, YMODEM) and the tool is not the one talking there; bytes of a port in protocol OFF then
// are keys (KLV_Prot_SerialKeyInput ignores them otherwise).
int  KLV_Prot_RemoteKeyboardState();
void KLV_Prot_SerialKeyInput(uint8_t byte);
int  BuildScreenshotHeader(char* out, int size);
// Handles one complete received line; answer (capacity bytes) receives the answer line, "" for none.
// 1 handled, 0 an unknown "!" command or a refused file-transfer command.
int  HandleCtrlCmd(const char* text, int length, int medium, int capacity, char* answer);
// The simulated terminal's CAN-via-UDP endpoint and the block hook that serves it.
CvUDP_Instance* KLV_Prot_CvUdpInstance();
// The lock the main task holds around its passes (tryLock must not block): FILE_TR requests of the
// peer then run at once under it instead of waiting for the next pass. Null functions: they wait.
void KLV_Prot_SetFileOwnerLock(bool (*tryLock)(), void (*unlock)());
uint32_t KLV_Prot_OnUdpBlock(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload);
uint32_t KLV_Prot_CvUdpBlockHook(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload);
// Drops what came in on the command port over UDP and was not handled yet (blocks handed over by the
// receive thread, a line being joined, complete lines waiting): a link opened anew for a transfer
// takes no answer that an earlier transfer's peer sent after that transfer ended.
void KLV_Prot_DropUdpInput();
// Opens the endpoint with the terminal's UDP settings, or with the override a tool or the harness set.
void KLV_Prot_OpenCvUdp();
void KLV_Prot_SetUdpOverride(int mode, const uint8_t remoteIp[4], uint16_t remotePort, const uint8_t localIp[4],
                             uint16_t localPort, const char* allowedPeers);
// Back to the terminal's own UDP settings.
void KLV_Prot_ClearUdpOverride();
// Frames of a CAN block record that a checked peer asks this side to send on a bus.
int  KLV_Prot_ForwardGatewayFrame(CvUDP_Instance* inst, intptr_t user, CanFrame* frame);
// The wake-up preamble, both ends: the 8 hex digits of the seed followed by 240 letters.
int  KLV_Prot_BuildPreamble(uint32_t seed, char* out, int size);
int  SendWithWakeupPreamble(const char* line);
// The display language's udp. component (udp_channels.cpp).
int32_t CalcUdpComponent(int mode);
