// transfer_host.h — the tool's side of a transfer to or from a real terminal: StartTransfer prepares
// the shared state and starts the transfer thread, the thread runs ServeTransfer every 20 ms under
// TransferLock, questions to the user are posted here and answered by the main timer on the GUI
// thread, StopTransfer ends it and RestoreAfterTransfer brings the simulated terminal back.
// Rules a caller must know:
// - StartTransfer, StopTransfer, ServeTransferQuestion, RestoreAfterTransfer and
//   RestartSimulatedTerminal are for the GUI thread.
// - Nobody holds TransferLock while waiting for the user: the thread leaves it while the file
//   password is asked.
// - A thread is never killed: one that does not acknowledge a stop is left detached and logged.
#pragma once
#include <atomic>
#include <cstdint>

struct ProgFileImportInfo;

// TransferMode bits.
constexpr int TM_JOB_MASK = 0x0F, TM_HANDSHAKE = 0x10, TM_NO_THREAD = 0x20, TM_RAM_ONLY = 0x40;
constexpr int TM_SEND_PROGRAM = 0, TM_RECEIVE_PROGRAM = 1, TM_SEND_FIRMWARE = 2, TM_SEND_FONTS = 4,
              TM_FILE_TRANSFER = 6, TM_REMOTE_CONTROL = 7;

// Question kinds and states.
constexpr int TQ_NO_REACTION = 1, TQ_COMPATIBILITY = 2, TQ_FONTS_MISSING = 3;
constexpr int TQ_NONE = 0, TQ_ASKED = 1, TQ_YES = 2, TQ_NO = 3, TQ_CANCEL = 4;
// Password request states.
constexpr int TP_NONE = 0, TP_ASKED = 1, TP_CORRECT = 2, TP_REFUSED = 3;

struct TransferHostRec {
  int mode;
  int handshake;
  int receiveProgram;
  int itemsDone, itemsTotal;
  int64_t startMs;
  int cmdFramesTxBase, cmdFramesRxBase;
  std::atomic<int> questionKind{0}, questionState{0};
  char questionCaption[80];
  char questionText[1024];
  std::atomic<int> passwordState{0};
  char filePassword[42], fileHint[42];
  int rs232ReportCountdown;
  std::atomic<int> threadAlive{0}, stopRequest{0}, stopAck{0}, threadRunning{0};
  std::atomic<int> location{0};
  int recursionWarned;
  int shownState;                 // the last sequencer state whose progress text was shown
};
extern TransferHostRec TransferHost;

// Holds TransferLock for its scope once the lock exists (from the first transfer of the run on):
// the windows and the harness read and change under it what the transfer thread steps under it
// (the file-transfer client, the screenshot, the log they follow). Without the lock no thread runs.
class TransferLockScope {
public:
  TransferLockScope();
  ~TransferLockScope();
  TransferLockScope(const TransferLockScope&) = delete;
  TransferLockScope& operator=(const TransferLockScope&) = delete;

private:
  bool held;
};

int  StartTransfer(int medium, int mode);
int  StopTransfer();                 // the run mode that was active
int  LaunchMainThread(int start);
void ServeTransfer();
void ServeTransferQuestion();
void AskNoReaction(const char* query);
void AskCompatibility();
void AskFontsMissing();
// The sequencer used up its retries: what to try next goes to the log, and the fatal message (shown
// by the main timer) points there.
void TransferAbortReport();
int  LoaderPasswordQuery(const ProgFileImportInfo* info);
void RestoreAfterTransfer(int runMode);
void RestartSimulatedTerminal(int runMode);
int  CountProgramLines(uint32_t mask);
void ResetRs232Counters();
void LogRs232Counters();
int  TransferProgressPercent();
// Called by the main timer on each tick: the RS-232 report countdown (1 logs the counters).
void TransferHost_Tick();
// Takes the tool's CAN interface settings into the CAN layer and starts it again; a failure with a
// text of the layer is logged as "Error: ..." and the text emptied. Returns UCAN_Init's result.
int  KLV_Tool_UpdateCanSettings();
// When the CAN layer is open and bus 0 is off the bus, asks whether to reset it (Yes resets the
// controller). Returns 0 when the user cancelled, else 1.
int  AskResetCanOnBusOff();
// The file password of a received application as the main timer checks it: constant time.
int  TransferPasswordMatches(const char* typed);
// The file transfer window's client over the serial port (transfer medium 3964R) or the CAN command
// port (medium CAN): a transfer of the file-transfer job, whose thread steps the client. Returns 1
// when it started, with the run mode to give back; 0 for other media, without TransferLock or while
// a transfer thread runs (the window then steps the client). GUI thread only, TransferLock not held.
int  StartFileTransferThread(int ftuMedium, int* runModeBefore);
void EndFileTransferThread(int runModeBefore);
// The fatal message of the transfer; "" none. The main timer shows and clears it. It came from the
// terminal when TransferFatalFromDevice is set, else it is the tool's own (why it gave up).
extern char TransferFatalMessage[256];
extern int TransferFatalFromDevice;
// A text of the tool through its translation service (as it stands without one).
const char* TranslateHostText(const char* text);
