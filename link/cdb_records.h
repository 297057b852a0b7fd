// cdb_records.h — the firmware's own CAN signal database records (messages, nodes, signals and the
// database with its option fields) as the CAN logger and snooper read them, with their defaults and
// the lookups from a signal to its message.
#pragma once
#include <cstdint>

constexpr int CDB_MESSAGES = 256, CDB_SIGNALS = 256, CDB_NODES = 64;

struct CDB_Message {
  int32_t id;          // -1 free
  int8_t bus;          // -1 any bus
  char senderNode[41];
  char name[46];
};

struct CDB_Node {
  char name[41];
  uint8_t reserved[7];
  double values[2];
};

struct CDB_Signal {
  char name[41];
  char type;           // value type letter
  char byteOrder;      // 'M' or 'I'
  uint8_t reserved;
  int16_t firstBit;
  int16_t nbits;
  int16_t muxFirstBit;
  int16_t muxNbits;
  int32_t muxValue;
  double factor, offset, minimum, maximum;
  int32_t messageId;   // -1 none
  uint8_t bus;
};

struct CDB_Database {
  int32_t userValue;
  double timeBase;
  CDB_Message messages[CDB_MESSAGES];
  CDB_Node nodes[CDB_NODES];
  uint16_t optWords[3];
  int32_t optInts[2];
  uint16_t optWord2;
  char optTexts[10][41];
  int32_t optPairs1[10][2];
  int32_t optPairs2[20][2];
  int32_t optInts2[12];
};

void CDB_InitMessage(CDB_Message* m);
void CDB_InitSignal(CDB_Signal* s);
void CDB_InitNode(CDB_Node* n);
void CDB_InitDatabase(CDB_Database* db, CDB_Signal* signals, int userValue);   // signals: CDB_SIGNALS records
const CDB_Message* CDB_FindMessageOfSignal(const CDB_Database* db, const CDB_Signal* s);
const char* CDB_NodeNameOfSignal(const CDB_Database* db, const CDB_Signal* s);
const char* CDB_MessageNameOfSignal(const CDB_Database* db, const CDB_Signal* s);
