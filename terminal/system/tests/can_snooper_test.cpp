// The CAN snooper inside the running terminal: opened from the system menu, frames from the CAN
// driver's receive hook, keys through the key FIFO, the screen read from the console capture; its
// recordings, replays and dumps in a fresh logger folder on a virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "can/can_interface_settings.h"
#include "can/can_replay.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/bios.h"
#include "candb/candb_signal_table.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/tests/system_screen_fixture.h"
#include "tests/support/python_can.h"
#include "tests/support/terminal_harness.h"

namespace {

// Key codes as the key FIFO delivers them. The tests also use 0x50 for cursor down and 77 for
// cursor right.
constexpr int ENTER = 13, F1 = 0x3B, F3 = 0x3D;

// Binary mode keeps each "\r\n" as two characters, so the tests can compare line ends exactly. A
// file that can't be opened gives an empty string, which then fails the comparison in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The tests drive the snooper in two ways. OpenFromSystemMenu, Frame and Press go through the main
// task and are checked on the captured screen; VirtualClock, SnoopStart and Rx skip the main task
// and are checked through the entry list. A test that uses the virtual clock moves it by hand, so
// replays and recordings don't depend on how fast the test runs.
class Snooper : public SystemScreenTest {
 protected:
  // The virtual clock's count in ticks of 25 microseconds, 40000 to the second: 400 ticks are 10
  // ms. It is static so that the clock function, a lambda without captures, can read it.
  static inline uint32_t Now = 1000;
  Snooper() : SystemScreenTest("snoop_") {}
  // The snooper is stopped while the virtual clock is still installed; then the clock is taken
  // away, and the base fixture cleans up last.
  void TearDown() override {
    SnoopQuit();
    CanLogSetClock(nullptr);
    SystemScreenTest::TearDown();
  }
  // Returns void because ASSERT_TRUE needs it. The two ticks let the main task take up the request
  // and draw the menu before an item is chosen.
  void OpenFromSystemMenu() {
    MainTask_SetSysMenuRequest(1);
    Harness_Tick(2);
    Choose("CAN snooper mode");
    ASSERT_TRUE(SnoopActive());
  }
  // The text is identifier, '#', data bytes in hex; 3 digits give a standard identifier and 8 an
  // extended one. The frame is due at the next tick, and three ticks leave time to receive it,
  // list it and redraw the screen.
  void Frame(const char* text) {
    ASSERT_TRUE(Harness_ScheduleCanFrame(text, Harness_TickCount() + 1));
    Harness_Tick(3);
  }
  // Straight into the receive path and the 10 ms task, on the virtual clock.
  static void Rx(uint32_t id, uint32_t time, std::vector<uint8_t> data, uint8_t flags = 0) {
    // The frame starts zeroed, so unused data bytes are 0. The bus and the extended mark travel in
    // the identifier: 0x20000000 means extended, and the top two bits hold the bus counted from 0,
    // so 0x40000000 is the second bus. Only the other properties, such as sent, remote or FD, go
    // into flags.
    CanFrame f{};
    f.id = id;
    f.timeStamp = time;
    f.length = uint8_t(data.size());
    f.flags = flags;
    for (size_t i = 0; i < data.size() && i < 64; ++i) f.data[i] = data[i];
    // Receiving only queues the frame; the fast task then takes it from the queue and hands it to
    // the list and to a running recording. Both calls are needed before a test can look at the
    // result.
    CanLogReceiveFrame(&f);
    CanLogFastTask();
  }
  static void VirtualClock() {
    // Now keeps its value from one test to the next, so it is reset here. Recordings started at
    // this point count their times from 1000, which is why many tests write time stamps as 1000 +
    // ticks.
    Now = 1000;
    CanLogSetClock([] { return Now; });
  }
  // Positions count down the list in display order, entry numbers name the storage place.
  // SnoopFormatLine wants the entry number, hence the translation. The default of 53 columns is a
  // 320 pixel display with 6 pixel characters.
  static std::string Line(int position, int width = 53) {
    char line[256];
    SnoopFormatLine(SnoopEntryNumberAt(position), line, width);
    return line;
  }
  static std::string Path(const char* name) { return folder + "/" + name; }
};

TEST_F(Snooper, SystemMenuScreenListsFramesAndLeavesThroughItsMenu) {
  OpenFromSystemMenu();
  Frame("123#1122334455667788");
  Frame("18FEF100#AABB");
  Frame("123#0102");
  // The second 123 frame overwrites the data of the first and raises its count to 2. The text
  // fills 16 columns, and the information column starts at 53 - 8 = 45, which leaves 29 spaces.
  EXPECT_EQ(Menu_CaptureRow(1), "1 123      01 02" + std::string(29, ' ') + "c=2");
  EXPECT_EQ(Menu_CaptureRow(2), "1 18FEF100 AA BB" + std::string(29, ' ') + "c=1");
  // Row 29 is the last of the 30 rows. RxCnt counts frames, three here, while I= gives the
  // selected line and the number of entries, which is two because 123 came twice.
  EXPECT_EQ(Menu_CaptureRow(29), "RxCnt=3 I=1/2");
  EXPECT_TRUE(Menu_CaptureInverted(1, 0)) << "the selected line is drawn inverted";
  // F3 changes the title row to the marking keys, where F1 and F2 mark and hide the selected
  // entry.
  Press(F3);
  EXPECT_EQ(Menu_CaptureRow(0).substr(0, 24), "RARarevo F1:Mark F2:Hide");
  Press(ENTER, 3);
  EXPECT_EQ(Menu_CaptureRow(0), "CAN Snooper Menu (1)");
  Choose("Quit snooper");
  Harness_Tick(3);
  EXPECT_FALSE(SnoopActive());
  EXPECT_NE(SysMenuState(), 28);
}

TEST_F(Snooper, TheRecordMenuChoosesAmongTheRecordedFiles) {
  // Empty files are enough, since the chooser goes by the extension: .txt and .asc are offered,
  // .log is not.
  for (const char* name : {"a_run.txt", "b_trip.asc", "notes.log"}) std::fclose(std::fopen(Path(name).c_str(), "wb"));
  OpenFromSystemMenu();
  Press(ENTER, 3);
  Choose("Record / Replay msgs");
  EXPECT_EQ(Menu_CaptureRow(0), "Record/Replay Msgs (1)");
  Choose("File:");
  EXPECT_EQ(Menu_CaptureRow(0).substr(0, 20), "Select Recorded File");
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find("a_run.txt"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("notes.log"), std::string::npos) << screen;
  Choose("b_trip.asc");
  // The choice must arrive in two places: the configuration that recording and replay read, and
  // the menu's own line, which is drawn again with the new name.
  EXPECT_STREQ(SnoopCfg.replayFile, "b_trip.asc");
  EXPECT_NE(Menu_CaptureScreen().find("File: b_trip.asc"), std::string::npos) << Menu_CaptureScreen();
}

// The menu's recording and dump ask for the terminal's power-good flag one pass at a time: NO does
// nothing, YES sets the flag and goes on; "Clear PWR-flag" clears the terminal's own flag, which
// ends the recording.
TEST_F(Snooper, RecordingAndDumpAskForThePowerFlagAndClearingItEndsTheRecording) {
  constexpr int RIGHT = 77;
  // The flag has to be off at the start, otherwise there would be no reason to ask. The index 0
  // set below makes the dump's file name candmp00.txt.
  SetPowerGoodFlag(0);
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "cansn001.asc");
  SnoopCfg.dumpIndex = 0;
  OpenFromSystemMenu();
  // Goes from the list through the menu to the item and answers the question. The count of RIGHT
  // presses picks the button: 1 is CANCEL, 2 is YES, 3 is NO.
  auto ask = [&](const char* menu, const char* item, int rights) {
    Press(ENTER, 3);
    Choose(menu);
    Choose(item);
    EXPECT_TRUE(MessageBoxModalActive()) << item;
    // Five ticks without a key show that the box stays open while the main task keeps running,
    // instead of answering itself or blocking the loop.
    Harness_Tick(5);
    EXPECT_TRUE(MessageBoxModalActive()) << item << ": the question waits";
    for (int i = 0; i < rights; ++i) Press(RIGHT, 1);   // CANCEL, YES, NO
    Press(ENTER, 3);
    EXPECT_FALSE(MessageBoxModalActive()) << item;
  };
  ask("Other functions", "Dump buffer", 3);
  EXPECT_FALSE(std::filesystem::exists(Path("candmp00.txt"))) << "NO dumps nothing";
  EXPECT_FALSE(PowerGood);
  // YES must do two things in one go: set the flag and start the recording that was asked for,
  // without choosing the item a second time.
  ask("Record / Replay", "Start recording ALL", 2);
  EXPECT_TRUE(PowerGood);
  EXPECT_EQ(SnoopRecMode, SNOOP_REC_ALL);
  EXPECT_TRUE(std::filesystem::exists(Path("cansn001.asc")));
  Press(ENTER, 3);
  Choose("Other functions");
  Choose("Clear PWR-flag");
  EXPECT_FALSE(PowerGood);
  EXPECT_EQ(SnoopRecMode, 0);
  // Read through the logger's own function, so a separate copy of the flag on the logger's side
  // would be noticed.
  EXPECT_EQ(CanLogPowerGood(), 0) << "the logger's flag is the terminal's";
}

