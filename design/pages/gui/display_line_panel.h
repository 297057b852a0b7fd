// display_line_panel.h — TDisplayLinePropPanel, the property panel beside the display-lines grid
// (TC_DisplayLineProp): the fields every display line has and the element tabs (PC_DispLineProps).
// It fills its controls from design/pages/line_props_panel.h and hands every user change to the
// writers of design/pages/line_edit_fields.h and button_icon_props.h.
// A writer that a pending page switch blocks is offered the same text again after the main timer
// has shown the page, so the last keystroke before a pause is never lost.
#pragma once
#include <functional>
#include <vector>
#include <QWidget>

#include "design/pages/button_icon_props.h"
#include "design/pages/line_props_panel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TColorEdit;
class TColorUpDown;
class TElementTabs;

class TDisplayLinePropPanel : public QWidget {
  Q_OBJECT
public:
  // "" shows the line's warnings again; a refusal of another field stays in view (field: the
  // field whose text was taken or refused; null for any).
  void ShowRefusal(const std::string& why, const QObject* field = nullptr);
  // Whether a text typed while the page was being switched still waits to be taken.
  bool RetryPending() const { return !retries_.empty(); }
  explicit TDisplayLinePropPanel(QWidget* parent);

  QLabel* LAB_DisplayCmdProperties;
  QComboBox* CB_DispLineType;
  QLineEdit* ED_DisplXPos;
  QSpinBox* UD_DisplXPos;
  QLineEdit* ED_DisplYPos;
  QSpinBox* UD_DisplYPos;
  QLabel* Lab_DisplElemWidth;
  QLineEdit* Ed_DisplElemWidth;
  QSpinBox* UD_DisplElemWidth;
  QLabel* Lab_DisplElemHeight;
  QLineEdit* Ed_DisplElemHeight;
  QSpinBox* UD_DisplElemHeight;
  QLabel* Lab_DisplPropZoom;
  QLabel* Lab_DisplPropZoom2;
  QLineEdit* Ed_DisplXZoom;
  QLineEdit* Ed_DisplYZoom;
  QToolButton* Btn_IncZoomX;
  QToolButton* Btn_DecZoomX;
  QToolButton* Btn_IncZoomY;
  QToolButton* Btn_DecZoomY;
  QLabel* Lab_DisplPropColors;
  TColorEdit* Ed_DisplFgColor;
  TColorUpDown* Ud_DisplFgColor;
  TColorEdit* Ed_DisplBgColor;
  TColorUpDown* Ud_DisplBgColor;
  TColorEdit* Ed_DisplBgColor2;
  TColorUpDown* Ud_DisplBgColor2;
  QComboBox* CB_DisplDrawMode;
  QLabel* Lab_Font;
  QComboBox* CB_DisplFont;
  QLabel* Lab_DisplVarName;
  QComboBox* CB_DisplVarName;
  QLineEdit* Ed_DisplMenuEventOrVarExpr;
  QLabel* Lab_DisplVarAccess;
  QComboBox* CB_DisplVarAccess;
  QLineEdit* Ed_DisplMenuHotkey;
  QLineEdit* ED_DisplVarRadix;
  QLineEdit* Ed_DisplControlID;
  QCheckBox* CHK_Displ_ImmediateUpdateOutput;
  QCheckBox* CHK_DisplayLineIsMenuItem;
  QCheckBox* CHK_Displ_AlwaysRedrawLine;
  QCheckBox* CHK_Disp_SelectableViaTouch;
  QCheckBox* Chk_Btn_DontInvertWhenSelected;
  QCheckBox* CHK_Displ_EditOnVirtualKeyboard;
  QLineEdit* ED_DisplFormatString;
  QLabel* Lab_TextPanelInfo;
  QPushButton* Btn_MoreTextProps;
  QPushButton* Btn_HelpOnEditFields;
  QLabel* Lab_DisplayLineWarning;
  QTabWidget* PC_DispLineProps;
  QWidget* Tabs[LPT_COUNT];
  // Button tab.
  QLineEdit* Ed_BtnText0;
  QCheckBox* Chk_BtnAlternative1;
  QCheckBox* Chk_BtnAlternative2;
  QLineEdit* Ed_BtnCond1;
  QLineEdit* Ed_BtnCond2;
  QLineEdit* Ed_BtnText1;
  QLineEdit* Ed_BtnText2;
  QComboBox* CB_BtnStyle;
  QLineEdit* Ed_BtnHotkey;
  QLineEdit* Ed_BtnReaction;
  QLabel* Lab_ButtonPanelInfo;
  QPushButton* Btn_BtnMore;
  // Icon tab.
  QComboBox* CB_DefaultIconName;
  QCheckBox* Chk_UseIconCase[8];
  QLineEdit* Ed_IconCaseValue[8];
  QComboBox* CB_IconName[8];
  QCheckBox* Chk_InvertIconIf;
  QLineEdit* Ed_InvertIconIf;

