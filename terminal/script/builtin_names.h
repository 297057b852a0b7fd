// builtin_names.h — the lower-case built-in names of display-language expressions: functions
// (int, lim, str, val, var, random ...), views of the terminal's state (rtc., ti, keys, encoder,
// screen size, page) and the prefixes handed to their owners' component handlers.
// A name that reads a flag consumes it unless the evaluation inspects or must stay free of side effects.
#pragma once
#include <cstdint>

// Evaluates the built-in name at IntpCursor; *matched is 0 (cursor unchanged) when it is none.
int32_t CalcBuiltinName(int mode, int* matched);

// The encoder's reference positions behind rot.l, rot.r, rot.lb and rot.rb.
struct RotaryRefsRec {
  int32_t offset;      // added to the encoder position by rot.p
  int32_t left, right, leftStep, rightStep;
  uint8_t used;        // bit 0 rot.l, 1 rot.r, 2 rot.lb, 3 rot.rb
};
extern RotaryRefsRec RotaryRefs;
void ResetRotaryRefs(int all);
