// watch_model.h — the watch window without its grid: up to 20 display-language expressions evaluated
// on the running simulated terminal, each shown in a number format of its own with the watched
// variable's data type, a result edited to assign the variable, and the rows kept in the ini file.
// Evaluation saves and restores the interpreter's context, so a refresh between two steps of the
// terminal leaves nothing behind. The main timer refreshes it under the transfer lock.
#pragma once
#include <cstdint>
#include <string>

class IniFile;

constexpr int WATCH_ROWS = 20;
constexpr int WATCH_RESULT_USED = 500;   // characters of a result text
constexpr int WATCH_TAG_COLUMN = 20;     // the data-type tag starts behind this column

struct WatchRow {
  std::string expr, form, result;
};

// The format column's meaning: flags for INTP_FormatInt and the digit count.
struct WatchFormat {
  int flags;
  int digits;
  bool fixedDecimal;   // "anything else": unsigned variables print unsigned, others signed
};
WatchFormat ParseWatchFormat(const std::string& form);
// The tag of a variable data type ("[UNS16]" ...), empty for types without one.
const char* WatchTypeTag(int dataType);
// A result text with its tag: blanks up to the tag column (at least one), then the tag.
std::string WatchAppendTag(const std::string& text, const char* tag);
// Float text for `digits`: width digits, decimals digits/3+1 beyond +-1 (or NaN), else digits-3.
std::string WatchFormatFloat(double value, int digits);

// Values that begin with a double quote are stored behind a "$" (readers strip quotes otherwise).
std::string WatchIniEscape(const std::string& value);
std::string WatchIniUnescape(const std::string& value);

struct WatchGeometry {
  int left = -1, top = -1, width = -1, height = -1;   // -1: the window's own
  int colWidth[3] = {150, 56, 424};
};

struct WatchModel {
  WatchRow rows[WATCH_ROWS];       // grid rows 1..20
  WatchGeometry geometry;
  int refreshing = 0;
  int headersSet = 0;
  int editingRow = -1;             // the row whose cell editor is open (not evaluated), -1 none
  int editingResult = 0;           // that editor is on the result column
};
extern WatchModel Watches;
extern int32_t FastUpdate;         // 1: refreshed on every main-timer tick
extern int32_t WatchWindowShown;   // set by the window while it is visible
// Called after each refresh so that the window copies the results into its grid (may be null).
extern void (*WatchRefreshed)();

void WatchModel_Reset();
// Re-evaluates all rows; forceHeaders only matters to the window (headers are texts of its grid).
void RefreshWatches(int forceHeaders);
// Evaluates one row's expression into a text (tag included); returns 1 when the result is an array.
int  EvaluateWatch(int row, std::string* text);
// The first free row takes the expression; 0 when all 20 are used.
int  AddWatch(const char* expr, const char* form);
// Assigns `typed` to the row's variable through the command executor. 0 with *error set when the
// row holds no variable reference or the text is not one expression; nothing is run then.
int  AssignWatchValue(int row, const std::string& typed, std::string* error);
// The array text of a row for the multi-line view: caption, index ranges and values; empty when the
// row's result is no array.
std::string WatchArrayText(int row);

void WatchModel_Load(const IniFile& ini);   // "WatchWindow" and "Watch1".."Watch20"
void WatchModel_Save(IniFile& ini);

// The main timer's share: refreshes on every tick with FastUpdate, else every eighth, while the
// window is shown and no transfer thread runs. The caller holds the transfer lock.
int  WatchModel_RefreshDue(int tickCounter, int transferThreadAlive);