  TElementTabs* ElementTabs = nullptr;      // Bargraph, Diagram, Table and Analog Meter tabs

  int ShowDisplayLineProps(int line);       // the element kind; 0 when the panel was hidden
  void ApplyCapabilities();                 // part 0x02 of the tab's refresh
  void CheckDisplayLineProps();
  void ShowFormatText(const QString& text);
  void ApplyButtonLineProps();
  bool ApplyIconLineProps();   // false: a field was refused (the warning line says why)
  // Width and height into their edits and up-downs; the four controls and their labels enabled together.
  void SetElementSizeFields(int width, int height, bool enabled);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  ButtonTabView buttonKept;
  int tabVisibility[LPT_COUNT] = {};
  void BuildCommonFields();
  void BuildButtonTab();
  void BuildIconTab();
  void Connect();
  void SetTabVisible(int tab, bool on);
  void ShowLengthInfo();
  void ShowButtonLineProps(const char* format, int font, int width, int height);
  // The Button tab's command as its fields would build it now; the hot key, the one field that can
  // hold a refused text, counts from the line unless it was edited since.
  ButtonTabView ButtonKeptNow() const;
  BuiltCommand ButtonCommandNow(const ButtonTabView& kept) const;
  void ButtonFieldChanged(QLineEdit* edit);
  // A text typed into a field that counts only with its box ticked (and, for an icon case, an icon
  // chosen): said so, and kept in the field for the tick; false when the field counts.
  bool TellUnusedField(QLineEdit* edit, const QCheckBox* box, bool counts, const char* field, const char* until);
  void IconFieldChanged(QLineEdit* edit);
  void ShowIconLineProps(const char* format);
  void RetryLater(void (TDisplayLinePropPanel::*handler)());
  std::vector<void (TDisplayLinePropPanel::*)()> retries_;   // handlers waiting for the page switch
  // The number fields (X, Y, width, height, both zooms, base) as the selected line held them when
  // the typing into one of them began; a refused text puts these back, not what earlier keys left.
  struct NumberEditStart {
    QLineEdit* edit = nullptr;
    int line = -1;
    QString texts[7];
  } editStart_;
  // The refusal shown in the warning line and the line it is about: a refresh of that line (the page
  // drawn again, a save) keeps it in view; a text taken or another line shown ends it.
  std::string refusal_;
  const QObject* refusalField_ = nullptr;
  int refusalLine_ = -1;
  QLineEdit* NumberFields(int i) const;
  // Runs write (the field's writer on the fields' texts) for a keystroke in edit and shows its
  // refusal; a refused text first brings the line back to the values of the edit's start.
  void TakeNumberField(QLineEdit* edit, const std::function<std::string()>& write);
  void XPosChanged();
  void ZoomChanged();
  void ColoursChanged();
  std::string WriteSize();   // wp and hp from the size fields; the refusal, "" when taken
  void SizeChanged();        // a step of a size's up-down, a tick or a style of the Button tab
  void NumberTyped();        // the end of a typed number's edit (X, Y, a size, a zoom, the base)
  QLineEdit* typedField_ = nullptr;   // the number field whose edit ended last
  void ZoomStep(QLineEdit* edit, bool up);
  void ColourDoubleClick(TColorEdit* edit);
  uint8_t CheckedFlags() const;
};
