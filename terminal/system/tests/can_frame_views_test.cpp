// Every view in which the terminal shows received CAN frames to its user, fed one table of frames
// through the road the view takes them from: classic frames of 0 and 8 bytes, CAN FD frames of 12
// and 64 bytes (one with an extended identifier and bit-rate switch) and a remote frame. Each view
// must show a frame's whole length and either every data byte or, after the bytes it holds, ".."
// that says the row is cut; a row that shows 8 of 64 bytes and nothing more is a silent loss.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
#include "tests/support/terminal_harness.h"

namespace {

struct FrameCase {
  const char* name;
  uint32_t id;   // identifier word (bit 29 extended)
  int length;
  uint8_t flags;
  bool remote;
};

// Data bytes 0x80, 0x81 ... stand apart from identifiers, lengths and counters in every view.
const FrameCase kFrames[] = {
    {"classic, no data", 0x111, 0, 0, false},
    {"classic, 8 bytes", 0x112, 8, 0, false},
    {"CAN FD, 12 bytes", 0x113, 12, CANFRAME_FLAG_FD, false},
    {"CAN FD, 64 bytes", 0x114, 64, CANFRAME_FLAG_FD, false},
    {"CAN FD, 64 bytes, extended, bit-rate switch", CANID_EXTENDED | 0x1ABCDE5, 64,
     CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS | CANFRAME_FLAG_EXTENDED, false},
    {"remote frame", 0x116, 8, CANFRAME_FLAG_REMOTE, true},
};

CanFrame MakeFrame(const FrameCase& c) {
  CanFrame f{};
  f.id = c.id;
  f.length = uint8_t(c.length);
  f.flags = c.flags;
  f.remote = c.remote ? 1 : 0;
  if (!c.remote)
    for (int i = 0; i < c.length; ++i) f.data[i] = uint8_t(0x80 + i);
  return f;
}

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Tokens(const std::string& row) {
  std::vector<std::string> out;
  std::istringstream in(row);
  for (std::string t; in >> t;) out.push_back(Upper(t));
  return out;
}

// True when the token ends with the number, in decimal or hex, zeros in front allowed, and nothing
// that could be a further digit before it ("123R8" ends with 8, "[64]" is 64, "40" is hex 64).
bool EndsWithNumber(std::string t, int n) {
  while (!t.empty() && (t.back() == ']' || t.back() == ')')) t.pop_back();
  for (int base : {10, 16}) {
    size_t end = t.size(), begin = end;
    while (begin > 0 && std::isxdigit(static_cast<unsigned char>(t[begin - 1]))) --begin;
    // A kind letter glued to the length ("R8" of a remote frame) is no digit of it.
    while (begin < end && base == 10 && !std::isdigit(static_cast<unsigned char>(t[begin]))) ++begin;
    while (begin < end && base == 16 && t[begin] == 'R' && end - begin > 1) ++begin;
    if (begin == end) continue;
    if (std::strtol(t.substr(begin).c_str(), nullptr, base) == n) return true;
  }
  return false;
}

// The view's row of the frame (found by its identifier's hex digits), or "" when none shows it.
std::string RowOf(const std::string& text, const FrameCase& c) {
  char id[16];
  std::snprintf(id, sizeof id, "%X", unsigned(c.id & CANID_MASK));
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    for (const std::string& t : Tokens(row))
      if (t.find(id) != std::string::npos) return row;
  }
  return "";
}

// "" when the row shows the frame whole or says where it is cut, else what is wrong.
std::string Judge(const std::string& row, const FrameCase& c, bool showsLength) {
  if (row.empty()) return "no row shows the frame";
  const std::vector<std::string> t = Tokens(row);
  char id[16];
  std::snprintf(id, sizeof id, "%X", unsigned(c.id & CANID_MASK));
  size_t at = 0;
  while (at < t.size() && t[at].find(id) == std::string::npos) ++at;
  size_t first = at;   // the first data byte
  while (first < t.size() && t[first] != "80") ++first;
  if (showsLength) {
    bool found = false;
    if (!c.remote && c.length > 0) found = first > at && first < t.size() && EndsWithNumber(t[first - 1], c.length);
    else
      for (size_t k = at; k < t.size() && !found; ++k) found = EndsWithNumber(t[k], c.length);
    if (!found) return "the length " + std::to_string(c.length) + " is not shown";
  }
  if (c.remote || c.length == 0) return "";
  if (first >= t.size()) return "no data byte is shown";
  int shown = 0;
  char want[4];
  for (size_t k = first; k < t.size() && shown < c.length; ++k, ++shown) {
    std::snprintf(want, sizeof want, "%02X", 0x80 + shown);
    if (t[k] != want) break;
  }
  if (shown == c.length) return "";
  const size_t next = first + size_t(shown);
  if (next < t.size() && t[next].rfind("..", 0) == 0) return "";
  return std::to_string(shown) + " of " + std::to_string(c.length) + " bytes shown without a mark that the row is cut";
}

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
