// can_simulator_console.cpp — the CAN simulator window's text console (in the automation tab and
// full screen) with its colour table, and the info line below the tabs.
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdio>

#include "can/can_simulator.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/can_simulator_form_parts.h"
#include "link/page_checks.h"

using namespace can_sim_form;

namespace {
// The rich-text view of the console: one paragraph per row, each run of cells with the same colours
// and style as one piece of text in those colours and that style.
void FillConsoleDocument(QTextDocument* doc) {
  doc->clear();
  QFont font("Courier New", 11);
  font.setStyleHint(QFont::Monospace);
  doc->setDefaultFont(font);
  QTextCursor cursor(doc);
  // The edit block makes the document treat all the inserts below as one change, so layout runs
  // once and not for each run of text.
  cursor.beginEditBlock();
  for (int y = 0; y < CANSIM_CONSOLE_ROWS; ++y) {
    // A cleared document already holds one empty paragraph, so row 0 uses that and only the later
    // rows add one. Blank rows keep their paragraph too, so the row number stays equal to the
    // paragraph number.
    if (y) cursor.insertBlock();
    // Underlined blanks also count as visible. An entirely blank row ends with last = -1, and the
    // loop over x then does not run.
    int last = CANSIM_CONSOLE_COLS - 1;
    // Trailing blanks on the default background are left out.
    while (last >= 0 && (CanSim.console[y][last].ch == 0 || CanSim.console[y][last].ch == ' ') &&
           CanSim.console[y][last].bg == 0xFFFF && !(CanSim.console[y][last].style & 0x2))
      --last;
    int x = 0;
    while (x <= last) {
      const CanSim_ConsoleCell& c = CanSim.console[y][x];
      QString run;
      int end = x;
      // The cell at x always matches itself, so end moves on by at least one and the outer loop
      // cannot stall.
      while (end <= last && CanSim.console[y][end].fg == c.fg && CanSim.console[y][end].bg == c.bg &&
             CanSim.console[y][end].style == c.style) {
        uint8_t ch = CanSim.console[y][end].ch;
        run += QChar(ch ? ch : ' ');
        ++end;
      }
      QTextCharFormat format;
      format.setForeground(CanSimConsoleColour(CanSimConsoleColourIndex(c.fg)));
      format.setBackground(CanSimConsoleColour(CanSimConsoleColourIndex(c.bg)));
      format.setFontWeight((c.style & 0x1) ? QFont::Bold : QFont::Normal);
      format.setFontUnderline(c.style & 0x2);
      format.setFontItalic(c.style & 0x4);
      cursor.insertText(run, format);
      x = end;
    }
  }
  cursor.endEditBlock();
}
}  // namespace

// Indexes 0 to 15 pick a standard colour, 16 to 271 hold a colour as 3 bits red, 3 bits green and
// 2 bits blue, and others give black. Index 240 is 16 + 224: red 7, green 0, blue 0, thus (255, 0,
// 0).
QColor CanSimConsoleColour(int index) {
  static const QColor standard[16] = {
      QColor(0, 0, 0),       QColor(0, 0, 128),   QColor(0, 128, 0),   QColor(0, 128, 128),
      QColor(128, 0, 0),     QColor(128, 0, 128), QColor(128, 128, 0), QColor(192, 192, 192),
      QColor(128, 128, 128), QColor(0, 0, 255),   QColor(0, 255, 0),   QColor(0, 255, 255),
      QColor(255, 0, 0),     QColor(255, 0, 255), QColor(255, 255, 0), QColor(255, 255, 255)};
  if (index >= 0 && index < 16) return standard[index];
  int i = index - 16;
  if (i < 0 || i > 255) return QColor(0, 0, 0);
  int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
  return QColor(r * 255 / 7, g * 255 / 7, b * 255 / 3);
}

