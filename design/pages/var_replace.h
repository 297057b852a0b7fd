// var_replace.h — the variable replacement dialog's model: the connected display lines of one page
// (variables, CAN database signals, DAQ channels, script variables, free expressions), connecting a
// line to a new source (creating the variable of a CAN signal when it has none), and writing the
// connections back into the page or into a record the caller gave.
// Rules a caller must know:
// - The model works on a copy of the page; Apply(true) writes it into the caller's record or the
//   page table. Variables made for CAN signals are written into the application at once and stay
//   even when the dialog is cancelled.
// - Menu lines are listed after the other lines and never written back.
// - Empty connections are left alone on Apply, without a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "candb/candb_browser.h"
#include "terminal/core/app_data.h"

constexpr uint32_t VRM_PAGE_BUTTONS = 0x01, VRM_EXPRESSIONS = 0x02;
constexpr uint32_t VRF_NOT_OK = 0x02;
constexpr int VAR_REPLACE_MAX_CONNECTION = 63;

// The source tabs.
enum VarReplaceTab { VRT_VARIABLES, VRT_SIGNALS, VRT_CANOPEN, VRT_SCRIPT, VRT_DAQ };

// Message colours as 0xRRGGBB; VRC_NONE is the window's own colour.
constexpr uint32_t VRC_NONE = 0xFFFFFFFFu, VRC_YELLOW = 0xFFFF00, VRC_RED = 0xFF0000, VRC_ORANGE = 0xFF7F00,
                   VRC_AMBER = 0xFFCF00;

struct VarReplaceRow {
  int line = -1;
  std::string displayText;   // the format text as shown
  std::string type;          // ConnectionTypeText
  std::string connection;
  uint32_t flags = 0;
};

class VarReplaceModel {
public:
  VarReplaceModel();
  // A fresh start: the mode flags, the caller's record (null: the page table) and the line to select
  // first (-1 none); fills the source lists and loads the page.
  void Begin(int page, EEP_PageDef* external, uint32_t mode, int startLine);
  // Another page; with ask and changed connections "Apply changes on current page ?" comes first
  // (Yes writes, No and Cancel drop).
  void SetPage(int page, bool ask);
  int EditPage() const { return editPage_; }
  bool PrevEnabled() const;
  bool NextEnabled() const;
  void PrevPage();
  void NextPage();

  std::string caption;
  std::vector<VarReplaceRow> rows;
  std::string message;              // Lab_Msg
  uint32_t messageColour = VRC_NONE;
  bool connectionsChanged = false;
  bool adjustDisplayText = true;    // "replace name in disp.-text"
  bool autoSwitchLine = true;       // "select next line autom."
  bool preferSignalsTab = false;
  uint32_t mode = 0;
  int startLine = -1;

  // The source lists and what the last selection shows in them.
  std::vector<std::string> variables;   // names, then "--expression--", "--DAQ-ref--", "--unknown--"
  std::vector<std::string> scriptVars;  // global script variables, without "script."
  std::vector<std::string> daqRows;     // 8 rows "daq[n]" | source (joined by '\t')
  CdbListBox nodes, messages, signalList;
  CdbBrowser browser;
  int currentRow = -1;                  // index into rows
  int selectedVariable = -1, selectedScript = -1, selectedDaq = -1;
  VarReplaceTab tab = VRT_VARIABLES;

  void FillVariableList(const char* select);
  bool CheckRow(int row, bool report);      // true when the connection is known
  int CheckAllRows(bool clearMessage);      // the first bad row, -1 none
  bool SelectRow(int row, bool report);
  // Selects the next row, or reports the first bad one; false when it said all lines are ok.
  bool GoToNextLine();
  void TabChanged(VarReplaceTab shown);     // the user chose a tab

  // Connecting the current row from a source list.
  void PickVariable(int index);
  void PickScript(int index);
  void PickDaq(int channel);
  void NodeClick(int index);
  void MessageClick(int index);
  void SignalClick(int index);

  bool Apply(bool commit);   // false when a connection was too long
  void Undo();
  const EEP_PageDef& WorkPage() const { return work_; }

  static std::string ConnectionTypeText(const std::string& connection, std::string* missingSignalMessage);

private:
  int LoadDisplayLines();
  bool IsKnown(const std::string& connection) const;
  bool Connect(const std::string& connection, const std::string& replaceBy);
  void AdjustText(VarReplaceRow& r, const std::string& old, const std::string& replaceBy);
  bool LineSelected();
  void Say(const std::string& text, uint32_t colour) {
    message = text;
    messageColour = colour;
  }
  int editPage_ = -1;
  EEP_PageDef* external_ = nullptr;
  EEP_PageDef original_{}, work_{};
};
