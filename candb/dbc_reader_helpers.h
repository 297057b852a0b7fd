// dbc_reader_helpers.h — what the DBC reader's files (dbc_tokenizer.cpp, dbc_reader.cpp,
// dbc_annotations.cpp) share: character classes, number tokens, the identifier as written and the
// step to the next token.
// Not for other callers.
#pragma once
#include <cstdint>

#include "candb/can_database.h"
#include "candb/dbc_reader.h"

namespace dbc {
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Control characters, space and every byte from 128 on separate tokens.
inline bool IsBlank(int c) { return c <= 32 || c >= 128; }

inline bool IsNumberToken(int tok) { return tok == DBC_TOK_INT || tok == DBC_TOK_FLOAT; }
inline double NumberValue(int tok, const CdbTokenValue& v) { return tok == DBC_TOK_INT ? double(v.i) : v.f; }

// The identifier as the file writes it (bit 31 for an extended one).
inline unsigned long WrittenIdentifier(const CANdbMessage* m) { return m->identifier | (m->extended ? 0x80000000ul : 0ul); }

// The keyword's text ("BO_"), or "" for a code that is none.
const char* KeywordText(int code);
}  // namespace dbc

// NextToken for the reader's own files. The statement readers take one token after another, hundreds
// of thousands in a large file: defined here, the step stays inlined in them as it was when the reader
// was one file (a call per token costs the read measurably).
inline int CANdb::ReadToken(CdbTokenValue& value) {
  int tok = ScanToken(value);
  lastToken = tok;
  lastEndLine = line;
  return tok;
}
