// remote_control.h — the tool's remote-control session as the command protocol meets it: the raw
// sender with its wake-up preamble, the screenshot receiver, the remote-keyboard answer and the
// session's receive ring.
#pragma once
#include <cstdint>

struct RemoteLinkRec {
  int active;          // a remote-control session of this tool is running
  int64_t lastRxMs;
  int64_t lastRequestMs;
  int unansweredShown;   // the user was told that the terminal gave no answer
};
extern RemoteLinkRec RemoteLink;

int  SendWithWakeupPreamble(int medium, const char* command);
int  HandleScreenshotHeader(const char* line);
void ReceiveScreenshotBytes(const uint8_t* bytes, int count);
int  ScreenshotExpected();
int  HandleRemoteKeyboardAnswer(const char* line, char* out, int* outLength);
int  RemoteControlRxByte(int medium, uint8_t byte, uint8_t* out);
// The set-up state of the session (the sequencer's state word): 0 begin, 1 asking, 2/3 waiting,
// 4 answered, 6 taken over by the terminal view.
int  RemoteLink_State();
int  RemoteRx_Put(uint8_t byte);         // link side; 0 when full (the byte is dropped)
