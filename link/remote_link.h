// remote_link.h — the tool's live services on a terminal's command port: a raw sender that skips the
// command-line handshake, the screenshot request and receiver, and the remote-keyboard session whose
// bytes travel through two single-writer rings shared with the remote-control terminal view.
// Rules a caller must know:
// - RemoteRxRing: the link writes, the view reads; RemoteTxQueue: the view writes, the link reads.
//   Each index has one writer and is published (release) only after its byte is stored.
// - A screenshot header from the peer is checked before anything is allocated: widths and heights
//   outside 1..4096, depths outside 1..32 and images above 64 MiB are refused.
#pragma once
#include <atomic>
#include <cstdint>
// What the simulated terminal calls of this module is declared there.
#include "terminal/host/remote_control.h"

constexpr int REMOTE_RX_SIZE = 8192, REMOTE_TX_SIZE = 32768;

extern int RemoteTerminalKind;   // 1 VT52, 2 VT100, 3 ASCII, 4 ANSI
extern int RemoteKeyboardKind;   // 5 the terminal's own scan codes, 1 VT52, 2 VT100

struct ScreenshotRec {
  uint8_t* buffer;
  int64_t capacity;
  int64_t announced;   // 0 = nothing expected
  int64_t received;
  int width, height, bits;
  int status;          // bit 0 header, bit 1 data, bit 2 complete
  int acks;            // acknowledgements sent for the image (tests read it)
  int64_t lastMs;      // when the header or the last bytes came
};
extern ScreenshotRec Screenshot;

int  SendRawOnMedium(int medium, const uint8_t* bytes, int length);
int  SendRawText(const char* text);
// Asks the terminal for a screenshot (content 32 until the picture is in). During remote control
// the session goes on afterwards: the picture complete or EndScreenshot (the window closed) give
// the content before the request back.
int  RequestScreenshot();
void EndScreenshot();
// While the picture comes: after a second without bytes the acknowledgement is sent again (one that
// the terminal took for something else would hold the picture up for good). Run by whoever polls
// the link: the transfer thread, else the screenshot window.
void ServeScreenshot();
void FreeScreenshot();
void ServeRemoteKeyboard();
void RemoteLink_Begin();
void RemoteLink_End();

// The two rings.
int  RemoteRx_Get();                     // view side; -1 when empty
int  RemoteRx_Count();
int  RemoteRx_Peek(int n);               // the n-th waiting byte (0 = next), -1 when not there
void RemoteRx_Unget();                   // gives back the byte taken last
int  RemoteTx_PutChar(uint8_t byte);     // view side; 0 when full
int  RemoteTx_PutString(const char* text);   // bytes queued
int  RemoteTx_Take();                    // link side; -1 when empty
void RemoteRings_Clear();
