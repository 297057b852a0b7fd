// can_simulator_automation.cpp — the CAN simulator window's run controls and the tick that drives
// the engine, the automation tab with its conditional actions, and the programmable buttons.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "can/can_simulator.h"
#include "design/pages/gui/text_fit.h"
#include "link/page_checks.h"
#include "terminal/host/sim_host.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/can_simulator_form_parts.h"
#include "shell/gui/common_dialogs.h"
#include "shell/msg_box.h"
#include "shell/run_commands.h"
#include "shell/translation.h"
#include "terminal/core/intp_text.h"

using namespace can_sim_form;

// ---------------------------------------------------------------------------------------------
// The tick.

void TCANSimulatorForm::Timer1Timer() {
  // While the window is hidden the whole tick is skipped, CanSim_Tick included.
  if (!isVisible()) return;
  if (SliderHoldOffMs > 0) {
    // Counts down by the timer's interval. With 100 ms left and a 50 ms interval, this tick still
    // names the selected signal and the next one sets -1. It is done before CanSim_Tick so that
    // the engine sees the value for this tick.
    SliderHoldOffMs -= Timer1->interval();
    CanSim.holdOffSignal = SliderHoldOffMs > 0 ? SelectedSignal : -1;
  } else {
    CanSim.holdOffSignal = -1;
  }
  CanSim_Tick();
  Btn_Stop->setEnabled(CanSim.running && !CanSim.paused);
  Btn_Run->setEnabled(!CanSim.running || CanSim.paused);   // Run starts or resumes, nothing else
  if (CanSim.framesPassedOn != lastEngineFrames_) {
    // Adds just the difference since the last tick: if the engine went from 100 to 120, the form's
    // own total grows by 20.
    FramesPassedOn += CanSim.framesPassedOn - lastEngineFrames_;
    lastEngineFrames_ = CanSim.framesPassedOn;
    Lab_MessageInfo->setText(QString::number(FramesPassedOn) + QString::fromUtf8(TranslateString(" msgs sent or simulated")));
  }
  // Either the engine asks for a refresh or some value differs from the one shown; the loop stops
  // at the first difference.
  bool changed = CanSim.refreshValues != 0;
  for (int s = 0; s < CanSim.signalCount && !changed; ++s)
    if (CanSim.value[s] != shownValue_[s]) changed = true;
  if (changed) {
    CanSim.refreshValues = 0;
    FillValueColumn();
    int s = SelectedSignal;
    if (s >= 0 && s < CanSim.signalCount) {
      Lab_SelectedName->setText(Latin(CanSim.signalDefs[s].varName));
      Ed_SelectedValue->setText(FormatFixed(CanSim.value[s], 1, 5));
      // Without a stimulus the slider is not moved from here.
      if (CanSim.stimulus[s][0]) SetSliderFromValue(s);
    }
  }
  // Work for the tabs is done for the one in front; flags for the others stay set until their tab
  // is shown.
  QWidget* tab = PageControl1->currentWidget();
  if (tab == TS_Automation) {
    bool repaint = false;
    // All changed lines are noted first and the grid is repainted once, not once for each line.
    for (int i = 0; i < CANSIM_ACTION_LINES; ++i)
      if (CanSim.actions[i].result != ResultBitsShown[i]) {
        ResultBitsShown[i] = CanSim.actions[i].result;
        repaint = true;
      }
    if (repaint) SG_ConditionalActions->viewport()->update();
    for (int k = 0; k < 3; ++k)
      if (CanSim.buttons[k].captionDirty || CaptionRefreshCountdown == 0) {
        // One byte more than the 200 passed to CanSim_EvalTextList.
        char caption[201];
        CanSim_EvalTextList(CanSim.buttons[k].caption, caption, 200);
        // A button without a caption text keeps its name, so that it can still be found and edited.
        Btn_User[k]->setText(CanSim.buttons[k].caption[0]
                                 ? Latin(caption)
                                 : QString::fromUtf8(TranslateString(QString("button %1").arg(k + 1).toUtf8().constData())));
        CanSim.buttons[k].captionDirty = 0;
      }
  } else if (tab == TS_Signals && CanSim.refreshSignals) {
    CanSim.refreshSignals = 0;
    SG_SignalTable->viewport()->update();
  }
  // The flag is cleared only after drawing, so output that arrives while another tab is in front
  // appears as soon as one of these two is opened.
  if (CanSim.screenChanged && (tab == TS_Automation || tab == TS_Console)) {
    RenderConsole(tab == TS_Console ? Ed_FullScreenConsole : Ed_AutomationLog);
    CanSim.screenChanged = 0;
  }
  // The watched expression is evaluated again on each tick, so its value stays current while the
  // mouse rests. If the evaluation fails, the last text stays.
  if (InfoState == 2 && WatchExpression[0]) {
    char value[256];
    if (EvalExpressionToText(WatchExpression, value, sizeof value) == 0)
      ShowWatchValue(WatchExpression, value);
  }
  // The title is restored once, on the tick that takes the countdown from 1 to 0; at 0 it is left
  // alone.
  if (CaptionCountdown > 0 && --CaptionCountdown == 0) setWindowTitle(SavedCaption);
}

