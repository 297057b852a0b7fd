// field_walk.cpp — the walk engine of the field walks (see field_walk.h).
#include "field_walk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "msg_box_judge.h"
#include "debug/gui/lcd_emu_form.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/display_line_record.h"
#include "design/pages/line_props_panel.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_editor.h"
#include "design/project/file_menu.h"
#include "gui_test_support.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/display/display_line.h"
#include "terminal/net/web_server.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

#include <QTimer>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "design/pages/gui/page_editor_frame.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_editor.h"
#include "can/can_interface_settings.h"
#include "shell/gui/msg_box_window.h"
#include "shell/msg_box.h"
#include "terminal/core/app_data.h"
#include "terminal/display/display_line.h"

namespace field_walk {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // The stamp and the file's own name are no field's doing.
    // (comment lines, such as the counts at the end, follow from the rest)
    if (l.rfind(";", 0) == 0 || l.rfind("t filename=", 0) == 0) continue;
    out.push_back(l);
  }
  return out;
}

// The lines of `after` that `before` does not hold at the same place (a line added or removed
// shifts the rest: then every line from there on counts, which tells as much).
std::vector<std::string> ChangedLines(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::multiset<std::string> old(before.begin(), before.end());
  std::vector<std::string> changed;
  for (const std::string& l : after) {
    auto it = old.find(l);
    if (it != old.end()) old.erase(it);
    else changed.push_back(l);
  }
  for (const std::string& l : old) changed.push_back("(gone) " + l);
  return changed;
}

std::string SettingsText() {
  IniFile ini;
  ToolSettings_Save(ini, ExecutablePath());
  std::string out;
  for (const std::string& l : Lines(ini.ToText()))
    // Where the windows stand and which tab shows are no field's doing.
    if (l.rfind("Left=", 0) != 0 && l.rfind("Top=", 0) != 0 && l.rfind("Width=", 0) != 0 && l.rfind("Height=", 0) != 0 &&
        (l.find("Tab") == std::string::npos || l.rfind("ScriptEditor", 0) == 0) && l.find("Split") == std::string::npos)
      out += l + "\n";
  return out;
}

std::string State() { return APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA) + "\n[settings]\n" + SettingsText(); }

// Whether a text the user typed is found in the changed lines as typed (or, for a number, as a
// number of the same value).
bool HoldsTyped(const std::vector<std::string>& changed, const std::string& typed) {
  for (const std::string& l : changed)
    if (l.rfind("(gone) ", 0) != 0 && l.find(typed) != std::string::npos) return true;
  // 0 is written by leaving the key out: the new line is the old one without one "key=number,".
  if (typed == "0")
    for (const std::string& gone : changed)
      if (gone.rfind("(gone) ", 0) == 0)
        for (const std::string& l : changed) {
          static const QRegularExpression key("(?<=[ ,])[a-z][a-z]=-?[0-9]+,");
          auto it = key.globalMatch(QString::fromStdString(gone.substr(7)));
          while (it.hasNext()) {
            const auto m = it.next();
            if (QString::fromStdString(gone.substr(7)).remove(m.capturedStart(), m.capturedLength()).toStdString() == l)
              return true;
          }
        }
  char* end = nullptr;
  const double v = std::strtod(typed.c_str(), &end);
  if (typed.empty() || *end) return false;
  static const QRegularExpression number("\\$[0-9A-Fa-f]+|[-+]?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?");
  for (const std::string& l : changed) {
    auto it = number.globalMatch(QString::fromStdString(l));
    while (it.hasNext()) {
      const QString n = it.next().captured();
      // (a hexadecimal number, "$5555", is how the form writes some words)
      const double x = n.startsWith('$') ? double(n.mid(1).toULongLong(nullptr, 16)) : n.toDouble();
      if (float(x) == float(v)) return true;   // as a 32-bit float keeps it
    }
  }
  return false;
}

// A message that refuses and says why: it names a range or a length.
bool NamesRangeOrLength(const QString& message) {
  static const QRegularExpression range("[0-9]\\s*\\.\\.\\s*-?[0-9]|[0-9]+ characters|at most [0-9]+|max(imum)? [0-9]+");
  return range.match(message).hasMatch();
}

// Whether a message (in English) says that something typed is not taken.
bool SaysRefused(const QString& m) {
  return m.contains("stays") || m.contains("refus", Qt::CaseInsensitive) || m.contains("is outside") ||
         m.contains("more than") || m.contains("is no ") || m.contains("not saved");
}

// Every text a window shows the user as a message: labels and status bars of every top-level window.
// What a label says is what fits into it: a plain text wider than the label (or, wrapped, taller)
// shows only its start, unless the label's tooltip holds it whole (a refusal seen in part is no
// refusal said). A label is judged as its window lays it out, also once the window is closed (a
// dialog's refusal is heard after it); one hidden inside its window, or on a page not shown, says
// its text as it holds it.
QString SaidByLabel(const QLabel* l) {
  const QString text = l->text();
  if (!l->isVisibleTo(l->window()) || l->textFormat() == Qt::RichText || Qt::mightBeRichText(text) || l->toolTip() == text)
    return text;
  const QFontMetrics fm = l->fontMetrics();
  const int width = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent();
  const int height = l->contentsRect().height() - 2 * l->margin();
  // (a wrapped label shows its lines below one another: a word wider than the label runs past its
  // edge, the words after it show on the lines after it; what the label's height leaves out is cut)
  auto fits = [&](const QString& t) {
    const QRect needed = fm.boundingRect(QRect(0, 0, width, 1 << 20), l->wordWrap() ? Qt::TextWordWrap : 0, t);
    return (l->wordWrap() || needed.width() <= width) && needed.height() <= height;
  };
  if (fits(text)) return text;
  // (the longest start that fits)
  int lo = 0, hi = int(text.size());
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (fits(text.left(mid))) lo = mid;
    else hi = mid - 1;
  }
  return text.left(lo);
}

std::map<const QObject*, QString> ShownTexts() {
  std::map<const QObject*, QString> texts;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    for (QLabel* l : top->findChildren<QLabel*>()) texts[l] = SaidByLabel(l);
    for (QStatusBar* s : top->findChildren<QStatusBar*>()) texts[s] = s->currentMessage();
  }
  return texts;
}

void FieldWalk::SetUp() {
  settingsBefore = ToolSettings;
  // Qt's painting hands every tall fill to the threads of its global pool, in slices, and waits
  // for them: with the thousands of repaints of a walk on the test machine's few loaded cores,
  // waking and waiting costs more than the filling. One pool thread paints the same.
  poolThreads = QThreadPool::globalInstance()->maxThreadCount();
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  folder = UseTemporaryUserFolders("field_walk");
  Plat_UseVirtualClock(true);
  MainForm_SetCommandLineArgument(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  MainForm->show();
  WaitForSettledLayout(MainForm);
  Ticks(6);
  qApp->installEventFilter(&catcher);
}

void FieldWalk::TearDown() {
  qApp->removeEventFilter(&catcher);
  boxes.Report();
  // The web server's place is the process's: what the walk typed into its fields goes for the
  // tests after it.
  ToolSettings = settingsBefore;
  HttpSrv_SetBindAddress(ToolSettings.HttpServerAddress.c_str());
  HttpSrv_SetPort(uint16_t(ToolSettings.HttpServerPort));
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  Plat_UseVirtualClock(false);
  std::filesystem::remove_all(folder);
  QThreadPool::globalInstance()->setMaxThreadCount(poolThreads);
}

void FieldWalk::Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    Plat_AdvanceVirtualClock(50'000'000);
    MainForm->Timer1Timer();
  }
}

