/*
 * Turns input messages into script handler calls and checks when such calls run, wait or are
 * refused. The first tests need no script: they look at the call derived from a message and at the
 * reasons that block events. The later ones compile small scripts, send events to them and read
 * the outcome from the return value, the text screen or the script's globals. Run mode, reset
 * requests, system menu and script context are shared between tests, so the fixture sets them
 * before each test.
 */
#include <gtest/gtest.h>

#include "terminal/core/script_events.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/bios.h"
#include "terminal/script/script_context.h"

namespace {
// Members without a parameter here are zero because of the empty braces.
InputMessage Msg(int code, int p1 = 0, int p2 = 0, int sender = 0) {
  InputMessage m{};
  m.code = code;
  m.param1 = p1;
  m.param2 = p2;
  m.sender = sender;
  return m;
}

// The incoming kind 1 leaves the choice to the message code. For an unknown code, here 999, the
// kind stays 1 and there is no handler name. An explicit kind 5 changes the kind of a key press
// but not its single argument, while a real matrix message has two.
TEST(ScriptEvents, MessagesMapToHandlerKindsAndArguments) {
  struct Case {
    int code, kindIn, kind, count;
    int32_t a0, a1;
    const char* name;
  } cases[] = {
      {MSG_KEYDOWN, 1, SEK_KEY_DOWN, 1, 65, 0, "OnKeyDown"},
      {MSG_KEYDOWN, 5, SEK_KEY_MATRIX, 1, 65, 0, "OnKeyMatrixChange"},   // an explicit kind wins
      {MSG_KEYUP, 1, SEK_KEY_UP, 1, 65, 0, "OnKeyUp"},
      {MSG_KEYMATRIX, 1, SEK_KEY_MATRIX, 2, 65, 0, "OnKeyMatrixChange"},
      {MSG_ENCODER_DOWN, 1, SEK_ENCODER_BUTTON, 1, 0, 0, "OnEncoderButton"},
      {MSG_ENCODER_UP, 1, SEK_ENCODER_BUTTON, 1, 0, 0, "OnEncoderButton"},
      {MSG_PENDOWN, 1, SEK_PEN_DOWN, 2, 65, 0, "OnPenDown"},
      {MSG_PENUP, 1, SEK_PEN_UP, 2, 65, 0, "OnPenUp"},
      {MSG_PENMOVE, 1, SEK_PEN_MOVE, 2, 65, 0, "OnPenMove"},
      {MSG_GESTURE, 3, SEK_GESTURE, 2, 65, 0, "OnGesture"},              // forced
      {MSG_MORSE, 1, 1, 1, 65, 0, "OnPenMorse"},
      {MSG_ERASEBKGND, 1, SEK_ERASE_BACKGROUND, 1, 65, 0, "OnEraseBackgnd"},
      {MSG_WEB_GET, 1, SEK_HTTP_GET, 2, 65, 0, "OnHttpGetFile"},
      {MSG_WEB_POST, 1, SEK_HTTP_POST, 1, 65, 0, "OnHttpPostFile"},
      {999, 1, 1, 1, 65, 0, nullptr},
  };
  for (const Case& c : cases) {
    InputMessage m = Msg(c.code, 65, 0);
    EventCall call = DeriveEventCall(&m, c.kindIn);
    EXPECT_EQ(call.kind, c.kind) << c.code;
    EXPECT_EQ(call.count, c.count) << c.code;
    // Encoder buttons pass 0 as their first argument, not the 65 put into the message.
    EXPECT_EQ(call.args[0], c.code == MSG_ENCODER_DOWN || c.code == MSG_ENCODER_UP ? 0 : c.a0) << c.code;
    if (c.name) EXPECT_STREQ(call.name, c.name) << c.code;
    else EXPECT_EQ(call.name, nullptr);
  }
}

TEST(ScriptEvents, EncoderStepsAreSignExtendedHalves) {
  // Two signed steps are packed into one parameter: the low half 0x0003 gives 3, and the high half
  // 0xFFFF gives -1 after sign extension. The second parameter does not appear among the
  // arguments.
  InputMessage m = Msg(MSG_ENCODER, static_cast<int32_t>(0xFFFF0003u), 1);
  EventCall call = DeriveEventCall(&m, 1);
  EXPECT_EQ(call.kind, SEK_ENCODER_DELTA);
  EXPECT_EQ(call.count, 2);
  EXPECT_EQ(call.args[0], 3);
  EXPECT_EQ(call.args[1], -1);
}

// Control events share one handler, so the message code goes first and tells them apart, followed
// by the sender and the two parameters.
TEST(ScriptEvents, ControlEventsCarryCodeSenderAndParameters) {
  for (int code : {513, EV_KEY, EV_CLICK, EV_PEN_DOWN, EV_PEN_UP, EV_PEN_MOVE, EV_BEGIN_EDIT, EV_END_EDIT}) {
    InputMessage m = Msg(code, 7, 8, 42);
    EventCall call = DeriveEventCall(&m, 1);
    EXPECT_EQ(call.kind, SEK_CONTROL_EVENT) << code;
    EXPECT_EQ(call.count, 4);
    EXPECT_EQ(call.args[0], code);
    EXPECT_EQ(call.args[1], 42);
    EXPECT_EQ(call.args[2], 7);
    EXPECT_EQ(call.args[3], 8);
    EXPECT_STREQ(call.name, "OnControlEvent");
  }
}

// Each step removes one obstacle and reveals the next. The script is missing from the start, yet
// reason 5 appears last, which shows that the earlier reasons take precedence.
TEST(ScriptEvents, BlockReasonsInTheirOrderAndRefusals) {
  GetScriptContext()->compiled = 0;   // a script an earlier test compiled is not this test's
  RunMode = 0;
  EXPECT_EQ(EventBlockReason(), 1);
  RunMode = 1;
  ResetRequests.appReset = 1;
  EXPECT_EQ(EventBlockReason(), 2);
  ResetRequests.appReset = 0;
  EnterSystemMenu(2);
  EXPECT_EQ(EventBlockReason(), 3);
  SysMenu_ClearState();
  EXPECT_EQ(EventBlockReason(), 5);   // the context holds no compiled script
  InputMessage m = Msg(MSG_KEYDOWN, 13);
  EXPECT_EQ(HandleEvent(&m, nullptr, nullptr, 1, 1, 0), 0);
  EXPECT_EQ(HandleControlEvent(EV_CLICK, 5, 0, 0), 0);
  // The refused events were not put aside for later.
  EXPECT_EQ(DeferredEvents_Count(), 0);
  EXPECT_EQ(RunScriptMain(8000), 0);
  RunMode = 0;
}
}  // namespace

