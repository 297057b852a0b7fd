// Switching the language in any order shows exactly what a fresh start in that language shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "button_window_walk.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/script_ed_frame.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "platform/clock.h"
#include "shell/gui/var_detail_panel.h"
#include "shell/gui/variables_tab.h"
#include "design/pages/page_design_state.h"
#include "design/project/file_menu.h"
#include "gui_test_support.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "design/pages/gui/string_grid.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/host/sim_host.h"
#include "debug/script_debugger.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

// Every text of every window the start made, by the control's name: captions, hints, list and
// combo items, and every cell and heading of the tables (the tabs' grids included).
std::map<QString, QString> Captions() {
  std::map<QString, QString> all;
  for (QWidget* form : QApplication::topLevelWidgets()) {
    if (form->objectName().isEmpty() || form->objectName() == "MsgBox") continue;
    const QString f = form->objectName() + ".";
    // The program's own readings (clock, counters) are no captions.
    // Unnamed controls and those of other windows (message boxes the form owns) are left out.
    auto reading = [form](const QObject* o) {
      const auto* w = qobject_cast<const QWidget*>(o);
      return o->objectName().isEmpty() || (w && w->window() != form) || (ComponentTag(o) & TAG_NO_TRANSLATE) != 0;
    };
    all[f + "title"] = form->windowTitle();
    for (QLabel* w : form->findChildren<QLabel*>())
      if (!reading(w)) all[f + w->objectName()] = w->text();
    for (QAbstractButton* w : form->findChildren<QAbstractButton*>())
      if (!reading(w)) all[f + w->objectName()] = w->text();
    // Controls that translate themselves from the English caption they keep (the graphic editor's
    // tool row), and the current page's title, which the program makes in the language of the moment.
    for (QAbstractButton* w : form->findChildren<QAbstractButton*>())
      if (w->property("caption").isValid()) all[f + w->objectName() + ".tool"] = w->text() + " | " + w->toolTip();
    if (auto* title = form->findChild<QLabel*>("Lab_CurrentPageTitle")) all[f + "Lab_CurrentPageTitle"] = title->text();
    for (QGroupBox* w : form->findChildren<QGroupBox*>()) all[f + w->objectName()] = w->title();
    for (QMenu* w : form->findChildren<QMenu*>()) all[f + w->objectName()] = w->title();
    for (QAction* w : form->findChildren<QAction*>())
      if (!w->objectName().isEmpty()) all[f + w->objectName()] = w->text();
    for (QTabWidget* w : form->findChildren<QTabWidget*>())
      for (int i = 0; i < w->count(); ++i) all[f + w->objectName() + QString::number(i)] = w->tabText(i);
    for (QWidget* w : form->findChildren<QWidget*>())
      if (!reading(w) && !w->toolTip().isEmpty()) all[f + w->objectName() + ".hint"] = w->toolTip();
    for (QComboBox* w : form->findChildren<QComboBox*>())
      if (!reading(w))
        for (int i = 0; i < w->count(); ++i) all[f + w->objectName() + ".item" + QString::number(i)] = w->itemText(i);
    // Tables and lists: the cells and the headings, also of grids the program fills.
    for (QAbstractItemView* w : form->findChildren<QAbstractItemView*>()) {
      if (w->objectName().isEmpty() || w->window() != form || !w->model()) continue;
      const QAbstractItemModel* m = w->model();
      const QString g = f + w->objectName() + ".";
      for (int c = 0; c < m->columnCount(); ++c)
        all[g + "head" + QString::number(c)] = m->headerData(c, Qt::Horizontal).toString();
      for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
          all[g + QString::number(r) + ":" + QString::number(c)] = m->index(r, c).data().toString();
    }
  }
  return all;
}

// The settings file's lines that name the help folder of this test (its installed languages).
std::string helpDirectories;