void FieldWalk::Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  Ticks(1);
  // A text typed while the page was being switched is taken when the switch is done: waited
  // for, with the page served meanwhile, so that it is judged with its own typing.
  auto* panel = MainForm->CurrentPageTabs->TC_DisplayLineProp;
  for (int i = 0; i < 500 && panel->RetryPending(); ++i) {
    Ticks(1);
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
}

QString FieldWalk::Name(QWidget* w) {
  QString path;
  for (QWidget* p = w; p && p != MainForm; p = p->parentWidget())
    if (!p->objectName().isEmpty()) {
      path = p->objectName() + (path.isEmpty() ? "" : "/" + path);
      if (path.count('/') >= 2) break;
    }
  return path.isEmpty() ? QString(w->metaObject()->className()) : path;
}

QString FieldWalk::Shown(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  return {};
}

bool FieldWalk::ShowsTyped(QWidget* w, const QString& shown, const QString& typed) {
  QString s = shown;
  if (auto* b = qobject_cast<QSpinBox*>(w)) s = b->cleanText();
  if (auto* b = qobject_cast<QDoubleSpinBox*>(w)) s = b->cleanText();
  if (s.trimmed() == typed.trimmed()) return true;
  bool b = false;
  const double y = typed.trimmed().toDouble(&b);
  if (!b) return false;
  // An empty field is "not set", 0.
  if (s.trimmed().isEmpty()) return y == 0;
  // A number shown with its unit or kind after it ("250 ms", "0 (SDO)"), in hexadecimal ("$0FFF"),
  // or as a key's code ("#85").
  static const QRegularExpression lead("^\\s*#?(\\$[0-9A-Fa-f]+|0x[0-9A-Fa-f]+|[-+]?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?)(\\s|$)");
  const auto m = lead.match(s);
  if (!m.hasMatch()) return false;
  QString n = m.captured(1);
  bool a = false;
  double x = 0;
  if (n.startsWith('$') || n.startsWith("0x")) x = double(n.mid(n.startsWith('$') ? 1 : 2).toULongLong(&a, 16));
  else x = n.toDouble(&a);
  return a && float(x) == float(y);
}

std::vector<QString> FieldWalk::AcceptedInputs(QWidget* w, const QString& range) {
  std::vector<QString> out;
  auto whole = [&](long long lo, long long hi) {
    for (long long v : {lo, hi, lo + (hi - lo) / 3})
      if (std::find(out.begin(), out.end(), QString::number(v)) == out.end()) out.push_back(QString::number(v));
  };
  if (!range.isEmpty()) whole(range.split("..")[0].toLongLong(), range.split("..")[1].toLongLong());
  if (!w) return out;
  auto real = [&](double lo, double hi, int decimals) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || std::fabs(lo) > 1e15 || std::fabs(hi) > 1e15) return;
    for (double v : {lo, hi, lo + (hi - lo) / 3}) out.push_back(QString::number(v, 'f', std::clamp(decimals, 0, 6)));
  };
  QLineEdit* e = qobject_cast<QLineEdit*>(w);
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    whole(s->minimum(), s->maximum());
    return out;   // a spin box's keys take numbers only: a pasted text of two lines goes nowhere
  }
  if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
    real(d->minimum(), d->maximum(), d->decimals());
    return out;
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
  if (!e) return out;
  if (auto* v = qobject_cast<const QIntValidator*>(e->validator())) whole(v->bottom(), v->top());
  else if (auto* d = qobject_cast<const QDoubleValidator*>(e->validator())) real(d->bottom(), d->top(), d->decimals());
  if (e->maxLength() < 32767) {
    // A number field's longest number, else the longest word.
    bool number = false;
    e->text().trimmed().toDouble(&number);
    out.push_back(QString(e->maxLength(), number ? '9' : 'W'));
  }
  out.push_back(twoLines);
  return out;
}

QPushButton* FieldWalk::ApplyButtonOf(QWidget* w) {
  // The nearest one: the panel's own before its page's.
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    for (QPushButton* b : p->findChildren<QPushButton*>())
      if (b->isVisible() && b->isEnabled() && b->objectName().startsWith("Btn_Apply")) return b;
    if (qobject_cast<QStackedWidget*>(p->parentWidget()) && qobject_cast<QTabWidget*>(p->parentWidget()->parentWidget()))
      return nullptr;
  }
  return nullptr;
}

void FieldWalk::PressApply(QWidget* w) {
  if (QPushButton* b = ApplyButtonOf(w)) {
    b->click();
    QApplication::processEvents();
  }
}

void FieldWalk::EnterText(QLineEdit* e, const QString& text) {
  if (!text.contains('\n') && text.size() <= e->maxLength()) {
    QTest::keyClick(e, Qt::Key_Delete);
    return QTest::keyClicks(e, text);
  }
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}

void FieldWalk::TypeInto(QWidget* w, const QString& text) {
  w->setFocus();
  QLineEdit* e = qobject_cast<QLineEdit*>(w);
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) e = s->findChild<QLineEdit*>();
  if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
  if (!e) return;
  e->selectAll();
  EnterText(e, text);
  QTest::keyClick(e, Qt::Key_Return);
  if (QWidget* tabs = MainForm->PC_Main) tabs->setFocus();
  QApplication::processEvents();
}

