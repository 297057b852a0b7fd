// The Transfer menu against scripted dialogs: captions and states per medium, the preparation of
// each command (CAN command-port question, serial checks on a socat pty pair), the firmware
// dialogue and the user-font commands.
#include "design/project/transfer_menu.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <thread>

#include "can/can_interface_settings.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"

#include "terminal/can/terminal_can_driver.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/project/file_menu.h"
#include "link/firmware_image.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/tests/serial_test_support.h"
#include "link/transfer_host.h"
#include "terminal/display/user_fonts.h"
#include "platform/key_store.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/storage.h"
#include "terminal/protocol/program_reception.h"
#include "link/tests/harness_process.h"
#include "tests/support/terminal_harness.h"

namespace fs = std::filesystem;

namespace {

// One recorded StartTransfer call: the arguments a command ended up with, kept so a test can check
// them after the command returns.
struct Start {
  int medium, mode;
};

// Plays the main window's side of the menu: answers come from fields a test sets beforehand, and
// what the menu asked for is kept for the checks. No transfer, program or window is started here.
struct RecordingView : TransferMenuView {
  std::vector<Start> starts;
  std::deque<CanCmdPortDialogRec> canAnswers;   // empty: Cancel
  std::vector<CanCmdPortDialogRec> canShown;
  std::vector<std::string> statuses;
  std::string launched;
  std::vector<std::string> launchArgs;
  bool launchOk = true;
  int accessAnswer = -1, fontRefreshes = 0;
  // Only notes the arguments and returns 1, the value a menu command hands back once it got as far
  // as starting.
  int StartTransfer(int medium, int mode) override {
    starts.push_back({medium, mode});
    return 1;
  }
  int CanCmdPortDialog(CanCmdPortDialogRec& rec) override {
    // The copy is taken before the answer is written into rec, so canShown holds what the menu
    // offered and not what the scripted user typed.
    canShown.push_back(rec);
    if (canAnswers.empty()) return IDCANCEL;
    CanCmdPortDialogRec a = canAnswers.front();
    canAnswers.pop_front();
    rec.rxId = a.rxId;
    rec.txId = a.txId;
    rec.serialNumber = a.serialNumber;
    // An answer without a bit rate (0) leaves the offered one, as a user does who changes only the
    // identifiers.
    if (a.bitRateKbit) rec.bitRateKbit = a.bitRateKbit;
    return IDOK;
  }
  void ShowStatus(const char* text, int) override { statuses.push_back(text); }
  int AskForAccessAuthorisation(const char*) override {
    // A negative answer is a refusal and leaves the level as it was; any other answer becomes the
    // new level, which the firmware command can then drop to 0 again.
    if (accessAnswer >= 0) accessLevel = accessAnswer;
    return accessAnswer;
  }
  bool LaunchProgram(const std::string& program, const std::vector<std::string>& args) override {
    launched = program;
    launchArgs = args;
    return launchOk;
  }
  void RefreshFontViews() override { ++fontRefreshes; }
};

// Builds one Intel HEX line: byte count, address, type, data, checksum. The checksum is the two's
// complement of the sum of all bytes before it, so the end record HexRecord(1, 0, {}) sums to 1
// and becomes ":00000001FF". The count has two digits, so data may hold at most 255 bytes; such a
// line still fits the buffer.
std::string HexRecord(int type, uint16_t address, const std::vector<uint8_t>& data) {
  char line[600];
  int n = std::snprintf(line, sizeof line, ":%02X%04X%02X", unsigned(data.size()), address, type);
  unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + unsigned(type);
  for (uint8_t b : data) {
    n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", b);
    sum += b;
  }
  // The outer mask is for a sum whose low byte is 0: 0x100 - 0 would print as three digits, the
  // mask makes it 00.
  std::snprintf(line + n, sizeof line - size_t(n), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line;
}

// Boots the terminal harness for each test and puts the globals the menu works on into a known
// state. Settings, port, font slots and language are process-wide, so whatever a test changes
// beyond what SetUp and TearDown reset must be put back by the test itself.
class TransferMenu : public ::testing::Test {
protected:
  ScriptedDialogs dialogs;
  RecordingView view;
  std::string dir;

  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    // The process id keeps test processes running side by side out of each other's folder;
    // removing it first clears leftovers of an earlier run that had the same id.
    dir = fs::temp_directory_path() / ("vistrel_transfer_menu_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir + "/fonts");
    ToolSettings = ToolSettingsRec{};
    // Programs and Fonts end with a slash here, while dir itself does not, which is why the tests
    // add one when they build a path from it.
    ToolSettings.Programs = dir + "/";
    ToolSettings.Fonts = dir + "/fonts/";
    ToolSettings.CurrFile = dir + "/default.rxb";
    // Each test begins without an open serial port, so the serial medium is unavailable until
    // UsePort is called.
    SER_SetPortName("");
    SER_Init(1, 19200, 0);
    FirmwareFileName.clear();
    FontEditorSlot = -1;
    MainBusyCount = 0;
    // From here on the dialog service and the menu hold pointers to members of this fixture.
    // TearDown has to take both back before the fixture is destroyed.
    Dialogs_Install(&dialogs);
    TransferMenu_SetView(&view);
  }
  void TearDown() override {
    TransferMenu_SetView(nullptr);
    Dialogs_Install(nullptr);
    SER_SetPortName("");
    SER_Init(1, 19200, 0);
    // Undoes the German that some tests select; the next test compares English texts.
    SetLanguage(1);
    Harness_Shutdown();
    fs::remove_all(dir);
  }
  // Gives a page a display line whose variable is still the placeholder.
  static void MakePageFaulty(int page) {
    // The last slot of the page is overwritten, so the lines before it stay as they are. Zeroing
    // the whole line first makes the placeholder name the only content of the display definition.
    EEP_Command& line = APPL_GetPage(page)->lines[MAX_COMMANDS_PER_PAGE - 1];
    std::memset(&line, 0, sizeof line);
    line.type = LINE_DISPLAY;
    std::snprintf(line.u.displ.varName, sizeof line.u.displ.varName, "<SelectMe>");
  }
  // Opens the transfers' serial port on the pty.
  void UsePort(const PtyPair& pty) {
    // The name must be set before SER_Init, which opens the port by it. The port runs at the rate
    // in ToolSettings at this moment, so a test that wants the two to differ changes the setting
    // afterwards.
    SER_SetPortName(pty.a.c_str());
    ToolSettings.SerialIntfNr = 1;
    ASSERT_EQ(SER_Init(1, ToolSettings.SerialBaudrate, 0), 1);
  }
  std::string LastBox() {
    // Walks back from the newest request and skips file, list and other dialogs, so a box is found
    // even when something else was asked after it. Without any box the result is an empty string.
    for (auto it = dialogs.asked.rbegin(); it != dialogs.asked.rend(); ++it)
      if (it->kind == "box") return it->text;
    return "";
  }
  int Boxes() {
    int n = 0;
    for (const auto& r : dialogs.asked) n += r.kind == "box";
    return n;
  }
  void WriteFont(const std::string& name, uint8_t w, uint8_t h) {
    // The smallest file these tests need: 64 zero bytes with the width at offset 6 and the height
    // at offset 7. WriteFont("big.fnt", 12, 16) is later listed as "12 * 16 pixel".
    std::vector<char> data(64, 0);
    data[6] = char(w);
    data[7] = char(h);
    std::ofstream(dir + "/fonts/" + name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
  }
};

TEST_F(TransferMenu, CaptionsAndEnabledItemsFollowTheMedium) {
  ToolSettings.RemoteIP = "127.0.0.1:55556";
  struct Case {
    int medium;
    const char* caption;
    bool available;
  } cases[] = {
      {1, "Connection &Parameters : CAN, 500 kBit/sec (CAN CURRENTLY NOT AVAILABLE)", false},
      {3, "Connection &Parameters : Serial port, (none) (SERIAL PORT CURRENTLY NOT AVAILABLE)", false},
      {5, "Connection &Parameters : TCP/IP, 127.0.0.1:55556 (TCP/IP COMMUNICATION CURRENTLY NOT AVAILABLE)", false},
      {7, "Connection &Parameters : UDP/IP, 127.0.0.1:55556", true},
      {0, "Connection &Parameters : unknown medium", false},
      {8, "Connection &Parameters : unknown medium", false},
  };
  ASSERT_GE(APPL_GetPageCount(), 1);
  EEP_PageDef* first = APPL_GetPage(0);
  // Send needs a first page with a name.
  first->header.name[0] = 0;
  // UDP is the one medium that is available without any preparation, so a disabled send item can
  // only come from the empty page name. Reading does not need a page and stays enabled.
  ToolSettings.TransferMedium = 7;
  EXPECT_FALSE(Transfer1Click().sendEnabled);
  EXPECT_TRUE(Transfer1Click().readEnabled);
  std::snprintf(first->header.name, sizeof first->header.name, "Main");
  // Page 0 has its name again, so sendEnabled must now follow the medium alone, like the other
  // items.
  for (const Case& c : cases) {
    ToolSettings.TransferMedium = c.medium;
    TransferMenuState s = Transfer1Click();
    EXPECT_EQ(s.connectionCaption, c.caption);
    EXPECT_EQ(s.readEnabled, c.available) << c.medium;
    EXPECT_EQ(s.fontsEnabled, c.available);
    EXPECT_EQ(s.screenshotEnabled, c.available);
    EXPECT_EQ(s.remoteEnabled, c.available);
    // Only CAN, the serial port without 3964R and UDP carry the raw bytes of remote control.
    EXPECT_EQ(s.remoteNote.empty(), c.medium == 1 || c.medium == 3 || c.medium == 7) << c.medium;
    EXPECT_EQ(s.sendEnabled, c.available);
    EXPECT_TRUE(s.selectPortEnabled);
    // Firmware depends on the serial port, which is closed in this test, and therefore stays
    // disabled even for UDP, where everything else is available.
    EXPECT_FALSE(s.firmwareEnabled);
    EXPECT_EQ(s.canChecked, c.medium == 1);
    EXPECT_EQ(s.serialChecked, c.medium == 3);
    EXPECT_EQ(s.udpChecked, c.medium == 7);
  }
}

TEST_F(TransferMenu, CanViaUdpWithoutAnswerSaysWhy) {
  // A copy of the current settings is changed, so only the interface type differs from what was in
  // use.
  CanInterfaceSettings settings = CanIntfSettings;
  settings.interfaceType = CANINTF_CVUDP;
  UCAN_ApplySettings(&settings);   // not initialised: no peer has answered
  ToolSettings.TransferMedium = 1;
  ToolSettings.CanBaudrate = 500;
  // The state is taken while the UDP interface is selected and checked only after the interface is
  // set to none, so a failed check cannot leave the selection to later tests.
  TransferMenuState s = Transfer1Click();
  CanInterfaceSettings none = settings;
  none.interfaceType = CANINTF_NONE;
  UCAN_ApplySettings(&none);
  // With a reason to tell, the caption leaves out the bit rate and puts the reason after the
  // colon.
  EXPECT_EQ(s.connectionCaption,
            "Connection &Parameters : CAN (CAN CURRENTLY NOT AVAILABLE: no answer from the CAN-via-UDP peer)");
  EXPECT_FALSE(s.readEnabled);
}

TEST_F(TransferMenu, SerialMediumIsAvailableWithAnOpenPort) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  // Medium 2 is the second serial variant beside 3; both depend on the same open port.
  ToolSettings.TransferMedium = 2;
  TransferMenuState s = Transfer1Click();
  EXPECT_EQ(s.connectionCaption, "Connection &Parameters : Serial port, " + pty.a);
  EXPECT_TRUE(s.readEnabled);
  EXPECT_TRUE(s.firmwareEnabled);
  ToolSettings.TransferMedium = 7;   // firmware goes by serial port whatever the medium
  EXPECT_TRUE(Transfer1Click().firmwareEnabled);
}

// The four commands share the way to StartTransfer and differ in the mode: 0x10 for sending, 0x50
// (0x10 plus bit 0x40) for sending without flash, 0x14 for fonts, 0x11 for reading. UDP needs
// neither a prompt nor an identifier question, hence no box at the end.
TEST_F(TransferMenu, CommandsOverUdpStartWithTheirModes) {
  ToolSettings.TransferMedium = 7;
  EXPECT_EQ(Menu_SendToTerminalClick(), 1);
  EXPECT_EQ(Menu_SendToTerminal_NoFlashClick(), 1);
  EXPECT_EQ(Menu_UpdateFontsClick(), 1);
  EXPECT_EQ(Menu_ReadFromTerminalClick(), 1) << "the terminal answers the request on the medium it came by";
  ASSERT_EQ(view.starts.size(), 4u);
  EXPECT_EQ(view.starts[0].medium, 7);
  EXPECT_EQ(view.starts[0].mode, 0x10);
  EXPECT_EQ(view.starts[1].mode, 0x50);
  EXPECT_EQ(view.starts[2].medium, 7);
  EXPECT_EQ(view.starts[2].mode, 0x14);
  EXPECT_EQ(view.starts[3].medium, 7);
  EXPECT_EQ(view.starts[3].mode, 0x11);
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(TransferMenu, BusyMainTaskEndsTheCommandAtOnce) {
  ToolSettings.TransferMedium = 7;
  // Any command given while the count is not 0 has to return before it asks or starts something;
  // the count goes back to 0 before the fixture shuts down.
  MainBusyCount = 1;
  EXPECT_EQ(Menu_SendToTerminalClick(), 0);
  MainBusyCount = 0;
  EXPECT_TRUE(view.starts.empty());
}

TEST_F(TransferMenu, TcpIpAndUnknownMediaOnConnect) {
  ToolSettings.TransferMedium = 5;
  // The Yes answers the general question that comes before the medium is looked at; the refusal
  // for TCP/IP is a second box.
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(MI_ConnectRemoteDeviceClick(), 0);
  EXPECT_NE(LastBox().find("Transfer via TCP/IP has not been implemented here yet."), std::string::npos);
  // An unknown medium is taken as serial: with no port open the serial check speaks.
  for (int medium : {0, 8}) {
    // 0 and 8 lie on either side of the media the menu knows, so both ends of the range are tried.
    ToolSettings.TransferMedium = medium;
    dialogs.boxes.push_back({IDYES});
    EXPECT_EQ(MI_ConnectRemoteDeviceClick(), 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the box
    // text after the prefix is left open. The same form is used throughout these tests.
    EXPECT_EQ(LastBox().rfind("Problem:\tThe serial port (\"(none)\") could not be opened.", 0), 0u) << LastBox();
  }
  EXPECT_TRUE(view.starts.empty());

  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  ToolSettings.TransferMedium = 8;
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(MI_ConnectRemoteDeviceClick(), 1);
  ASSERT_EQ(view.starts.size(), 1u);
  // The unknown medium 8 is handed on as 3, not as 8, so the transfer never sees a number it does
  // not know.
  EXPECT_EQ(view.starts[0].medium, 3);
  EXPECT_EQ(view.starts[0].mode, 0x17);
  // Anything but Yes to the first question starts nothing.
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(MI_ConnectRemoteDeviceClick(), 0);
}

TEST_F(TransferMenu, CanQuestionStoresIdentifiersAndRefusesEqualOnes) {
  ToolSettings.TransferMedium = 1;
  // A negative number means that none is set, and the question then shows an empty field instead
  // of "-1".
  ToolSettings.RemoteSerialNumber = -1;
  // Equal identifiers or one that is no number: the user is told why, and asked again with what was
  // typed; Cancel then starts nothing.
  struct Refused {
    const char* rx;
    const char* tx;
    const char* told;
    // Empty is a valid serial number entry, so the cases that leave it out fail for their
    // identifiers only. The first case writes the same value in two ways, "$7F0" and "0x7f0": the
    // comparison has to be made on the numbers, not on the text.
    const char* serial = "";
  } refused[] = {{"$7F0", "0x7f0", "The receive and the transmit identifier are equal (0x7F0)"},
                 {"zz", "0x7F0", "The receive identifier (RX-CAN-ID) is no hexadecimal number in 0x000..0x7FF."},
                 {"0x7F1", "", "The transmit identifier (TX-CAN-ID) is no hexadecimal number in 0x000..0x7FF."},
                 // An identifier was read from its first eight digits, or up to a stray character, and
                 // one past the 11 bits kept (the settings file then put the default back).
                 {"0x7F1FFFFF9", "0x7F0", "The receive identifier (RX-CAN-ID) is no hexadecimal number in 0x000..0x7FF."},
                 {"0x6A1", "6a0zz", "The transmit identifier (TX-CAN-ID) is no hexadecimal number in 0x000..0x7FF."},
                 {"0x800", "0x7F0", "The receive identifier (RX-CAN-ID) is no hexadecimal number in 0x000..0x7FF."},
                 {"0x6A1", "-1", "The transmit identifier (TX-CAN-ID) is no hexadecimal number in 0x000..0x7FF."},
                 // A serial number beyond 32 bits was wrapped, one with stray letters read from its digits.
                 {"6a1", "0x6A0", "The serial number is no whole number in 0..2147483647.", "99999999999"},
                 {"6a1", "0x6A0", "The serial number is no whole number in 0..2147483647.", "12ab"}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.told);
    view.canShown.clear();
    // Just one answer is queued. The first question gets the bad input, the second finds the queue
    // empty and is cancelled, which gives the two shown records checked below.
    view.canAnswers.push_back({.serialNumber = r.serial, .txId = r.tx, .rxId = r.rx});
    dialogs.boxes.push_back({IDOK});
    EXPECT_EQ(Menu_SendToTerminalClick(), 0);
    ASSERT_EQ(view.canShown.size(), 2u);
    // Every round must offer the stored identifiers again. If a refused entry had been kept in the
    // settings, the next case would start with it and fail here.
    EXPECT_EQ(view.canShown[0].txId, "0x7F0");
    EXPECT_EQ(view.canShown[0].rxId, "0x7F1");
    EXPECT_EQ(view.canShown[0].serialNumber, "");
    EXPECT_EQ(view.canShown[0].bottomLine, "You may have to enter TRANSFER MODE on the terminal manually !");
    EXPECT_EQ(view.canShown[1].rxId, r.rx);
    EXPECT_EQ(view.canShown[1].txId, r.tx);
    EXPECT_EQ(view.canShown[1].serialNumber, r.serial);
    EXPECT_EQ(LastBox().rfind(r.told, 0), 0u) << LastBox();
    EXPECT_TRUE(view.starts.empty());
    EXPECT_EQ(ToolSettings.CanCmdPortRxId, 0x7F1);
  }

  // The widest identifier there is, with the spaces a paste brings.
  view.canAnswers.push_back({.serialNumber = "", .txId = " $7FF ", .rxId = "0X000"});
  EXPECT_EQ(Menu_SendToTerminalClick(), 1);
  // The prefixes "$" and "0X" and surrounding spaces are accepted, and both ends of the range,
  // 0x7FF and 0x000, are valid.
  EXPECT_EQ(ToolSettings.CanCmdPortTxId, 0x7FF);
  EXPECT_EQ(ToolSettings.CanCmdPortRxId, 0);
  // Drops the start recorded just above, so that the size check below counts only the next
  // command.
  view.starts.clear();
  view.canAnswers.push_back({.serialNumber = "1234", .txId = "0x6A0", .rxId = "6a1"});
  EXPECT_EQ(Menu_SendToTerminalClick(), 1);
  ASSERT_EQ(view.starts.size(), 1u);
  EXPECT_EQ(view.starts[0].medium, 1);
  EXPECT_EQ(view.starts[0].mode, 0x10);
  EXPECT_EQ(ToolSettings.CanCmdPortRxId, 0x6A1);
  EXPECT_EQ(ToolSettings.CanCmdPortTxId, 0x6A0);
  EXPECT_EQ(ToolSettings.RemoteSerialNumber, 1234);
  // The identifiers must reach the running protocol as well as the settings; otherwise the
  // transfer would still use the old ones.
  EXPECT_EQ(KlvProt.cmdPortRxId, 0x6A1);
  EXPECT_EQ(KlvProt.cmdPortTxId, 0x6A0);

  // Yes passes the warning box; no CAN answer is queued, so the question after it is cancelled and
  // the command ends with 0.
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(MI_ConnectRemoteDeviceClick(), 0);   // Cancel in the CAN question
  EXPECT_EQ(view.canShown.back().bottomLine, "This may take a few seconds.");
  EXPECT_NE(LastBox().find("PLEASE REMOVE AND OTHER DEVICES FROM THE BUS"), std::string::npos);
}

TEST_F(TransferMenu, SerialPreparationSwitchesTheBitRateOnThePty) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ToolSettings.SerialBaudrate = 9600;
  UsePort(pty);
  // Changed after the port was opened, so the port stays at 9600 while the setting is invalid. The
  // preparation first replaces 300 by 19200 and only then compares, which is why the box speaks of
  // 9600 and 19200.
  ToolSettings.SerialBaudrate = 300;   // outside the limits: 19200 is used
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(PrepareSerialTransfer(), 0) << "the switch was refused";
  EXPECT_NE(LastBox().find("(9600 bit/sec),\r\nwhich is different from the Tool Settings (19200 bit/sec)"),
            std::string::npos);
  // The corrected setting stays although the switch was refused. The port still runs at 9600, so
  // the second call has to ask again.
  EXPECT_EQ(ToolSettings.SerialBaudrate, 19200);
  dialogs.boxes.push_back({IDOK});
  EXPECT_EQ(PrepareSerialTransfer(), 1);
  EXPECT_EQ(SER_GetBaudrate(), 19200);
  // Asks the terminal device through a separate process: SER_GetBaudrate alone would only tell
  // what the serial module believes, not what the device was set to.
  FILE* p = popen(("stty -F " + pty.a + " speed").c_str(), "r");
  char line[64] = "";
  ASSERT_TRUE(p);
  ASSERT_TRUE(fgets(line, sizeof line, p));
  pclose(p);
  EXPECT_EQ(std::string(line), "19200\n");

  // The send prompt names the port; Cancel ends the command.
  ToolSettings.TransferMedium = 2;
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(Menu_SendToTerminalClick(), 0);
  EXPECT_NE(LastBox().find("Serial Interface Settings: " + pty.a + ", 19200 bit/sec."), std::string::npos);
  // The font update shows the serial prompt as well, so it needs an answer of its own.
  dialogs.boxes.push_back({IDOK});
  EXPECT_EQ(Menu_UpdateFontsClick(), 1);
  ASSERT_EQ(view.starts.size(), 1u);
  EXPECT_EQ(view.starts[0].medium, 2);
  EXPECT_EQ(view.starts[0].mode, 0x14);
}

TEST_F(TransferMenu, ClosedPortIsRefusedWithItsName) {
  // The folder was just created and holds no such file, so opening must fail; the message has to
  // carry the full path that was tried.
  SER_SetPortName((dir + "/no-such-tty").c_str());
  EXPECT_EQ(SER_Init(1, 19200, 0), 0);
  EXPECT_EQ(PrepareSerialTransfer(), 0);
  EXPECT_EQ(LastBox().rfind("Problem:\tThe serial port (\"" + dir + "/no-such-tty\") could not be opened.", 0), 0u);
  EXPECT_EQ(dialogs.asked.back().caption, "Vistrel - serial port not opened");
}

TEST_F(TransferMenu, ReadKeepsTheApplicationWhenTheSaveDialogIsCancelled) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  ToolSettings.TransferMedium = 2;
  // The mark makes the read ask whether to save first. The boxes are answered in the order they
  // come: serial prompt, then save question.
  MarkProgramModified();
  std::string pageName = APPL_GetPage(0)->header.name;
  dialogs.boxes.push_back({IDOK});    // serial prompt
  dialogs.boxes.push_back({IDYES});   // save it?  (the save dialog answers Cancel)
  EXPECT_EQ(Menu_ReadFromTerminalClick(), 0);
  EXPECT_TRUE(view.starts.empty());
  // Cancelling the save dialog must end the command before the application is cleared, so the page
  // name is still there.
  EXPECT_EQ(std::string(APPL_GetPage(0)->header.name), pageName);

  dialogs.boxes.push_back({IDOK});
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(Menu_ReadFromTerminalClick(), 1);
  ASSERT_EQ(view.starts.size(), 1u);
  EXPECT_EQ(view.starts[0].medium, 2);
  EXPECT_EQ(view.starts[0].mode, 0x11);
  // The read application gets a neutral name, so the settings no longer point at the file of the
  // one it replaces.
  EXPECT_EQ(fs::path(ToolSettings.CurrFile).filename(), "unnamed.rxb");
}

// What the read clears before it starts (script, CAN signals, file name, terminal constants) comes
// back with the application when the read ends without a whole one.
TEST_F(TransferMenu, ReadWithoutAWholeApplicationGivesBackWhatItCleared) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  ToolSettings.TransferMedium = 2;
  const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  ASSERT_EQ(LoadPages(2, demo.c_str(), nullptr, 1), 1);
  APPL_SetCurrentFileName(demo.c_str());   // as the File menu names what it loaded
  // The whole application as text serves as the reference; comparing it later covers everything
  // the text contains without naming each part.
  const std::string before = ApplicationText();
  // Guards the test itself: without a script in the demo, finding none after the start would prove
  // nothing.
  ASSERT_NE(before.find("\\___begin_script___"), std::string::npos);
  dialogs.boxes.push_back({IDOK});   // serial prompt
  ASSERT_EQ(Menu_ReadFromTerminalClick(), 1);
  EXPECT_EQ(ApplicationText().find("\\___begin_script___"), std::string::npos) << "the read starts from an empty application";
  Reception_GiveUp("the transfer ended before the whole program came");   // as the transfer's stop does
  EXPECT_EQ(ApplicationText(), before);
  EXPECT_STREQ(APPL_GeneralSettings().fileName, demo.c_str());
}

