// main_utilities.h — the main window's small shared helpers without the widgets: which items of a
// list a fill selects, the lines of the external file references, and the installed help languages.
// The Qt forms are in shell/gui/main_utilities_qt.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The index the fill selects: the last text of the array that is a prefix of `given` (compared over
// the text's own length); -1 when none or `given` is null.
int ListFillSelection(const char* const* texts, const char* given);

// One entry of the application's 64 external file references is 28 bytes: name (16, zero-
// terminated), page, line and date (YYYYMMDD), each int32. False for an unused entry (first four
// bytes 0 or -1); otherwise the list line.
constexpr int kExternalFileRefSize = 28, kExternalFileRefs = 64;
bool FormatExternalFileRef(const uint8_t* entry, std::string& line);
// The application's table of them as bytes: the file references that the application file reader
// takes from the program file ("a file" records) and the writer stores again. The View menu lists
// it; its "Delete" empties it (ClearExternalFileRefs).
const uint8_t* ExternalFileRefTable();
void ClearExternalFileRefs();

struct HelpLanguage {
  int number;
  std::string text;   // "%02d %s"
};
// The languages whose help start page exists, in the fixed table order.
std::vector<HelpLanguage> InstalledHelpLanguages(const char* helpPageFile,
                                                 const std::function<bool(const std::string&)>& exists);

inline int AbsInt(int value) { return value < 0 ? -value : value; }
int DebugBreakHook(int value);