bool FieldWalk::TypeIntoCell(QAbstractItemView* view, const QModelIndex& at, const QString& text) {
  view->setCurrentIndex(at);
  view->edit(at);
  QApplication::processEvents();
  QLineEdit* e = nullptr;
  for (QLineEdit* c : view->viewport()->findChildren<QLineEdit*>())
    if (c->isVisible()) e = c;
  if (!e) return false;
  e->selectAll();
  EnterText(e, text);
  QTest::keyClick(e, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  return true;
}

FieldWalk::Listening FieldWalk::Listen() {
  catcher.said.clear();
  return {ShownTexts(), MainForm->RichEd_ErrorsAndMessages->toPlainText(), LogMark()};
}

QStringList FieldWalk::Heard(const Listening& before) const {
  QStringList messages = catcher.said;
  for (const auto& [o, t] : ShownTexts()) {
    auto it = before.texts.find(o);
    if ((it == before.texts.end() || it->second != t) && !t.isEmpty()) messages << t;
  }
  const QString errorsAfter = MainForm->RichEd_ErrorsAndMessages->toPlainText();
  // The tab keeps its newest lines: what came is what follows the end of the text before.
  const QString tail = before.errors.right(200);
  const int at = tail.isEmpty() ? 0 : errorsAfter.lastIndexOf(tail);
  if (at >= 0) messages << errorsAfter.mid(at + tail.size());
  for (const std::string& line : LogLinesSince(before.log)) messages << QString::fromStdString(line);
  messages.removeAll(QString());
  return messages;
}

bool FieldWalk::TypeWithBoxes(const std::function<bool()>& type) const {
  if (!boxesWhileTyping) return type();
  // The boxes the tool shows to say why are windows while a user types, as the program installs
  // them at its start (a typed serial port that is none is refused in one); loading the demo anew
  // between the fields asks nothing.
  MsgBoxWindow_Install();
  const bool typedIn = type();
  MsgBox_SetPresenter(nullptr);
  MsgBox_SetSuspendStayOnTopHook(nullptr);
  MsgBox_SetBeepHook(nullptr);
  return typedIn;
}

std::vector<QString> FieldWalk::RefusedInputs() { return {QString(300, 'W'), twoLines}; }
                                              
void FieldWalk::NoteShownNames(QWidget* window) {
  if (!shownNames) return;
  QStringList texts;
  for (QWidget* top : window ? QWidgetList{window} : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    for (QLabel* l : top->findChildren<QLabel*>()) texts << l->text();
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) texts << b->text();
    for (QGroupBox* g : top->findChildren<QGroupBox*>()) texts << g->title();
    // (and the names a grid gives its rows, in its first column)
    for (QAbstractItemView* v : top->findChildren<QAbstractItemView*>())
      if (QAbstractItemModel* m = v->model())
        for (int row = 0; row < m->rowCount() && row < 64; ++row) texts << m->index(row, 0).data().toString();
  }
  for (const QString& t : texts)
    for (const QString& p : Pieces(QString(t).remove('&'), {})) shownNames->insert(p);
}

QString FieldWalk::TerminalReport(const QString& typed) {
  const std::string text = typed.toStdString();
  QuietEvaluation quiet;
  ParseContext ctx;
  INTP_InitParseContext(&ctx, text.c_str());
  ctx.options = 0;
  INTP_CtxEvalInt(&ctx);
  const int error = ctx.error;
  INTP_DoneParseContext(&ctx);
  return QString::fromStdString(quiet.FirstError()) + "\n" + (error ? INTP_ErrorText(error) : "");
}

QStringList FieldWalk::Pieces(QString said, const QString& typed) {
  for (const QString& t : {typed, typed.section('\n', 0, 0), typed.left(40), typed.left(32)})
    if (t.size() >= 3) said.replace(t, " ");
  static const QRegularExpression quoted("\"[^\"\\n]*\""), marks("[:;()\\n\\r]|[.,!?](\\s|$)"),
      word("[A-Za-z]{3,}");
  said.replace(quoted, " ");
  // The terminal's log names the place a line's reason comes from in its own words.
  static const QRegularExpression place("INTP: \\([^)]*\\)");
  said.replace(place, " ");
  // (what is left of a text typed, its middle cut out)
  for (auto it = word.globalMatch(said); it.hasNext();)
    if (const QString w = it.next().captured(); typed.contains(w)) said.replace(w, " ");
  const QString report = TerminalReport(typed);
  QStringList pieces;
  for (const QString& p : said.split(marks)) {
    const QString t = p.simplified();
    if (HasWords(t) && !report.contains(t)) pieces << t;
  }
  return pieces;
}

