/*
 * Runs the application's events and turns queued keys, encoder steps, pen strokes and gestures
 * into actions on the lines of the page shown. HandleEvents makes one pass: it empties the message
 * queue, carries out the click that touch handling left in PendingLineActions, then evaluates the
 * global events in rising order and the page's lines from the last to the first. Touch code
 * records a click rather than running its command, so the command runs at a fixed point of the
 * pass. The flag arrays hold each event's last outcome, and a display breakpoint can stop a pass
 * midway and leave a resume position for a later one.
 */
#include "terminal/core/events.h"
#include "terminal/system/menu_engine.h"

#include <cstring>

#include "terminal/script/script_waits.h"

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/script_events.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/bar_graph.h"
#include "terminal/display/diagram.h"
#include "terminal/display/button.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/line_focus.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/script/script_host.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/touch.h"

// A field of -1 means nothing is pending. The page belongs to the request: RunPendingLineActions
// carries it out only while that page is still shown.
PendingLineActionsRec PendingLineActions = {-1, -1, -1, -1, -1};
// Set by EvalCondition: 0 after a true condition, 1 after a false or failed one.
int32_t IntpElseFlag;
// Gate for the letters in HandleMorse: they are ignored until '?' or 'S' has set it, and
// INTP_ResetEventState closes it again.
int32_t PenMorseOn;
// Tick count at which script timers need service next; it may wrap, so compare it by signed
// difference as CheckScriptTimers does.
uint32_t NextTimerDue;