TEST_F(Snooper, DecodersShowTheirValuesAndAreAddedForTheSelectedIdentifier) {
  // An unsigned signal of 16 bits from bit 0, low byte first, with factor 0.5. The bytes C8 00
  // give 0x00C8 = 200, and 200 * 0.5 = 100. With bus 255 the decoder also applies to the first
  // bus, where the frame arrives.
  CDB_Signal& d = SnoopCfg.decoders[0];
  CDB_InitSignal(&d);
  // The name holds "%d" on purpose: it must appear on the screen as plain text, so the drawing
  // code may not use a name as a format string.
  std::snprintf(d.name, sizeof d.name, "%s", "Speed%d");
  std::snprintf(d.unit, sizeof d.unit, "%s", "km/h");
  d.messageId = 0x123;
  d.bus = 255;
  d.type = 'U';
  d.byteOrder = 'I';
  d.firstBit = 0;
  d.nbits = 16;
  d.factor = 0.5;
  OpenFromSystemMenu();
  Frame("123#C800");
  EXPECT_EQ(Menu_CaptureRow(2), " |_ Speed%d: 100 km/h") << "view 2: frame line, then its decoders";
  Press(ENTER, 3);
  Choose("Signal decoders");
  EXPECT_EQ(Menu_CaptureRow(0).substr(0, 19), "CAN Signal Decoders");
  // The star marks a decoder whose identifier is that of the selected list entry, here 123.
  EXPECT_EQ(Menu_CaptureRow(3), "* Speed%d" + std::string(16, ' ') + "+100");
  Choose("Add decoder");
  EXPECT_EQ(Menu_CaptureRow(0).substr(0, 17), "Edit CAN signal #");
  Choose("OK (apply & return)");
  // The new decoder takes its identifier from the selected entry without anything being typed in,
  // and it goes into the first free place behind decoder 0.
  EXPECT_EQ(SnoopCfg.decoders[1].messageId, 0x123);
  EXPECT_EQ(Menu_CaptureRow(4).substr(0, 2), "* ") << "the new decoder belongs to the selected identifier";
}

TEST_F(Snooper, HideModeMarkedOnlyWithNothingMarkedShowsNoLine) {
  OpenFromSystemMenu();
  Frame("100#01");
  Frame("200#02");
  // Hide mode 1 lists marked entries only. Neither entry is marked yet, so both rows stay empty
  // although the entries are still stored.
  SnoopScr.hideMode = 1;
  Harness_Tick(2);
  EXPECT_EQ(Menu_CaptureRow(1), "");
  EXPECT_EQ(Menu_CaptureRow(2), "");
  int selected = SnoopScr.selected;
  // Cursor down looks for the next visible entry. With none there, the selection must stay where
  // it is and not run past the end of the list.
  Press(0x50);
  EXPECT_EQ(SnoopScr.selected, selected) << "no visible entry to move to";
  // Mark the second one (F3 to the marking keys, down, F1): it alone shows.
  SnoopScr.hideMode = 0;
  Press(F3);
  Press(0x50);
  Press(F1);
  SnoopScr.hideMode = 1;
  Harness_Tick(2);
  // The marked entry is second in the list but is drawn in the first row: hidden entries take up
  // no row.
  EXPECT_EQ(Menu_CaptureRow(1).substr(0, 13), "1 200      02");
  EXPECT_EQ(Menu_CaptureRow(2), "");
}

TEST_F(Snooper, LostFramesAndSentCountsInTheLastRow) {
  OpenFromSystemMenu();
  Frame("123#01");
  // The counters are raised directly, as the driver side would do it. LOST= and TxCnt= show up in
  // the last row only when their counts aren't zero; the other tests see the row without them.
  CanLogCount.lost += 3;
  CanLogCount.sent += 2;
  Harness_Tick(2);
  EXPECT_EQ(Menu_CaptureRow(29), "LOST=3! RxCnt=1 TxCnt=2 I=1/1");
}

TEST_F(Snooper, SentAndReceivedFramesOfOneIdentifierMakeTwoEntries) {
  VirtualClock();
  SnoopStart();
  // An entry is found by its identifier together with the sent flag. The two received frames share
  // one entry, so its count is 2 and its data is the latest byte, 3; the sent frame in between
  // changes neither.
  Rx(0x123, 100, {1});
  Rx(0x123, 200, {2}, CANFRAME_FLAG_SENT);
  Rx(0x123, 300, {3});
  ASSERT_EQ(SnoopEntryCount(), 2);
  EXPECT_EQ(SnoopEntryAt(0)->count, 2u);
  EXPECT_EQ(SnoopEntryAt(0)->data[0], 3);
  EXPECT_EQ(SnoopEntryAt(1)->flags & CANFRAME_FLAG_SENT, CANFRAME_FLAG_SENT);
  EXPECT_EQ(SnoopFindEntry(0x123, CANFRAME_FLAG_SENT), SnoopEntryNumberAt(1));
}