// A start of the tool on the demo in a language, through the start-up steps.
std::map<QString, QString> FreshStart(int language, bool keep = false) {
  TranslationState.languageCode = TranslationState.formsLanguage = 1;   // as a new process has it
  TranslationState.targetColumn = TranslationState.formsSourceColumn = 0;
  std::ofstream(ToolSettings_Path()) << "[ToolSettings]\nLanguage=" << language << "\n" << helpDirectories;
  MainForm_SetCommandLineArgument(QString::fromStdString(kDemo));
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();   // the start-up, and the file in the caption
  std::map<QString, QString> captions = Captions();
  if (!keep) {
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  return captions;
}

void Switch(int language) {
  // French greets with a message box of its own.
  if (language == 33) WhenModalShows([](QWidget* box) { ClickButton(box, "OK"); });
  EXPECT_TRUE(ChooseLanguageInBox(language)) << language;
}

void ExpectSame(const std::map<QString, QString>& shown, const std::map<QString, QString>& fresh, const char* when) {
  int differences = 0;
  for (const auto& [name, text] : fresh) {
    auto it = shown.find(name);
    const std::string now = it == shown.end() ? std::string("(no such text)") : it->second.toStdString();
    if (now == text.toStdString()) continue;
    // The first differences tell enough; the count says how far off the switch is.
    if (++differences <= 30)
      ADD_FAILURE() << "[" << name.toStdString() << "] " << when << " shown: " << now << " fresh: " << text.toStdString();
  }
  EXPECT_EQ(differences, 0) << when << ": texts that differ from a fresh start (of " << fresh.size() << ")";
}
}  // namespace

TEST(LanguageSwitch, AnySequenceShowsWhatAFreshStartShows) {
  std::string folder = UseTemporaryUserFolders("languages");
  helpDirectories = InstallHelpStartPages(folder);
  MsgBoxWindow_Install();
  std::map<int, std::map<QString, QString>> fresh;
  for (int language : {1, 49, 33, 34}) fresh[language] = FreshStart(language);
  EXPECT_TRUE(fresh[1]["MainForm.title"].endsWith(QString::fromStdString(" - " + kDemo)));

  FreshStart(1, true);
  // The box offers the languages whose help is installed, and no other (no Spanish).
  QStringList offered;
  for (int i = 0; i < MainForm->Combo_Language->count(); ++i) offered << MainForm->Combo_Language->itemText(i);
  EXPECT_EQ(offered, (QStringList{"01 English", "33 Fran\u00e7ais", "49 Deutsch"}));
  EXPECT_FALSE(ChooseLanguageInBox(34));
  struct Step {
    int language, shown;
    const char* when;
  } steps[] = {{49, 49, "EN>DE"},      {33, 33, "EN>DE>FR"}, {1, 1, "EN>DE>FR>EN"}, {49, 49, "EN>DE>FR>EN>DE"},
               {33, 33, "..>DE>FR"},   {49, 49, "..>FR>DE"}, {1, 1, "..>DE>EN"}};
  for (const Step& s : steps) {
    Switch(s.language);
    ExpectSame(Captions(), fresh[s.shown], s.when);
    EXPECT_TRUE(MainForm->Combo_Language->currentText().startsWith(QString::number(s.shown).rightJustified(2, '0')))
        << s.when << ": " << MainForm->Combo_Language->currentText().toStdString();
    EXPECT_EQ(LanguageCode, s.shown) << s.when;
  }
  // A settings file that names Spanish starts in English.
  EXPECT_EQ(fresh[34], fresh[1]);
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}

namespace {
// The letter after the '&' of a caption ("&&" is an ampersand), lower case; 0 without one.
QChar Mnemonic(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return QChar();
}

// The captions among these actions that share their mnemonic with an earlier one.
QStringList SharedMnemonics(const QList<QAction*>& actions) {
  std::map<QChar, QString> first;
  QStringList shared;
  for (QAction* a : actions) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const QChar m = Mnemonic(a->text());
    if (m.isNull()) continue;
    auto [it, isNew] = first.emplace(m, a->text());
    if (!isNew) shared << it->second + " / " + a->text();
  }
  return shared;
}

// The same for the items of a menu and of every menu below it, each opened as the user opens it
// (its captions are made then); each shared letter named with the menu's path.
void SharedMnemonicsInMenu(QMenu* menu, const QString& path, QStringList& shared) {
  emit menu->aboutToShow();
  for (const QString& s : SharedMnemonics(menu->actions())) shared << path + ": " + s;
  for (QAction* a : menu->actions())
    if (a->menu() && a->isVisible()) SharedMnemonicsInMenu(a->menu(), path + " > " + a->text(), shared);
}

// The menus a user opens in a window: those of its menu bar and its context menus (every menu that
// sits under no other menu), each once.
std::vector<std::pair<QString, QMenu*>> MenusOfWindows() {
  std::vector<std::pair<QString, QMenu*>> menus;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName().isEmpty() || qobject_cast<QMenu*>(top) != nullptr) continue;
    for (QMenu* m : top->findChildren<QMenu*>()) {
      bool under = false;
      for (QObject* p = m->parent(); p && !under; p = p->parent()) under = qobject_cast<QMenu*>(p) != nullptr;
      if (!under) menus.emplace_back(top->objectName(), m);
    }
  }
  return menus;
}

