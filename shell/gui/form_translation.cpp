#include "shell/gui/form_translation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QPointer>
#include <QTranslator>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVariant>
#include <cstring>

#include "shell/translation.h"
#include "terminal/core/log_call.h"

namespace {
QString Marked(const QString& text) { return QChar('_') + text; }

bool NotFound() { return TranslationState.translated == 0; }
bool TestMode() { return TranslationState.testMode != 0; }

// Every caption is translated from its English source, which the control keeps beside the text
// it was last given; a switch then never translates a translation, so any order of languages
// shows what a fresh start in the last one shows. A caption the program set since (a new text
// in any language) becomes the new source, taken back to its English form where the
// dictionary knows it.
QString EnglishOf(const QString& text) {
  QString t = text.startsWith('_') ? text.mid(1) : text;
  QByteArray utf8 = t.toUtf8();
  for (const TranslationRow* row = TranslationTable; row->text[0]; ++row)
    if (std::strcmp(row->text[0], utf8.constData()) == 0) return t;
  for (int column = 1; column <= 2; ++column)
    for (const TranslationRow* row = TranslationTable; row->text[0]; ++row)
      if (row->text[column] && row->text[column][0] && row->text[0][0] && std::strcmp(row->text[column], utf8.constData()) == 0)
        return QString::fromUtf8(row->text[0]);
  return t;
}

QString SourceOf(QObject* o, const QByteArray& key, const QString& current) {
  const QByteArray shownName = QByteArray("trShown_") + key, sourceName = QByteArray("trSource_") + key;
  QVariant shown = o->property(shownName.constData());
  if (shown.isValid() && shown.toString() == current) return o->property(sourceName.constData()).toString();
  QString source = EnglishOf(current);
  o->setProperty(sourceName.constData(), source);
  return source;
}

void Remember(QObject* o, const QByteArray& key, const QString& shown) {
  o->setProperty((QByteArray("trShown_") + key).constData(), shown);
}

QString Tr(const QString& english) {
  QByteArray utf8 = english.toUtf8();
  return QString::fromUtf8(TranslateString(0, utf8.constData()));
}

// Translates one caption of o (its key names which one) and returns the text to show.
template <class Mark>
QString TrCaption(QObject* o, const QByteArray& key, const QString& current, Mark mark) {
  QString t = Tr(SourceOf(o, key, current));
  if (NotFound()) t = mark(t);
  Remember(o, key, t);
  return t;
}


void Colour(QWidget* w, bool found) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, found ? Qt::darkGreen : Qt::red);
  p.setColor(QPalette::ButtonText, found ? Qt::darkGreen : Qt::red);
  w->setPalette(p);
}

void Italic(QWidget* w) {
  QFont f = w->font();
  f.setItalic(true);
  w->setFont(f);
}

QString Keep(const QString& t) { return t; }

template <class T>
void TranslateHint(T* w) {
  if (!w->toolTip().isEmpty()) w->setToolTip(TrCaption(w, "tip", w->toolTip(), Keep));
}

// Items of a list: each missing one is marked and reported, and does not count for the control.
QString TranslateItem(const QString& ownerName, QObject* component, int index, const QString& item) {
  QString t = TrCaption(component, "item" + QByteArray::number(index), item, Marked);
  if (NotFound()) {
    ReportUntranslatedText(ownerName, component);
    TranslationState.translated = 1;
  }
  return t;
}

QString ClassName(const QObject* o) { return QString::fromLatin1(o->metaObject()->className()); }

// A table's column headings, each from its English source like a caption. Headings the window sets
// anew later (a refill after the translation) are translated as they come, so that none shows in
// English until the next language switch. A heading the dictionary lacks shows as it was given.
void TranslateHeadings(QTableWidget* w) {
  static bool busy = false;   // the headings set here come back through the same signal
  if (busy) return;
  busy = true;
  for (int c = 0; c < w->columnCount(); ++c) {
    QTableWidgetItem* item = w->horizontalHeaderItem(c);
    if (!item || item->text().isEmpty()) continue;
    const QByteArray key = "head" + QByteArray::number(c);
    const QByteArray source = SourceOf(w, key, item->text()).toUtf8();
    const QString t = QString::fromUtf8(TranslateFromAnyThread(source.constData()));
    Remember(w, key, t);
    if (item->text() != t) item->setText(t);
  }
  busy = false;
}

