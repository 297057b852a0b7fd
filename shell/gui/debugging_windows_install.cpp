/*
 * Creates the debugging windows, joins them to the rest of the tool through function-pointer
 * hooks, and supplies the commands that open them. DebuggingWindows_Install sets the hooks and,
 * given a main window, the log's trace sink and the menu entries; DebuggingWindows_Destroy clears
 * the hooks and deletes the windows. The watch and test-command windows are made at install or by
 * their show command, the device selection dialog at its first use. A confirmed device selection
 * reaches the rest of the tool as bits in UpdateRequestFlags.
 */
#include "shell/gui/debugging_windows_install.h"

#include <algorithm>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "debug/debug_language.h"
#include "debug/gui/debugging_windows.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_header.h"
#include "design/project/project_services.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/main_form.h"
#include "shell/gui/variables_tab.h"
#include "shell/help_topics.h"
#include "shell/log_view.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/test_command.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "shell/view_menu.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"

namespace {
TTsCmdForm* TsCmdForm = nullptr;
TLcdSimDialog* LcdSimDialog = nullptr;

QAction* AddCommand(QMenu* menu, const char* text, const char* name, void (*handler)()) {
  QAction* a = menu->addAction(text);
  a->setObjectName(name);
  // The menu is the connection's context object, so the handler stays connected just as long as
  // the menu exists.
  QObject::connect(a, &QAction::triggered, menu, [handler] { handler(); });
  return a;
}
}  // namespace

void DebuggingWindows_Install(TMainForm* main) {
  // The new object is not assigned here, yet WatchForm is used right below: the constructor has to
  // set that global itself.
  if (!WatchForm) new TWatchForm(&ToolSettings_File());
  if (!TsCmdForm) TsCmdForm = new TTsCmdForm(&ToolSettings_File(), ExecuteTestCommand);
  // Places read from the settings stay on the desktop, as for every tool window.
  for (QWidget* w : {static_cast<QWidget*>(WatchForm), static_cast<QWidget*>(TsCmdForm)}) {
    int x = w->x(), y = w->y();
    ClampWindowToDesktop(x, y);
    if (x != w->x() || y != w->y()) w->move(x, y);
  }
  TraceDisplayColorOf = LogTypeToColor;
  DebugWindowsOpenHelp = OpenHelpTopic;
  DebugWindowsTranslate = [](const char* text) { return TranslateString(text); };
  DebugTranslate = TranslateFromAnyThread;
  DebugTranslateBuilt = TranslateBuiltText;
  // EditNumberDialog returns the initial value after Cancel, so only the modal result tells Cancel
  // from OK on an unchanged number. On Cancel *value stays untouched and 0 is returned.
  TraceOptionsEditNumber = [](const TraceEditRequest& r, int32_t* value) {
    int modal = 0;
    int entered = EditNumberDialog(r.caption.c_str(), r.label1.c_str(), r.label2.c_str(), r.initial, r.options, &modal,
                                   r.helpTopic);
    if (modal != IDOK) return 0;
    *value = entered;
    return 1;
  };
  LcdSimDialog_RefreshTerminalConstants = RefreshTerminalConstants;
  // The hooks above are set even without a main window; the sink and the menu entries need one.
  if (!main) return;
  main->LogView.SetTraceSink([](int source, int type, const std::string& text) {
    TraceDisplay_AppendLine(source, type, text.c_str());
  });
  // Until the main menu carries them, the commands sit in the Tools menu.
  QMenu* tools = main->Tools1;
  if (!tools) {
    tools = main->menuBar()->addMenu("Too&ls");
    tools->setObjectName("Tools1");
    main->Tools1 = tools;
  }
  tools->addSeparator();
  AddCommand(tools, "&Watch window", "MI_WatchWindow", ShowWatchWindow);
  AddCommand(tools, "&Test command window", "MI_TestCommandWindow", ShowTestCommandWindow);
  AddCommand(tools, "Errors, messages and trace in a separate window", "MI_ShowTraceInSeparateWindow",
             MI_ShowTraceInSeparateWindowClick);
  AddCommand(tools, "Device Selection / LCD properties", "MI_DeviceSelection", Menu_LcdSettingsClick);
}

void DebuggingWindows_Destroy() {
  CloseTraceDisplayWindow();
  TraceDisplayColorOf = nullptr;
  DebugWindowsOpenHelp = nullptr;
  DebugWindowsTranslate = nullptr;
  DebugTranslate = nullptr;
  DebugTranslateBuilt = nullptr;
  TraceOptionsEditNumber = nullptr;
  LcdSimDialog_RefreshTerminalConstants = nullptr;
  delete WatchForm;
  delete TsCmdForm;
  TsCmdForm = nullptr;
  delete LcdSimDialog;
  LcdSimDialog = nullptr;
}

void ShowWatchWindow() {
  if (!WatchForm) new TWatchForm(&ToolSettings_File());
  WatchForm->show();
  WatchForm->raise();
}

void ShowTestCommandWindow() {
  if (!TsCmdForm) TsCmdForm = new TTsCmdForm(&ToolSettings_File(), ExecuteTestCommand);
  TsCmdForm->show();
  TsCmdForm->raise();
}

int ShowDeviceSelectionDialog(int startOption) {
  if (!LcdSimDialog) LcdSimDialog = new TLcdSimDialog(MainForm);
  // The dialog is kept between calls, so the start option is set anew before each run.
  LcdSimDialog->modeFlag = startOption;
  if (LcdSimDialog->exec() != QDialog::Accepted) return 0;
  // An ARM model with constants below what its newer firmware supports: offer to adapt.
  LcdSettingsConfirmed(APPL_HardwareProfileName(), [](const char* text) {
    // With Yes, No and Cancel the second button is No, so Enter alone does not agree to adapting.
    return ShowMsgBox(text, TranslateString("Vistrel"), MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
  });
  // OR keeps requests that are already pending.
  UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
  ShowSettingsTab(1);
  return 1;
}

void Menu_LcdSettingsClick() {
  // Cancel ends the command here, before the page question and the redraw.
  if (!ShowDeviceSelectionDialog(1)) return;
  if (ToolSettings.EditorAlertOnDifferentScreenSize) AskAdaptPageToDisplaySize(CurrentPageNr);
  UpdateRequestFlags |= UPD_CURRENT_PAGE;
  // Without a main window or a TS_Icons child this step is skipped.
  if (auto* icons = MainForm ? MainForm->findChild<TIconsTab*>("TS_Icons") : nullptr) icons->RefreshIconsTab(0x77);
}

void MI_ShowTraceInSeparateWindowClick() {
  ShowTraceDisplayWindow(ToolSettings.MsgListFontName.c_str(), ToolSettings.MsgListFontSize);
}