// The languages the tool offers in its language box, by their codes.
QList<int> OfferedLanguages() {
  QList<int> codes;
  for (int i = 0; i < MainForm->Combo_Language->count(); ++i) codes << MainForm->Combo_Language->itemText(i).left(2).toInt();
  return codes;
}
}  // namespace

// Alt and a letter reach each menu of the main window in every language the tool offers, and then a
// letter each item of that menu and of the menus below it, of the menu bar and of every context menu
// of the windows: no two of one menu share it.
TEST(LanguageSwitch, EveryMenuAndMenuItemHasALetterOfItsOwn) {
  std::string folder = UseTemporaryUserFolders("mnemonics");
  helpDirectories = InstallHelpStartPages(folder);
  MsgBoxWindow_Install();
  FreshStart(1, true);
  const QList<int> languages = OfferedLanguages();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  EXPECT_GE(languages.size(), 3);
  for (int language : languages) {
    FreshStart(language, true);
    EXPECT_EQ(SharedMnemonics(MainForm->menuBar()->actions()).join("; ").toStdString(), "") << "language " << language;
    QStringList shared;
    int menus = 0;
    for (QAction* a : MainForm->menuBar()->actions())
      if (a->menu() && a->isVisible()) ++menus;
    EXPECT_GE(menus, 5) << "language " << language;
    for (const auto& [form, m] : MenusOfWindows()) {
      const QString title = m->title().isEmpty() ? m->objectName() : m->title();
      SharedMnemonicsInMenu(m, form + ": " + title, shared);
    }
    EXPECT_EQ(shared.join("\n").toStdString(), "") << "language " << language << ": " << shared.size() << " shared letters";
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}

// The watch window and the test-command window go by one name each in every language: the View
// menu's item, the Tools menu's item and the window's own title.
TEST(LanguageSwitch, EachDebuggingWindowHasOneNameInEveryLanguage) {
  std::string folder = UseTemporaryUserFolders("window_names");
  MsgBoxWindow_Install();
  auto plain = [](QString text) { return text.remove('&').toLower(); };
  struct Window {
    const char* viewItem;
    const char* toolsItem;
    const char* form;
  } windows[] = {{"WatchWindow2", "MI_WatchWindow", "WatchForm"}, {"TestCommandWindow1", "MI_TestCommandWindow", "TsCmdForm"}};
  for (int language : {1, 49, 33}) {
    FreshStart(language, true);
    for (const Window& w : windows) {
      SCOPED_TRACE(std::to_string(language) + " " + w.form);
      QAction* view = MainForm->findChild<QAction*>(w.viewItem);
      QAction* tools = MainForm->findChild<QAction*>(w.toolsItem);
      QWidget* form = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == w.form) form = top;
      ASSERT_TRUE(view && tools && form);
      EXPECT_EQ(plain(view->text()).toStdString(), plain(tools->text()).toStdString());
      EXPECT_TRUE(plain(form->windowTitle()).contains(plain(view->text()))) << form->windowTitle().toStdString();
    }
    // The watch window's headings are in the language too.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* grid = top->objectName() == "WatchForm" ? top->findChild<QTableWidget*>("Grid") : nullptr) {
        const QString result = grid->horizontalHeaderItem(2)->text();
        EXPECT_EQ(result.toStdString(), language == 49 ? "Ergebnis (Wert)" : language == 33 ? "Résultat (valeur)" : "Result (Value)");
      }
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}

