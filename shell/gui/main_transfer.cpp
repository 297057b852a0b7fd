// The main window's Transfer menu and the user-font items of the Tools menu: thin forwarding to
// design/project/transfer_menu.h, plus the window's side of those commands (the CAN command-port
// dialog, the font editor's process, the access level).
#include <QAction>
#include <QComboBox>
#include <QScrollArea>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "design/pages/app_checks.h"
#include "debug/gui/lcd_emu_form.h"
#include "debug/gui/scr_shot_form.h"
#include "design/project/connection_params.h"
#include "design/project/transfer_menu.h"
#include "shell/gui/form_translation.h"
#include "shell/gui/dhcp_server_form.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "shell/gui/access_level.h"
#include "design/project/settings_tab.h"
#include "link/file_transfer_client.h"
#include "link/gui/file_transfer_form.h"
#include "shell/help_topics.h"
#include "terminal/core/log_call.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/gui/remote_terminal_view.h"
#include "shell/gui/settings_tab_view.h"
#include "shell/gui/target_select_form.h"
#include "shell/target_dialogs.h"
#include "shell/remote_terminal.h"
#include "shell/companion_link.h"
#include "shell/options_menu.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/terminal_start.h"
#include "platform/clock.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The CAN command-port dialog (TCanBaudAnd2IdDlg): the bit rate, the two identifiers and the serial
// number, with its own checks (hex input with "0x" or "$", two equal identifiers refused, a second
// call while one runs refused).
// Whether `text` is just the identifier `id` written the tool's way: otherwise it is a text the
// user typed that was refused, which the dialog shows again as it is.
bool ParsedBack(const std::string& text, int32_t id) { return text == FormatCanId(id); }

int ExecCanCmdPortDialog(CanCmdPortDialogRec& rec) {
  auto hex = [](const std::string& text) {
    const char* cursor = text.c_str();
    int found = 0;
    uint32_t v = ParseHexNumber(&cursor, &found);
    return found ? int32_t(v) : int32_t(0);
  };
  int32_t bitRate = rec.bitRateKbit, rx = hex(rec.rxId), tx = hex(rec.txId);
  int32_t serial = rec.serialNumber.empty() ? -1 : int32_t(std::atoi(rec.serialNumber.c_str()));
  auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  // Asked again after a refusal: the identifiers show as they were typed, not as read.
  CommandPortTyped typed;
  typed.refused = !ParsedBack(rec.rxId, rx) || !ParsedBack(rec.txId, tx);
  typed.rx = rec.rxId;
  typed.tx = rec.txId;
  if (!ConfigureCanCommandPort(text(rec.caption), text(rec.label1), text(rec.label2), text(rec.info1), text(rec.info2),
                               text(rec.bottomLine), &bitRate, &rx, &tx, &serial, &typed)) {
    if (!typed.refused) return IDCANCEL;
    // Confirmed, but the dialog's check refused it: the caller says why and asks again with it.
    rec.rxId = typed.rx;
    rec.txId = typed.tx;
    rec.serialNumber = typed.serial;
    ParseIntegerText(typed.baud, &rec.bitRateKbit);
    return IDRETRY;
  }
  rec.bitRateKbit = bitRate;
  rec.rxId = FormatCanId(rx);
  rec.txId = FormatCanId(tx);
  rec.serialNumber = serial < 0 ? std::string() : std::to_string(serial);
  return IDOK;
}

class MainFormTransferView : public TransferMenuView {
public:
  int CanCmdPortDialog(CanCmdPortDialogRec& rec) override { return ExecCanCmdPortDialog(rec); }
  void ShowStatus(const char* text, int kind) override {
    if (!MainForm) return;
    MainForm->StatusMessageKind = kind;
    MainForm->ED_StatusMessage->setText(QString::fromUtf8(text));
  }
  void ShowErrorsTab() override {
    if (MainForm) MainForm->PC_Main->setCurrentWidget(MainForm->TS_Errors);
  }
  // Hidden, not closed: closing the emulator would stop the simulated terminal, which the remote
  // connection leaves running. The View menu shows it again.
  void CloseLcdEmulator() override {
    if (LcdEmuForm && LcdEmuForm->isVisible()) {
      LcdEmuForm->hide();
      LcdEmuHiddenForRemote = true;
    }
  }
  void ShowSettingsTabDirectories() override {
    if (!MainForm) return;
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Settings);
    if (auto* grid = MainForm->TS_Settings->findChild<QWidget*>("SG_Directories")) grid->setFocus();
  }
  int ConfirmFaultyPages(const char* caption) override { return ::ConfirmFaultyPages(caption) ? 1 : 0; }
  int AccessLevel() override { return ::AccessLevel; }
  void SetAccessLevel(int level) override { ::AccessLevel = level; }
  int AskForAccessAuthorisation(const char* caption) override { return ::AskForAccessAuthorisation(caption); }
  // The editor is started over the companion link: its "saved" and "closed" (or its end) reach
  // the transfer menu's font editor state through the link's hooks.
  bool LaunchProgram(const std::string& program, const std::vector<std::string>& args) override {
    if (!MainForm) return false;
    CompanionLink_Init(&Companion.link, static_cast<uint32_t>(MainForm->winId()), 0, 1);
    Companion.fontEditorSlot = [] { return FontEditorSlot; };
    Companion.fontEditorSaved = [](const char* path) { FontEditorSaved(path); };
    Companion.fontEditorClosed = [] { FontEditorClosed(); };
    return LaunchCompanionToolArgv(program.c_str(), args) == 1;
  }
  std::string MainWindowHandle() override { return MainForm ? std::to_string(MainForm->winId()) : "0"; }
};
MainFormTransferView transferView;

