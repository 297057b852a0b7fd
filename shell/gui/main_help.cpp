// main_help.cpp — the main window's Help menu, its F1/F2 keys, the first-run reminder and the
// installation commands of the File and Tools menus.
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

#include "platform/key_store.h"
#include "shell/file_types.h"
#include "shell/first_run.h"
#include "shell/string_edit.h"
#include "shell/gui/access_level.h"
#include "shell/gui/common_dialogs.h"
#include "shell/gui/disclaim_form.h"
#include "shell/gui/main_form.h"
#include "link/file_transfer_client.h"
#include "link/gui/file_transfer_form.h"
#include "shell/tool_settings.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/page_editor_frame.h"
#include "debug/gui/script_ed_frame.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_start.h"

namespace {
// Topic numbers travel through this code as a "HelpContext" property on menu items, tabs and a few
// controls. F1 comes in by three ways: a shortcut of the main window, a key check on its menus,
// and an application-wide event filter for the other windows; outside the menus the topic is found
// by walking up the parents of the focused control. F2 looks up the word at the text cursor or
// under the mouse instead. BuildHelpMenus has to run first, because it creates the menus,
// shortcuts and filter and sets the topics the keys rely on. The click handlers below it then open
// dialogs and store what the user confirms.
bool firstRunCheckOnShow = true;
// True until FormActivate has run once. It lives outside the window class, so a new window does
// not set it again by itself; MainForm_ResetFirstActivation does.
bool firstActivation = true;

// The topic is stored twice on purpose: the lambda serves the click, the property serves F1 on the
// highlighted item, which MenuHelpKey reads. Change both together, or the click and the key open
// different pages.
QAction* HelpItem(QMenu* menu, const char* name, const char* caption, int topic) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  a->setProperty("HelpContext", topic);
  QObject::connect(a, &QAction::triggered, [topic] { OpenHelpTopic(topic); });
  return a;
}

// Walks from the object up through its parents and takes the first nonzero number, so a control's
// own topic wins over that of its tab. A missing property fails the conversion and a stored 0
// counts as none; a null object or a chain without a topic gives 0.
int HelpContextOf(QObject* o) {
  for (; o; o = o->parent()) {
    bool ok = false;
    int topic = o->property("HelpContext").toInt(&ok);
    if (ok && topic != 0) return topic;
  }
  return 0;
}

// The help topic of each tool window that has no topic on the control with the focus. The LCD
// emulator is not among them: its F1 is the simulated terminal's key (its menu has the help).
struct WindowTopic {
  // Compared with the window's object name, not its title, so renaming a form's object silently
  // takes its help topic away.
  const char* window;
  int topic;
};
constexpr WindowTopic kWindowTopics[] = {
    {"WatchForm", 700},         {"TsCmdForm", 800},     {"TraceDisplayForm", 388}, {"GraphMsgView", 2000},
    {"CANSimulatorForm", 331},  {"CanReplayForm", 330}, {"FileTransferForm", 313}, {"roziVOZForm", 3000},
    {"DHCP_Server", 94}};

// The name must match exactly. Both a null window and an unlisted one give 0, which callers take
// as "no tool window of the table".
int WindowTopicOf(const QWidget* window) {
  for (const WindowTopic& w : kWindowTopics)
    if (window && window->objectName() == w.window) return w.topic;
  return 0;
}

// F1 in the tool windows other than the main window (whose F1 is its own shortcut): the topic of
// the control with the focus, else of the window.
class ToolWindowHelpKey : public QObject {
public:
  using QObject::QObject;

protected:
  // Installed on the application object, so it sees the events of every widget and has to reject
  // quickly what is not F1. Returning true swallows the key, returning false lets it go on to its
  // normal receiver.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // An unhandled key press climbs from the focused widget to its parents, and the filter sees it
    // again at each step. Accepting it just at the focused widget keeps one press from opening the
    // help several times. With no focused widget, the first widget to receive the key is taken.
    if (!w || (QApplication::focusWidget() && w != QApplication::focusWidget())) return false;   // once per key
    QWidget* window = w->window();
    QWidget* modal = QApplication::activeModalWidget();
    // The main window is left to its own F1 shortcut. While a modal dialog is open, a window
    // behind it gets no help, so the key cannot act on something the user can't operate.
    if (window == MainForm || (modal && modal != window)) return false;
    const int windowTopic = WindowTopicOf(window);
    if (!windowTopic) {
      // A dialog: F1 does what its Help button does.
      for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->objectName().startsWith("Btn_Help") && b->isVisible() && b->isEnabled()) {
          // Clicking the button runs the handler the dialog connected to it, so a dialog needs no
          // entry in the table above. Hidden or disabled help buttons are passed over, and without
          // a usable one the key is not consumed.
          b->click();
          return true;
        }
      return false;
    }
    // The walk can go past the window to its owner, as it follows QObject parents. The window's
    // own number is therefore the fallback for when no object on the whole chain has a topic.
    const int topic = HelpContextOf(w);
    OpenHelpTopic(topic ? topic : windowTopic);
    return true;
  }
};
}  // namespace

