// candb_tab_frame.h — the CANdb tab's window: the signal table (SG_CdbSignalTable) drawn with the
// colours and frames of each row's status and edited in place, and the page "Lists" of PC_CdbLeft
// with the node, message and signal lists. All logic is in candb/candb_tab_state.h; this frame shows
// its models and forwards the user's actions.
#pragma once
#include <QWidget>
#include <functional>

class QAbstractTableModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class TGraphMsgView;

class TCdbTabFrame : public QWidget {
  Q_OBJECT
public:
  explicit TCdbTabFrame(QWidget* owner = nullptr);
  ~TCdbTabFrame() override;

  QTabWidget* PC_CdbLeft;
  QWidget* TS_CdbLists;
  QListWidget* LB_CANdbNodes;
  QListWidget* LB_CANdbMessages;
  QListWidget* LB_CANdbSignals;
  QTableView* SG_CdbSignalTable;
  QPushButton* Btn_CANdbMenu;
  QPushButton* Btn_CANdbToVarTable;   // "Ready, transfer to Variables"; the main window connects it
  std::function<void()> ConversionOptionsClick;   // Pop_CANdbConvOptions; the main window sets it
  // The value-table editor (signal name as the title, the text to edit, its room); 1 on OK. The
  // main window sets it.
  std::function<int(const char* signal, char* text, int size)> EditValueTable;
  // A double click into the table: the value table in its column, else the tab's popup.
  void SG_CdbSignalTableDblClick(int row, int col);
  bool EditRowValueTable(int row);   // true when the editor confirmed a new text
  QLabel* Lab_CdbCursorPos;
  QLabel* Lab_CdbErrorMsg;
  QMenu* Pop_CANdbSigs;
  QLabel* Lab_CdbStatistics;
  QPushButton* Btn_LoadDBC1;
  QPushButton* Btn_LoadDBC2;
  QPushButton* Btn_LoadOtherDBC;
  QPushButton* Btn_CANdbHistory;
  QPushButton* Btn_CheckDbcTable;
  QPushButton* Btn_CANdbMsgPreview;   // "Graph"
  QPushButton* Btn_HelpCANdb;
  QWidget* TS_Cdb_Tree;
  QTreeWidget* CANdbTree;
  QPushButton* Btn_ExpandTree;
  QPushButton* Btn_ContractTree;
  QPushButton* Btn_CANdb_Search;
  QLineEdit* Ed_CANdb_TextToFind;
  QMenu* PM_LoadOtherDBCs;
  TGraphMsgView* GraphMsgView = nullptr;

  void RefillTree();           // the tree widget from the tab's tree model
  void SearchTree();           // "Find text" and Enter in the search box
  void TreePopup(const QPoint& at);   // the tree's popup for the item under the mouse
  // The bus popup (bus root, AUTOSAR element) or the short signal popup of a tree item, at a screen point.
  void ShowTreePopup(int item, const QPoint& globalAt);
  void FillFullPopup();   // Pop_CANdbSigs' items, prepared for the current state
  void AddShortPopupItems(QMenu& menu);
  // A list's popup with its context (2 nodes, 3 messages, 4 signals): the short one when asked or
  // while CdbShortPopupMenus is set, else the full one, at the mouse.
  void ShowListPopup(int context, bool alwaysShort);
  void ShowMessageLayout();    // "Graph": shows the window with the selected message
  void RunCommand(const std::string& name);   // a popup item by its name

  // Redraws the table and refills the lists from the models (after imports and loads).
  void RefreshAll();
  void RepaintCdbSignalTable();

public Q_SLOTS:
  void SG_CdbSignalTableSelectCell(int row, int col);
  void LB_CANdbNodesClick();
  void LB_CANdbMessagesClick();
  void LB_CANdbSignalsClick();
  void Btn_CANdbMenuClick();
  void Pop_FindCANdbSignalClick();
  void Pop_FindNextSignalClick();

private:
  void FillList(QListWidget* list, const struct CdbListBox& model);
  void ShowState();            // labels and the table's cursor from the tab's state
  QAbstractTableModel* model_;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};