// Only the extension of the file name counts, in either case: ".HEX" and ".hex" give 2, everything
// else 1. In "/a.hex/fw" the dot belongs to the folder, so the name has no extension and the
// result is 1.
TEST_F(TransferMenu, FirmwareFilterFollowsTheLastFile) {
  struct {
    const char* last;
    int index;
  } cases[] = {{"", 1}, {"/a/fw.HEX", 2}, {"/a/fw.hex", 2}, {"/a/fw.bi2", 1}, {"/a.hex/fw", 1}};
  for (const auto& c : cases) EXPECT_EQ(FirmwareFilterIndex(c.last), c.index) << c.last;
}

TEST_F(TransferMenu, FirmwareDialogueInOrder) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  ToolSettings.TransferMedium = 7;   // still the serial port
  std::string hex = dir + "/fw.hex";
  // The type 4 record sets the upper 16 address bits to 0x8000 for the records after it. The first
  // four bytes stay at 0x0100, the two after it land at 0x80000200 and 0x80000201, which gives the
  // range 0x000100..0x80000201 expected below.
  std::ofstream(hex) << HexRecord(0, 0x0100, {1, 2, 3, 4}) << HexRecord(4, 0, {0x80, 0x00})
                     << HexRecord(0, 0x0200, {5, 6}) << HexRecord(1, 0, {});

  // Without the access level nothing is asked beyond the authorisation.
  EXPECT_EQ(Menu_UpdateFirmwareViaSerialPortClick(), 0);
  EXPECT_EQ(Boxes(), 0);

  // Cancel to the warning drops the level to 0.
  view.accessAnswer = 9;
  // The authorisation is now granted with level 9. The level is dropped on Cancel, so the next
  // attempt has to be authorised again.
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(Menu_UpdateFirmwareViaSerialPortClick(), 0);
  EXPECT_EQ(view.accessLevel, 0);
  EXPECT_EQ(dialogs.asked.back().caption, "Terminal Firmware Update");

  FirmwareFileName = "/old/fw.HEX";
  dialogs.boxes.push_back({IDYES});                 // warning
  dialogs.files.push_back({1, hex});
  dialogs.boxes.push_back({IDOK});                  // no identification: send anyway
  dialogs.boxes.push_back({IDOK});                  // bootloader prompt
  EXPECT_EQ(Menu_UpdateFirmwareViaSerialPortClick(), 1);
  EXPECT_EQ(FirmwareFileName, hex);
  // The start goes out on medium 2 although UDP is selected, as firmware is sent by the serial
  // port only.
  ASSERT_EQ(view.starts.size(), 1u);
  EXPECT_EQ(view.starts[0].medium, 2);
  EXPECT_EQ(view.starts[0].mode, 0x12);
  bool rangeShown = false;
  // Other status texts may come before or after, so the whole list is searched instead of its last
  // entry.
  for (const auto& s : view.statuses) rangeShown |= s == "Loaded firmware (0x000100..0x80000201)";
  EXPECT_TRUE(rangeShown);
  // The loop keeps the last open request. The pointer leads into the request list, so it is used
  // before another command adds to that list.
  const ScriptedDialogs::Request* fileReq = nullptr;
  for (const auto& r : dialogs.asked)
    if (r.kind == "open") fileReq = &r;
  ASSERT_TRUE(fileReq);
  // The file dialog has to start from the file used last time, not from the one chosen in it.
  EXPECT_EQ(fileReq->path, "/old/fw.HEX");

  // A file that cannot be read tells so and starts nothing.
  std::ofstream(dir + "/bad.hex") << ":zz\n";
  dialogs.boxes.push_back({IDYES});
  dialogs.files.push_back({1, dir + "/bad.hex"});
  EXPECT_EQ(Menu_UpdateFirmwareViaSerialPortClick(), 0);
  EXPECT_EQ(LastBox().rfind("Could not read or analyse the FIRMWARE file.\r\n  (", 0), 0u);
  EXPECT_EQ(view.starts.size(), 1u);
  // The loaded image is global and would otherwise outlive the test.
  FreeFirmwareImage();
}