void MainForm_SetFirstRunCheckOnShow(bool on) { firstRunCheckOnShow = on; }
bool FirstRunCheckOnShow() { return firstRunCheckOnShow; }
// Arms the first-run check again: the next FormActivate behaves like the first one.
void MainForm_ResetFirstActivation() { firstActivation = true; }

// Creates the Tools and Help menus and extends File and Options, then wires the help keys and
// marks the tabs with their topics. File1, Version, the tab pages and the settings controls must
// exist before the call. MainMenus_Build later appends to Tools1, so this method has to come
// before it.
void TMainForm::BuildHelpMenus() {
  // File: the registration of the application file extension, before "Version".
  MI_RegisterFilesAndExtensions = new QAction("Register files and &extensions", this);
  MI_RegisterFilesAndExtensions->setObjectName("MI_RegisterFilesAndExtensions");
  File1->insertAction(Version, MI_RegisterFilesAndExtensions);
  connect(MI_RegisterFilesAndExtensions, &QAction::triggered, this, &TMainForm::MI_RegisterFilesAndExtensionsClick);

  // The Options menu is shared with MainMenus_Build, which does the same search by object name.
  // Whichever runs first creates it and the other finds it, so the name has to stay the same in
  // both places.
  QMenu* options = menuBar()->findChild<QMenu*>("Options1");
  if (!options) {
    options = menuBar()->addMenu("&Options");
    options->setObjectName("Options1");
  }
  AddPageEditorOptionsMenu(options);

  Tools1 = menuBar()->addMenu("Too&ls");
  Tools1->setObjectName("Tools1");
  // The "%d" is a placeholder that is replaced each time the menu opens, so it is not seen by the
  // user.
  MI_AccessAuthorisation = Tools1->addAction("&Access Authorisation (%d)");
  MI_AccessAuthorisation->setObjectName("MI_AccessAuthorisation");
  MI_AccessAuthorisation->setProperty("HelpContext", 1800);
  connect(MI_AccessAuthorisation, &QAction::triggered, this, [] {
    AskForAccessAuthorisation(TranslateString("Access Authorisation"));
  });
  RemoveDisclaimer = Tools1->addAction("Remove \"disclaimer\" on &startup");
  RemoveDisclaimer->setObjectName("RemoveDisclaimer");
  RemoveDisclaimer->setProperty("HelpContext", 1800);
  connect(RemoveDisclaimer, &QAction::triggered, this, &TMainForm::RemoveDisclaimerClick);
  connect(Tools1, &QMenu::aboutToShow, this, [this] {
    // The caption carries the level; the dictionary translates the pattern, not the number.
    QString pattern = QString::fromUtf8(TranslateString("&Access Authorisation (%d)"));
    // With AccessLevel 8 the English caption becomes "&Access Authorisation (8)". Starting from
    // the pattern each time matters: the text already on the item has no "%d" left to replace.
    MI_AccessAuthorisation->setText(pattern.replace("%d", QString::number(AccessLevel)));
  });

  Info = menuBar()->addMenu("&Help");
  Info->setObjectName("Info");
  QAction* contents = Info->addAction("Help &Contents");
  contents->setObjectName("HelpContents1");
  contents->setProperty("HelpContext", 1);
  // Not made with HelpItem, since the click goes through ApplicationHelp rather than
  // OpenHelpTopic. The property is set by hand so that F1 on this item still works.
  connect(contents, &QAction::triggered, this, [this] { ApplicationHelp(3, 0, nullptr); });
  HelpItem(Info, "Help_KeywordIndex", "Keyword index (\"from A to Z\")", 3);
  HelpItem(Info, "F1Contextspecifichelp1", "F1 Conte&xt specific help", 10);
  HelpItem(Info, "F2Commandspecifichelp1", "F2 C&ommand specific help", 10);
  Info->addSeparator();
  QMenu* interpreter = Info->addMenu("&Display interpreter");
  interpreter->setObjectName("MI_HelpInterpreter");
  HelpItem(interpreter, "MI_HelpOnExpressions", "&Numeric expressions", 153);
  HelpItem(interpreter, "MI_HelpOnOperators", "&Operators", 154);
  HelpItem(interpreter, "InterpreterCommands1", "Interpreter &Commands", 151);
  HelpItem(interpreter, "InterpreterFunctions1", "Interpreter &Functions", 152);
  HelpItem(interpreter, "Backslashsequences1", "&Backslash sequences", 126);
  QMenu* elements = Info->addMenu("Display &elements");
  elements->setObjectName("MI_HelpDisplayElements");
  HelpItem(elements, "MI_Help_Buttons", "&Buttons", 170);
  HelpItem(elements, "MI_Help_Icons", "&Icons", 165);
  HelpItem(elements, "MI_Help_Diagrams", "&Diagrams", 180);
  HelpItem(elements, "Help_Tables", "&Tables", 185);
  HelpItem(elements, "Help_AnalogMeter", "&Analog meters", 188);
  HelpItem(elements, "Help_TextPanel", "Text &panels (for 'printing' via script)", 186);
  HelpItem(elements, "Help_Canvas", "&Graphic panels (for Canvas objects)", 187);
  QMenu* script = Info->addMenu("&Script language");
  script->setObjectName("MI_HelpScript");
  HelpItem(script, "MI_ScriptOverview", "Overview", 360);
  HelpItem(script, "MI_ScriptOperators", "Operators", 367);
  HelpItem(script, "MI_ScriptKeywords", "Script Keywords", 366);
  HelpItem(script, "MI_ScriptExamples", "Script Examples", 390);
  HelpItem(Info, "Help_CAN_Database_Import", "CAN d&atabase import", 2000);
  HelpItem(Info, "MI_HelpFeatureMatrix", "&Feature Matrix / firmware", 1200);
  HelpItem(Info, "Menu_HelpExamples", "Exam&ples", 1000);
  HelpItem(Info, "MI_Help_FirstSteps", "First S&teps", 1020);
  HelpItem(Info, "MI_Help_Manuals", "Printable &Manuals (PDF format)", 15);
  HelpItem(Info, "MI_Help_FAQ", "Frequently asked questions", 1010);
  Info->addSeparator();
  QAction* a = Info->addAction("Select Help File and &Language");
  a->setObjectName("SelectHelpFile1");
  connect(a, &QAction::triggered, this, [this] { PC_Main->setCurrentWidget(TS_Settings); });
  a = Info->addAction("Define HTML &browser command line");
  a->setObjectName("DefineHTMLBrowser");
  connect(a, &QAction::triggered, this, &TMainForm::DefineHTMLBrowserClick);
  a = Info->addAction("Show last comma&nd to open a HTML page (for debugging)");
  a->setObjectName("ShowLastBrowserCommand");
  connect(a, &QAction::triggered, this, &TMainForm::ShowLastBrowserCommandClick);
  Info->addSeparator();
  a = Info->addAction("Compatibility &info");
  a->setObjectName("MI_CompatInfo");
  connect(a, &QAction::triggered, this, &TMainForm::ShowCompatInfo);
  a = Info->addAction("Show S&ystem- and Debug Info");
  a->setObjectName("MI_SystemInfo");
  connect(a, &QAction::triggered, this, &TMainForm::ShowSystemInfo);
  a = Info->addAction("Disclaime&r");
  a->setObjectName("Menu_Help_Disclaimer");
  connect(a, &QAction::triggered, this, &TMainForm::Menu_Help_DisclaimerClick);
  a = Info->addAction("Check for &Updates");
  a->setObjectName("MI_CheckForUpdates");
  connect(a, &QAction::triggered, this, &TMainForm::MI_CheckForUpdatesClick);

  // A help page that no browser could show: the user gets its address.
  Help_SetFailureNotice([](const std::string& url) {
    std::string text = std::string(TranslateString("No web browser could be started to show the help page.")) + "\r\n" +
                       TranslateString("Open this address in a web browser, or set the browser command in the Help menu:") +
                       "\r\n" + url;
    ShowMsgBox(text.c_str(), ToolTitle(), MB_ICONINFORMATION, -1);
  });

  // F1 on a menu item opens the item's topic.
  for (QMenu* m : menuBar()->findChildren<QMenu*>()) m->installEventFilter(this);
  // Some of these menus were already covered by the loop above. Installing the same filter object
  // twice on one object is harmless in Qt: it moves to the front and is still called once per
  // event. Menus created after this point are not covered and would need the filter installed on
  // their own.
  for (QMenu* m : {File1, Tools1, Info, interpreter, elements, script}) m->installEventFilter(this);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  // The shortcut fires while its window is the active one, whichever control inside has the focus.
  // This is why the application-wide filter leaves the main window out.
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, [this] { HelpKey(Qt::Key_F1); });
  auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
  f2->setContext(Qt::WindowShortcut);
  connect(f2, &QShortcut::activated, this, [this] { HelpKey(Qt::Key_F2); });

  // The filter belongs to the application, not to this window. The static pointer keeps a second
  // main window in the same process from installing another one.
  static ToolWindowHelpKey* toolWindowHelp = nullptr;
  if (!toolWindowHelp) {
    toolWindowHelp = new ToolWindowHelpKey(qApp);
    qApp->installEventFilter(toolWindowHelp);
  }

  // Help topics of the tabs (F1 on a control inside them, or on the tab strip).
  TS_Pages->setProperty("HelpContext", 100);
  // These inner pages are looked up by name, and one that is not found is skipped. Their numbers
  // win over the 100 of the surrounding tab, because the parent walk meets them first: a field on
  // TS_DisplayLines gives 120, one elsewhere on TS_Pages gives 100.
  for (auto [name, topic] : {std::pair{"TS_PageHeader", 110}, std::pair{"TS_DisplayLines", 120},
                             std::pair{"TS_EventDefs", 130}, std::pair{"TS_DrawCommands", 160}})
    if (QWidget* sub = TS_Pages->findChild<QWidget*>(name)) sub->setProperty("HelpContext", topic);
  TS_AllPages->setProperty("HelpContext", 200);
  for (int i = 0; i < PC_Main->count(); ++i) {
    QWidget* page = PC_Main->widget(i);
    const QString name = page->objectName();
    if (name == "TS_GlobalEvents") page->setProperty("HelpContext", 136);
    else if (name == "TS_Icons") page->setProperty("HelpContext", 500);
    else if (name == "TS_TextArray") page->setProperty("HelpContext", 900);
  }
  TS_Variables->setProperty("HelpContext", 50);
  TS_CANdb->setProperty("HelpContext", 2000);
  TS_Script->setProperty("HelpContext", 360);
  TS_CANopenConfig->setProperty("HelpContext", 70);
  TS_CANopenChannels->setProperty("HelpContext", 40);
  TS_Settings->setProperty("HelpContext", 300);
  TS_Errors->setProperty("HelpContext", 400);
  // Two controls with a page of their own inside the Settings tab: F1 on the language box gives
  // 307, while a control without a number falls back to the tab's 300.
  Combo_Language->setProperty("HelpContext", 307);
  Btn_TestWebServer->setProperty("HelpContext", 305);
}

