// host_text.h — the simulator host's small text routines for the editors and the page checks:
// bounded search, insert, delete and replace, wildcard comparison, quoting and reading of names, the
// translation between the PC's character set (Windows-1252) and the terminal's, and the long and
// short names of display events.
// Rules a caller must know:
// - Texts are zero-terminated 8-bit texts in caller-owned buffers; nothing allocates. Positions count
//   from 0; routines that change a text change nothing when they fail.
// - Routines with a limit copy at most that many characters and then a terminator (the destination
//   holds limit + 1); routines with a size never write more than size bytes, terminator included.
#pragma once

int  FindTextEnd(const char* text, const char* search);   // position behind the first match, -1 none
// Compares the first `length` characters of search (all of it for 0 or more than its length);
// options bit 0 ignores letter case; never passes a character below 32. Position or -1.
int  StrFindEx(const char* text, const char* search, int length, int options);
int  StrDeleteAt(char* text, int position, int count);                        // 1 done
int  StrInsertAt(char* text, int size, const char* insert, int position);    // 1 done
int  StrReplaceFirst(char* text, int size, const char* search, const char* replacement);   // position, -1
int  SkipBracketGroup(const char** cursor);   // 1 when the cursor moved behind the matching ')'
int  ContainsUpperCase(const char* text);

// 0 when text matches pattern ('*' any run, '?' any one character), else a non-zero order value.
int  WildcardCompare(const char* text, const char* pattern, int ignoreCase);

int  AcceptChar(const char** cursor, char c);
// A double-quoted text (1) or a run of letters, digits and '_' (1 when something was copied).
int  ReadNameOrQuoted(const char** cursor, char* dest, int limit);
// Moves to the first letter outside quotes and numbers; 0 at the end or for a "disp." text.
int  FindVarRefStart(const char** cursor);
int  QuoteText(const char* text, char* dest, int size);   // characters written
// The audio folder of the tool (host service) joined with a base name from the application; 0 when
// the name is no plain base name or the whole does not fit, dest then unchanged.
int  MakeAudioPath(const char* fileName, char* dest, int size);

int  AnsiToTerminalCharset(const char* text, char* dest, int limit);   // characters translated
int  TerminalCharsetToAnsi(const char* text, char* dest, int limit);

const char* EventCodeToName(const char* code);   // "pe" -> "page_enter"; other texts as they are
const char* EventNameToCode(const char** cursor);   // the code of a long name there, else null
int  EventNamesToCodes(const char* text, char* dest, int limit);   // characters written
