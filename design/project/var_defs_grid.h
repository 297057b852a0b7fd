// var_defs_grid.h — the Variables tab without its window: the 255 variable definitions as a grid of
// cell texts (SG_VarDefs), both directions of that mapping, Apply and Undo, the messages of the
// definition checks, the texts of the "Signal definition" column, the value-table editor's two text
// forms and the tab's share of the main timer.
// Rules a caller must know:
// - Row n + 1 shows definition n; row 0 holds the headers. Cells hold edits until Apply.
// - Numbers in cells are written and read with '.', whatever the desktop's locale.
// - Colours are 0xRRGGBB; -1 is the button face.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "candb/cdb_grid.h"
#include "design/pages/signal_var_tables.h"

struct EEP_VarDef;

enum VarGridColumn {
  VG_NR = 0, VG_NAME, VG_CHANNEL, VG_SIGDEF, VG_UPDTIME, VG_DTYPE, VG_UNIT, VG_ACCESS, VG_FLAGS, VG_VALUES,
  VG_DEFAULT, VG_MIN, VG_MAX, VG_FACTOR, VG_DIVISOR, VG_OFFSET, VG_DAQ, VG_CURRENT
};
constexpr int VG_COLUMNS = 17;   // 18 while the current values are shown

constexpr int32_t VARTAB_RED = 0xFF0000, VARTAB_ORANGE = 0xFF7F00, VARTAB_BUTTON_FACE = -1;

// The grid's cells and what the tab shows beside it.
extern CdbGrid VarDefGrid;
extern std::string VarDefErrorMsgText;      // Lab_VarDefErrorMsg
extern int32_t VarDefErrorMsgColour;
extern int VarGridWidthsChanged;            // set when the column count changed (the window sets widths)
extern const int VarGridColumnWidths[VG_COLUMNS + 1];
int VarGridColumnCount();                   // 17, or 18 while ShowVarValuesInDefinitionTable is on

// Both directions of the mapping.
void VarGrid_Fill();                        // bit 0 of UpdateVariableGrid, with the grid message
// Grid row n + 1 into definition n. A channel or flags cell beyond 0..255, or a minimum or maximum that
// is no number a float holds, is refused: the definition keeps its value and the refusal, naming
// the range, goes to the Errors tab and to VarGrid_LastRefusals (cleared by ApplyVariableGrid).
void ApplyVariableGridRow(int n);
const std::vector<std::string>& VarGrid_LastRefusals();
void VarGrid_ForgetRefusals();   // another application's variables: nothing of its Apply is told
// The readers the grid and the detail panel share: a default, minimum or maximum (a number a float
// holds, or a whole-number expression) and an integer scaling field (32 bits); "" with *value set
// when taken, else the refusal naming the range and the value kept.
std::string VarFloatFieldRefusal(const char* field, const std::string& text, float kept, float* value);
std::string VarScaleFieldRefusal(const char* field, const std::string& text, int32_t kept, int32_t* value);
void ApplyVariableGrid();                   // all rows, the RX/TX check, refreshes
int  GetSelectedVarIndex(int row);          // the grid row's definition, -1 none
// The background of a grid row by the last conversion's mark: light green updated, light yellow
// created, -1 none (0xRRGGBB).
int32_t VarRowMarkColor(int row);

// Buttons and cell edits.
void SaveVarDefUndoCopy();
void Btn_ApplyVarsClick();
void Btn_UndoVarsClick();
void ApplyPendingVariableEdits();           // the script editor stops the simulation: Apply first
void VarGrid_CellEdited(int col, int row, const std::string& text);

// "Signal definition" texts. The parsers give the numbers as written (a sub-index of $100 is 256);
// ParseCanSignalDefText stores nothing when a number does not fit its field and says which one
// ("bus 256 is outside 0..255"), else "".
std::string FormatSdoChannelFields(int32_t index, int32_t subIndex);
void ParseSdoChannelFields(const char* text, int32_t* index, int32_t* subIndex);
std::string FormatPdoChannelFields(int nbits, int firstBit);
void ParsePdoChannelFields(const char* text, int32_t* nbits, int32_t* firstBit);
std::string FormatCanSignalDefText(const EEP_VarDef& v);
std::string ParseCanSignalDefText(const char* text, EEP_VarDef* v);

// Cell texts of values for a data type.
std::string IntToTextForDataType(int64_t value, int dataType);
std::string FloatToTextForDataType(int dataType, double value);

// The value-table editor: the stored text as memo lines, and lines back into the buffer (size bytes,
// terminator included). LinesToValueTable skips blank lines and leaves the buffer as it was when no
// line starts with a number.
std::vector<std::string> ValueTableToLines(const char* text);
void LinesToValueTable(const std::vector<std::string>& lines, char* buffer, int size);
// The memo dialog: caption, label, the lines shown and edited; 1 on OK. Without it: Cancel.
extern std::function<int(const char* caption, const char* label, std::vector<std::string>& lines)> ValueTableMemoDialog;
// 1 confirmed, 0 unchanged. Lines the stored form cannot keep are refused (ValueTableRefusal) with a
// message and the memo shown again with the user's lines.
int EditValueTableDialog(const char* name, char* buffer, int size);
// Why the lines cannot be stored in size bytes (terminator included), "" when they can: a line that
// does not start with a value, a value beyond 32 bits, a comma in a display text, or a table longer
// than the buffer. Blank lines are passed over.
std::string ValueTableRefusal(const std::vector<std::string>& lines, int size);
// Double click or Enter in the ValueTable column of a grid row with a name. 1 when the cell changed.
int VarGrid_EditValueTable(int row);

// The detail panel's value check. Inputs are the panel's texts and item indexes; the result names
// the message and the fields to show in red (light red for the data type on ordering warnings).
struct VarLimitCheck {
  std::string message;
  bool messageRed = false;
  bool typeLightRed = false, typeRed = false, accessRed = false, defaultRed = false, minRed = false, maxRed = false;
};
VarLimitCheck CheckVariableValueLimits(int dataType, int access, const char* defaultText, const char* minText,
                                       const char* maxText, const char* factorText, const char* divisorText,
                                       const char* offsetText);

// After the conversion of signals into variables: the running terminal receives into the new and
// changed CAN-signal variables, the display lines tab refreshed, the program modified.
void VarTab_AfterConversion();

// "Options for converting CANdb signals into KLV variables...": the check-list dialog over bit 0x10
// of the options word (also kept in the tool settings). 1 when the user confirmed.
int EditCdbConversionOptions();

// The tab's share of the main timer, on every 16th tick.
struct VarTabTimerView {
  bool convertButtonRed = false;   // Btn_CANdbToVarTable's caption
  bool applyButtonBold = false;    // Btn_ApplyVars's caption
  bool applyButtonRed = false;
  bool gridRefreshed = false;      // the current values were written into the grid
};
VarTabTimerView VarTab_TimerStep(bool variablesTabShown);
