#include "terminal/script/script_files.h"
#include "terminal/script/script_host.h"
int Files_Compile(ParseContext*, const ScriptKeywordRow*) { return 94; }
void Files_Run(ScriptContext* ctx) { ScriptRaiseError(ctx, 94); }
void ScriptFiles_Init() {}
void CloseAllScriptFiles() {}
int ScriptFile_ResolveFormatName(const char*, int32_t*) { return 0; }