TEST_F(TransferMenu, FontCommands) {
  // The slots are global, so fonts from the booted application or another test are cleared first.
  for (int n = 0; n < 6; ++n) FreeUserFont(n);
  WriteFont("big.fnt", 12, 16);
  WriteFont("small.fnt", 6, 8);
  WriteFont("my-font.fnt", 6, 8);

  // Replace slot 1 and slot 3.
  dialogs.lists.push_back({IDOK, "", 0});
  // The list answer is an index from 0 while the texts count from 1: index 0 is "User Font #1",
  // index 2 is "User Font #3".
  dialogs.files.push_back({1, dir + "/fonts/big.fnt"});
  EXPECT_EQ(Menu_ImportUserFontClick(), 1);
  dialogs.lists.push_back({IDOK, "", 2});
  dialogs.files.push_back({1, dir + "/fonts/small.fnt"});
  EXPECT_EQ(Menu_ImportUserFontClick(), 1);
  std::vector<std::string> lines = UserFontLines();
  EXPECT_EQ(lines[0], "User Font #1 : \"big\" , 12 * 16 pixel");
  EXPECT_EQ(lines[1], "User Font #2 (unused)");
  EXPECT_EQ(lines[2], "User Font #3 : \"small\" , 6 * 8 pixel");

  // A name that is not a short name is refused and the slot stays unused.
  dialogs.lists.push_back({IDOK, "", 1});
  // The file has the same content as small.fnt, which was accepted, so only its name can be the
  // reason for the refusal.
  dialogs.files.push_back({1, dir + "/fonts/my-font.fnt"});
  EXPECT_EQ(Menu_ImportUserFontClick(), 0);
  EXPECT_EQ(LastBox().rfind("This is not a valid DOS FILE NAME (8.3 characters):\r\n\r\n  my-font.fnt", 0), 0u);
  EXPECT_EQ(UserFontLines()[1], "User Font #2 (unused)");

  // Edit an unused slot: the editor gets unnamed.fnt as one argument.
  ToolSettings.FontEditor = dir + "/editor";
  // The editor has to exist as a file to be accepted, but it is never run: the view just records
  // the launch.
  std::ofstream(ToolSettings.FontEditor) << "#!/bin/sh\n";
  dialogs.lists.push_back({IDOK, "", 1});
  EXPECT_EQ(Menu_FontEditorClick(), 1);
  EXPECT_EQ(view.launched, ToolSettings.FontEditor);
  ASSERT_EQ(view.launchArgs.size(), 3u);
  EXPECT_EQ(fs::path(view.launchArgs[2]).filename(), "unnamed.fnt");
  // The slot is remembered from the launch until the editor closes, so that a file saved in
  // between is loaded into the slot it was opened for.
  EXPECT_EQ(FontEditorSlot, 1);
  // The path comes wrapped in quotation marks, which have to be stripped before loading. The slot
  // takes the font under the name it was saved as, small, not as the unnamed.fnt it was opened
  // with.
  FontEditorSaved("\"" + dir + "/fonts/small.fnt\"");
  FontEditorClosed();
  EXPECT_EQ(FontEditorSlot, -1);
  EXPECT_EQ(UserFontLines()[1], "User Font #2 : \"small\" , 6 * 8 pixel");

  // Remove: nothing checked changes nothing; two checked mark the program modified.
  ProgramModified = 0;
  // OK with nothing checked counts as no removal. The modified mark was cleared just before, since
  // the imports above may have set it.
  dialogs.checkLists.push_back({IDOK});
  EXPECT_EQ(Menu_RemoveFontClick(), 0);
  EXPECT_EQ(ProgramModified, 0);
  dialogs.checkLists.push_back({IDOK, "", 0, {true, false, true, false, false, false}});
  // The result is the number of fonts removed. Slot 2 was not checked and must keep its font.
  EXPECT_EQ(Menu_RemoveFontClick(), 2);
  EXPECT_NE(ProgramModified, 0);
  EXPECT_EQ(UserFontLines()[0], "User Font #1 (unused)");
  EXPECT_EQ(UserFontLines()[1], "User Font #2 : \"small\" , 6 * 8 pixel");
}

