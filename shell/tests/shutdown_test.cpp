#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shutdown.h"
#include "terminal/core/terminal_start.h"

namespace {

// The fields below the two lists are the answers the services will give, and a test sets them
// before closing. The callbacks hold a pointer to this object and read the fields when called, so
// it must outlive the ShutdownServices made from it and may be changed in between.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> boxes;
  int askAnswer = 0;
  bool confirm = true, tickBox = false, saveOk = true, visible = false, threadsEnded = true, simMayClose = true;
  ShutdownServices Services() {
    ShutdownServices s;
    // Builds a callback that does nothing but note its name. The name is kept as a bare pointer,
    // which is enough because string literals are passed.
    auto step = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
    s.canSimWindowVisible = [this] { return visible; };
    s.askSaveIfModified = [this] {
      calls.push_back("ask");
      return askAnswer;
    };
    s.canSimCloseQuery = [this] {
      calls.push_back("askSim");
      return simMayClose;
    };
    // Box texts go into their own list, so the call order stays comparable whether or not a box
    // was shown. The tick is written even when the answer is Cancel, as a user can do both.
    s.confirmWithCheckmark = [this](const std::string& text, int* dontCare) {
      boxes.push_back(text);
      if (tickBox && dontCare) *dontCare = 1;
      return confirm;
    };
    s.saveToolSettings = [this] {
      calls.push_back("save");
      return saveOk;
    };
    s.stopTransfer = step("stopTransfer");
    s.closeFileTransferClient = step("ftuClose");
    s.closeCanInterface = step("canExit");
    s.closeLcdEmulator = step("lcd");
    s.closeWatchWindow = step("watch");
    s.closeTestCommandWindow = step("testCommands");
    s.closeCanReplay = step("replay");
    s.closeRoziVozWindow = step("roziVoz");
    s.closeCanSimWindow = step("canSim");
    s.closeTraceWindow = step("trace");
    s.stopAudioThreads = step("audio");
    s.closeMidiBeeper = step("midi");
    s.closeSerialPort = step("serial");
    s.exitSimulatorHost = step("simHost");
    // The first line becomes part of the entry, which lets the order check show that each message
    // appears before the step it announces.
    s.pleaseWait = [this](const char* a, const char*) { calls.push_back(std::string("wait ") + a); };
    s.releaseImporter = step("importer");
    s.clearCanDbTree = step("cdbTree");
    s.pleaseWaitRequested = [] { return true; };
    s.hidePleaseWait = step("hideWait");
    s.allThreadsEnded = [this] { return threadsEnded; };
    s.deleteLocks = step("locks");
    return s;
  }
};

class ToolShutdown : public ::testing::Test {
protected:
  Recorder r;
  // Bit 2 (value 4) of the options remembers whether the simulator window was open; 0x11 starts
  // with it clear.
  int dontCare = 0, simOptions = 0x11;
  ShutdownContext ctx;
  void SetUp() override {
    ShutdownNoSave = 0;
    ExitRequest = 0;
    // With this set and dontCare at 0, closing asks nothing about missing write access; tests that
    // want that question clear it.
    ctx.runningAsAdmin = 1;
    ctx.dontCareAboutAdminPrivileges = &dontCare;
    ctx.canSimulatorOptions = &simOptions;
    ctx.helpAddressEnglish = "https://help.example/install";
  }
  void TearDown() override {
    ShutdownNoSave = 0;
    ExitRequest = 0;
  }
};

// The part of the sequence that is the same however the saving went. The importer and the tree
// come after the services, and the locks go last because threads may take them until they have
// ended.
const std::vector<std::string> kServicesInOrder = {
    "canExit", "lcd",    "watch", "testCommands", "replay",  "roziVoz",
    "canSim",  "trace",  "audio", "midi",         "serial",  "simHost",
    "wait Closing AUTOSAR importer..", "importer", "wait Closing AUTOSAR display..", "cdbTree", "hideWait", "locks"};

// Takes the first calls by value and appends the fixed rest, giving the complete expected
// sequence.
std::vector<std::string> With(std::vector<std::string> head) {
  head.insert(head.end(), kServicesInOrder.begin(), kServicesInOrder.end());
  return head;
}

TEST_F(ToolShutdown, CloseEndsEveryServiceInOrder) {
  r.visible = true;
  ShutdownServices s = r.Services();
  EXPECT_TRUE(Shutdown_CloseQuery(s, ctx));
  EXPECT_EQ(ExitRequest, 1);
  // The visible window sets its bit: 0x11 | 4 = 0x15.
  EXPECT_EQ(simOptions, 0x15);
  EXPECT_TRUE(Shutdown_Close(s, ctx));
  EXPECT_EQ(r.calls, With({"ask", "askSim", "stopTransfer", "ftuClose", "save"}));
  EXPECT_TRUE(r.boxes.empty());
}

// The CAN simulator's modified definitions are asked about while the tool can still stay open:
// its Cancel (or a save that failed) keeps the tool; after a Cancel of the application's question
// it is not asked at all.
TEST_F(ToolShutdown, TheSimulatorsQuestionComesInTheCloseQuery) {
  r.simMayClose = false;
  EXPECT_FALSE(Shutdown_CloseQuery(r.Services(), ctx));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"ask", "askSim"}));
  r.calls.clear();
  r.askAnswer = 2;
  // Answer 2 is Cancel; the tool stays open and the simulator's question is skipped.
  EXPECT_FALSE(Shutdown_CloseQuery(r.Services(), ctx));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"ask"}));
}

