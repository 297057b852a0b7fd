// Every window the main window's menus open, found by walking the menus (not listed by hand): each
// opens beside the main window, clear of its menus, tool bar and tabs where the screen has room, and
// clear of the LCD emulator (which stays on top) where the screen has a place for that too.
// ctest runs these cases on their own, on screens of 1024 x 768 and 1600 x 1000: the dialogs that the
// tool makes on first use stay for the rest of a process, and other cases expect a tool without them.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFontDialog>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "button_window_walk.h"
#include "msg_box_judge.h"
#include "debug/gui/lcd_emu_form.h"
#include "gui_test_support.h"
#include "shell/gui/access_level.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "terminal/core/app_data.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/msg_box.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {
struct MenuItem {
  QString path;   // "&View > Memory &Card"
  QPointer<QAction> action;
};

void CollectItems(QMenu* menu, const QString& path, std::vector<MenuItem>& out) {
  emit menu->aboutToShow();   // menus that fill or name their items when opened
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    const QString here = path + " > " + a->text();
    if (a->menu()) CollectItems(a->menu(), here, out);
    else out.push_back({here, a});
  }
}

// Items that end the tool or only act on the simulated terminal (no window of their own).
bool LeftOut(const QAction* a) {
  static const std::set<QString> names = {"MI_Exit", "MI_ShutdownPowerLoss", "MI_ShutdownOperator",
                                          "MI_ShutdownTemperature"};
  return names.count(a->objectName()) > 0;
}

bool IsToolWindow(const QWidget* w) {
  switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
      return true;
    default:
      return false;
  }
}

using WindowCheck = std::function<void(const QString& item, QWidget* window)>;

// The menu item the walk is at, by its object name (the same in every language).
QString walkedItem;

// Triggers every enabled item of the main window's menus, as a click does. Each window that opens
// (a modal one while the item's code waits for it, any other once the item is done) is handed to
// `check` and closed again (modal ones with Cancel, as Escape does).
void WalkMenuWindows(const WindowCheck& check) {
  MsgBoxJudge boxes("the windows of the menus");
  std::vector<MenuItem> items;
  for (QAction* a : MainForm->menuBar()->actions())
    if (a->menu()) CollectItems(a->menu(), a->text(), items);
  ASSERT_GT(items.size(), 100u);
  for (const MenuItem& item : items) {
    if (!item.action || !item.action->isEnabled() || LeftOut(item.action)) continue;
    walkedItem = item.action->objectName().isEmpty() ? item.path : item.action->objectName();
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) before.insert(w);
    std::set<QWidget*> seen;
    QTimer modal;
    modal.setInterval(5);
    QObject::connect(&modal, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || !w->isVisible()) return;
      if (seen.insert(w).second) check(item.path, w);
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      else w->close();
      if (w->isVisible()) w->hide();
    });
    modal.start();
    item.action->trigger();
    WaitForSettledLayout(MainForm);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || before.count(w) || w == MainForm || w == static_cast<QWidget*>(LcdEmuForm) ||
          !IsToolWindow(w) || seen.count(w))
        continue;
      seen.insert(w);
      check(item.path, w);
      w->close();
      WaitForSettledLayout(MainForm);
      if (w->isVisible()) w->hide();
    }
    modal.stop();
    // An item that hid the emulator (View > LCD simulator) does not take it away from the next ones.
    if (LcdEmuForm && !LcdEmuForm->isVisible()) MainForm->Btn_ToSimulatorClick();
  }
}

QRect Head() {
  QRect main = MainForm->frameGeometry();
  const QTabBar* tabs = MainForm->PC_Main->tabBar();
  return QRect(main.topLeft(), QPoint(main.right(), tabs->mapToGlobal(QPoint(0, tabs->height() - 1)).y()));
}

// Whether a frame of this size fits somewhere in the area without touching any of the rectangles.
bool ThereIsAPlace(QSize size, const QRect& area, const std::vector<QRect>& keepClear) {
  for (int y = area.top(); y + size.height() - 1 <= area.bottom(); y += 4)
    for (int x = area.left(); x + size.width() - 1 <= area.right(); x += 4) {
      const QRect r(QPoint(x, y), size);
      bool clear = true;
      for (const QRect& k : keepClear) clear = clear && !r.intersects(k);
      if (clear) return true;
    }
  return false;
}

bool WalkRequested() { return getenv("VISTREL_WINDOW_WALK") != nullptr; }

// The size each window asks for as it shows, before the tool places it (a filter installed after the
// placement's sees the showing first).
class AskedSizes : public QObject {
public:
  AskedSizes() { qApp->installEventFilter(this); }
  QSize Of(QWidget* w) const { return asked.count(w) ? asked.at(w) : w->size(); }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && !e->spontaneous() && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
      asked[static_cast<QWidget*>(o)] = static_cast<QWidget*>(o)->size();
    return false;
  }

private:
  std::map<QWidget*, QSize> asked;
};

// The size below which a window no longer shows what it holds: what its layout asks for, or the
// smaller size it asked for itself, as far as the screen has room for it.
QSize HoldsAt(QWidget* w, QSize asked, const QRect& area) {
  if (!w->layout()) return w->minimumSize();
  const QSize frameParts = w->frameGeometry().size() - w->size();
  return w->sizeHint().boundedTo(asked).expandedTo(w->minimumSizeHint()).boundedTo(area.size() - frameParts);
}

struct Tool {
  std::string folder;
  explicit Tool(const char* name, const char* settings = nullptr) {
    folder = UseTemporaryUserFolders(name);
    if (settings) {
      std::ofstream(ToolSettings_Path()) << settings;
      ToolSettings_ReloadFile();
    }
    ReadEarlySettings(ToolSettings_Path());
    ToolSettings.Browser = "true";   // help pages open nowhere
    MsgBoxWindow_Install();           // error boxes are windows too
    CreateApplicationForms();
    MainForm->Timer1->stop();
    MainForm->show();
    WaitForSettledLayout(MainForm);
    if (LcdEmuForm) WaitForSettledLayout(LcdEmuForm);
  }
  ~Tool() {
    if (MainForm) DestroyApplicationForms();
    AccessLevel = 0;
    SetLanguage(1);
    std::filesystem::remove_all(folder);
  }
};
}  // namespace