TEST_F(TransferMenu, MissingEditorIsTakenFromTheKeyStore) {
  // The key store of a config folder of the test's own.
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
  // pointer only tells whether the variable was set at all.
  std::string savedConfig = oldConfig ? oldConfig : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  std::string editor = dir + "/stored-editor";
  std::ofstream(editor) << "#!/bin/sh\n";
  ASSERT_TRUE(Plat_KeyWrite("Software\\ORV Systems\\Glyphora 1", "Executable", editor));
  // The configured editor does not exist, which makes the menu look in the key store; the path
  // found there is launched and also becomes the new setting.
  ToolSettings.FontEditor = dir + "/missing";
  dialogs.lists.push_back({IDOK, "", 0});
  EXPECT_EQ(Menu_FontEditorClick(), 1);
  EXPECT_EQ(view.launched, editor);
  EXPECT_EQ(ToolSettings.FontEditor, editor);
  // The key has to go while the variable still points to the test's folder; after the restore the
  // call would act on the user's own key store.
  Plat_KeyDelete("Software\\ORV Systems\\Glyphora 1", "Executable");
  // A variable that was not set is removed again, not set to an empty value.
  if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");

  // A start that fails names the program and marks no slot.
  FontEditorSlot = -1;
  // The stored editor is still the setting, so it is found and only the launch itself fails.
  view.launchOk = false;
  dialogs.lists.push_back({IDOK, "", 0});
  EXPECT_EQ(Menu_FontEditorClick(), 0);
  EXPECT_EQ(LastBox().rfind("Could not launch the Font Editor / Converter utility :\r\n \"" + editor + "\"", 0), 0u);
  EXPECT_EQ(FontEditorSlot, -1);
}

}  // namespace

