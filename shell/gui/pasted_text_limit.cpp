#include "shell/gui/pasted_text_limit.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

namespace {

constexpr const char* kWatched = "pastedTextLimitWatched";
constexpr const char* kShown = "pastedTextLimitShown";

void Tell(int pasted, int room) {
  const std::string text =
      FillIn(TranslateString("The pasted text (%s characters) does not fit into this field, which has room for %s "
                             "characters: it is refused, the field keeps its text."),
             {std::to_string(pasted), std::to_string(room)});
  LogMessage(LOG_WARNING, "%s", text.c_str());
  ShowMsgBox(text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
}

// What the field can take in place of its selection.
int Room(const QLineEdit* e) { return std::max(0, e->maxLength() - int(e->text().size() - e->selectedText().size())); }

bool Limited(const QLineEdit* e) { return !e->isReadOnly() && e->inputMask().isEmpty() && e->maxLength() < 32767; }

// A paste by its keys is weighed before the field cuts it: one that does not fit never reaches the
// field.
bool RefusedBeforehand(QLineEdit* e, QKeyEvent* key) {
  if (!key->matches(QKeySequence::Paste) || !Limited(e)) return false;
  const QString clip = QGuiApplication::clipboard()->text();
  const int room = Room(e);
  if (clip.size() <= room) return false;
  Tell(int(clip.size()), room);
  return true;
}

// Any other paste (the field's context menu, the middle mouse button, a drop) is cut by the field,
// which then says only that input was rejected. When part of it went in (the text differs from the
// one shown last) the field's signals are held back, so that no handler takes the cut text, and
// once the paste has ended the field is put back and the refusal told.
void RefuseAfterwards(QLineEdit* e) {
  if (!Limited(e) || e->signalsBlocked()) return;
  const QString before = e->property(kShown).toString();
  if (e->text() == before) return;   // a key refused by a full field or a validator changed nothing
  const int room = std::max(0, e->maxLength() - int(before.size()));
  e->blockSignals(true);
  QTimer::singleShot(0, e, [field = QPointer<QLineEdit>(e), room] {
    if (!field) return;
    field->undo();
    field->setProperty(kShown, field->text());
    field->blockSignals(false);
    Tell(int(QGuiApplication::clipboard()->text().size()), room);
  });
}

void Watch(QLineEdit* e) {
  if (e->property(kWatched).toBool()) return;
  e->setProperty(kWatched, true);
  e->setProperty(kShown, e->text());
  QObject::connect(e, &QLineEdit::textChanged, e, [e](const QString& text) { e->setProperty(kShown, text); });
  QObject::connect(e, &QLineEdit::inputRejected, e, [e] { RefuseAfterwards(e); });
}

class PasteWatcher : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Polish) {
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) Watch(edit);
    } else if (e->type() == QEvent::KeyPress) {
      if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && RefusedBeforehand(edit, static_cast<QKeyEvent*>(e)))
        return true;
    }
    return QObject::eventFilter(watched, e);
  }
};

}  // namespace

void PastedTextLimit_Install() {
  static PasteWatcher* watcher = nullptr;
  if (watcher || !qApp) return;
  watcher = new PasteWatcher(qApp);
  qApp->installEventFilter(watcher);
}
