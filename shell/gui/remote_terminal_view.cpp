/*
 * Shows a remote text terminal in the main window's errors tab while a remote session is active.
 * Entering resets the RemTerm screen and takes over the tab, leaving gives the tab back to the
 * log. In between, input changes the cells of RemTerm and RemoteView_Render redraws them, while
 * keys go out through RemoteView_Key. RemoteControlActive gates entering, leaving, input and keys.
 */
#include "shell/gui/remote_terminal_view.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "link/remote_link.h"
#include "link/transfer_host.h"
#include "platform/clock.h"
#include "shell/gui/main_errors_tab.h"
#include "shell/gui/main_form.h"
#include "shell/remote_terminal.h"
#include "shell/translation.h"

namespace {
// Palette entries are 0xRRGGBB: 0xFF8000 gives 255, 128, 0. The mask keeps the index within 0 to
// 15.
QColor Colour(int index) {
  uint32_t rgb = RemTermPalette[index & 15];
  return QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}
int64_t NowMs() { return Plat_NowNs() / 1'000'000; }
}  // namespace

// Rebuilds the whole document from the cells and returns 1, or returns 0 when nothing changed. The
// edit is tested first, so a call without one does not use up the pending changes.
int RemoteView_Render(QTextEdit* edit) {
  if (!edit || !RemTerm_TakeChanges()) return 0;
  QTextDocument* doc = edit->document();
  doc->clear();
  QTextCursor cursor(doc);
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  for (int y = 0; y < RemTerm.rows; ++y) {
    // A cleared document already has one block. Breaking only between rows keeps row y in block y,
    // which the caret placement below relies on.
    if (y) cursor.insertBlock();
    QString run;
    // No 4-bit colour equals -1, so the first cell of each row always sets the colours; the flush
    // it causes finds an empty run and inserts nothing.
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
      // The low byte is the character, bits 8 to 11 the text colour, bits 16 to 19 the background:
      // 0x00010641 is 'A' in colour 6 on colour 1.
      int text = int(cell >> 8 & 15), back = int(cell >> 16 & 15);
      if (text != runText || back != runBack) {
        flush();
        runText = text;
        runBack = back;
      }
      uint8_t c = uint8_t(cell & 0xFF);
      run += QChar(c < 32 ? ' ' : c);   // cells hold bytes: backslash and braces stay literal
    }
    // The row's last run has no colour change after it and would be lost without this.
    flush();
  }
  QTextCursor caret(doc->findBlockByNumber(RemTerm.cursorY));
  // Each cell adds exactly one character, so the cursor's column is also the number of steps to
  // the right.
  caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, RemTerm.cursorX);
  edit->setTextCursor(caret);
  return 1;
}

void RemoteView_Enter(TMainForm* form) {
  if (RemoteControlActive || !form) return;
  RemoteControlActive = 1;
  RemoteDisplayPaused = 0;
  static const char* const titles[] = {"Text Terminal", "VT52 Terminal", "VT100 Terminal", "ASCII Terminal", "ANSI Terminal"};
  // A kind outside 1 to 4 falls back to 0, so 7 is titled "Text Terminal".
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
  // Back to colour 7 on 0, so that text after the notice does not inherit its colours.
  RemTerm_SetBackColor(0);
  RemTerm_SetTextColor(7);
  ErrorsTab_ShowRemoteControl(form, true);
  form->PC_Main->setCurrentWidget(form->TS_Errors);
  RemoteView_Render(form->RichEd_ErrorsAndMessages);
  form->RichEd_ErrorsAndMessages->setFocus();
}

void RemoteView_Leave(TMainForm* form) {
  if (!RemoteControlActive || !form) return;
  RemTerm_SendEndSequence();
  RemoteControlActive = 0;
  // In a tab title "&&" shows as a single ampersand; one alone would mark a shortcut key.
  form->PC_Main->setTabText(form->PC_Main->indexOf(form->TS_Errors), TranslateString("Errors && Messages"));
  form->RichEd_ErrorsAndMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ErrorsTab_ShowRemoteControl(form, false);
  StopTransfer();
  // The list again, with the lines from before the session and those logged during it.
  form->ShowAllLogLines();
}