TEST_F(TransferMenu, FaultyPagesAskBeforeSendingAndFonts) {
  ToolSettings.TransferMedium = 7;
  // Pages 0 and 1 are made faulty in turn, so both must exist.
  ASSERT_GE(APPL_GetPageCount(), 2);
  EXPECT_EQ(CountFaultyPages(nullptr), 0);
  EXPECT_EQ(Menu_SendToTerminalClick(), 1);   // a sound application is sent without a question
  EXPECT_EQ(Boxes(), 0);

  MakePageFaulty(1);
  std::string first;
  // The string receives the first error found; passing nullptr, as above, asks for the count only.
  EXPECT_EQ(CountFaultyPages(&first), 1);
  EXPECT_NE(first.find("page 1"), std::string::npos) << first;
  dialogs.boxes.push_back({IDNO});
  EXPECT_EQ(Menu_SendToTerminalClick(), 0);
  // The full text is compared here, singular form included; with two faulty pages below the
  // wording changes to the plural.
  EXPECT_EQ(LastBox(), "There is 1 faulty display page in your application.\r\nFirst error:\r\n   " + first +
                           " .\r\n Proceed anyway ?");
  // The one start comes from the sound application at the top; the declined command added none.
  EXPECT_EQ(view.starts.size(), 1u);

  MakePageFaulty(0);
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(Menu_UpdateFontsClick(), 1);
  EXPECT_EQ(LastBox().rfind("There are 2 faulty display pages in your application.", 0), 0u) << LastBox();
  ASSERT_EQ(view.starts.size(), 2u);
  EXPECT_EQ(view.starts[1].mode, 0x14);

  // Only the language code is switched here, which is enough for the built-in texts; the
  // dictionary stays as it was.
  LanguageCode = 49;
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(Menu_SendToTerminal_NoFlashClick(), 0);
  EXPECT_EQ(LastBox().rfind("Es wurden 2 fehlerhafte Anzeigeseiten in der Applikation festgestellt.", 0), 0u);
  EXPECT_EQ(view.starts.size(), 2u);   // Cancel ends the command as No does
}

