// script_vkey_cmds.h — the script's `vkey` keyword group: the virtual keyboard edits a script string
// variable (`vkey.connect`), shows its edit text (`vkey.text`, `vkey.editing`), and is shown, moved,
// enabled or disabled. The script's OnVirtualKeyboardEvent(event, p1, p2) handler may take over the
// begin and the end of an edit.
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

extern const ScriptKeywordRow ScriptVkeySubTable[];

int Vkey_Compile(ParseContext* c, const ScriptKeywordRow* row);
void Vkey_Run(ScriptContext* ctx);   // opcode 0xE7
// Forgets the edit text and the connected variable (a new compilation).
void Vkey_Reset();
// The keyboard's notification procedure while it edits for the script (exposed for tests).
int32_t Vkey_Notify(int32_t message, intptr_t first, intptr_t second);
