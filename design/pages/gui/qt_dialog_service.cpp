/*
 * Asks the page design code's questions in Qt dialogs and hands the answers back through the
 * caller's reference parameters. Text, number and list questions run through the shell's shared
 * dialogs, file questions through QFileDialog, and corrections of page elements go to a form
 * picked by a kind string. A caller's variable changes only when the user confirmed; otherwise it
 * keeps its old value. The list dialogs outlive a call and are refilled each time, and the check
 * box of a number question travels through shell globals.
 */
#include "design/pages/gui/qt_dialog_service.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QFileInfo>
#include <QListWidget>
#include <vector>

#include "design/pages/app_checks.h"
#include "design/pages/gui/correction_forms.h"
#include "design/pages/gui/element_dialogs_qt.h"
#include "design/pages/page_design_state.h"
#include "shell/gui/common_dialogs.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/string_edit.h"
#include "shell/translation.h"
#include <cstdio>

int QtDialogService::EditString(const char* caption, const char* label1, const char* label2, std::string& text,
                                int maxLength, int helpTopic) {
  // A limit below 1 is raised to 1, so the buffer below holds at least one character and the
  // terminating zero.
  if (maxLength < 1) maxLength = 1;
  // One byte more than the limit, for the terminating zero: a maxLength of 80 gives 81 bytes. The
  // zero fill makes the buffer read as an empty string until the dialog writes to it.
  std::vector<char> buffer(static_cast<size_t>(maxLength) + 1, 0);
  int result = EditStringDialog(caption, label1, label2, text.c_str(), 0, buffer.data(), maxLength, helpTopic);
  if (result == IDOK) text = buffer.data();
  return result;
}

// The dialog gives two answers: the number as its return value and the button through the result
// pointer. The number counts only when the button was IDOK.
int QtDialogService::EditNumberInRange(const char* caption, const char* label1, const char* label2, int& value,
                                       int lo, int hi, int helpTopic) {
  int result = 0;
  int answer = EditNumberDialog(caption, label1, label2, value, 0, &result, helpTopic, lo, hi);
  if (result == IDOK) value = answer;
  // A result still at 0 means that no button was reported, and the caller gets IDCANCEL for it.
  return result == 0 ? IDCANCEL : result;
}

int QtDialogService::EditNumberChecked(const char* caption, const char* label1, const char* label2, int& value,
                                       const char* checkCaption, bool& checked, int helpTopic, int lo, int hi) {
  // The check box has no parameter in the call: caption and state must be in the globals before
  // the dialog opens, and the state is read back after it closes. snprintf cuts a caption that is
  // too long for the array, and a null caption becomes an empty one.
  std::snprintf(StringEditCheckBoxCaption, sizeof StringEditCheckBoxCaption, "%s", checkCaption ? checkCaption : "");
  StringEditCheckBoxState = checked ? 1 : 0;
  int result = 0;
  int answer = EditNumberDialog(caption, label1, label2, value, STREDIT_CHECKBOX, &result, helpTopic, lo, hi);
  if (result == IDOK) {
    value = answer;
    checked = StringEditCheckBoxState != 0;
  }
  return result == 0 ? IDCANCEL : result;
}

