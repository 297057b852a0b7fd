/*
 * Keeps the columns of the detail list in Qt's file dialogs readable. An event filter on the
 * application catches the first Show of a QFileDialog and queues Fit for it, then again for every
 * folder its model loads. Two dynamic properties on the dialog hold the state: one makes the
 * watching start only once, the other ends the widening.
 */
#include "shell/gui/file_dialog_columns.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace {
constexpr int kNameWidth = 220;   // the name column keeps at least this much
constexpr const char* kWatched = "fileListColumnsWatched";
constexpr const char* kWidened = "fileListColumnsWidened";

// The dialog is widened once, for the first folder it shows; later folders only refit the columns.
void Fit(QFileDialog* dialog) {
  // The name is the one Qt gives the list in its own dialog; without such a child there is nothing
  // to fit.
  auto* list = dialog->findChild<QTreeView*>("treeView");
  if (!list) return;
  const int missing = FitFileListColumns(list) - list->viewport()->width();
  if (missing > 0 && !dialog->property(kWidened).toBool()) {
    dialog->resize(dialog->width() + missing, dialog->height());
    FitFileListColumns(list);
  }
}

class FileDialogWatcher : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* dialog = e->type() == QEvent::Show ? qobject_cast<QFileDialog*>(watched) : nullptr;
    if (!dialog || dialog->property(kWatched).toBool()) return QObject::eventFilter(watched, e);
    dialog->setProperty(kWatched, true);
    dialog->setProperty(kWidened, false);
    QPointer<QFileDialog> d(dialog);
    auto later = [d](bool last) {
      // Waits for the event loop, so that the show is finished before widths are measured. The
      // pass queued at Show leaves kWidened false, and the first folder loaded may still widen the
      // dialog.
      QTimer::singleShot(0, d, [d, last] {
        if (!d) return;
        Fit(d);
        if (last) d->setProperty(kWidened, true);
      });
    };
    // The folder is read after the dialog shows: the columns follow every folder read.
    if (auto* model = dialog->findChild<QFileSystemModel*>())
      connect(model, &QFileSystemModel::directoryLoaded, dialog, [later] { later(true); });
    later(false);
    return QObject::eventFilter(watched, e);
  }
};
}  // namespace

int FitFileListColumns(QTreeView* list) {
  QHeaderView* header = list->header();
  int others = 0;
  for (int c = 1; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    list->resizeColumnToContents(c);
    others += header->sectionSize(c);
  }
  // The name column comes last because it takes what the others leave. With others = 300, a
  // viewport of 700 gives it 400; one of 400 gives it 220, and the result of 520 makes Fit widen
  // the dialog by 120.
  header->resizeSection(0, std::max(kNameWidth, list->viewport()->width() - others));
  return others + kNameWidth;
}

void FileDialogColumns_Install() {
  static FileDialogWatcher* watcher = nullptr;
  if (watcher) return;
  // The application object owns the watcher and has to exist before this call.
  watcher = new FileDialogWatcher(qApp);
  qApp->installEventFilter(watcher);
}
