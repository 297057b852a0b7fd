// new_reaction_dlg.h — the window in which the user assembles an event reaction: a page switch
// (goto, call, return) or the call of a script procedure with placeholder arguments. The caller
// writes the current reaction into ED_ReactionString, shows the window modally and takes the
// field's text on OK.
#pragma once
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TNewReactionDlg : public QDialog {
  Q_OBJECT
public:
  explicit TNewReactionDlg(QWidget* parent = nullptr);
  QLineEdit* ED_ReactionString;
  QPushButton* Btn_Add;
  QPlainTextEdit* Mem_InfoBox;
  QTabWidget* PageControl1;
  QWidget *TS_PageSwitch, *TS_Script, *TS_OtherCommands;
  QListWidget* LB_SwitchCommands;
  QComboBox* CB_PageNames;
  QPlainTextEdit* Mem_ScriptEventInfo;
  QListWidget* LB_ScriptProcsAndFunctions;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;
  QString NewPiece;
  int Updating = 0;

  void FormActivate();
  void Btn_AddClick();
  void LB_ScriptProcsAndFunctionsClick(QListWidgetItem* item);
  void Btn_HelpClick();
  void ShowProcedureInfo(const QString& name);
  void BuildScriptCall(const QString& name);

protected:
  void showEvent(QShowEvent* e) override;
};
extern TNewReactionDlg* NewReactionDlg;