TEST_F(Snooper, AFullListIgnoresNewIdentifiersAndInsertionsMoveTheSelection) {
  VirtualClock();
  SnoopStart();
  for (uint32_t id = 0; id < SNOOP_MAX_ENTRIES; ++id) {
    CanFrame f{};
    // Even extended identifiers from 2 upward fill the list and leave 1 free, which is new and
    // would sort to the very front. The extended bit gives room for more identifiers than the 11
    // bits of a standard one.
    f.id = (2 * id + 2) | 0x20000000;
    f.length = 1;
    CanLogReceiveFrame(&f);
    // The receive queue is emptied every 1000 frames so that it doesn't overflow; the call behind
    // the loop takes the rest. A lost frame would leave the list short and break the count check.
    if (id % 1000 == 999) CanLogFastTask();
  }
  CanLogFastTask();
  ASSERT_EQ(SnoopEntryCount(), SNOOP_MAX_ENTRIES);
  Rx(0x20000001, 5, {9});
  EXPECT_EQ(SnoopEntryCount(), SNOOP_MAX_ENTRIES);
  EXPECT_EQ(SnoopFindEntry(0x20000001, 0), -1);
  // This is the identifier from the first pass of the loop. A full list turns away new identifiers
  // only, so its count goes from 1 to 2.
  Rx(0x20000002, 6, {7});
  EXPECT_EQ(SnoopEntryAt(0)->count, 2u) << "known identifiers still update";

  // The list is sorted by identifier and the selection is a position in it. 300 is selected at
  // position 0; 200 goes in before it, so the selection becomes 1 and stays on 300; 400 goes in
  // behind and changes nothing.
  SnoopClearList();
  Rx(0x300, 1, {1});
  Rx(0x200, 2, {1});
  EXPECT_EQ(SnoopScr.selected, 1) << "an entry inserted before the selection moves it down";
  Rx(0x400, 3, {1});
  EXPECT_EQ(SnoopScr.selected, 1);
}

