// script_files.h — the script's file and directory functions (file.open ... directory.close) on
// the terminal's drives: four file slots with 2048-byte read rings (handles 1..4) and two directory
// listings (handles 5 and 6), the line reader and the formatted reader.
// Rules a caller must know: names go through the drive layer, which keeps every name inside its
// drive's folder; CloseAllScriptFiles closes every slot (application reset, stop, compile, restart).
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

int Files_Compile(ParseContext* c, const ScriptKeywordRow* row);
void Files_Run(ScriptContext* ctx);
void ScriptFiles_Init();
void CloseAllScriptFiles();
// "NAME" and "NUMBER" as the formatted reader's class markers: 1 with the value, else 0.
int ScriptFile_ResolveFormatName(const char* text, int32_t* value);