void FieldWalk::JudgeLanguages(QWidget* w, const std::string& field, const QString& typed, const std::function<void()>& start,
                               const std::function<bool()>& type, const QString& shownName) {
  std::map<int, QStringList> said;
  std::map<int, QSet<QString>> names;
  // The labels are compared with what they showed before the first typing: one that keeps the
  // English refusal while the same text is typed in another language says it in English again.
  start();
  const Listening first = Listen();
  // (the names the windows show before anything is typed: a label that a refusal fills is none)
  QSet<QString> namesBefore;
  shownNames = &namesBefore;
  NoteShownNames();
  static const QRegularExpression number("[0-9]+");
  QSet<QString> english;
  int other = 0;
  // English first, then German or French: the language is chosen by what the English refusal says.
  for (int language : {1, 0}) {
    if (language == 0) {
      // The pieces of what the tool said in English to refuse it (the terminal's own log lines that
      // the typing brings, in English in every language, refuse nothing).
      for (const QString& m : said[1])
        for (const QString& line : m.split('\n'))
          if (SaysRefused(line))
            for (const QString& p : Pieces(line, typed)) english.insert(p);
      // Nothing refused in English: there is nothing another language could still say in English.
      if (english.isEmpty()) return;
      // A kind of refusal (what it says without the names of the field and the window and without
      // its numbers) is heard once in German and once in French: one refusal of a kind left
      // untranslated is found at the first field that brings it, in either language.
      QStringList known(namesBefore.begin(), namesBefore.end());
      known << QStringList(names[1].begin(), names[1].end()) << shownName;
      // (a label that held a refusal before is no name: its pieces are the refusal's own)
      known.removeIf([](const QString& n) { return n.size() < 3 || SaysRefused(n); });
      std::sort(known.begin(), known.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
      QStringList kind;
      for (QString p : english) {
        for (const QString& n : known) p.replace(n, "#");
        kind << p.remove(number).simplified();
      }
      kind.sort();
      kind.removeDuplicates();
      std::set<int>& heardIn = refusalKindsHeard[kind.join('|')];
      other = !heardIn.count(49) ? 49 : !heardIn.count(33) ? 33 : 0;
      if (!other) return;
      heardIn.insert(other);
      names[other] = namesBefore;
      language = other;
    }
    changedSinceLoad = true;   // each language from the same start
    if (language != 1) start();
    SetLanguage(language);
    shownNames = &names[language];   // and those of a window opened anew for the typing
    Listening heard = Listen();
    heard.texts = first.texts;
    const bool typedIn = TypeWithBoxes(type);
    Settle();
    // A page that takes its fields with its Apply button says why when it is pressed.
    if (typedIn) PressApply(w);
    Settle();
    TakeOverPendingEdits();
    said[language] = Heard(heard);
    shownNames = nullptr;
    SetLanguage(1);
    changedSinceLoad = true;
    if (!typedIn) return;
  }
  // (a name the window shows at the end of its label, "X-Pos.", loses its full stop to the marks of
  // a sentence there, not in the refusal that names it before a colon)
  auto shown = [&](const QString& p) { return names[other].contains(p) || (p.endsWith('.') && names[other].contains(p.chopped(1))); };
  for (const QString& m : said[other])
    for (const QString& p : Pieces(m, typed))
      if (english.contains(p) && p != shownName && !shown(p) && !SameInTheLanguage(p, LanguageColumn(other)) &&
          !SameInTheLanguage(QString(p).remove(number).simplified(), LanguageColumn(other)))   // "Page 0"
        faults.push_back({field, typed.left(12).toStdString(),
                          "in " + std::string(other == 49 ? "German" : "French") + " still English: \"" + p.toStdString() +
                              "\" in: " + m.left(200).toStdString()});
}

bool FieldWalk::Judge(QWidget* w, const std::string& field, const QString& typed, const QString& shownBefore,
                      const std::function<bool()>& type, QString* rangeNamed) {
  // What a save does anyway (the graphic editor's page given back, pending grid edits applied)
  // is done before, so that only the field's doing is judged; so is what the page's Apply does
  // with nothing typed (the Display Lines tab's gives a bar without a size its own one).
  if (ApplyButtonOf(w)) {
    PressApply(w);
    Settle();   // what it logs is logged before the typing
  }
  TakeOverPendingEdits();
  const std::string before = State();
  const Listening heard = Listen();
  const auto& textsBefore = heard.texts;
  if (!TypeWithBoxes(type)) return false;
  Settle();
  TakeOverPendingEdits();
  std::string after = State();
  // A page that takes its fields with its Apply button: pressed as a user does, when the typing
  // alone changed nothing.
  auto anyNewText = [&] {
    for (const auto& [o, t] : ShownTexts()) {
      auto it = textsBefore.find(o);
      // A refusal of this text: it quotes it or counts its characters, and says it refuses
      // (a length shown elsewhere counts characters too).
      if ((it == textsBefore.end() || it->second != t) && (t.contains(typed.left(32)) || t.contains("characters")) &&
          (t.contains("stays") || t.contains("refus", Qt::CaseInsensitive) || t.contains("is outside") ||
           t.contains("more than") || t.contains("is no ")))
        return true;
    }
    return false;
  };
  // (compared as judged: a stamp line that moved on with the clock is no change)
  if (ChangedLines(Lines(before), Lines(after)).empty() && catcher.said.isEmpty() && !anyNewText() && ApplyButtonOf(w)) {
    PressApply(w);
    Settle();
    TakeOverPendingEdits();
    after = State();
  }
  // (a text longer than the field holds was pasted: it is kept whole or refused, never cut)
  const QString& took = typed;
  const QStringList messages = Heard(heard);
  bool refusalSaid = false, rangeSaid = false;
  for (const QString& m : messages) {
    // A refusal quotes what was typed, or counts its characters, or names its line break; an older
    // message shown again does not.
    // (a text of several lines is quoted by its first, or its line break named)
    if (!typed.isEmpty() && !m.contains(took.left(32)) && !m.contains("characters") &&
        !(typed.contains('\n') && (m.contains("line break") || m.contains(typed.section('\n', 0, 0)))))
      continue;
    if (SaysRefused(m)) refusalSaid = true;
    if (NamesRangeOrLength(m)) {
      rangeSaid = true;
      static const QRegularExpression wholeRange("(?<![0-9.eE])(-?[0-9]+)\\.\\.(-?[0-9]+)(?![0-9.eE])");
      auto m2 = wholeRange.match(m);
      if (rangeNamed && m2.hasMatch() && rangeNamed->isEmpty()) *rangeNamed = m2.captured(0);
    }
  }
  const std::vector<std::string> changed = ChangedLines(Lines(before), Lines(after));
  if (!changed.empty()) changedSinceLoad = true;
  const std::string t = typed.toStdString();
  auto fault = [&](const std::string& why) {
    std::string lines;
    for (size_t i = 0; i < changed.size() && i < 4; ++i) lines += " [" + changed[i].substr(0, 120) + "]";
    faults.push_back({field, t.size() > 24 ? t.substr(0, 12) + "..(" + std::to_string(t.size()) + ")" : t,
                      why + lines + (messages.isEmpty() ? "" : " said: " + messages.join(" | ").left(200).toStdString())});
  };
  if (changed.empty()) {
    // An empty field is "not set" (often 0), which the field may have been already.
    if (typed.isEmpty() || typed == shownBefore || ShowsTyped(w, shownBefore, typed) || rangeSaid || refusalSaid)
      return false;
    fault("nothing kept and nothing said");
    return false;
  }
  if (refusalSaid) {
    fault("refused, yet the file changed");
    return false;
  }
  if (!t.empty() && !HoldsTyped(changed, t)) {
    fault("kept something else than what was typed");
    return false;
  }
  // Its own line of the application, and of the settings (a window that keeps what was chosen
  // last as the next one's start).
  auto part = [](const std::string& state, bool settings) {
    const size_t at = state.find("\n[settings]\n");
    return Lines(settings ? state.substr(at) : state.substr(0, at));
  };
  if (ChangedLines(part(before, false), part(after, false)).size() > 2 ||
      ChangedLines(part(before, true), part(after, true)).size() > 2) {
    fault("more than its own line changed");
    return false;
  }
  return true;
}

void FieldWalk::JudgeKept(const std::string& field, QWidget* w, const QString& typed, const QString& shownAfter) {
  const std::string t = typed.toStdString();
  // A data type or bus typed by its code shows as its name (5 as "U8", 1 as "CAN1").
  const bool byName = field.find("SG_VarDefs[D-Type]") != std::string::npos ||
                      field.find("SG_CdbSignalTable[Bus]") != std::string::npos;
  if (!byName && !ShowsTyped(w, shownAfter, typed))
    faults.push_back({field, t, "kept, but the field shows \"" + shownAfter.left(60).toStdString() + "\""});
  const std::string file = folder + "/kept.rxb";
  const std::string app = APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA), settings = SettingsText();
  ASSERT_EQ(SaveProgramFile(file.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  IniFile ini;
  ToolSettings_Save(ini, ExecutablePath());
  const ToolSettingsRec held = ToolSettings;
  ToolSettingsLoadContext ctx;
  ctx.executablePath = ExecutablePath();
  if (std::filesystem::path(ToolSettings_Path()).parent_path() != std::filesystem::path(ctx.executablePath).parent_path())
    ctx.dataFolder = Plat_UserDataDir();
  ToolSettings_Load(ini, ctx);
  const std::string settingsBack = SettingsText();
  ToolSettings = held;
  ASSERT_EQ(LoadProgramFile(file, 1), 1);
  Settle();
  changedSinceLoad = true;
  std::vector<std::string> lost = ChangedLines(Lines(app), Lines(APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA)));
  for (const std::string& l : ChangedLines(Lines(settings), Lines(settingsBack))) lost.push_back("settings: " + l);
  if (!lost.empty()) faults.push_back({field, t, "kept, but a save and load give back otherwise: [" + lost[0].substr(0, 120) + "]"});
}

std::vector<QString> FieldWalk::Inputs() {
  return {"", "abc", "1e40", "99999999999", QString(300, 'W')};
}

void FieldWalk::WalkField(QWidget* w) {
  const std::string name = Name(w).toStdString();
  ++fieldsWalked;
  if (languagePass) {
    for (const QString& in : RefusedInputs())
      if (w->isVisible() && w->isEnabled())
        JudgeLanguages(w, name, in, [&] { FreshDemo(); }, [&] { TypeInto(w, in); return true; });
    return;
  }
  QString range;
  for (const QString& in : Inputs()) {
    if (!w->isVisible() || !w->isEnabled()) return;
    const QString shown = Shown(w);
    Judge(w, name, in, shown, [&] { TypeInto(w, in); return true; }, &range);
  }
  // A whole-number range named by a refusal: one past each end is refused as well, each end and
  // one inside are taken.
  if (!range.isEmpty()) {
    const QStringList ends = range.split("..");
    const long long lo = ends[0].toLongLong(), hi = ends[1].toLongLong();
    for (long long v : {lo - 1, hi + 1}) {
      if (!w->isVisible() || !w->isEnabled()) return;
      Judge(w, name, QString::number(v), Shown(w), [&] { TypeInto(w, QString::number(v)); return true; }, nullptr);
    }
  }
  for (const QString& in : AcceptedInputs(w, range)) {
    FreshDemo(false);   // (the values typed before are no worse a start than for the texts above)
    if (!w->isVisible() || !w->isEnabled()) return;
    if (Judge(w, name, in, Shown(w), [&] { TypeInto(w, in); return true; }, nullptr)) JudgeKept(name, w, in, Shown(w));
  }
  // A refused text stays in its field as typed: the next field starts from the demo loaded anew.
  changedSinceLoad = true;
}

std::vector<std::pair<int, QString>> FieldWalk::RowsToWalk(QAbstractItemView* view) {
  std::vector<std::pair<int, QString>> rows;
  QAbstractItemModel* m = view->model();
  if (!m || m->rowCount() < 1) return rows;
  static const QRegularExpression kindHeading("type|kind", QRegularExpression::CaseInsensitiveOption);
  std::vector<int> kindColumns;
  for (int col = 0; col < m->columnCount(); ++col)
    if (kindHeading.match(m->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString()).hasMatch()) kindColumns.push_back(col);
  auto kindOf = [&](int row) {
    QStringList kind;
    for (int col : kindColumns) kind << m->index(row, col).data(Qt::DisplayRole).toString().trimmed();
    return kind.join(", ");
  };
  auto add = [&](int row) {
    if (std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == row; })) rows.push_back({row, kindOf(row)});
  };
  add(view->currentIndex().isValid() ? view->currentIndex().row() : 0);
  add(0);
  std::set<QString> kinds;
  for (const auto& r : rows) kinds.insert(r.second);
  if (!kindColumns.empty())
    for (int row = 0; row < m->rowCount(); ++row)
      if (kinds.insert(kindOf(row)).second) add(row);
  add(m->rowCount() - 1);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void FieldWalk::WalkGrid(QAbstractItemView* view) {
  QAbstractItemModel* m = view->model();
  if (!m || m->rowCount() < 1) return;
  const std::vector<std::pair<int, QString>> rows = RowsToWalk(view);
  bool first = true;
  for (const auto& [row, kind] : rows)
    for (int col = 0; col < m->columnCount(); ++col) {
      if (m->rowCount() < 1) return;
      const QModelIndex at = m->index(std::min(row, m->rowCount() - 1), col);
      if (!(m->flags(at) & Qt::ItemIsEditable)) continue;
      const QString heading = m->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
      // (the row is named as the grid shows it: its place, and its kind where the grid has kinds)
      const std::string name = Name(view).toStdString() + "[" + heading.toStdString() + "]" +
                               (rows.size() > 1 ? " row " + std::to_string(row) : std::string()) +
                               (kind.isEmpty() ? std::string() : " (" + kind.toStdString() + ")");
      if (Skipped(QString::fromStdString(name))) continue;
      if (!first) FreshDemo();
      first = false;
      if (!view->isVisible() || m->rowCount() < 1) return;
      ++fieldsWalked;
      WalkCell(view, name, heading, row, col);
    }
}