TEST(WindowWalk, EveryWindowOfTheMenusOpensBesideTheMainWindow) {
  if (!WalkRequested()) GTEST_SKIP() << "runs in a process of its own (ctest shell_gui_tests_walk_*)";
  Tool tool("window_walk_place");
  const AskedSizes asked;
  const QRect area = MainForm->screen()->availableGeometry();
  QStringList faults;
  int windows = 0;
  WalkMenuWindows([&](const QString& item, QWidget* w) {
    ++windows;
    const QRect frame = w->frameGeometry(), head = Head(), main = MainForm->frameGeometry();
    const QString name = item + " -> \"" + w->windowTitle() + "\" (" + w->metaObject()->className() + ") at " +
                         QString("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    const bool fits = frame.width() <= area.width() && frame.height() <= area.height();
    if (fits && !area.contains(frame)) faults << name + ": not inside the screen";
    const bool roomBelowHead = frame.height() <= area.bottom() - head.bottom();
    const bool roomBeside = frame.width() <= area.right() - main.right() || frame.width() <= main.left() - area.left();
    if ((roomBelowHead || roomBeside) && frame.intersects(head)) faults << name + ": over the main window's menus or tabs";
    // Beside the main window (touching it, or over it where the screen has no room beside it), not
    // in a corner of the screen away from it.
    if (GapBetween(frame, main) > 2) faults << name + ": away from the main window";
    // It gives way for the other windows, but not down to a size where what it holds no longer shows.
    const QSize holds = HoldsAt(w, asked.Of(w), area);
    if (w->width() < holds.width() || w->height() < holds.height())
      faults << name + QString(": smaller than what it holds (%1x%2)").arg(holds.width()).arg(holds.height());
    if (LcdEmuForm && LcdEmuForm->isVisible()) {
      const QRect emu = LcdEmuForm->frameGeometry();
      const QSize least = frame.size() - w->size() + holds;
      if (frame.intersects(emu) && ThereIsAPlace(least.boundedTo(frame.size()), area, {head, emu}))
        faults << name + ": under the LCD emulator";
    }
  });
  EXPECT_GT(windows, 30);
  EXPECT_TRUE(faults.isEmpty()) << "screen " << area.width() << "x" << area.height() << ", main window at "
                                << MainForm->frameGeometry().x() << "," << MainForm->frameGeometry().y() << " "
                                << MainForm->frameGeometry().width() << "x" << MainForm->frameGeometry().height()
                                << "\n" << faults.join("\n").toStdString();
}

// A place of a window's own is kept: one read from the settings, and one the user moved the window to.
TEST(WindowWalk, APlaceOfItsOwnIsKept) {
  Tool tool("window_walk_kept", "[CANSimulatorWindow]\nLeft=300\nTop=200\n");
  QAction* simulator = MainForm->findChild<QAction*>("MI_CANSimulator");
  ASSERT_NE(simulator, nullptr);
  simulator->trigger();
  QWidget* sim = QApplication::activeWindow();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && QString(w->metaObject()->className()) == "TCANSimulatorForm") sim = w;
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->pos(), QPoint(300, 200));
  // The watch window has no place of its own: beside the main window, then where the user put it.
  QAction* watch = MainForm->findChild<QAction*>("WatchWindow2");
  ASSERT_NE(watch, nullptr);
  // Opened from the main window's menus as the user does (a key in the menu bar): not beside a
  // control used last by a window of the test before, gone since.
  QTest::keyClick(MainForm->menuBar(), Qt::Key_Escape);
  watch->trigger();
  QWidget* watchForm = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == "WatchForm") watchForm = w;
  ASSERT_NE(watchForm, nullptr);
  EXPECT_FALSE(watchForm->frameGeometry().intersects(Head()));
  watchForm->move(40, 380);
  watchForm->close();
  watch->trigger();
  EXPECT_TRUE(watchForm->isVisible());
  EXPECT_EQ(watchForm->pos(), QPoint(40, 380));
}

namespace {
QStringList TextsOf(QWidget* window) {
  QStringList texts;
  if (!(ComponentTag(window) & TAG_NO_TRANSLATE)) texts << window->windowTitle();
  for (QLabel* w : window->findChildren<QLabel*>())
    if (ReadableInWindow(w, window) && !CallerSetsTheText(w)) texts << w->text();
  for (QAbstractButton* w : window->findChildren<QAbstractButton*>())
    if (ReadableInWindow(w, window) && !CallerSetsTheText(w)) texts << w->text();
  for (QGroupBox* w : window->findChildren<QGroupBox*>())
    if (ReadableInWindow(w, window) && !CallerSetsTheText(w)) texts << w->title();
  for (QTabWidget* w : window->findChildren<QTabWidget*>())
    if (ReadableInWindow(w, window) && !CallerSetsTheText(w))
      for (int i = 0; i < w->count(); ++i) texts << w->tabText(i);
  // The fixed choices of a list the user picks from (not an editable field, whose items are data).
  // (Qt's font dialog lists the system's fonts and writing systems: data, not texts of the tool.)
  for (QComboBox* w : window->findChildren<QComboBox*>())
    if (ReadableInWindow(w, window) && !w->isEditable() && !CallerSetsTheText(w) && !qobject_cast<QFontDialog*>(window))
      for (int i = 0; i < w->count(); ++i) texts << w->itemText(i);
  texts << ReadOnlyBoxTexts(window) << HeadingAndOptionTexts(window);
  // Its menus' items, with the texts the menus make when they open.
  for (QMenu* m : window->findChildren<QMenu*>())
    for (const auto& [place, text] : MenuTexts(m, m->objectName())) texts << text;
  return texts;
}

// The dictionary's English text that this shown text is, when the dictionary has it in the
// language's column: a text shown in English that the translation would have turned.
const char* TranslatableEnglish(const QString& shown, int column) {
  QString crlf = shown;
  crlf.replace("\r\n", "\n").replace("\n", "\r\n");
  const QByteArray a = shown.toUtf8(), b = crlf.toUtf8();
  for (const TranslationRow* r = TranslationTable; r->text[0]; ++r)
    if (r->text[column] && r->text[column][0] && std::strcmp(r->text[0], r->text[column]) != 0 &&
        (a == r->text[0] || b == r->text[0]))
      return r->text[0];
  return nullptr;
}

// The dictionary's English text whose German form this text is (alone, or a German label followed
// by a number, as "Zeile 12"), when the German form is not also the language's: a German text shown
// in another language, written beside the dictionary or kept from a German run.
const char* GermanInstead(const QString& shown, int column) {
  const int german = LanguageColumn(49);
  if (column == german) return nullptr;
  QString label = shown;
  label.remove(QRegularExpression("[0-9]+$"));
  const QByteArray a = shown.toUtf8(), b = label.toUtf8();
  // A text that is also an English text or a form in the language (as "Bus" for "bus") is not told.
  for (const TranslationRow* r = TranslationTable; r->text[0]; ++r)
    if (a == r->text[0] || (r->text[column] && a == r->text[column])) return nullptr;
  for (const TranslationRow* r = TranslationTable; r->text[0]; ++r) {
    const char* de = r->text[german];
    if (!de || !de[0] || std::strcmp(de, r->text[0]) == 0 || (r->text[column] && std::strcmp(de, r->text[column]) == 0))
      continue;
    if (a == de || (b != a && b.endsWith(' ') && b == de)) return r->text[0];
  }
  return nullptr;
}
}  // namespace