namespace {
uint8_t globalFlags[EVT_MAX_GLOBAL];
uint8_t localFlags[EVT_MAX_LOCAL];
// Touch state of each line: 0x02 is set when the pen goes down on it, 0x04 while the pen is held
// there.
uint8_t lineRunFlags[EVT_MAX_LOCAL];
// Stays set from the first change of an event flag until EVT_TakeFlagsChanged collects it.
bool flagsChanged;
int32_t underPointer = -1, penDownLine = -1, lastTouchX, lastTouchY, editKeyboardLine = -1;
int touchReentry;
int lastKeyRegister;
uint16_t lastWindowTick;
bool windowTickSeen;

// The result type of the last evaluation tells whether it failed.
constexpr int kFailedType = 15;

// Compares before writing, so passes that keep giving the same result do not raise flagsChanged
// again.
void StoreFlags(uint8_t* slot, uint8_t value) {
  if (*slot != value) {
    *slot = value;
    flagsChanged = true;
  }
}

// The run-time copy of a line of the page shown.
EEP_Command* ShownLine(int line) {
  // Null covers both a line out of range and no page being shown, so callers have to test the
  // result before using it.
  return line >= 0 && line < MAX_COMMANDS_PER_PAGE && CurrentPageNumber() >= 0 ? &Page.lines[line].cmd : nullptr;
}

bool IsMenuItem(const EEP_Command* cmd) { return cmd && cmd->type == LINE_DISPLAY && (cmd->u.displ.flags & 0x02); }

// The location is set first because the command runs in the context of that line; the -1 in front
// says that it is not a global event.
void RunLineCommand(int line, const char* text) {
  IntpLocation = {-1, CurrentPageNumber(), line};
  INTP_RunCommandText(text, 0);
}

// Works in the order command, edit mode, focus. A click recorded on page 3 is dropped when page 4
// is shown by the time the pass gets here.
void RunPendingLineActions() {
  if (PendingLineActions.page < 0 || PendingLineActions.page != CurrentPageNumber()) {
    PendingLineActions.page = PendingLineActions.line = -1;
    return;
  }
  int line = PendingLineActions.line;
  if (line >= 0) {
    // Taken out before the command runs, so a pass entered from within that command would not find
    // the same click again.
    PendingLineActions.line = -1;
    IntpLocation = {-1, CurrentPageNumber(), line};
    MarkLineForRedraw(line);
    EEP_Command* cmd = ShownLine(line);
    LineButtonInfo button;
    if (cmd && cmd->type == LINE_DISPLAY && PAGE_GetLineButton(line, &button)) {
      RunLineCommand(line, button.action);
      // The button's action has just run. Were its hot key left pending, LocalEvents would match
      // it later in this pass and run the action a second time.
      IntpPendingButtonKey = -1;
    } else if (IsMenuItem(cmd)) {
      RunLineCommand(line, cmd->u.displ.varName);
      MarkLineForRedraw(line);
    }
  }
  if (PendingLineActions.editMode >= 0) {
    // The mode is set ahead of the focus because a click on another line during editing asks for
    // both: back to mode 1, then on to the new line.
    SetEditMode(PendingLineActions.editMode);
    PendingLineActions.editMode = -1;
  }
  if (PendingLineActions.focusLine >= 0) {
    FocusLine(PendingLineActions.focusLine);
    PendingLineActions.focusLine = -1;
  }
  PendingLineActions.page = PendingLineActions.line = -1;
}

// Evaluates a condition at its text: 1 true, 0 false; *failed when the evaluation reported an error.
int EvalCondition(const char* text, bool* failed) {
  // The evaluator reads from IntpCursor, so the caller's position is saved and put back; otherwise
  // a command in progress would go on reading inside the condition text.
  const char* saved = IntpCursor;
  IntpCursor = text;
  // Cleared first, so that an error left by an earlier command does not make this condition count
  // as failed.
  IntpErrorCode = 0;
  int32_t v = CalcSum(0);
  *failed = IntpErrorCode != 0 || static_cast<int>(CalcSumType & INTP_TYPE_MASK) == kFailedType;
  IntpCursor = saved;
  // A failed evaluation counts as false even when it returned a nonzero value, so its reaction
  // does not run.
  bool isTrue = v != 0 && !*failed;
  IntpElseFlag = isTrue ? 0 : 1;
  return isTrue ? 1 : 0;
}

// IntpDrewFlag is cleared before and tested after the command, so the display is marked changed
// only for a reaction that drew. The returned error is nonzero on failure; LocalEvents keeps it as
// a flag.
int RunReaction(const char* text) {
  IntpDrewFlag = 0;
  int err = INTP_RunCommandText(text, 0);
  if (IntpDrewFlag) LCD_MarkChanged();
  return err;
}

// Lives for one HandleEvents call; the global and the local half share it, so both count against
// the same stopwatch.
struct PassState {
  bool ranSomething = false;
  bool halted = false;
  bool wrapped = false;
  int64_t stopwatch = 0;
};

// Called after each evaluated event to keep the protocol and script timers served during a long
// pass. Once the pass's stopwatch reads 500 or more, the remaining events run without this
// service.
void ServiceDuringPass(PassState& st) {
  if (TIM_StopwatchMs(&st.stopwatch) < 500) {
    ProtTask(1);
    CheckScriptTimers();
  }
}

// Global events from index `from`; returns false when a breakpoint halted the pass.
bool GlobalEvents(PassState& st, int from) {
  // The smaller of the two limits keeps the index inside globalFlags whatever the constant says.
  int limit = TerminalConstants.max_global_events < EVT_MAX_GLOBAL ? TerminalConstants.max_global_events : EVT_MAX_GLOBAL;
  if (OfflineRendering) return true;
  for (int i = from; i < limit; ++i) {
    EEP_Command* evt = APPL_GetGlobalEvent(i);
    if (!evt || evt->type != LINE_EVENT) continue;
    IntpLocation = {i, -1, -1};
    bool failed = false;
    // Only the two result bits are recomputed in each pass; the other bits carry over.
    uint8_t flags = globalFlags[i] & static_cast<uint8_t>(~(EVF_TRUE | EVF_COND_FAILED));
    if (EvalCondition(evt->u.evt.event, &failed)) {
      flags |= EVF_TRUE;
      // Tested after the condition came out true and before the reaction. A halt at event 5 stores
      // 6 as the next index and 1 for the global half; a halt at the last index wraps to 0. The
      // flags are stored before returning so that the true condition shows while halted.
      if (INTP_CheckEventBreakpoint(-1, i, evt->u.evt.reaction)) {
        DisplayBreakResume = {1, 0, (i + 1) % EVT_MAX_GLOBAL, 1};
        st.halted = true;
        StoreFlags(&globalFlags[i], flags);
        return false;
      }
      st.ranSomething = true;
      RunReaction(evt->u.evt.reaction);
    }
    if (failed) flags |= EVF_COND_FAILED;
    StoreFlags(&globalFlags[i], flags);
    ServiceDuringPass(st);
  }
  return true;
}

// Walks down from the given line. Display lines only serve a pending button key here, event lines
// are evaluated. Returns false when a breakpoint halted the pass.
bool LocalEvents(PassState& st, int from) {
  int page = CurrentPageNumber();
  for (int line = from; line >= 0; --line) {
    EEP_Command* cmd = ShownLine(line);
    if (!cmd) continue;
    if (cmd->type == LINE_DISPLAY && IntpPendingButtonKey > 0) {
      LineButtonInfo button;
      if (PAGE_GetLineButton(line, &button) && button.hotKey == IntpPendingButtonKey && button.action[0]) {
        // The key is taken before the command runs, so one press serves one button: of two buttons
        // with the same hot key, the one on the higher line number gets it.
        IntpPendingButtonKey = -1;
        RunLineCommand(line, button.action);
      }
      continue;
    }
    if (cmd->type != LINE_EVENT) continue;
    IntpLocation = {-1, page, line};
    bool failed = false;
    uint8_t flags = localFlags[line] & static_cast<uint8_t>(~(EVF_TRUE | EVF_COND_FAILED));
    if (EvalCondition(cmd->u.evt.event, &failed)) {
      flags |= EVF_TRUE;
      if (INTP_CheckEventBreakpoint(page, line, cmd->u.evt.reaction)) {
        DisplayBreakResume = {1, 0, (line + 1) % EVT_MAX_LOCAL, 2};
        flags |= EVF_HALTED;
        st.halted = true;
        StoreFlags(&localFlags[line], flags);
        return false;
      }
      st.ranSomething = true;
      int err = RunReaction(cmd->u.evt.reaction);
      // Changed only when the reaction ran, so a failure stays marked through later passes in
      // which the condition is false.
      flags = static_cast<uint8_t>(err ? (flags | EVF_REACTION_FAILED) : (flags & ~EVF_REACTION_FAILED));
      flags &= static_cast<uint8_t>(~EVF_HALTED);
    }
    if (failed) flags |= EVF_COND_FAILED;
    StoreFlags(&localFlags[line], flags);
    ServiceDuringPass(st);
  }
  return true;
}

void RecordClick(int line) {
  PendingLineActions.page = CurrentPageNumber();
  PendingLineActions.line = line;
}

// A click on a menu item or touch-operable line acts by the page's edit state: select mode moves the
// focus or edits the selected line, edit mode moves the focus, otherwise selecting starts.
void ClickByEditState(int line, const EEP_Command* cmd) {
  int state = Page.editState;
  bool selected = Page.selectedLine == line;
  // Needed along with the mode or focus request, since RunPendingLineActions returns before
  // reaching them when the page does not match.
  PendingLineActions.page = CurrentPageNumber();
  if (state == 1) {
    // Editing by a second click needs a selected line that is no menu item, has digits to edit and
    // a nonzero access value.
    if (!selected) PendingLineActions.focusLine = line;
    else if (!IsMenuItem(cmd) && Page.lines[line].digits > 0 && cmd->u.displ.access != 0) PendingLineActions.editMode = 2;
  } else if (state == 2) {
    if (selected) {
      OpenEditKeyboard(line);
    } else {
      PendingLineActions.editMode = 1;
      PendingLineActions.focusLine = line;
    }
  } else {
    PendingLineActions.editMode = 1;
    PendingLineActions.focusLine = line;
  }
}

void HandleRedrawMessage() {
  // Zoom, draw mode and clip window are reset first, because whatever the last drawing left there
  // could confine or alter the clearing. The corners are inclusive: a display of 480 by 272 is
  // clipped at 479 and 271.
  LCD_SetZoom(1, 1);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  LCD_ClearScreen();
  RequestFullRedraw();
  // A system screen drawn on the text screen would stay blank until it next redraws on its own
  // (a key, a second later or never): it is drawn again at its next pass.
  if (SysMenuState() != 0) {
    SysMenu_Redraw = 1;
    Menu_RequestRedraw();
  }
}

// Queues press and release as a pair, so the key takes the same way through ProcessSystemEvents as
// one from the keyboard.
void PostKey(int key) {
  BIOS_PostMessage(16, MSG_KEYDOWN, key, 0);
  BIOS_PostMessage(16, MSG_KEYUP, key, 0);
}

// '?' and 'S' work at any time and open the gate for the rest. Letters become key codes, for
// example 'u' gives 72 and 'd' gives 80, which INTP_PageKey uses to move the focus; digits keep
// their own code. Any other character leaves the key at 0 and posts nothing.
void HandleMorse(int ch) {
  if (ch == '?') {
    PenMorseOn = 1;
    MainTask_SetSysMenuRequest(1);
    return;
  }
  if (ch == 'S') {
    PenMorseOn = 1;
    WindowManagerRequest = 518;
    return;
  }
  if (!PenMorseOn) return;
  int key = 0;
  switch (ch) {
    case 'a': key = 59; break;
    case 'b': key = 60; break;
    case 'c': key = 61; break;
    case 'd': key = 80; break;
    case 'q': key = 27; break;
    case 'r': key = 13; break;
    case 'u': key = 72; break;
    default:
      if (ch >= '0' && ch <= '9') key = ch;
      break;
  }
  if (key) PostKey(key);
}

// A bar graph that the operator may set by touch.
bool IsControlBar(int line) {
  return line >= 0 && line < EVT_MAX_LOCAL && Page.lines[line].isBar && Page.lines[line].hasControl;
}

// The gesture recogniser sees every stroke that no element took for itself. The two codes for the
// shutdown screen and the keyboard window are acted on here; every other code goes to the script and
// the window system as a gesture message.
void TrackGesture(const InputMessage* msg) {
  if (msg->code == MSG_PENDOWN) StartGestureStroke();
  if (GestureTaken()) return;
  int32_t code = GEST_Track(msg);
  // The trail waits for more than two points, so a short tap does not draw one.
  if (msg->code == MSG_PENMOVE && GEST_PointCount() > 2 && !GestureTrailVisible()) ShowGestureTrail();
  // A code is acted on only when the pen lifts, as the stroke is not complete before that.
  if (msg->code != MSG_PENUP) return;
  HideGestureTrail();
  if (code == 0) return;
  if (code == GESTURE_RESTORE_KEYBOARD) {
    MWin_Restore(VKey_Default()->hwnd);
    MWin_ShowWindow(VKey_Default()->hwnd, 5);
    return;
  }
  if (code == GESTURE_SHUTDOWN || code == GESTURE_U_CELLS) {
    WindowManagerRequest = 518;
    return;
  }
  BIOS_PostMessage(16, MSG_GESTURE, code, 0);
}

// Offers the pen to one receiver after another, and the first that takes it ends the search:
// snooper, windows, control events, message box, system menu, and last the page's diagram, tables
// and lines. False hands the message to the BIOS default handler. The gesture tracker comes ahead
// of all so that it misses no part of a stroke.
bool HandlePen(InputMessage* msg) {
  RestartPageScanTimer();
  TrackGesture(msg);
  if (SnoopInput(msg)) return true;
  if (MWin_DispatchEvent(msg)) return true;
  if (HandleEvent(msg, nullptr, nullptr, 1, 1, 0)) return true;
  if (MessageBoxTouch(msg)) return true;
  if (Menu_OnPenUp(msg)) return true;
  if (!INTP_PageInputActive()) return false;
  // A diagram that takes touch zooms and scrolls itself, or hands the pen to the script; a drag that
  // began on it stays with it.
  if (DIA_TouchedLine(msg->param1, msg->param2) >= 0 || (msg->code != MSG_PENDOWN && Diagram.touchArea >= 0)) {
    if (DIA_HandleTouch(&Diagram, msg->code, msg->param1, msg->param2)) return true;
  }
  // A table takes the pen on its cells: selection, clicks and the line's focus.
  for (int n = 0; n < EVT_MAX_LOCAL; ++n)
    if (Page.lines[n].elementKind == ELEM_TABLE && Table_HandleLineEvent(n, msg->code, msg->param1, msg->param2))
      return true;
  int dx = 0, dy = 0;
  int line = FindTouchedLine(msg->param1, msg->param2, &dx, &dy);
  bool handled = false;
  if (line >= 0) {
    if (underPointer >= 0 && underPointer != line) HandleDisplayLineTouch(1, underPointer, 1, 0, dy, dx);
    int action = 0;
    if (msg->code == MSG_PENDOWN) {
      penDownLine = line;
      action = 2;
    } else if (msg->code == MSG_PENUP) {
      lineRunFlags[line] &= static_cast<uint8_t>(~0x02);
      action = penDownLine == line ? 4 : 1;
    } else {
      action = penDownLine == line ? 3 : 1;
    }
    EEP_Command* cmd = ShownLine(line);
    LineButtonInfo button;
    bool isButton = PAGE_GetLineButton(line, &button) != 0;
    if (cmd && ((cmd->u.displ.flags & 0x0A) || isButton || IsControlBar(line))) {
      HandleDisplayLineTouch(1, line, action, 0, dy, dx);
      handled = true;
    }
  }
  if (msg->code == MSG_PENUP) {
    // The pen lifted away from the line it had pressed, perhaps over no line at all. Without this
    // call that line would keep its pressed bit and a button would stay drawn pressed.
    if (penDownLine >= 0 && penDownLine != line) HandleDisplayLineTouch(1, penDownLine, 1, 0, 0, 0);
    penDownLine = -1;
    if (underPointer >= 0) HandleDisplayLineTouch(1, underPointer, 1, 0, 0, 0);
  }
  return handled;
}
}  // namespace

