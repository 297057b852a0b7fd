// main_menus.cpp — View, Options and Tools menu items of the main window (see main_menus.h).
#include "shell/gui/main_menus.h"

#include "debug/gui/script_ed_frame.h"

#include "shell/gui/main_breakpoints.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QListWidget>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QCursor>
#include <QShortcut>

#include <cstring>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/project/project_services.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/gui/diag_dlg.h"
#include "design/project/settings_tab.h"
#include "shell/gui/settings_tab_view.h"
#include "shell/gui/terminal_options_forms.h"
#include <QTableWidget>
#include "terminal/host/sim_host.h"
#include "shell/companion_link.h"
#include "shell/gui/access_level.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/debugging_windows_install.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/main_utilities_qt.h"
#include "shell/gui/menu_bar_menu.h"
#include "shell/gui/program_entry.h"
#include "debug/gui/lcd_emu_form.h"
#include "design/pages/display_line_insert.h"
#include "shell/gui/sim_selection.h"
#include "design/pages/display_lines_grid.h"
#include "shell/main_utilities.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/remote_terminal.h"
#include "design/project/transfer_menu.h"
#include "shell/options_menu.h"
#include "shell/run_commands.h"
#include "shell/sim_inputs.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "shell/view_menu.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/terminal_constants.h"
#include "design/pages/bar_props.h"
#include "design/pages/day_night.h"
#include "design/pages/diagram_edit.h"
#include "terminal/display/page_state.h"

// Builds the View and Edit menus and extends Options, Tools and the icon menu, connecting each
// item to a small handler. Most handlers change a setting or call a service and leave the captions
// alone; the menus recompute texts, check marks and enabled states whenever they are about to
// open. MainMenus_Build must run once per window, after the Tools menu exists, and it fills the
// shared struct of actions that MainMenus_UpdateOptions later reads without null checks. It also
// installs the callbacks through which the emulator opens dialogs and pop-ups of this window. The
// shutdown items call through the pointer below, so it can be replaced at run time.
int (*MainMenus_ShutdownFn)(int reason) = SimulateSystemShutdown;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Keeps the items whose text, check mark or enabled state changes after building. The pointers do
// not own anything: the actions and menus belong to their Qt parents, so they are valid only as
// long as the window they were built for.
struct Menus {
  QMenu* options = nullptr;
  QAction* access = nullptr;
  QMenu* userProfile = nullptr;
  QAction* level[3] = {};
  QAction *cmdPortSim = nullptr, *cmdPortRx = nullptr, *cmdPortTx = nullptr;
  QAction *tabSize = nullptr, *tabMoves = nullptr, *tabInserts = nullptr;
  QAction *sourceFont = nullptr, *debuggerFont = nullptr, *lineHeight = nullptr;
  QAction *dayNight = nullptr, *rvzServer = nullptr, *rvzClient = nullptr;
  QAction* memoryCard = nullptr;
  QMenu* analog = nullptr;
  QAction* analogItem[SIM_ANALOG_INPUTS] = {};
  QMenu* daq = nullptr;
  QAction* daqRate = nullptr;
  QAction* daqItem[8] = {};
  QAction *logger = nullptr, *resetCan = nullptr, *autosar = nullptr;
};
// One set for the whole process, which means that the most recently built window is the one being
// updated.
Menus m;

// Adds an item without connecting it; the object name is what lets other code find it. Both
// strings are copied into Qt strings, so callers may pass a temporary's c_str().
QAction* Item(QMenu* menu, const char* name, const char* caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  return a;
}

// An index above 3 is treated as 3, so 5 would edit input 3. The inputs are simulated anew after
// Cancel as well, which then just works with the unchanged expression.
void EditAnalogInput(int n) {
  if (n > 3) n = 3;
  SimInputDialogTexts t = AnalogInputDialogTexts(n);
  char buffer[256];
  std::string& expr = ToolSettings.SimAnalogInput[n];
  // Only OK takes the text: Cancel leaves the buffer as it was.
  if (EditStringDialog(t.caption.c_str(), t.label1.c_str(), t.label2.c_str(), expr.c_str(), 0, buffer, 255, 660) == IDOK)
    expr = buffer;
  SimulateAnalogInputs();
}

// Shows the channel's present source as text and stores the edited text again through
// SetDaqChannelSource. The buffer holds 80 characters and a terminator and is read only after OK.
void EditDaqChannel(int channel) {
  SimInputDialogTexts t = DaqSourceDialogTexts(channel);
  std::string current = DaqSourceText(DaqChannelSourceCode(channel));
  char buffer[81];
  // A text that names no source is refused in the open dialog: the channel keeps its source.
  auto check = [current](const std::string& text) { return DaqSourceRefusal(text, current); };
  if (EditStringDialog(t.caption.c_str(), t.label1.c_str(), t.label2.c_str(), current.c_str(), 0, buffer, 80, 662,
                       check) != IDOK)
    return;
  SetDaqChannelSource(channel, buffer);
}

// The prompt names 1..2000 Hz and 0 for automatic; the dialog takes nothing else.
void EditDaqRate() {
  SimInputDialogTexts t = DaqRateDialogTexts();
  // Works on a copy: the dialog writes its number into the local variable, and the application's
  // setting changes only on OK.
  int value = APPL_GeneralSettings().DAQ_samples_per_second;
  if (Dialogs().EditNumberInRange(t.caption.c_str(), t.label1.c_str(), t.label2.c_str(), value, 0, 2000, 664) == IDOK)
    APPL_GeneralSettings().DAQ_samples_per_second = value;
}