TEST_F(Snooper, ListLineFormats) {
  VirtualClock();
  SnoopStart();
  SnoopCfg.messages[0].id = 0x10;
  SnoopCfg.messages[0].bus = 255;
  std::snprintf(SnoopCfg.messages[0].name, sizeof SnoopCfg.messages[0].name, "%s", "EngineTemperatureAndPressure");
  SnoopCfg.messages[1].id = 0x11;
  SnoopCfg.messages[1].bus = 255;
  std::snprintf(SnoopCfg.messages[1].name, sizeof SnoopCfg.messages[1].name, "%s", "Short");
  // Each case receives the same frame twice, at the times first and second, since a period needs
  // two frames. Form 0 writes the identifier in hex, 1 in decimal and 3 as its name. For example
  // 0x129 is 297, shown as 00000297, and 4000 ticks between frames are 100 ms: p=100 as a period,
  // f=10 as a frequency.
  struct Case {
    int form, info;
    uint32_t id, first, second;
    const char* front;
    const char* info_text;
  } cases[] = {
      {0, 1, 0x123, 0, 1000, "1 123      01 02", "c=2"},
      {0, 3, 0x124, 0, 4000, "1 124      01 02", "p=100"},
      {0, 3, 0x125, 0, 400000, "1 125      01 02", "p=10s"},
      {0, 4, 0x126, 0, 4000, "1 126      01 02", "f=10"},
      {0, 4, 0x127, 0, 400000, "1 127      01 02", "f=0.1"},
      {0, 5, 0x128, 0, 800000, "1 128      01 02", "P=20s"},
      {1, 2, 0x129, 0, 77, "1 00000297 01 02", "t=77"},
      {0, 0, 0x1ABCDEF0 | 0x20000000u | 0x40000000u, 0, 10, "2 1ABCDEF0 01 02", ""},
      {3, 0, 0x10, 0, 10, "EngineTemperatureAndPressure 01 02", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    SnoopCfg.canIdForm = int16_t(c.form);
    SnoopCfg.dispInfoMode = int16_t(c.info);
    Rx(c.id, c.first, {1, 2});
    Rx(c.id, c.second, {1, 2});
    std::string line;
    // The cases aren't received in sorted order, so an entry's position changes as others come in.
    // The entry number is looked up and the position that holds it is searched for.
    for (int p = 0; p < SnoopEntryCount(); ++p)
      if (SnoopEntryNumberAt(p) == SnoopFindEntry(c.id, 0)) line = Line(p, 53);
    // The information text ends the line; its column starts at 53 minus its length (at least 8).
    std::string expected = c.front;
    if (c.info_text[0]) {
      int len = int(std::strlen(c.info_text));
      // The information texts here are shorter than 8 characters, so the column starts at 53 - 8 =
      // 45 in each of these cases.
      expected.resize(size_t(53 - (len < 8 ? 8 : len)), ' ');
      expected += c.info_text;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(line, expected);
  }
  // A name longer than the identifier column (10..40) keeps its first characters, '~' and its last.
  std::snprintf(SnoopCfg.messages[0].name, sizeof SnoopCfg.messages[0].name, "%s",
                "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
  SnoopCfg.canIdForm = 3;
  SnoopCfg.dispInfoMode = 0;
  for (int p = 0; p < SnoopEntryCount(); ++p) {
    if (SnoopEntryNumberAt(p) == SnoopFindEntry(0x10, 0)) {
      // The name has 40 characters and the column is 40 wide including the gap behind it. That
      // leaves 39: the first 37, '~' and the last character 'd'.
      EXPECT_EQ(Line(p, 60).substr(0, 40), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789a~d ");
    }
  }
  // Data bytes stop 4 columns before the information column; "..", and the line reports the cut.
  SnoopCfg.canIdForm = 0;
  SnoopCfg.dispInfoMode = 1;
  Rx(0x7FF, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  char line[64];
  // At width 30 the information starts at column 22, so data must end by column 18. The bytes 01
  // and 02 end at 16; a third would reach 19, so ".." takes its place. The return value 1 tells
  // the caller that bytes were cut off.
  EXPECT_EQ(SnoopFormatLine(SnoopFindEntry(0x7FF, 0), line, 30), 1);
  EXPECT_STREQ(line, "1 7FF      01 02 ..   c=1");
}

TEST_F(Snooper, TextRecordingsReplayAndKindsByExtension) {
  VirtualClock();
  SnoopStart();
  struct Kind {
    const char* name;
    // What SnoopStartRecording should return. The extension decides, in upper or lower case; an
    // unknown one gives 0, and no file may be created for it.
    int records;
  } kinds[] = {{"rec1.TXT", 1}, {"rec1.asc", 1}, {"rec1.cld", 1}, {"rec1.log", 0}};
  for (const Kind& k : kinds) {
    std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", k.name);
    EXPECT_EQ(SnoopStartRecording(SNOOP_REC_ALL), k.records) << k.name;
    SnoopStopRecordReplay();
  }
  EXPECT_FALSE(std::filesystem::exists(Path("rec1.log")));

  // The date line of the recording is made from this clock. 14 January 2026 is a Wednesday, which
  // the file writes in German as "Mit".
  BIOS_Clock.year = 2026;
  BIOS_Clock.month = 1;
  BIOS_Clock.day = 14;
  BIOS_Clock.hour = 12;
  BIOS_Clock.minute = 0;
  BIOS_Clock.second = 5;
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "cansn001.asc");
  ASSERT_EQ(SnoopStartRecording(SNOOP_REC_ALL), 1);
  // Times in the file count from the start of the recording at 1000: 4000 ticks are 0.1000 s,
  // 40000 are 1.0000 s and 123456 are 3.0864 s. The second bus is written as channel 2, and an
  // extended identifier gets an 'x'.
  Rx(0x123, 1000 + 4000, {0x11, 0x22});
  Rx(0x18FEF100 | 0x20000000, 1000 + 40000, {0xAA});
  Rx(0x7FF | 0x40000000, 1000 + 123456, {});
  // Past 2^24 ticks (about 419 s) the times keep increasing.
  for (uint32_t k = 1; k <= 4; ++k) {
    // One step is 0x600000 = 6291456 ticks or 157.2864 s, so the third frame is the first one past
    // 2^24 ticks. The fourth must stand at 629.1456 s and not start again near zero.
    Rx(0x456, 1000 + k * 0x600000, {uint8_t(k)});
    SnoopServeRecording();
  }
  SnoopStopRecordReplay();
  const char* head =
            "date Mit Jan 14 12:00:05 2026\r\n"
            "base hex  timestamps absolute\r\n"
            "no internal events logged\r\n"
            "   0.1000 1 123        Rx   d 2 11 22\r\n"
            "   1.0000 1 18FEF100x  Rx   d 1 AA\r\n"
            "   3.0864 2 7FF        Rx   d 0\r\n"
            " 157.2864 1 456        Rx   d 1 01\r\n";
  std::string all = ReadFile(Path("cansn001.asc"));
  EXPECT_EQ(all.substr(0, std::strlen(head)), head);
  EXPECT_NE(all.find(" 629.1456 1 456        Rx   d 1 04\r\n"), std::string::npos) << all;

  // Read back: the identifier with its 'x' is extended, the 3-digit one standard.
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "cansn001.asc");
  // With the list emptied, every entry found below must have come from the file.
  SnoopClearList();
  ASSERT_EQ(SnoopStartReplay(SNOOP_PLAY_INTERNAL), 1);
  // Each pass moves the clock on by 10 s, so the recording of about 629 s is over long before 400
  // passes. The limit keeps a replay that doesn't end from hanging the test.
  for (int i = 0; i < 400 && SnoopRecMode; ++i) {
    Now += 400000;
    SnoopServeReplay();
  }
  EXPECT_EQ(SnoopRecMode, 0) << "without loops the replay ends";
  EXPECT_GE(SnoopFindEntry(0x18FEF100 | 0x20000000, 0), 0);
  EXPECT_GE(SnoopFindEntry(0x123, 0), 0);
  EXPECT_GE(SnoopFindEntry(0x7FF | 0x40000000, 0), 0);
  // Seven frames were recorded but only four identifiers: 456 came four times and has one entry.
  EXPECT_EQ(SnoopEntryCount(), 4);
  EXPECT_EQ(SnoopEntryAt(0)->data[1], 0x22);
}

TEST_F(Snooper, ShortReplayFilesLoopFromMemoryAtTheirPace) {
  VirtualClock();
  SnoopStart();
  std::ofstream(Path("loop.asc"), std::ios::binary) << "date x\r\nbase hex  timestamps absolute\r\n"
                                                      "   0.0000 1 100           Rx   d 1 01\r\n"
                                                      "   0.0100 1 101x          Rx   d 1 02\r\n"
                                                      "   0.0200 2 102           Tx   d 1 03\r\n";
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "loop.asc");
  // Looping is switched on, so the replay has to start again after the last line instead of
  // ending.
  SnoopCfg.replayLoops = 1;
  ASSERT_EQ(SnoopStartReplay(SNOOP_PLAY_INTERNAL), 1);
  // The first call reads the file and plays what is due at time 0. A file this short is kept in
  // memory, so later rounds need no further reading.
  SnoopServeReplay();
  EXPECT_TRUE(SnoopReplayFromMemory());
  EXPECT_EQ(SnoopReplayLines(), 3);
  EXPECT_EQ(SnoopEntryCount(), 1) << "only the frame at time 0 is due";
  Now += 400;   // 10 ms
  SnoopServeReplay();
  EXPECT_EQ(SnoopEntryCount(), 2);
  EXPECT_GE(SnoopFindEntry(0x101 | 0x20000000, 0), 0) << "an 'x' behind the identifier makes it extended";
  // Fifty steps of 10 ms are half a second, while the file covers 20 ms. The check asks for more
  // than 5 rounds and leaves the exact pause between rounds open.
  for (int i = 0; i < 50; ++i) {
    Now += 400;
    SnoopServeReplay();
  }
  EXPECT_EQ(SnoopRecMode, SNOOP_PLAY_INTERNAL);
  EXPECT_GT(SnoopEntryAt(0)->count, 5u) << "the file loops";
  SnoopStopRecordReplay();
}

TEST_F(Snooper, DumpWritesTheVisibleListAndCountsItsIndex) {
  VirtualClock();
  SnoopStart();
  // The index goes into the file name with two digits, candmp07.txt, and is raised afterwards so
  // that the next dump gets a new file.
  SnoopCfg.dumpIndex = 7;
  SnoopCfg.dispInfoMode = 1;
  SnoopCfg.canIdForm = 0;
  Rx(0x123, 10, {1, 2});
  Rx(0x124, 20, {3});
  SnoopEntryAt(1)->selection = 2;   // hidden
  ASSERT_EQ(SnoopDump(), 1);
  EXPECT_EQ(SnoopCfg.dumpIndex, 8);
  std::string dump = ReadFile(Path("candmp07.txt"));
  std::istringstream lines(dump);
  std::string first, started, dumped, entry, end;
  std::getline(lines, first);
  std::getline(lines, started);
  std::getline(lines, dumped);
  std::getline(lines, entry);
  std::getline(lines, end);
  EXPECT_EQ(first, "; RARarevo dump nr. 7\r");
  EXPECT_EQ(started.substr(0, 10), "; started ");
  EXPECT_EQ(dumped.substr(0, 10), "; dumped  ");
  // The dump uses 80 columns whatever the screen width: 16 columns of text and 56 spaces reach
  // column 72, which is 80 - 8. The hidden entry 124 must not appear, so the end line follows
  // directly.
  EXPECT_EQ(entry, "1 123      01 02" + std::string(56, ' ') + "c=1\r") << "80 columns";
  EXPECT_EQ(end, ";------ end of CAN message dump -------");
  // The end line has no line break behind it, so reading it already reaches the end of the file.
  // This also shows that nothing is written after it.
  EXPECT_TRUE(lines.eof());  EXPECT_EQ(Menu_CaptureRow(4), "Line 1 of 1") << "the progress counts the visible lines";
}

// The dump's "started" line is the date and time the logger started, not the date of the clock's
// zero (an hour before here, the day before).
TEST_F(Snooper, TheDumpTellsWhenTheLoggerStarted) {
  VirtualClock();
  // 40000 * 3600 ticks are one hour. Taking the clock's zero for the start would give 23:30:05 on
  // 13 January instead of 00:30:05 on the 14th.
  Now = 40000u * 3600u;   // the logger's clock has run an hour
  BIOS_Clock.year = 2026;
  BIOS_Clock.month = 1;
  BIOS_Clock.day = 14;
  BIOS_Clock.hour = 0;
  BIOS_Clock.minute = 30;
  BIOS_Clock.second = 5;
  // The logger notes its start time here, so both the virtual clock and the date have to be set
  // before this call.
  CanLogInit();
  SnoopStart();
  SnoopCfg.dumpIndex = 3;
  ASSERT_EQ(SnoopDump(), 1);
  std::string dump = ReadFile(Path("candmp03.txt"));
  EXPECT_NE(dump.find("; started 2026-01-14 00:30:05 \r\n"), std::string::npos) << dump;
}

// Another tool reads a recording with every frame as it was: standard and extended identifiers (even
// of the same number), remote frames, error frames, channels and times.
TEST_F(Snooper, RecordingsAreReadByAnOutsideAscReader) {
  std::string python = PythonWithCanAsc();
  if (python.empty()) GTEST_SKIP() << "no python3 with python-can";
  VirtualClock();
  SnoopStart();
  BIOS_Clock.year = 2026;
  BIOS_Clock.month = 2;   // the German name of March is not ASCII
  BIOS_Clock.day = 3;
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "outside.asc");
  ASSERT_EQ(SnoopStartRecording(SNOOP_REC_ALL), 1);
  // Each row holds a frame and the line the outside reader should print for it. The reader counts
  // channels from 0, so bus bits 0xC0000000 appear as channel 3. A remote frame keeps its length
  // of 3 but has no data. 0x1000000 + 400 ticks are 16777616 / 40000 = 419.4404 s.
  struct Case {
    uint32_t id, time;
    std::vector<uint8_t> data;
    uint8_t flags;
    const char* read;   // id extended remote error dlc data channel time
  } cases[] = {
      {0x123, 400, {0x01, 0xAB}, 0, "0x123 0 0 0 2 01ab 0 0.0100"},
      {0x123 | 0x20000000, 4000, {0x01}, 0, "0x123 1 0 0 1 01 0 0.1000"},
      {0x18FF0000 | 0x20000000 | 0x40000000, 40000, {1, 2, 3, 4, 5, 6, 7, 8}, 0, "0x18ff0000 1 0 0 8 0102030405060708 1 1.0000"},
      {0x7FF | 0x80000000, 40400, {0, 0, 0}, CANFRAME_FLAG_REMOTE, "0x7ff 0 1 0 3  2 1.0100"},
      {0x1FFFFFFF | 0x20000000 | 0xC0000000, 80004, {}, 0, "0x1fffffff 1 0 0 0  3 2.0001"},
      {0x5, 0x1000000 + 400, {0xFF}, 0, "0x5 0 0 0 1 ff 0 419.4404"},
  };
  for (const Case& c : cases) Rx(c.id, 1000 + c.time, c.data, c.flags);
  // An error frame doesn't come in through Rx, so its unit is built by hand and given straight to
  // the recording, before the recording is closed.
  CanLogEntry error = CanLogMakeFrameUnit(0x20, 1000 + 0x1000000 + 800, 0x40000000, nullptr);
  SnoopRecordUnit(error);
  SnoopStopRecordReplay();
  int status = 0;
  // Python run with -c looks for modules in the current directory first; starting in / keeps a
  // local folder from being picked up by "import can". The file path therefore has to be absolute.
  std::string out = RunCapture("cd / && " + python +
                                   " -c \"import can,sys\n"
                                   "for m in can.ASCReader(sys.argv[1], relative_timestamp=True):\n"
                                   "  print(hex(m.arbitration_id), int(m.is_extended_id), int(m.is_remote_frame), "
                                   "int(m.is_error_frame), m.dlc, m.data.hex(), m.channel, '%.4f' % m.timestamp)\" '" +
                                   Path("outside.asc") + "'",
                               &status);
  ASSERT_EQ(status, 0) << out << ReadFile(Path("outside.asc"));
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.read) + "\n";
  expected += "0x0 1 0 1 0  1 419.4504\n";   // the reader calls an error frame extended
  EXPECT_EQ(out, expected) << ReadFile(Path("outside.asc"));
}

