// can_log_codecs.h — the record texts of the logger's and snooper's configuration files: a message,
// a signal definition, a display expression and a signal's multiplexer, as comma-separated fields
// of a two-letter key, '=' and a value ("id=0x00000123,bn=0,mn=\"Engine\"...").
// Readers reset the record to its unused form first and stop at the first unknown key or at a
// missing ','; the record keeps what was read before. Texts are cut at their fields.
#pragma once
#include "terminal/can/cdb_records.h"

// Writers return the length written; the output is always terminated within size.
int CanLogFormatMsg(const CDB_Message* m, char* out, int size);
int CanLogFormatSig(const CDB_Signal* s, char* out, int size);
int CanLogFormatExpr(const CDB_Expression* e, char* out, int size);
int CanLogFormatMux(const CDB_Signal* s, char* out, int size);   // "" when not multiplexed
// Readers return 1 when at least one key was read.
int CanLogParseMsg(const char* text, CDB_Message* m);
int CanLogParseSig(const char* text, CDB_Signal* s);
int CanLogParseExpr(const char* text, CDB_Expression* e);
int CanLogParseMux(const char* text, CDB_Signal* s);   // text at the value behind "mu="