// Handles F1 while a menu is open and tells whether the key was used. With no highlighted item, or
// one without a topic, it returns false and the menu treats the key as usual.
bool TMainForm::MenuHelpKey(QObject* watched, QEvent* e) {
  auto* menu = qobject_cast<QMenu*>(watched);
  if (!menu || e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1) return false;
  QAction* a = menu->activeAction();
  int topic = a ? a->property("HelpContext").toInt() : 0;
  if (topic == 0) return false;
  // The menu goes first, so it does not stay open over the help page. The topic was read before
  // this, so nothing depends on the item afterwards.
  menu->close();
  OpenHelpTopic(topic);
  return true;
}

void TMainForm::RegisterHelpSystem() { RegisterHelp(this, ToolSettings.HelpFile.c_str(), HelpTopicTable(), LanguageCode); }

// Common entry of the F1 and F2 shortcuts. The old marks are removed before anything else, so they
// vanish even when the key then does nothing because terminal mode is on.
void TMainForm::HelpKey(int key) {
  // Fields an earlier F2 marked get their own colour back.
  for (QLineEdit* e : markedFields)
    if (e) e->setStyleSheet(QString());
  markedFields.clear();
  if (TerminalModeFlag) return;   // the Errors tab is the remote terminal: the keys are the terminal's
  if (key == Qt::Key_F1) {
    // A 0 means that an editor has already answered the key itself, so no page may be opened on
    // top of it.
    if (int topic = HelpTopicHere()) OpenHelpTopic(topic);
    return;
  }
  QWidget* focus = QApplication::focusWidget();
  // The class is compared exactly: a control derived from QLineEdit does not count. The ancestor
  // test keeps out fields in other windows, which this window must not recolour.
  if (focus && focus->metaObject() == &QLineEdit::staticMetaObject && isAncestorOf(focus)) {
    auto* edit = static_cast<QLineEdit*>(focus);
    edit->setStyleSheet("background-color: lime;");
    // Remembered so that the next F1 or F2 can take the colour away; until then the field stays
    // marked.
    markedFields.push_back(edit);
    KeywordHelpAt(edit->text(), edit->cursorPosition());
    return;
  }
  for (QTableWidget* grid : findChildren<QTableWidget*>()) {
    // Asks both ways, since a grid can hold the focus through a proxy, in which case hasFocus is
    // true although the focused widget is another. The first grid that matches settles the key,
    // with a lookup or with the message.
    if (!grid->hasFocus() && grid != focus) continue;
    int row = grid->currentRow(), col = grid->currentColumn();
    QPoint mouse = grid->viewport()->mapFromGlobal(QCursor::pos());
    QRect cell = grid->visualRect(grid->model()->index(row, col));
    // Row 0 and column 0 are left out, and the mouse has to be over the current cell, not just
    // somewhere in the grid. The item is checked as well, because a cell that was never filled has
    // none.
    if (row > 0 && col > 0 && cell.contains(mouse) && grid->item(row, col)) {
      QString text = grid->item(row, col)->text();
      QFont f = grid->font();
      // With this font and size a character counts as 7 pixels wide: a mouse 30 pixels right of
      // the cell's edge gives 30 / 7 = 4, the fifth character. For other fonts the width is not
      // known here, so the lookup starts at position 0. A mouse to the right of the text also
      // falls back to 0.
      int pos = f.family() == "Courier New" && f.pixelSize() == 12 ? (mouse.x() - cell.left()) / 7 : 0;
      if (pos > text.size()) pos = 0;
      KeywordHelpAt(text, pos);
    } else {
      ShowMsgBox(TranslateString("The command-specific help system (F2-Key) failed. \r\nPlace the mouse over an active grid "
                                 "cell and press F2 again."),
                 nullptr, MB_ICONINFORMATION, -1);
    }
    return;
  }
  ShowMsgBox(TranslateString("The command-specific help system (F2-Key) failed. \r\nPlace the cursor in an edit field "
                             "and press F2 again."),
             nullptr, MB_ICONINFORMATION, -1);
}

