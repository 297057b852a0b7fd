// var_detail_panel.h — the Variables tab's detail panel beside the grid: CANopen properties (data
// type, access, values and scaling), the SDO or PDO page, the description of CAN-signal and
// roziVOZ variables and the DAQ channel. It shows VarPanel of design/project/var_panel.h and passes
// every change to its handlers; the value check writes the tab's status label.
#pragma once
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

class TVarDetailPanel : public QWidget {
  Q_OBJECT
public:
  TVarDetailPanel(QWidget* owner, QLabel* statusMessage);

  QLabel* LAB_VarNotConnected;
  QLabel* LAB_VarNotConnected2;
  QTabWidget* TC_CANopenVarProperties;
  QComboBox* CB_VarType;
  QComboBox* CB_VarAccess;
  QLineEdit* ED_DisplValueDefault;
  QLineEdit* ED_DisplValueMin;
  QLineEdit* ED_DisplValueMax;
  QLineEdit* ED_VarScaleFactor;
  QLineEdit* ED_VarScaleDivisor;
  QLineEdit* ED_VarScaleOffset;
  QTabWidget* TC_VarSdoPage;
  QLabel* LAB_SdoVarName;
  QLineEdit* ED_SdoIndex;
  QLineEdit* ED_SdoSubindex;
  QTabWidget* TC_VarPdoPage;
  QLabel* LAB_PdoVarName;
  QSpinBox* ED_VarPdoNrBits;
  QSpinBox* ED_VarPdoFirstBit;
  QTabWidget* TC_TextualVarDescription;
  QPlainTextEdit* Mem_TextualVarDescription;
  QCheckBox* Chk_VarConnectDAQ;
  QLineEdit* Ed_VarDAQChn;

  // Shows the model; a box the user is typing in keeps its text.
  void ShowPanel();
  // Runs the value check over the boxes and colours them.
  void CheckVariableValueLimits();

  // The owner's grid: show its cells again (after a control rewrote one) and move its current column.
  std::function<void()> gridCellsChanged;
  std::function<void(int col)> setGridCol;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QLabel* statusMessage_;
  QLineEdit* valueBoxes_[6];
  void AfterChange(bool cellsOnly);
};