// CAN FD frames of every length (0..64 bytes, with and without bit-rate switch): a text recording
// keeps each whole (a frame of more than 8 bytes as a "CANFD" line), and another tool and the
// snooper's own replay read the same frames back; a binary recording, whose units hold 8 data
// bytes, leaves the longer ones out and the log says how many.
TEST_F(Snooper, CanFdFramesComeBackWholeOrAreNamedAsLeftOut) {
  std::string python = PythonWithCanAsc();
  if (python.empty()) GTEST_SKIP() << "no python3 with python-can";
  VirtualClock();
  SnoopStart();
  // Writes 32 frames: each of the 16 length codes on two buses. The codes give 16 different
  // lengths, so adding the length makes every identifier unique. Odd codes set the bit-rate
  // switch, and byte i is 0xA0 + i, at most 0xDF, so a shifted or missing byte shows up.
  auto record = [](const char* name) {
    std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", name);
    ASSERT_EQ(SnoopStartRecording(SNOOP_REC_ALL), 1);
    for (int dlc = 0; dlc <= 15; ++dlc) {
      const int length = CanDrv_DlcToLength(dlc);
      std::vector<uint8_t> data(static_cast<size_t>(length), 0);
      for (int i = 0; i < length; ++i) data[size_t(i)] = uint8_t(0xA0 + i);
      const uint8_t brs = (dlc & 1) ? CANFRAME_FLAG_BRS : 0;
      Rx(0x300 + uint32_t(length), 1000 + 400 * uint32_t(dlc), data, CANFRAME_FLAG_FD | brs);
      // an extended identifier on the second bus as well
      Rx(0x1ABCD00 + uint32_t(length) | 0x20000000 | 0x40000000, 1200 + 400 * uint32_t(dlc), data, CANFRAME_FLAG_FD | brs);
    }
    SnoopStopRecordReplay();
  };
  // The data bytes as the outside reader prints them: lower-case hex without spaces, empty for
  // length 0.
  auto hex = [](int length) {
    std::string h;
    for (int i = 0; i < length; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", 0xA0 + i);
      h += b;
    }
    return h;
  };
  record("fd.asc");
  const std::string file = ReadFile(Path("fd.asc"));
  int status = 0;
  // The bit-rate switch is asked for only above 8 bytes. Shorter frames are written as ordinary
  // data lines, which have no place for it, so 0 is printed for them here and expected below.
  std::string out = RunCapture("cd / && " + python +
                                   " -c \"import can,sys\n"
                                   "for m in can.ASCReader(sys.argv[1]):\n"
                                   "  print(hex(m.arbitration_id), int(m.is_extended_id), m.channel, len(m.data), m.data.hex(), "
                                   "int(m.bitrate_switch) if len(m.data) > 8 else 0)\" '" + Path("fd.asc") + "'",
                               &status);
  ASSERT_EQ(status, 0) << out << file;
  std::string expected;
  for (int dlc = 0; dlc <= 15; ++dlc) {
    const int length = CanDrv_DlcToLength(dlc);
    const int brs = length > 8 && (dlc & 1);
    // The longest text is two lines with 128 hex digits each and some numbers, just under 300
    // characters.
    char line[400];
    std::snprintf(line, sizeof line, "0x%x 0 0 %d %s %d\n0x%x 1 1 %d %s %d\n", 0x300 + length, length,
                  hex(length).c_str(), brs, 0x1ABCD00 + length, length, hex(length).c_str(), brs);
    expected += line;
  }
  EXPECT_EQ(out, expected) << file;

  // The snooper's own replay takes the same frames back, whole.
  SnoopClearList();
  ASSERT_EQ(SnoopStartReplay(SNOOP_PLAY_INTERNAL), 1);
  for (int i = 0; i < 100 && SnoopRecMode; ++i) {
    Now += 4000;
    SnoopServeReplay();
  }
  // Used for both ways back from the file, so they are held to the same result. Entries are
  // compared by the whole identifier word, so a wrong bus or a lost extended mark also fails.
  auto sameFramesListed = [&](const char* way) {
    SCOPED_TRACE(way);
    EXPECT_EQ(SnoopEntryCount(), 32) << file;
    for (int dlc = 0; dlc <= 15; ++dlc) {
      const int length = CanDrv_DlcToLength(dlc);
      for (uint32_t id : {0x300u + uint32_t(length), (0x1ABCD00u + uint32_t(length)) | 0x20000000u | 0x40000000u}) {
        const SnoopEntry* e = nullptr;
        for (int p = 0; p < SnoopEntryCount(); ++p)
          if (SnoopEntryAt(p)->id == id) e = SnoopEntryAt(p);
        // Ends the check before the null pointer would be used below.
        ASSERT_NE(e, nullptr) << std::hex << id;
        EXPECT_EQ(e->length, length) << std::hex << id;
        for (int i = 0; i < length; ++i) EXPECT_EQ(e->data[i], 0xA0 + i) << std::hex << id << " byte " << i;
        if (length > 8) EXPECT_EQ((e->flags & CANFRAME_FLAG_BRS) != 0, (dlc & 1) != 0) << std::hex << id;
      }
    }
  };
  sameFramesListed("the snooper's replay");
  // The tool's replay reads the same frames from the file.
  SnoopClearList();
  ASSERT_EQ(CanReplay_OpenFile(Path("fd.asc").c_str()), 1);
  while (CanReplay_ReadNextFrame()) {
    const CanFrame& f = CanReplay_Reader.frame;
    // The reader's length in bytes is turned back into a length code. The extended flag is removed
    // because the identifier already carries it as bit 0x20000000. The time is 0, since the
    // comparison doesn't look at times.
    SnoopPutFrame(uint8_t(CanDrv_LengthToDlc(f.length)), f.flags & ~CANFRAME_FLAG_EXTENDED, 0, f.id, f.data, f.length);
  }
  CanReplay_CloseFile();
  sameFramesListed("the tool's replay");

  // A binary recording: the frames its units hold come back from the file, the longer ones are told.
  record("fd.cld");
  ASSERT_TRUE(CanLogOpenForReading("fd.cld"));
  CanLogMessage m;
  int frames = 0;
  while (CanLogReadRecord(&m)) {
    ++frames;
    ASSERT_LE(m.len, 8u) << std::hex << m.id;
    for (uint32_t i = 0; i < m.len; ++i) EXPECT_EQ(m.data[i], 0xA0 + i) << std::hex << m.id;
  }
  CanLogCloseReading();
  // Length codes 0 to 8 fit into a unit: 9 lengths on two buses make 18 frames. The codes 9 to 15,
  // from 12 to 64 bytes, make the 14 frames that the log line must name.
  EXPECT_EQ(frames, 18);
  std::string logged;
  for (const std::string& l : Harness_LogLines()) logged += l + "\n";
  EXPECT_NE(logged.find("14 CAN FD frames of more than 8 bytes left out of the recording fd.cld"), std::string::npos)
      << logged;
}

