// element_tabs.h — the Bargraph, Diagram, Table and Analog Meter tabs of the display-line property
// panel: the bar graph's common settings, the "More..." buttons that open the bar graph and diagram
// dialogs, and TPropertyListEditor, the two-column property list ("name=value" rows with pick lists,
// colour cells and an ellipsis button) that edits "\table(" and "\meter(" commands.
#pragma once
#include <QObject>
#include <QTableWidget>
#include <functional>

#include "design/pages/bar_props.h"
#include "design/pages/element_prop_lists.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TDisplayLinePropPanel;

class TPropertyListEditor : public QTableWidget {
  Q_OBJECT
public:
  TPropertyListEditor(QWidget* parent, const char* name);
  PropList List;
  std::function<std::vector<std::string>(const std::string& key)> PickList;
  std::function<void()> StringsChange;          // a value changed (not while filling)
  std::function<void(int row)> RowDoubleClick;  // a double click on a value that opens no editor
  void Fill(const PropList& list);              // rows as "name=value"; nothing changes while filling
  std::vector<PropRow> Rows() const;            // the rows as shown now
  void SetValue(int row, const std::string& value);   // as the user would (runs StringsChange)
  void EditButtonClick(int row);                // the ellipsis of a colour row: the colour picker
  bool Filling() const { return filling_ > 0; }

private:
  int filling_ = 0;
  void PaintColourRow(int row);
};

class TElementTabs : public QObject {
  Q_OBJECT
public:
  explicit TElementTabs(TDisplayLinePropPanel* panel);
  // Bargraph tab.
  QComboBox *CB_BarOrient, *CB_BarTickStyle, *CB_BarFrameStyle, *CB_BarLabel;
  QLineEdit *Ed_BarTickCount, *Ed_BarFillPattern, *Ed_BarErasePattern, *Ed_BarScaleMin, *Ed_BarScaleMax;
  QCheckBox* Chk_BarUseVarRange;
  QPushButton* Btn_MoreBarProps;
  // Diagram tab.
  QPushButton* Btn_MoreDiagramProps;
  // Table and Analog Meter tabs.
  TPropertyListEditor* TableProperties;
  TPropertyListEditor* AnalogMeterProperties;

  void Show(int line);       // every tab from display line `line` of the current page
  void ApplyBarLineProps();
  void ApplyTableProps();
  void ApplyMeterProps();

private:
  TDisplayLinePropPanel* panel_;
  BarTabView barKept_;
  TPropertyListEditor* inEdit_ = nullptr;   // the list the user is editing: not refilled meanwhile
  int filling_ = 0;
  // A property list written into the current line: its refusal of the rows (given the line's text),
  // the list of the line's text, and the line's text made from the rows.
  using RowsRefusal = std::string (*)(const std::vector<PropRow>& rows, const char* format);
  using RowsFiller = PropList (*)(const char* format);
  using RowsText = std::string (*)(const std::vector<PropRow>& rows, const char* format);
  void ApplyPropList(TPropertyListEditor* list, RowsRefusal refusal, RowsFiller filler, RowsText text);
  void ListChanged(TPropertyListEditor* list);
};
