// main_form.h — TMainForm, the tool's main window: the editors' tabs, the Errors tab, the status
// panels and the 50 ms main timer. Created first among all windows and reachable everywhere
// through MainForm. Its creation reads the settings file; closing the window writes it back.
#pragma once
#include <QMainWindow>
#include <QString>
#include <string>
#include <vector>

#include "shell/log_view.h"

class QCheckBox;
class QComboBox;
class QTextEdit;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;
class QLineEdit;
class QVBoxLayout;
class QEvent;
class QTimer;
class QWidget;
class TCurrentPageTabs;

class TCdbTabFrame;
class TAllPagesFrame;
class TScriptEdFrame;
class TVariablesTab;
class TSettingsTab;
class TCanopenTabs;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget* owner = nullptr);
  ~TMainForm() override;

  QTabWidget* PC_Main;
  QWidget* TS_Pages;
  TCurrentPageTabs* CurrentPageTabs;   // the current page's sub-tabs inside TS_Pages
  QWidget* TS_AllPages;
  TAllPagesFrame* AllPagesFrame;       // the thumbnails of all pages inside TS_AllPages
  QWidget* TS_Variables;
  TVariablesTab* VariablesTab;         // the Variables tab's grid, labels and buttons inside TS_Variables
  QWidget* TS_CANdb;
  TScriptEdFrame* ScriptEdFrame1;      // the script editor inside TS_Script
  TCdbTabFrame* CdbTab;                // the CANdb tab's table and lists inside TS_CANdb
  QWidget* TS_Script;
  QWidget* TS_CANopenConfig;
  QWidget* TS_CANopenChannels;
  QWidget* TS_Settings;
  TSettingsTab* SettingsTabView = nullptr;     // grids and tool settings inside TS_Settings
  TCanopenTabs* CanopenTabs = nullptr;         // the controls of TS_CANopenChannels and TS_CANopenConfig
  QWidget* TS_Errors;
  QComboBox* Combo_Language;
  QCheckBox* Chk_EnableHttpServer;
  QLineEdit* Ed_HttpPort;
  QLineEdit* Ed_HttpAddress;
  QLabel* Lab_HttpServerState;
  QString HttpAddressRefused;   // an address or port text not taken, shown until the next change
  uint32_t HttpPortMovesSeen = 0;   // ports the server's own pages moved it to, taken into the settings
  QPushButton* Btn_TestWebServer;
  QPushButton* Btn_HelpSettings;
  QPushButton* Btn_HelpOnErrors;
  QPushButton* Btn_ToSimulator;
  QLabel* Pnl_Mode;
  QLabel* Pnl_Progress;
  QLabel* Pnl_Status4;
  QTimer* Timer1;
  QTextEdit* RichEd_ErrorsAndMessages;
  QCheckBox* Chk_ShowRxFrames;
  QCheckBox* Chk_ShowTxFrames;
  QCheckBox* Chk_ShowErrorFrames;
  QCheckBox* Chk_DecimalIds;
  QCheckBox* Chk_AddComments;
  QCheckBox* Chk_EnableMsg_CLI;
  QCheckBox* Chk_EnableMsg_CAN;
  QCheckBox* Chk_EnableMsg_COP;
  QCheckBox* Chk_EnableMsg_OtherProts;
  QCheckBox* Chk_PageSwitches;
  QLabel* Lab_FrameRxCounter;
  QLabel* Lab_FrameTxCounter;
  QLineEdit* ED_StatusMessage;   // status line; typing into it gives a test command
  QLabel* Lab_MsgCursorPos;
  // The File menu.
  QMenu* File1;
  QAction* LoadProgram1;
  QMenu* MI_RecentFiles;
  QAction* Recent[5];
  QAction* Menu_ClearRecentList;
  QAction* Menu_SaveProgram;
  QAction* Menu_SaveProgramAs;
  QAction* Menu_SavePortions;
  QAction* MI_FileDescription;
  QMenu* MI_ProtectViaPwd;
  QAction* MI_TogglePwd;
  QAction* MI_ForgetMemPwd;
  QMenu* MI_GenerateEdsOrDcf;
  QAction* Version;
  QAction* Exit1;
  QAction* MI_RegisterFilesAndExtensions;
  // The Tools and Help menus.
  QMenu* Tools1;
  QAction* MI_AccessAuthorisation;
  QAction* RemoveDisclaimer;
  // The Transfer menu and the user-font items of the Tools menu (main_transfer.cpp).
  QMenu* Transfer1;
  QAction *Menu_SendToTerminal, *Menu_SendToTerminal_NoFlash, *Menu_ReadFromTerminal, *Menu_UpdateFonts;
  QAction *MI_ConnectRemoteDevice, *MI_Disconnect, *MI_ScreenSnapshot, *Menu_SelectComPort, *Menu_UpdateFirmware;
  QMenu* MI_ConnectionParameters;
  QAction *MI_ConnMediumCAN, *MI_ConnMediumSerialPort, *MI_ConnMedium_UDP_IP;
  QAction *MI_Conn_LocalIP, *MI_Conn_RemoteIP, *MI_Conn_RemoteSerialNumber;
  QAction *Menu_FontEditor, *Menu_ImportUserFont, *Menu_RemoveFont;
  void BuildTransferMenu();
  void Transfer1Click();
  void LeaveRemoteControl();
  QMenu* Info;
  std::string LastUpdateAddress;   // the last address the update check opened
  QMenu* PM_ErrorsAndMessagesPopup;
  QAction* PM_ErrorsAndMessages_SelectFont;
  LogViewModel LogView;

  QString CaptionText;            // the full window title
  int CaptionRestoreTicks = 0;    // main-timer ticks until the caption comes back
  int& StartupStep;               // the main loop's start-up step counter
  int& StatusMessageKind;
  int StartupFlag = 1;

  void FormCreate();
  void FormShow();
  void FormResize();
  void LoadToolSettings();
  int  SaveToolSettings();        // 1 written, 0 failed
  std::string settingsSaveError;   // why the last save of the settings failed, as the system said it
  void SaveToolSettingsIfChanged();
  void Btn_ToSimulatorClick();
  void Combo_LanguageChange();
  void Chk_EnableHttpServerClick();
  void Ed_HttpPortChange();
  void Ed_HttpAddressChange();
  void ShowHttpServerState();
  void Btn_TestWebServerClick();
  void Timer1Timer();
  int  ApplicationHelp(int command, int data, const char* keyword);
  // Help menu, F1/F2 and the installation commands (main_help.cpp).
  void RegisterHelpSystem();
  void HelpKey(int key);            // Qt::Key_F1 or Qt::Key_F2
  // F1 where the focus is: the topic to open (0: an editor of the tab opened its own help).
  int HelpTopicHere();
  void KeywordHelpAt(const QString& text, int position);
  void DefineHTMLBrowserClick();
  void ShowLastBrowserCommandClick();
  void FormActivate();              // the first activation: the first-run reminder
  void ShowCompatInfo();
  void ShowSystemInfo();
  void Menu_Help_DisclaimerClick();
  void RemoveDisclaimerClick();
  void MI_RegisterFilesAndExtensionsClick();
  void MI_CheckForUpdatesClick();
  int  UpdateMainFormNow();
  void ShowLanguageInCombo();   // the language selector shows the language in force
  void RunClick();
  void ScriptEdFrame1Btn_RunClick();
  void StopClick();
  void Menu_ResetApplicationClick();
  // Loads an application file for the user; a file that cannot be loaded is told in the status
  // line, the Errors tab and a message box, and the previous application stays. 1 loaded.
  int  OpenApplicationFile(const QString& path);
  // Places the emulator beside the main window (see LcdEmu_PlaceBeside), the main window moving with
  // it when it may. Returns where the main window stands.
  QPoint PlaceEmulatorBesideMainWindow(bool mainMayMove);
  // File menu handlers: each forwards to design/project/file_menu.h or save_portions.h.
  void File1Click();
  void LoadProgram1Click();
  void Recent0Click();
  void Recent1Click();
  void Recent2Click();
  void Recent3Click();
  void Recent4Click();
  void Menu_ClearRecentListClick();
  void UpdateRecentFilesMenu();
  void Menu_SaveProgramClick();
  void Menu_SaveProgramAsClick();
  void Menu_SavePortionsClick();
  void MI_TogglePwdClick();
  void MI_ForgetMemPwdClick();
  void VersionClick();
  void Exit1Click();
  int  AskSaveIfModified();        // a SaveResult
  void Pnl_ModeClick();
  void ShowLogLines();            // paints the lines the log model took since the last call
  void ShowAllLogLines();         // paints the list again from the log model's lines
  void ShowLogLine(int source, int type, const char* text);
  void DrainLogRing();
  void PM_ErrorsAndMessagesPopupShow();
  void PM_ErrorsAndMessages_SelectFontClick();
  void PM_ShowMessagesInNewWindowClick();
  void MI_CopySelectedMessagesToClipboardClick();            // paints the lines the log model took since the last call

protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  void CollectToolSettings();
  std::string lastSavedSettings;   // the settings text last written to disk
  bool shownOnce = false;
  bool timerBusy = false;
  bool arrivingPosted = false;   // the question about a pushed program is posted to run after the tick
  bool repainting = false;
  uint64_t linesShown = 0;
  int lastRxShown = -1, lastTxShown = -1;
  int lastPageFollowed = -1;
  void FollowShownPage();
  uint32_t lastLostShown = 0;
  void BuildForm();
  void BuildErrorsTab();
  void BuildFileMenu();
  void BuildHelpMenus();
  // The Settings tab's web-server row (main_web_server.cpp): its controls, then their handlers and
  // the state line's timer, and the controls filled from the loaded settings.
  void BuildWebServerRow(QVBoxLayout* settings);
  void ConnectWebServerRow();
  void ShowWebServerSettings();
  bool MenuHelpKey(QObject* watched, QEvent* e);
  std::vector<QLineEdit*> markedFields;   // edit fields an F2 coloured
  void RecentClick(int n);
  void BuildCaption();
  void InstallMainTimerHooks();
};
extern TMainForm* MainForm;
// A file name as the caption shows it: UTF-8, or Latin-1 for a name that is no UTF-8.
QString FileNameForCaption(const std::string& name);

// The LCD emulator hidden while a remote connection runs (main_transfer.cpp): it is shown again, and
// stored as shown, once the connection is over; the main timer calls FollowRemoteSessionEnd.
extern bool LcdEmuHiddenForRemote;
void FollowRemoteSessionEnd();

// The command-line argument the program was started with (empty: none).
void MainForm_SetCommandLineArgument(const QString& arg);
// The argument as the system gave it, byte for byte (a file name in another encoding than the
// locale's still names its file).
void MainForm_SetCommandLineBytes(const char* arg);
// Window tests switch off the first-run check that the first show starts (they call FormActivate).
void MainForm_SetFirstRunCheckOnShow(bool on);
void MainForm_ResetFirstActivation();
// The window stays above the main window, as a tool window of the main window's.
void MainForm_OwnWindow(QWidget* w);
bool FirstRunCheckOnShow();   // the next FormActivate counts as the first of a run