TEST_F(Snooper, AnOutsideAscFileReplaysWithItsExtendedFrames) {
  std::string python = PythonWithCanAsc();
  if (python.empty()) GTEST_SKIP() << "no python3 with python-can";
  int status = 0;
  // The outside writer counts channels from 0, so channel=1 has to arrive with the bus bit
  // 0x40000000. Identifier 7 is small but extended: only its mark in the file can tell that, not
  // its size.
  std::string out = RunCapture("cd / && " + python +
                                   " -c \"import can,sys\n"
                                   "w = can.ASCWriter(sys.argv[1])\n"
                                   "w.on_message_received(can.Message(timestamp=1.0, arbitration_id=0x123, is_extended_id=False, data=[1,2,3], channel=0))\n"
                                   "w.on_message_received(can.Message(timestamp=1.5, arbitration_id=0x1ABCDE, is_extended_id=True, data=[0xAA], channel=1))\n"
                                   "w.on_message_received(can.Message(timestamp=2.0, arbitration_id=0x7, is_extended_id=True, data=[], channel=0))\n"
                                   "w.stop()\" '" +
                                   Path("other.asc") + "'",
                               &status);
  ASSERT_EQ(status, 0) << out;
  VirtualClock();
  SnoopStart();
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "other.asc");
  ASSERT_EQ(SnoopStartReplay(SNOOP_PLAY_INTERNAL), 1);
  // Each pass is 0.1 s; 100 passes cover 10 s, more than the 2 s of the file.
  for (int i = 0; i < 100 && SnoopRecMode; ++i) {
    Now += 4000;
    SnoopServeReplay();
  }
  EXPECT_EQ(SnoopEntryCount(), 3) << ReadFile(Path("other.asc"));
  EXPECT_GE(SnoopFindEntry(0x123, 0), 0);
  EXPECT_GE(SnoopFindEntry(0x1ABCDE | 0x20000000 | 0x40000000, 0), 0);
  EXPECT_GE(SnoopFindEntry(0x7 | 0x20000000, 0), 0);
}

}  // namespace

