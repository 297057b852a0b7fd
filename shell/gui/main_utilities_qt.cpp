/*
 * Refills a list or combo box from plain data while change handlers are held off. The suppression
 * is counted, so each fill returns on a null box before raising it and lowers it once at the end.
 * Selecting an existing item raises no suppression, so handlers can react to it.
 */
#include "shell/gui/main_utilities_qt.h"

#include <QComboBox>
#include <QListWidget>
#include <filesystem>
#include <string>

#include "shell/main_utilities.h"
#include "shell/main_window_state.h"

void FillListBoxFromStrings(QListWidget* list, const char* const* texts, const char* given) {
  if (!list) return;
  ChangeSuppress_Enter();
  list->clear();
  list->clearSelection();
  for (int i = 0; texts && texts[i]; ++i) list->addItem(QString::fromUtf8(texts[i]));
  const int selected = ListFillSelection(texts, given);
  if (selected >= 0) list->setCurrentRow(selected);
  ChangeSuppress_Leave();
}

int SelectListBoxItem(QListWidget* list, const char* text) {
  if (!list) return 0;
  list->clearSelection();
  if (!text) return 0;
  const QString wanted = QString::fromUtf8(text);
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == wanted) {
      list->setCurrentRow(i);
      return 1;
    }
  return 0;
}

void ListExternalFileRefs(QListWidget* list, const uint8_t* table) {
  if (!list) return;
  ChangeSuppress_Enter();
  list->clear();
  std::string line;
  // Skipped entries leave no gap, so a row is not a table index: with only entries 0 and 5 used,
  // entry 5 lands in row 1.
  for (int i = 0; table && i < kExternalFileRefs; ++i)
    if (FormatExternalFileRef(table + i * kExternalFileRefSize, line)) list->addItem(QString::fromLatin1(line.c_str()));
  ChangeSuppress_Leave();
}

void FillHelpLanguageCombo(QComboBox* combo, const char* helpPageFile, int selected) {
  if (!combo) return;
  ChangeSuppress_Enter();
  combo->clear();
  auto exists = [](const std::string& path) {
    std::error_code ec;
    // With the error code, an unreadable path counts as absent instead of throwing.
    return std::filesystem::is_regular_file(path, ec);
  };
  for (const HelpLanguage& l : InstalledHelpLanguages(helpPageFile, exists)) {
    // The number travels as item data because rows shift when a language is not installed.
    combo->addItem(QString::fromUtf8(l.text.c_str()), l.number);
    if (l.number == selected) combo->setCurrentIndex(combo->count() - 1);
  }
  ChangeSuppress_Leave();
}