// ---------------------------------------------------------------------------------------------
// Run controls.

void TCANSimulatorForm::Btn_RunClick() {
  // One button serves two cases: a paused simulation goes on where it stood, otherwise a new run
  // starts.
  if (CanSim.paused) {
    CanSim_Resume();
    if (InfoState == 1 || InfoState == 3) ShowInfo("Resumed running after single-step debugging", 1);
  } else {
    CanSim_Run();
    if (InfoState == 1 || InfoState == 3) ShowInfo(QString(), 0);
    // Signals without a transmit cycle go out only when their value changes: a run in which
    // nothing would ever change says so.
    int silent = 0;
    QString first;
    for (int s = 0; s < CanSim.signalCount && s < CANSIM_MAX_SIGNALS; ++s)
      if (CanSim.signalDefs[s].cycle <= 0 && !CanSim.stimulus[s][0]) {
        // The old count is tested before it rises, so the first name is kept. With silent signals
        // A, B and C the message names "A" and 2 more.
        if (!silent++) first = Latin(CanSim.signalDefs[s].varName);
      }
    if (silent > 0)
      ShowInfo(QString("\"%1\"%2 without TX cycle and stimulus: sent only when its value changes "
                       "(\"More\": \"Set transmit intervals for ALL signals\")")
                   .arg(first, silent > 1 ? QString(" and %1 more").arg(silent - 1) : QString()),
               1);
  }
  // Applies to a resumed run as well as to a new one.
  if (CanSim.options & CANSIM_OPT_RUN_DISPLAY) {
    RunCommand();
    ScriptControl(SCRIPT_CTRL_RUN, -1);
  }
  // Set right away instead of waiting for Timer1Timer, which derives the same two states from the
  // engine.
  Btn_Stop->setEnabled(true);
  Btn_Run->setEnabled(false);
}

void TCANSimulatorForm::Btn_StopClick() {
  CanSim_Stop();
  // The display application is stopped along with the simulation only if the option asks for it.
  if (CanSim.options & CANSIM_OPT_STOP_DISPLAY) CanSim_StopDisplayApplication();
  Btn_Stop->setEnabled(false);
  Btn_Run->setEnabled(true);
}

void TCANSimulatorForm::Chk_SimulateClick() {
  if (Chk_Simulate->isChecked()) CanSim.options |= CANSIM_OPT_INJECT;
  else CanSim.options &= ~CANSIM_OPT_INJECT;
}

void TCANSimulatorForm::Chk_TxOnCANClick() {
  if (Chk_TxOnCAN->isChecked()) CanSim.options |= CANSIM_OPT_SEND;
  else CanSim.options &= ~CANSIM_OPT_SEND;
}

