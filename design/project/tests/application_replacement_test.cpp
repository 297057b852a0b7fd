// Whatever way an application arrives, what the one before left behind is gone: for every way in
// (the File menu, New and the assistants, a program the terminal receives on each of its media, a
// push the tool takes, system.exec, the terminal's reset) and for every piece of state (the
// compiled script and its run, variables, the signal table, pages, events, fonts, timers, the CAN
// identifiers the old script registered, its watches and breakpoints), the tool or terminal that
// ran application A and then got B is in the state of a fresh one that got only B.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "candb/candb_signal_table.h"
#include "debug/script_debugger.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/project/file_menu.h"
#include "design/project/new_program.h"
#include "design/project/transfer_menu.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/can/can_frame.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/main_task.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/host/candb_table.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_vm.h"
#include "tests/support/terminal_harness.h"

namespace fs = std::filesystem;

namespace {
// A: everything B lacks. A script that starts a timer, registers a CAN identifier and runs on (and
// execs the file named in its display variable Next when that is set), CAN database signals, a user
// font, a display timer started by a global event, two variables and two pages.
const char* const kAppA =
    "Description=\"A\"\n"
    "t display_width=320\n"
    "t display_height=240\n"
    "t nr_display_pages=8\n"
    "t nr_text_lines=8\n"
    "v vn=\"Count\",ch=255,ut=1,dt=4,mi=0,ma=100000\n"
    "v vn=\"Go\",ch=255,ut=1,dt=4,mi=0,ma=10\n"
    "e ev=\"tv0==65535\",re=\"ts0(50)\"\n"
    "e ev=\"Go==1\",re=\"Count=7\"\n"
    "p0 pn=\"A0\",dw=320,dh=240\n"
    "d xp=8,yp=8,vn=\"Count\",fs=\"A ****\"\n"
    "p1 pn=\"A1\",dw=320,dh=240\n"
    "d xp=8,yp=8,fs=\"second\"\n"
    "F ufont0=\"tiny\" size=16\n"
    " 0000000000000808000000000000000000\n"
    "mh bn=1,fn=\"a.dbc\",fp=\"\",fd=\"2026-12-17 09:21\"\n"
    "ms vn=\"\",sn=\"Speed\",mn=\"Engine\",nn=\"ECU\",bn=1,ty=U,un=\"km/h\",fa=0.1,of=0,mi=0,ma=6553.5,sb=0,nb=16,"
    "bo=I,ex=0,id=256\n"
    "ms vn=\"\",sn=\"Temp\",mn=\"Engine\",nn=\"ECU\",bn=1,ty=S,un=\"C\",fa=1,of=-40,mi=-40,ma=215,sb=16,nb=8,bo=I,"
    "ex=0,id=256\n"
    "\\___begin_script___\n"
    "var\n"
    " tTimer t;\n"
    " int n;\n"
    "endvar\n"
    "func OnT(tTimer ptr p)\n"
    " n = n + 1;\n"
    " display.Count = n;\n"
    " return 0;\n"
    "endfunc\n"
    "can_add_id(0x100)\n"
    "setTimer(t, 20, OnT)\n"
    "while 1\n"
    " if display.Go == 2 then\n"
    "  system.exec(\"b.rxb\")\n"
    " endif\n"
    " wait_ms(10)\n"
    "endwhile\n"
    "\\___end_script___\n";

// B: one page, one variable, no script, no signals, no font, no events.
const char* const kAppB =
    "Description=\"B\"\n"
    "t display_width=320\n"
    "t display_height=240\n"
    "t nr_display_pages=8\n"
    "t nr_text_lines=8\n"
    "v vn=\"Y\",ch=255,ut=1,dt=4,mi=0,ma=10\n"
    "p0 pn=\"B0\",dw=320,dh=240\n"
    "d xp=8,yp=8,fs=\"B\"\n";

// The fresh terminal's stand-in for A on the system.exec row: nothing but the exec.
const char* const kAppExecOnly =
    "t display_width=320\n"
    "t display_height=240\n"
    "t nr_display_pages=8\n"
    "p0 pn=\"E0\",dw=320,dh=240\n"
    "\\___begin_script___\n"
    "system.exec(\"b.rxb\")\n"
    "\\___end_script___\n";

// What an application leaves in the tool and the terminal, as text per piece.
struct State {
  std::vector<std::pair<std::string, std::string>> pieces;
  std::string Get(const std::string& name) const {
    for (const auto& p : pieces)
      if (p.first == name) return p.second;
    return "";
  }
};

State Snapshot() {
  State s;
  auto put = [&](const char* name, const std::string& value) { s.pieces.push_back({name, value}); };
  ScriptContext* ctx = GetScriptContext();
  put("script", ctx ? "compiled=" + std::to_string(ctx->compiled) + " running=" + std::to_string(ctx->running) +
                          " code=" + std::to_string(ctx->codeSize)
                    : "none");
  put("script timers", ctx && ctx->timerList ? "some" : "none");
  std::string vars;
  for (int n = 0; n < VAR_GetDefinedCount(); ++n) {
    char value[64];
    std::snprintf(value, sizeof value, "=%g;", VAR_GetVals(n)->value);
    vars += VAR_GetDef(n)->name + std::string(value);
  }
  put("variables", vars);
  std::string rows;
  CANdbFileDef def;
  for (int n = 0; GetCANdbFileDef(n, &def); ++n) rows += std::string(def.sigName) + ";";
  put("signal table", rows);
  std::string pages;
  for (int p = 0; p < APPL_GetPageCount(); ++p)
    if (APPL_GetPage(p)->header.name[0] > ' ') pages += std::string(APPL_GetPage(p)->header.name) + ";";
  put("pages", pages);
  int events = 0;
  for (int n = 0; n < 100; ++n)
    if (const EEP_Command* e = APPL_GetGlobalEvent(n); e && e->type != 0 && e->type != 0xFF) ++events;
  put("global events", std::to_string(events));
  std::string fonts;
  for (int slot = 0; slot < 6; ++slot) {
    const UserFontSlot* f = STOR_GetUserFontSlot(slot);
    fonts += f && uint8_t(f->name[0]) > ' ' ? std::string(f->name, strnlen(f->name, sizeof f->name)) + ";" : "-;";
  }
  put("fonts", fonts);
  std::string timers;
  for (uint16_t t : ProtState.userTimers) timers += t == 0xFFFF ? "-" : "r";
  put("display timers", timers);
  // A frame with the identifier A's script registered reaches no script queue.
  CanFrame frame{};
  frame.id = 0x100;
  frame.length = 8;
  const int before = ScriptCanFifoUsage();
  ScriptCanRxDispatch(frame);
  put("script CAN ids", ScriptCanFifoUsage() > before ? "registered" : "none");
  put("breakpoints", ScriptAnyBreakpoint() ? "some" : "none");
  int watches = 0;
  for (const ScriptWatchEntry& w : ScriptWatchList) watches += w.expr[0] != 0;
  put("watches", std::to_string(watches));
  return s;
}

enum class Way {
  kFileOpen, kFileNew, kSimpleAssistant, kUniversalAssistant,
  kSerial, kSerialNoFlash, kUdp, kUdpNoFlash, kCan, kCanNoFlash, kPushTaken,
  kSystemExec, kReset,
};
struct WayRow {
  Way way;
  const char* name;
} const kWays[] = {
    {Way::kFileOpen, "File > Open"},
    {Way::kFileNew, "File > New"},
    {Way::kSimpleAssistant, "New Program, simple"},
    {Way::kUniversalAssistant, "New Program, universal"},
    {Way::kSerial, "received over serial"},
    {Way::kSerialNoFlash, "received over serial, NoFlash"},
    {Way::kUdp, "received over UDP"},
    {Way::kUdpNoFlash, "received over UDP, NoFlash"},
    {Way::kCan, "received over CAN (CAN-via-UDP)"},
    {Way::kCanNoFlash, "received over CAN (CAN-via-UDP), NoFlash"},
    {Way::kPushTaken, "a terminal's push taken by the tool"},
    {Way::kSystemExec, "system.exec"},
    {Way::kReset, "reset of the terminal"},
};

// Every dialog of New and the assistants answered OK; the page-count and database questions come
// from the scripted dialogs.
struct AcceptingView : NewProgramView {
  int ShowLcdSettingsDialog(int) override { return IDOK; }
  int SelectTargetProfiles(std::string&, std::string&) override { return IDOK; }
  int ExecGeneralOptionsDialog() override { return IDOK; }
  int ExecGraphicCapabilitiesDialog() override { return IDOK; }
  int ExecMemoryDistributionDialog() override { return IDOK; }
  int RunGlobalEventExpert() override { return 1; }
};

class ApplicationReplacement : public ::testing::Test {
protected:
  fs::path dir = fs::temp_directory_path() / ("vistrel_replace_" + std::to_string(getpid()));
  std::string a = (dir / "a.rxb").string(), b = (dir / "b.rxb").string(), exec = (dir / "exec.rxb").string();
  ScriptedDialogs dialogs;
  AcceptingView view;

