// bargraph_dlg.h — TBargraphDlgForm, the bar graph dialog: every setting of a "\bar(" command, the
// line's variable and colours, and a preview that sweeps a test value over the range every 100 ms,
// drawn by the terminal's own bar element. A thin window over BarDialogModel (bar_props.h).
#pragma once
#include <QDialog>

#include "design/pages/bar_props.h"
#include "design/pages/page_preview.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;
class TColorEdit;

class TBargraphDlgForm : public QDialog {
  Q_OBJECT
public:
  explicit TBargraphDlgForm(QWidget* parent);
  BarDialogModel Model;

  QLineEdit *Ed_BarWidth, *Ed_BarHeight, *Ed_BarTickCount, *Ed_BarFillPattern, *Ed_BarErasePattern;
  QCheckBox *Chk_BarUseVarRange, *Chk_FlipMinMax;
  QLineEdit *Ed_BarScaleMin, *Ed_BarScaleMax;
  QRadioButton *RBtn_OrigMin, *RBtn_OrigMax, *RBtn_OrigUser;
  QLineEdit* Ed_BarOrigin;
  QComboBox *CB_TargPeakType, *CB_TargetValueOptions;
  QLineEdit *Ed_TargetValue, *Ed_TargetFillPattern;
  QComboBox* RGR_BarGraphType;
  QGroupBox* GB_Colours;
  TColorEdit *Ed_DisplFgColor, *Ed_DisplBgCol1, *Ed_DisplBgCol2;
  QComboBox *CB_BarOrient, *CB_BarFrameStyle, *CB_BarTickStyle, *CB_BarLabel, *CB_DisplVarName;
  QGroupBox* GB_Preview;
  QLabel* Img_Preview;
  QLabel* Lab_TestValue1;
  QLabel* Lab_Refusal;   // why the fields were not taken (hidden while they all are)
  QTimer* Timer1;

  // The dialog for line `line` of page record `page`: 1 when OK changed the line.
  int Execute(EEP_PageDef* page, int line);
  void LoadFromLine(const EEP_DisplDef& line);
  bool CollectFields();   // false when a field was refused (Lab_Refusal says why)
  void RenderPreview();

protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

private:
  int filling_ = 0;
  TPagePreview preview_;
  void ApplyChanges();
  void OnColourDoubleClick(TColorEdit* edit);
};
TBargraphDlgForm* BargraphDlgForm(QWidget* parent);
void DestroyBargraphDlgForm();   // with the tool's other windows; the next use makes it again