// Touch: a tap on a list row selects it, the title row's legends act as keys, and the error window
// (in its own box over the list) follows a drag of the pen but stays on the screen.
TEST_F(Snooper, TouchSelectsRowsPressesTitleKeysAndDragsTheErrorWindow) {
  OpenFromSystemMenu();
  Frame("100#01");
  Frame("101#02");
  Frame("102#03");
  // Aims at the middle of a character cell: column 5, row 3 is pixel 33, 28.
  auto tap = [](int col, int row) {   // 6 x 8 pixel cells at 320 x 240
    Harness_ScheduleTouch(col * 6 + 3, row * 8 + 4, Harness_TickCount() + 1);
    Harness_Tick(4);
  };
  // Row 0 is the title, so row 3 shows the entry at position 2.
  tap(5, 3);
  EXPECT_EQ(SnoopScr.selected, 2);
  EXPECT_TRUE(Menu_CaptureInverted(3, 0));
  tap(26, 0);   // "F3"
  EXPECT_EQ(SnoopScr.keyMode, 1);
  tap(10, 0);   // "F1": mark the selected entry
  // The lowest bit is the mark. It is tested alone because the same field also holds the hidden
  // state as 2.
  EXPECT_EQ(SnoopEntryAt(2)->selection & 1, 1);
  tap(35, 0);   // "E:Menu"
  EXPECT_EQ(Menu_CaptureRow(0), "CAN Snooper Menu (1)");
  int itemRow = -1;
  // The item is searched for on the screen, so the test doesn't depend on its place in the menu.
  for (int r = 1; r < 30 && itemRow < 0; ++r)
    if (Menu_CaptureRow(r).rfind("CAN BUS parameters", 0) == 0) itemRow = r;
  ASSERT_GT(itemRow, 0);
  tap(3, itemRow);   // the menu's own touch: the first tap selects the item, the second opens it
  tap(3, itemRow);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("CAN Parameters", 0), 0u) << "the open menu takes its touches";
  Choose("Show CAN ERROR Flags");
  Harness_Tick(2);
  int col = -1, row = -1;
  ASSERT_TRUE(SnoopErrorWindowCell(&col, &row));
  EXPECT_EQ(col, 9);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(Menu_CaptureRow(3).substr(9, 24), "CAN Errors=0x00000000 : ");
  // The window is 24 columns wide and 10 rows high. With its corner at column 9, row 3, its last
  // line is in row 12.
  EXPECT_EQ(Menu_CaptureRow(12).substr(9, 19), "0 msgs, hit any key");
  EXPECT_EQ(Menu_CaptureRow(1).substr(0, 9), "1 100    ") << "the list stays around the window";
  tap(3, 1);
  EXPECT_EQ(SnoopScr.selected, 2) << "no selection while the window opened from the menu is shown";
  // Posts one pen event and runs one tick, so a drag can be played step by step; tap sends a whole
  // touch.
  auto pen = [](int code, int c, int r) {
    BIOS_PostMessage(1, code, c * 6 + 3, r * 8 + 4);
    Harness_Tick(1);
  };
  pen(MSG_PENDOWN, 12, 5);
  pen(MSG_PENMOVE, 13, 5);   // one cell: not yet a drag
  ASSERT_TRUE(SnoopErrorWindowCell(&col, &row));
  EXPECT_EQ(col, 9);
  // The window moves by the pen's way since it went down, from 12,5 to 17,9. That is 5 columns and
  // 4 rows, so the corner goes from 9,3 to 14,7.
  pen(MSG_PENMOVE, 17, 9);
  pen(MSG_PENUP, 17, 9);
  Harness_Tick(2);
  ASSERT_TRUE(SnoopErrorWindowCell(&col, &row));
  EXPECT_EQ(col, 14);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(Menu_CaptureRow(7).substr(14, 23), "CAN Errors=0x00000000 :");
  pen(MSG_PENDOWN, 15, 8);
  // Lifting the pen far away moves the window too, even without a move event before it. The corner
  // would land at 51,28 and is held at 29,20, the last place where 24 by 10 cells fit into 53 by
  // 30.
  pen(MSG_PENUP, 52, 29);
  ASSERT_TRUE(SnoopErrorWindowCell(&col, &row));
  EXPECT_EQ(col, 53 - 24) << "kept inside the screen";
  EXPECT_EQ(row, 30 - 10);
  Press(ENTER);
  EXPECT_FALSE(SnoopErrorWindowCell(nullptr, nullptr));
}

// The text font follows the display width; marked, hidden, acoustic and sent lines have their colours.
TEST_F(Snooper, FontByDisplayWidthAndLineColours) {
  // Columns and rows are whole characters only. 800 x 600 with 12 x 16 pixel characters gives 66
  // and 37, 640 x 480 with 8 x 16 gives 80 and 30, and the two small displays use 6 x 8.
  const struct { int width, height, columns, rows; } kCases[] = {
      {800, 600, 66, 37}, {640, 480, 80, 30}, {320, 240, 53, 30}, {200, 160, 33, 20}};
  for (const auto& c : kCases) {
    TerminalConstants.display_width = uint16_t(c.width);
    TerminalConstants.display_height = uint16_t(c.height);
    // The display driver takes over the new size only through this call, so it has to come before
    // the snooper starts and picks its font.
    UpdateLcdFromTerminalConstants();
    SnoopStart();
    Rx(0x123, 10, {1});
    SnoopScreen();
    EXPECT_EQ(SysMenu_TextColumns(), c.columns) << c.width;
    EXPECT_EQ(Menu_CaptureRow(c.rows - 1), "RxCnt=1 I=1/1") << c.width;
    // Stopping and starting again in each pass empties the list and the counters, so the last row
    // says RxCnt=1 every time.
    SnoopQuit();
  }
  TerminalConstants.display_width = 320;
  TerminalConstants.display_height = 240;
  // The display type is 16 only while the driver reads it and is put back right away. Whether the
  // driver really switched is asked further down, and the colour checks are skipped if not.
  int32_t depth = TerminalConstants.display_type;
  TerminalConstants.display_type = 16;
  UpdateLcdFromTerminalConstants();
  TerminalConstants.display_type = depth;
  SnoopStart();
  // Six entries at positions 0 to 5 stand in rows 1 to 6. Row 1 is selected and drawn inverted, so
  // row 2 serves as the normal line; marked, hidden, acoustic and sent follow in rows 3 to 6.
  for (uint32_t id : {0x100u, 0x101u, 0x102u, 0x103u, 0x104u}) Rx(id, 10, {1});
  Rx(0x105, 10, {1}, CANFRAME_FLAG_SENT);
  SnoopEntryAt(2)->selection = 1;   // marked
  SnoopEntryAt(3)->selection = 2;   // hidden
  SnoopEntryAt(4)->action = 3;
  // In this mode the hidden entry is still drawn, in its own colour, so row 4 has text to look at.
  SnoopScr.hideMode = 2;
  SnoopScreen();
  if (LCD_BitsPerPixel() != 16) GTEST_SKIP() << "colours need a 16-bit display";
  // 53 characters of 6 pixels end at pixel 317, so pixel 319 lies to the right of the text and
  // shows pure background.
  auto back = [](int row) { return *LCD_GetPixelAddr16(319, row * 8 + 1); };
  auto ink = [](int row) {   // the brightest pixel of the row's identifier text
    uint16_t best = 0;
    // Pixels 12 to 29 are columns 2 to 4, where the three identifier digits stand. The result is
    // the last pixel that differs from the background, or 0 if there is none.
    for (int x = 12; x < 30; ++x)
      for (int y = row * 8; y < row * 8 + 8; ++y)
        if (*LCD_GetPixelAddr16(x, y) != *LCD_GetPixelAddr16(319, row * 8 + 1)) best = *LCD_GetPixelAddr16(x, y);
    return best;
  };
  uint32_t normalBack = back(2);
  EXPECT_EQ(normalBack, LCD_ColorToPixel(15, 16));
  EXPECT_EQ(back(3), LCD_ColorToPixel(31, 16)) << "marked";
  EXPECT_EQ(ink(4), LCD_ColorToPixel(0x528A, 16)) << "hidden";
  EXPECT_EQ(back(5), LCD_ColorToPixel(0x03E0, 16)) << "acoustic action";
  EXPECT_EQ(ink(6), LCD_ColorToPixel(0xFFE0, 16)) << "sent";
  EXPECT_EQ(ink(2), LCD_ColorToPixel(0xFFFF, 16)) << "normal";
}

