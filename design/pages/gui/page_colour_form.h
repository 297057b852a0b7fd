// page_colour_form.h — TPageColourForm, "Default Colours for New Display Pages": the seven colours
// of the tool's colour template (design/pages/day_night.h holds the logic).
#pragma once
#include <QDialog>

class TColorEdit;
class TColorUpDown;

class TPageColourForm : public QDialog {
  Q_OBJECT
public:
  explicit TPageColourForm(QWidget* parent = nullptr);
  TColorEdit* Edits[7];
  TColorUpDown* UpDowns[7];
  void FormShow();   // from ToolSettings
  void Btn_OkClick();
};

// Installs the dialog as the one ShowPageColourDialog opens, and the main timer's day/night display
// (the label of the active mode, Lab_PageAtDaylight or Lab_PageAtNight, in bold).
void InstallPageColourForm();
void ShowDayNightLabels(int night);
