// display_line_record.h — what the display-lines grid and the line property panel share: writing a
// grid row back into its display line, storing a new format text, the default size of sized
// elements, the warnings of the panel's status label and the pieces of an icon command.
// Grid cells are UTF-8 as the widgets hold them; format texts are stored in the terminal's
// character set (design/pages/terminal_text.h).
#pragma once
#include <cstdint>
#include <string>

#include "design/pages/list_fillers.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"

// Columns of SG_DisplayLines.
enum DisplayLinesColumn {
  DLC_NR = 0, DLC_NAME, DLC_X, DLC_Y, DLC_W, DLC_H, DLC_TEXT, DLC_VAR, DLC_ACCESS, DLC_DRAWMODE, DLC_COLOR,
  DLC_ZOOM, DLC_FONT, DLC_BASE, DLC_FLAGS, DLC_ID, DLC_COUNT
};

// A cell or field evaluated as a display-language expression; an unreadable text gives 0.
int32_t EvaluateCellExpression(const std::string& text);

// While one lives, the display language reports nothing to the log: a look at what a text would
// give (a hint under the pointer, a field being typed) is no error of the application. The first
// report it held back stays readable while it lives. Inspecting also leaves out every side effect
// (nothing consumed or written), as a hint must.
class QuietEvaluation {
public:
  explicit QuietEvaluation(bool inspect = false);
  ~QuietEvaluation();
  QuietEvaluation(const QuietEvaluation&) = delete;
  QuietEvaluation& operator=(const QuietEvaluation&) = delete;
  std::string FirstError() const;   // "" when nothing was reported

private:
  int32_t savedOff_;
  uint8_t savedMode_;
  IntpLocationRec savedLocation_;
  std::string savedFirst_;
};

// A field's text as a number, evaluated without a report: true with the value when it is one,
// false with the reason ("Invalid var-reference (Check)") when it is not.
bool NumberOfField(const std::string& text, int32_t* value, std::string* why);

int  GetCurrentDisplayLineOfGrid();
void ApplyDisplayLinesGridRow(int row, int markModified);
void SetDisplayLineText(int line, const std::string& text);
void SetDefaultElementSize(EEP_Command* line);

// The panel's warnings, from the state of its controls.
struct DisplayLinePropsInput {
  bool invertIconChecked = false;
  bool alwaysRedrawChecked = false;
  int varItemIndex = -1;           // item index of CB_DisplVarName ("--none--", "--expression--", variables)
  int accessItemIndex = -1;        // item index of CB_DisplVarAccess
  std::string baseText;            // ED_DisplVarRadix
};
struct DisplayLinePropsWarning {
  std::string message;             // translated; empty: none
  bool accessRed = false;          // both combo boxes and the label text red
  bool baseRed = false;            // the base edit and the label text red
};
DisplayLinePropsWarning CheckDisplayLinePropsFor(const DisplayLinePropsInput& in);

// The Icon tab of the property panel for a format text holding an icon command.
struct IconLinePropsView {
  bool invert = false;
  std::string invertExpr;
  ListFill defaultIcon;        // CB_DefaultIconName
  ListFill caseIcon[8];        // CB_IconName1..8
  IconCaseRowView caseRow[8];  // Chk_UseIconCase1..8 with Ed_IconCaseValue1..8
};
IconLinePropsView IconLinePropsFor(const char* format);

// Appends one case ("(value)\"name\":") of an icon command when enabled, an icon is chosen and the
// command so far leaves room; length is advanced.
void AppendIconCase(char* command, int* length, const char* iconName, const char* valueText, bool enabled);

int DisplayLinesHelpTopic(const char* propertyTabCaption);