// Clears clicks, touch state, event flags and the breakpoint position, so the next pass starts at
// global event 0.
void INTP_ResetEventState() {
  PendingLineActions = {-1, -1, -1, -1, -1};
  PenMorseOn = 0;
  underPointer = penDownLine = editKeyboardLine = -1;
  std::memset(lineRunFlags, 0, sizeof lineRunFlags);
  std::memset(globalFlags, 0, sizeof globalFlags);
  std::memset(localFlags, 0, sizeof localFlags);
  IntpElseFlag = 0;
  lastKeyRegister = 0;
  DisplayBreakResume = {0, 0, 0, 0};
  INTP_ResetCommandState();
}

void HandleEvents(int source) {
  uint8_t savedSource = LogSourceId;
  PassState st;
  TIM_StopwatchStart(&st.stopwatch);
  LogSourceId = static_cast<uint8_t>(source);
  // Input comes before the recorded click, so a click is carried out in the pass that reads it.
  // Both come ahead of the breakpoint test and therefore go on while the display is halted.
  ProcessSystemEvents(1);
  RunPendingLineActions();

  // While a display breakpoint holds the reactions, only the input pump runs; once the debugger
  // lets go, the next pass resumes at the event after the halted one.
  if (!DisplayBreakResume.halted) {
    // A where of 0 means no resume position, which gives a full pass from global event 0.
    int where = DisplayBreakResume.where == 2 ? 2 : 1;
    int from = DisplayBreakResume.where ? DisplayBreakResume.nextIndex : 0;
    // The position is used up before the events run, because a breakpoint met in this pass writes
    // a new one that must survive.
    DisplayBreakResume.where = 0;
    DisplayBreakResume.nextIndex = 0;
    // A pass resumed among the global events still goes through all lines of the page; one resumed
    // among the lines does not repeat the global events.
    if (where == 1) {
      if (GlobalEvents(st, from)) LocalEvents(st, EVT_MAX_LOCAL - 1);
    } else {
      LocalEvents(st, from >= 0 && from < EVT_MAX_LOCAL ? from : EVT_MAX_LOCAL - 1);
    }
    // A halted pass leaves the enter handler pending, so it is still pending for the pass that
    // resumes.
    if (!st.halted) Page.enterHandlerPending = 0;
  }
  LogSourceId = savedSource;
}