namespace {
// A list dialog opens wide and high enough for its caption, its label and every row (as far as the
// screen allows), whatever size it had for the last list.
void FitListDialog(QDialog* dialog, QListWidget* list, const char* caption, const QLabel* label) {
  // resize() cannot go beyond the maximum size, so an earlier limit is lifted before the new size
  // is set.
  dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // The window manager draws the caption in a bold font of its own, beside its icon and buttons.
  QFont bold = dialog->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.1);
  // The 160 pixels are the room for icon and buttons: a caption 300 pixels wide asks for a width
  // of 460.
  int width = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(caption ? caption : "")) + 160;
  if (label) width = std::max(width, label->sizeHint().width() + 40);
  // An empty or very short list still gets the height of three rows.
  int rows = std::max(list->count(), 3);
  int rowWidth = list->count() ? list->sizeHintForColumn(0) : 0;
  width = std::max(width, rowWidth + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() + 40);
  int rowHeight = list->count() ? list->sizeHintForRow(0) : list->fontMetrics().height() + 2;
  // The height the dialog needs around the list. With 90 pixels of it, ten rows of 18 and a frame
  // of 1, the height becomes 90 + 180 + 2 + 8 = 280.
  int chrome = dialog->sizeHint().height() - list->sizeHint().height();
  int height = chrome + rows * rowHeight + 2 * list->frameWidth() + 8;
  QRect screen = dialog->screen() ? dialog->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  // On a screen area of 1024 by 768 the limits are 921 and 614 pixels; a longer list scrolls. The
  // dialog's own minimum size is applied last and wins over these limits.
  width = std::min(width, screen.width() * 9 / 10);
  height = std::min(height, screen.height() * 8 / 10);
  dialog->resize(std::max(width, dialog->minimumWidth()), std::max(height, dialog->minimumHeight()));
}
}  // namespace

int QtDialogService::SelectFromList(const char* caption, const char* label, const std::vector<std::string>& items,
                                    int& index, int helpTopic) {
  // Without the dialog object the question counts as cancelled and index stays as it is.
  if (!ListBoxF) return IDCANCEL;
  ListBoxF->ListBox1->clear();
  for (const std::string& item : items) ListBoxF->ListBox1->addItem(QString::fromStdString(item));
  // An index outside the items, such as -1, preselects nothing here.
  if (index >= 0 && index < static_cast<int>(items.size())) ListBoxF->ListBox1->setCurrentRow(index);
  ListBoxF->Label1->setText(QString::fromUtf8(label ? label : ""));
  FitListDialog(ListBoxF, ListBoxF->ListBox1, caption, ListBoxF->Label1);
  int result = ListBoxF->Execute(caption, label, nullptr, helpTopic, nullptr);
  if (result == IDOK) index = ListBoxF->SelectedIndex(-1);
  return result;
}

// path is both the place where the dialog starts and the result. Qt returns an empty string on
// cancel, and path then stays unchanged.
bool QtDialogService::OpenFileName(const char* caption, const char* filter, std::string& path) {
  QString chosen = QFileDialog::getOpenFileName(nullptr, QString::fromUtf8(caption), QString::fromStdString(path),
                                                QString::fromUtf8(filter ? filter : ""));
  if (chosen.isEmpty()) return false;
  path = chosen.toStdString();
  return true;
}

// The name need not exist yet. Unlike ChooseFile, this dialog keeps Qt's own question before an
// existing file is replaced.
bool QtDialogService::SaveFileName(const char* caption, const char* filter, std::string& path) {
  QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromUtf8(caption), QString::fromStdString(path),
                                                QString::fromUtf8(filter ? filter : ""));
  if (chosen.isEmpty()) return false;
  path = chosen.toStdString();
  return true;
}

