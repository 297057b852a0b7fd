// Every view in which the terminal shows received CAN frames to its user, fed one table of frames
// through the road the view takes them from: classic frames of 0 and 8 bytes, CAN FD frames of 12
// and 64 bytes (one with an extended identifier and bit-rate switch) and a remote frame. Each view
// must show a frame's whole length and either every data byte or, after the bytes it holds, ".."
// that says the row is cut; a row that shows 8 of 64 bytes and nothing more is a silent loss.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/main_task.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/var_update.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/tests/system_screen_fixture.h"
#include "tests/support/can_frame_views.h"
#include "tests/support/terminal_harness.h"

namespace {
using namespace can_frame_views;

// Every frame of the table received by the terminal, then a few passes for the views to draw them.
void Receive() {
  for (const FrameCase& c : kFrames) Harness_ScheduleCanFrame(MakeFrame(c), Harness_TickCount() + 1);
  Harness_Tick(4);
}

struct View {
  const char* name;
  bool showsLength;
  void (*open)();          // the way a user opens it
  void (*feed)();          // the frames on the road the view takes them from
  std::string (*text)();   // the rows it shows (a row that scrolls sideways whole)
};

// The application's CAN-signal variables on the identifiers of the table: the message list shows
// only messages that the application receives.
void MapTheFramesToVariables() {
  int n = 0;
  for (const FrameCase& c : kFrames) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::snprintf(d->name, sizeof d->name, "Sig%d", n++);
    d->channel = VAR_CHANNEL_CAN_SIGNAL;
    d->dataType = CDT_UNSIGNED16;
    d->sig.type = 'U';
    d->sig.byteOrder = 'I';
    d->sig.nbits = 8;
    d->sig.factor = 1;
    d->sig.idWord = c.id;
    d->sig.bus = 1;
  }
  VAR_BuildNameIndex();
  CanSig_BuildTables(1);
  CanSig_BuildRxIdTable();
}

const View kViews[] = {
    {"CanBusTestScreen", true,
     [] {
       MainTask_SetSysMenuRequest(4);
       Harness_Tick(2);
       ChooseMenuItem("CAN-Bus-Test");
     },
     Receive, [] { return Menu_CaptureScreen(); }},
    {"CanSnooper", true,
     [] {
       MainTask_SetSysMenuRequest(40);
       Harness_Tick(2);
     },
     Receive, [] { return Menu_CaptureScreen(); }},
    // The CAN layer adds every frame an adapter received to the trace history; its screen scrolls
    // sideways through the lines.
    {"TraceHistory", true,
     [] {
       TraceHist_Clear();
       TraceHist_SetFilter(TRACE_CAN1_RX);   // the trace options' "CAN1 Rx"
     },
     [] {
       for (const FrameCase& c : kFrames) TraceHist_AddCanFrame(MakeFrame(c));
     },
     [] {
       std::string all;
       char line[512];
       TraceHist_Entry e;
       for (int i = 0; i < TRACEHIST_SIZE; ++i) {
         if (!TraceHist_ReadEntry(i, &e)) continue;
         TraceHist_FormatEntry(i, line, sizeof line);
         all += line;
         all += "\n";
       }
       return all;
     }},
    // The list of the application's received messages (no length column) scrolls sideways.
    {"CanMessageList", false,
     [] {
       MapTheFramesToVariables();
       MainTask_SetSysMenuRequest(15);
       Harness_Tick(2);
     },
     Receive,
     [] {
       std::string all;
       for (int i = 0; i < CANSIG_RX_SLOTS; ++i) all += SysDiag_CanMessageRow(i) + "\n";
       return all;
     }},
};

class CanFrameViews : public SystemScreenTest, public ::testing::WithParamInterface<int> {
 protected:
  CanFrameViews() : SystemScreenTest("vistrel_frame_views_") {}
  void SetUp() override {
    SystemScreenTest::SetUp();
    TerminalConstants.display_width = 800;   // rows of some 100 columns: 64 bytes still do not fit
    TerminalConstants.display_height = 480;
    UpdateLcdFromTerminalConstants();
    Harness_Tick(2);
    filter = TraceHist_GetFilter();
  }
  uint32_t filter = 0;
  void TearDown() override {
    TraceHist_SetFilter(filter);
    VAR_ClearAll();
    CanSig_ResetTables();
    VAR_AssignDaqChannels();
    SystemScreenTest::TearDown();
  }
};

TEST_P(CanFrameViews, ShowAFrameWholeOrSayThatItIsCut) {
  const View& v = kViews[GetParam()];
  v.open();
  v.feed();
  const std::string text = v.text();
  for (const FrameCase& c : kFrames) {
    const std::string row = RowOf(text, c);
    EXPECT_EQ(Judge(row, c, v.showsLength), "") << c.name << ":\n" << row << "\n--- all rows:\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryView, CanFrameViews, ::testing::Range(0, int(std::size(kViews))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kViews[info.param].name); });

}  // namespace