void ProcessSystemEvents(int source) {
  (void)source;
  uint16_t tick = TimState.ticks16;
  // Window timers advance only when the tick has moved. The first call has nothing to compare with
  // and just records the tick.
  if (windowTickSeen && tick != lastWindowTick) {
    int elapsed = static_cast<uint16_t>(tick - lastWindowTick);
    if (elapsed > 100) elapsed = 100;
    BIOS_SetCrashLocator("MWin_10msHdl", __LINE__);
    (void)elapsed;
    MWin_AdvanceTimers(tick);
  }
  windowTickSeen = true;
  lastWindowTick = tick;

  // Goes on until the queue returns null. A message that no branch reports as handled, the redraw
  // message included, ends at the BIOS default handler.
  while (InputMessage* msg = BIOS_GetMessage(nullptr, 0, 0)) {
    bool handled = false;
    switch (msg->code) {
      case MSG_ERASEBKGND:
        HandleRedrawMessage();
        break;
      case MSG_KEYDOWN:
      case MSG_KEYUP:
      case MSG_KEYMATRIX:
        handled = HandleEvent(msg, nullptr, nullptr, 1, 1, 0) != 0;
        break;
      case MSG_ENCODER:
      case MSG_ENCODER_DOWN:
      case MSG_ENCODER_UP:
        // For the encoder the page's controls come before the windows, the reverse of the order
        // for the pen, but only while the page accepts input.
        if (INTP_PageInputActive()) handled = HandleEvent(msg, nullptr, nullptr, 1, 1, 0) != 0;
        if (!handled) handled = MWin_DispatchEvent(msg) != 0;
        break;
      case MSG_PENDOWN:
      case MSG_PENUP:
      case MSG_PENMOVE:
        handled = HandlePen(msg);
        break;
      case MSG_MORSE:
        HandleMorse(msg->param1);
        handled = true;
        break;
      case MSG_GESTURE:
        handled = HandleEvent(msg, nullptr, nullptr, 1, 11, 0) != 0;
        // A gesture that no handler took is left here as a code. It counts as handled either way,
        // so the default handler does not see it.
        if (!handled) IntpGestureCode = msg->param1;
        handled = true;
        break;
      default:
        break;
    }
    if (!handled) BIOS_DefaultMessageHandler(msg);
  }
  HandleScriptTimerEvents();
}

