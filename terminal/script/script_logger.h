// script_logger.h — the script library "logger": the CAN logger's current file name and index, and a
// log file opened read-only for playback (open, read, eof, close).
#pragma once
#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

extern const ScriptKeywordRow ScriptLoggerSubTable[];
int  Logger_Compile(ParseContext* c, const ScriptKeywordRow* row);
void Logger_Run(ScriptContext* ctx);
