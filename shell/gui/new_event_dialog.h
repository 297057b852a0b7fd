// new_event_dialog.h — the window in which the user assembles an event definition from key, timer,
// CAN-state and page events or a comparison of two operands. The caller writes the current
// definition into ED_EventString, shows the window modally and takes the field's text on OK.
#pragma once
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TNewEventDialog : public QDialog {
  Q_OBJECT
public:
  explicit TNewEventDialog(QWidget* parent = nullptr);
  QTabWidget* PageControl1;
  QWidget *TS_Key, *TS_Timer, *TS_Can, *TS_Compare, *TS_Other;
  QListWidget *LB_KeyEvents, *LB_KeyNames, *LB_TimerEvents, *LB_CanEvents, *LB_CompareOperators, *LB_OtherEvents;
  QLineEdit *ED_Arg1, *ED_Arg2;
  QComboBox* CB_VarNames;
  QPushButton* Btn_Add;
  QPlainTextEdit* Mem_InfoBox;
  QLineEdit* ED_EventString;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;
  QString NewPiece;
  int Updating = 0;

  void FormActivate();
  void Btn_AddClick();
  void CB_VarNamesChange();
  void PageControl1Change();
  void Btn_HelpClick();
  bool SelectFromDefinition(const QString& definition);
  void ED_Arg1Enter();
  void ED_Arg2Enter();
  void LB_CompareOperatorsEnter();
  void ED_EventStringEnter();
  void LB_KeyEventsEnter();
  void LB_KeyNamesEnter();
  void LB_TimerEventsEnter();
  void LB_OtherEventsEnter();
  void LB_CanEventsEnter();

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void Info(const char* text);
};
extern TNewEventDialog* NewEventDialog;
