/*
 * Builds widgets and layouts for dialogs and reads or sets the selection of a list. Each widget is
 * made as a child of its owner, so Qt deletes it with that owner.
 */
#include "shell/gui/dialog_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace dialog_parts {
QPushButton* NamedButton(QWidget* owner, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), owner);
  b->setObjectName(name);
  // In a QDialog push buttons are auto-default from the start, and Enter would press whichever one
  // has the focus.
  b->setAutoDefault(false);
  return b;
}

QLabel* NamedLabel(QWidget* owner, const char* name, const char* caption) {
  auto* l = new QLabel(QString::fromUtf8(caption), owner);
  l->setObjectName(name);
  return l;
}

QListWidget* NamedList(QWidget* owner, const char* name, const char* const* items, int count) {
  auto* l = new QListWidget(owner);
  l->setObjectName(name);
  for (int i = 0; i < count; ++i) l->addItem(QString::fromUtf8(items[i]));
  return l;
}

QComboBox* NamedCombo(QWidget* owner, const char* name, const char* const* items, int count, bool editable) {
  auto* c = new QComboBox(owner);
  c->setObjectName(name);
  c->setEditable(editable);
  for (int i = 0; i < count; ++i) c->addItem(QString::fromUtf8(items[i]));
  // The first item added to an empty combo box becomes current; this takes it back, so the box
  // starts without a choice.
  c->setCurrentIndex(-1);
  return c;
}

QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

QFont FixedFont() {
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  return f;
}

int SelectedRow(const QListWidget* list) {
  const auto items = list->selectedItems();
  return items.isEmpty() ? -1 : list->row(items.first());
}

void SelectRow(QListWidget* list, int row) {
  list->clearSelection();
  if (row >= 0 && row < list->count()) {
    list->setCurrentRow(row);
    list->item(row)->setSelected(true);
  } else {
    // A row of -1 or past the end leaves no current row and nothing selected, so SelectedRow then
    // returns -1.
    list->setCurrentRow(-1);
  }
}
}  // namespace dialog_parts