void FollowHeadings(QTableWidget* w) {
  if (!w->property("trHeadings").toBool()) {
    w->setProperty("trHeadings", true);
    QObject::connect(w->model(), &QAbstractItemModel::headerDataChanged, w, [w](Qt::Orientation o, int, int) {
      if (o == Qt::Horizontal) TranslateHeadings(w);
    });
  }
  TranslateHeadings(w);
}
}  // namespace

int ComponentTag(const QObject* component) { return component->property("Tag").toInt(); }
void SetComponentTag(QObject* component, int tag) { component->setProperty("Tag", tag); }

void TranslateComponent(const QString& ownerName, QObject* component) {
  const QString cls = ClassName(component);
  const int tag = ComponentTag(component);
  // In test mode a missing text is coloured or set in italics instead of marked.
  auto mark = [](const QString& t) { return TestMode() ? t : Marked(t); };
  if (cls == "QLabel") {
    auto* w = static_cast<QLabel*>(component);
    w->setText(TrCaption(w, "text", w->text(), mark));
    if (TestMode()) Colour(w, !NotFound());
  } else if (cls == "QPushButton") {
    auto* w = static_cast<QPushButton*>(component);
    w->setText(TrCaption(w, "text", w->text(), mark));
    bool missing = NotFound();
    TranslateHint(w);
    if (missing && TestMode()) Italic(w);
    TranslationState.translated = missing ? 0 : 1;
  } else if (cls == "QRadioButton") {
    auto* w = static_cast<QRadioButton*>(component);
    w->setText(TrCaption(w, "text", w->text(), mark));
    if (NotFound() && TestMode()) Italic(w);
  } else if (cls == "QTabWidget") {
    // The pages' captions live in the page control; each page is a tab sheet.
    auto* w = static_cast<QTabWidget*>(component);
    for (int i = 0; i < w->count(); ++i) {
      if (ComponentTag(w->widget(i)) & TAG_NO_TRANSLATE) continue;
      w->setTabText(i, TrCaption(w, "tab" + QByteArray::number(i), w->tabText(i), Marked));
      if (NotFound() && TestMode() && TranslationState.lastUntranslated[0])
        ReportUntranslatedText(ownerName, w->widget(i));
      TranslationState.translated = 1;
    }
  } else if (cls == "QCheckBox") {
    auto* w = static_cast<QCheckBox*>(component);
    w->setText(TrCaption(w, "text", w->text(), mark));
    bool missing = NotFound();
    TranslateHint(w);
    if (TestMode()) Colour(w, !missing);
    TranslationState.translated = missing ? 0 : 1;
  } else if (cls == "QAction" || cls == "QMenu") {
    QString text = cls == "QMenu" ? static_cast<QMenu*>(component)->title() : static_cast<QAction*>(component)->text();
    // Only the tool's own menu items have names; Qt's helper actions are left alone.
    if (text.isEmpty() || component->objectName().isEmpty()) return;
    QString t = TrCaption(component, "text", text, Marked);
    if (cls == "QMenu") static_cast<QMenu*>(component)->setTitle(t);
    else static_cast<QAction*>(component)->setText(t);
  } else if (cls == "QGroupBox") {
    auto* w = static_cast<QGroupBox*>(component);
    w->setTitle(TrCaption(w, "text", w->title(), Marked));
  } else if (cls == "QListWidget" && (tag & TAG_TRANSLATE_ITEMS)) {
    auto* w = static_cast<QListWidget*>(component);
    for (int i = 0; i < w->count(); ++i) w->item(i)->setText(TranslateItem(ownerName, component, i, w->item(i)->text()));
    TranslateHint(w);
  } else if (cls == "QComboBox" && (tag & TAG_TRANSLATE_ITEMS)) {
    auto* w = static_cast<QComboBox*>(component);
    for (int i = 0; i < w->count(); ++i) w->setItemText(i, TranslateItem(ownerName, component, i, w->itemText(i)));
    TranslateHint(w);
  } else if ((cls == "QPlainTextEdit" || cls == "QTextEdit") && static_cast<QWidget*>(component)->property("readOnly").toBool()) {
    // A read-only text box shows notes for the user; one the dictionary does not know holds what
    // the window put there (a log, a file's text) and stays as it is, unmarked.
    auto* plain = qobject_cast<QPlainTextEdit*>(component);
    auto* rich = qobject_cast<QTextEdit*>(component);
    const QString current = plain ? plain->toPlainText() : rich->toPlainText();
    const QString t = TrCaption(component, "text", current, Keep);
    if (NotFound() || t == current) TranslationState.translated = 1;
    else if (plain) plain->setPlainText(t);
    else rich->setPlainText(t);
  } else if ((cls == "QTableWidget" || cls == "QLineEdit") && (tag & TAG_TRANSLATE_ITEMS)) {
    if (auto* w = qobject_cast<QWidget*>(component)) TranslateHint(w);
  }
  // Every grid's column headings: a table widget's are translated here; the tool's own grid models
  // keep theirs in English and show them translated, so their headers are only drawn anew.
  if (auto* view = qobject_cast<QTableView*>(component)) {
    if (auto* table = qobject_cast<QTableWidget*>(component)) FollowHeadings(table);
    const int columns = view->model() ? view->model()->columnCount() : 0;
    if (columns > 0) view->horizontalHeader()->headerDataChanged(Qt::Horizontal, 0, columns - 1);
  }
}

