// script_events.h — the one door through which the runtime calls the script's event handlers, and the main-procedure runner.
// Until its own work lands this module offers the least working form of its services.
#pragma once
struct InputMessage;
struct ScriptSymbol;
struct ScriptStackCell;
int  HandleEvent(const InputMessage* msg, const ScriptSymbol* handler, ScriptStackCell* args, int deferrable,
                 int kind, int count);
int  EventBlockReason();
int  RunScriptMain(int tickLimit);
void DeferredEvents_Clear();
