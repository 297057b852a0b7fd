#include "shell/test_command.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "terminal/can/can_frame.h"
#include "can/ucan_layer.h"
#include "terminal/can/can_signals.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "shell/can_trace_line.h"
#include "shell/help_topics.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/tool_settings.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/string_expr.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/audio.h"
#include "terminal/script/can_msg_expr.h"

namespace {
bool IsCommand(const char* word, const char* name) { return strncasecmp(word, name, std::strlen(name)) == 0; }

void Help() {
  char word[11] = "";
  INTP_ReadNameOrString(word, 10);
  if (!word[0]) {
    OpenHelpTopic(20);
    return;
  }
  char anchor[32];
  if (OpenHelpByAnchor(word)) return;
  std::snprintf(anchor, sizeof anchor, "icmd_%s", word);
  if (OpenHelpByAnchor(anchor)) return;
  std::snprintf(anchor, sizeof anchor, "ifunc_%s", word);
  OpenHelpByAnchor(anchor);
}

void Print(const char* line) {
  int32_t value = CalcSum(0);
  const char* type = "";
  switch (CalcSumType & ~0x00380000) {
    case 0: type = "(dont care)"; break;
    case 3: type = "(string)"; break;
    case 15: type = "(error)"; break;
    default: break;
  }
  char text[512];
  std::snprintf(text, sizeof text, "%s : #%ld=$%X %s", line, long(value), unsigned(value), type);
  AppendLogText(LogSourceId.load(), 1, int(std::strlen(text)) + 1, text);
}

// The data bytes may also stand apart by blanks, as in the test-command window's example
// ("sim_rx #385 0xFF 0xFF ..."). The display language's data list wants commas and would take a
// byte after a blank for the size suffix of the one before, so a run of blanks between two items
// (no operator on either side, outside quotes, before a "//" comment) becomes a comma.
std::string BlankSeparatedItemsWithCommas(const char* text) {
  std::string out;
  auto operand = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '"' || c == ')' || c == '#' || c == '$' || c == '_';
  };
  bool quoted = false;
  for (const char* p = text; *p; ++p) {
    if (!quoted && p[0] == '/' && p[1] == '/') {
      out += p;
      break;
    }
    if (*p == '"') quoted = !quoted;
    if (quoted || *p != ' ') {
      out += *p;
      continue;
    }
    const char* next = p;
    while (*next == ' ') ++next;
    if (!out.empty() && operand(out.back()) && (operand(*next) || *next == '@')) out += ',';
    else out.append(size_t(next - p), ' ');
    p = next - 1;
  }
  return out;
}

// After the frame only blanks or a comment may follow: more than 8 bytes, or text that is no
// byte, refuse the line, so that a frame shorter than written is never sent.
bool NothingLeft() {
  INTP_SkipSpaces();
  return !*IntpCursor || (IntpCursor[0] == '/' && IntpCursor[1] == '/');
}

void SimRx() {
  INTP_SkipSpaces();
  if (INTP_AcceptText("serial1")) {
    uint8_t data[81];
    int n = INTP_ParseDataBytes(data, 80);
    if (n > 0 && SimSerial_InjectRx(data, n) < n)
      LogMessage(LOG_WARNING, "Error: sim_rx: Couldn't inject RX-data for 'serial1' .");
    return;
  }
  CanFrame frame;
  const std::string items = BlankSeparatedItemsWithCommas(IntpCursor);
  IntpCursor = items.c_str();
  // An item the interpreter could not read (a byte "FF" without "0x" reads as an unknown variable)
  // is reported by the interpreter and refuses the frame: it is never sent with a made-up 0.
  char firstError[sizeof IntpFirstErrorText];
  STR_CopyN(firstError, IntpFirstErrorText, sizeof firstError);
  IntpFirstErrorText[0] = 0;
  const bool parsed = ParseCanMsgExpr(&frame) && NothingLeft() && !IntpFirstErrorText[0];
  if (!IntpFirstErrorText[0]) STR_CopyN(IntpFirstErrorText, firstError, sizeof IntpFirstErrorText);
  if (!parsed) {
    LogMessage(LOG_WARNING, "Error: sim_rx: Could not convert string into CAN-Message .");
    return;
  }
  frame.timeStamp = TIM_Read10msTicks() * 400u;
  // A received frame for the CAN layer's count and the Errors tab's RX counter.
  ++UCAN_RxCount;
  ++MainTimer.rxFrames;
  if (ToolSettings.ShowRxFrames && !LogSwitches.paused) ShowCanFrameLine(0x84, &frame, MainTimer.rxFrames);
  if (HandleCanRxMsg(&frame)) return;
  // The command port takes its frames without a result: they never reach the signal FIFO.
  if ((frame.id & 0xFFFF) == KlvProt.cmdPortRxId && KlvProt.cmdPortEnabled) return;
  int length = frame.length > 8 ? 8 : frame.length;
  if (CanRxFifoPut(frame.id, frame.timeStamp, length, frame.data)) return;
  if (CanRxFifoPut(frame.id | (1u << 30), frame.timeStamp, length, frame.data)) return;
  LogMessage(LOG_WARNING, "Error: sim_rx: Could not handle CAN-Message with ID#%d.", int(frame.id));
}
}  // namespace

int ExecuteTestCommand(const char* line) {
  if (ChangeSuppressCount != 0 || !line) return 0;
  const char* saved = IntpCursor;
  // A typed command has no place in the application: its messages name none (not the page and
  // line the interpreter worked on last).
  const IntpLocationRec savedLocation = IntpLocation;
  IntpLocation = IntpLocationRec{-1, -1, -1};
  IntpCursor = line;
  char word[11] = "";
  INTP_ReadNameOrString(word, 10);
  if (word[0] && IsCommand(word, "help")) {
    Help();
  } else if (word[0] && IsCommand(word, "run")) {
    if (EventBreakpoint.state == 2) EventBreakpoint.state = 1;
    SetRunMode(1);
  } else if (word[0] && IsCommand(word, "stop")) {
    SetRunMode(0);
    AUDIO_W32_StopThreads();
    if (MainTimerHook.refreshAllTabs) MainTimerHook.refreshAllTabs(-1);
  } else if (word[0] && IsCommand(word, "print")) {
    Print(line);
  } else if (word[0] && IsCommand(word, "sim_rx")) {
    SimRx();
  } else {
    IntpCursor = line;
    INTP_ExecCommands(0);
  }
  IntpCursor = saved;
  IntpLocation = savedLocation;
  return 1;
}