TEST_F(TransferMenu, GermanBuiltInTextsFollowTheLanguage) {
  ASSERT_EQ(SetLanguage(49), 1);   // built-in texts and the dictionary's
  ToolSettings.RemoteIP = "127.0.0.1:55556";
  ToolSettings.TransferMedium = 7;
  EXPECT_EQ(Transfer1Click().connectionCaption, "Verbindungs&parameter : UDP/IP, 127.0.0.1:55556");
  ToolSettings.TransferMedium = 1;
  dialogs.boxes.push_back({IDYES});
  EXPECT_EQ(MI_ConnectRemoteDeviceClick(), 0);   // Cancel in the CAN question
  ASSERT_FALSE(view.canShown.empty());
  EXPECT_EQ(view.canShown.back().caption, "Verbindung zu einem entfernten Terminal aufbauen...");
  EXPECT_EQ(view.canShown.back().bottomLine, "Das kann einige Sekunden dauern.");
  EXPECT_EQ(view.canShown.back().label1, "Bevor Sie fortfahren, trennen Sie alles andere");
  EXPECT_NE(LastBox().find("BITTE ALLE ANDEREN GERÄTE VOM BUS TRENNEN"), std::string::npos);
  EXPECT_NE(LastBox().find("Wirklich fortfahren ?"), std::string::npos);
  EXPECT_EQ(FontMemoryLine().rfind(" Zeichensatz-Speicher: ", 0), 0u);
  // The firmware warning: Cancel drops the access level as in English.
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  // The level is set directly. The view would refuse an authorisation request, so reaching the
  // warning shows that a sufficient level is not asked for again.
  view.accessLevel = 9;
  dialogs.boxes.push_back({IDCANCEL});
  EXPECT_EQ(Menu_UpdateFirmwareViaSerialPortClick(), 0);
  EXPECT_EQ(LastBox().rfind("Wichtiger Hinweis zur Auswahl der Geräte-Firmware:", 0), 0u) << LastBox();
  EXPECT_EQ(view.accessLevel, 0);
}

