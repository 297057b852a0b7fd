// settings_tab_view.h — the Settings tab's window parts (terminal constants and settings grids, the
// tool's CAN and serial settings, the directories table) and the two CANopen tabs. All logic is in
// design/project/settings_tab.h; these frames show its model and forward clicks and changes.
#pragma once
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TStringGrid;

class TSettingsTab : public QWidget {
  Q_OBJECT
public:
  explicit TSettingsTab(QWidget* owner = nullptr);
  ~TSettingsTab() override;

  QGroupBox* Gb_TerminalSettings;
  TStringGrid* Sg_TerminalConstants;
  TStringGrid* SG_GeneralSettings;
  QGroupBox* Gb_ToolSettings;
  QLineEdit *Ed_TerminalNodeID, *Ed_SimulatedNodeID;
  QComboBox *Cb_ToolCanBaudrate, *Combo_CAN1_FD, *Cb_SerialInterface, *CB_SerialBaudrate, *CB_AudioOutput;
  QLabel* Lab_SerialInterface;
  QPushButton *Btn_CanInterfaceCfg, *Btn_HelpVistrelCANSettings;
  QCheckBox* Chk_MarkEditedLine;
  QGroupBox* Gb_Directories;
  TStringGrid* SG_Directories;
  // The CANopen channels tab's node ID labels (filled with the tab).
  QLabel *Lab_NodeIdTerm = nullptr, *Lab_NodeIdSim = nullptr;
  // The main window's parts: bring the Settings tab to front; the PC's CAN interface dialog.
  std::function<void()> ShowToFront;
  std::function<int()> CanInterfaceDialog;   // 1 on OK; empty: nothing to choose from

  void ShowSettingsTab(int parts);    // shows the model that SettingsTab_Refresh filled
  void ApplyDirectoryTable();
  void Btn_CanInterfaceCfgClick();
  void CANsettings1Click();
  void CB_AudioOutputChange();
  // At least 560 high, so that a low window scrolls the tab rather than squeezing the tables; as
  // wide as the widest block in its present arrangement.
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QBoxLayout* blocks_;      // the terminal group, then the tool's settings with the directories
  QBoxLayout* tables_;      // the two terminal tables
  QBoxLayout* toolBlocks_;  // the tool's settings and the directories
  QWidget* watchedParent_ = nullptr;
  bool arranging_ = false;
  // The longest path is wider than the directories table shows at its least width, so the table
  // may scroll sideways. Taken from the texts, not from the columns' present widths: the path
  // column stretches with the table, and an arrangement that read it would change with the
  // arrangement before it and take a second layout pass, the groups lying over each other between.
  bool pathsScroll_ = false;
  void FillGrid(TStringGrid* grid, const void* rows);
  void FitDirectoryColumns();
  void Arrange();
  std::vector<std::string> DirectoryCells() const;   // the path of each directory row, title row left out
};

class TCanopenTabs : public QObject {
  Q_OBJECT
public:
  // Builds the controls into the two pages of the main window's tabs.
  TCanopenTabs(QTabWidget* tabs, QWidget* channelsPage, QWidget* configPage, std::function<void()> toSettings);
  ~TCanopenTabs() override;
  QTabWidget* PC_Channels;
  QWidget *TS_SdoClients, *TS_SdoServers, *TS_PDOs, *TS_Reserve;
  TStringGrid *SG_SDOClients, *SG_SDOServers, *SG_PDOChannels;
  QPushButton *Btn_ApplyChannels, *Btn_UndoChannels, *Btn_PdoMapping, *Btn_PdoDefaultIDs, *Btn_ExportAsDCF,
      *Btn_PdoCommPar;
  QRadioButton *Rb_IdDec, *Rb_IdHex;
  QLineEdit* Ed_ChnStatusMsg;
  QGroupBox* Grp_MyNodeId;
  QLabel *Lab_NodeIdTerm, *Lab_NodeIdSim;
  QLineEdit *Ed_SyncID, *Ed_SyncInterval, *Ed_NmtBootupTime, *Ed_CurrNMTstate, *Ed_CurrNMTtime;
  QCheckBox *Chk_ReceiveSync, *Chk_SendSync, *Chk_NmtMaster, *Chk_NmtSlave;
  QPushButton *Btn_HelpOnSync, *Btn_HelpOnNMT, *Btn_NmtPreop, *Btn_NmtOperational, *Btn_SDOClients,
      *Btn_SDOServers, *Btn_PdoChnls, *Btn_ResetCANopen;
  // The channel grids' headings and the object each row stands for, in the language of the moment.
  void ShowChannelHeadings();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QTabWidget* tabs_;
  QWidget* channelsPage_;
  std::function<void()> toSettings_;
};
