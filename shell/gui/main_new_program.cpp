// The File menu's "New" and the "Assistant" menu: thin forwarding to design/project/new_program.h,
// plus the window's side of those commands (its settings dialogs, tabs and status line).
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include "candb/gui/candb_tab_frame.h"
#include "debug/gui/script_ed_frame.h"
#include "design/pages/graph_caps.h"
#include "design/pages/gui/global_events_tab.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/project/new_program.h"
#include "shell/gui/debugging_windows_install.h"
#include "terminal/host/sim_host.h"
#include "shell/gui/main_form.h"
#include "shell/gui/nr_pag_form.h"
#include "shell/gui/target_select_form.h"
#include "shell/gui/terminal_options_forms.h"
#include "shell/msg_box.h"

#include <cstdio>
#include <string>

namespace {

// Has no fields of its own: each method looks at MainForm or NrPagForm when it is called, so the
// one static instance can exist before any window does. Dialog results are turned into IDOK or
// IDCANCEL here, so the command code needs no Qt types.
class MainFormNewProgramView : public NewProgramView {
public:
  int ShowLcdSettingsDialog(int startOption) override { return ShowDeviceSelectionDialog(startOption) ? IDOK : IDCANCEL; }
  int SelectTargetProfiles(std::string& hardware, std::string& software) override {
    // Each buffer holds 40 characters and the terminator; snprintf cuts a longer name. The
    // caller's strings are written back only after the dialog is accepted, so a cancel leaves both
    // as they were.
    char hw[41] = {}, sw[41] = {};
    std::snprintf(hw, sizeof hw, "%s", hardware.c_str());
    std::snprintf(sw, sizeof sw, "%s", software.c_str());
    if (!::SelectTargetProfiles(hw, sw)) return IDCANCEL;
    hardware = hw;
    software = sw;
    return IDOK;
  }
  // The leading :: picks the free function. Without it the method would call itself without end.
  int ExecGeneralOptionsDialog() override { return ::ExecGeneralOptionsDialog() ? IDOK : IDCANCEL; }
  int ExecMemoryDistributionDialog() override {
    // Created at the first use and kept in the global, so later calls show the same form again.
    // Settings are applied and the program marked as modified only on acceptance.
    if (!NrPagForm) NrPagForm = new TNrPagForm;
    if (NrPagForm->exec() != QDialog::Accepted) return IDCANCEL;
    NrPagForm->ApplyToSettings(true);
    MarkProgramModified();
    return IDOK;
  }
  int RunGlobalEventExpert() override {
    auto* tab = MainForm ? MainForm->findChild<TGlobalEventsTab*>() : nullptr;
    return tab && tab->GlobalEventExpert ? tab->GlobalEventExpert->Execute() : 0;
  }
  void ShowTab(const char* name) override {
    if (!MainForm) return;
    QWidget* page = nullptr;
    // Every name other than these two ends at the global events page, so a new tab name needs its
    // own branch. If no page is found, the current tab stays.
    if (std::string(name) == "All Pages") page = MainForm->TS_AllPages;
    else if (std::string(name) == "CANdb") page = MainForm->TS_CANdb;
    else page = MainForm->PC_Main->findChild<QWidget*>("TS_GlobalEvents");
    if (page) MainForm->PC_Main->setCurrentWidget(page);
  }
  void RefreshIconsTab() override { RefillIconsAndTextArrayTabs(MainForm); }
  void RefreshCanDbTab() override {
    if (MainForm && MainForm->CdbTab) MainForm->CdbTab->RefreshAll();
  }
  void ShowStatus(const char* text, int kind) override {
    if (!MainForm) return;
    // StatusShowsError reads this value back: after a call with kind 2 it answers true until
    // another kind is stored.
    MainForm->StatusMessageKind = kind;
    MainForm->ED_StatusMessage->setText(QString::fromUtf8(text));
  }
  void ReloadScriptEditor() override {
    if (MainForm && MainForm->ScriptEdFrame1) MainForm->ScriptEdFrame1->CopyEditorTextFromScriptBuffer(1);
  }
  bool StatusShowsError() override { return MainForm && MainForm->StatusMessageKind == 2; }
};
// Static because NewProgram_SetView is given its address; it has to outlive the menu commands.
MainFormNewProgramView newProgramView;

}  // namespace

// "&New" at the top of the File menu, and the Assistant menu behind it.
void BuildNewProgramMenus(TMainForm* form, QMenu* file, QAction* before) {
  NewProgram_SetView(&newProgramView);
  QAction* newItem = new QAction("&New", file);
  newItem->setObjectName("New1");
  file->insertAction(before, newItem);
  QObject::connect(newItem, &QAction::triggered, form, [] { New1Click(); });
  QMenu* assistant = new QMenu("&Assistant", form);
  assistant->setObjectName("Assistant1");   // the checks and the event catalog follow (assistant_menu.cpp)
  QList<QAction*> menus = form->menuBar()->actions();
  // Taken before the insertion, so index 1 is the menu that now follows the first one: File,
  // Options, Tools becomes File, Assistant, Options, Tools. With a single menu the null pointer
  // makes insertMenu append at the end.
  QAction* afterFile = menus.size() > 1 ? menus[1] : nullptr;
  form->menuBar()->insertMenu(afterFile, assistant);
  QAction* simple = assistant->addAction("&New Program, simple");
  simple->setObjectName("NewSimpleProgram");
  QObject::connect(simple, &QAction::triggered, form, [] { NewSimpleProgramClick(); });
  QAction* universal = assistant->addAction("New Program, &universal");
  universal->setObjectName("NewUniversalProgram");
  QObject::connect(universal, &QAction::triggered, form, [] { NewUniversalProgramClick(); });
  assistant->addSeparator();
}