// Finds the topic for F1 from the most specific place to the most general: tool window, control,
// tab, main page. Returns 0 when the script editor or the graphic page editor has dealt with the
// key, so calling it can itself open help.
int TMainForm::HelpTopicHere() {
  QWidget* tab = PC_Main->currentWidget();
  QWidget* focus = QApplication::focusWidget();
  // A tool window made by a control of this window gets this window's F1 too: its own topic.
  if (focus && focus->window() != this)
    if (int topic = WindowTopicOf(focus->window())) {
      const int own = HelpContextOf(focus);
      return own ? own : topic;
    }
  // A focus outside this window, or none at all, counts as being on the current tab.
  if (!focus || !isAncestorOf(focus)) focus = tab;
  // On a tab strip: the page the strip shows.
  if (auto* bar = qobject_cast<QTabBar*>(focus))
    if (auto* pc = qobject_cast<QTabWidget*>(bar->parentWidget())) focus = pc->currentWidget();
  if (tab->isAncestorOf(focus) || focus == tab) {
    // The editors have help of their own: the script editor on the word under the mouse, the
    // graphic page editor on the element selected.
    if (tab == TS_Script && ScriptEdFrame1->HandleMainWindowKey(Qt::Key_F1)) return 0;
    if (tab == TS_Pages && CurrentPageTabs->PC_CurrentPage->currentWidget() == CurrentPageTabs->TS_PageEditor &&
        CurrentPageTabs->TPageEditorFrame1->isVisible()) {
      CurrentPageTabs->TPageEditorFrame1->HandleKey(112, 0);
      return 0;
    }
  }
  // The second lookup matters when the focus is beside the tabs, for example on a button with no
  // topic: the walk from there doesn't pass the current page, so the page is asked separately.
  if (int topic = HelpContextOf(focus)) return topic;
  if (int topic = HelpContextOf(tab)) return topic;
  return 4;   // the main window's page
}

