// script_run_flow.h — run handlers of the control flow: goto, gosub and return, select with its case
// labels, until, the for-loop test, procedure and function entry, calls and returns with their call
// frames, local and var blocks, stop and end_script.
// Every jump and return address is checked against the written code, and frames against the stack:
// a corrupted address or frame stops the script with its error code.
#pragma once
#include "terminal/script/script_keywords.h"

void ScriptRunFlow_Register(ScriptRunHandler* table);
// Number of the routine that starts at a code offset (0 when none), as a call records it in the call list.
int ScriptProcIdAt(ScriptContext* ctx, uint32_t target);
