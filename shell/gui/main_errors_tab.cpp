/*
 * Turns clicks and keys on the message list and status line into actions. An event filter on both
 * widgets takes the input; a click on a message is planned as a jump and carried out through a
 * replaceable table of targets, while Enter sends a line to the remote queue or runs a test
 * command. The click timer, command mode and error-frame base are shared by the whole file, so
 * they serve one window at a time and are reset when the tab is built. Remote control gives the
 * same buttons other meanings.
 */
#include "shell/gui/main_errors_tab.h"

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <string>

#include "can/can_simulator.h"
#include "can/ucan_layer.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "debug/gui/script_ed_frame.h"
#include "design/pages/page_design_state.h"
#include "link/remote_link.h"
#include "shell/errors_tab.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/remote_terminal_view.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/remote_terminal.h"
#include "shell/test_command.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

namespace {

MessageClickTimer clickTimer;
FrameCounterBase errorFrameBase;
int statusLineCommandMode;
// The count now on the label, kept so that a tick touches the label only when the number changes.
uint32_t lastErrorFramesShown;

// Sums the error frames of all CAN channels; the driver's own counters are only read, never reset.
uint32_t CanErrorFramesNow() {
  uint32_t sum = 0;
  for (const UCAN_BusState& b : UCAN_Bus) sum += b.errorFrames;
  return sum;
}

QPushButton* Button(TMainForm* form, const char* name, const char* text) {
  auto* b = new QPushButton(text, form->TS_Errors);
  b->setObjectName(name);
  return b;
}

// The targets look up MainForm at each call instead of capturing it, because the table is static
// and outlives the window.
ErrorsTabJumpTargets DefaultTargets() {
  ErrorsTabJumpTargets t;
  // Messages count script lines as the editor's sidebar does, from 0.
  t.scriptLine = [](int line) {
    if (!MainForm) return;
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
    TScriptEdFrame* frame = MainForm->ScriptEdFrame1;
    if (!frame || line < 0) return;
    // The sidebar is redrawn only for a new line, but the editor scrolls even when the same line
    // is marked again.
    if (ScriptEd.MarkedLine != line) {
      ScriptEd.MarkedLine = line;
      frame->RedrawSidebar();
    }
    frame->ScrollEditorToLine(line);
  };
  t.page = [](int page, int item, bool) {
    // Run mode 1 is left before the page opens, since the graphic editor edits only a stopped
    // terminal.
    if (RunMode == 1) SetRunMode(0);
    if (MainForm) MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
    ShowPageInEditor(page);
    if (item >= 0) SelectLineInPageGrids(item);
  };
  t.canopen = [](int) {
    // This tab can be hidden, as it is at the start; a hidden one is not brought forward.
    if (MainForm && MainForm->PC_Main->isTabVisible(MainForm->PC_Main->indexOf(MainForm->TS_CANopenChannels)))
      MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANopenChannels);
  };
  t.cdbRow = [](int row) {
    if (MainForm) MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
    CdbTab_GoToTableCell(row, 0);
  };
  t.canSim = [](int row, bool action) {
    if (!CanSim_ShowWindow()) return;
    if (action) CanSim_GoToAction(row);
    else CanSim_GoToSignal(row);
  };
  // The Global Events tab, once the window has one: its grid row of the event (row 0 is the header).
  t.globalEvent = [](int event) {
    QWidget* tab = MainForm ? MainForm->PC_Main->findChild<QWidget*>("TS_GlobalEvents") : nullptr;
    if (!tab) return;
    MainForm->PC_Main->setCurrentWidget(tab);
    auto* grid = tab->findChild<QTableView*>("SG_GlobalEvents");
    // Event 0 is grid row 1. With 5 rows, event 3 selects row 4, while event 4 would need row 5
    // and selects nothing, though the tab still shows.
    if (grid && grid->model() && event + 1 < grid->model()->rowCount()) grid->selectRow(event + 1);
  };
  t.cdbRowCount = [] { return CdbSignalTable.RowCount(); };
  return t;
}

// Under remote control this button reads "Menu" and opens the terminal's menu, leaving the
// messages untouched.
void DeleteClick(TMainForm* form) {
  if (RemoteControlActive) {
    RemoteView_PopupMenu(form)->popup(QCursor::pos());
    return;
  }
  form->RichEd_ErrorsAndMessages->clear();
  form->LogView.Clear();
  form->StatusMessageKind = 0;
  // A command being typed survives the clearing of the list.
  if (!statusLineCommandMode) form->ED_StatusMessage->clear();
}

void StopClick(TMainForm* form, QPushButton* button) {
  if (RemoteControlActive) {
    RemoteView_Leave(form);
    return;
  }
  // The caption names what the next click does: "RUN" while paused, "Stop" while messages flow.
  LogSwitches.paused = LogSwitches.paused ? 0 : 1;
  button->setText(TranslateString(LogSwitches.paused ? "RUN" : "Stop"));
}