// Widens each channel to 8 bits and looks for an exact standard colour first: 0xF800 becomes (255,
// 0, 0), which is index 12.
int CanSimConsoleColourIndex(uint16_t rgb565) {
  int r = (rgb565 >> 11) & 31, g = (rgb565 >> 5) & 63, b = rgb565 & 31;
  int r8 = r * 255 / 31, g8 = g * 255 / 63, b8 = b * 255 / 31;
  for (int i = 0; i < 16; ++i) {
    QColor c = CanSimConsoleColour(i);
    if (c.red() == r8 && c.green() == g8 && c.blue() == b8) return i;
  }
  // Keeps the top bits of each channel. 0x8410 has 16, 32 and 16, which reduce to 4, 4 and 2,
  // giving 16 + 146 = 162.
  return 16 + ((r >> 2) << 5 | (g >> 3) << 2 | (b >> 3));
}

// ---------------------------------------------------------------------------------------------
// Info line.

void TCANSimulatorForm::ShowInfo(const QString& text, int state, QColor colour) {
  // The state decides what may happen to the text later: RecheckWatch refreshes only state 2, and
  // a click clears only state 3. Showing any other state therefore ends a running watch display.
  InfoState = state;
  Ed_InfoOrWideCellDuplicate->setText(text);
  QPalette pal = Ed_InfoOrWideCellDuplicate->palette();
  QColor bg = state == 3 ? kLightRed : state == 2 ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  // A valid colour also replaces the red of state 3, but a watch value keeps the button colour.
  if (colour.isValid() && state != 2) bg = colour;
  pal.setColor(QPalette::Base, bg);
  Ed_InfoOrWideCellDuplicate->setPalette(pal);
}

void TCANSimulatorForm::ShowWatchValue(const char* expression, const char* value) {
  // RecheckWatch passes the field itself, and snprintf must not copy a buffer onto itself.
  if (expression != WatchExpression) std::snprintf(WatchExpression, sizeof WatchExpression, "%s", expression);
  ShowInfo(Latin(expression) + " = " + Latin(value), 2);
}

void TCANSimulatorForm::RecheckWatch() {
  if (InfoState != 2 || !WatchExpression[0]) return;
  char value[256];
  if (EvalExpressionToText(WatchExpression, value, sizeof value) == 0) {
    ShowWatchValue(WatchExpression, value);
    return;
  }
  // The message is built before the expression is emptied. State 1 and the empty expression both
  // stop further attempts on later calls.
  ShowInfo("Can't eval " + Latin(WatchExpression), 1, palette().color(QPalette::Button));
  WatchExpression[0] = 0;
}

void TCANSimulatorForm::Ed_InfoOrWideCellDuplicateClick() {
  if (InfoState == 3) ShowInfo(QString(), 0);
}

// ---------------------------------------------------------------------------------------------
// Console.

void TCANSimulatorForm::RenderConsole(QTextEdit* edit) {
  if (!edit) return;
  // Rebuilding the document moves the scroll bars, so their positions are kept and put back while
  // painting is off, which avoids flicker.
  int h = edit->horizontalScrollBar()->value(), v = edit->verticalScrollBar()->value();
  edit->setUpdatesEnabled(false);
  FillConsoleDocument(edit->document());
  edit->horizontalScrollBar()->setValue(h);
  edit->verticalScrollBar()->setValue(v);
  edit->setUpdatesEnabled(true);
}

void TCANSimulatorForm::MI_ClearConsoleScreenClick() {
  CanSim_ConsoleReset();
  Ed_AutomationLog->clear();
  Ed_FullScreenConsole->clear();
}

void TCANSimulatorForm::MI_TextConsole_ToggleFullScreenClick() {
  // Taken before the switch, so it names the page being left. From any page other than the
  // full-screen console the command goes to that console, and the view being opened is rendered at
  // once.
  bool full = PageControl1->currentWidget() == TS_Console;
  PageControl1->setCurrentWidget(full ? TS_Automation : TS_Console);
  RenderConsole(full ? Ed_AutomationLog : Ed_FullScreenConsole);
}