#include <cstring>
#include <string>

#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"

namespace {
// Runs each test with an empty script runtime, heap and text screen and with nothing that blocks
// events. The context is shared, so TearDown has to undo what a test left there, including a
// handler that never finished.
struct CompiledHandlers : ::testing::Test {
  ScriptContext* ctx = nullptr;
  void SetUp() override {
    ScriptResetRuntime();
    ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    TextScreen_Reset();
    DeferredEvents_Clear();
    RunMode = 1;
    ResetRequests = ResetRequestSet{};   // a reset an earlier test asked for and nobody served blocks events
    SysMenu_ClearState();
  }
  void TearDown() override {
    ctx->compiled = 0;
    ctx->running = 0;
    ctx->call = ScriptCallState{};
    DeferredEvents_Clear();
    // Without this call the endless handler of one test would still count as current in the next.
    EventHandlerReturned();
    RunMode = 0;
  }
  void Compile(const std::string& source) {
    ASSERT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 0)
        << "line " << Script_LastCompileError().line;
    // Sets by hand that the script is running and initialised, so events are accepted without
    // running the main part first.
    ctx->running = 1;
    ctx->call.initDone = 1;
  }
  static std::string Line(int n) {
    char row[128];
    TextScreen_LineText(n, row, sizeof row);
    return row;
  }
};

// The message's first parameter arrives as the handler's argument, and the handler's result comes
// back through HandleEvent: 65 + 1 is 66. Afterwards no event is current.
TEST_F(CompiledHandlers, KeyDownRunsItsHandlerWithTheKeyAndReturnsItsResult) {
  Compile("func OnKeyDown(int key)\n print(\"key \", key)\n return key + 1;\nendfunc\n");
  InputMessage m = Msg(MSG_KEYDOWN, 65);
  EXPECT_EQ(EventBlockReason(), 0);
  EXPECT_EQ(HandleEvent(&m, nullptr, nullptr, 1, 1, 0), 66);
  EXPECT_EQ(Line(0), "key 65");
  EXPECT_EQ(CurrentEventKind(), 0);
  InputMessage up = Msg(MSG_KEYUP, 65);
  EXPECT_EQ(HandleEvent(&up, nullptr, nullptr, 1, 1, 0), 0);   // no OnKeyUp in the script
}

// Four arguments are derived and the handler takes two, so it receives the leading ones, the code
// 515 and the sender 12. The parameters 3 and 4 are dropped.
TEST_F(CompiledHandlers, ControlEventCountIsReducedToTheHandlersParameters) {
  Compile("func OnControlEvent(int ev, int id)\n print(ev, \"/\", id)\n return 1;\nendfunc\n");
  EXPECT_EQ(HandleControlEvent(EV_CLICK, 12, 3, 4), 1);
  EXPECT_EQ(Line(0), "515/12");
}

// Five parameters exceed the four arguments available. The handler would return 1, so the 0 shows
// that it did not run.
TEST_F(CompiledHandlers, HandlerWithMoreParametersIsRefused) {
  Compile("func OnControlEvent(int a, int b, int c, int d, int e)\n return 1;\nendfunc\n");
  EXPECT_EQ(HandleControlEvent(EV_CLICK, 12, 3, 4), 0);
}