// Every window of the menus in German and in French: no text that the dictionary translates is
// shown in English (it would have bypassed the translation), no text the same window shows in
// English is still shown so (a text the dictionary lacks), unless it reads the same in the language,
// and Qt's own dialogs speak the language.
TEST(WindowWalk, EveryWindowOfTheMenusSpeaksTheUsersLanguage) {
  if (!WalkRequested()) GTEST_SKIP() << "runs in a process of its own (ctest shell_gui_tests_walk_*)";
  std::map<QString, std::set<QString>> english;   // the texts each window shows in English
  auto windowKey = [](QWidget* w) { return walkedItem + " / " + w->metaObject()->className() + " " + w->objectName(); };
  for (int language : {1, 49, 33}) {
    SCOPED_TRACE(language);
    Tool tool(language == 1 ? "window_walk_en" : language == 49 ? "window_walk_de" : "window_walk_fr");
    // A page as the new-program assistant makes it, its value lines still waiting for a variable:
    // the Assistant menu's correction dialogs (variables, menu links) open on it.
    APPL_GeneralSettings().nr_display_pages = 50;   // as File > New leaves it
    ASSERT_EQ(CreateNewPage(0, 7), 0);
    SetCurrentPageNr(0);
    ASSERT_EQ(SetLanguage(language), 1);
    TranslateAllForms();
    const int column = LanguageColumn(language);
    // The CANdb table checked in German: its status lines must follow the languages after it.
    if (language == 49) {
      auto* checkTable = MainForm->findChild<QAbstractButton*>("Btn_CheckDbcTable");
      ASSERT_TRUE(checkTable);
      checkTable->click();
    }
    if (language != 1) {
      EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:") << "Qt's translations not loaded";
      EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    }
    QStringList faults;
    std::set<QString> walked;   // the windows' object names
    auto check = [&](const QString& item, QWidget* w) {
      walked.insert(w->objectName());
      const QString key = windowKey(w);
      for (const QString& t : TextsOf(w)) {
        if (language == 1) {
          english[key].insert(t);
          continue;
        }
        const QString where = item + " -> \"" + w->windowTitle() + "\" (" + w->metaObject()->className() + "): \"";
        // The translation marks a text it has no form for with a leading '_'.
        const QString bare = t.startsWith('_') && english.count(key) && english[key].count(t.mid(1)) ? t.mid(1) : t;
        if (const char* text = TranslatableEnglish(t, column))
          faults << where + QString::fromUtf8(text) + "\"";
        else if (english.count(key) && english[key].count(bare) && HasWords(bare) && !SameInTheLanguage(bare, column))
          faults << where + bare + "\" is still English";
      }
      // No text is German in another language: the texts the translation takes, and the status
      // lines the window writes itself, which it must write in the language.
      QStringList all = TextsOf(w);
      for (QLabel* l : w->findChildren<QLabel*>())
        if (ReadableInWindow(l, w) && CallerSetsTheText(l)) all << l->text();
      for (const QString& t : all)
        if (const char* german = language == 1 ? nullptr : GermanInstead(t, column))
          faults << item + " -> \"" + w->windowTitle() + "\": \"" + t + "\" is German (\"" + QString::fromUtf8(german) + "\")";
    };
    walkedItem = "main window";
    // Each tab once in front, as a user opens it: a tab fills its grids (and their headings) and its
    // status lines when shown, and is read while in front.
    for (int i = 0; i < MainForm->PC_Main->count(); ++i)
      if (MainForm->PC_Main->isTabEnabled(i)) {
        MainForm->PC_Main->setCurrentIndex(i);
        WaitForSettledLayout(MainForm);
        check("main window", MainForm);
      }
    MainForm->PC_Main->setCurrentIndex(0);
    check("main window", MainForm);
    WalkMenuWindows(check);
    for (const char* dialog : {"VarReplaceForm", "MenuLinkForm"})
      EXPECT_TRUE(walked.count(dialog)) << dialog << " was not opened by any menu item";
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " texts in English:\n" << faults.join("\n").toStdString();
  }
}

#include <QAbstractItemView>
#include <QMessageBox>
#include <QAbstractSpinBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "button_window_walk.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/project/file_menu.h"
#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "terminal/core/app_file_writer.h"
#include "design/pages/page_design_state.h"
#include "terminal/host/sim_host.h"

namespace {
// Controls of the main window's tabs that end the tool, or reach a terminal or a server through the
// network or a serial port (the walk stays on this machine), or start the simulated terminal.
bool LeftOutControl(QWidget* c) {
  static const std::set<QString> names = {"Btn_TestWebServer"};
  return names.count(c->objectName()) > 0;
}

bool InsideAField(QWidget* w, QWidget* window) {
  for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (qobject_cast<QAbstractItemView*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p))
      return true;
  return false;
}

