// transfer_sequencer.h — the conversation of a transfer, line by line: on the driving side the
// queries of the terminal's identity, the transfer command, "!ready!", the program lines or firmware
// blocks, "!finish_transfer!" and the summary with the version check; on the responding side only
// the answers to the jobs the received commands set. MainThread prepares the simulated terminal for
// the jobs. Runs only in run mode 3, on the thread that serves the command port.
#pragma once
#include <atomic>
#include <cstdint>

// TransferJob
constexpr int JOB_NONE = 0, JOB_RECEIVE_PROGRAM = 1, JOB_RECEIVE_FONTS = 2, JOB_SEND_PROGRAM = 3, JOB_FINISH = 9,
              JOB_ANSWER_READY_PROGRAM = -1, JOB_ANSWER_READY_FONTS = -2, JOB_ANSWER_READY_SEND = -3,
              JOB_ANSWER_NOTHING = -9, JOB_ANSWER_FINISHED = -10, JOB_ANSWER_FONTS_MISSING = -11;

// Sequencer states.
constexpr int SEQ_QUERY = 0, SEQ_WAIT_ANSWER = 1, SEQ_SEND_COMMAND = 2, SEQ_WAIT_READY = 3, SEQ_DATA = 4,
              SEQ_READING = 6, SEQ_FINISH = 9, SEQ_WAIT_FINISHED = 10, SEQ_SUMMARY = 11, SEQ_GAVE_UP = 12,
              SEQ_DONE = 13, SEQ_RESPONDER = 14;

struct TransferSeqRec {
  int job;
  char jobError[256];
  int state, queryStep;
  uint16_t timeout;                // seconds, counted down by KLV_Prot_CountDownTimeout
  uint16_t lastCountTick;
  int connectRetries;
  int driving;
  int readFromTerminal, ramOnly, preamble, attention;
  int linesDone, linesTotal;
  int64_t startMs;
  int64_t lastFirmwareSlot;
  int restoreRunMode;              // -1 none
  int questionPending;             // the tool asks the user; the sequencer waits
  int fontsMissing;
  int compatProblem;               // a compatibility question was opened
  int noReaction;                  // a no-reaction question was opened
  int aborted;                     // the abort report was given
  char notTaken[120];              // the driving side's peer did not take what was sent: its reason
                                   // ("" when it took it); the transfer is not done
  int notTakenTold;                // the tool told its user so
  int shown;                       // bit set of the "once" progress texts already shown
  int32_t serialNumber;            // of the terminal, -1 unknown
  int pendingRate, rateChangeDue;  // "!set_baudrate_" (3964R only)
  char lastQuery[40];              // the query sent last (named in the no-reaction question)
  int responderSending;            // a terminal asked for its program: 1 sends the lines, 2 waits for
                                   // "!transfer_finished!" after its "!finish_transfer!"
  int runModeAfterSending;         // the run mode the terminal had before it was asked for its program
  int waitingMedium;               // the medium the terminal waits on for a program from its menu, 0 none
  int commandTries;                // transfer commands (or requests for the program) sent unanswered
  uint32_t peerHeardSeen;          // KlvProt.peerHeard when the data phase last heard the peer
  int dataPhaseWatched;            // the data phase's watch for a silent peer has started
  int udpSentBase, udpReceivedBase;  // the UDP link's datagram counts when the transfer started
  int finishAsked;                 // the user was asked once about the missing end of the transfer
  int awaitingUser;                // a program pushed to this side waits for its user's answer; the
                                   // pushing side is told "!wait!" meanwhile
  uint32_t lastWaitTick;           // the 10 ms tick "!wait!" was sent last (0 none)
  uint32_t pushHeardTick;          // the tick the pushing side was last heard while its push waited
  uint32_t refusedTick;            // the tick a push was refused before it was sent (0 none): its "!run!" is due
  int fromMenu;                    // the terminal drives the transfer from its own system menu: it has
                                   // no user to ask, and nobody else ends the transfer for it
};
// How often (in sequencer seconds) the side a program is pushed to tells the pusher to wait while
// its user decides: well within the pusher's 30 seconds for "!ready!".
constexpr int kPushWaitSeconds = 5;
// A pusher acknowledges every "!wait!" (or answers it): one not heard for this long while its push
// waits for the user has gone, and the push is over; the user's late answer then takes nothing.
constexpr int kPushSilenceSeconds = 4 * kPushWaitSeconds;
// A push refused before it was sent ends with the pusher's "!run!"; a pusher that sends none (it
// gave up meanwhile) does not keep this side in transfer mode longer than this.
constexpr int kRefusedRunSeconds = 10;
// How often the driving side sends its transfer command without "!ready!" before it gives up, how
// often it asks for the program without an answer, and how long the data phase waits for any sign
// of the peer (its acknowledges, its lines) before it gives up.
constexpr int kTransferCommandTries = 3, kReadRequestTries = 10, kDataSilenceSeconds = 10;
// The sequencer's second in terminal ticks of 10 ms (100). Tests of the time limits may make it
// shorter: every wait then runs the same steps in less time.
void KLV_Prot_SetSecondTicks(int ticks);
int  KLV_Prot_SecondTicks();
extern TransferSeqRec TransferSeq;
// Counts the applications received and finished without error (any thread); the tool's main timer
// refreshes what depends on the application when it changes.
extern std::atomic<int> ProgramsReceived;
// Counts the sendings of its program that a terminal asked for it ended (any thread): it has left
// transfer mode then.
extern std::atomic<int> ProgramsSent;
// Counts the programs pushed to this side ("!receive_program!" that begins a reception; a repeat
// of the command while the user decides is the same push). An answer of the user belongs to one push.
extern std::atomic<int> ProgramPushes;

