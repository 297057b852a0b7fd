#include "shell/gui/remote_terminal_view.h"

#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <chrono>
#include <thread>

#include "link/remote_link.h"
#include "link/transfer_host.h"
#include "platform/clock.h"
#include "shell/gui/main_form.h"
#include "shell/remote_terminal.h"
#include "shell/translation.h"

namespace {
QColor Colour(int index) {
  uint32_t rgb = RemTermPalette[index & 15];
  return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}
int64_t NowMs() { return Plat_NowNs() / 1'000'000; }
}  // namespace

int RemoteView_Render(QTextEdit* edit) {
  if (!edit || !RemTerm_TakeChanges()) return 0;
  QTextDocument* doc = edit->document();
  doc->clear();
  QTextCursor cursor(doc);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  for (int y = 0; y < RemTerm.rows; ++y) {
    if (y) cursor.insertBlock();
    QString run;
    int runText = -1, runBack = -1;
    auto flush = [&] {
      if (run.isEmpty()) return;
      QTextCharFormat f;
      f.setFont(font);
      f.setForeground(Colour(runText));
      f.setBackground(Colour(runBack));
      cursor.insertText(run, f);
      run.clear();
    };
    for (int x = 0; x < RemTerm.columns; ++x) {
      RemTermCell cell = RemTerm.cells[y][x];
      int text = int(cell >> 8 & 15), back = int(cell >> 16 & 15);
      if (text != runText || back != runBack) {
        flush();
        runText = text;
        runBack = back;
      }
      uint8_t c = uint8_t(cell & 0xFF);
      run += QChar(c < 32 ? ' ' : c);   // cells hold bytes: backslash and braces stay literal
    }
    flush();
  }
  QTextCursor caret(doc->findBlockByNumber(RemTerm.cursorY));
  caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, RemTerm.cursorX);
  edit->setTextCursor(caret);
  return 1;
}

void RemoteView_Enter(TMainForm* form) {
  if (RemoteControlActive || !form) return;
  RemoteControlActive = 1;
  RemoteDisplayPaused = 0;
  static const char* const titles[] = {"Text Terminal", "VT52 Terminal", "VT100 Terminal", "ASCII Terminal", "ANSI Terminal"};
  int kind = RemoteTerminalKind >= 1 && RemoteTerminalKind <= 4 ? RemoteTerminalKind : 0;
  form->PC_Main->setTabText(form->PC_Main->indexOf(form->TS_Errors), QString::fromUtf8(titles[kind]));
  form->RichEd_ErrorsAndMessages->clear();
  form->RichEd_ErrorsAndMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RemTerm_Reset();
  RemTerm_SetSize(80, 25);
  RemTerm_SetBackColor(0);
  RemTerm_SetTextColor(7);
  RemTerm_ClearScreen();
  RemTerm_SetBackColor(1);
  RemTerm_SetTextColor(6);
  RemTerm_PutString("Press F12 or CTRL-S to enter remote system menu.");
  RemTerm_SetBackColor(0);
  RemTerm_SetTextColor(7);
  form->PC_Main->setCurrentWidget(form->TS_Errors);
  RemoteView_Render(form->RichEd_ErrorsAndMessages);
  form->RichEd_ErrorsAndMessages->setFocus();
}

void RemoteView_Leave(TMainForm* form) {
  if (!RemoteControlActive || !form) return;
  for (int i = 0; i < 3; ++i) {
    RemoteTx_PutChar(0x1B);
    RemoteTx_PutChar(0xFE);
  }
  for (int i = 0; i < 5; ++i) {
    if (!TransferHost.threadAlive) ServeTransfer();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  RemoteControlActive = 0;
  form->PC_Main->setTabText(form->PC_Main->indexOf(form->TS_Errors), TranslateString("Errors && Messages"));
  form->RichEd_ErrorsAndMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  form->RichEd_ErrorsAndMessages->clear();
  StopTransfer();
}

void RemoteView_ProcessInput(TMainForm* form) {
  if (!RemoteControlActive || RemoteDisplayPaused || !form) return;
  if (RemTerm_ProcessInput(RemoteTerminalKind, NowMs())) RemoteView_Render(form->RichEd_ErrorsAndMessages);
}