// Whether a control shows in the window, or would on another page of a tab widget of it.
bool OnAPage(QWidget* w, QWidget* window) {
  for (QWidget* p = w; p && p != window; p = p->parentWidget())
    if (p->isHidden() && !qobject_cast<QStackedWidget*>(p->parentWidget())) return false;
  return true;
}

// The fields of a window a user types into: line edits, spin boxes, editable lists to choose from,
// text boxes and grids with cells to edit, as they show (`allPages`: on any page of its tabs).
std::vector<QWidget*> FieldsOf(QWidget* window, bool allPages = false) {
  std::vector<QWidget*> fields;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !(allPages ? OnAPage(w, window) : w->isVisible()) || !w->isEnabled() ||
        w->focusPolicy() == Qt::NoFocus || InsideAField(w, window))
      continue;
    bool field = false;
    if (auto* e = qobject_cast<QLineEdit*>(w)) field = !e->isReadOnly();
    else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) field = !s->isReadOnly();
    else if (auto* c = qobject_cast<QComboBox*>(w)) field = c->isEditable();
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) field = !t->isReadOnly();
    else if (auto* t = qobject_cast<QTextEdit*>(w)) field = !t->isReadOnly();
    else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model())
      for (int c = 0; c < v->model()->columnCount() && v->model()->rowCount() > 0 && !field; ++c)
        field = (v->model()->flags(v->model()->index(0, c)) & Qt::ItemIsEditable) != 0;
    if (field) fields.push_back(w);
  }
  return fields;
}

// Windows that hold no field by their nature, each with why (the start of their kind: class and
// object name).
const char* HoldsNoField(const QString& kind) {
  static const std::pair<const char*, const char*> none[] = {
      {"QMessageBox/", "a message, answered with its buttons"},
      {"TCheckListF/", "options ticked in a list"},
      {"TListBoxF/", "a list to choose from"},
      {"TGraphMsgView/", "a drawing of a message's layout"},
      {"TPageGalleryForm/", "pictures of the pages to choose from"},
      {"TGlobalEventExpert/", "functions ticked to add to the events"},
      {"TColorPickerF/", "a colour clicked in a table of colours"},
      {"TSelectCharFromFontF/", "a character clicked in a font's table"},
  };
  for (const auto& [start, why] : none)
    if (kind.startsWith(start)) return why;
  return nullptr;
}

// Fields whose text an accepted window keeps nowhere by their nature, each with why (the start of
// the field's name as the walk gives it: class, title, object name).
const char* KeptNowhere(const QString& field) {
  static const std::pair<const char*, const char*> none[] = {
      {"QDialog \"Find text in the script sourcecode\" FindText", "a text to search the script for"},
      {"TStringEditForm \"Find CANdb signal\" Edit1", "a signal's name to search the database for"},
      {"TStringEditForm \"Vistrel\" Edit1 asking \"Search variable by name\"", "a variable's name to search the definitions for"},
      {"TPageGalleryForm \"Display Page Gallery\" FileEdit", "the gallery file to browse: it chooses what the browser shows"},
      {"TPageGalleryForm \"Display Page Gallery\" UD_PageNr", "the page of the gallery file to look at: it chooses what the browser shows"},
  };
  for (const auto& [start, why] : none)
    if (field.startsWith(start)) return why;
  return nullptr;
}

// Fields whose number is kept inside another one, each with how (it is not found as shown).
const char* KeptWithinAnother(const QString& field) {
  static const std::pair<const char*, const char*> within[] = {
      {"TButtonEditDlg \"Configure Button\" Ed_BtnWidth",
       "the short form names no size: the line's width is the button's plus that of the plain characters beside it"},
  };
  for (const auto& [start, why] : within)
    if (field.startsWith(start)) return why;
  return nullptr;
}

std::vector<std::string> StateLines() {
  TakeOverPendingEdits();
  IniFile ini;
  ToolSettings_Save(ini, ExecutablePath());
  std::vector<std::string> out;
  for (const std::string& text : {APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA), std::string("[settings]\n") + ini.ToText()}) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // The stamp, the file's own name (and the files last used) and where windows stand are no edit's doing.
      if (l.rfind(";", 0) == 0 || l.rfind("t filename=", 0) == 0 || l.rfind("CurrFile=", 0) == 0 || l.rfind("RecentFile", 0) == 0 ||
          l.rfind("Left=", 0) == 0 ||
          l.rfind("Top=", 0) == 0 ||
          l.rfind("Width=", 0) == 0 || l.rfind("Height=", 0) == 0 || l.find("Tab") != std::string::npos)
        continue;
      out.push_back(l);
    }
  }
  return out;
}

// The lines of `after` that `before` does not hold.
std::vector<std::string> NewLines(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::multiset<std::string> old(before.begin(), before.end());
  std::vector<std::string> added;
  for (const std::string& l : after) {
    auto it = old.find(l);
    if (it != old.end()) old.erase(it);
    else added.push_back(l);
  }
  return added;
}

// A number as the tool writes it: decimal, or hexadecimal after a '$'.
double ValueOf(const QString& t, bool* ok = nullptr) {
  bool yes = false;
  const double v = t.startsWith('$') ? double(t.mid(1).toLongLong(&yes, 16)) : t.toDouble(&yes);
  if (ok) *ok = yes;
  return v;
}

// Whether a shown text is in the lines (a number also as another text of the same value).
bool Holds(const std::vector<std::string>& lines, const QString& shown) {
  const std::string t = shown.toStdString();
  for (const std::string& l : lines)
    if (l.find(t) != std::string::npos) return true;
  bool number = false;
  const double v = ValueOf(shown, &number);
  if (!number) return false;
  static const QRegularExpression numbers("\\$[0-9A-Fa-f]+|[-+]?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?");
  for (const std::string& l : lines)
    for (auto it = numbers.globalMatch(QString::fromStdString(l)); it.hasNext();)
      if (float(ValueOf(it.next().captured())) == float(v)) return true;
  return false;
}

// What a field shows.
QString ShownIn(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  return {};
}