class MainFormConnectionView : public ConnectionView {
public:
  void ShowDiscoveryWindow() override { ShowDhcpServerWindow(MainForm); }
};
MainFormConnectionView connectionView;

// The simulated terminal's waits keep the windows alive (its pass yields to the message loop), so
// a command can be chosen while a pass is under way. The transfer commands do not start inside a
// pass: they ended there without a word and the user's choice was lost. The pass is asked to end
// its waits, as Stop does, and the command runs once the pass is over and the main timer has taken
// that request back. A pass that does not end within the limit is told, not waited for.
constexpr int64_t kTerminalPassLimitMs = 5000;

void RunAfterTerminalPass(QAction* action, std::function<void()> command) {
  if (MainBusyCount <= 0) {
    command();
    return;
  }
  ExitRequest = 1;
  const std::string name = action->text().remove('&').toStdString();
  const int64_t since = Plat_NowNs();
  auto* wait = new QTimer(MainForm);
  wait->setInterval(10);
  QObject::connect(wait, &QTimer::timeout, wait, [wait, name, since, command] {
    if (MainBusyCount <= 0 && !ExitRequest) {
      wait->stop();
      wait->deleteLater();
      command();
      return;
    }
    if (Plat_NowNs() - since < kTerminalPassLimitMs * 1'000'000) return;
    wait->stop();
    wait->deleteLater();
    char text[400];
    std::snprintf(text, sizeof text,
                  TranslateString("%s not started: the simulated terminal did not end its work (press Stop, then try "
                                  "again)."),
                  name.c_str());
    transferView.ShowStatus(text, 3);
    LogMessage(LOG_WARNING, "%s", text);
  });
  wait->start();
}

}  // namespace

int RunFileTransferUtility(const std::string& localPath, const char* remotePattern, const std::string& fileNames);