void ResetCountersClick(TMainForm* form) {
  MainTimer.rxFrames = MainTimer.txFrames = 0;
  form->Lab_FrameRxCounter->setText("0");
  form->Lab_FrameTxCounter->setText("0");
  // The driver's total stays; a new base makes the count start again from here.
  errorFrameBase.Reset(CanErrorFramesNow());
  // Matches the label emptied below, so the next tick rewrites it only when new error frames have
  // come.
  lastErrorFramesShown = 0;
  if (auto* l = form->findChild<QLabel*>("Lab_ErrorFrameCounter")) l->clear();
}

// A right-button release, or a second left one in time: jump to the place the line names, else
// open the list's pop-up menu.
void MessageListMouseUp(TMainForm* form, QMouseEvent* e) {
  // Paired with the Leave at the end; a return in between would leave change handling suppressed.
  ChangeSuppress_Enter();
  if (clickTimer.Release(e->button() == Qt::RightButton)) {
    QTextEdit* list = form->RichEd_ErrorsAndMessages;
    const QTextCursor at = list->cursorForPosition(e->position().toPoint());
    const std::string line = at.block().text().toStdString();
    ErrorsTabJumpTargets& t = ErrorsTab_JumpTargets();
    const int pageCount = APPL_PageCount();
    // Without a row-count target the plan is made with 0 CANdb rows.
    const MessageJump j = PlanMessageJump(line.c_str(), pageCount, t.cdbRowCount ? t.cdbRowCount() : 0);
    // Kind 1 keeps the copied message in the status line when it is clicked; only kind 2 is
    // cleared there.
    if (j.located) {
      form->ED_StatusMessage->setText(QString::fromStdString(line));
      form->StatusMessageKind = 1;
    }
    // These tests are independent, so one message can trigger several jumps and the last tab
    // switched to stays in front: with a script line and a page, the page wins.
    if (j.scriptLine >= 0 && t.scriptLine) t.scriptLine(j.scriptLine);
    // A header without a page number goes out as page -1, item -1 with the header flag set.
    if (j.page >= 0 && t.page) t.page(j.page, j.pageItem, j.pageHeader);
    else if (j.pageHeader && t.page) t.page(-1, -1, true);
    if (j.canopenTab && t.canopen) t.canopen(j.canopenTab);
    if (j.cdbRow >= 0 && t.cdbRow) t.cdbRow(j.cdbRow);
    if (j.canSimSignal >= 0 && t.canSim) t.canSim(j.canSimSignal, false);
    if (j.canSimAction >= 0 && t.canSim) t.canSim(j.canSimAction, true);
    if (j.globalEvent >= 0 && t.globalEvent) t.globalEvent(j.globalEvent);
    if (!j.Jumps()) form->PM_ErrorsAndMessagesPopup->popup(list->viewport()->mapToGlobal(e->position().toPoint()));
  }
  ChangeSuppress_Leave();
}

// Enter in the list outside remote control sends the caret's line to the remote-control queue.
void QueueCaretLine(TMainForm* form) {
  std::string line = form->RichEd_ErrorsAndMessages->textCursor().block().text().toStdString();
  // Cut before the blanks are trimmed, so blanks at the cut go too: 300 bytes become 250, with 3
  // blanks at the end 247, and 249 with the line end. A blank line sends only the line end.
  if (line.size() > 250) line.resize(250);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += "\r\n";
  RemoteTx_PutString(line.c_str());
}

// Owned by the form and deleted with it. The widget pointers are copied at construction, so list
// and status line must exist by then.
class ErrorsTabFilter : public QObject {
public:
  explicit ErrorsTabFilter(TMainForm* f)
      : QObject(f), form(f), list(f->RichEd_ErrorsAndMessages), viewport(f->RichEd_ErrorsAndMessages->viewport()), status(f->ED_StatusMessage) {}
  // Only compares pointers until the event is one of ours: the filter also sees the events of the
  // window's tear-down.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == viewport && e->type() == QEvent::MouseButtonRelease && !RemoteControlActive) {
      MessageListMouseUp(form, static_cast<QMouseEvent*>(e));
      // Passed on, so that the list still finishes its own mouse handling, such as a selection.
      return false;
    }
    if (watched == list && e->type() == QEvent::KeyPress && !RemoteControlActive) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QueueCaretLine(form);
        return true;
      }
    }
    if (watched == status) return StatusLineEvent(e);
    return false;
  }

