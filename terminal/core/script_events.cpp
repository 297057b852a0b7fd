#include "terminal/core/script_events.h"

#include "terminal/script/script_vm.h"

int HandleEvent(const InputMessage*, const ScriptSymbol*, ScriptStackCell*, int, int, int) { return 0; }
int EventBlockReason() { return 0; }
int RunScriptMain(int tickLimit) { return ScriptRunMain(tickLimit); }
void DeferredEvents_Clear() {}