// While paused, RemTerm_ProcessInput is not called at all, so the screen's cells stand still too,
// not just their display.
void RemoteView_ProcessInput(TMainForm* form) {
  if (!RemoteControlActive || RemoteDisplayPaused || !form) return;
  if (RemTerm_ProcessInput(RemoteTerminalKind, NowMs())) RemoteView_Render(form->RichEd_ErrorsAndMessages);
}

// Returns 1 when the key was sent to the remote side and 0 when it was not used. The keyboard kind
// is a setting separate from the terminal kind used for input.
int RemoteView_Key(const QKeyEvent* key) {
  if (!RemoteControlActive || !key) return 0;
  int kind = RemoteKeyboardKind;
  switch (key->key()) {
    case Qt::Key_Left: RemTerm_SpecialKey(kind, RTK_LEFT); return 1;
    case Qt::Key_Up: RemTerm_SpecialKey(kind, RTK_UP); return 1;
    case Qt::Key_Right: RemTerm_SpecialKey(kind, RTK_RIGHT); return 1;
    case Qt::Key_Down: RemTerm_SpecialKey(kind, RTK_DOWN); return 1;
    case Qt::Key_F12: RemTerm_SpecialKey(kind, RTK_F12); return 1;
    case Qt::Key_Return:
    case Qt::Key_Enter: RemTerm_TypeChar(kind, 13); return 1;
    default: break;
  }
  if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F7) {
    // Relies on RTK_F1 and the codes after it being consecutive, as Qt's are: F3 becomes RTK_F1 +
    // 2.
    RemTerm_SpecialKey(kind, RTK_F1 + (key->key() - Qt::Key_F1));
    return 1;
  }
  // Ctrl with a letter is its control character (Ctrl-S 0x13), whatever text the platform gives.
  if ((key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
    RemTerm_TypeChar(kind, uint8_t(key->key() - Qt::Key_A + 1));
    return 1;
  }
  // A key without text, such as Shift alone, gives an empty array and so returns 0.
  QByteArray text = key->text().toLatin1();
  for (char c : text) RemTerm_TypeChar(kind, uint8_t(c));
  return text.isEmpty() ? 0 : 1;
}

// Builds the menu on the first call and later finds it by its object name; the form owns it.
QMenu* RemoteView_PopupMenu(TMainForm* form) {
  if (!form) return nullptr;
  if (auto* menu = form->findChild<QMenu*>("Pop_RemoteControlTerminal")) return menu;
  auto* menu = new QMenu(form);
  menu->setObjectName("Pop_RemoteControlTerminal");
  QTextEdit* edit = form->RichEd_ErrorsAndMessages;
  // The list is drawn again at the next change of the screen.
  menu->addAction(TranslateString("Clear Screen"), edit, [edit] { edit->clear(); })->setObjectName("MI_RemoteClearScreen");
  QAction* pause = menu->addAction(TranslateString("Pause"), [] { RemoteDisplayPaused = !RemoteDisplayPaused; });
  pause->setObjectName("MI_RemotePause");
  pause->setCheckable(true);
  menu->addAction(TranslateString("Copy to clipboard"), edit, [edit] {
        // Copying needs a selection, which is dropped again afterwards so the screen does not stay
        // highlighted.
        edit->selectAll();
        edit->copy();
        QTextCursor c = edit->textCursor();
        c.clearSelection();
        edit->setTextCursor(c);
      })->setObjectName("MI_RemoteCopy");
  // The mark is set from the flag at each opening, because RemoteView_Enter also clears the pause
  // without touching the menu.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [pause] { pause->setChecked(RemoteDisplayPaused != 0); });
  return menu;
}