// Carries out one touch action on a line, with the codes HandlePen uses; INTP_PageKey calls it
// too, to press a button by key. Note that dy comes before dx here, while BAR_HandleTouch takes dx
// first.
void HandleDisplayLineTouch(int source, int line, int action, int pointer, int dy, int dx) {
  (void)pointer;
  // A call made from within a running touch action is ignored. Any new exit further down has to
  // pass the decrement at the end, or touch would stay dead.
  if (touchReentry) return;
  if (line < 0 || line >= EVT_MAX_LOCAL) return;
  ++touchReentry;
  uint8_t savedSource = LogSourceId;
  LogSourceId = static_cast<uint8_t>(source);
  MarkLineForRedraw(line);
  EEP_Command* cmd = ShownLine(line);
  LineButtonInfo button;
  bool isButton = PAGE_GetLineButton(line, &button) != 0;
  bool bar = IsControlBar(line);
  switch (action) {
    case 1:
      lineRunFlags[line] &= static_cast<uint8_t>(~0x06);
      if (isButton) BTN_ForLine(line)->changed = 1;   // drawn unpressed again
      if (bar) BAR_HandleTouch(BAR_ForLine(line), action, dx, dy);
      underPointer = -1;
      break;
    case 2:
    case 3:
      lineRunFlags[line] |= action == 2 ? 0x02 : 0x04;
      if (bar) {
        underPointer = line;
        BAR_HandleTouch(BAR_ForLine(line), action, dx, dy);
        underPointer = -1;
      }
      if (action == 2) {
        // Immediate feedback: the pressed line (a button in its pressed colours) is drawn now.
        if (isButton) BTN_ForLine(line)->changed = 1;
        if (DrawLineNow(line)) LCD_Update();
      }
      break;
    case 4:
      if (isButton) {
        BTN_ForLine(line)->changed = 1;   // released: drawn unpressed at the next update
        // A hot key takes precedence over toggling. It is only noted here; the recorded click or
        // LocalEvents then runs the button's action.
        if (button.hotKey) {
          IntpPendingButtonKey = button.hotKey;
          lineRunFlags[line] |= 0x04;
          BTN_ForLine(line)->changed = 1;
        } else if (button.toggle) {
          BTN_Toggle(source, line, BTN_ForLine(line));
        }
      } else if (bar) {
        BAR_HandleTouch(BAR_ForLine(line), action, dx, dy);
      } else if (cmd && (cmd->u.displ.flags & 0x0A)) {
        ClickByEditState(line, cmd);
      }
      // the click itself is carried out by the next event pass, whatever the line is
      RecordClick(line);
      for (auto& f : lineRunFlags) f &= static_cast<uint8_t>(~0x04);
      break;
    default:
      break;
  }
  LogSourceId = savedSource;
  --touchReentry;
}