TEST_F(ToolShutdown, CancelInTheSaveQuestionKeepsTheToolAndUpdatesTheSimulatorBit) {
  r.askAnswer = 2;
  simOptions = 0x15;   // the window was open before and is closed now
  EXPECT_FALSE(Shutdown_CloseQuery(r.Services(), ctx));
  // The bit is cleared although the close was refused: 0x15 without 4 is 0x11.
  EXPECT_EQ(simOptions, 0x11);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"ask"}));
}

TEST_F(ToolShutdown, AfterARefusedStartNothingIsAskedOrSaved) {
  ShutdownNoSave = 1;
  ctx.runningAsAdmin = 0;
  ShutdownServices s = r.Services();
  EXPECT_TRUE(Shutdown_CloseQuery(s, ctx));
  // False here means that nothing was saved; the services are ended all the same, and no box
  // appears even without administrator rights.
  EXPECT_FALSE(Shutdown_Close(s, ctx));
  EXPECT_EQ(r.calls, With({"stopTransfer", "ftuClose"}));
  EXPECT_TRUE(r.boxes.empty());
}

TEST_F(ToolShutdown, WithoutWriteAccessTickAndCancelSavesNothing) {
  ctx.runningAsAdmin = 0;
  r.confirm = false;
  r.tickBox = true;
  EXPECT_FALSE(Shutdown_Close(r.Services(), ctx));
  EXPECT_EQ(dontCare, 1);   // kept in memory, not written
  ASSERT_EQ(r.boxes.size(), 1u);
  // A search limited to position 0 checks how the text begins; the two checks after it look
  // anywhere in the text.
  EXPECT_EQ(r.boxes[0].rfind("Problem: The program had been started WITHOUT\r\n", 0), 0u);
  EXPECT_NE(r.boxes[0].find("( ORV_CANdbVistrel.ini ) now !"), std::string::npos);
  EXPECT_NE(r.boxes[0].find("https://help.example/install\r\n\r\nTry to save"), std::string::npos);
  EXPECT_EQ(r.calls, With({"stopTransfer", "ftuClose"}));
}

TEST_F(ToolShutdown, AFailedSaveIsToldAndNotRetried) {
  for (int admin : {0, 1}) {
    SCOPED_TRACE(admin);
    // The failed save of the previous pass has set this to 1, which would suppress the saving in
    // this one.
    ShutdownNoSave = 0;
    Recorder rec;
    rec.saveOk = false;
    dontCare = 1;   // no question first
    ctx.runningAsAdmin = admin;
    EXPECT_FALSE(Shutdown_Close(rec.Services(), ctx));
    EXPECT_EQ(ShutdownNoSave, 1);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].rfind(admin ? "Surprisingly, the Vistrel\r\ncould not save" : "As expected, the Vistrel\r\ncould not save", 0), 0u);
    EXPECT_EQ(rec.calls, With({"stopTransfer", "ftuClose", "save"}));   // every step still runs
    EXPECT_TRUE(Shutdown_CloseQuery(rec.Services(), ctx));           // a second close asks nothing
  }
  ctx.languageCode = 49;
  // The literal is split because b is a hex digit and would be read into the escape before it.
  EXPECT_EQ(Shutdown_SaveFailedText(ctx).rfind("\xC3\x9C" "berraschenderweise", 0), 0u);
  // Settings in the user's own folder: the box names that file, never the installation folder.
  ctx.settingsFolder = "/home/u/.config/vistrel";
  for (int language : {1, 49}) {
    ctx.languageCode = language;
    const std::string text = Shutdown_SaveFailedText(ctx);
    EXPECT_NE(text.find("'/home/u/.config/vistrel/ORV_CANdbVistrel.ini'"), std::string::npos) << text;
    // Left without its first letter, the word matches with a capital or a small one, in English
    // and in German.
    EXPECT_EQ(text.find("nstallation"), std::string::npos) << text;
  }
  ctx.settingsFolder.clear();
  ctx.languageCode = 1;
}

// A save the system refused for a reason it told (a full disk) names that reason, in the file's
// folder or the installation folder alike, and guesses no missing write permission.
TEST_F(ToolShutdown, AFailedSaveNamesTheReasonTheSystemGave) {
  const std::string reason = "cannot write '/home/u/.config/vistrel/ORV_CANdbVistrel.ini': No space left on device";
  // An empty settings folder stands for the installation folder, so both places are tried in both
  // languages.
  for (const char* folder : {"/home/u/.config/vistrel", ""})
    for (int language : {1, 49}) {
      SCOPED_TRACE(std::string(folder) + " " + std::to_string(language));
      ShutdownNoSave = 0;
      Recorder rec;
      rec.saveOk = false;
      ShutdownServices s = rec.Services();
      s.saveFailureReason = [&] { return reason; };
      dontCare = 1;
      ctx.settingsFolder = folder;
      ctx.languageCode = language;
      EXPECT_FALSE(Shutdown_Close(s, ctx));
      ASSERT_EQ(rec.boxes.size(), 1u);
      EXPECT_NE(rec.boxes[0].find(reason), std::string::npos) << rec.boxes[0];
      EXPECT_EQ(rec.boxes[0].find(language == 49 ? "Schreibberechtigung" : "permission"), std::string::npos) << rec.boxes[0];
      // The context outlives the pass, so the reason is cleared here and the next box has to get
      // its own.
      ctx.saveError.clear();
    }
  ctx.settingsFolder.clear();
  ctx.languageCode = 1;
}

TEST_F(ToolShutdown, LocksStayWhileAThreadMayStillTakeThem) {
  // With a thread still running, deleting the locks is left out and hiding the wait window becomes
  // the last step.
  r.threadsEnded = false;
  Shutdown_Close(r.Services(), ctx);
  ASSERT_FALSE(r.calls.empty());
  EXPECT_EQ(r.calls.back(), "hideWait");
}

}  // namespace