void TMainForm::BuildTransferMenu() {
  TransferMenu_SetView(&transferView);
  Transfer1 = new QMenu("&Transfer", this);
  Transfer1->setObjectName("Transfer1");
  menuBar()->insertMenu(Tools1->menuAction(), Transfer1);
  auto item = [this](const char* name, const char* caption, auto slot) {
    QAction* a = Transfer1->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // The commands that start a transfer (or its questions) only outside the terminal's pass.
  auto transferItem = [this](const char* name, const char* caption, int (*command)()) {
    QAction* a = Transfer1->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [a, command] { RunAfterTerminalPass(a, command); });
    return a;
  };
  Menu_SendToTerminal = transferItem("Menu_SendToTerminal", "&Send application to terminal", Menu_SendToTerminalClick);
  Menu_SendToTerminal_NoFlash = transferItem("Menu_SendToTerminal_NoFlash", "Send application to terminal without &Flashing",
                                     Menu_SendToTerminal_NoFlashClick);
  Menu_ReadFromTerminal = transferItem("Menu_ReadFromTerminal", "&Read application from terminal", Menu_ReadFromTerminalClick);
  Menu_UpdateFonts = transferItem("Menu_UpdateFonts", "Update user-defined F&onts", Menu_UpdateFontsClick);
  Transfer1->addSeparator();
  MI_ConnectRemoteDevice = transferItem("MI_ConnectRemoteDevice", "&Connect remote device (for remote control or screenshot)",
                                MI_ConnectRemoteDeviceClick);
  MI_Disconnect = item("MI_Disconnect", "&Disconnect", [this] { LeaveRemoteControl(); });
  MI_ScreenSnapshot = item("MI_ScreenSnapshot", "Screen Snaps&hot via CAN", [] {
    auto* shot = new TScrShot1(MainForm);
    // The window names the medium the screenshot goes over, as the menu item does.
    if (ToolSettings.TransferMedium == 7) shot->setWindowTitle(Q(TranslateString("Screenshot via UDP")));
    shot->setAttribute(Qt::WA_DeleteOnClose);
    shot->open();
  });
  Transfer1->addSeparator();
  MI_ConnectionParameters = Transfer1->addMenu("Connection &Parameters");
  MI_ConnectionParameters->setObjectName("MI_ConnectionParameters");
  auto medium = [this](const char* name, const char* caption, int value) {
    QAction* a = MI_ConnectionParameters->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [value] { SetTransferMedium(value); });
    return a;
  };
  MI_ConnMediumCAN = medium("MI_ConnMediumCAN", "&CAN", 1);
  MI_ConnMediumSerialPort = medium("MI_ConnMediumSerialPort", "&Serial port (RS-232 or USB/VCP)", 2);
  MI_ConnMedium_UDP_IP = medium("MI_ConnMedium_UDP_IP", "&UDP/IP (Ethernet)", 7);
  auto connItem = [this](const char* name, const char* caption, auto slot) {
    QAction* a = MI_ConnectionParameters->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  MI_Conn_LocalIP = connItem("MI_Conn_LocalIP", "&Local IP", [] { SelectLocalIP(); });
  MI_Conn_RemoteIP = connItem("MI_Conn_RemoteIP", "Remote &IP", [] { MI_Conn_RemoteIPClick(); });
  MI_Conn_RemoteSerialNumber =
      connItem("MI_Conn_RemoteSerialNumber", "Remote serial number", [] { MI_Conn_RemoteSerialNumberClick(); });
  Connection_SetView(&connectionView);
  item("MI_DiscoverEthernetDevices", "Discover ORV- and RoziVOZ devices on the &Ethernet LAN",
       [] { MI_DiscoverEthernetDevicesClick(); });
  Menu_SelectComPort = item("Menu_SelectComPort", "Select serial &interface", [this] {
    PC_Main->setCurrentWidget(TS_Settings);
    if (auto* box = TS_Settings->findChild<QComboBox*>("Cb_SerialInterface")) {
      // The box may sit below the visible part of the settings: the user sees what drops down.
      if (auto* scroll = TS_Settings->findChild<QScrollArea*>("SB_GenSettings")) scroll->ensureWidgetVisible(box);
      box->setFocus();
      box->showPopup();
    }
  });
  Menu_UpdateFirmware = transferItem("Menu_UpdateFirmwareViaSerialPort", "Update FIR&MWARE via serial port",
                             Menu_UpdateFirmwareViaSerialPortClick);
  Transfer1->addSeparator();
  item("MI_SendAudioFilesWithFileTransferUtility", "Send &audio files with the File Transfer Utility",
       [] { RunFileTransferUtility(ToolSettings.AudioFiles, "audio_flash/*.*", ""); });
  item("MI_SendFontsViaFTU", "Send user defined fon&ts with the File Transfer Utility", [] {
    RunFileTransferUtility(ToolSettings.Fonts.substr(0, 250) + "/*.fnt", "font_flash/*.*", UserFontFileNames());
  });
  item("MI_SendBootScreenViaFTU", "Send 'boot screen' with the File Transfer Utility", [] {
    RunFileTransferUtility(ToolSettings.Fonts.substr(0, 250) + "/BOOTSCRN.BMP", "font_flash/*.*",
                           std::string("BOOTSCRN.BMP") + '\0');
  });
  connect(Transfer1, &QMenu::aboutToShow, this, &TMainForm::Transfer1Click);
  Transfer1->installEventFilter(this);
  Transfer1->setToolTipsVisible(true);   // a greyed command says why in its tool tip

  // Tools: the user-font commands.
  Tools1->addSeparator();
  Menu_FontEditor = Tools1->addAction("&Edit user-defined font");
  Menu_FontEditor->setObjectName("Menu_FontEditor");
  connect(Menu_FontEditor, &QAction::triggered, this, [] { Menu_FontEditorClick(); });
  Menu_ImportUserFont = Tools1->addAction("&Replace user-defined font");
  Menu_ImportUserFont->setObjectName("Menu_ImportUserFont");
  connect(Menu_ImportUserFont, &QAction::triggered, this, [] { Menu_ImportUserFontClick(); });
  Menu_RemoveFont = Tools1->addAction("Remove font from &project");
  Menu_RemoveFont->setObjectName("Menu_RemoveFont");
  connect(Menu_RemoveFont, &QAction::triggered, this, [] { Menu_RemoveFontClick(); });
  connect(Tools1, &QMenu::aboutToShow, this, [this] {
    bool on = ToolsMenuStateFor(TerminalConstants.graph_funcs_s).fontItems && FontEditorSlot < 0;
    for (QAction* a : {Menu_FontEditor, Menu_ImportUserFont, Menu_RemoveFont}) a->setEnabled(on);
  });
}