namespace {
// A window of another kind than a main window or a dialog that was translated once (made after the
// start, in the language of the moment) follows the language switches like the others.
constexpr const char* kTranslatedForm = "TranslatedForm";

void AfterComponent(const QString& ownerName, const QObject* component) {
  if (TranslationState.testMode > 0 && NotFound() && TranslationState.lastUntranslated[0])
    ReportUntranslatedText(ownerName, component);
}

// Children in creation order; a child marked "Frame" owns the names of its parts in reports.
void TranslateChildren(const QString& ownerName, QObject* parent) {
  for (QObject* child : parent->children()) {
    if (qobject_cast<QDialog*>(child) || qobject_cast<QMainWindow*>(child)) continue;   // another form
    // A menu's own action carries the menu's title, which the menu itself translates.
    if (auto* m = qobject_cast<QMenu*>(parent); m && m->menuAction() == child) continue;
    TranslationState.translated = 1;
    if (ComponentTag(child) & TAG_NO_TRANSLATE) continue;
    bool frame = child->property("Frame").toBool();
    QString owner = frame ? child->objectName() : ownerName;
    TranslateComponent(ownerName, child);
    AfterComponent(ownerName, child);
    TranslationState.translated = 1;
    if (auto* menu = qobject_cast<QMenu*>(child)) {
      for (QAction* a : menu->actions())
        if (a->parent() != menu && !(ComponentTag(a) & TAG_NO_TRANSLATE)) {
          TranslationState.translated = 1;
          TranslateComponent(owner, a);
          AfterComponent(owner, a);
        }
    }
    TranslateChildren(owner, child);
  }
}
}  // namespace