TEST_F(TransferMenu, BitRateChosenInTheCanQuestionIsApplied) {
  ToolSettings.TransferMedium = 1;
  ToolSettings.CanBaudrate = 500;
  // The question offers the rate the bus runs at, so this is the value an untouched field returns,
  // whatever the setting says.
  int before = CanDrv_BusRate[0];
  view.canAnswers.push_back({.serialNumber = "", .txId = "0x7F0", .rxId = "0x7F1", .bitRateKbit = before});
  EXPECT_EQ(Menu_SendToTerminalClick(), 1);
  EXPECT_EQ(ToolSettings.CanBaudrate, 500);   // the same rate changes nothing
  // Picks a rate that surely differs from the current one: 125 if the bus runs at 250, otherwise
  // 250.
  view.canAnswers.push_back({.serialNumber = "", .txId = "0x7F0", .rxId = "0x7F1", .bitRateKbit = before == 250 ? 125 : 250});
  EXPECT_EQ(Menu_SendToTerminalClick(), 1);
  EXPECT_EQ(ToolSettings.CanBaudrate, before == 250 ? 125 : 250);
}

// With the bus open the caption tells the rate the bus runs at, the one the command-port question
// offers, not the setting.
TEST_F(TransferMenu, CanCaptionTellsTheRateTheOpenBusRuns) {
  UdpPeer peer;
  ASSERT_TRUE(OpenLayerAsClientOf(peer, 1'000'000));
  int before = CanDrv_BusRate[0];
  // The bus is put on 125 while the setting says 500; with equal rates the test could not tell
  // which of the two the caption shows.
  CanDrv_InitBus(0, 125, -1, 0, -1);
  ToolSettings.TransferMedium = 1;
  ToolSettings.CanBaudrate = 500;
  EXPECT_EQ(Transfer1Click().connectionCaption, "Connection &Parameters : CAN, 125 kBit/sec");
  view.canAnswers.push_back({});
  // The result does not matter and is not checked; what counts is the rate the question offered.
  Menu_ReadFromTerminalClick();
  ASSERT_FALSE(view.canShown.empty());
  EXPECT_EQ(view.canShown.back().bitRateKbit, 125);
  // The former rate is put back while the layer is still open, then the layer is closed, so later
  // tests find the driver as it was.
  CanDrv_InitBus(0, before, -1, 0, -1);
  UCAN_Exit();
}