// The lookup returns false when no help was found for the word, and only then does the user get a
// message.
void TMainForm::KeywordHelpAt(const QString& text, int position) {
  std::string keyword = HelpKeywordAt(text.toStdString(), position);
  if (ApplicationHelp(0x101, 0, keyword.c_str())) return;
  // The keyword is cut to 80 bytes so that the text around it stays visible: the English message
  // needs at most 80 + 21 bytes and the terminator. A longer translation is cut by snprintf
  // instead of running over the buffer.
  char message[200];
  std::snprintf(message, sizeof message, TranslateString("No help found on \"%s\" !"), keyword.substr(0, 80).c_str());
  ShowMsgBox(message, ToolTitle(), MB_ICONINFORMATION, -1);
}

// Stores the command line only on OK; an erased text is stored too and, as the prompt says, stands
// for automatic detection. Language code 49 selects the German texts, here and in the other
// handlers with a "de" flag.
void TMainForm::DefineHTMLBrowserClick() {
  bool de = LanguageCode == 49;
  std::string old = ToolSettings.Browser;
  std::string label1 = old.empty() ? (de ? "Alt: <Browser-Pfad nicht definiert>" : "Old: <browser path not defined yet>")
                                   : (de ? "Alt: " : "Old: ") + old;
  char result[512] = "";
  if (EditStringDialog(de ? "HTML-Browser-Kommandozeile definieren" : "Define command line for HTML browser",
                       label1.c_str(), de ? "(Löschen für automatische Erkennung)" : "(erase the definition for auto detect)",
                       old.c_str(), 0, result, 511, 2) == IDOK)
    ToolSettings.Browser = result;
}