void FieldWalk::WalkCell(QAbstractItemView* view, const std::string& name, const QString& heading, int row, int col) {
  QAbstractItemModel* m = view->model();
  if (languagePass) {
    for (const QString& in : RefusedInputs())
      JudgeLanguages(view, name, in, [&] { FreshDemo(); }, [&] {
        if (!view->isVisible() || m->rowCount() < 1) return false;
        return TypeIntoCell(view, m->index(std::min(row, m->rowCount() - 1), col), in);
      }, heading);
    return;
  }
  QString range;
  for (const QString& in : Inputs()) {
    if (!view->isVisible()) return;
    const QModelIndex cell = m->index(std::min(row, m->rowCount() - 1), col);
    Judge(view, name, in, cell.data(Qt::EditRole).toString(), [&] { return TypeIntoCell(view, cell, in); }, &range);
  }
  if (!range.isEmpty()) {
    const QStringList ends = range.split("..");
    for (long long v : {ends[0].toLongLong() - 1, ends[1].toLongLong() + 1}) {
      if (!view->isVisible()) return;
      const QModelIndex cell = m->index(std::min(row, m->rowCount() - 1), col);
      Judge(view, name, QString::number(v), cell.data(Qt::EditRole).toString(),
            [&] { return TypeIntoCell(view, cell, QString::number(v)); }, nullptr);
    }
  }
  // What the cell's editor says it takes.
  std::vector<QString> accepted;
  if (!view->isVisible() || m->rowCount() < 1) return;
  {
    const QModelIndex cell = m->index(std::min(row, m->rowCount() - 1), col);
    view->setCurrentIndex(cell);
    view->edit(cell);
    QApplication::processEvents();
    for (QLineEdit* c : view->viewport()->findChildren<QLineEdit*>())
      if (c->isVisible()) {
        accepted = AcceptedInputs(c, range);
        QTest::keyClick(c, Qt::Key_Escape);
      }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  for (const QString& in : accepted) {
    FreshDemo();   // (a row's cells check each other: each value on the row as the demo has it)
    if (!view->isVisible() || m->rowCount() < 1) return;
    const QModelIndex cell = m->index(std::min(row, m->rowCount() - 1), col);
    if (Judge(view, name, in, cell.data(Qt::EditRole).toString(), [&] { return TypeIntoCell(view, cell, in); }, nullptr))
      JudgeKept(name, view, in, m->index(std::min(row, m->rowCount() - 1), col).data(Qt::EditRole).toString());
  }
}

bool FieldWalk::InsideItemViewOrBox(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<QAbstractItemView*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p))
      return true;
  return false;
}

void FieldWalk::WalkShownFields(QWidget* page) {
  std::vector<QWidget*> fields;
  for (QWidget* w : page->findChildren<QWidget*>()) {
    if (walked.count(w) || !w->isVisible() || !w->isEnabled() || InsideItemViewOrBox(w)) continue;
    bool editable = false;
    if (auto* e = qobject_cast<QLineEdit*>(w)) editable = !e->isReadOnly();
    else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) editable = !s->isReadOnly();
    else if (auto* c = qobject_cast<QComboBox*>(w)) editable = c->isEditable();
    else if (qobject_cast<QAbstractItemView*>(w)) editable = true;
    // A control the keys never reach (the arrows of an up-down pair) takes no typing.
    if (w->focusPolicy() == Qt::NoFocus) editable = false;
    if (!editable || Skipped(Name(w))) continue;
    walked.insert(w);
    fields.push_back(w);
  }
  for (QWidget* w : fields) {
    FreshDemo();
    if (!w->isVisible()) continue;
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) WalkGrid(v);
    else WalkField(w);
  }
}

void FieldWalk::ShowPath() {
  for (const auto& [tabs, i] : path) {
    tabs->setCurrentIndex(i);
    Settle();
  }
}

