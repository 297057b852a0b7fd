// key_names.h — names of the terminal's keys for the editors, the background hot spots and the
// harness ("F1", "ENTER", "NR_5", "#200" ...), and the check of the short names that icons and
// user fonts must have.
#pragma once

int KeyNameToCode(const char* name);     // 0 when the name is unknown and no number follows
const char* KeyCodeToName(int code);     // "#%d" for codes without a name (static buffer)
// The i-th row of the name table in the order names are compared; null after the last.
const char* KeyNameTableRow(int i, int* code);
int CheckShortFileName(const char* name, char* message, int messageSize);   // 1 valid
