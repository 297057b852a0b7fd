// script_vm_run.h — private to script_vm.cpp and script_vm_run.cpp: what the full-speed side and the run
// control side of the virtual machine share.
#pragma once

#include "terminal/script/script_vm.h"

namespace script_vm_detail {
// The dispatch table of the opcodes (built by ScriptBuildRunTable).
extern ScriptRunHandler RunTable[256];

// Takes the run mode the host asked for (pendingRunMode) at the start of a slice.
void ApplyPendingMode(ScriptContext* ctx);
// Ends a step: the script stops and waits for the next request.
void EndStep(ScriptContext* ctx);
// Runs up to n instructions with line tracking, breakpoints and stepping.
int RunDebug(ScriptContext* ctx, ScriptExecState* st, int n);
}  // namespace script_vm_detail