// "Copy Defs from Display" takes the CAN database table and then the application's CAN-signal variables;
// the logger's initialisation does the same copy.
TEST_F(Snooper, CopyDefinitionsFromTheApplicationTakesItsCanSignalVariables) {
  // With the database table empty, whatever is copied must come from the application's variables.
  CANdb_ClearSignalTable();
  EEP_VarDef* d = VAR_GetDef(0);
  ASSERT_NE(d, nullptr);
  std::snprintf(d->name, sizeof d->name, "%s", "Rpm");
  std::snprintf(d->unit, sizeof d->unit, "%s", "1/min");
  d->channel = VAR_CHANNEL_CAN_SIGNAL;
  d->sig.type = 'U';
  d->sig.byteOrder = 'I';
  d->sig.firstBit = 0;
  d->sig.nbits = 16;
  d->sig.factor = 0.5f;
  d->sig.offset = 0;
  d->sig.idWord = 0x123;
  // The variable counts buses from 1 and the decoder from 0, so bus 2 becomes decoder bus 1 below.
  d->sig.bus = 2;
  // The logger's initialisation (application reset, CAN re-initialisation) copies them as well.
  InitCanAndProtocols(0, APPL_Bus1BitRate());
  EXPECT_STREQ(SnoopCfg.decoders[0].name, "Rpm");
  // No message name is known for the identifier, so one is built from its eight hex digits.
  EXPECT_STREQ(SnoopCfg.messages[0].name, "NN_00000123");
  // The decoders filled by the initialisation are wiped, so that the menu command has to do the
  // copy again by itself.
  for (CDB_Signal& s : SnoopCfg.decoders) CDB_InitSignal(&s);
  VirtualClock();
  SnoopStart();
  EXPECT_STREQ(SnoopCfg.decoders[0].name, "") << "cleared above";
  ASSERT_EQ(SnoopMenuCommand(267), 1);
  EXPECT_STREQ(SnoopCfg.decoders[0].name, "Rpm");
  EXPECT_STREQ(SnoopCfg.decoders[0].unit, "1/min");
  EXPECT_EQ(SnoopCfg.decoders[0].messageId, 0x123);
  EXPECT_EQ(SnoopCfg.decoders[0].bus, 1);
  EXPECT_EQ(SnoopCfg.decoders[1].messageId, -1);
  EXPECT_STREQ(SnoopCfg.messages[0].name, "NN_00000123");
  EXPECT_STREQ(SnoopCfg.messages[0].senderNode, "NN_Rpm");
  ASSERT_EQ(SnoopMenuCommand(267), 1);
  // A second copy must find the variable already there; otherwise the same signal would stand in
  // decoder 1 as well.
  EXPECT_EQ(SnoopCfg.decoders[1].messageId, -1) << "copied again, not twice";
  // Bit 30 puts the frame on the second bus, which the copied decoder asks for. The bytes E8 03
  // give 0x03E8 = 1000, and 1000 * 0.5 = 500.
  Rx(0x123 | (1u << 30), 10, {0xE8, 0x03});
  int found = 0;
  // All slots are searched, because a value's slot need not have the number of its decoder.
  for (int s = 0; s < SNOOP_VALUE_SLOTS; ++s)
    if (SnoopValue(s)->decoder == 0 && (SnoopValue(s)->flags & 2)) {
      EXPECT_DOUBLE_EQ(SnoopValue(s)->value, 500.0);
      found = 1;
    }
  EXPECT_TRUE(found) << "the copied decoder decodes its frames";
}

// Replay onto the bus sends each frame through the CAN driver, paced by its times: a CAN-via-UDP
// gateway on loopback receives them.
TEST_F(Snooper, ReplayOntoTheBusSendsTheFramesThroughTheDriver) {
  UdpPeer peer;
  // The tool's own interface settings again afterwards, however the test ends: this link's peer goes.
  struct Restore {
    ~Restore() {
      UCAN_Exit();
      UCAN_ApplySettings(&CanIntfSettings);
    }
  } restore;
  ASSERT_TRUE(OpenLayerAsClientOf(peer, 40000));
  ASSERT_EQ(CanDrv_InitBus(0, 500, 0, 0, 0), 1);
  VirtualClock();
  SnoopStart();
  std::ofstream(Path("bus.asc"), std::ios::binary) << "date x\r\nbase hex  timestamps absolute\r\n"
                                                     "   0.0000 1 100           Rx   d 2 01 02\r\n"
                                                     "   0.0100 1 18FEF100x     Rx   d 1 AA\r\n"
                                                     "   0.0200 1 102           Tx   d 0\r\n";
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "bus.asc");
  SnoopCfg.replayLoops = 0;
  SnoopCfg.replayIntvl = 0;
  ASSERT_EQ(SnoopStartReplay(SNOOP_PLAY_BUS), 1);
  std::vector<std::vector<uint8_t>> sent;
  // Reads until nothing more arrives. One packet may hold several records of 76 bytes: 12 bytes of
  // header, with the identifier at 0 and the length at 4, and then 64 data bytes. A remainder
  // shorter than a record is ignored.
  auto collect = [&] {
    for (std::vector<uint8_t> rec = peer.ReceiveRecords(2); !rec.empty(); rec = peer.ReceiveRecords(2))
      for (size_t at = 0; at + 76 <= rec.size(); at += 76) sent.emplace_back(rec.begin() + long(at), rec.begin() + long(at) + 76);
  };
  SnoopServeReplay();
  collect();
  ASSERT_EQ(sent.size(), 1u) << "only the frame at time 0 is due";
  // 400 ticks are 10 ms, the distance between two lines of the file, so each of the two passes
  // makes exactly one more frame due.
  Now += 400;
  SnoopServeReplay();
  Now += 400;
  SnoopServeReplay();
  collect();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(GetLe32(&sent[0][0]), 0x100u | 0x80000000u);   // bus 1 of the terminal is the link's bus 2
  EXPECT_EQ(GetLe32(&sent[0][4]) & 0xFF, 2u);
  EXPECT_EQ(sent[0][13], 0x02);
  // The mask removes the bus and extended bits, so that only the identifier's number is compared.
  EXPECT_EQ(GetLe32(&sent[1][0]) & CANID_MASK, 0x18FEF100u);
  EXPECT_EQ(sent[1][12], 0xAA);
  EXPECT_EQ(GetLe32(&sent[2][0]) & CANID_MASK, 0x102u);
  EXPECT_EQ(GetLe32(&sent[2][4]) & 0xFF, 0u);
  Now += 400;
  // After the last frame has gone out, one more pass finds the file finished and ends the replay,
  // since looping is off.
  SnoopServeReplay();
  EXPECT_EQ(SnoopRecMode, SNOOP_NONE) << "the replay ends with the file";
  UCAN_Exit();
}
