// field_walk.h — the walk engine of the field walks.
// The whole tool offscreen on the demo: every field a user can type into is found from the windows
// themselves (each tab of the main window and every tab inside it, the widget tree of what shows:
// line edits, spin boxes, editable combo boxes, and every grid column its model lets edit), and
// each is typed into the way a user types (key by key, ended with Return). A field passes when it
// keeps exactly what was typed (the application and settings texts hold the text, and a save and
// reload agree) or refuses it with a message naming its range or length and keeps its old value;
// nothing else may change with it. A field added later is walked without touching this test.
// The walk of the main window's tabs and the walk of the windows over it (the element dialogs of
// the graphic page editor and the dialogs of the menus) share what is here; each has a test file of
// its own.
#pragma once
#include <gtest/gtest.h>

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "can/can_interface_settings.h"
#include "msg_box_judge.h"
#include "shell/tool_settings.h"

class QAbstractItemView;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTabWidget;

namespace field_walk {

std::vector<std::string> Lines(const std::string& text);

// The lines of `after` that `before` does not hold at the same place (a line added or removed
// shifts the rest: then every line from there on counts, which tells as much).
std::vector<std::string> ChangedLines(const std::vector<std::string>& before, const std::vector<std::string>& after);

std::string SettingsText();

std::string State();

// Whether a text the user typed is found in the changed lines as typed (or, for a number, as a
// number of the same value).
bool HoldsTyped(const std::vector<std::string>& changed, const std::string& typed);

// A message that refuses and says why: it names a range or a length.
bool NamesRangeOrLength(const QString& message);

// Whether a message (in English) says that something typed is not taken.
bool SaysRefused(const QString& m);

// Every text a window shows the user as a message: labels and status bars of every top-level window.
// What a label says is what fits into it (a refusal seen in part is no refusal said).
QString SaidByLabel(const QLabel* l);

std::map<const QObject*, QString> ShownTexts();

// Answers every modal window that shows while a field is typed into, keeping what it said.
class ModalCatcher : public QObject {
public:
  QStringList said;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      if (w->isWindow() && w->isModal()) {
        QString text = w->windowTitle();
        for (QLabel* l : w->findChildren<QLabel*>()) text += "\n" + l->text();
        said << text;
        QTimer::singleShot(0, w, [w] {
          if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
          else w->close();
        });
      }
    }
    return false;
  }
};

struct Verdict {
  std::string field, typed, fault;
};

class FieldWalk : public ::testing::Test {
protected:
  std::string folder;
  ModalCatcher catcher;
  MsgBoxJudge boxes{"the field walk"};
  std::vector<Verdict> faults;
  std::set<QObject*> walked;
  int fieldsWalked = 0;
  bool boxesWhileTyping = false;   // the tabs' walk: the windows' walk shows boxes as windows itself

  ToolSettingsRec settingsBefore;
  int poolThreads = 0;
  void SetUp() override;
  void TearDown() override;
  static void Ticks(int n);
  static void Settle();

  static QString Name(QWidget* w);

  // What the field shows now.
  static QString Shown(QWidget* w);

  // Whether a field shows what was typed: the same text, or (a number) the same value.
  static bool ShowsTyped(QWidget* w, const QString& shown, const QString& typed);

  static constexpr const char* twoLines = "Engine:\n**** rpm";

  // The values a field says it takes, read from the field itself: each end of its range and one
  // inside (a spin box's minimum and maximum, its validator's bottom and top), the longest text it
  // holds (its maximum length), and a text of two lines, pasted.
  // `range` is the whole-number range a refusal of the field named ("lo..hi"), if any.
  static std::vector<QString> AcceptedInputs(QWidget* w, const QString& range);

  // The Apply button of the tab page a field stands on, as a user presses it after typing (null
  // when the page takes its fields as they are typed).
  static QPushButton* ApplyButtonOf(QWidget* w);
  static void PressApply(QWidget* w);

  // Over the field's text, selected: a text of one line typed key by key (the old text deleted
  // first); one of several lines, or one longer than the field holds, pasted over it, as a user
  // brings it (typed, its keys beyond the field's length would go nowhere at the key).
  static void EnterText(QLineEdit* e, const QString& text);

  // Types into a field key by key and ends the edit as a user does (Return, then the focus leaves).
  static void TypeInto(QWidget* w, const QString& text);

  // Types into a grid cell through the editor its view opens; false when none opened.
  static bool TypeIntoCell(QAbstractItemView* view, const QModelIndex& at, const QString& text);