void FieldWalk::FreshDemo(bool reload) {
  if (changedSinceLoad && reload) {
    ASSERT_EQ(LoadProgramFile(walkBase, 1), 1);
    changedSinceLoad = false;
  }
  Settle();
  if (walkPage >= 0 && CurrentPageNr != walkPage) {
    SelectCurrentPage(walkPage, 1);
    Settle();
  }
  // The panels of the current page edit the display line selected.
  MainForm->CurrentPageTabs->SG_DisplayLines->SelectCell(1, walkLine < 0 ? 1 : FindDisplayLineGridRow(walkLine));
  Settle();
  ShowPath();
}

int FieldWalk::InsertAnsweringOk(const std::function<int()>& insert) {
  qApp->removeEventFilter(&catcher);
  QWidget* pressed = nullptr;
  QTimer ok;
  ok.setInterval(0);
  QObject::connect(&ok, &QTimer::timeout, [&pressed] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    auto* d = qobject_cast<QDialog*>(w);
    if (w == pressed) return d ? d->reject() : void(w->close());
    pressed = w;
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->isVisible() && b->isEnabled() && QString(b->text()).remove('&') == "OK") return b->click();
    if (d) d->accept();
  });
  ok.start();
  const int at = insert();
  ok.stop();
  qApp->installEventFilter(&catcher);
  return at;
}

bool FieldWalk::UseLineOfTab(int tab) {
  auto tabOf = [](const EEP_Command& c) {
    const std::string format(c.u.displ.format, strnlen(c.u.displ.format, sizeof c.u.displ.format));
    return LinePropsTabOfKind(GetLineElementKind(format.c_str(), 0));
  };
  walkBase = demoFile;
  walkPage = walkLine = -1;
  changedSinceLoad = true;
  FreshDemo();
  for (int p = 0; p < APPL_GeneralSettings().nr_display_pages; ++p)
    for (int l = 0; l < PE_LINES; ++l)
      if (APPL_GetPage(p)->lines[l].type == LINE_DISPLAY && tabOf(APPL_GetPage(p)->lines[l]) == tab) {
        walkPage = p, walkLine = l;
        return true;
      }
  TCurrentPageTabs* tabs = MainForm->CurrentPageTabs;
  for (int p = 0; p < APPL_GeneralSettings().nr_display_pages && walkPage < 0; ++p) {
    SelectCurrentPage(p, 1);
    tabs->ShowSubTab(SUBTAB_GRAPHIC_EDITOR, false);
    Settle();
    if (tabs->EditorLoadPage(p, APPL_GetPage(p)) != 1) continue;
    PageEditor& editor = tabs->TPageEditorFrame1->Model();
    if (!editor.EditingAllowed()) continue;
    // Every insert mode of the editor (its tool buttons and the "Insert other" menu): a mode it
    // does not know inserts nothing.
    for (int mode = 1; mode <= 16 && walkPage < 0 && editor.FindFreeLine(1) >= 0; ++mode) {
      if (mode == 7) editor.ChooseShape(4);   // a shape of the insert menu: a frame rectangle
      else editor.SetInsertMode(mode);
      auto before = std::make_unique<EEP_PageDef>(editor.EditPage);
      const int at = InsertAnsweringOk([&] { return editor.InsertAt(16, 16); });
      if (at < 0) continue;
      if (tabOf(editor.EditPage.lines[at]) == tab) walkPage = p, walkLine = at;
      else editor.EditPage = *before;   // another kind (with the lines that came with it) is taken out
    }
    TakeOverPendingEdits();
  }
  if (walkPage < 0) return false;
  walkBase = folder + "/with_line_of_tab_" + std::to_string(tab) + ".rxb";
  EXPECT_EQ(SaveProgramFile(walkBase.c_str(), SAVE_ALL_BUT_FONT_DATA), 1);
  return true;
}

void FieldWalk::UseFirstLine() {
  walkBase = demoFile;
  walkPage = walkLine = -1;
  changedSinceLoad = true;
}

void FieldWalk::WalkTabs(QTabWidget* tabs) {
  for (int i = 0; i < tabs->count(); ++i) {
    if (!tabs->isTabEnabled(i)) continue;
    // Each sub-tab of the display-line panel edits lines of its own kinds: it is walked on one.
    const bool lineTab = tabs == MainForm->CurrentPageTabs->TC_DisplayLineProp->PC_DispLineProps;
    if (lineTab && !UseLineOfTab(i)) {
      std::printf("not walked: %s, no line of its kind\n", tabs->widget(i)->objectName().toStdString().c_str());
      UseFirstLine();
      continue;
    }
    if (lineTab)
      std::printf("%s walked on page %d line %d of %s\n", tabs->widget(i)->objectName().toStdString().c_str(), walkPage,
                  walkLine, walkBase == demoFile ? "the demo" : "a file made with the editor");
    path.push_back({tabs, i});
    ShowPath();
    QWidget* page = tabs->widget(i);
    WalkShownFields(page);
    ShowPath();
    for (QTabWidget* inner : page->findChildren<QTabWidget*>())
      if (inner->isVisible()) WalkTabs(inner);
    path.pop_back();
    if (lineTab) UseFirstLine();
  }
}

bool FieldWalk::Skipped(const QString& name) {
  static const char* const notStored[] = {"Search", "Find", "Filter", "ED_Cmd", "Combo_Language",
                                          "Ed_PageNumber",       // goes to a page
                                          "Ed_IconZoomFactor",   // the icon editor's zoom
                                          "Ed_IconEditorColor",  // the icon editor's pen
                                          "ED_StatusMessage",    // the Errors tab's status line
                                          "Ed_ChnStatusMsg"};    // a status shown
  for (const char* s : notStored)
    if (name.contains(s)) return true;
  return false;
}

const char* FieldWalk::Listed(const std::string& name) {
  static const std::pair<const char*, const char*> listed[] = {
      {"[Nr]", "a row's line number: moves the row, judged by the row tests"},
      {"[Current Value]", "the running value, not the definition"},
      {"SG_DisplayLines[Color]", "-1 and the colour a line has are equal texts: nothing to store"},
      {"SG_DisplayLines[W]|<- \"0\": nothing kept", "a size 0 is no size: Apply gives a bar the size of its command"},
      {"SG_DisplayLines[H]|<- \"0\": nothing kept", "a size 0 is no size: Apply gives a bar the size of its command"},
      {"SG_VarDefs[DAQ Chn]|<- \"-1\": nothing kept", "-1 is no DAQ channel, which the grid shows as an empty cell: nothing to store"},
      {"TC_DisplayLineProp/Ed_DisplFgColor", "-1 is the default colour the line has already: nothing to store"},
      {"TC_DisplayLineProp/Ed_DisplBgColor", "-1 is the default colour the line has already: nothing to store"},
  };
  return ListedIn(listed, name);
}

std::string DialogFieldWalk::Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void DialogFieldWalk::SetUp() {
  FieldWalk::SetUp();
  demoBytes = Bytes(VISTREL_SOURCE_DIR "/examples/demo.rxb");
  baseFile = folder + "/demo.rxb";
  std::ofstream(baseFile, std::ios::binary) << demoBytes;
  ASSERT_EQ(LoadProgramFile(baseFile, 1), 1);
  changedSinceLoad = false;
  Settle();
  // Items that talk to a terminal talk to this machine only, on a port nobody serves.
  ToolSettings.RemoteIP = "127.0.0.1:9";
  // The settings name the copy as the current file from here on.
  settingsAtStart = ToolSettings;
  canAtStart = CanIntfSettings;
}

