// disclaim_form.h — TDisclaimForm, the disclaimer shown before the main window on a start without
// this build's marker, and from the Help menu: the warning, the terms of use, the two language
// flags and the developer's skill level. Only "Yes" lets the program go on.
#pragma once
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TDisclaimForm : public QDialog {
  Q_OBJECT
public:
  explicit TDisclaimForm(QWidget* owner = nullptr);

  QLabel* Flag_DL;
  QLabel* Flag_UK;
  QLabel* Lab_Warn1;
  QLabel* Lab_Warn2;
  QLabel* Lab_Warn3;
  QLabel* Lab_Warn4;
  QPlainTextEdit* Memo1;
  QLabel* Lab_DoYouAgree;
  QPushButton* Btn_Agreed;
  QPushButton* Btn_Disagree;
  QLabel* Lab_UserSkillLevel;
  QLabel* Lab_User_Profile;
  QRadioButton* RB_Novice;
  QRadioButton* RB_Intermediate;
  QRadioButton* RB_Expert;

  void SetLanguage(int languageCode);
  void FormShow();
  void Btn_AgreedClick();
  void Flag_DLClick() { SetLanguage(49); }
  void Flag_UKClick() { SetLanguage(1); }

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};

// Shows the disclaimer modally in the current language; 1 when the user answered "Yes".
int DisclaimForm_Execute(QWidget* owner = nullptr);