  // Where the tool says something while a field is typed into: the modal windows (the catcher), the
  // labels and status lines of the windows, the Errors tab and the log.
  struct Listening {
    std::map<const QObject*, QString> texts;
    QString errors;
    int log = 0;   // the log ring's end index
  };
  Listening Listen();
  // What the tool said since Listen.
  QStringList Heard(const Listening& before) const;
  // Runs the typing; false when it typed nothing.
  bool TypeWithBoxes(const std::function<bool()>& type) const;

  // The walk of the refusals in the user's languages: each field is given only what it refuses (a
  // number no field holds, a text longer than any holds, two lines pasted), typed from the same
  // start in English and then in German or in French. A piece of what the tool said in German or
  // French (the parts between the marks of a sentence, with what was typed and what is quoted taken
  // out) that it said in English too is still English, unless the dictionary says it reads the
  // same. Each kind of refusal is heard in each of the two languages once, at the first fields
  // that bring it.
  bool languagePass = false;
  std::map<QString, std::set<int>> refusalKindsHeard;   // kind of refusal -> languages it was heard in
  // (a text no number field reads and longer than a text field holds, and two lines)
  static std::vector<QString> RefusedInputs();
  // The names the windows show in the language while its refusals are heard: a refusal names a
  // field by its label as the window shows it (judged by the walks of the windows' texts).
  QSet<QString>* shownNames = nullptr;
  void NoteShownNames(QWidget* window = nullptr);
  // What the terminal's own expression reader reports of a text: a refusal gives it as its reason.
  // The terminal's messages read as its log has them, in English in every language.
  static QString TerminalReport(const QString& typed);
  static QStringList Pieces(QString said, const QString& typed);
  // `shownName` is the name the window shows for the field (a grid's heading), which a refusal names
  // it by as it reads.
  void JudgeLanguages(QWidget* w, const std::string& field, const QString& typed, const std::function<void()>& start,
                      const std::function<bool()>& type, const QString& shownName = {});

  // One text typed and judged. `type` does the typing; `shownBefore` is what the field showed.
  // True when the application or the settings took it as typed.
  bool Judge(QWidget* w, const std::string& field, const QString& typed, const QString& shownBefore,
             const std::function<bool()>& type, QString* rangeNamed);

  // A value the field took: it shows it, and what the application and the settings hold comes
  // back from the files they are saved to.
  void JudgeKept(const std::string& field, QWidget* w, const QString& typed, const QString& shownAfter);

  static std::vector<QString> Inputs();

  void WalkField(QWidget* w);

  // The rows of a grid its walk edits, each with its kind: the first and the last, the current one,
  // and the first row of each kind the grid shows (the texts of its columns headed as a type or a
  // kind: a variable's data type, a signal's or an icon's type), for rows of different kinds take
  // their cells by different rules.
  static std::vector<std::pair<int, QString>> RowsToWalk(QAbstractItemView* view);
  // Every editable column of each of those rows.
  void WalkGrid(QAbstractItemView* view);
  // One cell (`heading` the title of its column).
  void WalkCell(QAbstractItemView* view, const std::string& name, const QString& heading, int row, int col);

  static bool InsideItemViewOrBox(QWidget* w);

  // Every editable field that shows inside `page` and was not walked yet.
  void WalkShownFields(QWidget* page);

  // Each page of a tab widget in turn, and the tab widgets inside it. `path` is the way to the
  // page from the main window: each field starts from the demo loaded anew and its page shown, so
  // that no field is judged on what the one before it left.
  std::vector<std::pair<QTabWidget*, int>> path;
  void ShowPath();
  bool changedSinceLoad = true;   // a field took something: the next one starts from the demo again
  // What each field starts from: the demo with its first page's first line selected, or (for a
  // sub-tab of the display-line panel) a file and a line of the kind that sub-tab edits.
  static constexpr const char* demoFile = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  std::string walkBase = demoFile;
  int walkPage = -1, walkLine = -1;   // -1: the page the file opens with, its first line
  void FreshDemo(bool reload = true);

  // Answers the windows that `insert` opens with their OK (an element's dialog asks for its
  // properties as it is inserted), Cancel when one stays open.
  int InsertAnsweringOk(const std::function<int()>& insert);

