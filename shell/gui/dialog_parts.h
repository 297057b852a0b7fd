// dialog_parts.h — small builders the editor dialogs share: named buttons, labels and lists.
#pragma once
#include <QFont>
#include <QString>
#include <initializer_list>

class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace dialog_parts {
QPushButton* NamedButton(QWidget* owner, const char* name, const char* caption);
QLabel* NamedLabel(QWidget* owner, const char* name, const char* caption);
QListWidget* NamedList(QWidget* owner, const char* name, const char* const* items, int count);
QComboBox* NamedCombo(QWidget* owner, const char* name, const char* const* items, int count, bool editable = false);
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons);
QFont FixedFont();
int SelectedRow(const QListWidget* list);   // -1 without a selected item
void SelectRow(QListWidget* list, int row); // -1 clears the selection
}  // namespace dialog_parts