// OK stores the number; the open dialog refuses one outside lo..hi, and outside what the settings
// file's key of the setting holds (a number it took was gone at the next start). True when it was
// stored.
bool EditNumberSetting(const char* caption, const char* label1, const char* label2, int32_t* setting, int help,
                       int lo = INT32_MIN, int hi = INT32_MAX) {
  // The key table can only be built together with these objects. They are throwaway values here,
  // since the search below is interested in the ranges of the tool settings alone.
  CanInterfaceSettings can;
  int32_t language = 0, testMode = 0;
  for (const ToolSettingsSection& section : ToolSettings_KeyTable(ToolSettings, can, language, testMode))
    for (const SettingsKey& key : section.keys)
      if (key.number == setting) {
        // The setting is recognised by its address, so the pointer must lead to the member of
        // ToolSettings itself, not to a copy. The narrower limit wins on each side: a caller's
        // 3..8 and a key's 0..5 would give 3..5. A caller that passes no limits gets the key's own
        // range.
        lo = std::max(lo, key.min);
        hi = std::min(hi, key.max);
      }
  int value = *setting;
  if (Dialogs().EditNumberInRange(TranslateString(caption), TranslateString(label1), TranslateString(label2),
                                  value, lo, hi, help) != IDOK)
    return false;
  *setting = value;
  return true;
}

// Cancel leaves both values untouched. The family name is cut to 80 bytes. A font whose size is
// given in pixels reports a point size of -1, and in that case the old size is kept.
void SelectFont(std::string* name, int32_t* size) {
  bool ok = false;
  QFont f = QFontDialog::getFont(&ok, QFont(Q(*name), *size), MainForm);
  if (!ok) return;
  *name = f.family().toStdString().substr(0, 80);
  *size = f.pointSize() > 0 ? f.pointSize() : *size;
}

// The script editor shows the fonts chosen here at once.
void ScriptFontsChanged() {
  // Without a window or editor there is nothing to refresh; the choice is already in ToolSettings.
  if (!MainForm || !MainForm->ScriptEdFrame1) return;
  ScriptEditorSettings& s = MainForm->ScriptEdFrame1->Settings();
  s.fontName = ToolSettings.ScriptEditorFontName;
  s.fontSize = ToolSettings.ScriptEditorFontSize;
  s.debuggerFontName = ToolSettings.ScriptDebuggerFontName;
  s.debuggerFontSize = ToolSettings.ScriptDebuggerFontSize;
  // The editor works on its own copy of the settings, so the four values have to be in place
  // before it is told to apply them.
  MainForm->ScriptEdFrame1->FontsChanged();
}

// On failure the Settings tab is brought up with the directories grid focused before the message
// appears, so the user stands at the table of paths once the box is closed.
void StartLogger() {
  std::string error, caption;
  if (StartLoggerUtility(static_cast<uint32_t>(MainForm->winId()), &error, &caption)) return;
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
  if (auto* grid = MainForm->TS_Settings->findChild<QWidget*>("SG_Directories")) grid->setFocus();
  ShowMsgBox(error.c_str(), caption.c_str(), MB_ICONEXCLAMATION);
}

void RunAutosarTest() {
  // The test reads the file the user picks (the menu item and the box speak of a file).
  QString file = QFileDialog::getOpenFileName(
      MainForm,
      QString::fromUtf8(EnglishOrGerman("Select File/Path to import AUTOSAR XML (*.arxml) from",
                                        "W\xC3\xA4hle Datei/Pfad zum Import von AUTOSAR XML (*.arxml)")),
      Q(ToolSettings.AUTOSAR_XML), QString::fromUtf8(TranslateString("AUTOSAR XML (*.arxml *.ARXML)")));
  std::string message;
  // Only a result of 0 comes with a message box. Other results are not announced here; the log is
  // drained right after, so that entries written by the test show up before the CAN database tab
  // is brought to the front.
  if (AutosarImportTest(file.toStdString(), &message) == 0)
    ShowMsgBox(message.c_str(), "AUTOSAR-Import-Test", MB_ICONINFORMATION, 2050);
  MainForm->DrainLogRing();
  MainForm->PC_Main->setCurrentWidget(MainForm->TS_CANdb);
}

// Lists the files matching the pattern in the shared list-box window. That window serves other
// lists too, so the width and the heading font changed here are put back after it closes.
void ListDirectory(const char* pattern) {
  if (!ListBoxF) return;
  // Passed by address: the listing reports the column at which the dates begin, and the heading
  // uses it. The 13 is the starting value.
  int nameColumn = 13;
  std::vector<std::string> lines = ListSimulatedDirectoryLines(pattern, &nameColumn);
  QListWidget* list = ListBoxF->ListBox1;
  list->clear();
  int widest = 0;
  for (const std::string& l : lines) {
    list->addItem(Q(l));
    // Measured with the list's own font, since the width needed depends on it and not on the
    // number of characters.
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(Q(l)));
  }
  // Takes the selection away, so the window opens without a highlighted file.
  list->setCurrentRow(-1);
  // The whole of every line shows, sizes included: the list is made as wide as its widest line.
  const int frame = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() + 8;
  list->setMinimumWidth(widest + frame);
  char caption[300];
  std::snprintf(caption, sizeof caption, TranslateString("Directory of '%s'"), pattern ? pattern : "");
  char heading[200];
  // "%-*s" pads the first heading to the column width: with 13, "Filename" gets five blanks and
  // the date heading starts in column 13, above the dates.
  std::snprintf(heading, sizeof heading, "%-*s%s", nameColumn, "Filename", "YYYY-MM-DD hh:mm:ss   Size");
  // The heading stands above its columns: in the list's fixed-pitch font.
  const QFont labelFont = ListBoxF->Label1->font();
  ListBoxF->Label1->setFont(list->font());
  ListBoxF->Execute(caption, heading, nullptr, 312, nullptr);
  list->setMinimumWidth(0);   // the list box serves other listings too
  ListBoxF->Label1->setFont(labelFont);
}