// Searches from the last line down, so where elements overlap the higher line number wins. dx and
// dy are measured from the element's upper left corner and may be null; -1 means nothing touchable
// was hit.
int FindTouchedLine(int x, int y, int* dx, int* dy) {
  lastTouchX = x;
  lastTouchY = y;
  for (int line = EVT_MAX_LOCAL - 1; line >= 0; --line) {
    EEP_Command* cmd = ShownLine(line);
    if (!cmd || cmd->type != LINE_DISPLAY) continue;
    if (IsControlBar(line) && cmd->u.displ.visible) {
      const BargraphStruct* bar = BAR_ForLine(line);
      // The far edges are exclusive here: a bar at x 10 with width 100 covers 10 to 109. The touch
      // area further below includes its end coordinates.
      if (x >= bar->x && x < bar->x + bar->width && y >= bar->y && y < bar->y + bar->height) {
        if (dx) *dx = x - bar->x;
        if (dy) *dy = y - bar->y;
        return line;
      }
    }
    int x1, y1, x2, y2;
    if (!PAGE_GetTouchArea(line, &x1, &y1, &x2, &y2)) continue;
    LineButtonInfo button;
    bool touchable = (cmd->u.displ.flags & 0x0A) || PAGE_GetLineButton(line, &button);
    if (!touchable || x < x1 || x > x2 || y < y1 || y > y2) continue;
    if (dx) *dx = x - x1;
    if (dy) *dy = y - y1;
    return line;
  }
  return -1;
}

