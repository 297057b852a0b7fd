// sim_language.h — the door through which the CAN simulator adds its names to the display language
// (tsim, sometimes, initialising, can_rx, sim. and csim in expressions; sim., csim and can_tx as
// commands) without the terminal depending on the simulator. The simulator fills the hooks when it
// starts; while they are empty those names stay unknown.
#pragma once
#include <cstdint>

struct IntpSimLanguageHooks {
  // A simulator name at IntpCursor in an expression: 0 when there is none (cursor unchanged); else 1
  // with the cursor behind it, the value in the evaluator's result registers and *value its int.
  int (*evalName)(int mode, int32_t* value) = nullptr;
  // A simulator command at IntpCursor: 0 when there is none (cursor unchanged); else 1 with the
  // cursor behind it and its error in IntpErrorCode. A dry run only steps over the command.
  int (*execCommand)(int dryRun) = nullptr;
};
extern IntpSimLanguageHooks IntpSimLanguage;