void DialogFieldWalk::TearDown() {
  EXPECT_EQ(Bytes(VISTREL_SOURCE_DIR "/examples/demo.rxb"), demoBytes) << "the walk wrote over the demo";
  CanIntfSettings = canAtStart;
  FieldWalk::TearDown();
}

void DialogFieldWalk::BoxesAsWindows(bool on) {
  if (on) return MsgBoxWindow_Install();
  MsgBox_SetPresenter(nullptr);
  MsgBox_SetSuspendStayOnTopHook(nullptr);
  MsgBox_SetBeepHook(nullptr);
}

bool DialogFieldWalk::Editable(QWidget* w) {
  if (!w->isVisible() || !w->isEnabled() || InsideItemViewOrBox(w) || w->focusPolicy() == Qt::NoFocus) return false;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return !s->isReadOnly();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->isEditable();
  return qobject_cast<QAbstractItemView*>(w) != nullptr;
}

std::vector<std::pair<QString, QWidget*>> DialogFieldWalk::FieldsOf(QWidget* window) {
  std::vector<std::pair<QString, QWidget*>> out;
  std::map<QString, int> seen;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || InsideItemViewOrBox(w) || w->focusPolicy() == Qt::NoFocus) continue;
    QString name = Name(w);
    const int n = seen[name]++;
    if (n > 0) name += QString("#%1").arg(n + 1);
    if (Editable(w)) out.push_back({name, w});
  }
  return out;
}

QWidget* DialogFieldWalk::FieldNamed(QWidget* window, const QString& name) {
  for (const auto& [n, w] : FieldsOf(window))
    if (n == name) return w;
  return nullptr;
}

void DialogFieldWalk::ShowTabs(QWidget* window, const std::vector<std::pair<QString, int>>& tabs) {
  for (const auto& [name, index] : tabs)
    for (QTabWidget* t : window->findChildren<QTabWidget*>())
      if (t->objectName() == name) t->setCurrentIndex(index);
  QApplication::processEvents();
}

void DialogFieldWalk::Collect(QWidget* window, std::vector<std::pair<QString, int>>& tabs, std::vector<DialogField>& out,
                              std::set<QString>& names) {
  for (const auto& [name, w] : FieldsOf(window)) {
    if (names.count(name) || Skipped(name)) continue;
    names.insert(name);
    DialogField f{name, tabs, Shown(w), 32767, {}, 0, {}};
    if (auto* e = qobject_cast<QLineEdit*>(w)) f.maxLength = e->maxLength();
    f.accepted = AcceptedInputs(w, QString());
    auto* view = qobject_cast<QAbstractItemView*>(w);
    if (!view) {
      out.push_back(f);
      continue;
    }
    // A grid: from each of the rows its walk edits, the first cell that takes typing.
    const std::vector<std::pair<int, QString>> rows = RowsToWalk(view);
    for (const auto& [row, kind] : rows) {
      f.fromRow = row;
      f.place = (rows.size() > 1 ? " row " + QString::number(row) : QString()) + (kind.isEmpty() ? QString() : " (" + kind + ")");
      out.push_back(f);
    }
  }
  for (QTabWidget* t : window->findChildren<QTabWidget*>()) {
    if (!t->isVisible() || std::any_of(tabs.begin(), tabs.end(), [&](auto& p) { return p.first == t->objectName(); }))
      continue;
    const int current = t->currentIndex();
    for (int i = 0; i < t->count(); ++i) {
      if (!t->isTabEnabled(i)) continue;
      t->setCurrentIndex(i);
      QApplication::processEvents();
      tabs.push_back({t->objectName(), i});
      Collect(window, tabs, out, names);
      tabs.pop_back();
    }
    t->setCurrentIndex(current);
  }
}

void DialogFieldWalk::PressOk(QWidget* window) {
  QPushButton* ok = nullptr;
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (!b->isVisible() || !b->isEnabled()) continue;
    const QString name = b->objectName().toLower(), text = QString(b->text()).remove('&');
    if (name == "btn_ok" || name == "bitbtn_ok" || name == "bt_ok" || name == "btn_okay") ok = b;
    else if (!ok && text == "OK") ok = b;
  }
  if (ok) ok->click();
  else if (auto* d = qobject_cast<QDialog*>(window)) d->accept();
  QApplication::processEvents();
  if (window->isVisible()) {
    if (auto* d = qobject_cast<QDialog*>(window)) d->reject();
    else window->close();
    QApplication::processEvents();
  }
}

bool DialogFieldWalk::WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
  bool shown = false;
  QTimer wait;
  wait.setInterval(0);
  QObject::connect(&wait, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    wait.stop();
    qApp->installEventFilter(&catcher);
    shown = true;
    inside(w);
    if (w->isVisible()) PressOk(w);
  });
  qApp->removeEventFilter(&catcher);
  BoxesAsWindows(true);
  wait.start();
  open();
  wait.stop();
  BoxesAsWindows(false);
  qApp->removeEventFilter(&catcher);
  qApp->installEventFilter(&catcher);
  return shown;
}

void DialogFieldWalk::FreshBase() {
  ToolSettings = settingsAtStart;
  CanIntfSettings = canAtStart;   // the CAN interface window's record, a settings section of its own
  if (changedSinceLoad) {
    ASSERT_EQ(LoadProgramFile(baseFile, 1), 1);
    changedSinceLoad = false;
  }
  Settle();
}