// The update interval takes whole milliseconds of its range when the edit ends (Return, or the focus
// leaves), not the prefixes typed on the way; what is no such number is refused in the info line
// and the field shows the interval in force again, so that what shows is what is kept and saved.
void TCANSimulatorForm::Ed_UpdateIntervalChange() {
  int v = 0;
  // A value out of range is ignored here without a word; Ed_UpdateIntervalDone gives the message.
  if (Filling || !ReadInteger(Ed_UpdateInterval->text(), &v) || v < kMinUpdateIntervalMs || v > kMaxUpdateIntervalMs)
    return;
  // The first interval taken, when none above 4 ms was in force, does not count as a change by the
  // user.
  if (CanSim.updateIntervalMs > 4 && v != CanSim.updateIntervalMs) CanSim.modified = 1;
  Timer1->setInterval(v);
  CanSim.updateIntervalMs = v;
}

void TCANSimulatorForm::Ed_UpdateIntervalDone() {
  int v = 0;
  if (Filling) return;
  if (ReadInteger(Ed_UpdateInterval->text(), &v) && v >= kMinUpdateIntervalMs && v <= kMaxUpdateIntervalMs)
    return Ed_UpdateIntervalChange();
  // If the engine holds no usable interval yet, the timer's own is the one in force.
  const int kept = CanSim.updateIntervalMs > 4 ? CanSim.updateIntervalMs : Timer1->interval();
  ShowInfo(QString("Update interval \"%1\" refused: whole milliseconds %2..%3. It stays %4 ms.")
               .arg(Ed_UpdateInterval->text().left(24))
               .arg(kMinUpdateIntervalMs)
               .arg(kMaxUpdateIntervalMs)
               .arg(kept),
           3);
  // Ed_UpdateIntervalChange returns while Filling is set, so restoring the text is not taken for
  // an entry.
  ++Filling;
  Ed_UpdateInterval->setText(QString::number(kept));
  --Filling;
}

// ---------------------------------------------------------------------------------------------
// Automation tab.

void TCANSimulatorForm::FillActionGrid() {
  // Filling tells SG_ConditionalActionsSetEditText that cells are being set by the program and not
  // typed.
  ++Filling;
  int last = 0;
  for (int i = 0; i < CANSIM_ACTION_LINES; ++i)
    if (CanSim.actions[i].ifText[0] || CanSim.actions[i].thenText[0]) last = i + 1;
  // Row 0 is the header, so row n shows action n - 1. With 20 lines in use the grid gets 23 rows,
  // header included; with none it gets 16. The upper limit is one row for each action plus the
  // header.
  SG_ConditionalActions->SetRowCount(std::clamp(last + 3, 16, CANSIM_ACTION_LINES + 1));
  for (int row = 1; row < SG_ConditionalActions->RowCount(); ++row) {
    const CanSim_ActionLine& a = CanSim.actions[row - 1];
    SG_ConditionalActions->SetCell(0, row, QString::number(row));
    SG_ConditionalActions->SetCell(1, row, Latin(a.ifText));
    SG_ConditionalActions->SetCell(2, row, Latin(a.thenText));
    // Keeps Timer1Timer from repainting for results the grid already shows.
    ResultBitsShown[row - 1] = a.result;
  }
  --Filling;
  SG_ConditionalActions->viewport()->update();
}

// Colours come from the result bits of the line: 0x10 is an error in the condition, 0x20 one in
// the commands, 0x01 gives green and 0x40 is a breakpoint. The header has no action line and gets
// no bits.
void TCANSimulatorForm::SG_ConditionalActionsDrawCell(QPainter* p, const QRect& r, int row, int col, bool selected) {
  int line = row - 1;
  int32_t bits = line >= 0 && line < CANSIM_ACTION_LINES ? CanSim.actions[line].result : 0;
  QColor base = col == 0 ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  QColor fg = col == 0 ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Text);
  QColor col1 = (bits & 0x10) ? kLightRed : (bits & 0x01) ? kLightGreen : base;
  QColor col2 = (bits & 0x20) ? kLightRed : (bits & 0x01) ? kLightGreen : base;
  // The number column sums up the line, errors first. Bits 0x21 give a green condition, red
  // commands and a red number; 0x11 gives a red condition, green commands and a red number.
  QColor bg = col == 1 ? col1 : col == 2 ? col2 : (bits & 0x20) ? kLightRed : (bits & 0x10) || (bits & 0x01) ? col1 : base;
  // Marks the line where single-stepping stands. An error in the commands stays red instead.
  if (CanSim.paused && line == CanSim.stepLine && (col == 0 || col == 2) && !(bits & 0x20)) bg = QColor(255, 255, 0);
  // The selection covers the other colours, but not in the number column, where a line's state
  // stays readable.
  if (selected && col != 0) {
    bg = palette().color(QPalette::Highlight);
    fg = palette().color(QPalette::HighlightedText);
  }
  p->fillRect(r, bg);
  DrawCellText(p, r, SG_ConditionalActions->Cell(col, row), fg);
  if (col == 0 && (bits & 0x40)) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(QPen(Qt::black, 1));
    p->setBrush(QColor(255, 0, 0));
    QPoint centre(r.right() - 6, r.center().y());
    p->drawEllipse(centre, 5, 5);
    p->restore();
  }
}

