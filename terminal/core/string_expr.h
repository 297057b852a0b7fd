// string_expr.h — readers of texts and byte strings in display-language text: string expressions
// (quoted strings and string operands joined by '+'), data byte lists (CAN, serial and UDP payloads),
// conditional texts chosen by conditions or a selector, and the three-way text choice of buttons.
// A text buffer given with n holds n + 1 bytes; every write is bounded and a longer text is cut.
// Readers report nothing: they return 0 and leave the cursor where reading stopped.
#pragma once
#include <cstdint>

struct ButtonTextChoice {
  char conditions[3][64];   // raw expression texts, without the parentheses
  char texts[3][64];
  char defaultText[64];
};

// flags bit 0: no blank skipping and a '+' must follow directly; bit 1: an unquoted word that is no
// string operand is taken as literal text. With data null and n 0 the expression is only skipped.
int INTP_ReadStringExpr(char* data, int n, int flags, int* encoding);
int INTP_ReadStringExprAt(const char** p, char* data, int n, int* encoding);
int INTP_ParseDataBytes(uint8_t* buf, int len);
// The size suffixes of a data list item ("Speed.mw", "0x1234.l"): how many bytes the item's value
// takes, high byte first or low byte first, and whether they hold it as a float or a double. An
// item without a suffix is one byte.
enum { INTP_DATA_INTEGER = 0, INTP_DATA_FLOAT = 1, INTP_DATA_DOUBLE = 2 };
struct IntpDataSuffix {
  const char* text;
  uint8_t bytes;
  uint8_t bigEndian;
  uint8_t kind;   // INTP_DATA_*
};
extern const IntpDataSuffix IntpDataSuffixes[];
extern const int IntpDataSuffixCount;
int INTP_ReadConditionalText(char* out, int len, int flags, int* encoding);
int INTP_ParseButtonTexts(ButtonTextChoice* choice);
int INTP_FormatButtonTexts(const ButtonTextChoice* choice, char* buf, int len);   // buf holds len bytes
