/*
 * Carries out the transfer commands and the user font commands, and works out which of them the
 * menu offers. A command refuses to start while a transfer runs, settles pending edits where that
 * matters, asks the questions of the medium in ToolSettings.TransferMedium, and then hands a
 * medium and TM_ bits to view->StartTransfer. Window-dependent steps go through the replaceable
 * view, whose default works without a window. Editing a font spans several calls:
 * Menu_FontEditorClick launches the editor, FontEditorSaved may change the path, and
 * FontEditorClosed loads the result into the slot remembered in between.
 */
#include "design/project/transfer_menu.h"
#include "link/file_transfer_client.h"

#include <charconv>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "candb/candb_tab_state.h"
#include "debug/script_editor_text.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/project/file_menu.h"
#include "link/firmware_image.h"
#include "terminal/core/key_names.h"
#include "link/page_checks.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/display/user_fonts.h"
#include "platform/key_store.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/page_state.h"
#include "terminal/system/audio.h"

namespace {

TransferMenuView defaultView;
// Points at the default view until TransferMenu_SetView changes it, so the commands can use it
// without a null check. The pointer does not own its view.
TransferMenuView* view = &defaultView;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // vsnprintf cuts longer text at 4095 characters. The format attribute on the declaration lets
  // the compiler check literal formats; translated ones must keep the same placeholders in the
  // same order themselves.
  char buf[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// The message boxes of these commands come through here, so none opens before
// SuspendLcdEmuStayOnTop has run. List and file dialogs call Dialogs() directly.
int Box(const std::string& text, const char* caption, int style) {
  SuspendLcdEmuStayOnTop();
  return Dialogs().MessageBox(text.c_str(), caption, style);
}

// The setting's numbers as used below: 1 and 6 are CAN, 2 to 4 serial, 5 is TCP/IP and 7 UDP/IP.
bool IsCanMedium(int m) { return m == 1 || m == 6; }
bool IsSerialMedium(int m) { return m >= 2 && m <= 4; }

bool CanAvailable() { return UCAN_IsChannelOpen(0) == 1; }
// Needs a chosen interface, a port name, bit 5 of the error flags clear and a rate other than
// 0xFFFF. CheckSerialPortOpen repeats the last three with a message for the user; keep the two in
// step.
bool SerialAvailable() {
  return ToolSettings.SerialIntfNr >= 1 && SER_PortName()[0] && !(SER_ErrorFlags() & (1 << 5)) &&
         SER_GetBaudrate() != 0xFFFF;
}

// UDP/IP counts as available without a check, as nothing is opened before the transfer. TCP/IP and
// unknown numbers give false.
bool MediumAvailable(int m) {
  if (IsCanMedium(m)) return CanAvailable();
  if (IsSerialMedium(m)) return SerialAvailable();
  return m == 7;
}

// The application can be sent when its first display page has a name.
bool FirstPageNamed() {
  const EEP_PageDef* first = APPL_GetPage(0);
  // The cast to unsigned char keeps bytes above 0x7F from turning negative, which would make the
  // comparison with a blank and with 0xFF wrong. A null page counts as a name of 0, so as no name.
  auto c = static_cast<unsigned char>(first ? first->header.name[0] : 0);
  return APPL_GetPageCount() > 0 && c > ' ' && c != 0xFF;
}

void LimitSerialBaudrate() {
  // Changes the setting itself: 300 or 230400 becomes 19200, while 1200 and 115200 stay.
  if (ToolSettings.SerialBaudrate < 1200 || ToolSettings.SerialBaudrate > 115200) ToolSettings.SerialBaudrate = 19200;
}

// Called ahead of a transfer, so that the simulated terminal neither runs nor plays sound while
// its data and ports are used.
void StopTerminal() {
  SetRunMode(0);
  AUDIO_W32_StopThreads();
}

// A serial number as the command-port dialog takes it: empty (0) or a whole number in
// 0..2147483647 with nothing else.
bool SerialNumberText(const std::string& text, int32_t* serial) {
  // Only blanks around the number are skipped; a tab makes the text invalid.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    *serial = 0;
    return true;
  }
  const size_t last = text.find_last_not_of(' ');
  long long v = 0;
  // Parsing into 64 bits lets 2147483648 be read and then refused by the range test; still longer
  // numbers end in an error code. from_chars takes no plus sign, so "+5" is refused, and "-1"
  // falls to the test below zero. On refusal *serial keeps its value.
  const auto r = std::from_chars(text.data() + first, text.data() + last + 1, v);
  if (r.ec != std::errc() || r.ptr != text.data() + last + 1 || v < 0 || v > INT32_MAX) return false;
  *serial = int32_t(v);
  return true;
}

bool ParseHexId(const std::string& text, uint32_t* id) {
  // The whole text is the identifier: a digit past the 11 bits or a stray character refuses it
  // rather than leaving a part of it to be taken (the settings file keeps 11-bit identifiers only).
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const size_t last = text.find_last_not_of(' ');
  size_t i = first;
  // Takes one prefix, "0x", "0X" or "$". With the prefix alone, the range handed to from_chars is
  // empty and the text is refused.
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) i += 2;
  else if (text[i] == '$') ++i;
  uint32_t value = 0;
  // "0x7F1", "$7F1" and " 7F1 " all give 0x7F1. "800" exceeds the 11 bits, "7G" stops before the
  // end of the text, and "-1" fails because an unsigned target takes no minus sign. *id is written
  // only on success.
  const auto r = std::from_chars(text.data() + i, text.data() + last + 1, value, 16);
  if (r.ec != std::errc() || r.ptr != text.data() + last + 1 || value > 0x7FF) return false;
  *id = value;
  return true;
}

// The medium-dependent part of the preparation. Returns the transfer medium, or 0 to end.
// serialPrompt/serialCaption: the prompt before a serial transfer (none when null).
// A bit rate chosen in the command-port dialog that differs from the first bus's goes to the bus
// and the settings; when the bus refuses it, the old rate is set again.
void ApplyChosenCanBitRate(int kbit) {
  // Nothing to do for a rate that is not given or is the one the bus already runs at.
  if (kbit <= 0 || kbit == CanDrv_BusRate[0]) return;
  // A closed channel skips the initialisation, so the rate then goes into the settings alone. A
  // result of 0 or less means the driver refused it.
  if (UCAN_IsChannelOpen(0) == 1 && CanDrv_InitBus(0, kbit, -1, ToolSettings.Can_FD_Bitrate, -1) <= 0) {
    LogMessage(LOG_ERROR, TranslateString("Error: CAN_Init(%d) failed, ignoring new baudrate."), kbit);
    // ToolSettings.CanBaudrate still holds the old rate here, because it is assigned only after
    // the bus has taken the new one.
    CanDrv_InitBus(0, ToolSettings.CanBaudrate, -1, ToolSettings.Can_FD_Bitrate, -1);
    return;
  }
  ToolSettings.CanBaudrate = kbit;
}

