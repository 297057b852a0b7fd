// script_highlight.h — the script walked line by line and token by token with the script language's
// token classifier, and the three writers that share that walk: the RTF rendering (export and the
// debugger views), the XHTML export and the editor's live colouring (through ScriptTokenStyleOf).
// Rules a caller must know:
// - Lines end at CR LF, at LF or at the end of the text; a CR without LF stays in the line. Lines
//   count from 0. A line is never split, however long it is.
// - The classifier uses the compiled script: before a compilation everything is plain text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct RTF_Buffer;

constexpr int STC_ERROR = 0x100;   // error mark

// One row of the class-to-style table: the first row whose mask meets the class decides.
struct ScriptTokenStyle {
  int mask;
  int rtfColour;    // index into the 16 base colours (1..16)
  int bold;
  char htmlClass;   // 0: no element
};
const ScriptTokenStyle& ScriptTokenStyleOf(int tokenClass);
// The colour and style switch of a class in RTF, e.g. "\cf6\b1\i0 ".
std::string SyntaxRtf_StyleText(int tokenClass);

// Calls onLine for every line of text (the line without its end).
void ForEachScriptLine(const char* text, size_t length, const std::function<void(int line, const char* start, int n)>& onLine);
// Splits one line into tokens: onToken gets the class, offset, length and declaration line (-1 none).
// Option bit 0: leading blanks stay tokens of their own.
void WalkScriptLineTokens(const char* line, int n, int lineNumber, int options,
                          const std::function<void(int cls, int start, int length, int declLine)>& onToken);

void SyntaxRtf_SetTokenStyle(RTF_Buffer* b, int line, int tokenClass);
// The whole highlighted script as an RTF document.
std::string SyntaxRtf_RenderScript(const char* text, size_t length, const char* fontName, int fontSize);

// XHTML export. Option bit 0: em elements for token classes; bit 1: line anchors and keyword help
// links. helpPage: the address of the script language's help page (anchors are appended).
std::string ScriptToHtml(const char* text, size_t length, int options, const char* helpPage);
// Writes the export to a file; 0 when the file cannot be created (nothing written then).
int ExportScriptAsHtml(const char* fileName, const char* text, size_t length, int options, const char* helpPage);
// The help page of the script language at a base address: "scripting_01.htm" or, for language 49,
// "scripting_49.htm".
std::string ScriptHelpPage(const std::string& base, int language);
