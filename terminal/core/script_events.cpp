#include "terminal/core/script_events.h"

int HandleEvent(const InputMessage*, const ScriptSymbol*, ScriptStackCell*, int, int, int) { return 0; }
int EventBlockReason() { return 0; }
int RunScriptMain(int) { return 0; }
void DeferredEvents_Clear() {}
