// cdb_records.h — the firmware's own CAN signal database records (messages, signals, display
// expressions and the database with the logger's option fields) as the CAN logger and snooper keep
// them, with their defaults and the lookups from a signal to its message.
// Only their text forms leave the program, so the layouts are the natural ones of these fields.
#pragma once
#include <cstdint>

constexpr int CDB_MESSAGES = 256, CDB_SIGNALS = 256, CDB_NODES = 64, CDB_EXPRESSIONS = 64, CDB_TRIGGERS = 10;

struct CDB_Message {
  int32_t id;          // identifier word, -1 free
  uint8_t bus;         // bus index 0..3, 255 any bus
  char senderNode[41];
  char name[41];
  uint16_t interval;   // write interval in 10 ms, 0 none
};
static_assert(sizeof(CDB_Message) == 92, "CDB_Message is 92 bytes");

struct CDB_Node {
  char name[41];
  uint8_t reserved[7];
  double values[2];
};

struct CDB_Signal {
  char name[41];
  char type;           // value type letter: 'U', 'S', 'F', 'D'
  char byteOrder;      // 'M' or 'I'
  char unit[9];
  double factor, offset, minimum, maximum;
  int16_t firstBit;
  int16_t nbits;
  int32_t messageId;   // identifier word, -1 none
  uint8_t bus;         // bus index, 255 any
  int16_t muxNbits;    // 0: not multiplexed
  int16_t muxFirstBit;
  char muxByteOrder;
  int64_t muxValue;
};

// A display expression sampled by the logger beside the frames.
struct CDB_Expression {
  char text[41];
  char name[41];
  double minimum, maximum;
};
static_assert(sizeof(CDB_Expression) == 104, "CDB_Expression is 104 bytes");

struct CDB_Database {
  char infoString[41];
  char password[41];
  char pwdHint[41];
  char dbFileBus1[81];
  char dbFileBus2[81];
  int32_t deviceFamily;
  int32_t receiveAll, receiveAppl, receiveErrFrames, receiveGps, logScriptVars, fifoMode;
  int32_t newFileOnStartup, newFileOnTrigger, keepFileOpened, fileSizeLimit, msgRateLimit;
  int32_t spare1;
  double timestampFreq;
  CDB_Message messages[CDB_MESSAGES];
  CDB_Expression expressions[CDB_EXPRESSIONS];
  int16_t initTrigger;
  uint16_t pretrig10ms, posttrig10ms;
  int32_t trigOnDigIn;
  uint32_t trigOnRxId;
  uint16_t trigOptions;
  char sigName[CDB_TRIGGERS][42];
  int32_t compOp[2 * CDB_TRIGGERS];
  double compVal[2 * CDB_TRIGGERS];
  int32_t actionOrCombi[CDB_TRIGGERS];
  int32_t spare2[2];
};

void CDB_InitMessage(CDB_Message* m);
void CDB_InitSignal(CDB_Signal* s);
void CDB_InitNode(CDB_Node* n);
void CDB_InitExpression(CDB_Expression* e);
// Clears the database and its signals (CDB_SIGNALS records, may be null) to their unused forms and
// the option fields to their defaults; deviceFamily takes the given value.
void CDB_InitDatabase(CDB_Database* db, CDB_Signal* signals, int deviceFamily);
const CDB_Message* CDB_FindMessageOfSignal(const CDB_Database* db, const CDB_Signal* s);
const char* CDB_NodeNameOfSignal(const CDB_Database* db, const CDB_Signal* s);
const char* CDB_MessageNameOfSignal(const CDB_Database* db, const CDB_Signal* s);