bool LcdEmuHiddenForRemote = false;

// The emulator hidden for a remote connection comes back once the connection is over: the view left
// and the transfer thread ended (also a connection that never came up).
void FollowRemoteSessionEnd() {
  if (!LcdEmuHiddenForRemote || RemoteControlActive || TransferHost.threadAlive.load()) return;
  LcdEmuHiddenForRemote = false;
  if (LcdEmuForm) LcdEmuForm->show();
}

// Opens the file transfer window for the chosen medium, the client prepared for it.
int RunFileTransferUtility(const std::string& localPath, const char* remotePattern, const std::string& fileNames) {
  FileTransferRequest r;
  if (!PrepareFileTransfer(localPath, remotePattern, fileNames, &r)) return 0;
  FTU_SetAddresses(ToolSettings.LocalIP.c_str(), ToolSettings.RemoteIP.c_str());
  FileTransfer_SetHelpHook([](int topic) { OpenHelpTopic(topic); });
  FileTransfer_SetTranslateHook([](QWidget* window) { TranslateForm(window); });
  int medium = r.mode == 0x80 ? FTU_MEDIUM_ETHERNET : (r.mode & 2) ? FTU_MEDIUM_CAN
             : (r.mode & 4) ? FTU_MEDIUM_TCP : FTU_MEDIUM_SERIAL;
  if (!FTU_Open(medium)) {
    LogMessage(LOG_ERROR, "%s", FTU_GetStatus()->message);
    return 0;
  }
  transferView.ShowStatus("File transfer running", 1);
  std::string names = r.fileNames + '\0';
  const int shown = FileTransfer_Open(r.title.c_str(), r.localPath.c_str(), r.remotePattern.c_str(), 0, r.mode,
                                      names.size() > 1 ? names.c_str() : nullptr);
  // The window is closed and the client stopped: the status line no longer says it runs.
  const char* last = FTU_GetStatus()->message;
  transferView.ShowStatus(last[0] ? last : "File transfer ended", 1);
  return shown;
}

// Ends the remote-control connection: the terminal view sends what is pending and gives the Errors
// tab back; a connection that has not reached the view yet is stopped all the same.
void TMainForm::LeaveRemoteControl() {
  if (RemoteControlActive) RemoteView_Leave(this);
  else StopTransfer();
}

void TMainForm::Transfer1Click() {
  // Paths typed into the directories table are in force before a command of this menu runs.
  if (SettingsTab.directoriesEdited && SettingsTabView) SettingsTabView->ApplyDirectoryTable();
  TransferMenuState s = ::Transfer1Click();
  MI_ConnectionParameters->setTitle(Q(s.connectionCaption));
  MI_ConnMediumCAN->setChecked(s.canChecked);
  MI_ConnMediumSerialPort->setChecked(s.serialChecked);
  MI_ConnMedium_UDP_IP->setChecked(s.udpChecked);
  MI_Conn_LocalIP->setText(Q(s.localIpCaption));
  MI_Conn_RemoteIP->setText(Q(s.remoteIpCaption));
  MI_Conn_RemoteSerialNumber->setText(Q(s.remoteSerialCaption));
  Menu_SendToTerminal->setEnabled(s.sendEnabled);
  Menu_SendToTerminal_NoFlash->setEnabled(s.sendEnabled);
  Menu_ReadFromTerminal->setEnabled(s.readEnabled);
  Menu_UpdateFonts->setEnabled(s.fontsEnabled);
  MI_ScreenSnapshot->setEnabled(s.screenshotEnabled);
  MI_ScreenSnapshot->setText(Q(s.screenshotCaption));
  MI_ConnectRemoteDevice->setEnabled(s.remoteEnabled);
  for (QAction* a : {MI_ConnectRemoteDevice, MI_ScreenSnapshot}) {
    a->setToolTip(Q(s.remoteNote));
    a->setStatusTip(Q(s.remoteNote));
  }
  Menu_SelectComPort->setEnabled(s.selectPortEnabled);
  Menu_UpdateFirmware->setEnabled(s.firmwareEnabled);
}