void TranslateForm(QWidget* form) {
  const QString name = form->objectName();
  form->setProperty(kTranslatedForm, true);   // later language switches take it along
  if (!(ComponentTag(form) & TAG_NO_TRANSLATE)) {
    QString caption = form->windowTitle();
    QString t = TrCaption(form, "title", caption, [](const QString& x) { return TestMode() ? Marked(x) : x; });
    if (NotFound() && TestMode()) {
      if (TranslationState.untranslatedCount == 0)
        LogMessage(LOG_ERROR, "------ UNTRANSLATED STRINGS FOUND (FromLang=%d, ToLang=%d) ------",
                   int(TranslationState.formsSourceColumn), int(TranslationState.targetColumn));
      ++TranslationState.untranslatedCount;
      LogMessage(LOG_ERROR, "  \"%s\",  // in %s", TranslationState.lastUntranslated, name.toUtf8().constData());
    }
    form->setWindowTitle(t);
  }
  TranslateChildren(name, form);
  TranslationState.translated = 1;
  // Texts a window sets itself (grid headings) follow through its own hook, when it has one.
  if (form->metaObject()->indexOfMethod("AfterTranslation()") >= 0) QMetaObject::invokeMethod(form, "AfterTranslation");
}

void ReportUntranslatedText(const QString& ownerName, const QObject* component) {
  if (TranslationState.untranslatedCount == 0)
    LogMessage(LOG_ERROR, "------ UNTRANSLATED STRINGS FOUND (FromLang=%d, ToLang=%d) ------",
               int(TranslationState.formsSourceColumn), int(TranslationState.targetColumn));
  ++TranslationState.untranslatedCount;
  LogMessage(LOG_ERROR, "  \"%s\",  // in %s.%s", TranslationState.lastUntranslated, ownerName.toUtf8().constData(),
             component->objectName().toUtf8().constData());
}

namespace {
// A window made after the last language run (a dialog made on first use) shows its English design:
// it is translated from English when it first shows, before it is placed and seen.
class FirstShowTranslator : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      // Qt's own dialogs (file, font, colour, message boxes) speak the language through Qt's translations.
      const bool qtsOwn = w->metaObject()->className()[0] == 'Q';
      // A plain widget made as a window of its own (the character picker) is one too.
      const bool window = qobject_cast<QMainWindow*>(w) || qobject_cast<QDialog*>(w) ||
                          w->windowType() == Qt::Dialog || w->windowType() == Qt::Window;
      if (w->isWindow() && !qtsOwn && window &&
          !w->property(kTranslatedForm).toBool() && LanguageCode != 1) {
        const int32_t source = TranslationState.formsSourceColumn;
        TranslationState.formsSourceColumn = 0;
        TranslateForm(w);
        TranslationState.formsSourceColumn = source;
      }
    }
    return QObject::eventFilter(watched, e);
  }
};
}  // namespace

void FormTranslation_Install() {
  static FirstShowTranslator* translator = nullptr;
  if (translator || !qApp) return;
  translator = new FirstShowTranslator(qApp);
  qApp->installEventFilter(translator);
}

void ApplyQtTranslations() {
  static QPointer<QTranslator> installed;
  static int installedFor = 1;
  if (!QCoreApplication::instance() || installedFor == LanguageCode) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  installedFor = LanguageCode;
  const char* name = LanguageCode == 49 ? "qtbase_de" : LanguageCode == 33 ? "qtbase_fr" : nullptr;
  if (!name) return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(name, folder)) {
    LogMessage(LOG_WARNING, "Qt's own dialogs stay English: %s.qm is not in %s (install Qt's translations).", name,
               folder.toLocal8Bit().constData());
    delete translator;
    return;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
}

void TranslateAllForms() {
  ApplyQtTranslations();
  TranslationState.untranslatedCount = 0;
  TranslationState.formsSourceColumn = LanguageColumn(TranslationState.formsLanguage);
  TranslationState.formsLanguage = LanguageCode;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) || qobject_cast<QDialog*>(w) || w->property(kTranslatedForm).toBool())
      TranslateForm(w);
  if (TranslationState.testMode > 0 && TranslationState.untranslatedCount > 0)
    LogMessage(LOG_ERROR, "Found %d untranslated strings in all forms.", int(TranslationState.untranslatedCount));
}
