// debugging_windows.h — the watch window, the test-command window, the separate errors and trace
// window, the trace history's options menu and the device selection dialog: thin Qt windows over
// watch_model, test_cmd_memo, trace_lines, trace_options and device_selection.
#pragma once
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "debug/device_selection.h"
#include "debug/test_cmd_memo.h"
#include "debug/trace_lines.h"
#include "debug/trace_options.h"

class IniFile;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTableWidgetItem;

// The grid tells whether a cell editor is open.
class TWatchGrid : public QTableWidget {
  Q_OBJECT
public:
  using QTableWidget::QTableWidget;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

protected:
  // The row under an open cell editor is not evaluated, so the refresh never disturbs typing.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};

// Opens a help topic (installed by the main window; nothing happens without it).
extern int (*DebugWindowsOpenHelp)(int topic);
// The number-edit dialog of the trace options (installed by the main window).
extern TraceEditNumberFn TraceOptionsEditNumber;

// Translates a text of the tool's own (installed by the main window; the text itself without it).
extern const char* (*DebugWindowsTranslate)(const char* text);

class TWatchForm : public QMainWindow {
  Q_OBJECT
public:
  // settings: the ini file the rows and the window's place are read from and written to (may be null).
  explicit TWatchForm(IniFile* settings, QWidget* parent = nullptr);
  ~TWatchForm() override;
  TWatchGrid* Grid;
  QMenu* PM_WatchGrid;
  QAction* MI_ShowArray;
  QAction* MI_Help;
  QAction* MI_Fast;
  QAction* MI_Slow;
  // Copies the model's texts into the grid (after every refresh).
  void ShowResults();
  // The grid's headings in the language of the moment (the language switch calls it).
  Q_INVOKABLE void AfterTranslation();
  static int AddWatch(const char* expr, const char* form);
  void SaveSettings();

public slots:
  void GridSetEditText(int row, int column);
  void PM_WatchGridPopup();
  void MI_ShowArrayClick();

protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

private:
  IniFile* settings;
  int filling = 0;
  int headersShown = 0;
};
extern TWatchForm* WatchForm;

class TTsCmdForm : public QMainWindow {
  Q_OBJECT
public:
  // execute: the tool's test-command interpreter (ExecuteTestCommand).
  TTsCmdForm(IniFile* settings, int (*execute)(const char*), QWidget* parent = nullptr);
  QPlainTextEdit* Memo_Command;
  QPlainTextEdit* Memo_Messages;
  QAction* Execute1;
  TsCmdSession session;
  // Returns the line number that ran, -1 when none.
  int Execute1Click();
  bool LoadFrom(const std::string& path, std::string* error = nullptr);   // error names the file and why
  bool SaveTo(const std::string& path);
  void SaveSettings();
  // Replaced in tests: asks for a file name; empty = cancelled.
  std::string (*askFileName)(QWidget* parent, bool save, const std::string& current) = nullptr;

public slots:
  void LoadCommandFile1Click();
  void SaveCommandFile1Click();

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  IniFile* settings;
  int (*execute)(const char*);
};

class TTraceHistoryMenu;

class TTraceDisplayForm : public QWidget {
  Q_OBJECT
public:
  explicit TTraceDisplayForm(QWidget* parent = nullptr);
  ~TTraceDisplayForm() override;
  QPlainTextEdit* RichEd_ErrorsAndMessages;
  TraceLineStore store;
  // The trace history's options, opened by a right click into the text.
  TTraceHistoryMenu* PM_TraceHistory;
  void AppendLine(int origin, int type, const char* text);
  void FormShow();

protected:
  void showEvent(QShowEvent* e) override;
};
extern TTraceDisplayForm* TraceDisplayForm;
// Colours of the message types (installed by the main window; grey and black without it).
extern uint32_t (*TraceDisplayColorOf)(int type);
int  ShowTraceDisplayWindow(const char* fontName, int fontSize);
void CloseTraceDisplayWindow();

// The trace history's options menu. The number-edit dialog comes from the main window.
class TTraceHistoryMenu : public QMenu {
  Q_OBJECT
public:
  explicit TTraceHistoryMenu(QWidget* parent = nullptr);
  int32_t TraceClickCanId = -1;
  bool TracePaused = false;
  int language = 0;
  TraceEditNumberFn editNumber = nullptr;   // null: TraceOptionsEditNumber
  // The view the menu belongs to (each may stay null): its pause state (else TracePaused), its refill
  // after a clear, the text selected in it and the search of that text in the script.
  std::function<bool()> viewPaused;
  std::function<void(bool paused)> setViewPaused;
  std::function<void()> historyCleared;
  std::function<QString()> selectedText;
  std::function<void(const QString& text)> findInSource;
  QAction* MI_TraceShowCAN1;
  QAction* MI_TraceShowCAN2;
  QAction* MI_TraceShowCAN_UDP;
  QAction* MI_TraceShowUDP;
  QAction* MI_TraceShowTCP;
  QAction* MI_TracePaused;
  QAction* MI_TraceExcludeCanID;
  QMenu* MI_TraceExcludedIDs;
  QAction* MI_TraceExcludeID[10];
  QAction* MI_TraceExcludeNothing;
  QAction* MI_Trace_FindInSourcecode;
  QAction* MI_ClearTraceHistory2;
  void UpdateTracePopup();
};

class TLcdSimDialog : public QDialog {
  Q_OBJECT
public:
  explicit TLcdSimDialog(QWidget* parent = nullptr);
  int modeFlag = 1;
  QListWidget* LB_Predefined;
  QLineEdit* Ed_ScreenWidth;
  QLineEdit* Ed_ScreenHeight;
  QComboBox* CB_BitPerPixel;
  QCheckBox* Chk_SetTerminalInfoToDefaults;
  QLabel* Lab_Refusal;   // why OK did not take a size typed (hidden while there is none)
  LcdSimDialogState state;
  void FormActivate();

public slots:
  void LB_PredefinedClick();
  void Btn_OkClick();

protected:
  void showEvent(QShowEvent* e) override;
};
