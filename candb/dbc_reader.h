// dbc_reader.h — tokens of the DBC text reader, whose operations are members of CANdb
// (can_database.h). CANdb::ReadFile reads one DBC file into the CANdb; problems go to the log as
// "CANdb-Import-Error (line %d): %s" or "CANdb-Import-Warning (line %d): %s" and never to a dialog.
// Statements the reader does not know are skipped token by token.
#pragma once
#include <cstdint>

#include "candb/can_database.h"

// Token codes of CANdb::NextToken. A single character is returned as its own code (33..127);
// parse operations return these codes, or a negative value after a syntax error.
constexpr int DBC_TOK_END = 256, DBC_TOK_IDENT = 257, DBC_TOK_INT = 258, DBC_TOK_FLOAT = 259,
              DBC_TOK_STRING = 260, DBC_TOK_ERROR = 261;
// Keywords, recognised only as whole identifiers.
constexpr int DBC_KW_BA = 270, DBC_KW_BA_DEF = 271, DBC_KW_BA_DEF_DEF = 272, DBC_KW_BU = 273,
              DBC_KW_BO = 274, DBC_KW_SG = 275, DBC_KW_EV = 276, DBC_KW_CM = 277, DBC_KW_VAL = 278,
              DBC_KW_CAT = 279, DBC_KW_SIG_VALTYPE = 280, DBC_KW_NS = 281;

struct CdbTokenValue {
  int64_t i = 0;                // DBC_TOK_INT
  double f = 0.0;               // DBC_TOK_FLOAT
  const char* text = nullptr;   // identifiers, strings: the CANdb's token text
};

// The keyword code of a whole identifier, or DBC_TOK_IDENT.
int DbcKeywordCode(const char* text, int length);

// The words that begin a statement, as the reader knows them: the keywords it reads, then the words
// of the statements it skips. nullptr past the last.
const char* DbcStatementWord(int i);

// Position of the least significant bit of a big-endian signal whose most significant bit the file
// gives as msbStart (byte * 8 + bit), in the same numbering. Walks byte by byte, so it holds for
// data fields of any length (CAN FD up to 64 bytes). A start bit below 0 has no place: -1.
int32_t DbcMotorolaLsb(int32_t msbStart, int32_t length);
