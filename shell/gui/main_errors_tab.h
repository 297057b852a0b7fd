// main_errors_tab.h — the Errors tab's commands (Delete, Stop/RUN, Reset, the frame-line options),
// the jump from a message line to the place it names and the status line's command mode.
#pragma once
#include <functional>

class QGridLayout;
class QHBoxLayout;
class TMainForm;

// Where a jump goes. Each target is called through its owner; tests put recorders in their place.
struct ErrorsTabJumpTargets {
  std::function<void(int line)> scriptLine;                        // Script tab, caret on the line
  std::function<void(int page, int item, bool header)> page;       // page editor (+ grid line / header tab)
  std::function<void(int channels)> canopen;                       // 1 SDO servers, 2 SDO clients, 3 PDOs
  std::function<void(int row)> cdbRow;                             // CANdb tab, signal-table row
  std::function<void(int row, bool action)> canSim;                // CAN simulator window row
  std::function<void(int event)> globalEvent;                      // Global Events tab
  std::function<int()> cdbRowCount;
};
ErrorsTabJumpTargets& ErrorsTab_JumpTargets();

// Adds the tab's buttons and labels to the layouts that BuildErrorsTab made, and the status line.
void ErrorsTab_Build(TMainForm* form, QGridLayout* boxes, QHBoxLayout* statusRow);
// One main-loop tick of the given length: the message list's double-click timer runs down; the
// error-frame label follows the CAN layer.
void ErrorsTab_Tick(TMainForm* form, int intervalMs);
// A new status message arrived from the log: a command being typed is given up.
void ErrorsTab_StatusMessageArrived();
// The tab as the remote-control terminal (on) and back: the usage line, the Delete and Stop
// buttons' captions ("Menu", "Disconnect") and the two groups of check boxes, hidden while on.
void ErrorsTab_ShowRemoteControl(TMainForm* form, bool on);