// Each medium asks its own questions. Numbers other than those of CAN, 5 and 7 take the serial
// path and end there if no port is usable.
int PrepareMedium(const char* caption, const char* bottomLine, bool remote, const char* serialPrompt,
                  const char* serialCaption, bool reopen) {
  int m = ToolSettings.TransferMedium;
  if (IsCanMedium(m)) {
    // The command port comes first, since a bit rate chosen in that dialog can initialise the bus
    // again; the bus-off question then concerns the bus as the transfer will find it.
    if (!AskCanCommandPort(caption, bottomLine)) return 0;
    // Cancel on the bus-off question stops the command, as Cancel on the command port's dialog does.
    if (!AskResetCanOnBusOff()) return 0;
    return MEDIUM_CAN;
  }
  if (m == 5) {
    Box("Transfer via TCP/IP has not been implemented here yet. \r\nFor the moment, use other file transfer "
        "utilities. Sorry.",
        caption, MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  if (m == 7) {
    // The transfer opens its link to these: the connection parameters as they stand now.
    FTU_SetAddresses(ToolSettings.LocalIP.c_str(), ToolSettings.RemoteIP.c_str());
    return MEDIUM_UDP;
  }
  // Both calls show their own message on failure, so 0 is returned without another one.
  // PrepareSerialTransfer also sets the port to the rate of the settings.
  if (!CheckSerialPortOpen() || !PrepareSerialTransfer()) return 0;
  if (serialPrompt) {
    // The prompt must contain %s for the port and then %d for the rate, in each language.
    std::string text = Format(serialPrompt, TransferPortName().c_str(), SER_GetBaudrate());
    if (Box(text, serialCaption, MB_OKCANCEL) != IDOK) return 0;
    // The box may stand open while the user plugs the cable in and switches the terminal over, so
    // errors collected meanwhile are dropped and the port is set up once more. Without a prompt,
    // reopen has no effect.
    if (reopen) {
      SER_ClearErrorFlags();
      LimitSerialBaudrate();
      SER_Init(1, ToolSettings.SerialBaudrate, 0);
    }
  }
  // Remote control needs the raw serial path; the other commands go through the 3964R protocol.
  return remote ? MEDIUM_RS232 : MEDIUM_3964R;
}

// The tool's transfer thread runs (a transfer, the remote control or the file transfer window's):
// a command that starts another transfer would take its link and its state over in the middle.
bool TransferRunning() { return TransferHost.threadAlive.load() != 0; }

// A command chosen while a transfer runs starts nothing and says so (status line and log): the menu
// greys these commands meanwhile, but a choice made before it was opened again still comes here.
bool RefusedWhileTransferRuns(const char* caption) {
  if (!TransferRunning()) return false;
  std::string text = Format(TranslateString("%s not started: a transfer is running (wait until it has ended, or "
                                            "press Stop)."),
                            caption);
  view->ShowStatus(text.c_str(), 3);
  // The finished text is passed as an argument and not as the format, so a percent sign in a
  // caption is not taken for a placeholder.
  LogMessage(LOG_WARNING, "%s", text.c_str());
  return true;
}

// Stop, busy, pending edits, faulty pages and screen: 0 when the command ends.
int CommonPreparation(const char* caption, bool sendsApplication, bool leaveEditor, bool checkPages) {
  if (RefusedWhileTransferRuns(caption)) return 0;
  StopTerminal();
  if (MainBusyCount > 0) return 0;
  view->ApplyPageEditorChanges(leaveEditor);
  if (sendsApplication) view->StoreEditedScript();
  if (checkPages && !view->ConfirmFaultyPages(caption)) return 0;
  return 1;
}

// PrepareMedium fills in the port name and then the rate; this text and its German twin need %s
// and %d in that order.
const char* kSendPrompt =
    "    (only available for certain devices !)\r\nConnect Terminal, enter system menu, and switch terminal to\r\n "
    "\"RECEIVE FROM RS232\"  or \"Transfer via RS232 (SLAVE)\" .\r\n Serial Interface Settings: %s, %d bit/sec.";
const char* kSendPromptDe =
    "    (nur bei bestimmten Geräten verfügbar !)\r\nTerminal anschließen, Systemmenü aufrufen und das Terminal auf\r\n "
    "\"RECEIVE FROM RS232\"  oder \"Transfer via RS232 (SLAVE)\" schalten .\r\n Einstellungen der seriellen "
    "Schnittstelle: %s, %d bit/s.";

// Shared by the two send commands, which differ in the mode bits they pass. Returns 1 once the
// transfer has started, otherwise 0.
int SendProgramToTerminal(int mode) {
  const char* caption = TranslateString("Send Program to Terminal...");
  if (!CommonPreparation(caption, true, false, true)) return 0;
  // A wait window left from earlier would stand beside the questions that PrepareMedium is about
  // to ask.
  if (PleaseWait_Active) PleaseWait_Hide();
  int medium = PrepareMedium(caption, nullptr, false, EnglishOrGerman(kSendPrompt, kSendPromptDe),
                             EnglishOrGerman("Send Program to terminal via RS-232 / 3964R",
                                             "Programm zum Terminal senden über RS-232 / 3964R"),
                             false);
  if (!medium) return 0;
  // Shown before StartTransfer and left standing on success, as the transfer goes on after this
  // function returns; it is taken down here only when nothing started.
  PleaseWait_Show(0, caption, "Trying to communicate..", "");
  PleaseWait_Update();
  if (view->StartTransfer(medium, mode) == 1) return 1;
  // The transfer said why it could not start; nothing is being tried any more.
  PleaseWait_Hide();
  PleaseWait_Update();
  return 0;
}

// Builds the file path from the slot's name, or from "unnamed" when the slot is empty. An empty
// result means no path could be made, which callers have to test if they need one.
std::string FontFilePath(int slot) {
  const UserFontSlot* s = STOR_GetUserFontSlot(slot);
  char name[9] = "unnamed";
  if (s && static_cast<unsigned char>(s->name[0]) > ' ') {
    // The precision of 8 stops the reading even if the slot's name fills its field without a
    // terminator; eight characters and the zero fit the nine bytes. A quote cuts the name, so AB"C
    // becomes AB.
    std::snprintf(name, sizeof name, "%.8s", s->name);
    if (char* quote = std::strchr(name, '"')) *quote = 0;
  }
  char path[512];
  if (!MakeUserFontPath(name, path, sizeof path)) return "";
  return path;
}

}  // namespace

// The leading :: picks the global function; without it the method would call itself without end.
// The same holds for the other forwarding methods here.
int TransferMenuView::StartTransfer(int medium, int mode) { return ::StartTransfer(medium, mode); }
// Leaving the editor is for commands that replace the application; for the others the changes are
// applied and the editor stays open.
void TransferMenuView::ApplyPageEditorChanges(bool leaveEditor) {
  if (leaveEditor) LeaveGraphicEditor();
  else ::ApplyPageEditorChanges(0);
}
void TransferMenuView::StoreEditedScript() { ::StoreEditedScript(); }
// The dialog is the window's; without one the question counts as cancelled.
int TransferMenuView::CanCmdPortDialog(CanCmdPortDialogRec&) { return IDCANCEL; }
// The kind is stored even without a hook, because other code uses it to tell who holds the status
// line.
void TransferMenuView::ShowStatus(const char* text, int kind) {
  MainTimer.statusMessageKind = kind;
  if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(text);
}
int TransferMenuView::ConfirmFaultyPages(const char* caption) { return FaultyPagesQuestion(caption); }
// Without a window there is no companion link for the font editor to talk back over: the main
// window's view starts it (a headless caller is told it did not start).
bool TransferMenuView::LaunchProgram(const std::string&, const std::vector<std::string>&) { return false; }

// Null brings the default view back. The caller keeps ownership, so a view must be taken out here
// before it is destroyed.
void TransferMenu_SetView(TransferMenuView* v) { view = v ? v : &defaultView; }

// "(none)" is for display only; tests for a missing port look at SER_PortName() itself.
std::string TransferPortName() {
  const char* name = SER_PortName();
  return name[0] ? name : "(none)";
}

// Works out captions, check marks and enabled commands from the settings and the state of the
// ports, and changes none of them, so it can be called whenever the menu opens.
TransferMenuState Transfer1Click() {
  TransferMenuState s;
  int m = ToolSettings.TransferMedium;
  std::string part;
  const char* suffix = "";
  if (IsCanMedium(m)) {
    // An open bus runs at the rate the terminal's CAN driver gave it: that is the rate a transfer
    // goes at, and the one the command-port question offers.
    int rate = CanAvailable() && CanDrv_BusRate[0] > 0 ? int(CanDrv_BusRate[0]) : int(ToolSettings.CanBaudrate);
    part = Format("CAN, %d kBit/sec", rate);
    // Over CAN-via-UDP the bus and its rate are the peer's: no rate is told before it has answered.
    if (UCAN_InterfaceType() == CANINTF_CVUDP && !CanAvailable()) part = "CAN";
    // Over CAN-via-UDP the bus is there once the peer has answered; until then the caption says so.
    suffix = UCAN_InterfaceType() == CANINTF_CVUDP
                 ? InUiLanguage(" (CAN CURRENTLY NOT AVAILABLE: no answer from the CAN-via-UDP peer)",
                                " (CAN ZURZEIT NICHT VERF\xC3\x9C" "GBAR: keine Antwort vom CAN-via-UDP-Partner)",
                                " (CAN ACTUELLEMENT NON DISPONIBLE : pas de r\xC3\xA9ponse du partenaire CAN-via-UDP)")
                 : InUiLanguage(" (CAN CURRENTLY NOT AVAILABLE)", " (CAN ZURZEIT NICHT VERF\xC3\x9C" "GBAR)",
                                " (CAN ACTUELLEMENT NON DISPONIBLE)");
  } else if (IsSerialMedium(m)) {
    // The port is shown with its device path where the number alone would tell the user nothing.
    part = std::string(InUiLanguage("Serial port, ", "Serielle Schnittstelle, ", "Port s\xC3\xA9rie, ")) +
           TransferPortName();
    // The suffix is chosen here in any case, but goes into the caption below only if the medium
    // turns out not to be available.
    suffix = InUiLanguage(" (SERIAL PORT CURRENTLY NOT AVAILABLE)",
                          " (SERIELLE SCHNITTSTELLE ZURZEIT NICHT VERF\xC3\x9C" "GBAR)",
                          " (PORT S\xC3\x89RIE ACTUELLEMENT NON DISPONIBLE)");
  } else if (m == 5) {
    part = "TCP/IP, " + ToolSettings.RemoteIP;
    suffix = InUiLanguage(" (TCP/IP COMMUNICATION CURRENTLY NOT AVAILABLE)",
                          " (TCP/IP-KOMMUNIKATION ZURZEIT NICHT VERF\xC3\x9C" "GBAR)",
                          " (COMMUNICATION TCP/IP ACTUELLEMENT NON DISPONIBLE)");
  } else if (m == 7) {
    part = "UDP/IP, " + ToolSettings.RemoteIP;
  } else {
    // Reached for a number outside 1 to 7. Such a medium is not available, and with an empty
    // suffix the caption reads just "unknown medium".
    part = InUiLanguage("unknown medium", "unbekanntes Medium", "support inconnu");
  }
  // Computed once and used for the caption and for the commands below, so that the two cannot
  // disagree within one menu.
  s.mediumAvailable = MediumAvailable(m);
  s.connectionCaption =
      std::string(InUiLanguage("Connection &Parameters : ", "Verbindungs&parameter : ", "&Param\xC3\xA8tres de connexion : ")) +
      part + (s.mediumAvailable ? "" : suffix);
  s.canChecked = IsCanMedium(m);
  s.serialChecked = IsSerialMedium(m);
  s.udpChecked = m == 7;
  s.localIpCaption = std::string(TranslateString("&Local &IP : ")) +
                     (ToolSettings.LocalIP.empty() ? std::string(TranslateString("Any")) : ToolSettings.LocalIP);
  s.remoteIpCaption = std::string(TranslateString("Remote &IP : ")) + ToolSettings.RemoteIP;
  s.remoteSerialCaption = std::string(TranslateString("Remote Serial Number : ")) +
                          std::to_string(int(ToolSettings.RemoteSerialNumber));
  // While a transfer runs no other one starts: the commands that would start one are greyed (the
  // screenshot window goes with the remote control that runs).
  s.transferRunning = TransferRunning();
  // Reading and fonts work over each available medium, the 3964R line included, so they do not
  // depend on rawPath.
  s.readEnabled = s.fontsEnabled = s.mediumAvailable && !s.transferRunning;
  // Remote control and the screenshot send raw bytes, which the 3964R line protocol has no room for.
  const bool rawPath = IsCanMedium(m) || m == 3 || m == 7;
  // For example, medium 2 gets this note while medium 3, also a serial port, counts as a raw path
  // and gets none. TCP/IP gets it as well.
  if (!rawPath)
    s.remoteNote = InUiLanguage(
        "Remote control and screenshots need CAN or UDP/IP (the serial port's 3964R protocol carries no raw "
        "bytes): choose one under Connection Parameters.",
        "Fernbedienung und Bildschirmfotos brauchen CAN oder UDP/IP (das 3964R-Protokoll der seriellen "
        "Schnittstelle tr\xC3\xA4gt keine rohen Bytes): w\xC3\xA4hlen Sie es unter Verbindungsparameter.",
        "La commande \xC3\xA0 distance et les captures d'\xC3\xA9" "cran demandent CAN ou UDP/IP (le protocole 3964R "
        "du port s\xC3\xA9rie ne porte pas d'octets bruts) : choisissez-le dans les param\xC3\xA8tres de connexion.");
  s.remoteEnabled = s.mediumAvailable && rawPath && !s.transferRunning;
  // Unlike its neighbours this one ignores transferRunning, since the screenshot window works
  // alongside a running remote control.
  s.screenshotEnabled = s.mediumAvailable && rawPath;
  s.screenshotCaption = TranslateString(m == 7 ? "Screen Snaps&hot via UDP" : "Screen Snaps&hot via CAN");
  // Sending also needs an application worth sending, judged by the name of its first page.
  s.sendEnabled = s.mediumAvailable && FirstPageNamed() && !s.transferRunning;
  // Firmware goes through the serial port whatever medium is chosen, so with CAN selected this
  // still depends on the serial port alone.
  s.firmwareEnabled = SerialAvailable() && !s.transferRunning;
  return s;
}

// Asks for identifiers, serial number and bit rate until they are usable or the user cancels.
// Settings and protocol are touched only after the loop, so Cancel leaves them as they were.
// Returns 1 to go on, 0 to stop.
int AskCanCommandPort(const char* caption, const char* bottomLine) {
  CanCmdPortDialogRec rec;
  rec.caption = caption ? caption : "";
  rec.label1 = TranslateString("Before you continue, disconnect everything else");
  rec.label2 = TranslateString("from the CAN-bus to avoid collisions .");
  // A negative setting means no serial number and is shown as an empty field; the code after the
  // loop turns an empty field back into the same state.
  rec.serialNumber = ToolSettings.RemoteSerialNumber < 0 ? "" : std::to_string(ToolSettings.RemoteSerialNumber);
  // Three digits at least, so 5 appears as 0x005; ParseHexId accepts this form again.
  rec.txId = Format("0x%03lX", long(ToolSettings.CanCmdPortTxId));
  rec.rxId = Format("0x%03lX", long(ToolSettings.CanCmdPortRxId));
  rec.bitRateKbit = CanDrv_BusRate[0];
  rec.bottomLine = bottomLine ? bottomLine : TranslateString("You may have to enter TRANSFER MODE on the terminal manually !");
  rec.info1 = TranslateString("seen from THIS END of the bus .");
  rec.info2 = TranslateString("Defaults: RX=0x7F1, TX=0x7F0 .");
  SuspendLcdEmuStayOnTop();
  uint32_t rx = 0, tx = 0;
  int32_t serial = 0;
  bool serialOk = true;
  // rec lives outside the loop, so a repeated dialog shows what was typed and not the settings
  // again.
  for (;;) {
    const int answer = view->CanCmdPortDialog(rec);
    // IDRETRY counts as a confirmation just like IDOK; other answers cancel.
    if (answer != IDOK && answer != IDRETRY) return 0;
    // Both identifiers are parsed each time round, so the message below can tell which one is at
    // fault. The receive identifier is reported first, then the transmit one, then the serial
    // number, and equality last.
    const bool rxOk = ParseHexId(rec.rxId, &rx), txOk = ParseHexId(rec.txId, &tx);
    // The serial number is read whole: one beyond 32 bits or with stray characters is refused
    // rather than wrapped or read from its first digits (empty: none given, 0).
    serialOk = SerialNumberText(rec.serialNumber, &serial);
    if (rxOk && txOk && rx != tx && serialOk) break;
    // Confirmed but not usable: the dialog closed, so the user is told why nothing starts and is
    // asked again with what was typed.
    std::string why = !rxOk       ? TranslateString("The receive identifier (RX-CAN-ID) is no hexadecimal number in 0x000..0x7FF.")
                      : !txOk     ? TranslateString("The transmit identifier (TX-CAN-ID) is no hexadecimal number in 0x000..0x7FF.")
                      : !serialOk ? TranslateString("The serial number is no whole number in 0..2147483647.")
                              : Format(TranslateString("The receive and the transmit identifier are equal (%s): the "
                                                       "command port needs two different CAN identifiers."),
                                       Format("0x%03lX", long(rx)).c_str());
    // What was typed is quoted: the dialog that held it has closed.
    const std::string typed = !rxOk ? rec.rxId : !txOk ? rec.txId : !serialOk ? rec.serialNumber : std::string();
    // With equal identifiers nothing is added, since that message already contains the number.
    if (!typed.empty()) why += " \"" + typed + "\"";
    Box(why + "\r\n" + TranslateString("Please enter them again, or cancel."), rec.caption.c_str(),
        MB_OK | MB_ICONEXCLAMATION);
  }
  // An empty field is none: a setting that says none already (-1) stays as it is.
  if (!(rec.serialNumber.find_first_not_of(' ') == std::string::npos && ToolSettings.RemoteSerialNumber < 0))
    ToolSettings.RemoteSerialNumber = serial;
  // Reached only with two different identifiers in 0x000..0x7FF, so the casts lose nothing.
  ToolSettings.CanCmdPortRxId = int32_t(rx);
  ToolSettings.CanCmdPortTxId = int32_t(tx);
  // The running protocol gets the new identifiers too; writing the settings alone would leave it
  // on the old ones for the transfer that follows.
  KLV_Prot_ConfigureCmdPort(rx, tx);
  // A bit rate that the bus refuses is logged and does not stop the command: the old rate stays
  // and 1 is returned.
  ApplyChosenCanBitRate(rec.bitRateKbit);
  return 1;
}

// Counts pages, not errors: a page with two bad links and one expression error adds 1. firstError
// may be null when just the count is wanted; otherwise it ends up empty if no page is faulty.
int CountFaultyPages(std::string* firstError) {
  int faulty = 0;
  if (firstError) firstError->clear();
  // Stops at the smaller of the page count and MAX_DISPLAY_PAGES_WOS.
  for (int page = 0; page < APPL_GetPageCount() && page < MAX_DISPLAY_PAGES_WOS; ++page) {
    PageCheckStats stats;
    CheckPageDisplayLines(page, &stats, 0);
    if (stats.badMenuLinks + stats.placeholders + stats.expressionErrors == 0) continue;
    // The post-increment stands first, so a faulty page is counted even with a null firstError,
    // and the text is taken from the first faulty page alone.
    if (faulty++ == 0 && firstError) {
      // The check's own text is preferred. Without one, a bad menu link is named, and otherwise
      // the first placeholder, each with its page and line.
      if (stats.firstErrorText[0]) *firstError = stats.firstErrorText;
      else if (stats.badMenuLinks) *firstError = Format("Bad menu link on page %d, line %d", page, stats.firstBadMenuLink);
      else *firstError = Format("Unresolved reference / variable on page %d, line %d", page, stats.firstPlaceholder);
    }
  }
  return faulty;
}

// Returns 1 without asking when no page is faulty. With faults only Yes goes on; No and Cancel
// both give 0.
int FaultyPagesQuestion(const char* caption) {
  std::string first;
  int faulty = CountFaultyPages(&first);
  if (!faulty) return 1;
  // 49 selects German. Both texts pick the verb and the noun by number: one page "is" faulty, two
  // "are".
  std::string q = LanguageCode == 49
                      ? Format("Es %s %d fehlerhafte %s in der Applikation festgestellt.\r\nErster Fehler:\r\n   %s .\r\n "
                               "Trotzdem fortfahren ?",
                               faulty == 1 ? "wurde" : "wurden", faulty, faulty == 1 ? "Anzeigeseite" : "Anzeigeseiten",
                               first.c_str())
                      : Format("There %s %d faulty display %s in your application.\r\nFirst error:\r\n   %s .\r\n "
                               "Proceed anyway ?",
                               faulty == 1 ? "is" : "are", faulty, faulty == 1 ? "page" : "pages", first.c_str());
  return Box(q, caption, MB_YESNOCANCEL | MB_ICONWARNING) == IDYES ? 1 : 0;
}

// Toggles the command port and returns the state read back from the protocol, so the menu's check
// mark shows what really applies.
int MI_Xfer_EnableCmdPortClick() {
  KLV_Prot_SetCmdPortOn(KLV_Prot_CmdPortOn() ? 0 : 1);
  return KLV_Prot_CmdPortOn();
}

int CheckSerialPortOpen() {
  if (SER_PortName()[0] && SER_GetBaudrate() != 0xFFFF && !(SER_ErrorFlags() & (1 << 5))) return 1;
  // The wait window goes away before the message, as the command ends with it.
  if (PleaseWait_Active) PleaseWait_Hide();
  Box(Format(TranslateString("Problem:\tThe serial port (\"%s\") could not be opened.\r\n\tMost likely, it's already "
                             "occupied or doesn't exist,\r\n\t or the oh-so-smart operating system has decided\r\n\t "
                             "to assign a new serial port number for the interface ?\r\n\n Please EXIT, close other "
                             "programs, and try again ."),
             TransferPortName().c_str()),
      TranslateString("Vistrel - serial port not opened"), MB_OK | MB_ICONWARNING);
  return 0;
}

// Brings the serial port to the rate of the settings before a transfer. It stops the terminal
// itself, so it can be used without CommonPreparation. Returns 0 when busy, when the port is
// unusable, or when the user cancels.
int PrepareSerialTransfer() {
  StopTerminal();
  if (MainBusyCount > 0) return 0;
  if (!CheckSerialPortOpen()) return 0;
  ResetRs232Counters();
  SER_ClearErrorFlags();
  // Runs before the comparison, so the rate offered in the question below is one the port will
  // really be set to.
  LimitSerialBaudrate();
  // The application may have set the port to another rate: with 9600 on the port and 19200 in the
  // settings the user is asked, and Cancel leaves the port at 9600.
  if (SER_GetBaudrate() != ToolSettings.SerialBaudrate) {
    std::string q = Format("Problem: The current RS-232 baudrate seems to\r\nhave been reprogrammed by the application "
                           "(%ld bit/sec),\r\nwhich is different from the Tool Settings (%ld bit/sec).\r\n\nSwitch "
                           "back to the original baudrate now ?",
                           long(SER_GetBaudrate()), long(ToolSettings.SerialBaudrate));
    if (Box(q, TranslateString("Program transfer via RS-232"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return 0;
  }
  // Also done when the rates already agree. The port is opened anew either way, and a result of 0
  // brings up the driver's error text.
  if (!SER_Init(1, ToolSettings.SerialBaudrate, 0)) {
    if (PleaseWait_Active) PleaseWait_Hide();
    Box(SER_ErrorText(), TranslateString("Error"), MB_OK | MB_ICONWARNING);
    return 0;
  }
  return 1;
}

int Menu_SendToTerminalClick() { return SendProgramToTerminal(TM_HANDSHAKE | TM_SEND_PROGRAM); }
// Same as the normal send, with TM_RAM_ONLY added to the mode.
int Menu_SendToTerminal_NoFlashClick() { return SendProgramToTerminal(TM_HANDSHAKE | TM_RAM_ONLY | TM_SEND_PROGRAM); }

// Replaces the loaded application with the terminal's. The questions that can end the command come
// first; the old application is put aside and cleared only when the user has agreed to go on.
int Menu_ReadFromTerminalClick() {
  const char* caption = TranslateString("Read Program from Terminal...");
  // Nothing is sent, so the script is not stored and faulty pages are not asked about. The page
  // editor is left, because the pages it shows are about to be replaced.
  if (!CommonPreparation(caption, false, true, false)) return 0;
  if (PleaseWait_Active) PleaseWait_Hide();
  int medium = PrepareMedium(caption, nullptr, false,
                             EnglishOrGerman(
                                 "Please connect the Terminal via RS232-cable and click \"Ok\".\r\nIn the terminal, start "
                                 "\"Transfer via RS232 (SLAVE)\" .\r\n  Note: this function is not available on certain "
                                 "devices !\r\n\r\n\r\n Serial Interface Settings: %s, %d bit/sec.",
                                 "Bitte das Terminal über das RS232-Kabel anschließen und \"Ok\" klicken.\r\nIm Terminal "
                                 "\"Transfer via RS232 (SLAVE)\" starten .\r\n  Hinweis: diese Funktion ist bei bestimmten "
                                 "Geräten nicht verfügbar !\r\n\r\n\r\n Einstellungen der seriellen Schnittstelle: %s, "
                                 "%d bit/s."),
                             EnglishOrGerman("Receive program fro terminal via RS-232 / 3964R",
                                             "Programm vom Terminal empfangen über RS-232 / 3964R"),
                             true);
  if (!medium) return 0;
  int started = 0;
  // Asked after the medium is settled, so that a cancelled connection does not trouble the user
  // with the save dialog.
  int saved = AskSaveIfModified();
  // Backing out of the save dialog after Yes is SAVE_DECLINED: the application stays as it is.
  if (saved != SAVE_FAILED && saved != SAVE_DECLINED) {
    // Kept before anything of it is cleared here: a read that brings no whole application gives it
    // back as it was (its script, signals and file name too).
    Reception_KeepApplicationToRead();
    // From here on the application is being emptied, so each path that does not start the transfer
    // has to call Reception_GiveUp. A new early exit must do the same.
    ClearCdbSignalTable();
    STOR_ClearScriptSource();
    SetDefaultProgramFileName();
    SetDefaultTerminalConstants();
    if (!AskResetCanOnBusOff())
      Reception_GiveUp("the user cancelled the question about the CAN bus");
    else if (!(started = view->StartTransfer(medium, TM_HANDSHAKE | TM_RECEIVE_PROGRAM) == 1 ? 1 : 0))
      Reception_GiveUp("the transfer could not be started");
  }
  // Runs on the declined and failed paths too; the signal table may have been cleared and given
  // back by then.
  view->RefreshCanDbTab();
  return started;
}

int Menu_UpdateFontsClick() {
  const char* caption = TranslateString("Send USER-DEFINED FONTS to Terminal...");
  // The application itself is not sent, so its script is not stored, yet the question about faulty
  // pages is asked here too.
  if (!CommonPreparation(caption, false, false, true)) return 0;
  int medium = PrepareMedium(caption, nullptr, false,
                             EnglishOrGerman(
                                 "    (only available for certain devices !)\r\nConnect Terminal, enter system menu, and "
                                 "switch terminal to \"RECEIVE FROM RS-232\".\r\n Serial Interface Settings: %s, %d "
                                 "bit/sec.",
                                 "    (nur bei bestimmten Geräten verfügbar !)\r\nTerminal anschließen, Systemmenü "
                                 "aufrufen und das Terminal auf \"RECEIVE FROM RS-232\" schalten.\r\n Einstellungen der "
                                 "seriellen Schnittstelle: %s, %d bit/s."),
                             EnglishOrGerman("Send user-def'd fonts to terminal via RS232/V24",
                                             "Benutzerdefinierte Zeichensätze zum Terminal senden über RS232/V24"),
                             true);
  if (!medium) return 0;
  return view->StartTransfer(medium, TM_HANDSHAKE | TM_SEND_FONTS) == 1 ? 1 : 0;
}

// Leaves out CommonPreparation: pending edits are not applied and pages are not checked, as no
// application is sent. The check for a running transfer therefore has to be made here.
int MI_ConnectRemoteDeviceClick() {
  const char* caption =
      EnglishOrGerman("Setup a remote terminal connection...", "Verbindung zu einem entfernten Terminal aufbauen...");
  if (RefusedWhileTransferRuns(caption)) return 0;
  int m = ToolSettings.TransferMedium;
  bool de = LanguageCode == 49;
  std::string q =
      de ? "Mit dieser Funktion kann eine Terminal-Verbindung zum entfernten Gerät aufgebaut werden, auch wenn die Option "
           "'Transfer via CAN' im Systemmenü des Geräts 'AUS' ist.\n( Das kann für Geräte ohne Tastatur nötig sein,\n   "
           "weil es dort keine andere Möglichkeit gibt,\n   das Systemmenü des Terminals aufzurufen .\n\n"
         : "This function can be used to establish a terminal-connection with the remote device,even if the option "
      "'Transfer via CAN' is 'OFF' in the device's system menu.\n( You may need this function for devices without a "
      "keyboard,\n   because there is no other possibility to enter\n   the terminal's system menu .\n\n";
  // The warning about other devices is added for CAN alone, where they share one bus.
  if (IsCanMedium(m))
    q += de ? "Um Kollisionen auf dem CAN-Bus oder anderen Netzen zu vermeiden,\n   BITTE ALLE ANDEREN GERÄTE VOM BUS "
              "TRENNEN,\n   bevor Sie fortfahren !\n\n"
            : "To avoid collisions on the CAN bus or other networks,\n   PLEASE REMOVE AND OTHER DEVICES FROM THE BUS\n   "
              "before you continue !\n\n";
  q += de ? "Wirklich fortfahren ?" : "Do you really want to continue ?";
  if (Box(q, caption, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES) return 0;
  // remote is true, so a serial medium comes back as MEDIUM_RS232 and not 3964R. With no prompt
  // text the serial path asks nothing more.
  int medium = PrepareMedium(caption, EnglishOrGerman("This may take a few seconds.", "Das kann einige Sekunden dauern."), true, nullptr, nullptr, false);
  if (!medium) return 0;
  // The emulator is closed only once the medium is settled, so that cancelling a question leaves
  // the windows as they were.
  view->CloseLcdEmulator();
  view->ShowErrorsTab();
  PleaseWait_Show(0, caption, "Trying to connect the remote device..", "");
  if (view->StartTransfer(medium, TM_HANDSHAKE | TM_REMOTE_CONTROL) == 1) return 1;
  Box("Could not init transfer or connect the remote device.\nPlease check the messages or errors on the 'error' "
      "tab.\nFor the moment, use other file transfer utilities. Sorry.",
      caption, MB_OK | MB_ICONINFORMATION);
  return 0;
}

// ---- firmware ------------------------------------------------------------------------------------

std::string FirmwareFileName;

// Returns 2 for a name ending in .hex in either case, otherwise 1. A name without a point, or an
// empty one on first use, gives 1. It chooses the dialog's first filter and later tells which kind
// of file was picked.
int FirmwareFilterIndex(const std::string& lastFile) {
  size_t dot = lastFile.rfind('.');
  if (dot == std::string::npos) return 1;
  std::string ext = lastFile.substr(dot);
  // tolower is undefined for negative values, so the char has to pass through unsigned char.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".hex" ? 2 : 1;
}

namespace {
// Low byte first: 0x34, 0x12 gives 0x1234. Working byte by byte makes it independent of the host's
// byte order and alignment.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// For fields that may be filled to the last byte without a terminator; strnlen keeps the reading
// inside n.
std::string FixedText(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

const char* kFirmwareWarning =
    "Important note for device firmware selection:\r\n\r\nDo NEVER attempt to load a \"non-suited\" firmware into a "
    "device !\r\n\r\nA device may only be updated with a newer firmware of the SAME software article number\r\n"
    "(for example, a display terminal with software article number 11222 may only receive\r\nfirmware files "
    "for article number 11222).\r\nAnything else may damage the device so that it must be sent back for "
    "reprogramming !\r\n\r\nFirst-time users should read the \"Short Introduction for a Firmware Update\" in the "
    "file\r\nFWUPDATE.HTM in the \"firmware\" subfolder of the installation.\r\nAn overview of the firmware files "
    "is README.TXT in the same folder.\r\nThe device's system menu shows its current firmware and article "
    "number.\r\n\r\nClick 'YES', if you have understood and accepted this important note.";
const char* kFirmwareWarningDe =
    "Wichtiger Hinweis zur Auswahl der Geräte-Firmware:\r\n\r\nLaden Sie NIEMALS eine \"unpassende\" Firmware in "
    "ein Gerät !\r\n\r\nEin Gerät darf nur mit einer neueren Firmware der GLEICHEN Software-Artikelnummer "
    "aktualisiert werden\r\n(zum Beispiel darf ein Anzeigeterminal mit der Software-Artikelnummer 11222 nur\r\n"
    "Firmware-Dateien für die Artikelnummer 11222 erhalten).\r\nAlles andere kann das Gerät so beschädigen, dass es "
    "zur Neuprogrammierung eingeschickt werden muss !\r\n\r\nWer zum ersten Mal aktualisiert, lese bitte die "
    "\"Kurzanleitung für ein Firmware-Update\" in der Datei\r\nFWUPDATE.HTM im Unterordner \"firmware\" der "
    "Installation.\r\nEine Übersicht der Firmware-Dateien steht in README.TXT im selben Ordner.\r\nDas Systemmenü "
    "des Geräts zeigt seine aktuelle Firmware und Artikelnummer.\r\n\r\nKlicken Sie 'JA', wenn Sie diesen "
    "wichtigen Hinweis verstanden und akzeptiert haben.";
}  // namespace

// Goes through serial port, access level, warning, file, information and a last prompt, and stops
// at the first one that is not accepted. Nothing is sent to the device before StartTransfer at the
// very end.
int Menu_UpdateFirmwareViaSerialPortClick() {
  if (RefusedWhileTransferRuns(TranslateString("Update TERMINAL FIRMWARE"))) return 0;
  StopTerminal();
  if (MainBusyCount > 0) return 0;
  SuspendLcdEmuStayOnTop();
  if (!PrepareSerialTransfer()) return 0;
  // Level 9 is required. After asking, both the answer and the view's own level must have reached
  // it, so an answer alone does not open the way.
  if (view->AccessLevel() < 9) {
    int level = view->AskForAccessAuthorisation("FIRMWARE UPDATE");
    if (level < 9 || view->AccessLevel() < 9) return 0;
  }
  // Button 2, No, is the default, so pressing Enter by reflex does not accept the warning.
  // Declining also drops the access level to 0, and the next attempt has to be authorised again.
  if (Box(EnglishOrGerman(kFirmwareWarning, kFirmwareWarningDe), "Terminal Firmware Update", MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
    view->SetAccessLevel(0);
    return 0;
  }
  DialogService::FileRequest req;
  req.title = TranslateString("Update FIRMWARE from hex file");
  req.path = FirmwareFileName;
  std::string segmented = FileDialogFilter("SEGMENTED Binary Files (*.bi2)|*.BI2");
  std::string hex = FileDialogFilter("Old HEX files (*.hex)|*.HEX");
  // The preselected filter comes first.
  req.filter = FirmwareFilterIndex(FirmwareFileName) == 2 ? hex + ";;" + segmented : segmented + ";;" + hex;
  req.defaultSuffix = "BI2";
  // Derived from the program's own location, so it does not depend on the working directory.
  req.folder = (std::filesystem::path(ExecutablePath()).parent_path() / "firmware").string();
  req.helpTopic = 315;
  if (!Dialogs().ChooseFile(req)) return 0;
  // Remembered before the file is read, so even one that fails to load is offered again next time.
  FirmwareFileName = req.path;
  bool isHex = FirmwareFilterIndex(req.path) == 2;
  const char* loading = TranslateString(isHex ? "Loading firmware from HEX-file" : "Loading firmware from SEGMENTED BINARY file");
  view->ShowStatus(loading, 1);
  PleaseWait_Show(0, loading, TranslateString("please wait"),
                  Format(" %s:  V %d.%d.%d-%d", TranslateString("Recommended Firmware"), SwId.version[0],
                         SwId.version[1], SwId.version[2], SwId.version[3])
                      .c_str());
  char error[256] = "";
  int read = ReadFirmwareImage(req.path.c_str(), error, sizeof error);
  // Hidden straight after the reading, before either outcome is reported, so it does not stay up
  // behind a message box.
  PleaseWait_Hide();
  // 0 and negative results both mean failure; the reason is in error, which starts empty in case
  // none is written.
  if (read <= 0) {
    view->ShowStatus(TranslateString("Loading the FIRMWARE failed"), 3);
    Box(Format("%s\r\n  (%s)", TranslateString("Could not read or analyse the FIRMWARE file."), error),
        TranslateString("Send firmware to device via RS-232 / 3964R"), MB_OK);
    return 0;
  }
  const FirmwareImageRec& fw = FirmwareImage;
  // A lowest address of 0xFFFFFFFF marks the second part as unused; its highest address must not
  // be used then, which is why end falls back to part 1.
  bool twoParts = fw.lowest[1] != 0xFFFFFFFF;
  uint32_t end = twoParts ? fw.highest[1] : fw.highest[0];
  view->ShowStatus(Format("%s (0x%06lX..0x%06lX)", TranslateString("Loaded firmware"), (unsigned long)fw.lowest[0],
                          (unsigned long)end)
                       .c_str(),
                   0);
  if (fw.swIdFound) {
    // Views the raw identification bytes as a record; this relies on the fields being laid out in
    // SwIdRecord as they are in the image.
    const SwIdRecord* id = reinterpret_cast<const SwIdRecord*>(fw.swId);
    // The record's numbers go through Le16 and its texts through FixedText, so neither byte order
    // nor a missing terminator matters. The step date is padded to six digits: 1234 is shown as
    // 001234.
    std::string info = Format(
        "Info from loaded firmware-file:\r\n\r\n   Title : \"%s\"\r\n   Software article nr  : %ld\r\n   Firmware "
        "Version          :  V %d.%d.%d-%d\r\n   Software step nr     : %ld\r\n   Software step date : %6.6ld\r\n   "
        "Compilation date     : %s\r\n   Hardware profile     : %s\r\n\nAddress range:\r\n   0x%08lX...0x%08lX",
        FixedText(id->longSoftwareName, sizeof id->longSoftwareName).c_str(), long(Le16(id->articleNr)),
        id->version[0], id->version[1], id->version[2], id->version[3], long(Le16(id->softwareStep)),
        long(Le16(id->stepDate)), FixedText(id->buildDate, sizeof id->buildDate).c_str(),
        FixedText(id->hardwareName, sizeof id->hardwareName).c_str(), (unsigned long)fw.lowest[0],
        (unsigned long)fw.highest[0]);
    if (twoParts)
      info += Format("  (part 1 of the firmware)\r\n   0x%08lX...0x%08lX  (part 2 of the firmware)",
                     (unsigned long)fw.lowest[1], (unsigned long)fw.highest[1]);
    info += "\r\n\nIs this information correct, and compatible with your hardware ?";
    // The user compares the image with the device here, and again No is the default button.
    if (Box(info, "Update TERMINAL FIRMWARE", MB_YESNOCANCEL | MB_DEFBUTTON2) != IDYES) return 0;
  } else if (Box("Warning: Didn't find the Software-Identification .\r\n Do you want to transfer the loaded file anyway ?",
                 "Update TERMINAL FIRMWARE", MB_OKCANCEL) != IDOK) {
    return 0;
  }
  std::string prompt = Format(
      "    (only available for certain devices !)\r\nConnect Terminal, call the bootloader (via System Menu).\r\n If "
      "required, select transfer via CAN or RS-232.\r\n\r\n Serial Interface Settings: %s, %d bit/sec.",
      TransferPortName().c_str(), SER_GetBaudrate());
  if (Box(prompt, "Update ****TERMINAL FIRMWARE**** via RS232/V24", MB_OKCANCEL) != IDOK) return 0;
  // The port is set up again after the last prompt, since connecting the device and calling its
  // bootloader can leave errors behind.
  SER_ClearErrorFlags();
  LimitSerialBaudrate();
  SER_Init(1, ToolSettings.SerialBaudrate, 0);
  view->ShowStatus(TranslateString("Sending firmware to target"), 1);
  // Uses 3964R whatever TransferMedium says, matching the menu, which enables this command by the
  // serial port alone.
  return view->StartTransfer(MEDIUM_3964R, TM_HANDSHAKE | TM_SEND_FIRMWARE) == 1 ? 1 : 0;
}

// ---- user fonts ------------------------------------------------------------------------------------

int FontEditorSlot = -1;
// Holds the file that FontEditorClosed will load into FontEditorSlot. In the slot variable, -1
// means that no editor is being waited for.
std::string FontEditorPath;

bool UserFontsSupported() { return (TerminalConstants.graph_funcs_s & 0x100) != 0; }

// Gives exactly six lines, one per slot, empty slots included. The dialogs return a line's
// position, and the callers use it directly as the slot number.
std::vector<std::string> UserFontLines() {
  std::vector<std::string> lines;
  for (int n = 0; n < 6; ++n) {
    const UserFontSlot* s = STOR_GetUserFontSlot(n);
    if (!s || static_cast<unsigned char>(s->name[0]) <= ' ') {
      lines.push_back(Format("User Font #%d (unused)", n + 1));
      continue;
    }
    std::string name(s->name, strnlen(s->name, 8));
    const uint8_t* data = STOR_GetUserFontData(n);
    // The size is read from bytes 6 and 7 of the font data, so at least eight bytes must be there.
    // A named slot with less counts as failed loading.
    if (data && s->size > 7)
      lines.push_back(Format("User Font #%d : \"%s\" , %d * %d pixel", n + 1, name.c_str(), data[6], data[7]));
    else
      lines.push_back(Format("User Font #%d : \"%s\" - FAILED LOADING", n + 1, name.c_str()));
  }
  return lines;
}

std::string FontMemoryLine() {
  // STOR_GetFontMemory(1) supplies the used bytes and (0) the total; both formats need them in
  // this order.
  return Format(EnglishOrGerman(" Font Memory: %ld of %ld bytes used", " Zeichensatz-Speicher: %ld von %ld Bytes belegt"), long(STOR_GetFontMemory(1)), long(STOR_GetFontMemory(0)));
}

// Starts the external font editor on the chosen slot's file and returns at once. The font itself
// is loaded later by FontEditorClosed.
int Menu_FontEditorClick() {
  int slot = 0;
  if (Dialogs().SelectFromList(EnglishOrGerman("Select user font for editing", "Benutzer-Zeichensatz zum Bearbeiten wählen"), FontMemoryLine().c_str(), UserFontLines(), slot, 355) !=
          IDOK ||
      slot < 0 || slot > 5)
    return 0;
  std::string path = FontFilePath(slot);
  if (path.empty()) return 0;
  FontEditorPath = path;
  std::string program = ToolSettings.FontEditor;
  std::string fromStore;
  std::error_code ec;
  // The key store is asked only if the configured program does not exist. The error_code overload
  // keeps exists from throwing on an odd path, and a path found this way is written to the
  // settings for the next time.
  if (!std::filesystem::exists(program, ec) &&
      Plat_KeyRead("Software\\ORV Systems\\Glyphora 1", "Executable", &fromStore) && !fromStore.empty() &&
      fromStore.size() <= 255) {
    program = fromStore;
    ToolSettings.FontEditor = fromStore;
  }
  std::string handle = view->MainWindowHandle();
  // The window handle is passed in two spellings, "cw=" and "/cw", followed by the font's path cut
  // to 200 characters.
  std::vector<std::string> args = {"cw=" + handle, "/cw" + handle, path.substr(0, 200)};
  if (view->LaunchProgram(program, args)) {
    // Set only after a successful launch, so a failed one does not make this slot wait for an
    // editor.
    FontEditorSlot = slot;
    view->ShowStatus(TranslateString("Waiting for FONT EDITOR"), 1);
    return 1;
  }
  view->ShowSettingsTabDirectories();
  Box(Format("Could not launch the Font Editor / Converter utility :\r\n \"%s\"\r\nCheck path and name of the executable "
             "file in the \"Directories\" group .\r\nA suitable font converter is available at\r\n    %s .",
             program.c_str(), ToolSettings.OurWebSite.c_str()),
      "Vistrel Error", MB_OK | MB_ICONWARNING);
  return 0;
}

// Takes over the path the editor saved to, without quotes. An empty path or one beyond 255
// characters is ignored, and the path set at launch stays.
void FontEditorSaved(const std::string& path) {
  std::string p;
  for (char c : path)
    if (c != '"') p += c;
  if (!p.empty() && p.size() <= 255) FontEditorPath = p;
}

// Loads the edited file if a slot is waiting, then resets the slot, so a second call does not load
// it again. The views are refreshed and the status line is changed in either case.
void FontEditorClosed() {
  if (FontEditorSlot >= 0 && FontEditorSlot <= 5) LoadUserFont(FontEditorSlot, FontEditorPath.c_str());
  FontEditorSlot = -1;
  view->RefreshFontViews();
  view->ShowStatus("Finished waiting for the FONT EDITOR", 0);
}

// Replaces one slot with a font from a file. Returns 1 only if the font was loaded; cancelling and
// a refused file name give 0.
int Menu_ImportUserFontClick() {
  int slot = 0;
  if (Dialogs().SelectFromList(EnglishOrGerman("Select user font to be replaced", "Zu ersetzenden Benutzer-Zeichensatz wählen"), FontMemoryLine().c_str(), UserFontLines(), slot, 350) !=
          IDOK ||
      slot < 0 || slot > 5)
    return 0;
  DialogService::FileRequest req;
  req.title = EnglishOrGerman("Import user defined FONT from binary file", "Benutzerdefinierten ZEICHENSATZ aus Binärdatei importieren");
  req.path = FontFilePath(slot);
  req.filter = FileDialogFilter("Binary font files (LCD driver format) (*.fnt)|*.fnt");
  req.defaultSuffix = "fnt";
  req.folder = ToolSettings.Fonts;
  req.helpTopic = 350;
  if (!Dialogs().ChooseFile(req)) return 0;
  // Only the last part of the path is checked against the 8.3 rule; folders may have longer names.
  std::string name = std::filesystem::path(req.path).filename().string().substr(0, 511);
  char message[256] = "";
  if (!CheckShortFileName(name.c_str(), message, sizeof message)) {
    Box(Format(TranslateString("This is not a valid DOS FILE NAME (8.3 characters):\r\n\r\n  %s\r\n\r\nError:  "
                               "%s\r\n\r\nPLEASE READ THE MANUAL to understand why this is illegal.\r\nAfter that, "
                               "RENAME THE FILE and try to load the font again.\r\n"),
               name.c_str(), message),
        "Vistrel", MB_OK | MB_ICONWARNING);
    return 0;
  }
  int ok = LoadUserFont(slot, req.path.c_str());
  // Refreshed even if loading failed, so the views show whatever the slot holds now.
  view->RefreshFontViews();
  return ok == 1 ? 1 : 0;
}

// Returns the number of fonts removed; 0 can also mean that the dialog was cancelled.
int Menu_RemoveFontClick() {
  std::vector<std::string> lines = UserFontLines();
  std::vector<bool> checked(6, false);
  if (Dialogs().CheckList(EnglishOrGerman("Mark the fonts to be REMOVED:", "Zu ENTFERNENDE Zeichensätze markieren:"), FontMemoryLine().c_str(), lines, checked, 350) != IDOK)
    return 0;
  int removed = 0;
  // Also bounded by checked.size(), as the dialog gets the vector to write to and might hand it
  // back shorter.
  for (int n = 0; n < 6 && n < int(checked.size()); ++n) {
    const UserFontSlot* s = STOR_GetUserFontSlot(n);
    // Rows of unused slots cannot be marked.
    if (!checked[n] || !s || static_cast<unsigned char>(s->name[0]) <= ' ') continue;
    FreeUserFont(n);
    // Marked once per removed font, so the application does not become modified when no marked
    // slot was in use.
    MarkProgramModified();
    ++removed;
  }
  view->RefreshFontViews();
  return removed;
}

// ---- file-transfer commands --------------------------------------------------------------------------

std::string FileTransferLocalPath(const std::string& path) {
  // Only a point of the last name counts: "v1.2/x" is a folder.
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 4 >= path.size()) return path;
  std::string folder = path;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "*.*";
}

// Returns the names one after another, each ended by a zero byte, as in "A.fnt", 0, "B.fnt", 0.
// The result must be handled by its size, because c_str() would show the first name alone.
std::string UserFontFileNames() {
  std::string names;
  for (int n = 0; n < 6; ++n) {
    const UserFontSlot* s = STOR_GetUserFontSlot(n);
    if (!s || static_cast<unsigned char>(s->name[0]) <= ' ' || !STOR_GetUserFontData(n)) continue;
    std::string name(s->name, strnlen(s->name, 8));
    // The 5 stands for ".fnt" and the zero byte. A name that would bring the list to 2048 bytes or
    // more ends it, leaving the names before it whole.
    if (names.size() + name.size() + 5 >= 2048) break;
    names += name + ".fnt";
    names += '\0';
  }
  return names;
}

// Collects what the file transfer window needs for the chosen medium. *out is written only on
// success, so after a 0 the caller's request is unchanged.
int PrepareFileTransfer(const std::string& localPath, const char* remotePattern, const std::string& fileNames,
                        FileTransferRequest* out) {
  SuspendLcdEmuStayOnTop();
  FileTransferRequest r;
  int m = ToolSettings.TransferMedium;
  std::string via;
  if (IsCanMedium(m)) {
    if (!AskCanCommandPort(TranslateString("Preparing File Transfer"), nullptr)) return 0;
    if (!AskResetCanOnBusOff()) return 0;
    r.mode = 0x12;
    via = Format(" via CAN: ID 0x%lX(rx) + 0x%lX(tx)", (unsigned long)KlvProt.cmdPortRxId,
                 (unsigned long)KlvProt.cmdPortTxId);
  } else if (m == 5) {
    r.mode = 0x14;
    via = " via TCP/IP";
  } else if (m == 7) {
    int a[4], port = 55556;
    if (std::sscanf(ToolSettings.RemoteIP.c_str(), "%d.%d.%d.%d:%d", &a[0], &a[1], &a[2], &a[3], &port) < 4) {
      LogMessage(LOG_ERROR, "Invalid IP (%s) ?", ToolSettings.RemoteIP.c_str());
      return 0;
    }
    r.mode = 0x80;
    via = Format(" via Ethernet / UDP, remote=%d.%d.%d.%d:%d", a[0], a[1], a[2], a[3], port);
  } else {
    // As in PrepareMedium, numbers not handled above are treated as a serial port and end here if
    // none is open.
    if (!CheckSerialPortOpen()) return 0;
    r.mode = 0x11;
    via = Format(" via serial port (\"%s\")", TransferPortName().c_str());
  }
  // The upper four bits of the mode choose the name in the title: 0x11, 0x12 and 0x14 give 1, so
  // YMODEM, while 0x80 gives 8 and adds nothing.
  r.title = "KLV File Transfer" + via + ((r.mode >> 4) == 1 ? ", YMODEM" : (r.mode >> 4) == 2 ? ", FTP" : "");
  r.localPath = FileTransferLocalPath(localPath);
  r.remotePattern = remotePattern ? remotePattern : "*.*";
  r.fileNames = fileNames;
  *out = r;
  return 1;
}