void DialogFieldWalk::WalkWindow(const std::string& what, const Opener& open) {
  std::vector<DialogField> fields;
  FreshBase();
  TakeOverPendingEdits();
  const std::string demo = State();
  const bool opened = open([&](QWidget* window) {
    std::vector<std::pair<QString, int>> tabs;
    std::set<QString> names;
    Collect(window, tabs, fields, names);
  });
  if (!opened) {
    std::printf("%s: no window opened\n", what.c_str());
    return;
  }
  // The window ended with OK untouched changes nothing (or only the form it writes its element
  // in, judged once here): each field is then judged from what such an OK leaves.
  TakeOverPendingEdits();
  const std::vector<std::string> untouched = ChangedLines(Lines(demo), Lines(State()));
  if (!untouched.empty()) {
    changedSinceLoad = true;
    std::string lines;
    for (size_t i = 0; i < untouched.size() && i < 4; ++i) lines += " [" + untouched[i].substr(0, 120) + "]";
    // (the walk of what the fields keep judges that; the walk of the languages only what they say)
    if (!languagePass) faults.push_back({what + ": OK", "", "OK without typing changed the file:" + lines});
  }
  QLineEdit stand;   // what Judge asks of the field itself: the keys it takes
  for (const DialogField& f : fields) {
    const std::string name = what + ": " + (f.name + f.place).toStdString();
    // A field listed as a whole counts only in a state of its window that the walk does not set.
    if (const char* why = NotWalked(name)) {
      std::printf("not walked (%s): %s\n", why, name.c_str());
      continue;
    }
    ++fieldsWalked;
    stand.setMaxLength(f.maxLength);
    QString range;
    // The field's own text typed again, and OK: a window that writes its element in a form of its
    // own (a button's or icon's command spelled anew) does so at any change; what the field
    // typed then changes is judged from that form.
    auto ownForm = [&] {
      open([&](QWidget* window) {
        ShowTabs(window, f.tabs);
        QWidget* w = FieldNamed(window, f.name);
        if (w && !qobject_cast<QAbstractItemView*>(w)) TypeInto(w, f.shown);
      });
      changedSinceLoad = true;
    };
    FreshBase();
    TakeOverPendingEdits();
    const std::string fresh = State();
    ownForm();
    TakeOverPendingEdits();
    const bool formOfItsOwn = State() != fresh;
    QString shownTyped;   // what the field showed when the typing was done
    // Opens the window anew and types into the field; false when it typed nothing.
    auto typeIn = [&](const QString& in) {
      bool typed = false;
      open([&](QWidget* window) {
        ShowTabs(window, f.tabs);
        NoteShownNames(window);
        QWidget* w = FieldNamed(window, f.name);
        if (!w) return;
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
          QAbstractItemModel* m = v->model();
          // The first cell that takes typing, row by row: a grid may hold rows that are read
          // only (the diagram's channels that it does not show).
          for (int row = f.fromRow; m && row < m->rowCount() && !typed; ++row)
            for (int col = 0; col < m->columnCount() && !typed; ++col)
              if (m->flags(m->index(row, col)) & Qt::ItemIsEditable) {
                typed = TypeIntoCell(v, m->index(row, col), in);
                shownTyped = m->index(row, col).data(Qt::EditRole).toString();
              }
        } else {
          TypeInto(w, in);
          typed = true;
          shownTyped = Shown(w);
          if (auto* b = qobject_cast<QSpinBox*>(w)) shownTyped = b->cleanText();   // without its unit
          if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) shownTyped = d->cleanText();
        }
      });
      return typed;
    };
    auto startOver = [&] {
      FreshBase();
      if (formOfItsOwn) ownForm();
      shownTyped.clear();
    };
    if (languagePass) {
      for (const QString& in : RefusedInputs()) JudgeLanguages(&stand, name, in, startOver, [&] { return typeIn(in); });
      continue;
    }
    auto judge = [&](const QString& in, QString* named) {
      startOver();
      return Judge(&stand, name, in, f.shown, [&] { return typeIn(in); }, named);
    };
    for (const QString& in : Inputs()) judge(in, &range);
    if (!range.isEmpty()) {
      const QStringList ends = range.split("..");
      for (long long v : {ends[0].toLongLong() - 1, ends[1].toLongLong() + 1}) judge(QString::number(v), nullptr);
    }
    // What the field says it takes: kept, the field shows it and a save and load give it back.
    std::vector<QString> accepted = AcceptedInputs(nullptr, range);
    for (const QString& in : f.accepted)
      if (std::find(accepted.begin(), accepted.end(), in) == accepted.end()) accepted.push_back(in);
    for (const QString& in : accepted)
      if (judge(in, nullptr)) JudgeKept(name, &stand, in, shownTyped);
  }
}

void DialogFieldWalk::Report(const std::string& what) {
  int listed = 0;
  for (const Verdict& v : faults) {
    // (a window listed for what it keeps is judged on its language all the same)
    if (const char* why = languagePass ? nullptr : DialogListed(v.field + " <- \"" + v.typed + "\": " + v.fault)) {
      ++listed;
      std::printf("listed (%s): %s <- \"%s\": %s\n", why, v.field.c_str(), v.typed.c_str(), v.fault.substr(0, 200).c_str());
      continue;
    }
    ADD_FAILURE() << v.field << " <- \"" << v.typed << "\": " << v.fault;
  }
  std::printf("%s: fields walked: %d, findings on listed fields: %d\n", what.c_str(), fieldsWalked, listed);
}

const char* DialogFieldWalk::NotWalked(const std::string& name) {
  static const std::pair<const char*, const char*> unused[] = {
      {"TButtonEditDlg/Ed_BtnText1", "the first alternative's text counts once its \"if (\" is checked"},
      {"TButtonEditDlg/Ed_BtnCond1", "the first alternative's condition counts once its \"if (\" is checked"},
      {"TButtonEditDlg/Ed_BtnText2", "the second alternative's text counts once its \"if (\" is checked"},
      {"TButtonEditDlg/Ed_BtnCond2", "the second alternative's condition counts once its \"if (\" is checked"},
      {"TButtonEditDlg/Ed_EdgeRadius", "the radius counts only with the rounded style chosen"},
      {"Ed_IconCaseValue", "a case's value counts once its case is checked and has an icon"},
      {"Ed_InvertIconIf", "the expression counts once Invert is checked"},
      {"TBargraphDlgForm/Ed_BarOrigin", "the origin value counts only with the user origin chosen"},
      {"TBargraphDlgForm/Ed_TargetValue", "the target value counts only with a target indicator chosen"},
      {"TBargraphDlgForm/Ed_TargetFillPattern", "the target's fill pattern counts only with a target indicator chosen"},
      {"PasswordDialog/", "a password counts with its repeat, typed alike: the walk types one field at a time"},
      {"WatchForm/", "the debugger's watch expressions: a view of the running terminal"},
      {"Access Authorisation", "a password asked for once, not kept"},
      {"Remove \"disclaimer\"", "a release code asked for once, not kept"},
      {"Find (globally)", "a text to search for"},
      {"Bus Simulator: ", "the bus simulator's messages: a tool of its own, not the application"},
  };
  for (const auto& [part, why] : unused)
    if (name.find(part) != std::string::npos) return why;
  return nullptr;
}

const char* DialogFieldWalk::DialogListed(const std::string& name) {
  static const std::pair<const char*, const char*> listed[] = {
      {"Ed_DisplXZoom <- \"0\"", "0 is the plain size the line has: nothing to store"},
      {"Ed_DisplYZoom <- \"0\"", "0 is the plain size the line has: nothing to store"},
      {"Ed_DisplFgColor <- \"-1\"", "-1 is the default colour, which the file writes by leaving the colour out"},
      {"Ed_DisplBgColor <- \"-1\"", "-1 is the default colour, which the file writes by leaving the colour out"},
      {"Ed_DisplBgColor2 <- \"-1\"", "-1 is the default colour, which the file writes by leaving the colour out"},
      {"CanBaudAnd2IdDlg/Ed_RxCanId", "hexadecimal identifier: what it keeps is written in decimal, which the walk cannot match to what was typed"},
      {"CanBaudAnd2IdDlg/Ed_TxCanId", "hexadecimal identifier: what it keeps is written in decimal, which the walk cannot match to what was typed"},
      {"Assistant > New Program", "makes a new application for the device chosen: the file changes as it should"},
      {"Icon > Create new", "OK adds the new icon, its lines with it: the file changes as it should"},
      {"DIAGRAM dialog|more than its own line changed", "a diagram is several lines of the page (its channels and scales follow its size and channels)"},
      {"Ed_DisplXZoom|kept something else", "the zoom is kept packed with the other one into one number (zo)"},
      {"Ed_DisplYZoom|kept something else", "the zoom is kept packed with the other one into one number (zo)"},
  };
  return ListedIn(listed, name);
}

}  // namespace field_walk
