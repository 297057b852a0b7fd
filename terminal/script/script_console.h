// script_console.h — the script's console on the terminal's text screen: print with a text cursor,
// line wrap and optional scrolling, cls, clreol, gotoxy, setcolor, the tscreen group (cells, cursor,
// geometry, panel state), and the helpers rgb and getkey.
// Coordinates are clamped, never rejected; characters outside the screen are dropped. Every command
// that changed the buffer or the geometry invalidates the text panels once at its end.
#pragma once
#include "terminal/display/text_screen.h"
#include "terminal/script/script_keywords.h"

void ScriptConsole_Register(ScriptRunHandler* table);

// Buffer operations; each returns whether any cell changed.
int TextScr_ClearLine(TextScreenState* s, int firstColumn, int line);
int TextScr_Clear(TextScreenState* s);
int TextScr_ScrollUp(TextScreenState* s);
int TextScr_PutChar(TextScreenState* s, char c);

// Compile handlers of the console statements (print, cls, clreol, gotoxy, setcolor); 0 or an
// error code, as the compiler's statement handlers.
struct ParseContext;
int ScriptCompilePrint(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileCls(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileGotoXY(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileSetColor(ParseContext* c, const ScriptKeywordRow* row);
// A member of the tscreen group read in an expression or assigned: the value (for a write), the
// member's index expressions, 0xDD, the sub-token (bit 7: write) and, for cell, the member selector.
int ScriptCompileTscreen(ParseContext* c, const ScriptKeywordRow* row);