// Uses the string dialog purely as a viewer, with text that can be selected. The result buffer is
// needed for the call, but its content and the return value are ignored.
void TMainForm::ShowLastBrowserCommandClick() {
  bool de = LanguageCode == 49;
  char result[1024] = "";
  EditStringDialog(de ? "Letztes Browser-Kommando" : "Last browser command",
                   de ? "zum Öffnen einer HTML-Hilfe-Seite" : "to open an HTML help-page", HelpBrowserStatus.c_str(),
                   LastBrowserCommand.c_str(), STREDIT_READ_ONLY, result, 1023, 2);
}

void TMainForm::FormActivate() {
  if (!firstActivation) return;
  // Cleared before the check, not after it: closing the message box activates the window again,
  // and with the flag still set the check would run a second time.
  firstActivation = false;
  std::string path = ToolSettings_Path();
  // The user's own setting can stand in for the write test, so an unwritable settings path does
  // not have to be reported at this point.
  bool mayWrite = FirstRun_SettingsWritable(path) || ToolSettings.DontCareAboutAdminPrivileges;
  if (FirstRun_Check(ToolSettings_File(), path, mayWrite)) ShowCompatInfo();
}

void TMainForm::ShowCompatInfo() {
  std::string text = CompatInfoText(LanguageCode, ToolSettings.OurWebSite);
  ShowMsgBox(text.c_str(), CompatInfoCaption(ToolTitle()).c_str(), MB_ICONEXCLAMATION, -1);
}