int INTP_RunLineHotKey(int key) {
  // Key 0 has to stop here, since it would match every plain menu item whose access value is 0.
  if (key == 0) return 0;
  for (int line = 0; line < EVT_MAX_LOCAL; ++line) {
    EEP_Command* cmd = ShownLine(line);
    LineButtonInfo button;
    if (!IsMenuItem(cmd) || PAGE_GetLineButton(line, &button) || cmd->u.displ.access != key) continue;
    RunLineCommand(line, cmd->u.displ.varName);
    // With a page switch pending the line is about to leave the display, so it is not marked.
    if (PendingPageSwitch() < 0) MarkLineForRedraw(line);
    return 1;
  }
  return 0;
}

// Applies a key by edit state: 0 idle, 1 selecting, 2 editing. Returns 1 when the key was used up
// and 0 when the caller may pass it on, which can happen even though the state changed.
int INTP_PageKey(int key) {
  int state = Page.editState;
  int line = Page.selectedLine;
  EEP_Command* cmd = ShownLine(line);
  bool display = cmd && cmd->type == LINE_DISPLAY;
  if (state != 0 && display) {
    // A focused table or control gets the key before the general handling, so it can give keys
    // such as 13 or 72 its own meaning.
    if (Page.lines[line].elementKind == ELEM_TABLE && Table_HandleLineEvent(line, MSG_KEYDOWN, key)) return 1;
    if (Page.lineId[line] != 0 && HandleControlEvent(514, Page.lineId[line], key, 0)) return 1;
  }
  bool text = Page.editValueKind == CDT_VISIBLE_STRING;
  switch (key) {
    case 8:
      // Steps left and deletes there; when the cursor cannot move left, nothing is deleted.
      if (state == 2 && EditCursorLeft()) EditDeleteChar();
      return state == 2 ? 1 : 0;
    case 13: {
      // On a page with no selectable line this key asks for the system menu instead of starting
      // selection.
      bool any = false;
      for (int n = 0; n < EVT_MAX_LOCAL && !any; ++n) any = IsLineSelectable(n) != 0;
      if (!any) {
        MainTask_SetSysMenuRequest(1);
        SetEditMode(0);
        return 0;
      }
      if (state == 0) {
        SetEditMode(1);
        return 0;
      }
      if (state == 2) {
        // Key 13 stores the edited value before leaving the editing state; key 27 leaves without
        // storing.
        StoreEditedValue();
        SetEditMode(1);
        return 1;
      }
      LineButtonInfo button;
      bool isButton = PAGE_GetLineButton(line, &button) != 0;
      if (!IsMenuItem(cmd)) {
        SetEditMode(2);
        return 1;
      }
      if (!isButton) {
        RunLineCommand(line, cmd->u.displ.varName);
        if (PendingPageSwitch() < 0) MarkLineForRedraw(line);
        return 1;
      }
      // With a hot key LocalEvents runs the action through the pending key. A button with only an
      // action is pressed and released as if touched, which records a click for
      // RunPendingLineActions.
      if (button.hotKey) {
        SetPressedHotkey(button.hotKey);
        IntpPendingButtonKey = button.hotKey;
      } else if (button.toggle) {
        BTN_Toggle(1, line, BTN_ForLine(line));
      } else if (button.action[0]) {
        HandleDisplayLineTouch(1, line, 3, 0, 0, 0);
        HandleDisplayLineTouch(1, line, 4, 0, 0, 0);
      }
      StoreEditedValue();
      SetEditMode(1);
      return 1;
    }
    case 21:
      if (state == 2) EditDeleteChar();
      return state == 2 ? 1 : 0;
    case 22:
    case 23:
      // The cursor counts in opposite directions for the two kinds: in a number of 5 digits key 22
      // sets it to 4 and key 23 to 0, in a text key 22 sets it to 0 and key 23 to the text length.
      if (state == 1) SetEditMode(2);
      else if (state == 2) Page.editCursor = uint8_t(key == 22 ? (text ? 0 : Page.lines[line].digits - 1)
                                                            : (text ? EditTextLength() : 0));
      if (state == 2) MarkLineForRedraw(line);
      return state != 0 ? 1 : 0;
    case 27:
      SetEditMode(0);
      MarkLineForRedraw(line);
      return state == 2 ? 1 : 0;
    case 72:
    case 80:
      // The signs differ on purpose of the state: key 72 moves the focus by -1 line but raises an
      // edited value by 1, and key 80 does the reverse.
      if (state == 0) SetEditMode(1);
      else if (state == 1) MoveFocus(key == 72 ? -1 : 1);
      else EditFocusedValue(key == 72 ? 1 : -1, 0);
      return 1;
    case 75:
    case 77:
      if (state == 0) SetEditMode(1);
      else if (state == 1) SetEditMode(2);
      else if (key == 75) EditCursorLeft();
      else EditCursorRight();
      return 1;
    default:
      break;
  }
  // A number accepts digits, minus and point; a text accepts codes 32 to 127.
  bool typed = (key >= '0' && key <= '9') || key == '-' || key == '.' || (text && key >= 32 && key < 128);
  if (state == 2 && typed) {
    EditFocusedValue(0, key);
    // Only a text moves its cursor on after a typed character, and not beyond its end.
    if (text && Page.editCursor < EditTextLength()) ++Page.editCursor;
    FocusLine(line);
    return 1;
  }
  return 0;
}