bool QtDialogService::ChooseFile(FileRequest& request) {
  QFileDialog dialog(nullptr, QString::fromUtf8(request.title.c_str()));
  dialog.setObjectName(request.save ? "SaveDialog" : "OpenDialog");
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that does not exist yet and ignores request.multiple; opening insists on
  // existing files.
  dialog.setFileMode(request.save ? QFileDialog::AnyFile
                                  : request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The caller asks about an existing file in its own words.
  if (request.save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // "Images (*.png);;All files (*)" becomes two filters. Skipping empty parts keeps a trailing
  // ";;" from adding a blank one.
  dialog.setNameFilters(QString::fromUtf8(request.filter.c_str()).split(";;", Qt::SkipEmptyParts));
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromUtf8(request.defaultSuffix.c_str()));
  if (!request.folder.empty()) dialog.setDirectory(QString::fromUtf8(request.folder.c_str()));
  // Only the file name is preselected, so the folder part of request.path does not decide where
  // the dialog opens; request.folder does.
  if (!request.path.empty()) dialog.selectFile(QFileInfo(QString::fromUtf8(request.path.c_str())).fileName());
  if (request.helpTopic > 0) {
    // Help opens the request's page and leaves the dialog open (the dialog of our own widgets).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The button box can be found only in Qt's widget dialog, so the option above has to be set
    // before this search. If none is found, the dialog runs without a help button.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
      QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
      help->setObjectName("Btn_Help");
      int topic = request.helpTopic;
      QObject::connect(help, &QPushButton::clicked, [topic] { OpenHelpTopic(topic); });
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // path repeats the first entry of paths, so a caller that wants one file can ignore the list.
  request.path = dialog.selectedFiles().first().toStdString();
  request.paths.clear();
  for (const QString& file : dialog.selectedFiles()) request.paths.push_back(file.toStdString());
  return true;
}

namespace {
// The list opens on a double click elsewhere; the release of that click may reach the list under the
// pointer and would tick or untick an item. A release counts only after a press on the list itself.
class ReleaseAfterPressOnly : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Qt sends a double click event in place of the second press, so it must count as a press too;
    // otherwise the release after it would be swallowed. Each release that passes clears the flag,
    // and the next one needs a press of its own.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) pressed_ = true;
    else if (e->type() == QEvent::MouseButtonRelease && !pressed_) return true;
    else if (e->type() == QEvent::MouseButtonRelease) pressed_ = false;
    return QObject::eventFilter(watched, e);
  }

private:
  bool pressed_ = false;
};
}  // namespace

int QtDialogService::CheckList(const char* caption, const char* label, const std::vector<std::string>& items,
                               std::vector<bool>& checked, int helpTopic) {
  if (!CheckListF) return IDCANCEL;
  QListWidget* list = CheckListF->CheckListBox;
  ReleaseAfterPressOnly guard;
  // An item view gets its mouse events at the viewport, so the filter sits there and not on the
  // list. The guard is new for every call and so starts without a press.
  list->viewport()->installEventFilter(&guard);
  list->clear();
  for (size_t i = 0; i < items.size(); ++i) {
    // The items are options the user ticks: shown in the user's language where the dictionary has them.
    auto* item = new QListWidgetItem(QString::fromUtf8(TranslateFromAnyThread(items[i].c_str())), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // checked may be shorter than items: with five items and three flags, the last two start
    // unticked.
    item->setCheckState(i < checked.size() && checked[i] ? Qt::Checked : Qt::Unchecked);
  }
  CheckListF->Label1->setText(QString::fromUtf8(label ? label : ""));
  FitListDialog(CheckListF, list, caption, CheckListF->Label1);
  int result = CheckListF->Execute(caption, label, helpTopic);
  list->viewport()->removeEventFilter(&guard);
  if (result == IDOK) {
    // The answer has one flag per item, whatever length checked had before. Flags are matched by
    // position, because the shown texts may be translations.
    checked.assign(items.size(), false);
    for (int i = 0; i < list->count() && i < static_cast<int>(items.size()); ++i)
      checked[static_cast<size_t>(i)] = list->item(i)->checkState() == Qt::Checked;
  }
  return result;
}

// The kind string picks the form. A null or unlisted kind falls through to the last call, which
// receives the original pointer.
int QtDialogService::EditElementInDialog(const char* kind, int page, int line) {
  // The correction dialogs for a page, at a line.
  const std::string k = kind ? kind : "";
  if (k == "menulinks") return MenuLinkForm()->Execute(page, line, false);
  if (k == "varreplace") return VarReplaceForm()->Execute(page, nullptr, nullptr, 0, line);
  if (k == "variable") {
    // The pick by display line is used only for the current page; a variable on another page goes
    // to the replace form.
    if (page != CurrentPageNr) return VarReplaceForm()->Execute(page, nullptr, nullptr, 0, line);
    // No outcome is taken from this call, so IDOK does not tell the caller that something changed.
    PickVariableForDisplayLine(line);
    return IDOK;
  }
  return EditApplicationLineInDialog(kind, page, line) ? IDOK : IDCANCEL;
}