// The texts an edit puts into a field: a short name, a text of two lines pasted, the longest
// line the field takes typed and, pasted, one character more; a number field (a spin box, a field
// with a validator of numbers) its range's ends and a value inside.
QStringList EditTexts(QWidget* w) {
  auto range = [](auto lo, auto hi, int decimals) {
    QStringList out;
    for (double v : {double(lo), double(hi), double(lo) + (double(hi) - double(lo)) / 3})
      if (std::isfinite(v) && std::fabs(v) < 1e15) out << QString::number(v, 'f', decimals);
    out.removeDuplicates();
    return out;
  };
  if (auto* s = qobject_cast<QSpinBox*>(w)) return range(s->minimum(), s->maximum(), 0);
  if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) return range(s->minimum(), s->maximum(), std::clamp(s->decimals(), 0, 6));
  QLineEdit* e = qobject_cast<QLineEdit*>(w);
  if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
  if (e) {
    QStringList out;
    if (auto* v = qobject_cast<const QIntValidator*>(e->validator())) out << range(v->bottom(), v->top(), 0);
    if (auto* v = qobject_cast<const QDoubleValidator*>(e->validator()))
      out << range(v->bottom(), v->top(), std::clamp(v->decimals(), 0, 6));
    // As long as the field takes (a field without a bound: a long line).
    const int length = e->maxLength() < 32767 ? e->maxLength() : 80;
    QString line;
    for (int i = 0; line.size() < length; ++i) line += QString("Wq%1").arg(i);
    out << "Wv7" << "paste:Wa1:\nWb2 z" << line.left(length);
    if (e->maxLength() < 32767) out << "paste:" + line.left(length) + "Z";
    return out;
  }
  return {};
}

// A paste shows whole in the field, or the field refuses it with a word and keeps what it showed;
// a part of it shown is a text cut without a word.
bool PasteCut(const QString& pasted, const QString& shown, const QString& was, const QStringList& said) {
  if (shown == pasted) return false;
  return shown != was || said.isEmpty();
}

// A grid a user works in has a line selected: the controls that act on the selected line (the
// event and reaction builders of Global Events) open their windows then.
void SelectFirstLines(QWidget* area) {
  for (QAbstractItemView* v : area->findChildren<QAbstractItemView*>())
    if (v->isVisible() && v->model() && v->model()->rowCount() > 0 && !v->currentIndex().isValid())
      v->setCurrentIndex(v->model()->index(0, 0));
  QApplication::processEvents();
}

// Shows the pages of the tab and stacked widgets a field stands on.
void ShowPagesOf(QWidget* field, QWidget* window) {
  for (QWidget* p = field; p && p != window; p = p->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(p->parentWidget());
    if (!stack) continue;
    if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(p);
    else stack->setCurrentWidget(p);
  }
  QApplication::processEvents();
}

// Types (or pastes, for "paste:...") a text into a field as a user does.
void PutInto(QWidget* w, const QString& text) {
  QLineEdit* e = qobject_cast<QLineEdit*>(w);
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) e = s->findChild<QLineEdit*>();
  if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
  if (!e) return;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  if (text.startsWith("paste:")) {
    QApplication::clipboard()->setText(text.mid(6));
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  } else {
    QTest::keyClicks(e, text);
  }
  QApplication::processEvents();
}

// Ends a window as a user accepts it: its OK (the accepting button of its button row, else its
// default button), else Return in the field. `place`: where that was, set before it is used.
void Accept(QWidget* window, QWidget* field, QRect& place) {
  QAbstractButton* ok = nullptr;
  for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>())
    for (QAbstractButton* b : box->buttons())
      if (b->isVisible() && b->isEnabled() && (box->buttonRole(b) == QDialogButtonBox::AcceptRole ||
                                               box->buttonRole(b) == QDialogButtonBox::YesRole))
        ok = ok ? ok : b;
  // (an "OK" before the default button: a builder's default button adds to the field)
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (!ok && b->isVisible() && b->isEnabled() && QString(b->text()).remove('&') == "OK") ok = b;
  for (QPushButton* b : window->findChildren<QPushButton*>())
    if (!ok && b->isVisible() && b->isEnabled() && b->isDefault()) ok = b;
  QWidget* used = ok ? static_cast<QWidget*>(ok) : field;
  place = QRect(used->mapToGlobal(QPoint(0, 0)), used->size());
  if (ok) QTest::mouseClick(ok, Qt::LeftButton);
  else QTest::keyClick(field, Qt::Key_Return);
  QApplication::processEvents();
}

// The button with this text (or object name start) nearest the control, among those that show in
// the main window's tab shown.
QAbstractButton* NearestButton(const QString& text, const QRect& control) {
  QAbstractButton* best = nullptr;
  int bestGap = 0;
  for (QAbstractButton* b : MainForm->PC_Main->currentWidget()->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || !b->isEnabled() ||
        !(QString(b->text()).remove('&') == text || b->objectName().startsWith("Btn_" + text)))
      continue;
    const int gap = GapBetween(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()), control);
    if (!best || gap < bestGap) best = b, bestGap = gap;
  }
  return best;
}
// When windows showed and were raised (in one order of both): a window brought to the front after
// another window showed lies over that one.
class RaiseWatch : public QObject {
public:
  RaiseWatch() { qApp->installEventFilter(this); }
  // The visible windows other than `w` (and the windows it opened itself) raised since `w` showed.
  QStringList RaisedOver(QWidget* w) const {
    QStringList over;
    const auto shown = shownAt.find(w);
    if (shown == shownAt.end()) return over;
    for (QWidget* o : QApplication::topLevelWidgets()) {
      const auto raised = raisedAt.find(o);
      if (o == w || !o->isVisible() || raised == raisedAt.end() || raised->second < shown->second) continue;
      bool ownedByW = false;
      for (QWidget* p = o->parentWidget(); p && !ownedByW; p = p->parentWidget()) ownedByW = p == w;
      if (!ownedByW) over << QString(o->metaObject()->className()) + " \"" + o->windowTitle() + "\"";
    }
    return over;
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((e->type() == QEvent::Show || e->type() == QEvent::ZOrderChange) && o->isWidgetType() &&
        static_cast<QWidget*>(o)->isWindow()) {
      auto* w = static_cast<QWidget*>(o);
      if (e->type() == QEvent::Show) {
        shownAt[w] = ++tick;
        raisedAt.erase(w);
      } else {
        raisedAt[w] = ++tick;
      }
    }
    return QObject::eventFilter(o, e);
  }

private:
  std::map<QWidget*, quint64> shownAt, raisedAt;
  quint64 tick = 0;
};
}  // namespace

