// can_msg_expr.h — a CAN message written as text in display-language and test commands:
// an identifier expression (hexadecimal by default), optionally ".s" (11 bits) or ".x" (29 bits),
// optionally "r" for a remote frame, then up to 8 data bytes (a data list: quoted texts and expressions with size suffixes),
// separated from the identifier by a comma or blanks. An identifier above 0x7FF is extended.
#pragma once

struct CanFrame;

// Reads at IntpCursor; 1 with the frame filled, 0 when the text is no CAN message.
int ParseCanMsgExpr(CanFrame* frame);
