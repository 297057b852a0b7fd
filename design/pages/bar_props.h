// bar_props.h — the bar graph command of a display line as the page editors read and write it: the
// one writer BarToText (which keeps the plain text in front of the command and the text behind its
// closing bracket), the Bargraph tab of the property panel and the model of the bar graph dialog
// with its animated preview. Texts are in the terminal's character set.
#pragma once
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/display/bar_graph.h"

constexpr int BAR_TEXT_ROOM = 511;

// The style word of the command (orientation, frames, scale, own range, labels, bar type, flip).
unsigned BarStyleWord(const BargraphStruct& bar);
bool BarHasOwnRange(const BargraphStruct& bar);
void BarSetOwnRange(BargraphStruct* bar, bool own);

// Writes the bar command into out, keeping the text around the old command; false (out unchanged)
// when 40 or more characters of plain text stand in front or the result would not fit 510 characters.
bool BarToText(const BargraphStruct& bar, const char* oldText, std::string* out);
// Parses the bar command of a format text into bar; false (bar unchanged) when it holds none.
bool ParseBarText(const char* format, BargraphStruct* bar);
// BAR_Init for a display line of the editors (its size), outside the terminal's page.
void BarInitForLine(BargraphStruct* bar, const EEP_DisplDef* line);
// The variable's range when the bar takes it from the definition (vn names a variable); true found.
bool BarRangeFromVariable(BargraphStruct* bar, const char* varName);

// The Bargraph tab of the property panel.
struct BarTabView {
  bool found = false;              // a command was parsed: the size fields are enabled
  int width = 0, height = 0;
  int orientItem = 0, frameItem = 0, tickItem = 0, labelItem = 0;
  std::string ticks, fill, erase, minText, maxText;
  bool useVarRange = true;         // Chk_BarUseVarRange; the min and max edits are disabled while set
  BargraphStruct bar;              // kept: type, origin, indicator and flip are written back as parsed
};
BarTabView BarTabFor(const EEP_DisplDef& line);
struct BarTabInput {
  std::string format;              // ED_DisplFormatString
  std::string widthText, heightText;
  int orientItem = 0, frameItem = 0, tickItem = 0, labelItem = 0;
  bool useVarRange = true;
  std::string ticks, fill, erase, minText, maxText;
};
// The new format text and the bar's size; false when BarToText refused or a field holds what the bar
// cannot (the line keeps its text; *refusal names the field and its range).
// A command written without its size (the terminal takes it from the line) leaves the size to wp
// and hp, so the caller stores width and height there as the dialog's OK does.
bool BuildBarTabCommand(const BarTabInput& in, const BarTabView& kept, std::string* out, int* width = nullptr,
                        int* height = nullptr, std::string* refusal = nullptr);

// The bar graph dialog without widgets.
struct BarDialogFields {
  std::string width, height;
  int orientItem = 0;
  bool flip = false;
  int frameItem = 0, tickItem = 0, labelItem = 0;
  std::string ticks;
  bool fromVarDef = false;
  int barType = 0;                 // RGR_BarGraphType
  int indicatorKind = 0;           // CB_TargetValueOptions
  int peakTypeItem = 3;            // CB_TargPeakType: 0 max, 1 min, 2 min+max, 3 target
  std::string fill, erase, markerFill;
  std::string minText, maxText, targetText, originText;
  int originItem = 0;              // 0 "min value", 1 "max value", 2 "other:"
  std::string fg, bg, bg2;         // colour texts
  std::string varText;
};
class BarDialogModel {
public:
  BargraphStruct bar{};
  tColor colours[3] = {};          // fc, bc, b2 of the line
  std::string varText;
  double testValue = 0;

  void LoadFromLine(const EEP_DisplDef& line);
  BarDialogFields Fields() const;  // what the controls show
  bool minMaxEnabled() const { return BarHasOwnRange(bar); }
  // Takes the fields; a field the bar cannot hold is refused naming its range (returned), and then
  // nothing is taken.
  std::string CollectFields(const BarDialogFields& f);
  void Start();                    // FormShow: the test value starts at the minimum
  void Tick();                     // the 100 ms timer: 2 % of the range up, back to the minimum past it
  // OK: the command, vn, size and colours (relative to the page on the simulated display) written
  // into the line; false when BarToText refused and the line was left unchanged.
  bool ApplyToLine(EEP_DisplDef* line) const;
  // Draws the bar centred into the terminal's frame buffer with the test value (inside a preview),
  // in the page's colours unless the dialog's colours are set.
  void RenderPreview(int areaWidth, int areaHeight);
};

// The bar graph dialog for line n of the current page (the grid's double click, "More..." of the
// Bargraph tab); 1 when the line was changed.
int EditBarLineInDialog(int line);