TEST_F(TransferMenu, EnableCommandPortInvertsTheProtocolFlag) {
  // Sets a known start, since the command inverts the flag and returns the new state. Two clicks
  // lead back to on.
  KLV_Prot_SetCmdPortOn(1);
  EXPECT_EQ(MI_Xfer_EnableCmdPortClick(), 0);
  EXPECT_EQ(KlvProt.cmdPortEnabled, 0);
  EXPECT_EQ(MI_Xfer_EnableCmdPortClick(), 1);
  EXPECT_EQ(KlvProt.cmdPortEnabled, 1);
}

TEST_F(TransferMenu, FileTransferCommandsPrepareTheWindowPerMedium) {
  EXPECT_EQ(FileTransferLocalPath("/a/audio"), "/a/audio/*.*");
  EXPECT_EQ(FileTransferLocalPath("/a/audio/"), "/a/audio/*.*");
  EXPECT_EQ(FileTransferLocalPath("/a/fonts/*.fnt"), "/a/fonts/*.fnt");
  EXPECT_EQ(FileTransferLocalPath("/a/fonts/BOOTSCRN.BMP"), "/a/fonts/BOOTSCRN.BMP");
  EXPECT_EQ(FileTransferLocalPath("/a/v1.2/x"), "/a/v1.2/x/*.*");

  // One request is reused for all media. It is read only after a call that returned 1; the modes
  // are 0x80 for UDP, 0x12 for CAN and 0x11 for the serial port.
  FileTransferRequest r;
  ToolSettings.TransferMedium = 7;
  ToolSettings.RemoteIP = "127.0.0.1:55556";
  ASSERT_EQ(PrepareFileTransfer("/a/audio", "audio_flash/*.*", "", &r), 1);
  EXPECT_EQ(r.mode, 0x80);
  EXPECT_EQ(r.title, "KLV File Transfer via Ethernet / UDP, remote=127.0.0.1:55556");
  EXPECT_EQ(r.localPath, "/a/audio/*.*");
  EXPECT_EQ(r.remotePattern, "audio_flash/*.*");
  ToolSettings.RemoteIP = "terminal";
  EXPECT_EQ(PrepareFileTransfer("/a", "*.*", "", &r), 0);   // logged, no window

  ToolSettings.TransferMedium = 1;
  EXPECT_EQ(PrepareFileTransfer("/a", "*.*", "", &r), 0);   // Cancel in the CAN question
  EXPECT_EQ(view.canShown.back().caption, "Preparing File Transfer");
  view.canAnswers.push_back({.serialNumber = "", .txId = "0x6A0", .rxId = "0x6A1"});
  ASSERT_EQ(PrepareFileTransfer("/a", "*.*", "", &r), 1);
  EXPECT_EQ(r.mode, 0x12);
  EXPECT_EQ(r.title, "KLV File Transfer via CAN: ID 0x6A1(rx) + 0x6A0(tx), YMODEM");

  ToolSettings.TransferMedium = 2;   // the serial port is closed
  EXPECT_EQ(PrepareFileTransfer("/a", "*.*", "", &r), 0);
  EXPECT_NE(LastBox().find("could not be opened"), std::string::npos);
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  UsePort(pty);
  ASSERT_EQ(PrepareFileTransfer("/a", "*.*", "", &r), 1);
  EXPECT_EQ(r.mode, 0x11);
  EXPECT_EQ(r.title, "KLV File Transfer via serial port (\"" + pty.a + "\"), YMODEM");
  // A file transfer window is prepared for TCP/IP too, unlike the connect command, which refuses
  // this medium.
  ToolSettings.TransferMedium = 5;
  ASSERT_EQ(PrepareFileTransfer("/a", "*.*", "", &r), 1);
  EXPECT_EQ(r.title, "KLV File Transfer via TCP/IP, YMODEM");
}

TEST_F(TransferMenu, FontFileListNamesTheLoadedSlotsInOrder) {
  for (int n = 0; n < 6; ++n) FreeUserFont(n);
  EXPECT_EQ(UserFontFileNames(), "");
  WriteFont("b.fnt", 8, 8);
  WriteFont("a.fnt", 8, 8);
  // Slot 2 is loaded before slot 0, so the expected order shows that the names follow the slots
  // and not the order of loading.
  ASSERT_EQ(LoadUserFont(2, (dir + "/fonts/b.fnt").c_str()), 1);
  ASSERT_EQ(LoadUserFont(0, (dir + "/fonts/a.fnt").c_str()), 1);
  // Each name ends with a NUL, so the length has to be given: 6 + 6 = 12 characters. Without it
  // the string would stop after "a.fnt".
  EXPECT_EQ(UserFontFileNames(), std::string("a.fnt\0b.fnt\0", 12));
  for (int n = 0; n < 6; ++n) FreeUserFont(n);
}