// The CANopen channel grids have their headings (and the object of each row) in every language.
TEST(LanguageSwitch, TheChannelGridsHaveHeadings) {
  std::string folder = UseTemporaryUserFolders("channel_headings");
  MsgBoxWindow_Install();
  for (int language : {1, 49, 33}) {
    FreshStart(language, true);
    for (const char* name : {"SG_SDOClients", "SG_SDOServers", "SG_PDOChannels"}) {
      auto* grid = MainForm->findChild<TStringGrid*>(name);
      ASSERT_NE(grid, nullptr) << name;
      for (int c = 0; c < grid->ColCount(); ++c)
        EXPECT_FALSE(grid->model()->headerData(c, Qt::Horizontal).toString().isEmpty()) << language << " " << name << " " << c;
    }
    auto* pdo = MainForm->findChild<TStringGrid*>("SG_PDOChannels");
    EXPECT_EQ(pdo->model()->headerData(3, Qt::Horizontal).toString().toStdString(),
              language == 49 ? "Übertragungsart" : language == 33 ? "Type de transmission" : "Transmission type");
    EXPECT_EQ(pdo->Cell(1, 3).toStdString(), "0x1800");   // the rows of the first transmit PDO
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}


namespace {
// The texts a window shows of its own: title, labels, buttons, group and tab captions, grid headings,
// and the fixed choices of its lists (not an editable field's, whose items are data).
QStringList ShownTexts(QWidget* window) {
  QStringList texts;
  auto shown = [window](QWidget* w) { return ReadableInWindow(w, window) && !CallerSetsTheText(w); };
  if (!(ComponentTag(window) & TAG_NO_TRANSLATE)) texts << window->windowTitle();
  for (QLabel* w : window->findChildren<QLabel*>())
    if (shown(w)) texts << w->text();
  for (QAbstractButton* w : window->findChildren<QAbstractButton*>())
    if (shown(w)) texts << w->text();
  for (QGroupBox* w : window->findChildren<QGroupBox*>())
    if (shown(w)) texts << w->title();
  for (QTabWidget* w : window->findChildren<QTabWidget*>())
    if (shown(w))
      for (int i = 0; i < w->count(); ++i) texts << w->tabText(i);
  for (QComboBox* w : window->findChildren<QComboBox*>())
    if (shown(w) && !w->isEditable())
      for (int i = 0; i < w->count(); ++i) texts << w->itemText(i);
  texts << ReadOnlyBoxTexts(window) << HeadingAndOptionTexts(window);
  // Its menus' items, with the texts the menus make when they open.
  for (QMenu* m : window->findChildren<QMenu*>())
    for (const auto& [place, text] : MenuTexts(m, m->objectName())) texts << text;
  return texts;
}

// The windows behind the controls of the main window's tabs and behind their own controls, walked in a
// language on a scratch copy of the demo: `visit` is given each window while it shows.
void WalkWindowsBehindTheTabs(int language, const std::string& copy, const std::function<void(const BehindControl&)>& visit) {
  FreshStart(language, true);
  MainForm->show();
  WaitForSettledLayout(MainForm);
  ASSERT_EQ(LoadProgramFile(copy, 1), 1);
  ToolSettings.RemoteIP = "127.0.0.1:9";   // nothing beyond this machine
  ToolSettings.Browser = "true";           // help pages open nowhere
  int shownTab = 0;
  ControlWalkOptions options;
  options.depth = 2;
  options.doubleClickFields = true;
  options.leaveOut = [](QWidget* c) { return c->objectName() == "Btn_TestWebServer"; };
  options.restore = [&] {
    TakeOverPendingEdits();
    if (ProgramModified || APPL_Modified()) {
      ProgramModified = 0;   // what a control changed is dropped, unasked
      APPL_Modified() = 0;
      EXPECT_EQ(LoadProgramFile(copy, 1), 1);
    }
    MainForm->PC_Main->setCurrentIndex(shownTab);
    QApplication::processEvents();
  };
  options.visit = visit;
  for (int i = 0; i < MainForm->PC_Main->count(); ++i) {
    if (!MainForm->PC_Main->isTabEnabled(i)) continue;
    shownTab = i;
    options.restore();
    WalkWindowsBehindControls(MainForm->PC_Main->widget(i), MainForm->PC_Main->tabText(i).remove('&'), options);
  }
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
}
}  // namespace

namespace {
// Reads whether a signal of an object has a receiver (QObject keeps it to itself and its kind).
struct SignalPeek : QObject {
  using QObject::receivers;
};
int Receivers(const QObject* o, const char* signal) { return (o->*(&SignalPeek::receivers))(signal); }

// The items of a menu and of the menus below it (each opened as the user opens it) that a user can
// click and that do nothing then: enabled, no submenu, and nobody hears them: neither the item itself
// (triggered, or toggled if it is checkable), nor its group, nor a menu above it or the menu bar.
void DeafItems(QMenu* menu, const QString& path, bool heardAbove, QStringList& deaf) {
  emit menu->aboutToShow();
  heardAbove = heardAbove || Receivers(menu, SIGNAL(triggered(QAction*))) > 0;
  const QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i) {
    QAction* a = actions[i];
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    const QString place = path + " > " + QString(a->text()).remove('&') + " (" + QString::number(i) + ")";
    if (a->menu()) {
      DeafItems(a->menu(), place, heardAbove, deaf);
      continue;
    }
    QActionGroup* group = a->actionGroup();
    // A menu that holds an item, and its group, hear its triggered themselves, only to tell their own
    // listeners (judged here too).
    int passOn = group ? 1 : 0;
    for (QObject* o : a->associatedObjects()) passOn += qobject_cast<QMenu*>(o) ? 1 : 0;
    const int own = Receivers(a, SIGNAL(triggered(bool))) - passOn;
    const bool heard = heardAbove || own > 0 || (a->isCheckable() && Receivers(a, SIGNAL(toggled(bool))) > 0) ||
                       (group && Receivers(group, SIGNAL(triggered(QAction*))) > 0);
    if (!heard) deaf << place;
  }
}

// The same for a menu of a window's menu bar or one of its context menus: a menu bar's own
// triggered hears the items of its menus.
void DeafItemsOfWindowMenu(QMenu* m, const QString& path, QStringList& deaf) {
  bool barHeard = false;
  for (QWidget* w = m->parentWidget(); w && !barHeard; w = w->parentWidget())
    for (QMenuBar* bar : w->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
      barHeard = barHeard || (bar->actions().contains(m->menuAction()) && Receivers(bar, SIGNAL(triggered(QAction*))) > 0);
  DeafItems(m, path, barHeard, deaf);
}
}  // namespace

// Every window that a button, a context-menu item or a double click (on a grid's cell or a line edit)
// inside the main window's tabs opens (and those behind their own controls), in German and in French: no text that the same window
// shows in English is still shown so, unless it reads the same in the language; and the items of the
// window's menus have letters of their own and each does something. Runs in a process of its own (ctest
// shell_gui_tests_languages_*): the application it loads stays for the rest of a process.
TEST(LanguageWalk, EveryWindowBehindAControlSpeaksTheUsersLanguage) {
  if (!getenv("VISTREL_WINDOW_WALK")) GTEST_SKIP() << "runs in a process of its own (ctest shell_gui_tests_languages_*)";
  std::string folder = UseTemporaryUserFolders("control_walk_languages");
  helpDirectories = InstallHelpStartPages(folder);
  MsgBoxWindow_Install();
  const std::string copy = folder + "/demo.rxb";
  std::filesystem::copy_file(kDemo, copy);
  // A window by its class and name: the same in every language.
  auto key = [](const BehindControl& b) { return QString(b.window->metaObject()->className()) + "/" + b.window->objectName(); };
  std::map<QString, std::set<QString>> english;
  WalkWindowsBehindTheTabs(1, copy, [&](const BehindControl& b) {
    for (const QString& t : ShownTexts(b.window)) english[key(b)].insert(t);
  });
  EXPECT_GT(english.size(), 10u);
  for (int language : {49, 33}) {
    SCOPED_TRACE(language);
    const int column = LanguageColumn(language);
    QStringList faults;
    std::set<QString> windows;
    WalkWindowsBehindTheTabs(language, copy, [&](const BehindControl& b) {
      windows.insert(key(b));
      const auto it = english.find(key(b)), end = english.end();
      for (const QString& t : ShownTexts(b.window)) {
        // The translation marks a text it has no form for with a leading '_'.
        const QString bare = t.startsWith('_') ? t.mid(1) : t;
        const bool shownInEnglish = it != end && (it->second.count(t) || it->second.count(bare));
        if ((shownInEnglish || t != bare) && HasWords(bare) && !SameInTheLanguage(bare, column))
          faults << b.path + ": \"" + bare + "\" is still English";
      }
      QStringList shared;
      QStringList deaf;
      for (QMenu* m : b.window->findChildren<QMenu*>()) {
        SharedMnemonicsInMenu(m, b.path + ": " + m->objectName(), shared);
        DeafItemsOfWindowMenu(m, b.path + ": " + m->objectName(), deaf);
      }
      faults << shared;
      for (const QString& d : deaf) faults << d + " does nothing";
    });
    // A window the walk in English did not meet (a walk can miss a window that opens late) is judged
    // by the translation's marks alone.
    int compared = 0;
    for (const QString& w : windows) compared += english.count(w) ? 1 : 0;
    EXPECT_GT(compared, 10);
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
  }
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}

namespace {
// The texts of every menu of the windows there are (menu bars and context menus, each menu below
// opened as the user opens it), keyed by window, menu and the items' places.
std::map<QString, QString> TextsOfAllMenus() {
  std::map<QString, QString> texts;
  std::map<QString, int> menusOfWindow;
  for (const auto& [form, m] : MenusOfWindows()) {
    const QString path = form + ": " + m->objectName() + "#" + QString::number(menusOfWindow[form]++);
    for (const auto& [key, text] : MenuTexts(m, path)) texts[key] = text;
  }
  return texts;
}
}  // namespace

// Every item a user can click in a menu of the windows (menu bars and context menus, each menu below
// opened as the user opens it) does something: something hears it.
TEST(MenuWalk, EveryEnabledMenuItemDoesSomething) {
  std::string folder = UseTemporaryUserFolders("menu_deaf_items");
  helpDirectories = InstallHelpStartPages(folder);
  MsgBoxWindow_Install();
  FreshStart(1, true);
  QStringList deaf;
  int menus = 0;
  for (const auto& [form, m] : MenusOfWindows()) {
    DeafItemsOfWindowMenu(m, form + ": " + m->objectName(), deaf);
    ++menus;
  }
  EXPECT_GT(menus, 20);
  EXPECT_TRUE(deaf.isEmpty()) << deaf.size() << " menu items do nothing:\n" << deaf.join("\n").toStdString();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  std::filesystem::remove_all(folder);
}

// Every item of every menu of the windows, in German and in French, with the texts the menus make
// when they show: none still shows the English text of its place unless it reads the same in the
// language (the recent files, the loaded file and the like are the same in every language).
TEST(LanguageSwitch, EveryMenuItemSpeaksTheUsersLanguage) {
  std::string folder = UseTemporaryUserFolders("menu_languages");
  helpDirectories = InstallHelpStartPages(folder);
  MsgBoxWindow_Install();
  FreshStart(1, true);
  const std::map<QString, QString> english = TextsOfAllMenus();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  EXPECT_GT(english.size(), 200u);
  for (int language : {49, 33}) {
    SCOPED_TRACE(language);
    const int column = LanguageColumn(language);
    FreshStart(language, true);
    QStringList faults;
    for (const auto& [key, text] : TextsOfAllMenus()) {
      const auto it = english.find(key);
      const QString bare = text.startsWith('_') ? text.mid(1) : text;
      const bool stillEnglish = it != english.end() && it->second == bare;
      static const QRegularExpression recentFile("^&\\d\\s+/");   // "&0  /path": a file, no words
      if ((stillEnglish || bare != text) && HasWords(QString(bare).remove('&')) && !recentFile.match(bare).hasMatch() &&
          !SameInTheLanguage(bare, column) && !SameInTheLanguage(QString(bare).remove('&'), column))
        faults << key + ": \"" + bare + "\"";
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " menu items in English:\n" << faults.join("\n").toStdString();
    MainForm_SetCommandLineArgument("");
    DestroyApplicationForms();
  }
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}

namespace {
// What a part of the main window shows the user, by the control's place in it (the same control in
// every language): labels (the status line's panels among them), buttons and tool buttons, the items
// of fixed lists, group and tab captions, and the lines of read-only text boxes. Unlike the walks of
// the windows' own texts above, it takes the controls whose texts their code sets at each use (which
// the form walk leaves alone): those are the places where the code must speak the language itself.
std::map<QString, QString> TextsShownIn(QWidget* part) {
  std::map<QString, QString> texts;
  auto shown = [part](QWidget* w) { return w->isVisibleTo(part); };
  auto place = [](const char* kind, int i, const QObject* o) {
    return QString(kind) + QString::number(i) + ":" + o->objectName();
  };
  const QList<QLabel*> labels = part->findChildren<QLabel*>();
  for (int i = 0; i < labels.size(); ++i)
    if (shown(labels[i])) texts[place("label", i, labels[i])] = labels[i]->text();
  const QList<QAbstractButton*> buttons = part->findChildren<QAbstractButton*>();
  for (int i = 0; i < buttons.size(); ++i)
    if (shown(buttons[i])) texts[place("button", i, buttons[i])] = buttons[i]->text();
  const QList<QGroupBox*> groups = part->findChildren<QGroupBox*>();
  for (int i = 0; i < groups.size(); ++i)
    if (shown(groups[i])) texts[place("group", i, groups[i])] = groups[i]->title();
  const QList<QTabWidget*> tabs = part->findChildren<QTabWidget*>();
  for (int i = 0; i < tabs.size(); ++i)
    if (shown(tabs[i]))
      for (int t = 0; t < tabs[i]->count(); ++t) texts[place("tab", i, tabs[i]) + "/" + QString::number(t)] = tabs[i]->tabText(t);
  const QList<QComboBox*> lists = part->findChildren<QComboBox*>();
  for (int i = 0; i < lists.size(); ++i)
    if (shown(lists[i]) && !lists[i]->isEditable())
      for (int t = 0; t < lists[i]->count(); ++t) texts[place("list", i, lists[i]) + "/" + QString::number(t)] = lists[i]->itemText(t);
  QStringList boxLines;
  for (QPlainTextEdit* w : part->findChildren<QPlainTextEdit*>())
    if (w->isReadOnly() && shown(w)) boxLines << w->toPlainText().split('\n');
  for (QTextEdit* w : part->findChildren<QTextEdit*>())
    if (w->isReadOnly() && shown(w)) boxLines << w->toPlainText().split('\n');
  for (int i = 0; i < boxLines.size(); ++i) texts["box line " + QString::number(i)] = boxLines[i];
  return texts;
}

// The texts of `now` that still read as the same place read in English (or carry the mark of a text
// the dictionary lacks), unless the dictionary says they read the same in the language.
QStringList StillEnglish(const std::map<QString, QString>& english, const std::map<QString, QString>& now, int language,
                         const QString& where) {
  QStringList faults;
  for (const auto& [place, text] : now) {
    const QString bare = text.startsWith('_') ? text.mid(1) : text;
    const auto it = english.find(place);
    const bool asInEnglish = it != english.end() && it->second == bare;
    if ((asInEnglish || bare != text) && HasWords(bare) && !SameInTheLanguage(bare, LanguageColumn(language)) &&
        !SameInTheLanguage(bare.trimmed(), LanguageColumn(language)))
      faults << where + " " + place + ": \"" + bare + "\"";
  }
  return faults;
}
}  // namespace

// The Script tab while the script stands at a runtime error and at a breakpoint (the debug-view list,
// the status line with the terminal's own words for the stop), and the Variables tab's panel for a
// variable of each kind of channel: after a switch to German and to French no text is still the
// English one, and a switch back shows the English again.
TEST(LanguageSwitch, TheDebuggerAtAStopAndTheVariablesPanelSpeakTheUsersLanguage) {
  std::string folder = UseTemporaryUserFolders("debugger_languages");
  helpDirectories = InstallHelpStartPages(folder);
  MsgBoxWindow_Install();
  Plat_UseVirtualClock(true);
  // The demo with a script that writes past its array after a few passes of its loop (line 11).
  std::string app;
  {
    std::ifstream in(kDemo, std::ios::binary);
    app.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t begin = app.find("\\___begin_script___\n"), end = app.find("\\___end_script___");
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
  app.replace(begin, end - begin,
              "\\___begin_script___\nvar\n  int a[4];\n  int i;\n  int n;\nendvar\ninit_done;\nwhile (1)\n"
              "  n := n + 1;\n  wait_ms(20);\n  if n > 5 then\n    i := 9;\n    a[i] := 2;\n  endif\nendwhile\n");
  const std::string file = folder + "/stops.rxb";
  std::ofstream(file, std::ios::binary) << app;
  FreshStart(1, true);
  ASSERT_EQ(LoadProgramFile(file, 1), 1);
  // A variable of each kind of channel the panel tells apart, after the demo's own (not connected).
  const struct {
    const char* name;
    int channel;
  } kinds[] = {{"BySdo", 0}, {"ByPdo", 10}, {"BySignal", VAR_CHANNEL_CAN_SIGNAL}, {"ByRoziVoz", 32}};
  for (int k = 0; k < 4; ++k) {
    EEP_VarDef& v = *VAR_GetDef(10 + k);
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, kinds[k].name);
    v.channel = uint8_t(kinds[k].channel);
    v.dataType = 4;
    v.scaleFactor = v.scaleDivisor = 1;
    v.daqChannel = -1;
  }
  RefreshVariablesTab();
  MainForm->resize(1024, 700);
  MainForm->show();
  TScriptEdFrame* frame = MainForm->ScriptEdFrame1;
  auto ticks = [](int n) {
    for (int i = 0; i < n; ++i) {
      Plat_AdvanceVirtualClock(50'000'000);
      MainForm->Timer1Timer();
    }
  };
  TStringGrid* grid = MainForm->VariablesTab->SG_VarDefs;
  // The views that show the terminal's own output as it is: its code, its trace and error records
  // and its text screen.
  const std::set<int> rawViews = {DV_DISASM, DV_TRACE_RUNNING, DV_TRACE_PAUSED, DV_ERRORS, DV_TEXT_PANEL};
  // The script's own words read the same in every language: the names of its symbols and types and
  // the keywords the symbol table marks routines and constants with.
  std::set<QString> scriptWords = {"func", "proc", "const"};
  auto learnScriptWords = [&] {
    int it = 0;
    for (ScriptSymbol* s = NextSymbol(&it); s; s = NextSymbol(&it)) scriptWords.insert(QString::fromUtf8(s->name));
    for (uint32_t type = 0; type < 256; ++type) {
      if (const char* name = ScriptTypeName(type); name && *name) scriptWords.insert(QString::fromUtf8(name));
      if (const char* name = ScriptTypeShortName(type); name && *name) scriptWords.insert(QString::fromUtf8(name));
    }
  };
  // What the two tabs show, a variable of the grid at a time (every row with a name).
  auto shownNow = [&] {
    std::map<QString, QString> texts;
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
    QApplication::processEvents();
    for (const auto& [place, text] : TextsShownIn(MainForm->TS_Script)) texts["Script tab " + place] = text;
    // Each view of the debug-view list as the user chooses it: what the pane shows, with the script's
    // own words (the names of its symbols and types) and the terminal's raw output left out.
    QComboBox* views = frame->DebugViewList();
    const int chosen = views->currentIndex();
    for (int view = 0; view < views->count(); ++view) {
      if (rawViews.count(view)) continue;
      views->setCurrentIndex(view);
      emit views->activated(view);
      ticks(1);
      QApplication::processEvents();
      if (!frame->DebugPane()->isVisibleTo(frame)) continue;   // (the list's "hide" item)
      const QStringList lines = frame->DebugPane()->toPlainText().split('\n');
      for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        static const QRegularExpression word("[A-Za-z_][A-Za-z0-9_]*");
        for (auto m = word.globalMatch(lines[n]); m.hasNext();) {
          const QString w = m.next().captured(0);
          if (scriptWords.count(w)) line.replace(QRegularExpression("\\b" + w + "\\b"), "%s");
        }
        const QString key = "debug view " + QString::number(view) + " line " + QString::number(n);
        // Word by word: a line with one word left in English is not one in the language, and a line
        // of words that read the same in the language (a stack cell) is.
        static const QRegularExpression letters("[^\\W\\d_]+");
        int k = 0;
        for (auto m = letters.globalMatch(line); m.hasNext(); ++k) texts[key + " word " + QString::number(k)] = m.next().captured(0);
      }
    }
    views->setCurrentIndex(chosen);
    emit views->activated(chosen);
    QApplication::processEvents();
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Variables);
    for (int row = 1; row < grid->RowCount(); ++row) {
      const QString name = grid->Cell(VG_NAME, row);
      if (name.isEmpty()) continue;
      grid->SelectCell(VG_NAME, row);
      QApplication::processEvents();
      // (the variable's own name, as the panel quotes it, is the same in every language)
      for (const auto& [place, text] : TextsShownIn(MainForm->VariablesTab->VarDetailPanel))
        texts["variable " + name + ": " + place] = QString(text).replace(name, "%s");
    }
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
    return texts;
  };
  struct Stop {
    const char* what;
    int breakpointLine;   // -1: the runtime error
    const char* status;   // what the status line says in English
  } stops[] = {{"at the runtime error", -1, "Script stopped: illegal array index or similar near line 11"},
               {"at a breakpoint", 8, "Script hit breakpoint in line 8 ."}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.what);
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Script);
    frame->Button("Btn_Stop")->trigger();   // the script from its start
    ticks(2);
    ClearScriptBreakpoints();
    if (stop.breakpointLine >= 0) SetScriptBreakpoint(stop.breakpointLine, 1);
    frame->Button("Btn_Run")->trigger();
    for (int i = 0; i < 200 && std::strcmp(ScriptRunStateText(), "S.Stopped") != 0; ++i) ticks(1);
    ticks(2);
    ASSERT_STREQ(ScriptRunStateText(), "S.Stopped");
    ASSERT_EQ(frame->StatusPanel(2)->text().toStdString(), stop.status);
    learnScriptWords();
    const std::map<QString, QString> english = shownNow();
    for (int language : {49, 33, 1}) {
      Switch(language);
      ticks(1);
      const std::map<QString, QString> now = shownNow();
      if (language == 1) {
        QStringList changed;
        for (const auto& [place, text] : now)
          if (!english.count(place) || english.at(place) != text) changed << place + ": \"" + text + "\"";
        for (const auto& [place, text] : english)
          if (!now.count(place)) changed << place + ": gone (\"" + text + "\")";
        EXPECT_TRUE(changed.isEmpty()) << "back in English:\n" << changed.join("\n").toStdString();
        continue;
      }
      const QStringList faults = StillEnglish(english, now, language, stop.what);
      EXPECT_TRUE(faults.isEmpty()) << "language " << language << ", " << faults.size() << " texts in English:\n"
                                    << faults.join("\n").toStdString();
    }
  }
  ClearScriptBreakpoints();
  MainForm->hide();
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  SetLanguage(1);
  std::filesystem::remove_all(folder);
}