// Fills the list, shows it, and clears the table of references when the window returns IDYES, the
// answer that goes with its extra "Delete" button.
void ListExternalFiles() {
  if (!ListBoxF) return;
  ListExternalFileRefs(ListBoxF->ListBox1, ExternalFileRefTable());
  int r = ListBoxF->Execute(TranslateString("List of files obviously used in this application"),
                            "File   used on Page  in Line  YYYYMMDD (date)", TranslateString("Delete"), 311, nullptr);
  if (r == IDYES) ClearExternalFileRefs();
}
}  // namespace

// Stores the level, then shows or hides the tabs of the main window and of the current page to
// suit it. The level is stored even while there is no window, so it can be called before one
// exists.
void MainMenus_ApplySkillLevel(int level) {
  ToolSettings.UserSkills = level;
  TMainForm* f = MainForm;
  if (!f) return;
  auto apply = [level](QTabWidget* pc) {
    if (!pc) return;
    for (int i = 0; i < pc->count(); ++i) {
      // Tabs are judged by object name, not by caption, so translated captions do not affect the
      // choice.
      const bool shown = SkillLevelShowsTab(level, pc->widget(i)->objectName().toUtf8().constData());
      // A tab widget repaints as a whole at every call, also one that changes nothing.
      if (pc->isTabVisible(i) != shown) pc->setTabVisible(i, shown);
    }
  };
  apply(f->PC_Main);
  if (f->CurrentPageTabs) {
    QTabWidget* pc = f->CurrentPageTabs->PC_CurrentPage;
    apply(pc);
    // Comes after the visibility pass, so the level's preferred editor tab has already been made
    // visible when it is brought to the front. If there is no such tab, the current one stays.
    if (auto* tab = pc->findChild<QWidget*>(SkillLevelEditorTab(level))) pc->setCurrentWidget(tab);
  }
}

// Rewrites captions and check marks of the Options menu from the current settings. It uses the
// stored actions without testing them, so MainMenus_Build has to have run before.
void MainMenus_UpdateOptions() {
  OptionsCaptions c = BuildOptionsCaptions(AccessLevel);
  m.access->setText(Q(c.accessAuthorisation));
  m.userProfile->setTitle(Q(c.userProfile));
  for (int i = 0; i < 3; ++i) {
    m.level[i]->setText(Q(c.levelNames[i]));
    // setChecked does not emit "triggered", and the handlers listen to just that signal.
    // Refreshing the marks therefore doesn't apply a skill level or change a setting.
    m.level[i]->setChecked(i == c.checkedLevel);
  }
  m.cmdPortSim->setChecked(c.cmdPortSimulation);
  m.cmdPortRx->setText(Q(c.cmdPortRx));
  m.cmdPortTx->setText(Q(c.cmdPortTx));
  m.tabSize->setText(Q(c.tabSize));
  m.tabMoves->setChecked(c.tabMovesCursor);
  m.tabInserts->setChecked(c.tabInsertsSpaces);
  m.sourceFont->setText(Q(c.sourceFont));
  m.debuggerFont->setText(Q(c.debuggerFont));
  m.lineHeight->setText(Q(c.lineHeight));
  m.dayNight->setText(Q(c.dayNight));
  m.rvzServer->setChecked(c.rvzServer);
  m.rvzClient->setChecked(c.rvzClient);
  m.memoryCard->setText(Q(c.simInputs.memoryCard));
  m.analog->setTitle(Q(c.simInputs.analogMenu));
  for (int n = 0; n < SIM_ANALOG_INPUTS; ++n) m.analogItem[n]->setText(Q(c.simInputs.analogItem[n]));
  m.daq->setTitle(Q(c.simInputs.daqMenu));
  m.daqRate->setText(Q(c.simInputs.daqRateItem));
  for (int ch = 0; ch < 8; ++ch) m.daqItem[ch]->setText(Q(c.simInputs.daqItem[ch]));
}

