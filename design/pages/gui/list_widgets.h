// list_widgets.h — the editors' list fillers on real boxes: each clears the box, adds the items of
// design/pages/list_fillers.h and selects the matching one, with the change guard raised so that
// the box's change handler does not run (FillFontCombo alone fills unguarded).
#pragma once

struct IconCommandInfo;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
struct ListFill;

void FillCombo(QComboBox* box, const ListFill& fill);
void FillList(QListWidget* box, const ListFill& fill);
void FillIconNameCombo(QComboBox* box, const char* select);
void FillIconNameList(QListWidget* box, const char* select);
void FillVariableCombo(QComboBox* box, const char* select);
void FillDataSourceList(QListWidget* box, const char* select, int kinds);
void FillScriptSymbolCombo(QComboBox* box, const char* select, unsigned type);
void FillScriptControlIdList(QListWidget* box, const char* select);
void FillPageNameList(QListWidget* box, const char* select);
void FillFontCombo(QComboBox* box, int fontNr);
bool SelectedFontNr(QComboBox* box, int* fontNr);
int  FindListBoxItem(QListWidget* box, const char* text);
void FillIconCaseRow(const IconCommandInfo& icon, int iconCase, QCheckBox* check, QLineEdit* edit);