// Next line (or firmware block) to send into buf; 1 with *length set, 0 nothing to send now.
int  KLV_Prot_TransferDriver(char* buf, int capacity, int medium, int* length);
// The 3964R link repeats a telegram its peer does not acknowledge without end: once the wait of the
// transfer this side drives for that peer is over, the telegram is dropped, so that the sequencer's
// next line (the query again, or its giving up) goes instead. True when one was dropped.
bool KLV_Prot_DropUnacknowledgedTelegram();
void KLV_Prot_CountDownTimeout();
void KLV_Prot_ResetTransferMarks();
// The sequencer as at start: no transfer, no end of one pending (no program reception either), the
// terminal's serial number unknown.
void KLV_Prot_ResetSequencer();
void MainThread();
void EnterTransferRunMode();
// Transfers started from the simulated terminal's system menu. The main task serves them (no
// transfer thread); serial port 1 runs at 19200 bit/s.
// "Transfer via RS232 (SLAVE)": this terminal receives a program over 3964R (low priority) and asks
// the peer for it; "Send prg to RS232 (MASTER)": it sends its application over 3964R (high priority)
// after the queries and "!receive_program!". 1 started, 0 not (a read-protected application).
int  StartSerialTransferFromTerminal(int sendProgram);
// "XMODEM / YMODEM via RS232": the file shell of serial port 1 waits for fileName (medium YMODEM).
int  StartTransferFromTerminal(int medium, const char* fileName);
// The terminal waits for a program over its CAN-via-UDP endpoint (command port and TFTP files).
int  StartUdpTransferFromTerminal(int medium);
int  CmdLineLength(const char* text, int* length);
// This side's part of a transfer is over: it leaves transfer mode for runMode, and its application
// starts again from the reset that follows (running when runMode is 1), as after a load.
void KLV_Prot_LeaveTransferMode(uint8_t runMode);
// The driving side's start (what the tool's transfer start sets): content 1 program, 2 firmware,
// 4 fonts; direction 2 this side sends, 1 it receives.
void KLV_Prot_StartDriving(int medium, int content, int direction, int ramOnly);
// Firmware blocks of the tool's image reader; null = no firmware to send.
using FirmwareBlockSource = int (*)(uint8_t* buf, int capacity, uint32_t* address);
void KLV_Prot_SetFirmwareSource(FirmwareBlockSource source);
// Shows a progress text in the please-wait window (line 1..3) through the tool's host service.
void Seq_ShowProgress(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A progress text (or its format) in the user's language, where the tool translates: the window
// shows what callers give it as it is. The translation keeps the format's conversions.
const char* Seq_InUserLanguage(const char* text);