// Takes the snapshot before editing starts: the cell for an undo of one cell, and both texts for
// an undo of the whole line. wholeLine decides which of them UndoActionEdit uses.
void TCANSimulatorForm::SG_ConditionalActionsGetEditText(int col, int row) {
  Undo.col = col;
  Undo.row = row;
  Undo.wholeLine = 0;
  std::snprintf(Undo.before, sizeof Undo.before, "%s", Bytes(SG_ConditionalActions->Cell(col, row)).constData());
  std::snprintf(Undo.line[0], sizeof Undo.line[0], "%s", Bytes(SG_ConditionalActions->Cell(1, row)).constData());
  std::snprintf(Undo.line[1], sizeof Undo.line[1], "%s", Bytes(SG_ConditionalActions->Cell(2, row)).constData());
}

void TCANSimulatorForm::SG_ConditionalActionsSetEditText(int col, int row, const QString& text) {
  if (Filling) return;
  int line = row - 1;
  if (line < 0 || line >= CANSIM_ACTION_LINES || (col != 1 && col != 2)) return;
  CanSim_ActionLine& a = CanSim.actions[line];
  // The sum is taken over the whole struct before and after the edit, to tell whether the line
  // changed.
  int before = INTP_ByteSum(&a, int(sizeof a));
  if (col == 1) {
    // Clears what a longer old text would leave behind the terminator, since those bytes count in
    // the sum too.
    std::memset(a.ifText, 0, sizeof a.ifText);
    // 79 characters and the terminator fill the 80 bytes.
    CopyText(a.ifText, 80, text.left(79));
  } else {
    std::memset(a.thenText, 0, sizeof a.thenText);
    CopyText(a.thenText, 255, text.left(254));
  }
  if (INTP_ByteSum(&a, int(sizeof a)) != before) CanSim.modified = 1;
  TCanSimGrid* g = SG_ConditionalActions;
  // Typing in the last row adds an empty one below, until each action has its row. In a grid of 16
  // rows, text in row 15 adds the row numbered 16.
  if (row == g->RowCount() - 1 && row < CANSIM_ACTION_LINES) {
    ++Filling;
    g->SetRowCount(g->RowCount() + 1);
    g->SetCell(0, g->RowCount() - 1, QString::number(g->RowCount() - 1));
    --Filling;
  }
}

// Swaps the grid text with the saved text instead of just restoring it, so a second Escape brings
// the edit back.
void TCANSimulatorForm::UndoActionEdit() {
  TCanSimGrid* g = SG_ConditionalActions;
  // Does nothing if no text column was recorded or if the grid has since become shorter than the
  // recorded row.
  if ((Undo.col != 1 && Undo.col != 2) || Undo.row < 1 || Undo.row >= g->RowCount()) return;
  ++Filling;
  if (Undo.wholeLine) {
    QString now0 = g->Cell(1, Undo.row), now1 = g->Cell(2, Undo.row);
    g->SetCell(1, Undo.row, Latin(Undo.line[0]));
    g->SetCell(2, Undo.row, Latin(Undo.line[1]));
    CopyText(Undo.line[0], sizeof Undo.line[0], now0);
    CopyText(Undo.line[1], sizeof Undo.line[1], now1);
  } else {
    QString now = g->Cell(Undo.col, Undo.row);
    g->SetCell(Undo.col, Undo.row, Latin(Undo.before));
    CopyText(Undo.before, sizeof Undo.before, now);
  }
  --Filling;
}

