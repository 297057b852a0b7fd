// line_props_panel.h — the display-line property panel without widgets: what the panel shows for a
// line (element kind, selector item and tab, fields, variable or menu event, flags), which controls
// the terminal's capabilities enable, and the colour of the control-identifier edit.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/core/app_data.h"

// Tabs of PC_DispLineProps in their order.
enum LinePropsTab { LPT_TEXT = 0, LPT_ICON, LPT_BUTTON, LPT_BARGRAPH, LPT_DIAGRAM, LPT_TABLE, LPT_METER, LPT_COUNT };
extern const char* const LinePropsTabCaptions[LPT_COUNT];
extern const char* const LineTypeItems[10];     // CB_DispLineType
extern const char* const DrawModeItems[11];     // CB_DisplDrawMode
extern const char* const VarAccessItems[3];     // CB_DisplVarAccess

int LineTypeItemOfKind(int kind);   // kinds outside 0..9 count as 0
int LinePropsTabOfKind(int kind);

// Part 0x02 of the tab's refresh.
struct PanelCapabilities {
  int maxX, maxY, maxWidth, maxHeight;
  bool coloursEnabled;
  bool zoomEnabled;
  bool tabVisible[LPT_COUNT];        // Button, Bargraph and Diagram follow graph_funcs_s
  bool touchEnabled;                 // CHK_Disp_SelectableViaTouch
};
PanelCapabilities PanelCapabilitiesNow();

// The colour of Ed_DisplControlID for its text.
enum ControlIdColour { CID_WINDOW = 0, CID_RED, CID_PURPLE };
ControlIdColour ControlIdColourFor(const std::string& text);

struct LinePropsView {
  bool visible = false;              // TC_DisplayLineProp is shown
  int line = -1;
  int kind = 0;
  int typeItem = 0;                  // CB_DispLineType
  int activeTab = LPT_TEXT;
  bool tabVisible[LPT_COUNT] = {};
  int x = 0, y = 0, width = 0, height = 0;
  bool sizeEnabled = false;
  std::string zoomX, zoomY;
  tColor fg = 0, bg = 0, bg2 = 0;
  std::string formatText;            // ED_DisplFormatString (UTF-8)
  int formatMaxLength = 0;
  bool menuItem = false;
  std::string varLabel, accessLabel; // Lab_DisplVarName, Lab_DisplVarAccess
  int varItem = 0;                   // CB_DisplVarName
  bool showVarCombo = true;          // else Ed_DisplMenuEventOrVarExpr
  int accessItem = -1;               // CB_DisplVarAccess, -1 none
  std::string hotkeyText;            // Ed_DisplMenuHotkey
  std::string exprText;              // Ed_DisplMenuEventOrVarExpr
  int exprMaxLength = 64;
  std::string displayLineVarName;    // the variable the line names, for the variable search
  int drawModeItem = 0;
  int font = 0;
  std::string baseText, idText;
  ControlIdColour idColour = CID_WINDOW;
  uint8_t flags = 0;
};
// The panel for line n of the current page; tabs hidden by the capabilities stay hidden unless the
// line's own kind needs them (the caller keeps the visibility of the last fill otherwise).
LinePropsView LinePropsFor(int line);

// "[caret/length]" and, beyond the terminal's limit, the warning; red when beyond it.
std::string FormatLengthInfo(int caret, int length, bool* red);

// CB_DispLineType's selection: only "Multi-Line Text Panel" (6) acts. The line's whole text becomes
// "\panel(bo=0,bi=0)" unless the edit's text already begins with "\panel"; true when the Text tab
// shall become the active one.
bool CB_DispLineTypeSelect(int item, const std::string& formatEditText);