  void SetUp() override {
    fs::create_directories(dir / "Programs");
    std::ofstream(a) << kAppA;
    std::ofstream(b) << kAppB;
    std::ofstream(exec) << kAppExecOnly;
  }
  void TearDown() override {
    Shutdown();
    fs::remove_all(dir);
  }
  void Shutdown() {
    SimHostService.programArriving = nullptr;
    NewProgram_SetView(nullptr);
    Dialogs_Install(nullptr);
    ScriptWatch_DeleteAll();
    for (int line = 0; line < 100; ++line)
      if (ScriptLineHasBreakpoint(line)) ScriptToggleBreakpoint(line);
    Harness_Shutdown();
  }
  // The tool with its simulated terminal, running `app` (none: as after the first start).
  void Boot(const std::string& app, bool run) {
    Shutdown();
    HarnessBootOptions boot;
    boot.appFile = app.empty() ? nullptr : app.c_str();
    boot.run = run;
    ASSERT_EQ(Harness_Boot(boot), 1);
    if (app.empty()) CANdb_ClearSignalTable();   // a tool's first start: no table from earlier rows
    ToolSettings = ToolSettingsRec{};
    ToolSettings.Programs = (dir / "Programs").string() + "/";
    PageDesign_Reset();
    Dialogs_Install(&dialogs);
    NewProgram_SetView(&view);
    FollowReplacedApplication();
  }
  // A running with all it keeps: its timer ran, its identifier is registered, the user set a
  // breakpoint in its script and watches one of its variables.
  void RunA() {
    Boot(a, true);
    Harness_Tick(20);
    ASSERT_EQ(GetScriptContext()->compiled, 1);
    ASSERT_NE(GetScriptContext()->timerList, 0u);
    ScriptToggleBreakpoint(9);
    ASSERT_TRUE(ScriptAnyBreakpoint());
    ScriptWatch_Add("n");
    State s = Snapshot();
    ASSERT_EQ(s.Get("signal table"), "Speed;Temp;");
    ASSERT_EQ(s.Get("script CAN ids"), "registered");
    ASSERT_EQ(s.Get("fonts"), "tiny;-;-;-;-;-;");
  }
  // The terminal receives B's lines after "!receive_program!" on the medium, as each of its
  // command ports hands them on.
  // tool: the tool's main timer serves the question a program pushed into it raises.
  static void Receive(const std::string& path, int medium, bool noFlash, bool tool = false) {
    char answer[4200];
    const std::string start = noFlash ? "!receive_program! NoFlash" : "!receive_program!";
    HandleCtrlCmd(start.c_str(), int(start.size()), medium, sizeof answer, answer);
    for (int i = 0; i < 20 && TransferSeq.job == JOB_RECEIVE_PROGRAM; ++i) {
      Harness_Tick(1);
      if (tool) ServeArrivingProgram();
    }
    ASSERT_NE(TransferSeq.job, JOB_RECEIVE_PROGRAM);
    ASSERT_EQ(RunMode, 3);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      HandleCtrlCmd(line.c_str(), int(line.size()), medium, sizeof answer, answer);
    HandleCtrlCmd("!finish_transfer!", 17, medium, sizeof answer, answer);
    Harness_Tick(2);
    HandleCtrlCmd("!run!", 5, medium, sizeof answer, answer);
  }
  // A terminal pushes B into the tool, which takes it (nothing to save).
  void PushTaken() {
    SimHostService.programArriving = ProgramArrivingFromPeer;   // as the main window installs it
    Receive(b, MEDIUM_3964R, false, true);
    ServeArrivingProgram();   // names what came
  }
  // B arrives the way named; the tool's main timer follows what replaced the application.
  void Arrive(Way way, bool fromA) {
    APPL_Modified() = 0;   // no question about saving
    switch (way) {
      case Way::kFileOpen:
        ASSERT_EQ(LoadProgramFile(b, 1), 1);
        break;
      case Way::kFileNew:
        dialogs.boxes.push_back({IDNO});   // "Use the ASSISTANT ?"
        ASSERT_EQ(New1Click(), 1);
        break;
      case Way::kSimpleAssistant:
      case Way::kUniversalAssistant:
        dialogs.numbers.push_back({IDOK, "", 1, {true}});   // one page with the default elements
        dialogs.boxes.push_back({IDNO});                    // no CAN database now
        ASSERT_EQ(way == Way::kSimpleAssistant ? NewSimpleProgramClick() : NewUniversalProgramClick(), 1);
        break;
      case Way::kSerial:
      case Way::kSerialNoFlash:
        Receive(b, MEDIUM_3964R, way == Way::kSerialNoFlash);
        break;
      case Way::kUdp:
      case Way::kUdpNoFlash:
        Receive(b, MEDIUM_UDP, way == Way::kUdpNoFlash);
        break;
      case Way::kCan:
      case Way::kCanNoFlash:
        Receive(b, MEDIUM_CAN, way == Way::kCanNoFlash);
        break;
      case Way::kPushTaken:
        PushTaken();
        break;
      case Way::kSystemExec:
        if (fromA) {
          INTP_RunCommandText("Go=2", 0);
        } else {
          // The fresh terminal's only application execs B.
          APPL_SetFileName(exec.c_str());
          APPL_Reset(0x13, 0);
          SetRunMode(1);
        }
        for (int i = 0; i < 40 && std::strcmp(APPL_GetFileName(), b.c_str()) != 0; ++i) Harness_Tick(1);
        ASSERT_STREQ(APPL_GetFileName(), b.c_str());
        break;
      case Way::kReset:
        // The terminal is reset with B as its application file (its start, a reset from its menu
        // after the file changed).
        APPL_SetFileName(b.c_str());
        RequestFullReset();
        Harness_Tick(2);
        APPL_Reset(0x13, 0);
        break;
    }
    FollowReplacedApplication();
    // The terminal runs what it holds now for a while, its script as the script editor's Run starts it.
    SetRunMode(1);
    ScriptControl(SCRIPT_CTRL_RUN, -1);
    Harness_Tick(10);
  }
};

TEST_F(ApplicationReplacement, EveryWayInLeavesNothingOfTheApplicationBefore) {
  for (const WayRow& row : kWays) {
    SCOPED_TRACE(row.name);
    Boot("", false);
    if (HasFatalFailure()) return;
    Arrive(row.way, false);
    if (HasFatalFailure()) return;
    const State fresh = Snapshot();
    RunA();
    if (HasFatalFailure()) return;
    Arrive(row.way, true);
    if (HasFatalFailure()) return;
    const State replaced = Snapshot();
    ASSERT_EQ(fresh.pieces.size(), replaced.pieces.size());
    for (size_t i = 0; i < fresh.pieces.size(); ++i)
      EXPECT_EQ(replaced.pieces[i].second, fresh.pieces[i].second) << fresh.pieces[i].first << " after A then B";
  }
}

// What the File menu tells in the status line.
struct StatusView : FileMenuView {
  std::vector<std::string> statuses;
  void ShowStatus(const char* text, int) override { statuses.push_back(text); }
};

// Whichever way B arrives in place of A, the status line then tells what the application is now
// (the file it came from, or that it is new or received and not saved yet), never A's file. The
// window follows the application on every tick: the next tick here.
TEST_F(ApplicationReplacement, EveryWayInTellsTheApplicationInTheStatusLine) {
  StatusView statusView;
  for (const WayRow& row : kWays) {
    SCOPED_TRACE(row.name);
    RunA();
    if (HasFatalFailure()) break;
    FileMenu_SetView(&statusView);
    statusView.statuses.clear();
    Arrive(row.way, true);
    if (HasFatalFailure()) break;
    FollowReplacedApplication();
    const bool fromFile = row.way == Way::kFileOpen || row.way == Way::kSystemExec || row.way == Way::kReset;
    const bool isNew = row.way == Way::kFileNew || row.way == Way::kSimpleAssistant ||
                       row.way == Way::kUniversalAssistant;
    const std::string want = fromFile ? "Loaded " + b
                             : isNew  ? "New application, not saved yet"
                                      : "Application received from a terminal, not saved yet";
    EXPECT_EQ(statusView.statuses.empty() ? "(nothing told)" : statusView.statuses.back(), want);
    for (const std::string& status : statusView.statuses)
      EXPECT_EQ(status.find(a), std::string::npos) << status;
    FileMenu_SetView(nullptr);
  }
  FileMenu_SetView(nullptr);
}

// The Transfer menu's Read, up to the start of its transfer (the program itself is not needed here).
struct StartingTransferView : TransferMenuView {
  int StartTransfer(int, int) override { return 1; }
};

// A new application, a read one and a pushed one are named so that Save, which asks nothing, writes
// no file that is there already: each gets the first default name no file has yet.
TEST_F(ApplicationReplacement, EveryNewApplicationGetsANameNoFileHas) {
  StartingTransferView transferView;
  Boot(a, false);
  if (HasFatalFailure()) return;
  TransferMenu_SetView(&transferView);
  ToolSettings.TransferMedium = 7;
  enum class Kind { kNew, kSimple, kUniversal, kRead, kPush };
  const struct {
    Kind kind;
    const char* name;
  } rows[] = {{Kind::kNew, "File > New"}, {Kind::kSimple, "New Program, simple"},
              {Kind::kUniversal, "New Program, universal"}, {Kind::kRead, "Read"}, {Kind::kPush, "push taken"}};
  std::map<std::string, std::string> saved;   // file -> what Save wrote into it
  const std::string programs = (dir / "Programs").string();
  for (int round = 0; round < 2; ++round)
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
      APPL_Modified() = 0;
      switch (row.kind) {
        case Kind::kNew: dialogs.boxes.push_back({IDNO}); ASSERT_EQ(New1Click(), 1); break;
        case Kind::kSimple:
        case Kind::kUniversal:
          dialogs.numbers.push_back({IDOK, "", 1, {true}});
          dialogs.boxes.push_back({IDNO});
          ASSERT_EQ(row.kind == Kind::kSimple ? NewSimpleProgramClick() : NewUniversalProgramClick(), 1);
          break;
        case Kind::kRead:
          ASSERT_EQ(Menu_ReadFromTerminalClick(), 1);
          break;
        case Kind::kPush: PushTaken(); break;
      }
      const std::string name = ToolSettings.CurrFile;
      EXPECT_EQ(fs::path(name).parent_path().string(), programs);
      EXPECT_FALSE(fs::exists(name)) << name;
      if (saved.empty()) EXPECT_EQ(fs::path(name).filename(), "unnamed.rxb");
      if (saved.size() == 1) EXPECT_EQ(fs::path(name).filename(), "unnamed_1.rxb");
      ASSERT_EQ(Menu_SaveProgramClick(), 1);
      std::ifstream in(name, std::ios::binary);
      saved[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (row.kind == Kind::kRead) Reception_Reset();   // no program comes: the read is forgotten
    }
  EXPECT_EQ(saved.size(), 10u);
  for (const auto& [path, text] : saved) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), text) << path;
  }
  TransferMenu_SetView(nullptr);
}
}  // namespace