// Call it once for each window: a second call for the same one would add the items again. Passing
// the window as context to the connections ends them when the window is destroyed, so the captured
// pointer is not used after that.
void MainMenus_Build(TMainForm* f) {
  // Drops the pointers of an earlier window, so none of them survives into the new set.
  m = Menus{};
  // BuildHelpMenus creates this menu under the same name if it runs first; its entries are then
  // kept and these are added around them.
  QMenu* options = f->menuBar()->findChild<QMenu*>("Options1");
  if (!options) {
    options = f->menuBar()->addMenu("&Options");
    options->setObjectName("Options1");
  }
  m.options = options;
  // The access authorisation leads the menu.
  QList<QAction*> existing = options->actions();
  m.access = new QAction("&Access Authorisation (%d)", options);
  m.access->setObjectName("Menu_AccessAuthorisation");
  options->insertAction(existing.isEmpty() ? nullptr : existing.first(), m.access);
  QObject::connect(m.access, &QAction::triggered, f, [] { AskForAccessAuthorisation("Vistrel"); });
  options->addSeparator();

  m.userProfile = options->addMenu("User profile");
  m.userProfile->setObjectName("MI_UserLevel");
  // Action groups are exclusive by default, so choosing one level unchecks the others. The group
  // is owned by the submenu and goes with it.
  auto* group = new QActionGroup(m.userProfile);
  // The order is the meaning: index 0, 1 or 2 is the number handed to MainMenus_ApplySkillLevel
  // and the one compared with the checked level. Both tables have to be changed together.
  static const char* const levelNames[3] = {"MI_UserLevel_Novice", "MI_UserLevel_Intermediate", "MI_UserLevel_Expert"};
  static const char* const levelCaptions[3] = {"Novice", "Intermediate", "Expert"};
  for (int i = 0; i < 3; ++i) {
    m.level[i] = Item(m.userProfile, levelNames[i], levelCaptions[i]);
    m.level[i]->setCheckable(true);
    group->addAction(m.level[i]);
    QObject::connect(m.level[i], &QAction::triggered, f, [i] { MainMenus_ApplySkillLevel(i); });
  }

  QMenu* editor = options->addMenu("Script Editor");
  editor->setObjectName("MI_ScriptEditor");
  // The caption is a placeholder; the text with the current value is set when the Options menu
  // opens. The same goes for the font and line-height items below.
  m.tabSize = Item(editor, "MI_ScriptEditor_TabSize", "Editor tab size");
  QObject::connect(m.tabSize, &QAction::triggered, f, [] {
    // The editor in this run takes the new width at once, as it would after a restart.
    if (EditNumberSetting("Editor tab size", "3..8 steps per tab", "", &ToolSettings.ScriptEditorTabWidth, 380, 3, 8) &&
        MainForm && MainForm->ScriptEdFrame1)
      MainForm->ScriptEdFrame1->Settings().tabWidth = ToolSettings.ScriptEditorTabWidth;
  });
  // This item and the next show the two values of one setting. They are not grouped: each click
  // writes its fixed value, and the marks are set right when the menu opens next, so clicking the
  // marked item changes nothing.
  m.tabMoves = Item(editor, "MI_ScriptEditor_TabInOverwriteMovesCursor", "tab in 'overwrite' mode just moves the cursor");
  m.tabMoves->setCheckable(true);
  QObject::connect(m.tabMoves, &QAction::triggered, f, [] { ToolSettings.ScriptEditorClassicTabKey = 1; });
  m.tabInserts = Item(editor, "MI_ScriptEditor_TabInOverwriteInsertsSpaces", "tab in 'overwrite' mode behaves as in 'insert' mode");
  m.tabInserts->setCheckable(true);
  QObject::connect(m.tabInserts, &QAction::triggered, f, [] { ToolSettings.ScriptEditorClassicTabKey = 0; });
  m.sourceFont = Item(editor, "MI_SelectFontForSource", "Select font for sourcecode");
  // The refresh also runs after Cancel in the font dialog; it then hands the editor the same fonts
  // once more.
  QObject::connect(m.sourceFont, &QAction::triggered, f, [] {
    SelectFont(&ToolSettings.ScriptEditorFontName, &ToolSettings.ScriptEditorFontSize);
    ScriptFontsChanged();
  });
  m.debuggerFont = Item(editor, "MI_SelectFontForDebugger", "Select font for debugger");
  QObject::connect(m.debuggerFont, &QAction::triggered, f, [] {
    SelectFont(&ToolSettings.ScriptDebuggerFontName, &ToolSettings.ScriptDebuggerFontSize);
    ScriptFontsChanged();
  });
  m.lineHeight = Item(editor, "MI_EditorLineHeight_Pixels", "Editor line height");
  QObject::connect(m.lineHeight, &QAction::triggered, f, [] {
    EditNumberSetting("Kludge for the SCRIPT EDITOR SIDEBAR", "Enter the height of a line in the editor in PIXELS.",
                      "This was only necessary under Linux/WINE.", &ToolSettings.ScriptEditorLineHeightInPixels, 383);
  });

  QAction* lcdSettings = Item(options, "Menu_LcdSettings", "Device Selection / LCD properties");
  QObject::connect(lcdSettings, &QAction::triggered, f, [] { Menu_LcdSettingsClick(); });
  QAction* directories = Item(options, "Menu_Directories", "&Directories...");
  // Takes the user to the table itself instead of opening a dialog. The grid is searched by name
  // at each click, so the tab can rebuild it freely, and if it is not found the tab alone is
  // shown.
  QObject::connect(directories, &QAction::triggered, f, [f] {
    f->PC_Main->setCurrentWidget(f->TS_Settings);
    if (auto* grid = f->TS_Settings->findChild<QWidget*>("SG_Directories")) grid->setFocus();
  });
  // The dialogs that the Settings tab's rows open, reached from here as well.
  QObject::connect(Item(options, "GeneralKLVOptions1", "General &Terminal Options"), &QAction::triggered, f, [f] {
    f->PC_Main->setCurrentWidget(f->TS_Settings);
    // The hook may be unset, in which case the click does no more than show the Settings tab.
    if (SettingsTabHook.execGeneralOptions) SettingsTabHook.execGeneralOptions();
  });
  QObject::connect(Item(options, "MemoryDistribution1", "&Memory Distribution"), &QAction::triggered, f, [f] {
    f->PC_Main->setCurrentWidget(f->TS_Settings);
    if (SettingsTabHook.execMemoryDistribution) SettingsTabHook.execMemoryDistribution();
    ShowSettingsTab(1);
  });
  QObject::connect(Item(options, "Menu_SupportedGraphicFunctions", "Supported &graphic functions"), &QAction::triggered,
                   f, [] {
                     if (SettingsTabHook.editGraphicCapabilities) SettingsTabHook.editGraphicCapabilities();
                     // Requested even when no dialog was opened. The bit is added with OR, so
                     // update requests already waiting are kept.
                     UpdateRequestFlags |= UPD_CURRENT_PAGE;
                   });
  QObject::connect(Item(options, "MI_DisplaySetup", "Display &Setup (LCD brightness, dimming, power control)"),
                   &QAction::triggered, f, [] { ExecOptionalSetupDialog(); });
  QObject::connect(Item(options, "CANsettings1", "&CAN / LIN bus settings"), &QAction::triggered, f, [f] {
    // The view is looked up at the click, not while the menu is built, so it may be created later;
    // until then the item does nothing.
    if (f->SettingsTabView) f->SettingsTabView->CANsettings1Click();
  });
  QObject::connect(Item(options, "Menu_CANintfSel", "Select the PC's CAN &interface"), &QAction::triggered, f, [f] {
    if (f->SettingsTabView) f->SettingsTabView->Btn_CanInterfaceCfgClick();
  });
  m.cmdPortSim = Item(options, "MI_SimulateCmdPort", "Enable CAN command port");
  m.cmdPortSim->setCheckable(true);
  // The state comes from the handler's return value, not from the item's check mark. Should the
  // two differ, the mark is corrected when the menu is opened again.
  QObject::connect(m.cmdPortSim, &QAction::triggered, f, [] { CmdPortSimulation = MI_Xfer_EnableCmdPortClick(); });
  m.cmdPortRx = Item(options, "MI_CmdPortRxId", "CAN-ID RX (command port)");
  m.cmdPortTx = Item(options, "MI_CmdPortTxId", "CAN-ID TX (command port)");
  // The two identifiers are shown for information: clicking them has nothing to do.
  for (QAction* a : {m.cmdPortRx, m.cmdPortTx}) a->setEnabled(false);
  m.dayNight = Item(options, "MI_DayNight", "Toggle Day->Night (currently DAY)");
  QObject::connect(m.dayNight, &QAction::triggered, f, [] { MI_ToggleDayNightClick(); });
  {
    QMenu* edit = MenuBarMenu(f, "Edit1", "&Edit");
    // Undo and redo of the page shown: the graphic editor's own history while it is shown, else the
    // history of the Display Lines tab.
    auto graphicEditor = [f]() -> TPageEditorFrame* {
      TCurrentPageTabs* t = f->CurrentPageTabs;
      if (!t || f->PC_Main->currentWidget() != f->TS_Pages || t->PC_CurrentPage->currentWidget() != t->TS_PageEditor)
        return nullptr;
      return t->TPageEditorFrame1;
    };
    QAction* undo = Item(edit, "MI_EditUndo", "Undo");
    QAction* redo = Item(edit, "MI_EditRedo", "Redo");
    QObject::connect(undo, &QAction::triggered, f, [graphicEditor] {
      if (TPageEditorFrame* e = graphicEditor()) {
        // The permission is asked again at the click, although the menu greys the item out,
        // because it may have changed since the menu opened. Sync runs either way and brings the
        // editor's display in line with its model.
        if (e->Model().EditingAllowed()) e->Model().Undo();
        e->Sync();
      } else {
        PageUndo_Undo();
      }
    });
    QObject::connect(redo, &QAction::triggered, f, [graphicEditor] {
      if (TPageEditorFrame* e = graphicEditor()) {
        if (e->Model().EditingAllowed()) e->Model().Redo();
        e->Sync();
      } else {
        PageUndo_Redo();
      }
    });
    QObject::connect(edit, &QMenu::aboutToShow, f, [graphicEditor, undo, redo] {
      TPageEditorFrame* e = graphicEditor();
      // The enabled state follows the same choice as the click: with the graphic editor in front
      // its own counters decide, otherwise the page history. Using different tests in the two
      // places would offer an undo that does nothing.
      undo->setEnabled(e ? e->Model().EditingAllowed() && e->Model().UndoCount > 0 : PageUndo_CanUndo());
      redo->setEnabled(e ? e->Model().EditingAllowed() && e->Model().RedoCount > 0 : PageUndo_CanRedo());
    });
    edit->addSeparator();
    QObject::connect(Item(edit, "MI_SelectHarmonizedColours", "Select harmonized &colours"), &QAction::triggered, f,
                     [] { ShowPageColourDialog(); });
    QObject::connect(Item(edit, "MI_HarmonizeColours", "&Harmonize colours on this page"), &QAction::triggered, f,
                     [] { MI_HarmonizeColoursClick(); });
    QObject::connect(Item(edit, "MI_HarmonizeAllColours", "Harmonize colours on &ALL pages"), &QAction::triggered, f,
                     [] { MI_HarmonizeAllColoursClick(); });
  }
  // Skipped when there is no icon menu to extend.
  if (QMenu* icon = AddIconMenu(f)) {
    // "View": the Icons tab in front with its list focused.
    QAction* viewIcons = new QAction("View", icon);
    viewIcons->setObjectName("View1");
    // value(0) gives null for an empty list instead of failing, and inserting before null appends,
    // so "View" comes first in either case.
    icon->insertAction(icon->actions().value(0), viewIcons);
    QObject::connect(viewIcons, &QAction::triggered, f, [f] {
      auto* tab = f->PC_Main->findChild<TIconsTab*>("TS_Icons");
      if (!tab) return;
      f->PC_Main->setCurrentWidget(tab);
      tab->SG_IconList->setFocus();
    });
  }
  m.rvzServer = Item(options, "MI_RvzServer", "roziVOZ server");
  m.rvzServer->setCheckable(true);
  // Flips one bit and leaves the others alone: 0 becomes 2 and 2 becomes 0, while 3 becomes 1. The
  // client item does the same with its own options.
  QObject::connect(m.rvzServer, &QAction::triggered, f, [] { ToolSettings.roziVOZServerOptions ^= 2; });
  m.rvzClient = Item(options, "MI_RvzClient", "roziVOZ client");
  m.rvzClient->setCheckable(true);
  QObject::connect(m.rvzClient, &QAction::triggered, f, [] { ToolSettings.roziVOZClientOptions ^= 2; });
  options->addSeparator();

  m.memoryCard = Item(options, "MI_SimMemoryCard", "Simulated memory ca&rd: Inserted");
  QObject::connect(m.memoryCard, &QAction::triggered, f, [] { ToggleSimMemoryCard(); });
  m.analog = options->addMenu("Simulated a&nalog inputs: ");
  m.analog->setObjectName("MI_SimAnalogInputs");
  for (int n = 0; n < SIM_ANALOG_INPUTS; ++n) {
    m.analogItem[n] = Item(m.analog, ("MI_SimAnalogInput" + std::to_string(n)).c_str(), std::to_string(n).c_str());
    QObject::connect(m.analogItem[n], &QAction::triggered, f, [n] { EditAnalogInput(n); });
  }
  m.daq = options->addMenu("Data acquisition channels:");
  m.daq->setObjectName("MI_DAQChannels");
  m.daqRate = Item(m.daq, "MI_DAQSamplesPerSecond", "SR");
  QObject::connect(m.daqRate, &QAction::triggered, f, [] { EditDaqRate(); });
  for (int ch = 0; ch < 8; ++ch) {
    m.daqItem[ch] = Item(m.daq, ("MI_DAQChannel" + std::to_string(ch)).c_str(), std::to_string(ch).c_str());
    QObject::connect(m.daqItem[ch], &QAction::triggered, f, [ch] { EditDaqChannel(ch); });
  }
  // Captions that carry values are built when the menu opens; the number items and the command
  // port's identifiers are never translated.
  for (QAction* a : {m.cmdPortRx, m.cmdPortTx, m.daqRate}) SetComponentTag(a, TAG_NO_TRANSLATE);
  for (QAction* a : m.analogItem) SetComponentTag(a, TAG_NO_TRANSLATE);
  for (QAction* a : m.daqItem) SetComponentTag(a, TAG_NO_TRANSLATE);
  // The signal comes before the menu is drawn, so the user sees current values even when a setting
  // was changed elsewhere. This is why the handlers above do not refresh captions themselves.
  QObject::connect(options, &QMenu::aboutToShow, f, [] { MainMenus_UpdateOptions(); });

  // Tools: the CAN reset, the logger tool, the AUTOSAR test and the shut-down simulation.
  QMenu* tools = f->Tools1;
  tools->addSeparator();
  m.resetCan = Item(tools, "MI_ResetCAN", "Reset CAN-bus / CAN-driver");
  QObject::connect(m.resetCan, &QAction::triggered, f, [] { UCAN_ResetController(0); });
  m.logger = Item(tools, "MI_CallLoggerUtility", "CAN &Logger Configuration Utility");
  QObject::connect(m.logger, &QAction::triggered, f, [] { StartLogger(); });
  QObject::connect(Item(tools, "MI_CheckBuiltInFonts", "Check built-&in fonts"), &QAction::triggered, f, [] {
    EditBuiltInFonts();
    ShowSettingsTab(1);
  });
  m.autosar = Item(tools, "MI_Tools_AUTOSAR_Import", "AUTOSAR-Import-Test ( experimental ! )");
  QObject::connect(m.autosar, &QAction::triggered, f, [] { RunAutosarTest(); });
  QMenu* shutdown = tools->addMenu("Simulate 'System Shutdown' ...");
  shutdown->setObjectName("MI_SimulateShutdown");
  // Ties a menu item to the number handed to the shutdown function. The three numbers are separate
  // bits, and each item passes exactly one.
  struct Reason { const char* name; const char* caption; int reason; };
  static const Reason reasons[] = {{"MI_ShutdownPowerLoss", ".. due to loss of power", 0x10000},
                                   {"MI_ShutdownOperator", ".. because THE OPERATOR turned it off", 0x20000},
                                   {"MI_ShutdownTemperature", ".. due to illegal temperature", 0x40000}};
  for (const Reason& r : reasons) {
    QAction* a = Item(shutdown, r.name, r.caption);
    int reason = r.reason;
    // The function pointer is read at the click, so replacing MainMenus_ShutdownFn takes effect
    // for menus that are already built. The number is copied into the lambda.
    QObject::connect(a, &QAction::triggered, f, [reason] { MainMenus_ShutdownFn(reason); });
  }
  QObject::connect(tools, &QMenu::aboutToShow, f, [] {
    // Decided anew at each opening, so the item follows changes in the state it depends on.
    m.logger->setEnabled(ToolsMenuStateFor(0).loggerUtility);
  });

  // The emulator's clicks: the element dialogs and the insert menu of the current-page tabs.
  SimSelection_Reset();
  // Reset to an empty set first, so callbacks of an earlier window do not remain in members that
  // are not assigned below.
  SimSelectionHook = SimSelectionHooks{};
  // Kinds 2, 3 and 4 open the button, bar and diagram dialog; another kind is ignored. The line is
  // read when the call comes, so the emulator has to select it beforehand.
  SimSelectionHook.openElementDialog = [](int kind) {
    if (kind == 2) EditButtonLineInDialog(CurrentDisplayLine);
    else if (kind == 3) EditBarLineInDialog(CurrentDisplayLine);
    else if (kind == 4) EditDiagramLine(CurrentDisplayLine);
  };
  // Goes through the global MainForm and tests it, rather than capturing the window, because the
  // emulator can ask while there is no window.
  SimSelectionHook.graphicEditorShown = [] {
    TMainForm* mf = MainForm;
    return mf && mf->CurrentPageTabs && mf->PC_Main->currentWidget() == mf->TS_Pages &&
           mf->CurrentPageTabs->PC_CurrentPage->currentWidget() == mf->CurrentPageTabs->TS_PageEditor;
  };
  SimSelectionHook.popupInsertMenu = [](int x, int y) {
    if (!MainForm || !MainForm->CurrentPageTabs || !MainForm->CurrentPageTabs->Pop_InsertDisplayLine) return;
    // The emulator's coordinates are handed over before the menu appears, so they are known by the
    // time the user picks an item. The menu itself opens at the mouse pointer, which is in screen
    // coordinates.
    InsertMenuFromEmulator(x, y);
    MainForm->CurrentPageTabs->Pop_InsertDisplayLine->popup(QCursor::pos());
  };
  // A static member, so it holds for emulator windows in general. The options menu stays within
  // reach through the item added to the insert pop-up below and through the View menu.
  TLcdEmuForm::ImageRightClickOpensOptions = false;

  // The insert pop-up of the display lines: the emulator's other settings.
  if (f->CurrentPageTabs && f->CurrentPageTabs->Pop_InsertDisplayLine) {
    QAction* simSettings = Item(f->CurrentPageTabs->Pop_InsertDisplayLine, "PM_SimulatorSettings", "other &LCD simulator settings");
    QObject::connect(simSettings, &QAction::triggered, f, [] {
      if (LcdEmuForm && LcdEmuForm->PMenu_LcdSimulatorSettings) LcdEmuForm->PMenu_LcdSimulatorSettings->popup(QCursor::pos());
    });
  }

  // The window's own keys: F3 shows the emulator, F11 asks for an event single step.
  auto keyState = [f] {
    QWidget* tab = f->PC_Main->currentWidget();
    bool pageEditor = tab == f->TS_Pages && f->CurrentPageTabs &&
                      f->CurrentPageTabs->PC_CurrentPage->currentWidget() == f->CurrentPageTabs->TS_PageEditor;
    return MainKeyState{RemoteControlActive != 0 || TerminalModeFlag != 0, tab == f->TS_Script, pageEditor};
  };
  auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), f);
  f3->setObjectName("Key_F3");
  QObject::connect(f3, &QShortcut::activated, f, [f, keyState] {
    if (MainKey_ShowsEmulator(keyState())) f->Btn_ToSimulatorClick();
  });
  auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), f);
  f11->setObjectName("Key_F11");
  QObject::connect(f11, &QShortcut::activated, f, [keyState] { MainKey_RequestsEventStep(keyState()); });

  // View.
  QMenu* view = new QMenu("&View", f->menuBar());
  view->setObjectName("View2");
  QList<QAction*> bar = f->menuBar()->actions();
  // Puts View in second place, in front of whatever stood there. With fewer than two menus in the
  // bar there is nothing to insert before, and it goes to the end.
  f->menuBar()->insertMenu(bar.size() > 1 ? bar.at(1) : nullptr, view);
  QAction* lcd = Item(view, "LCDsimulator1", "&LCD simulator");
  QObject::connect(lcd, &QAction::triggered, f, [f] { f->Btn_ToSimulatorClick(); });
  // The emulator's options, also when its bottom panel with the Menu button is hidden.
  QAction* lcdOptions = Item(view, "MI_LcdSimulatorOptions", "LCD simulator &options ...");
  QObject::connect(lcdOptions, &QAction::triggered, f, [] {
    if (LcdEmuForm && LcdEmuForm->PMenu_LcdSimulatorSettings) LcdEmuForm->PMenu_LcdSimulatorSettings->popup(QCursor::pos());
  });
  QAction* watch = Item(view, "WatchWindow2", "&Watch Window");
  QObject::connect(watch, &QAction::triggered, f, [] { ShowWatchWindow(); });
  QAction* tsCmd = Item(view, "TestCommandWindow1", "&Test Command Window");
  QObject::connect(tsCmd, &QAction::triggered, f, [] { ShowTestCommandWindow(); });
  QAction* traceWindow = Item(view, "MI_View_TraceInSeparateWindow", "... show in a se&parate window");
  QObject::connect(traceWindow, &QAction::triggered, f, [] { MI_ShowTraceInSeparateWindowClick(); });
  QAction* showBreak = Item(view, "Menu_ShowEventBreakpt", "&Show EVENT breakpoint");
  QObject::connect(showBreak, &QAction::triggered, f, [] { MainForm_ShowEventBreakpoint(); });
  QAction* deleteBreak = Item(view, "Menu_DeleteBreakpoints", "Delete brea&kpoint(s)");
  QObject::connect(deleteBreak, &QAction::triggered, f, [] {
    // The breakpoint has to be gone before the grids are repainted, or they would draw its mark
    // once more.
    ClearEventBreakpoint();
    MainForm_RepaintEventGrids();
  });
  // The diagram channel memories: the submenu's title sums them up, each item shows one channel's
  // memory; and the display interpreter's global array.
  QMenu* diagrams = view->addMenu("Diagram channel memories");
  diagrams->setObjectName("MI_DiagramMemoryStatus");
  SetComponentTag(diagrams->menuAction(), TAG_NO_TRANSLATE);
  QAction* diagramItems[12];
  for (int n = 0; n < 12; ++n) {
    // The "&" makes the following character the access key. In "Ch[&10]" that is the 1, so
    // channels 1, 10 and 11 share a key and pressing it steps between them.
    diagramItems[n] = Item(diagrams, ("MI_Diagram_Ch" + std::to_string(n)).c_str(), ("Ch[&" + std::to_string(n) + "]").c_str());
    SetComponentTag(diagramItems[n], TAG_NO_TRANSLATE);
    QObject::connect(diagramItems[n], &QAction::triggered, f, [n] { ShowDiagramChannelMemory(n); });
  }
  QAction* globalArray = Item(view, "MI_ViewGlobalArray", "Global Array");
  SetComponentTag(globalArray, TAG_NO_TRANSLATE);
  QObject::connect(globalArray, &QAction::triggered, f, [] { MI_ViewGlobalArrayClick(); });
  QObject::connect(Item(view, "MI_ViewTargetMemoryUsage", "Tar&get Flash memory usage"), &QAction::triggered, f,
                   [] { ShowTargetMemoryUsage(); });
  QAction* findAll = Item(view, "MI_View_FindAllWindow", "'Find all' - results");
  // Shows the results window again without running a new search or changing its content; raise and
  // activateWindow bring it forward if it was already open behind another window.
  QObject::connect(findAll, &QAction::triggered, f, [] {
    // Only after a search: the list-box dialog then carries its caption.
    if (!ListBoxF || ListBoxF->LastCaption.isEmpty()) return;
    ListBoxF->show();
    ListBoxF->raise();
    ListBoxF->activateWindow();
  });
  QAction* errors = Item(view, "MI_ShowTraceOnMessageTab", "... show on the 'Errors && &Messages' tab");
  QObject::connect(errors, &QAction::triggered, f, [f] { f->PC_Main->setCurrentWidget(f->TS_Errors); });
  // Refreshes texts and enabled states each time the menu opens. The capture is by value on
  // purpose: it copies the local pointers, including the array of twelve, which would no longer
  // exist once this function has returned. Without a list-box window an empty caption is passed.
  QObject::connect(view, &QMenu::aboutToShow, f, [=] {
    ViewMenuCaptions c = BuildViewMenuCaptions(ListBoxF ? ListBoxF->LastCaption.toStdString() : std::string());
    showBreak->setEnabled(c.breakpointItems);
    deleteBreak->setEnabled(c.breakpointItems);
    findAll->setText(Q(c.findAll));
    findAll->setEnabled(c.findAllEnabled);
    for (int n = 0; n < 12; ++n) diagramItems[n]->setText(Q(c.diagramChannel[n]));
    diagrams->setTitle(Q(c.diagramMemory));
    globalArray->setText(Q(c.globalArray));
  });
  QAction* refs = Item(view, "MI_ExternalFileRefs", "&External file references");
  QObject::connect(refs, &QAction::triggered, f, [] { ListExternalFiles(); });
  view->addSeparator();
  // Pairs a menu item with the path pattern that ListDirectory gets. The pattern starts with the
  // name of the simulated medium and matches the files directly in it.
  struct Drive { const char* name; const char* caption; const char* pattern; };
  static const Drive drives[] = {{"MI_ViewRAMDISK", "&RAMDISK", "ramdisk/*.*"},
                                 {"MI_ViewMemoryCard", "Memory &Card", "memory_card/*.*"},
                                 {"MI_ViewDataFlash", "&Data Flash", "data_flash/*.*"},
                                 {"MI_ViewFontFlash", "&Font Flash", "font_flash/*.*"},
                                 {"MI_ViewAudioFlash", "&Audio Flash", "audio_flash/*.*"}};
  for (const Drive& d : drives) {
    QAction* a = Item(view, d.name, d.caption);
    // Only the pointer is captured. It leads to a string literal, which lasts as long as the
    // program, so the handler can use it at any later click.
    const char* pattern = d.pattern;
    QObject::connect(a, &QAction::triggered, f, [pattern] { ListDirectory(pattern); });
  }
}