// Returns true for a key that is dealt with here and false for one the grid should handle itself.
bool TCANSimulatorForm::SG_ConditionalActionsKeyDown(QKeyEvent* e) {
  TCanSimGrid* g = SG_ConditionalActions;
  if (e->key() == Qt::Key_Escape) {
    UndoActionEdit();
    return true;
  }
  if (e->key() == Qt::Key_F11) {
    CanSim_SingleStep();
    g->viewport()->update();
    return true;
  }
  // While a cell is being edited, copy and paste are left to the editor, which works on its own
  // selection.
  if (!g->Editing() && (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_C) {
    QApplication::clipboard()->setText(g->Cell(g->Col(), g->Row()));
    return true;
  }
  if (!g->Editing() && (e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_V) {
    int row = g->Row(), col = g->Col();
    // On the header row the key is swallowed and nothing is pasted.
    if (row < 1) return true;
    Undo.col = col;
    Undo.row = row;
    Undo.wholeLine = 0;
    // Saved before the paste overwrites the cell, so that Escape can bring the old text back to
    // the grid.
    CopyText(Undo.before, sizeof Undo.before, g->Cell(col, row));
    ++Filling;
    g->SetCell(col, row, QApplication::clipboard()->text());
    --Filling;
    return true;
  }
  return false;
}

void TCANSimulatorForm::SG_ConditionalActionsMouseMove(int col, int row, const QPoint& pos) {
  int line = row - 1;
  // In this state the info line holds a message that moving the mouse must not wipe out.
  if (InfoState == 3) return;
  if ((col != 1 && col != 2) || line < 0 || line >= CANSIM_ACTION_LINES) {
    // Leaving the text columns removes a watched value, but not other messages.
    if (InfoState == 2) ShowInfo(QString(), 0);
    return;
  }
  const CanSim_ActionLine& a = CanSim.actions[line];
  QString text = SG_ConditionalActions->Cell(col, row);
  // Each column has its own error bit, so pointing at a sound condition does not show the error of
  // the commands beside it.
  if (a.result & (col == 1 ? 0x10 : 0x20)) {
    ShowInfo(a.errorText[0] ? Latin(a.errorText) : "Error in " + text, 1, kLightRed);
    return;
  }
  // The model has no header row, so it is indexed by line and not by row.
  QRect cell = SG_ConditionalActions->visualRect(SG_ConditionalActions->model()->index(line, col));
  QByteArray bytes = Bytes(text);
  // The x position is counted from the cell's left edge, less 2 pixels of margin, and then turned
  // into a character index.
  int position = TextCharsFittingWidth(SG_ConditionalActions->font(), bytes.constData(), pos.x() - cell.left() - 2);
  char word[81] = {};
  ExtractExpressionAt(bytes.constData(), position, word, sizeof word);
  // Kept even if the word has no value, as the context menu offers help on it.
  std::snprintf(WordUnderMouse, sizeof WordUnderMouse, "%s", word);
  char value[256];
  // A value that reads the same as the word tells nothing new: over the number 10 no "10" is
  // shown.
  if (word[0] && EvalExpressionToText(word, value, sizeof value) == 0 && std::strcmp(value, word) != 0)
    ShowWatchValue(word, value);
  else if (InfoState == 2)
    ShowInfo(QString(), 0);
}

// Tells a drag from a click by comparing with the row where the button went down. A drag within
// the number column moves the line; a right click, or a left click on a number, opens the menu.
void TCANSimulatorForm::SG_ConditionalActionsMouseUp(int col, int row, Qt::MouseButton button, const QPoint&) {
  if (button == Qt::LeftButton && MouseDownCol == 0 && col == 0 && MouseDownRow >= 1 && row >= 1 &&
      MouseDownRow != row) {
    SG_ConditionalActionsRowMoved(MouseDownRow, row);   // dragged by its number
    return;
  }
  if (button == Qt::RightButton || (button == Qt::LeftButton && col == 0 && MouseDownCol == 0 && MouseDownRow == row)) {
    // The menu handlers work on this line, not on the mouse position at the time of the choice.
    // The header gives -1, which they treat as no line.
    MenuLine = row >= 1 ? row - 1 : -1;
    PM_ConditionalActions->popup(QCursor::pos());
  }
}

void TCANSimulatorForm::SG_ConditionalActionsRowMoved(int from, int to) {
  int a = from - 1, b = to - 1;
  if (a < 0 || b < 0 || a >= CANSIM_ACTION_LINES || b >= CANSIM_ACTION_LINES || a == b) return;
  // The whole struct is copied, so the breakpoint and result bits travel with the texts.
  CanSim_ActionLine moved = CanSim.actions[a];
  int step = a < b ? 1 : -1;
  // Lines between the two places shift by one towards the gap. Moving row 2 to row 5 copies
  // actions 2, 3 and 4 down to 1, 2 and 3, and the moved line then goes to 4.
  for (int i = a; i != b; i += step) CanSim.actions[i] = CanSim.actions[i + step];
  CanSim.actions[b] = moved;
  FillActionGrid();
}

void TCANSimulatorForm::PM_ConditionalActionsPopup() {
  bool overLine = MenuLine >= 0 && MenuLine < CANSIM_ACTION_LINES;
  if (overLine) {
    MI_CA_ToggleBreakpoint->setText(LanguageCode == 49 ? QString("Breakpoint in Zeile %1 umschalten").arg(MenuLine + 1)
                                                       : QString("toggle breakpoint in line %1").arg(MenuLine + 1));
    // Shows the breakpoint bit as it is now, since the same menu serves all lines.
    MI_CA_ToggleBreakpoint->setChecked(CanSim.actions[MenuLine].result & 0x40);
  } else {
    MI_CA_ToggleBreakpoint->setText(EnglishOrGerman("toggle breakpoint", "Breakpoint umschalten"));
    MI_CA_ToggleBreakpoint->setChecked(false);
  }
  MI_CA_ToggleBreakpoint->setEnabled(overLine);
  if (WordUnderMouse[0])
    MI_CA_HelpOnKeyword->setText(EnglishOrGerman("Show help on ", "Hilfe zu  ") + QString("\"") +
                                 Latin(WordUnderMouse) + "\"");
  else
    MI_CA_HelpOnKeyword->setText(TranslateString("Help"));
}

void TCANSimulatorForm::MI_CA_ToggleBreakpointClick() {
  if (MenuLine < 0 || MenuLine >= CANSIM_ACTION_LINES) return;
  // Flips the one bit and leaves the other result bits, and so the colours, as they are.
  CanSim.actions[MenuLine].result ^= 0x40;
  SG_ConditionalActions->viewport()->update();
}

void TCANSimulatorForm::ShowAutomationTab() {
  PageControl1->setCurrentWidget(TS_Automation);
  SG_ConditionalActions->setFocus();
}

void TCANSimulatorForm::ScrollToAction(int line) {
  TCanSimGrid* g = SG_ConditionalActions;
  // Here line counts as a grid row, from 1; the header and rows beyond the grid are ignored.
  if (line < 1 || line >= g->RowCount()) return;
  // rowAt counts from 0 and gives -1 where there is no row. Adding 1 turns that into 0, which the
  // two checks below replace with the first or last row.
  int top = g->rowAt(0) + 1;
  int bottom = g->rowAt(g->viewport()->height() - 1) + 1;
  if (top < 1) top = 1;
  if (bottom < 1) bottom = g->RowCount() - 1;
  int visible = bottom - top + 1;
  int newTop = top;
  if (line < top) newTop = line;
  else if (line >= bottom) newTop = std::clamp(line - visible + 2, 1, g->RowCount() - 1);
  if (newTop != top) g->scrollTo(g->model()->index(newTop - 1, 0), QAbstractItemView::PositionAtTop);
  // Filling marks this cell change as made by the program.
  ++Filling;
  g->setCurrentCell(line - 1, 1);
  --Filling;
}

// ---------------------------------------------------------------------------------------------
// Programmable buttons.

void TCANSimulatorForm::UserButtonMouseUp(int k, Qt::MouseButton button, Qt::KeyboardModifiers shift) {
  if (k < 0 || k >= CANSIM_BUTTONS) return;
  // Stored before anything else, because the menu handlers find their button through it.
  LastClickedButton = k;
  const CanSim_Button& b = CanSim.buttons[k];
  bool hasOnClick = b.onClick[0] != 0;
  // A plain left click runs the commands. Shift with the left button, the right button, or most
  // clicks on a button without commands open the menu, so an empty button can be set up by
  // clicking it.
  if (hasOnClick && button == Qt::LeftButton && !(shift & Qt::ShiftModifier)) {
    ExecUserButton(k);
    return;
  }
  // The middle button neither runs the commands nor opens the menu.
  if (hasOnClick && button == Qt::MiddleButton) return;
  char evaluated[201];
  CanSim_EvalTextList(b.caption, evaluated, 200);
  MI_ProgBtn_Title->setText(QString::fromUtf8(TranslateString("Programmable Button #%1:")).arg(k + 1));
  MI_ProgBtn_Caption->setText(QString::fromUtf8(TranslateString("Caption:")) + " " + Latin(b.caption));
  MI_ProgBtn_OnClick->setText(QString::fromUtf8(TranslateString("OnClick:")) + " " + Latin(b.onClick));
  MI_ProgBtn_Evaluated->setText(QString::fromUtf8(TranslateString("Evaluated:")) + " " + Latin(evaluated));
  PM_ProgButtons->popup(QCursor::pos());
}

void TCANSimulatorForm::ExecUserButton(int k) {
  // The commands expect a running simulation, so the click starts one first, with all that
  // Btn_RunClick does. k must be valid, as it is not checked here; UserButtonMouseUp has done
  // that.
  if (!CanSim.running) Btn_RunClick();
  int code = CanSim_ExecCommands(CanSim.buttons[k].onClick);
  if (code) {
    char text[256];
    // The message numbers the buttons from 1, as the menu and the default captions do.
    std::snprintf(text, sizeof text, "%s in programmable button [%d]", INTP_ErrorText(code), k + 1);
    ShowInfo(Latin(text), 3);
  }
}

namespace {

// One text of programmable button k in the string dialog; true when OK took the edited text.
bool EditButtonText(int k, char* field, size_t size, const char* label, const char* hint) {
  char title[64];
  std::snprintf(title, sizeof title, LanguageCode == 49 ? "Programmierbarer Button #%d" : "Programmable Button #%d",
                k + 1);
  char result[256];
  // The dialog works on this copy, so Cancel leaves the button's text untouched.
  std::snprintf(result, sizeof result, "%s", field);
  if (EditStringDialog(title, label, hint, field, 0, result, 255, 334) != IDOK) return false;
  // Limited twice: to 254 characters and to the size of the target field.
  std::snprintf(field, size, "%.254s", result);
  CanSim.modified = 1;
  return true;
}

}  // namespace

void TCANSimulatorForm::MI_ProgBtn_CaptionClick() {
  int k = LastClickedButton;
  if (k < 0 || k >= CANSIM_BUTTONS) return;
  bool german = LanguageCode == 49;
  // The dirty flag makes the next tick with the automation tab in front evaluate the new caption;
  // Cancel leaves it alone.
  if (EditButtonText(k, CanSim.buttons[k].caption, sizeof CanSim.buttons[k].caption,
                     german ? "Editiere die 'Caption'" : "Edit the 'Caption'",
                     german ? "(Text der auf dem Button angezeigt wird)" : "(Text displayed on the button's surface)"))
    CanSim.buttons[k].captionDirty = 1;
}

void TCANSimulatorForm::MI_ProgBtn_OnClickClick() {
  int k = LastClickedButton;
  if (k < 0 || k >= CANSIM_BUTTONS) return;
  bool german = LanguageCode == 49;
  // No flag is needed for this text, as ExecUserButton reads it anew on each click.
  EditButtonText(k, CanSim.buttons[k].onClick, sizeof CanSim.buttons[k].onClick,
                 german ? "Editiere den 'OnClick'-Handler" : "Edit the 'OnClick'-Handler",
                 german ? "(Befehle die beim Anklicken ausgeführt werden)"
                        : "(Commands executed when clicking the button)");
}
