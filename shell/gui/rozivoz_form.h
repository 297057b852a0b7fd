// rozivoz_form.h — the roziVOZ assignment window and the main window's roziVOZ menu items: reading a
// server's definitions by address, moving its names between unused and connected lists per kind,
// OK creating or removing display variables on the roziVOZ channel, and the two option toggles.
#pragma once
#include <QDialog>

class QLabel;
class QListWidget;
class QMainWindow;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QWidget;

class TroziVOZForm : public QDialog {
  Q_OBJECT
 public:
  explicit TroziVOZForm(QWidget* parent = nullptr);
  QTabWidget* PageControl1;
  QWidget *TS_Variables, *TS_Mailboxes, *TS_Options, *TS_EventLog;
  QLabel *Caption_VarsLeft, *Caption_VarsRight, *Caption_MBoxLeft, *Caption_MBoxRight;
  QListWidget *LB_RVZVariables, *LB_KLVVariables, *LB_RVZMailboxes, *LB_KLVMailboxes;
  QPushButton *Btn_Var_RVZ2KLV, *Btn_Var_KLV2RVZ, *Btn_MBox_RVZ2KLV, *Btn_MBox_KLV2RVZ;
  QTextEdit* InfoBox;
  QPushButton *Btn_Ok, *Btn_Cancel, *Btn_Help;
  int updateCounter = 0;

  void ShowVariablesPage();
  void ShowMailboxesPage();
  int ShowMetaData(const char* name, int kind);
  void FormShow();
  void Btn_OkClick();
  void Btn_HelpClick();

 private:
  void ShowPage(int kind);
  void ListClick(QListWidget* list, QPushButton* button, int kind);
  void Move(QListWidget* list, int kind, int action);
};

int ShowRoziVozForm(int page);   // 1 Variables, 2 Mailboxes, 4 Options; 0 when not created
void CloseRoziVozForm();        // also ends a reading from a server that still runs (waits for it)
TroziVOZForm* RoziVozForm();     // the window once made, else null

// The main window's items: "roziVOZ" under Transfer and under Options, with their handlers.
void BuildRoziVozMenus(QMainWindow* main, QMenu* transfer);
void MI_RVZ_ReadVariableDefsFromServerClick();
void MI_roziVOZ_EnableBuiltInServerClick();
void MI_roziVOZ_EnableBuiltInClientClick();
void MI_roziVOZ_OptionsClick();
