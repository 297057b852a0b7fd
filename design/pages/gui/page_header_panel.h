// page_header_panel.h — TPageHeaderPanel, the "Display Page Header" sub-tab: name, number, group,
// flags, update interval, day and night colours, background filler and the designed size of the
// current page, filled from and written through design/pages/page_header.h.
#pragma once
#include <QWidget>

#include "design/pages/page_header.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TColorEdit;
class TColorUpDown;

class TPageHeaderPanel : public QWidget {
  Q_OBJECT
public:
  TPageHeaderPanel(QWidget* parent, QPushButton* undo);

  QLineEdit* Ed_PageNumber;
  QLineEdit* Ed_PageName;
  QLineEdit* Ed_GroupNumber;
  QLineEdit* Ed_SubgroupNumber;
  QCheckBox* Flags[8];              // CB_PageCompleteRedraw .. Chk_PageHdr_DontScale
  QLineEdit* Ed_PgUpdIntv;
  QLabel* Lab_Colours[4];
  TColorEdit* Ed_PageTextColor;
  TColorUpDown* Ud_PageTextColor;
  TColorEdit* Ed_PageBackgndColor;
  TColorUpDown* Ud_PageBackgndColor;
  TColorEdit* Ed_PageTextColorAtNight;
  TColorUpDown* Ud_PageTextColorAtNight;
  TColorEdit* Ed_PageBackgndColorAtNight;
  TColorUpDown* Ud_PageBackgndColorAtNight;
  QLineEdit* Ed_PageBackgroundFiller;
  QLabel* Lab_DesignedFor;
  QLabel* Lab_PageHeaderRefusal;   // why the last field typed was not taken (empty while it was)
  QPushButton* Btn_ApplyPageHeader;
  QPushButton* Btn_HelpOnPageHeader;

  void ShowPageHeader(int parts);
  PageHeaderInput Input() const;
  void PageHeaderPropsChanged();
};