// Every window that a button, a context-menu item or a double click inside the main window's tabs
// opens (and the windows behind those windows' own controls), found from the widget tree: each is
// placed by the one placement function beside the control that opened it, opens on top (no window
// of the tool is brought over it once it showed), lies on the screen,
// closes with Esc, and holds a field (or is listed as holding none). In each window behind the tabs'
// own controls every field takes an edit that is accepted: it is kept as the field showed it, or
// refused with a word (a box, or a message in the window that stays open); kept nowhere without a
// word only where the field is listed so with why. The tab's Undo and Redo take it back and again. The
// tabs work on a scratch copy of the demo, loaded anew after a control changed it.
TEST(ControlWindowWalk, EveryWindowBehindAControlOpensBesideItAndClosesWithEsc) {
  if (!WalkRequested()) GTEST_SKIP() << "runs in a process of its own (ctest shell_gui_tests_controls_*)";
  Tool tool("control_walk");
  const std::string copy = tool.folder + "/demo.rxb";
  std::filesystem::copy_file(VISTREL_SOURCE_DIR "/examples/demo.rxb", copy);
  ASSERT_EQ(LoadProgramFile(copy, 1), 1);
  ToolSettings.RemoteIP = "127.0.0.1:9";
  const QRect area = MainForm->screen()->availableGeometry();
  QStringList faults, said;
  std::set<QString> withFields, withoutFields;
  bool editing = false;
  QRect acceptedAt;   // where the button was that ended the window of the last edit
  int edits = 0, accepted = 0, undos = 0;
  int shownTab = 0;
  // The scratch copy's first page is the current one and shows in the page's tabs, as after a move
  // to it with the page tabs' "next" (whichever control was used before).
  auto firstPage = [] {
    SetCurrentPageNr(0);
    MainForm->CurrentPageTabs->RefreshDisplayLinesTab(0x01);
  };
  firstPage();
  ControlWalkOptions options;
  options.depth = 3;
  options.leaveOut = LeftOutControl;
  options.doubleClickFields = true;
  options.restore = [&] {
    TakeOverPendingEdits();
    if (ProgramModified || APPL_Modified()) {
      ProgramModified = 0;   // what a control changed is dropped, unasked
      APPL_Modified() = 0;
      EXPECT_EQ(LoadProgramFile(copy, 1), 1);
      firstPage();
    }
    if (LcdEmuForm && !LcdEmuForm->isVisible()) MainForm->Btn_ToSimulatorClick();
    MainForm->PC_Main->setCurrentIndex(shownTab);
    QApplication::processEvents();
    SelectFirstLines(MainForm->PC_Main->currentWidget());
  };
  RaiseWatch raises;
  options.visit = [&](const BehindControl& b) {
    QWidget* w = b.window;
    for (const QString& over : raises.RaisedOver(w)) faults << b.path + ": opened underneath " + over;
    const QRect frame = w->frameGeometry();
    const QString at = QString(" at %1,%2 %3x%4, control at %5,%6 %7x%8")
                           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                           .arg(b.control.x()).arg(b.control.y()).arg(b.control.width()).arg(b.control.height());
    if (frame.width() <= area.width() && frame.height() <= area.height() && !area.contains(frame))
      faults << b.path + ": not inside the screen" + at;
    // Placed beside the control used (or, for a context menu, the grid cell or the spot it was
    // asked for on); a control that lies beyond the screen's edge has the window on the screen, as
    // near as it goes.
    const QRect beside = w->property("placedBesideControl").toRect();
    // (what an edit brings up opens beside the button that ended the edited window)
    const QRect opener = b.path.contains(" (edit ") && beside.intersects(acceptedAt) ? acceptedAt : b.control;
    if (!beside.isValid() || !beside.intersects(opener))
      faults << b.path + ": not placed beside what opened it" + at +
                    QString(", placed beside %1,%2 %3x%4").arg(beside.x()).arg(beside.y()).arg(beside.width()).arg(beside.height());
    else if (area.contains(beside) && GapBetween(frame, beside) > 2)
      faults << b.path + ": not beside the control that opened it" + at;
    // Every window holds a field a user types into, or is one that holds none by its nature.
    if (!FieldsOf(w, true).empty()) withFields.insert(b.kind);
    else if (!HoldsNoField(b.kind)) withoutFields.insert(b.kind);
    if (editing) {
      QString text = w->windowTitle();
      for (QLabel* l : w->findChildren<QLabel*>()) text += " " + l->text();
      said << text;
    }
  };
  // Accepted edits in the windows behind the tabs' own controls (the tool's own windows, not the
  // files of Qt's file dialog): each field is given a short name, a text of two lines pasted, the
  // longest line it takes, or its range's ends, and the window accepted. What the field showed is kept whole in the
  // application or settings, or refused with a message, or kept nowhere (a text to search); the
  // tab's Undo brings back what was before, its Redo (where it has one) what was after.
  struct Edit {
    QString field, shown, was;   // `was`: what the field showed before the edit
    QString pasted;              // what a paste brought into the field
    std::vector<std::string> before;
  } now;
  // A text field that refused a text naming a whole-number range ("a number in 0..32767") is then
  // given the range's ends.
  std::map<QString, QStringList> rangeEnds;
  // (a prompt is told by what it asks as well: prompts of one class and title ask for different things)
  auto fieldName = [](QWidget* w, QWidget* f) {
    const QString asks = WhatTheWindowAsks(w);
    return QString(w->metaObject()->className()) + " \"" + w->windowTitle() + "\" " +
           (f->objectName().isEmpty() ? f->metaObject()->className() : f->objectName()) +
           (asks.isEmpty() ? QString() : " asking \"" + asks.left(60) + "\"");
  };
  auto textsFor = [&](QWidget* f) {
    QStringList texts = EditTexts(f);
    if (qobject_cast<QLineEdit*>(f)) texts << "range:0" << "range:1" << "range:2";
    return texts;
  };
  options.edits = [&](QWidget* w) {
    if (w->inherits("QFileDialog") || w->inherits("QMessageBox")) return 0;
    int n = 0;
    for (QWidget* f : FieldsOf(w, true)) n += int(textsFor(f).size());
    return n;
  };
  std::map<QLabel*, QString> labelsBefore;
  // Accepts a window as a user does; one that stays open tells why in what its labels say anew.
  auto acceptSaying = [&](QWidget* w, QWidget* f) {
    QPointer<QWidget> open(w);
    Accept(w, f, acceptedAt);
    if (open && w->isVisible())
      for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().trimmed().isEmpty() && (!labelsBefore.count(l) || labelsBefore[l] != l->text()))
          said << l->text();
  };
  options.edit = [&](QWidget* w, int i) {
    now = {};
    for (QWidget* f : FieldsOf(w, true)) {
      QStringList texts = textsFor(f);
      if (i >= texts.size()) {
        i -= int(texts.size());
        continue;
      }
      now.field = fieldName(w, f);
      if (texts[i].startsWith("range:")) {
        const QStringList& ends = rangeEnds[now.field];
        if (ends.size() != 2) {
          now = {};
          return;
        }
        const long long lo = ends[0].toLongLong(), hi = ends[1].toLongLong();
        texts[i] = texts[i] == "range:2" ? QString::number(lo + (hi - lo) / 3) : ends[texts[i].mid(6).toInt()];
      }
      if (texts.indexOf(texts[i]) < i) {   // (a range's end that the field's own bounds gave already)
        now = {};
        return;
      }
      ShowPagesOf(f, w);
      now.before = StateLines();
      said.clear();
      editing = true;
      now.was = ShownIn(f);
      // What the labels of the windows that show say before the edit: a label that says something
      // new once its window is accepted and stays open is its refusal.
      labelsBefore.clear();
      for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible())
          for (QLabel* l : t->findChildren<QLabel*>()) labelsBefore[l] = l->text();
      PutInto(f, texts[i]);
      now.shown = ShownIn(f);
      if (texts[i].startsWith("paste:")) now.pasted = texts[i].mid(6);
      // A password is kept as a hash: not a text to find.
      if (auto* e = qobject_cast<QLineEdit*>(f); e && e->echoMode() != QLineEdit::Normal) now.shown.clear();
      acceptSaying(w, f);
      return;
    }
  };
  // A window on the way to the window of an edit (the edit made in a window behind one of its
  // controls): accepted as well, as a user accepts it.
  options.accept = [&](QWidget* w) { acceptSaying(w, w->focusWidget() ? w->focusWidget() : w); };
  options.notReached = [&](const QString& way, int i) {
    faults << way + QString(" (edit %1): the window did not open again the same way").arg(i);
  };
  options.edited = [&](const QString&, int, const QRect& control) {
    editing = false;
    static const QRegularExpression wholeRange("(?<![0-9.eE])(-?[0-9]+)\\.\\.(-?[0-9]+)(?![0-9.eE])");
    for (const QString& t : said)
      if (auto m = wholeRange.match(t); m.hasMatch() && !rangeEnds.count(now.field))
        rangeEnds[now.field] = {m.captured(1), m.captured(2)};
    if (now.field.isEmpty() || now.shown.isEmpty()) return;
    ++edits;
    if (!now.pasted.isEmpty() && PasteCut(now.pasted, now.shown, now.was, said)) {
      faults << now.field + ": a pasted text of " + QString::number(now.pasted.size()) + " characters shows as \"" +
                    QString(now.shown).replace("\n", "\\n").left(40) + "\" (" + QString::number(now.shown.size()) +
                    " characters)" + (said.isEmpty() ? ", with no word" : ", said: " + said.join(" | ").left(160));
      return;
    }
    const std::vector<std::string> after = StateLines();
    const std::vector<std::string> added = NewLines(now.before, after);
    if (getenv("VISTREL_CONTROL_WALK_TRACE"))
      std::fprintf(stderr, "edit: %s \"%s\": %zu lines new%s, said: %s\n", now.field.toStdString().c_str(),
                   now.shown.left(40).toStdString().c_str(), added.size(),
                   added.empty() ? "" : (" (" + added.front().substr(0, 120) + ")").c_str(),
                   said.join(" | ").left(200).toStdString().c_str());
    if (added.empty() && NewLines(after, now.before).empty()) {
      // Nothing kept: the edit was refused with a word (a box, or a message in the window that
      // stayed open), or the field showed that already, or it is a field whose text is kept nowhere
      // by its nature. Else the user's edit was dropped without a word.
      bool number = false, wasNumber = false;
      const bool same = now.shown == now.was || (ValueOf(now.shown, &number) == ValueOf(now.was, &wasNumber) && number && wasNumber);
      if (said.isEmpty() && !same && !KeptNowhere(now.field))
        faults << now.field + ": \"" + QString(now.shown).replace("\n", "\\n") +
                      "\" accepted, kept nowhere (application, settings) and refused with no word";
      return;
    }
    const QString shown = QString(now.shown).replace("\n", "\\n");
    for (const QString& part : now.shown.split('\n'))
      if (!part.trimmed().isEmpty() && !Holds(added, part.trimmed()) && !KeptWithinAnother(now.field)) {
        faults << now.field + ": shows \"" + shown + "\" but keeps " +
                      QString::fromStdString(added.empty() ? std::string("nothing new") : added.front()).left(160) +
                      (said.isEmpty() ? "" : ", said: " + said.join(" | ").left(160));
        break;
      }
    ++accepted;
    std::printf("kept: %s \"%s\"\n", now.field.toStdString().c_str(), shown.left(40).toStdString().c_str());
    // Saved as it is now, and loaded again once Undo and Redo are judged: it gives back the same.
    const std::string kept = tool.folder + "/kept.rxb";
    const int modified = APPL_Modified();
    EXPECT_EQ(SaveProgramFile(kept.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
    APPL_Modified() = modified;
    IniFile settings;
    ToolSettings_Save(settings, ExecutablePath());
    auto reloaded = [&] {
      const ToolSettingsRec held = ToolSettings;
      ToolSettingsLoadContext ctx;
      ctx.executablePath = ExecutablePath();
      if (std::filesystem::path(ToolSettings_Path()).parent_path() != std::filesystem::path(ctx.executablePath).parent_path())
        ctx.dataFolder = Plat_UserDataDir();
      ToolSettings_Load(settings, ctx);
      ProgramModified = 0;   // (Undo and Redo left it changed: dropped, unasked)
      APPL_Modified() = 0;
      EXPECT_EQ(LoadProgramFile(kept, 1), 1);
      const std::vector<std::string> back = StateLines();
      ToolSettings = held;
      ProgramModified = 1;   // the scratch copy is loaded again before the next control
      if (const auto lost = NewLines(back, after); !lost.empty() || !NewLines(after, back).empty())
        faults << now.field + " \"" + shown + "\": a save and load give back otherwise" +
                      QString::fromStdString(lost.empty() ? std::string() : ": " + lost.front()).left(200);
    };
    if (QAbstractButton* undo = NearestButton("Undo", control)) {
      ++undos;
      QTest::mouseClick(undo, Qt::LeftButton);
      QApplication::processEvents();
      const std::vector<std::string> undone = StateLines();
      if (const auto wrong = NewLines(now.before, undone); !wrong.empty() || !NewLines(undone, now.before).empty())
        faults << now.field + " \"" + shown + "\": " + undo->objectName() + " does not bring back what was before" +
                      QString::fromStdString(wrong.empty() ? std::string() : ": " + wrong.front()).left(200) +
                      QString::fromStdString(added.empty() ? std::string() : " (after the edit: " + added.front() + ")").left(200);
      if (QAbstractButton* redo = NearestButton("Redo", control)) {
        QTest::mouseClick(redo, Qt::LeftButton);
        QApplication::processEvents();
        const std::vector<std::string> redone = StateLines();
        if (!NewLines(after, redone).empty() || !NewLines(redone, after).empty())
          faults << now.field + " \"" + shown + "\": " + redo->objectName() + " does not bring back what was after";
      }
    }
    reloaded();
  };
  // A process of ctest may walk a part of the tabs' controls only, so that the walk's cost is shared
  // out (VISTREL_CONTROL_WALK_PART: the controls whose path starts so, or with a leading '-' all
  // but those).
  const QString only = QString::fromLocal8Bit(qgetenv("VISTREL_CONTROL_WALK_PART"));
  if (!only.isEmpty())
    options.walks = [&](const QString& path) {
      return only.startsWith('-') ? !path.startsWith(only.mid(1)) : path.startsWith(only);
    };
  std::vector<BehindControl> found;
  for (int i = 0; i < MainForm->PC_Main->count(); ++i) {
    if (!MainForm->PC_Main->isTabEnabled(i)) continue;
    shownTab = i;
    options.restore();
    const auto here = WalkWindowsBehindControls(MainForm->PC_Main->widget(i), MainForm->PC_Main->tabText(i).remove('&'), options);
    found.insert(found.end(), here.begin(), here.end());
  }
  std::set<QString> kinds;
  for (const BehindControl& b : found) {
    kinds.insert(b.kind);
    if (!b.closedByEsc) faults << b.path + ": Esc does not close it";
  }
  std::printf("windows behind controls: %zu openings, %zu kinds\n", found.size(), kinds.size());
  for (const QString& k : kinds) std::printf("  %s\n", k.toStdString().c_str());
  EXPECT_GT(kinds.size(), only.isEmpty() ? 10u : 5u);
  std::printf("edits: %d made, %d kept, %d undone\n", edits, accepted, undos);
  for (const QString& k : withoutFields)
    if (!withFields.count(k)) faults << k + ": no field reached, and it is not listed as holding none";
  faults.removeDuplicates();
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join("\n").toStdString();
}

// A box is owned by the window the user works in as it opens, whichever that is (the main window, a
// modal dialog, a tool window, a dialog of a tool window; a box of the kind that has no owner of its
// own as well): it keeps that window waiting and is answered as usual. A window that goes while its
// box waits takes the box with it, answered as a box closed unanswered.
TEST(MessageBoxOwner, AMessageBoxIsOwnedByTheWindowItOpensFrom) {
  Tool tool("box_owner");
  MsgBoxJudge judge("this test");
  enum From { Main, Dialog, Tool, DialogOfTool, ToolThatGoes };
  struct Case {
    From from;
    bool system;   // ShowSystemMsgBox, else ShowMsgBox
    int answer;
  } cases[] = {{Main, false, IDOK},         {Dialog, false, IDOK}, {Tool, false, IDOK}, {DialogOfTool, false, IDOK},
               {Dialog, true, IDOK},        {Main, true, IDOK},    {ToolThatGoes, false, IDCANCEL}};
  int boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << int(c.from) << (c.system ? " system box" : ""));
    QPointer<QWidget> tool = new QWidget(nullptr, Qt::Window);
    tool->setWindowTitle("tool window");
    tool->resize(300, 200);
    QWidget* opener = MainForm;
    if (c.from != Main) {
      tool->show();
      opener = tool;
    }
    // (the window itself, not a window of its own such as the emulator)
    opener->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == opener; }));
    // The box, once it shows: its owner is noted, and it is answered (or its owner goes).
    QWidget* owner = nullptr;
    bool answered = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || answered) return;
      answered = true;
      owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
      QPointer<QMessageBox> alive(box);
      if (c.from == ToolThatGoes) delete tool;
      // (a box that does not go with its owner is answered all the same)
      if (alive) ClickButton(box, "OK");
    });
    watch.start();
    int answer = -1;
    auto show = [&] {
      ++boxes;
      answer = c.system ? ShowSystemMsgBox("Question?", "Box", MB_OK) : ShowMsgBox("Question?", nullptr, MB_OK);
    };
    if (c.from == Dialog || c.from == DialogOfTool) {
      QDialog dialog(c.from == Dialog ? static_cast<QWidget*>(MainForm) : tool.data());
      dialog.setWindowTitle("dialog");
      opener = &dialog;
      QTimer::singleShot(0, &dialog, [&] {
        show();
        dialog.accept();
      });
      dialog.exec();
      EXPECT_EQ(owner, &dialog);
    } else {
      show();
      EXPECT_EQ(owner, opener);
    }
    watch.stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, c.answer);
    delete tool;
  }
  EXPECT_EQ(judge.Judged(), boxes);
  const QStringList faults = judge.TakeFaults();
  EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}