// The first handler loops forever, so HandleEvent gives up waiting, returns 0 and leaves the
// handler current. Events of other kinds are queued meanwhile, three at most.
TEST_F(CompiledHandlers, EventsWaitWhileAHandlerHasNotReturned) {
  Compile("func OnKeyDown(int key)\n while 1\n endwhile\n return 1;\nendfunc\n"
          "func OnKeyUp(int key)\n print(\"up \", key)\n return 1;\nendfunc\n");
  InputMessage down = Msg(MSG_KEYDOWN, 1);
  EXPECT_EQ(HandleEvent(&down, nullptr, nullptr, 1, 1, 0), 0);
  EXPECT_EQ(CurrentEventKind(), SEK_KEY_DOWN);   // still running
  EXPECT_EQ(HandleEvent(&down, nullptr, nullptr, 1, 1, 0), 0);   // the same kind is refused
  EXPECT_EQ(DeferredEvents_Count(), 0);
  for (int k = 1; k <= 4; ++k) {
    InputMessage up = Msg(MSG_KEYUP, k);
    EXPECT_EQ(HandleEvent(&up, nullptr, nullptr, 1, 1, 0), 0);
  }
  EXPECT_EQ(DeferredEvents_Count(), 3);          // the fourth is dropped
  EXPECT_EQ(EventBlockReason(), 8);
  RunDeferredEvent();                            // nothing while the handler is current
  EXPECT_EQ(DeferredEvents_Count(), 3);
  // Takes the place of the handler's return. A fresh call state also clears initDone, which has to
  // be set again before the queued event can run.
  EventHandlerReturned();
  ctx->call = ScriptCallState{};
  ctx->call.initDone = 1;
  // One call runs one event, the oldest: the count falls from 3 to 2 and "up 1" is printed.
  RunDeferredEvent();
  EXPECT_EQ(DeferredEvents_Count(), 2);
  EXPECT_EQ(Line(0), "up 1");
}

// An input value reaches a script global by its plain name or with the prefix "script.", and an
// unknown name returns an error.
TEST_F(CompiledHandlers, InputValuesReachScriptGlobals) {
  Compile("var\n int count;\n float ratio;\nendvar\ncount := 1;\n");
  // Unused slots return null and are passed over.
  auto global = [](const char* name) -> ScriptGlobalSlot* {
    for (int i = 0; i < 512; ++i)
      if (ScriptGlobalSlot* g = Script_GlobalSlot(i); g && std::string(g->name) == name) return g;
    return nullptr;
  };
  ASSERT_NE(global("count"), nullptr);
  IntpInputValue = {42, INTP_NO_DOUBLE, nullptr, 1};
  EXPECT_EQ(INTP_RunCommandText("count", INTP_INPUT_VALUE), 0);
  EXPECT_EQ(global("count")->value.payload, 42u);
  IntpInputValue = {0, 2.5, nullptr, 2};
  EXPECT_EQ(INTP_RunCommandText("script.ratio", INTP_INPUT_VALUE), 0);
  float f;
  uint32_t bits = global("ratio")->value.payload;
  // The payload holds the bits of a 32-bit float, so they are copied and not converted as a
  // number.
  std::memcpy(&f, &bits, sizeof f);
  EXPECT_FLOAT_EQ(f, 2.5f);
  IntpInputValue = {7, 7.9, nullptr, 2};
  INTP_RunCommandText("script.count", INTP_INPUT_VALUE);
  EXPECT_EQ(global("count")->value.payload, 7u);   // a float input into an int is truncated
  EXPECT_NE(INTP_RunCommandText("script.nosuch", INTP_INPUT_VALUE), 0);
}

// The caller names the handler and supplies its cells, so no message is needed. Cells are adapted
// to the declared types: the integer 2 arrives as 2.000000.
TEST_F(CompiledHandlers, ExplicitArgumentCellsByParameterType) {
  Compile("func OnSystemShutdown(int reason, float f, string s)\n print(reason, \" \", f, \" [\", s, \"]\")\n return 1;\nendfunc\n");
  const ScriptSymbol* handler = FindSymbol(ctx, 0, "OnSystemShutdown");
  ASSERT_NE(handler, nullptr);
  ScriptStackCell cells[3] = {};
  cells[0].value = {ST_INT, 7};
  cells[1].value = {ST_INT, 2};
  cells[2].value = {ST_INT, 5};   // no string: the parameter gets an empty one
  EXPECT_EQ(HandleEvent(nullptr, handler, cells, 0, 1, 3), 1);
  EXPECT_EQ(Line(0), "7 2.000000 []");
}

TEST_F(CompiledHandlers, StackDepthLimit) {
  Compile("func OnKeyDown(int key)\n return 1;\nendfunc\n");
  InputMessage m = Msg(MSG_KEYDOWN, 1);
  uint32_t depth = ctx->depth;
  // At a depth of 192 the event is refused with 0. The depth belongs to the shared context, so it
  // is restored before the same event is tried again and succeeds.
  ctx->depth = 192;
  EXPECT_EQ(HandleEvent(&m, nullptr, nullptr, 1, 1, 0), 0);
  ctx->depth = depth;
  EXPECT_EQ(HandleEvent(&m, nullptr, nullptr, 1, 1, 0), 1);
}
}  // namespace
