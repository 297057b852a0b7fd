// test_cmd_memo.h — the test-command window without its editor: which line the caret is on, running
// one line through the tool's test-command interpreter, the "*.cmd" files (lines ended by CR LF) and
// the window's session keys.
#pragma once
#include <string>
#include <vector>

class IniFile;

// The text shown when no command file is loaded, lines separated by "\n".
std::string TsCmd_DefaultText();
std::vector<std::string> TsCmd_SplitLines(const std::string& text);   // "\n" or "\r\n"
// The line holding caret position `caret`, counted with two characters (CR LF) per line end;
// line 0 when no line does.
int TsCmd_CaretLine(const std::vector<std::string>& lines, int caret);
// Runs line n with the interpreter's expected type set to commands; nothing for n outside the lines.
// Returns 1 when a line was handed to `execute`.
int TsCmd_ExecuteLine(const std::vector<std::string>& lines, int n, int (*execute)(const char* line));

// The whole memo text ("\n" lines) as a command file of CR LF lines, and back.
bool TsCmd_SaveFile(const std::string& path, const std::string& text, std::string* error);
bool TsCmd_LoadFile(const std::string& path, std::string* text, std::string* error);

struct TsCmdSession {
  int left = -1, top = -1, width = -1, height = -1;
  std::string currFile = "TEST.CMD";
};
TsCmdSession TsCmd_LoadSession(const IniFile& ini);   // "TestCmdWindowPos", "TestCmdSession"
void TsCmd_SaveSession(IniFile& ini, const TsCmdSession& session);