  // The line the display-line panel's sub-tab `tab` is walked on: one whose kind the panel edits on
  // that sub-tab (the panel's own table of kinds and sub-tabs), the first of the demo, else one the
  // graphic editor's insert modes make on the first page with room, kept in a file of the test's
  // folder. False when there is none.
  bool UseLineOfTab(int tab);
  void UseFirstLine();

  void WalkTabs(QTabWidget* tabs);

  // The reason of the first entry whose parts ("part|part") the finding ("field <- \"typed\": fault") all holds.
  template <size_t N>
  static const char* ListedIn(const std::pair<const char*, const char*> (&listed)[N], const std::string& finding) {
    for (const auto& [parts, why] : listed) {
      bool all = true;
      std::istringstream in(parts);
      for (std::string part; std::getline(in, part, '|');) all = all && finding.find(part) != std::string::npos;
      if (all) return why;
    }
    return nullptr;
  }

  // Fields that hold nothing of the application or the settings: what they take is a search, a
  // filter, a place to go or a tool of an editor, judged where it acts.
  static bool Skipped(const QString& name);
  // Fields this walk reaches but does not judge yet, each with why:
  // they are walked and their findings printed, but do not fail the test.
  static const char* Listed(const std::string& name);
};

// The walk through the windows that open over the main window: the element dialogs of the graphic
// page editor and the dialogs of the main window's menus. Each field is typed into in a window
// opened anew on the demo loaded anew, the window is ended with its OK (a window that keeps itself
// open after OK, waiting for a value it refused, with Cancel), and the application and settings
// texts are judged as on the tabs.
class DialogFieldWalk : public FieldWalk {
protected:
  // While a window is open, the boxes the tool shows to say why are windows (as the program installs
  // them at its start): a refusal told in a box is seen as the user sees it. Loading the demo anew
  // between the fields asks nothing.
  ToolSettingsRec settingsAtStart;
  std::string demoBytes;
  static std::string Bytes(const std::string& path);
  // The walk works on a copy of the demo in the test's folder: an item that saves the application
  // (File > Save, an export beside it) writes there, never over the demo of the sources.
  void SetUp() override;
  void TearDown() override;
  static void BoxesAsWindows(bool on);

  // A field of a window: its name (unique inside the window) and the tabs of the window that show it.
  struct DialogField {
    QString name;
    std::vector<std::pair<QString, int>> tabs;   // tab widget's name, index
    QString shown;                                 // what it shows on the demo
    int maxLength = 32767;
    std::vector<QString> accepted;                 // the values it says it takes
    int fromRow = 0;                               // a grid: typed into from this row on
    QString place;                                 // a grid: the row and its kind, as named
  };
  // Opens the window anew and runs `inside` on it while it shows; false when no window opened.
  using Opener = std::function<bool(const std::function<void(QWidget* window)>& inside)>;

  static bool Editable(QWidget* w);

  // The editable fields a window shows, each once, under a name that tells them apart.
  static std::vector<std::pair<QString, QWidget*>> FieldsOf(QWidget* window);
  static QWidget* FieldNamed(QWidget* window, const QString& name);
  static void ShowTabs(QWidget* window, const std::vector<std::pair<QString, int>>& tabs);

  // Every field of every tab of the window, with the tabs that show it.
  static void Collect(QWidget* window, std::vector<std::pair<QString, int>>& tabs, std::vector<DialogField>& out,
                      std::set<QString>& names);

  // Ends the window as a user who is done: OK, and Cancel when it stays open.
  static void PressOk(QWidget* window);

  // Runs `inside` on the modal window that the call opens, with the catcher of other modal windows
  // kept away from it while it shows itself. False when no modal window opened.
  bool WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside);

  // The application each field starts from: the copy of the demo, or a file made from it for the
  // walk; and the settings as the tool started.
  std::string baseFile;
  CanInterfaceSettings canAtStart;
  void FreshBase();

  // Each field of the window the opener opens, typed into in a window opened anew each time.
  void WalkWindow(const std::string& what, const Opener& open);

  // What the walk found: a fault fails the test unless the window's field is listed with its reason.
  void Report(const std::string& what);

  // Fields of these windows that count only in a state of the window other than the one it opens
  // in (a box checked, a mode chosen), or that hold nothing of the application or the settings:
  // typing into them alone keeps nothing, rightly.
  static const char* NotWalked(const std::string& name);

  // Fields (or a field and a text typed, "field <- \"text\"") of these windows that this walk
  // judges but that do not fail it, each with why: their findings are printed.
  static const char* DialogListed(const std::string& name);
};

}  // namespace field_walk