private:
  TMainForm* form;
  const QObject* list;
  const QObject* viewport;
  QLineEdit* status;
  bool StatusLineEvent(QEvent* e) {
    switch (e->type()) {
      case QEvent::MouseButtonRelease:
        // Only a message of kind 2 disappears at a click; other texts stay.
        if (form->StatusMessageKind == 2) {
          status->clear();
          form->StatusMessageKind = 0;
        }
        return false;
      case QEvent::MouseButtonDblClick:
        form->StatusMessageKind = 0;
        form->PC_Main->setCurrentWidget(form->TS_Errors);
        return false;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
          const std::string command = status->text().toStdString();
          // Left before the command runs, so the next key starts a new command on an empty line.
          statusLineCommandMode = 0;
          ExecuteTestCommand(command.c_str());
          return true;
        }
        // The first key of a command wipes the message shown and is then passed on: typing "v"
        // over an old message leaves just "v". Later keys add to it until Enter or a new status
        // message ends the mode.
        if (!statusLineCommandMode) {
          status->clear();
          form->StatusMessageKind = 0;
          statusLineCommandMode = 1;
        }
        return false;
      }
      default: return false;
    }
  }
};

}  // namespace

// Made at the first call and returned by reference, so a target replaced by the caller stays
// replaced.
ErrorsTabJumpTargets& ErrorsTab_JumpTargets() {
  static ErrorsTabJumpTargets targets = DefaultTargets();
  return targets;
}

// Call it only after the message list and status line have been made, as the filter takes both.
// The file's state is reset first because it outlives a window.
void ErrorsTab_Build(TMainForm* form, QGridLayout* boxes, QHBoxLayout* statusRow) {
  clickTimer = MessageClickTimer{};
  statusLineCommandMode = 0;
  errorFrameBase.Reset(CanErrorFramesNow());
  lastErrorFramesShown = 0;
  QPushButton* del = Button(form, "Btn_DeleteErrorMessages", "Delete");
  QPushButton* stop = Button(form, "Btn_StopErrorMessages", "Stop");
  QPushButton* reset = Button(form, "Btn_ClearFrameCounters", "Reset");
  auto* errors = new QLabel(form->TS_Errors);
  errors->setObjectName("Lab_ErrorFrameCounter");
  // The text is a count set by code; the translation would look it up as a caption.
  SetComponentTag(errors, TAG_NO_TRANSLATE);
  stop->setText(LogSwitches.paused ? "RUN" : "Stop");
  boxes->addWidget(reset, 2, 1);
  boxes->addWidget(errors, 2, 2);
  // Both go in at position 0, so the later one comes first: Delete, Stop, then the status line.
  statusRow->insertWidget(0, stop);
  statusRow->insertWidget(0, del);
  QObject::connect(del, &QPushButton::clicked, form, [form] { DeleteClick(form); });
  QObject::connect(stop, &QPushButton::clicked, form, [form, stop] { StopClick(form, stop); });
  QObject::connect(reset, &QPushButton::clicked, form, [form] { ResetCountersClick(form); });
  auto* filter = new ErrorsTabFilter(form);
  // Mouse events of a text edit arrive at its viewport and keys at the edit itself, so the filter
  // is needed on both.
  form->RichEd_ErrorsAndMessages->viewport()->installEventFilter(filter);
  form->RichEd_ErrorsAndMessages->installEventFilter(filter);
  form->ED_StatusMessage->installEventFilter(filter);
}

// Runs once per pass of the main window's timer, whose interval is the length given. A count of 3
// shows as "err=3", and 0 empties the label.
void ErrorsTab_Tick(TMainForm* form, int intervalMs) {
  clickTimer.Tick(intervalMs);
  const uint32_t since = errorFrameBase.Since(CanErrorFramesNow());
  if (since != lastErrorFramesShown) {
    lastErrorFramesShown = since;
    if (auto* l = form->findChild<QLabel*>("Lab_ErrorFrameCounter"))
      l->setText(since ? QString("err=%1").arg(since) : QString());
  }
}

// The text itself is set by the caller; the next key then clears it and begins a new command.
void ErrorsTab_StatusMessageArrived() { statusLineCommandMode = 0; }

// Captions are found by object name, and a missing widget is skipped. Going back, the stop button
// takes its caption from the pause switch, so a log paused before the session still reads "RUN".
void ErrorsTab_ShowRemoteControl(TMainForm* form, bool on) {
  if (!form) return;
  auto set = [form](const char* name, const char* text) {
    if (auto* w = form->TS_Errors->findChild<QWidget*>(name)) {
      if (auto* l = qobject_cast<QLabel*>(w)) l->setText(TranslateString(text));
      else if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(TranslateString(text));
    }
  };
  set("Lab_ErrMsgUsage", on ? "( remote control )" : "Right-click on message to find error-location");
  set("Btn_DeleteErrorMessages", on ? "Menu" : "Delete");
  set("Btn_StopErrorMessages", on ? "Disconnect" : (LogSwitches.paused ? "RUN" : "Stop"));
  for (const char* group : {"Gb_EnableErrors", "Grp_FrameMonitor"})
    if (auto* g = form->TS_Errors->findChild<QWidget*>(group)) g->setVisible(!on);
}