void TMainForm::ShowSystemInfo() {
  // One buffer serves each formatted line in turn; what exceeds its 300 bytes is cut, which can
  // also cost a very long path its line break.
  char line[300];
  std::string text = "Configuration file:\r\n";
  std::snprintf(line, sizeof line, "   %s\r\n", ToolSettings_Path());
  text += line;
  text += "\r\nAvailable Desktop Area (pixel coordinates):\r\n";
  std::snprintf(line, sizeof line, "   Horizontal  \t:  %d ... %d\r\n", DesktopArea.left, DesktopArea.right);
  text += line;
  std::snprintf(line, sizeof line, "   Vertical    \t:  %d ... %d\r\n", DesktopArea.top, DesktopArea.bottom);
  text += line;
  text += "\r\nDebugging Stopwatches:\r\n";
  for (int i = 0; i < DEBUG_STOPWATCHES; ++i) {
    const DebugStopwatch* sw = DebugStopwatch_Get(i);
    // A stopwatch without a name is taken as not in use and leaves no line.
    if (!sw || !sw->name[0]) continue;
    std::snprintf(line, sizeof line, "   %.16s  \t:  %ld usec\r\n", sw->name, static_cast<long>(sw->resultUs));
    text += line;
  }
  // Appended directly instead of through the line buffer, so a long command is shown whole.
  if (!LastBrowserCommand.empty()) text += "\r\n\r\nLast Help Browser Command:\r\n  " + LastBrowserCommand;
  std::string caption = std::string(ToolTitle()) + " - System Info";
  ShowMsgBox(text.c_str(), caption.c_str(), MB_ICONEXCLAMATION, -1);
}

void TMainForm::Menu_Help_DisclaimerClick() {
  TDisclaimForm form(this);
  form.SetLanguage(LanguageCode);
  // Any result other than IDYES, which includes simply closing the dialog, counts as a refusal and
  // ends the program.
  if (form.exec() == IDYES) return;
  ExitRequest = 1;
  Plat_KeyWrite(DISCLAIMER_KEY, "", "0");
  close();
}

// Asks for a higher level below 9, then decides on whatever level is in force afterwards. Level 8
// or more stores the build date; a lower one stores "0", the same value a refused disclaimer
// writes.
void TMainForm::RemoveDisclaimerClick() {
  if (AccessLevel < 9) AskForAccessAuthorisation(TranslateString("Remove 'disclaimer' screen on startup"));
  Plat_KeyWrite(DISCLAIMER_KEY, "", AccessLevel >= 8 ? VISTREL_BUILD_DATE : "0");
}

// The executable's path is stored before the question, so it is updated even when the user answers
// No. The file type is touched only after Yes, and No is the default button, so a hasty Enter
// changes nothing. A failed registration goes to the log without a message box.
void TMainForm::MI_RegisterFilesAndExtensionsClick() {
  std::string exe = ExecutablePath().substr(0, 511);
  Plat_KeyWrite(EXECUTABLE_KEY, "", exe);
  bool de = LanguageCode == 49;
  const char* text =
      de ? "Möchten Sie die Dateinamenserweiterung \".rxb\" mit diesem Programm verknüpfen ?\r\n"
           "(RXB steht für \"RX-Terminal, Basis\": solche Dateien enthalten Anwendungen für Terminals ohne CANopen.)"
         : "Do you want to associate the file extension \".rxb\" with this program ?\r\n"
           "(RXB stands for \"RX terminal, basic\": such files hold applications for terminals without CANopen.)";
  const char* caption = de ? "Registrierung von Dateitypen für das CANdb-Vistrel-Werkzeug"
                           : "Registering file extensions for the CANdb Vistrel";
  if (ShowSystemMsgBox(text, caption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES) return;
  if (!RegisterFileType(".rxb", "RxbTerminal", "Application for CANdb-Vistrel", 0, exe.c_str()))
    LogMessage(LOG_WARNING, "The file type \".rxb\" could not be registered with the desktop.");
}

// The address is kept in LastUpdateAddress whether or not it can be opened. An empty address and a
// browser that does not start end the same way: the user is told where to look by hand.
void TMainForm::MI_CheckForUpdatesClick() {
  std::string address = UpdateCheckAddress(ToolSettings.UpdateCheckPage, VISTREL_BUILD_DATE);
  LastUpdateAddress = address;
  if (!address.empty() && OpenInWebBrowser(address.c_str(), nullptr)) return;
  std::string text = std::string(TranslateString("The tool could not open the web browser.")) + "\r\n" +
                     TranslateString("Please look for an update on") + " " + ToolSettings.OurWebSite + " .";
  ShowMsgBox(text.c_str(), ToolTitle(), MB_ICONINFORMATION, -1);
}
