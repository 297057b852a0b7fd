// xmodem_session.h — the file-transfer shell with its XMODEM/YMODEM block engine. One session serves
// the simulated terminal (its files are those of the drives), another the tool's file-transfer client
// (PC files). The engine is fed one received byte at a time, a poll (-1) or a time-out (-2), and
// answers through its send function.
// Rules a caller must know:
// - The send function returns >= 0 when it took all bytes, a negative value otherwise; called with no
//   bytes it returns the free room of its output path.
// - The file-access callback takes the operations 1 create (name, maximum size), 2 write, 3 set date
//   (six ints), 4 close (n = 1 complete; negative: the whole file was refused), 5 open for reading
//   (result > 0 is the size), 6 read, 7 open a listing (pattern), 8 next entry (tDirEntry, non-zero
//   at the end), 9 drive usage (PFS_DriveInfo), 10 delete by pattern, 11 remove the file of this name
//   that a receive created and could not finish; negative results are the file layer's error codes.
//   A refused whole file cancels the transfer, so its sender learns of it. Names that arrive from the
//   peer are passed on as they are: the callback decides where they may lead.
// - A received block that repeats the last one is acknowledged without being written again; any other
//   out-of-order block number cancels the transfer. A block whose number and complement disagree, or
//   whose check fails, is dropped whole: its rest is read until the line is quiet for 1 s, then it is
//   asked for again, so that none of its bytes is taken for a control byte (an EOT ending the file).
// - A received file is complete only when its end (EOT) arrives and, with a size in the YMODEM header,
//   when all of it arrived; a receive that does not finish removes the file it created.
// - A header name without a folder takes the folder of the name the receive command gave.
// - Times are firmware-clock ticks of 25 us, compared as signed differences.
#pragma once
#include <cstdint>

constexpr uint32_t XMODEM_VALID = 0x27182818;

struct XMODEM_Session;
using XMODEM_SendFn = int (*)(XMODEM_Session* session, const void* data, int length);
using XMODEM_FileAccessFn = int (*)(void* user, int op, int n, void* data);
using XMODEM_ClockFn = uint32_t (*)();

enum XMODEM_State : uint8_t {
  XS_COMMAND = 0, XS_ANSWER = 1, XS_LISTING = 2, XS_RX_WAIT = 3, XS_RX_BLOCK = 4, XS_RX_AFTER = 5,
  XS_TX_WAIT = 6, XS_TX_BUILD = 7, XS_TX_SENDING = 8, XS_TX_ACK = 9, XS_TX_EOT = 10, XS_TX_EOT2 = 11,
  XS_TX_BATCH_END = 12,   // file done; the receiver's next 'C' gets the empty header block
  XS_TX_BATCH_ACK = 13,   // empty header block sent, waiting for its ACK
  XS_RX_PURGE = 14,       // a broken block's rest is dropped until the line is quiet, then a NAK
  XS_RX_REFUSED = 15,     // a file that came whole was refused: each end of file the sender repeats
                          // is answered with a cancel until the line is quiet
};

struct XMODEM_Session {
  uint32_t valid;
  uint8_t state;
  int answerKind, answerCode;
  uint32_t answerDeadline;
  uint8_t shellActive, shellLeft;
  uint8_t crcMode, blockError, textInput, done, aborted, ymodem, firstEot, armed;
  uint8_t ended;   // done or aborted became set; cleared by the owner
  int channel;
  XMODEM_SendFn send;
  XMODEM_FileAccessFn fileAccess;
  void* user;
  XMODEM_ClockFn clock;
  uint8_t fileOpen, dateKnown, lastBlock;
  uint8_t sizeKnown;   // the size is known even when it is 0 (announced, or looked up)
  uint8_t created;     // the open file was created by this receive (an unfinished one is removed)
  int32_t fileSize, transferred, dirCount;
  uint8_t buf[1032];
  int fill, sendLen, sendPos;
  int block;          // blocks handled in this file (0 before the first)
  int lastNumber;     // number of the last block taken (receiving)
  uint32_t now, deadline, secTick;
  int seconds, retries;
  char localName[240];
  char target[240];   // the name the receive command gave (a header name may replace it)
  // Where the file access puts a name without folder or drive (the terminal's shell:
  // "font_flash/"); null: the name as it is.
  const char* bareNameFolder;
  int32_t date[6];
  char remoteName[240];
  char text[256];
};

void XMODEM_Init(XMODEM_Session* s, int channel, XMODEM_FileAccessFn access, XMODEM_SendFn send, void* user);
void XMODEM_SetClock(XMODEM_Session* s, XMODEM_ClockFn clock);   // default: the firmware clock
int  XMODEM_HandleChar(XMODEM_Session* s, int c);   // c 0..255, -1 poll, -2 time-out
int  XMODEM_ParseCommand(XMODEM_Session* s, const char* line);
int  XMODEM_SendText(XMODEM_Session* s, const char* text);
void XMODEM_Stop(XMODEM_Session* s);
int  XMODEM_StartReceive(XMODEM_Session* s, const char* name, int flags);
int  XMODEM_StartSend(XMODEM_Session* s, const char* localPath, const char* remoteName, int flags);
void XMODEM_PostAnswer(XMODEM_Session* s, int kind, int code);
void XMODEM_FinishAnswer(XMODEM_Session* s);
int  XMODEM_CloseFile(XMODEM_Session* s, int complete);   // the close's result: negative when refused
int  XMODEM_TxFree(XMODEM_Session* s);
int  XMODEM_SendBytes(XMODEM_Session* s, const void* bytes, int length);
int  XMODEM_SendByte(XMODEM_Session* s, uint8_t byte);
uint16_t XMODEM_Crc16(const uint8_t* bytes, int count);
uint32_t XMODEM_ReceivedBytes();   // bytes fed to any session
