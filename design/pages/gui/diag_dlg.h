// diag_dlg.h — TDiagDlgForm, the diagram dialog: screen area, visible channels, scales, grid, time
// base, time labels, special options and the 12 shared diagram channels, with a live preview drawn by
// the terminal's diagram element every 100 ms; and the main window's diagram commands (inserting
// diagrams and meters, the channel-memory and global-array viewers). A thin window over
// design/pages/diagram_edit.h.
#pragma once
#include <QDialog>

#include "design/pages/page_preview.h"
#include "terminal/display/diagram.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

class TDiagDlgForm : public QDialog {
  Q_OBJECT
public:
  explicit TDiagDlgForm(QWidget* parent);
  DiagramStruct Work{};
  DiagramChannel WorkChannels[DIA_CHANNELS]{};
  int CurrentChannel = 0;

  QTabWidget* Tabs;
  QLineEdit *Ed_Left, *Ed_Top, *Ed_Width, *Ed_Height;
  // The visible channels are typed into their edits; the up-downs beside them only step them.
  QLineEdit *Ed_FirstChnl, *Ed_LastChnl;
  QSpinBox *UD_FirstChnl, *UD_LastChnl;
  QComboBox *CB_BarLabel, *CB_Grid, *CB_XY_Mode, *CB_Timebase, *CB_TimeLabels, *CB_BackgroundImage;
  QCheckBox* CHK_GridGrayed;
  QRadioButton *RBtn_ChnlsSplitAreas, *RBtn_ChnlsCombined;
  struct ScaleControls {
    QGroupBox* group;
    QCheckBox *visible, *fromChannel;
    QLineEdit *size, *unit, *min, *max;
  } Scales[4];
  QLabel* Img_Preview;
  QTableWidget* SG_Channels;
  QListWidget* LB_Variables;
  QPushButton *Btn_CopyName, *Btn_CopyNameAndRange, *Btn_AssignDAQ, *Btn_ApplyChnls;
  QListWidget* CLB_Specials;
  QLineEdit* Ed_Persist;
  QMenu *Pop_ChnlCurveStyle, *Pop_Colours;
  QTimer* Timer1;

  // The dialog for a diagram record and a preselected channel (-1 none): 1 for OK, which writes the
  // record back and the channels into the interpreter's table; Cancel restores the channels.
  int Execute(DiagramStruct* record, int preselectChannel);
  void ShowDiagram(const DiagramStruct& record);
  // The refusal of a position or size out of range ("": all taken); showKept puts the value kept
  // back into a refused field (not while the user types into it).
  std::string TakeDiagram(bool showKept = false);
  void FillChannelGrid();
  // Whether the diagram shows channel c: only the channels it shows are written with it, so only
  // their rows of the channel grid take edits.
  bool ChannelShown(int c) const;
  // The channel grid's cells and the time base: the refusals of what they cannot hold ("": all
  // taken); showKept puts the value kept back into a refused cell or box.
  std::string TakeChannelGrid(bool showKept = false);
  std::string TakeTimebase(bool showKept = false);
  void UpdatePreview();
  void SetChannelStyle(int style);
  void SetChannelColour(tColor colour);

protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

private:
  int updating_ = 0;
  TPagePreview preview_;
  void ShowScale(int k);
  void EnableScaleFields(int k);   // a hidden scale's fields and limits taken from a channel are disabled
  void TakeScale(int k, bool showKept, std::string* refused);   // refusals are added to *refused
  // keepTyped: the rows of shown channels keep what is typed into them (the "*" marks and the
  // rows that can be edited follow the visible channels); else every cell shows the channel.
  void FillChannelRows(bool keepTyped);
  // The channel grid taken before an action fills it again: false, with the refusals told and the
  // kept values shown, when a cell was refused.
  bool TakeChannelGridOrTell();
  void UpdateCopyButtons();
  void FillSourceList();
  void CopySource(bool withRange);
  void ChannelClicked(int row);
  void ChannelDoubleClicked(int row, int column);
  void ApplyChanges();
};
TDiagDlgForm* DiagDlgForm(QWidget* parent);

// Installs the dialog as the diagram editors' dialog and adds the diagram commands to the main
// window's Tools menu and to the display-lines popup (when given).
void DiagramWindows_Install(QMainWindow* main, QMenu* tools, QMenu* displayLinesPopup);
void DiagramWindows_Destroy();   // the diagram editors answer Cancel again
void ShowDiagramChannelMemory(int channel);
void MI_ViewGlobalArrayClick();
