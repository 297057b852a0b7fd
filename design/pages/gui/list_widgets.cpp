/*
 * Copies prepared ListFill values into Qt boxes and reads a choice or a row back from them. The
 * named fillers get their entries from the matching Items function and pass them to FillCombo or
 * FillList, which hold a Guard while the box changes. A null box is skipped, so callers need not
 * test for a control their dialog lacks.
 */
#include "design/pages/gui/list_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "design/pages/list_fillers.h"
#include "link/editor_helpers.h"
#include "shell/main_window_state.h"

namespace {
// Pairs the two suppress calls by scope, so the leave call runs on each way out of a filler.
struct Guard {
  Guard() { ChangeSuppress_Enter(); }
  ~Guard() { ChangeSuppress_Leave(); }
};
void Fill(QComboBox* box, const ListFill& fill) {
  box->clear();
  for (const std::string& item : fill.items) box->addItem(QString::fromStdString(item));
  box->setCurrentIndex(fill.selected);
  // Must follow setCurrentIndex, which overwrites the edit text of an editable box with the
  // selected item's text.
  if (fill.setEditText && box->isEditable()) box->setEditText(QString::fromStdString(fill.editText));
}
}  // namespace

void FillCombo(QComboBox* box, const ListFill& fill) {
  if (!box) return;
  Guard guard;
  Fill(box, fill);
}

void FillList(QListWidget* box, const ListFill& fill) {
  if (!box) return;
  Guard guard;
  box->clear();
  for (const std::string& item : fill.items) box->addItem(QString::fromStdString(item));
  box->setCurrentRow(fill.selected);
}

void FillIconNameCombo(QComboBox* box, const char* select) { FillCombo(box, IconNameItems(select)); }
void FillIconNameList(QListWidget* box, const char* select) { FillList(box, IconNameItems(select)); }
void FillVariableCombo(QComboBox* box, const char* select) {
  // The null test in FillCombo would come too late here, because isEditable is called while the
  // arguments are built.
  if (box) FillCombo(box, VariableItems(select, box->isEditable()));
}
void FillDataSourceList(QListWidget* box, const char* select, int kinds) {
  FillList(box, DataSourceItems(select, kinds));
}
void FillScriptSymbolCombo(QComboBox* box, const char* select, unsigned type) {
  FillCombo(box, ScriptSymbolItems(select, type));
}
void FillScriptControlIdList(QListWidget* box, const char* select) { FillList(box, ScriptControlIdItems(select)); }
void FillPageNameList(QListWidget* box, const char* select) { FillList(box, PageNameItems(select)); }

void FillFontCombo(QComboBox* box, int fontNr) {
  if (box) Fill(box, FontItems(fontNr));
}

bool SelectedFontNr(QComboBox* box, int* fontNr) {
  if (!box || box->currentIndex() < 0) return false;
  // The number is parsed from the item's text, not taken from its index, so the texts from
  // FontItems must stay readable to FontNrFromItemText.
  return FontNrFromItemText(box->currentText().toUtf8().constData(), fontNr);
}

// Returns the first row whose whole text matches, case included, or -1 for no match or a null
// argument.
int FindListBoxItem(QListWidget* box, const char* text) {
  if (!box || !text) return -1;
  QString wanted = QString::fromUtf8(text);
  for (int i = 0; i < box->count(); ++i)
    if (box->item(i)->text() == wanted) return i;
  return -1;
}

// Either widget may be null and is then left out. No Guard is held here, so handlers connected to
// the check box or the edit do run.
void FillIconCaseRow(const IconCommandInfo& icon, int iconCase, QCheckBox* check, QLineEdit* edit) {
  IconCaseRowView row = IconCaseRowFor(icon, iconCase);
  if (check) {
    check->setChecked(row.checked);
    check->setEnabled(row.enabled);
  }
  if (edit) edit->setText(QString::fromStdString(row.value));
}