int INTP_HandleKey(int key) {
  // Stored before anything can use the key up, so INTP_LastKey reports keys the page consumed as
  // well.
  lastKeyRegister = key;
  if (INTP_RunLineHotKey(key)) return 1;
  return INTP_PageKey(key);
}

int INTP_PageInputActive() { return RunMode == 1 && SysMenuState() == 0 && !MessageBoxModalActive(); }

void HandleScriptTimerEvents() { NextTimerDue = ScriptDispatchTimers(); }

void CheckScriptTimers() {
  TIM_UpdateTicks();
  // The signed difference stays right when the tick count wraps: with 0x10 due and 0xFFFFFFF0 now
  // it is 32, so not yet due, where a plain comparison would fire at once. It holds for deadlines
  // less than 2^31 ticks ahead.
  if (static_cast<int32_t>(NextTimerDue - TIM_GetTicksLow()) <= 0) HandleScriptTimerEvents();
}

// Only marks the display lines bound to variable n and draws nothing itself; 255 and negative
// numbers stand for no variable.
void MarkVariableLinesForRedraw(int n) {
  if (n == 255 || n < 0) return;
  int page = CurrentPageNumber();
  const EEP_VarDef* def = VAR_GetDef(n);
  if (!def || !APPL_PageExists(page)) return;
  for (int line = 0; line < EVT_MAX_LOCAL; ++line) {
    EEP_Command* cmd = APPL_GetPageLine(page, line);
    if (cmd && cmd->type == LINE_DISPLAY && Page.lines[line].varIndex == n) MarkLineForRedraw(line);
  }
}

uint8_t EVT_GlobalFlags(int index) { return index >= 0 && index < EVT_MAX_GLOBAL ? globalFlags[index] : 0; }
uint8_t EVT_LocalFlags(int line) { return line >= 0 && line < EVT_MAX_LOCAL ? localFlags[line] : 0; }
void EVT_ClearLocalFlags() {
  std::memset(localFlags, 0, sizeof localFlags);
  flagsChanged = true;   // the tool redraws its event marks for the new page
}
// The mark outlasts event passes, since LocalEvents keeps this bit, but EVT_ClearLocalFlags
// removes it, so it has to be set again after that.
void EVT_SetLocalBreakMark(int line, int on) {
  if (line < 0 || line >= EVT_MAX_LOCAL) return;
  uint8_t flags = on ? uint8_t(localFlags[line] | EVF_BREAK_MARK) : uint8_t(localFlags[line] & ~EVF_BREAK_MARK);
  StoreFlags(&localFlags[line], flags);
}
// Reading clears the flag, so a second caller would miss the change.
int EVT_TakeFlagsChanged() {
  int r = flagsChanged ? 1 : 0;
  flagsChanged = false;
  return r;
}
int EVT_LineRunFlags(int line) { return line >= 0 && line < EVT_MAX_LOCAL ? lineRunFlags[line] : 0; }

int INTP_KeyEventFlag(int key, int released, int consume) {
  if (consume) return released ? TakeKeyReleased(key) : TakeKeyPressed(key);
  return released ? PeekKeyReleased(key) : PeekKeyPressed(key);
}

void INTP_ResumeDisplayBreak() {
  // Only the halt is lifted; the stored index and half stay, because the next HandleEvents needs
  // them to find its starting point.
  DisplayBreakResume.halted = 0;
  for (auto& f : localFlags) f &= static_cast<uint8_t>(~EVF_HALTED);
}

// For which 1, consume has no effect. Otherwise consuming sets the register to 0, and 0 is
// returned until the next key arrives.
int INTP_LastKey(int which, int consume) {
  if (which == 1) return IntpKeyClick;
  int key = lastKeyRegister;
  if (consume) lastKeyRegister = 0;
  return key;
}
