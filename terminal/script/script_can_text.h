// script_can_text.h — CAN messages as text: the script's 20-byte message record written as a trace
// line or a brace text and read back from both, the display language's reader of a CAN message
// written as an expression list (StringToCan), and its reader of key names.
// Readers never read past the text's end and never write more than the record's 8 data bytes.
#pragma once
#include <cstdint>

struct CanFrame;
struct ParseContext;

// The script's CAN message (script type 34): 8 data bytes, 20 bytes in all.
struct tCANmsg {
  uint32_t id;    // bits 0..28 identifier, 29 extended, 30..31 bus
  uint32_t tim;   // firmware clock ticks of 25 us
  uint32_t len;   // bits 0..7 length; CANMSG_LEN_* flags
  uint8_t b[8];
};
static_assert(sizeof(tCANmsg) == 20, "tCANmsg is 20 bytes");

constexpr uint32_t CANMSG_ID_EXTENDED = 0x20000000;
constexpr uint32_t CANMSG_LEN_TX = 0x10000, CANMSG_LEN_RTR = 0x80000, CANMSG_LEN_FDF = 0x200000,
                   CANMSG_LEN_BRS = 0x400000, CANMSG_LEN_ESI = 0x800000;
// Format flag of the trace-line form ("ASC"); without it the brace form is meant.
constexpr int CANMSG_FORMAT_TRACE = 0x100;
// Escape flag: a backslash before each brace of the brace form.
constexpr int CANMSG_ESCAPE_BRACES = 2;

// Writes the message as text into buffer (size bytes). 1 when written; 0 when the buffer is too small
// for the form (80 for a trace line, 40 for a brace text) or an argument is null.
int CanMsgToText(const uint8_t* msg, int escape, int flags, int size, char* buffer, int32_t timeOffset);
// Reads a message at *cursor (zeroing it first). 1 and the cursor advanced past what was read, else 0
// with the cursor unchanged.
int CanMsgFromText(const char** cursor, tCANmsg* msg, int flags);

// The display language's CAN message text at IntpCursor: identifier expression (hexadecimal by
// default) with an optional .s/.x suffix, an optional ',', an optional 'r' for a remote frame, then
// up to 8 data bytes. 1 when IntpErrorCode is still 0 afterwards; 0 for a null frame or an identifier
// that is not an integer.
int StringToCan(CanFrame* frame);
// A key name (case ignored, no letter or digit may follow) or '#'/digits and a decimal number: the key
// code and the cursor advanced; -1 with the cursor unchanged for anything else.
int ReadKeyNameOrNumber(ParseContext* ctx);
// A digit at IntpCursor is consumed and gives its value; otherwise 0.
int ReadOptionalDigit();
